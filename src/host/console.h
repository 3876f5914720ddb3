// console.h - the text console stand-in: an 80x25 code page 437 screen, keys, speaker.
//
// The screen is virtual; a presenter shows it (a real terminal, or headless for
// tests and pipes). All coordinates are 1-based. Cursor positions are relative
// to the current window, as on the PC text console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/str.h"

namespace host {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';     // code page 437
  std::uint8_t attr = 0x07;  // bits 0-3 text colour, 4-6 background, 7 blink
};

// --- output window, cursor, attribute -------------------------------------
// A window outside the screen is clipped to it; an empty one is ignored.
void SetWindow(int x1, int y1, int x2, int y2);
void GetWindow(int& x1, int& y1, int& x2, int& y2);
void MoveCursor(int column, int row);  // relative to the window; clipped to it
int CursorColumn();
int CursorRow();
void ClearWindow();       // blanks in the current attribute; cursor to (1, 1)
void ClearToEndOfLine();  // from the cursor to the window's right edge
void SetTextColour(int n);  // 0..15; 16 and up add blink, as on the PC
void SetBackground(int n);  // 0..7
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);
void RestoreNormalAttribute();  // the attribute current when the program began

// Writing: only CR (13) and LF (10) act as controls; every other byte is its
// glyph. Writing into the window's last column wraps at once.
void WriteText(std::string_view cp437);
void WriteChar(char c);
void EndLine();  // column 1 of the next row, scrolling the window at its last row
// Called with the window's top screen row just before the window scrolls up,
// so a tool can keep every row that scrolls away (nullptr: none).
using ScrollObserver = void (*)(int screenRow);
void SetScrollObserver(ScrollObserver observer);

// --- screen read-back (tests, presenters, tools) ---------------------------
Cell CellAt(int column, int row);  // screen coordinates
std::string RowText(int row);      // one screen row as UTF-8, 80 characters
std::string ScreenText();          // 25 rows as UTF-8, each ended by '\n'
void ResetScreen();                // blank screen, full window, cursor (1,1), attribute 7

// --- rows below the screen -----------------------------------------------
// A terminal taller than 25 rows shows these lines under the 80x25 screen
// (which itself never changes size); with 25 rows nothing of them shows.
// Code page 437, cut to 80 columns; lines that did not change cost nothing.
constexpr int StatusLineCount = 6;
void SetStatusLine(int n, std::string_view cp437);  // n = 1 .. StatusLineCount
void ClearStatusLines();
std::string StatusLineText(int n);  // UTF-8, as set (tests read it)
// How many of the lines the presenter shows now: a terminal's rows below the
// screen, at most StatusLineCount; headless none unless a test sets a height.
int StatusLinesShown();

// --- keys -----------------------------------------------------------------
// ReadKeyCode waits for a key without echo: an ordinary key gives its byte, an
// extended key gives 0 and its code (72 up, 75 left, 77 right, 80 down) at the
// next call. Extended keys other than the arrows come as 0 then some other code.
int ReadKeyCode();
bool KeyAvailable();
void FlushKeys();  // empties the type-ahead buffer
// One pass of a key wait: the terminal blocks up to about 1 ms for input and
// presents the screen; headless with no key input left, the keyboard break.
void KeyIdle();
// Echoed line input with Backspace editing, ended by Enter (which echoes a line
// end); at most max bytes are kept.
Text ReadLine(std::size_t max);

// While a job waits inside a record (at every few wait points), each key
// already typed and not yet read is shown to the handler, which must not read
// keys itself; nullptr: keys are not looked at.
using KeyNoticeHandler = void (*)(int code);
void SetKeyNoticeHandler(KeyNoticeHandler h);

// --- speaker --------------------------------------------------------------
void StartTone(unsigned hz);
void StopTone();
// A pause in milliseconds; returns at once in virtual time and when headless.
void SleepMs(unsigned ms);

// --- presenters -----------------------------------------------------------
enum class PresenterKind { Terminal, Headless };

// Chooses the terminal presenter when standard input and output are terminals
// and `allowTerminal`, else headless reading keys from standard input. False
// (and nothing started) when standard input is a terminal and standard
// output is not: keys from a terminal need the screen there.
bool StartConsole(bool allowTerminal = true);
// Headless with keys only from PushKeys (tests). Resets the screen and tones.
void StartScriptedConsole();
PresenterKind ConsoleKind();
// Shows what changed (rate-limited in the terminal; force paints now).
void Present(bool force = false);
// Whether a terminal frame is due now (the terminal presenter's rate has let
// a frame's time pass): text nobody would see before the next frame need not
// be written until then. Always false headless, where no frame is shown.
bool FrameDue();
// Puts the terminal back as it was (idempotent; safe from a signal handler).
void RestoreTerminal();
// Terminal in normal mode around a shell, raw again and repainted afterwards.
void SuspendConsole();
void ResumeConsole();
// At the end of the program: the final screen is left on the terminal, or
// written as 25 lines to standard output when that is not a terminal.
void FinishConsole();

// What happens when key input ends while the program waits for a key (headless):
// the keyboard break. The runtime installs the handler; tests may replace it.
using KeyboardBreakHandler = void (*)();
void SetKeyboardBreakHandler(KeyboardBreakHandler h);

// Whether standard output is a terminal (tools that refresh a line in place),
// and its width now in columns (0 when it cannot be told).
bool StandardOutputIsTerminal();
int StandardOutputColumns();
// The same of any open stream (a tool's progress line on standard error).
bool IsTerminal(std::FILE* stream);
int TerminalColumns(std::FILE* stream);

// Code page 437 to UTF-8 and back.
std::string_view Cp437ToUtf8(std::uint8_t ch);
std::string Cp437ToUtf8(std::string_view cp437);
// -1 when the code point has no code page 437 character.
int UnicodeToCp437(char32_t cp);

}  // namespace host
