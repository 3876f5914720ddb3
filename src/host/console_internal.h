// console_internal.h - what the screen, the keys, the presenters and the run
// time of src/host share among themselves; nothing outside src/host (and its
// tests) includes this.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/console.h"

namespace host::console_internal {

// --- the virtual screen (console.cpp) ---------------------------------------
// Row-major, ScreenRows x ScreenColumns cells.
const Cell* ScreenCells();
// Where the cursor stands in screen coordinates (1-based).
void CursorOnScreen(int& column, int& row);
// Changes on every change of a cell or of the cursor, so a presenter can tell
// that there is nothing new to show.
std::uint32_t ScreenVersion();
// A blank in the current attribute where the cursor stands; the cursor stays
// (so erasing the last cell of the window never scrolls it).
void BlankAtCursor();

// --- the rows below the screen (status_lines.cpp) ----------------------------
std::string_view StatusLineCp437(int n);
// Changes whenever a line changes.
std::uint32_t StatusLinesVersion();
void ResetStatusLines();

// --- presenters (terminal.cpp) ----------------------------------------------
enum class Mode { Idle, Terminal, Headless, Scripted };
Mode CurrentMode();
// Terminal: presents when the last frame is old enough; otherwise nothing.
void PresentIfDue();
// Key bytes from standard input (terminal or headless). Waits up to
// timeoutMs for the first byte. Result: bytes read, 0 when none came, -1 at
// the end of input.
int ReadInput(char* buf, int size, int timeoutMs);
// Terminal: bytes taken from the terminal so far (read or discarded), the
// position in the typed input of the next byte it gives.
std::uint64_t InputTaken();
// Terminal: the position in the typed input from which on the operator could
// see the screen as it stands now (the frame that first showed it had gone
// out); when the terminal does not show it, UINT64_MAX: everything typed so
// far came before.
std::uint64_t InputTypedWhenShown();
// Terminal: discards the bytes the terminal holds unread that come before
// position `before` in the typed input (UINT64_MAX: all of them).
void DiscardInput(std::uint64_t before);
// The presenter's side of a tone: one BEL on the terminal.
void SoundBell();
// Terminal: whether keys may be taken now. False while the size notice
// hides the screen, and once more when the screen has just come back
// (repainted by then), so that what was typed unseen is thrown away.
bool ScreenVisibleForKeys();
// A key wait is in progress: the terminal's cursor is shown.
void NoteKeyWait();
// The terminal's rows as last queried (the terminal presenter only).
int TerminalRows();
// The terminal presenter on given descriptors (a pseudo-terminal in tests).
// A terminal smaller than 80x25 is first asked to grow, and measured again
// after each of a few short sleeps.
void StartTerminalOn(int inFd, int outFd);
using ResizeSleep = void (*)(int ms);
void SetResizeSleep(ResizeSleep sleep);  // nullptr: a real sleep
// The codeset the terminal presenter uses from its next start instead of the
// locale's (tests); empty: the locale's again.
void UseCodeset(const char* codeset);

// --- keys (keys.cpp) --------------------------------------------------------
// One look at the keys waiting, for the key notice handler (a wait point).
void NoticeKeys();
// Whether a Ctrl-C has been typed and not yet read (the keys are looked at
// as by NoticeKeys, nothing taken): a file call that waits on a hung file
// leaves it then, so the program can act on the key.
bool BreakKeyWaiting();
// Empties the type-ahead, the script and the escape parser (UTF-8 again).
void ResetKeys();
// How long the terminal's keys wait for the rest of an escape sequence and of
// a report or string before deciding without it (tests; 0: the usual 30 and
// 250 ms).
void SetEscapeWaits(int escapeMs, int reportMs);
// The terminal's codeset for typed text (see KeyParser::highBytes).
void UseKeyCodeset(const std::int16_t* highBytes);
// The keyboard break: the handler set by SetKeyboardBreakHandler, else a halt
// with 255.
void KeyboardBreak();

// --- speaker (console.cpp) --------------------------------------------------
void ResetTones();

}  // namespace host::console_internal
