// terminal.cpp - the presenters: a real terminal (raw mode, the locale's
// codeset, ANSI colours, only changed cells sent) or headless (final screen
// dumped as text).
//
// The screen is drawn on the terminal's top 25 rows without the alternate
// screen, so the last screen stays visible after the program ends, as it did on
// the PC, and the shell prompt continues below it.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <strings.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/console_internal.h"
#include "host/pc.h"
#include "host/terminfo.h"

namespace host {
namespace {

using console_internal::Mode;

Mode mode = Mode::Idle;
int inFd = 0;
int outFd = 1;

// Saved before raw mode; static so RestoreTerminal can run in a signal handler.
struct termios savedTermios;
volatile sig_atomic_t rawActive = 0;
volatile sig_atomic_t resized = 0;
bool suspended = false;

// What the terminal shows now.
Cell shown[ScreenRows][ScreenColumns];
bool shownValid = false;      // false: repaint every cell
bool noticeShown = false;     // the terminal is too small and says so
int termColumns = ScreenColumns, termRows = ScreenRows;
int termCursorX = 0, termCursorY = 0;  // 0: not known
int termAttr = -1;                     // -1: not known
std::uint32_t presentedVersion = 0;
std::int64_t lastFrameNs = 0;
constexpr std::int64_t FrameNs = 1000000000 / 60;
int viewTop = 0;              // screen rows above the terminal's first row
bool hiddenSinceKeys = false; // the notice showed since keys were last taken
bool keyWaitSeen = false;     // a key wait began since the last frame
bool cursorVisible = true;    // as last sent

// Typed input as a stream: bytes taken from the terminal so far (read or
// discarded), and where it stood when the terminal was first sent the screen
// as it is now (`markedVersion`). What came after that was typed by an
// operator who could see the screen, so a flush keeps it.
std::uint64_t inputTaken = 0;
std::uint64_t inputAtShown = 0;
std::uint32_t markedVersion = 0;

// Bytes the terminal holds that have not been read yet.
std::uint64_t UnreadInput() {
  int n = 0;
  if (ioctl(inFd, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::uint64_t>(n);
}

// Output gathered for one frame, sent with as few writes as possible.
char out[16384];
std::size_t outLen = 0;

void WriteAll(const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(outFd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; nothing more to show
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void Flush() {
  WriteAll(out, outLen);
  outLen = 0;
}

void Emit(std::string_view s) {
  if (outLen + s.size() > sizeof out) Flush();
  if (s.size() > sizeof out) {
    WriteAll(s.data(), s.size());
    return;
  }
  std::memcpy(out + outLen, s.data(), s.size());
  outLen += s.size();
}

void EmitNumber(int n) {
  char buf[12];
  int len = std::snprintf(buf, sizeof buf, "%d", n);
  Emit(std::string_view(buf, static_cast<std::size_t>(len)));
}

// --- the codeset: what the terminal is sent, and what typed text means ------
// UTF-8 terminals get code page 437 as UTF-8. Any other codeset never gets a
// byte 0x80-0x9F (8-bit controls there): lines and frames go out in the
// terminal's line-drawing set, every other character in the codeset where it
// has it as one byte, else as a plain replacement.
bool utf8Terminal = true;
struct Glyph {
  char bytes[2];
  bool lineDrawing;
};
Glyph glyphs[256];
std::int16_t highBytes[96];  // typed bytes 0xA0-0xFF as code page 437 (-1: none)
terminfo::LineDrawing lines;
bool lineDrawingOn = false;
char codesetOverride[48] = "";

// The VT100 line-drawing character for a code page 437 character, or 0.
char Vt100Line(std::uint8_t ch) {
  switch (ch) {
    case 0xC4: case 0xCD: return 'q';
    case 0xB3: case 0xBA: return 'x';
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return 'l';
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return 'k';
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return 'm';
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return 'j';
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return 't';
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return 'u';
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return 'n';
    default: return 0;
  }
}

// Characters the line-drawing set also has, used where the codeset lacks them.
char Vt100Other(std::uint8_t ch) {
  switch (ch) {
    case 0xB0: case 0xB1: case 0xB2: return 'a';  // shades: the checker board
    case 0x04: return '`';                        // diamond
    case 0xF8: return 'f';                        // degree
    case 0xF1: return 'g';                        // plus-minus
    case 0xF3: return 'y';
    case 0xF2: return 'z';
    case 0xE3: return '{';                        // pi
    case 0x9C: return '}';                        // pound
    case 0xF9: case 0xFA: case 0x07: return '~';  // centred dots
    default: return 0;
  }
}

// What a plain replacement shows for a character with no better form.
char Replacement(std::uint8_t ch) {
  if (ch == 0 || ch == 0xFF) return ' ';
  if (char line = Vt100Line(ch)) return line == 'q' ? '-' : line == 'x' ? '|' : '+';
  if (ch >= 0xDB && ch <= 0xDF) return '#';  // blocks
  return '?';
}

bool SetLineGlyph(Glyph& g, char vt100) {
  char c = vt100 ? lines.map[static_cast<unsigned char>(vt100) & 0x7F] : 0;
  if (c == 0) return false;
  g = Glyph{{c, 0}, true};
  return true;
}

// One character of the codeset as one safe byte (not a control, not 0x80-0x9F).
bool SetCodesetGlyph(Glyph& g, iconv_t cd, std::uint8_t ch) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string_view utf8 = Cp437ToUtf8(ch);
  char in[4];
  std::memcpy(in, utf8.data(), utf8.size());
  char outBytes[8];
  char* ip = in;
  char* op = outBytes;
  std::size_t inLeft = utf8.size(), outLeft = sizeof outBytes;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<std::size_t>(-1)) return false;
  if (sizeof outBytes - outLeft != 1) return false;
  auto b = static_cast<unsigned char>(outBytes[0]);
  if (b < 0x20 || (b >= 0x7F && b < 0xA0)) return false;
  if (b == '?') return false;  // what transliteration gives when it has nothing
  g = Glyph{{outBytes[0], 0}, false};
  return true;
}

void BuildEightBitTables(const char* codeset) {
  char target[80];
  std::snprintf(target, sizeof target, "%s//TRANSLIT", codeset);
  iconv_t to = iconv_open(target, "UTF-8");
  for (int i = 0; i < 256; ++i) {
    auto ch = static_cast<std::uint8_t>(i);
    Glyph& g = glyphs[i];
    if (ch >= 0x20 && ch < 0x7F) {
      g = Glyph{{static_cast<char>(ch), 0}, false};
    } else if (!SetLineGlyph(g, Vt100Line(ch)) && !SetCodesetGlyph(g, to, ch) &&
               !SetLineGlyph(g, Vt100Other(ch))) {
      g = Glyph{{Replacement(ch), 0}, false};
    }
  }
  if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);

  iconv_t from = iconv_open("UTF-8", codeset);
  for (int b = 0xA0; b <= 0xFF; ++b) {
    highBytes[b - 0xA0] = -1;
    if (from == reinterpret_cast<iconv_t>(-1)) continue;
    char in[1] = {static_cast<char>(b)};
    char out8[8];
    char* ip = in;
    char* op = out8;
    std::size_t inLeft = 1, outLeft = sizeof out8;
    iconv(from, nullptr, nullptr, nullptr, nullptr);
    if (iconv(from, &ip, &inLeft, &op, &outLeft) == static_cast<std::size_t>(-1)) continue;
    // Decode the one character back to a code point.
    const auto* u = reinterpret_cast<const unsigned char*>(out8);
    std::size_t n = sizeof out8 - outLeft;
    char32_t cp = 0;
    if (n == 1) cp = u[0];
    else if (n == 2) cp = ((u[0] & 0x1F) << 6) | (u[1] & 0x3F);
    else if (n == 3) cp = ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
    else continue;
    highBytes[b - 0xA0] = static_cast<std::int16_t>(UnicodeToCp437(cp));
  }
  if (from != reinterpret_cast<iconv_t>(-1)) iconv_close(from);
}

bool IsUtf8(const char* codeset) {
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

// The locale's codeset (LC_CTYPE from the environment); the program's own
// locale stays "C" for everything else.
void ChooseCodeset() {
  char codeset[48];
  char saved[128] = "C";
  if (const char* was = setlocale(LC_CTYPE, nullptr); was != nullptr && std::strlen(was) < sizeof saved) {
    std::strcpy(saved, was);
  }
  if (codesetOverride[0] != 0) {
    std::snprintf(codeset, sizeof codeset, "%s", codesetOverride);
  } else {
    setlocale(LC_CTYPE, "");
    std::snprintf(codeset, sizeof codeset, "%s", nl_langinfo(CODESET));
  }
  utf8Terminal = IsUtf8(codeset);
  if (!utf8Terminal) {
    lines = terminfo::ReadLineDrawing(std::getenv("TERM"));
    BuildEightBitTables(codeset);  // transliteration follows the locale
  }
  setlocale(LC_CTYPE, saved);
  console_internal::UseKeyCodeset(utf8Terminal ? nullptr : highBytes);
}

void EndLineDrawing();

void EmitCell(std::uint8_t ch) {
  if (utf8Terminal) {
    Emit(Cp437ToUtf8(ch));
    return;
  }
  const Glyph& g = glyphs[ch];
  if (g.lineDrawing != lineDrawingOn) {
    Emit(g.lineDrawing ? lines.enter : lines.exit);
    lineDrawingOn = g.lineDrawing;
  }
  Emit(std::string_view(g.bytes, 1));
}

void EndLineDrawing() {
  if (!lineDrawingOn) return;
  Emit(lines.exit);
  lineDrawingOn = false;
}

void MoveTo(int column, int row) {
  if (column == termCursorX && row == termCursorY) return;
  Emit("\x1b[");
  EmitNumber(row);
  Emit(";");
  EmitNumber(column);
  Emit("H");
  termCursorX = column;
  termCursorY = row;
}

// PC colour numbers in ANSI order: blue is 1 on the PC and 4 in ANSI, etc.
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void SetAttr(std::uint8_t a) {
  if (a == termAttr) return;
  int fg = a & 0x0F;
  int bg = (a >> 4) & 0x07;
  Emit("\x1b[0;");
  EmitNumber((fg < 8 ? 30 : 90) + AnsiColour[fg & 7]);
  Emit(";");
  EmitNumber(40 + AnsiColour[bg]);
  if (a & 0x80) Emit(";5");
  Emit("m");
  termAttr = a;
}

std::int64_t NowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void QuerySize() {
  struct winsize ws;
  if (ioctl(outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    termColumns = ws.ws_col;
    termRows = ws.ws_row;
  } else {
    termColumns = ScreenColumns;
    termRows = ScreenRows;
  }
}

void OnResize(int) { resized = 1; }

// --- which screen rows the terminal shows ------------------------------------
// A terminal of at least 80x25 shows the whole screen. A shorter one shows 25
// minus its height fewer rows, but only rows that hold nothing but frame
// lines and blanks may be left out, and never the row of a cursor the
// operator types at; otherwise the size notice shows instead.
bool FrameOnlyRow(int row) {
  const Cell* cells = console_internal::ScreenCells() + (row - 1) * ScreenColumns;
  for (int c = 0; c < ScreenColumns; ++c) {
    std::uint8_t ch = cells[c].ch;
    if (ch == ' ' || ch == 0 || ch == 0xFF || (ch >= 0xB3 && ch <= 0xDA)) continue;
    return false;
  }
  return true;
}

// The first screen row shown minus one, or -1 when the screen does not fit.
int ChooseViewTop() {
  if (termColumns < ScreenColumns || termRows < 1) return -1;
  if (termRows >= ScreenRows) return 0;
  int column, cursorRow;
  console_internal::CursorOnScreen(column, cursorRow);
  const int hidden = ScreenRows - termRows;
  for (int top = 0; top <= hidden; ++top) {
    bool fits = true;
    for (int r = 1; r <= ScreenRows && fits; ++r) {
      if (r > top && r <= top + termRows) continue;
      if (!FrameOnlyRow(r) || (keyWaitSeen && r == cursorRow)) fits = false;
    }
    if (fits) return top;
  }
  return -1;
}

int ShownRows() { return termRows < ScreenRows ? termRows : ScreenRows; }

bool TooSmall() { return ChooseViewTop() < 0; }

void ClearTerminal() {
  Emit("\x1b[0m\x1b[H\x1b[2J");
  termAttr = -1;
  termCursorX = 1;
  termCursorY = 1;
}

void ShowNotice() {
  ClearTerminal();
  char buf[96];
  int len = std::snprintf(buf, sizeof buf, "KESTREL needs a terminal of at least %dx%d (now %dx%d)",
                          ScreenColumns, ScreenRows, termColumns, termRows);
  if (len > termColumns) len = termColumns;
  Emit(std::string_view(buf, static_cast<std::size_t>(len)));
  if (termRows > 1) {
    std::string_view keys = "Keys typed now are ignored.";
    if (keys.size() > static_cast<std::size_t>(termColumns)) keys = keys.substr(0, termColumns);
    Emit("\r\n");
    Emit(keys);
  }
  termCursorX = 0;
  Flush();
  noticeShown = true;
  hiddenSinceKeys = true;
  shownValid = false;
}

// --- the cursor: shown while the program waits for a key, hidden otherwise
// (a job), so it does not run about the screen.
void HideCursorForFrame() {
  if (cursorVisible && !keyWaitSeen) {
    Emit("\x1b[?25l");
    cursorVisible = false;
  }
}

void ShowCursorForKeys() {
  if (!cursorVisible && keyWaitSeen) {
    Emit("\x1b[?25h");
    cursorVisible = true;
  }
}

// --- the rows below the screen ---------------------------------------------
// A terminal taller than 25 rows shows the status lines under the frame, in
// the normal attribute; they are sent, like the cells, only when they change.
Str<ScreenColumns> shownStatus[StatusLineCount];
int statusRowsPainted = 0;  // rows below the screen that hold a painted line
std::uint32_t presentedStatusVersion = 0;

void PaintStatusLines() {
  const int rows = StatusLinesShown();
  if (!shownValid) statusRowsPainted = 0;  // the clear took them
  for (int n = 1; n <= rows; ++n) {
    const std::string_view line = console_internal::StatusLineCp437(n);
    if (n <= statusRowsPainted && shownStatus[n - 1].view() == line) continue;
    MoveTo(1, ScreenRows + n);
    SetAttr(0x07);
    for (char c : line) EmitCell(static_cast<std::uint8_t>(c));
    Emit("\x1b[K");
    termCursorX = 0;  // after glyphs that may be drawn wide
    shownStatus[n - 1] = line;
  }
  if (rows > statusRowsPainted) statusRowsPainted = rows;
  presentedStatusVersion = console_internal::StatusLinesVersion();
}

// At the end the rows below the screen are left empty: the final screen is
// the 80x25 one, and the shell prompt continues under it.
void EraseStatusLines() {
  if (statusRowsPainted == 0) return;
  MoveTo(1, ScreenRows + 1);
  Emit("\x1b[0m\x1b[J");
  termAttr = -1;
  statusRowsPainted = 0;
}
// ---------------------------------------------------------------------------

void Paint() {
  const Cell* cells = console_internal::ScreenCells();
  // Counted before anything goes out: a key that comes while the frame is
  // on its way may answer it.
  if (!shownValid || console_internal::ScreenVersion() != markedVersion) {
    markedVersion = console_internal::ScreenVersion();
    inputAtShown = inputTaken + UnreadInput();
  }
  if (!shownValid) ClearTerminal();
  HideCursorForFrame();
  const int first = viewTop + 1, last = viewTop + ShownRows();
  for (int r = first; r <= last; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      const Cell& cell = cells[(r - 1) * ScreenColumns + (c - 1)];
      Cell& was = shown[r - 1][c - 1];
      if (shownValid && cell.ch == was.ch && cell.attr == was.attr) continue;
      MoveTo(c, r - viewTop);
      SetAttr(cell.attr);
      EmitCell(cell.ch);
      was = cell;
      // Without autowrap the cursor sticks in the last column; and some
      // terminals draw the glyphs of the control bytes wide, so do not trust
      // the column after them.
      termCursorX = (c < ScreenColumns && cell.ch >= 0x20 && cell.ch != 0x7F) ? c + 1 : 0;
    }
  }
  PaintStatusLines();
  EndLineDrawing();
  shownValid = true;
  noticeShown = false;
  int column, row;
  console_internal::CursorOnScreen(column, row);
  row -= viewTop;
  if (row < 1) row = 1;
  if (row > ShownRows()) row = ShownRows();
  MoveTo(column, row);
  ShowCursorForKeys();
  keyWaitSeen = false;
  Flush();
}

// --- start-up in a small terminal: ask it to grow, and measure again --------
void DefaultResizeSleep(int ms) {
  struct timespec ts{0, static_cast<long>(ms) * 1000000L};
  nanosleep(&ts, nullptr);
}
console_internal::ResizeSleep resizeSleep = DefaultResizeSleep;
constexpr int ResizeSteps = 15, ResizeStepMs = 10;  // at most 150 ms

void AskToGrow() {
  QuerySize();
  if (termColumns >= ScreenColumns && termRows >= ScreenRows) return;
  Emit("\x1b[8;");
  EmitNumber(termRows > ScreenRows ? termRows : ScreenRows);
  Emit(";");
  EmitNumber(termColumns > ScreenColumns ? termColumns : ScreenColumns);
  Emit("t");
  Flush();
  for (int i = 0; i < ResizeSteps; ++i) {
    resizeSleep(ResizeStepMs);
    QuerySize();
    if (termColumns >= ScreenColumns && termRows >= ScreenRows) break;
  }
  resized = 0;
}

void EnterRawMode() {
  struct termios raw = savedTermios;
  raw.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(inFd, TCSANOW, &raw);
  rawActive = 1;
  // Autowrap off: a cell in the last column must never scroll the terminal.
  Emit("\x1b[?7l\x1b[?25h");
  cursorVisible = true;
  if (!utf8Terminal) Emit(lines.enable);
  lineDrawingOn = false;
  shownValid = false;
  QuerySize();
}

// The first row under the last row with something on it, or the program's
// cursor when it already stands on an empty row below everything.
void PlaceCursorBelowScreen() {
  const Cell* cells = console_internal::ScreenCells();
  int lastUsed = 0;
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      std::uint8_t ch = cells[(r - 1) * ScreenColumns + (c - 1)].ch;
      if (ch != ' ' && ch != 0 && ch != 0xFF) {
        lastUsed = r;
        break;
      }
    }
  }
  int column, row;
  console_internal::CursorOnScreen(column, row);
  Emit("\x1b[0m");
  termAttr = -1;
  // In terminal rows: the screen's rows above the view are not on it.
  const int shownRows = ShownRows();
  lastUsed -= viewTop;
  row -= viewTop;
  if (lastUsed < 0) lastUsed = 0;
  if (column == 1 && row > lastUsed && row <= shownRows) {
    MoveTo(1, row);
  } else if (lastUsed < shownRows) {
    MoveTo(1, lastUsed + 1);
  } else {
    MoveTo(1, shownRows);
    Emit("\r\n");
  }
  Flush();
}

void DumpScreen() {
  std::string text;
  for (int r = 1; r <= ScreenRows; ++r) {
    std::string row = RowText(r);
    std::size_t end = row.find_last_not_of(' ');
    row.resize(end == std::string::npos ? 0 : end + 1);
    text += row;
    text += '\n';
  }
  WriteAll(text.data(), text.size());
}

void LeaveTerminalMode() {
  if (mode == Mode::Terminal) RestoreTerminal();
  signal(SIGWINCH, SIG_DFL);
}

}  // namespace

bool StartConsole(bool allowTerminal) {
  LeaveTerminalMode();
  ResetScreen();
  console_internal::ResetStatusLines();
  console_internal::ResetKeys();
  console_internal::ResetTones();
  if (allowTerminal && isatty(0)) {
    // Keys from a terminal need the screen on that terminal.
    if (!isatty(1)) return false;
    console_internal::StartTerminalOn(0, 1);
    return true;
  }
  inFd = 0;
  outFd = 1;
  mode = Mode::Headless;
  return true;
}

void StartScriptedConsole() {
  LeaveTerminalMode();
  ResetScreen();
  console_internal::ResetStatusLines();
  console_internal::ResetKeys();
  console_internal::ResetTones();
  mode = Mode::Scripted;
}

PresenterKind ConsoleKind() {
  return mode == Mode::Terminal ? PresenterKind::Terminal : PresenterKind::Headless;
}

void Present(bool force) {
  if (mode != Mode::Terminal || suspended) return;
  if (resized) {
    resized = 0;
    QuerySize();
    shownValid = false;
    noticeShown = false;
  }
  const int top = ChooseViewTop();
  if (top < 0) {
    if (!noticeShown) ShowNotice();
    return;
  }
  if (top != viewTop) {
    viewTop = top;
    shownValid = false;
  }
  if (shownValid && console_internal::ScreenVersion() == presentedVersion &&
      console_internal::StatusLinesVersion() == presentedStatusVersion) {
    // Nothing new to draw; a key wait still shows the cursor.
    if (!cursorVisible && keyWaitSeen) {
      ShowCursorForKeys();
      Flush();
    }
    return;
  }
  std::int64_t now = NowNs();
  if (!force && shownValid && now - lastFrameNs < FrameNs) return;
  presentedVersion = console_internal::ScreenVersion();
  lastFrameNs = now;
  Paint();
}

bool FrameDue() {
  if (mode != Mode::Terminal || suspended) return false;
  return !shownValid || NowNs() - lastFrameNs >= FrameNs;
}

void RestoreTerminal() {
  if (!rawActive) return;
  rawActive = 0;
  tcsetattr(inFd, TCSADRAIN, &savedTermios);
  static const char reset[] = "\x1b[0m\x1b[?25h\x1b[?7h";
  ssize_t ignored = ::write(outFd, reset, sizeof reset - 1);
  if (!utf8Terminal) {
    // The normal character set, even if a frame was cut off mid-run.
    ignored = ::write(outFd, lines.exit, std::strlen(lines.exit));
  }
  (void)ignored;
}

void SuspendConsole() {
  if (mode != Mode::Terminal || suspended) return;
  Present(true);
  // The command interpreter gets a clean terminal; the screen comes back after.
  ClearTerminal();
  Flush();
  RestoreTerminal();
  suspended = true;
}

void ResumeConsole() {
  if (mode != Mode::Terminal || !suspended) return;
  suspended = false;
  EnterRawMode();
  Present(true);
}

void FinishConsole() {
  if (mode == Mode::Terminal) {
    suspended = false;
    if (!rawActive) EnterRawMode();
    Present(true);
    if (TooSmall()) {
      Emit("\r\n");
      Flush();
    } else {
      EraseStatusLines();
      PlaceCursorBelowScreen();
    }
    LeaveTerminalMode();
    mode = Mode::Idle;
  } else if (mode == Mode::Headless) {
    DumpScreen();
    mode = Mode::Idle;
  }
}

namespace console_internal {

Mode CurrentMode() { return mode; }

int TerminalRows() { return termRows; }

// Never while the tick is held off: a slow terminal would hold it off with us.
void PresentIfDue() {
  if (mode == Mode::Terminal && !InterruptsDisabled()) Present(false);
}

int ReadInput(char* buf, int size, int timeoutMs) {
  struct pollfd p;
  p.fd = inFd;
  p.events = POLLIN;
  p.revents = 0;
  int r = poll(&p, 1, timeoutMs);
  if (r <= 0) return 0;  // nothing yet (or a signal came)
  if (p.revents & POLLNVAL) return -1;
  ssize_t n = ::read(inFd, buf, static_cast<std::size_t>(size));
  if (n > 0) {
    inputTaken += static_cast<std::uint64_t>(n);
    return static_cast<int>(n);
  }
  if (n == 0) return -1;
  return (errno == EINTR || errno == EAGAIN) ? 0 : -1;
}

std::uint64_t InputTaken() { return inputTaken; }

std::uint64_t InputTypedWhenShown() {
  if (mode != Mode::Terminal || suspended || resized || noticeShown || !shownValid ||
      console_internal::ScreenVersion() != presentedVersion) {
    return UINT64_MAX;
  }
  return inputAtShown;
}

// Read and dropped rather than flushed, so the stream's count stays true;
// only what the terminal held when asked, so a key typed meanwhile stays.
void DiscardInput(std::uint64_t before) {
  if (mode != Mode::Terminal || before <= inputTaken) return;
  std::uint64_t n = UnreadInput();
  if (before - inputTaken < n) n = before - inputTaken;
  char buf[256];
  while (n > 0) {
    struct pollfd p = {inFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    ssize_t got = ::read(inFd, buf, n < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf);
    if (got <= 0) return;
    inputTaken += static_cast<std::uint64_t>(got);
    n -= static_cast<std::uint64_t>(got);
  }
}

bool ScreenVisibleForKeys() {
  if (mode != Mode::Terminal || suspended) return true;
  if (resized || noticeShown) Present(true);
  if (noticeShown) return false;
  if (hiddenSinceKeys) {
    // The screen is back and repainted; what came meanwhile goes unread.
    hiddenSinceKeys = false;
    return false;
  }
  return true;
}

void NoteKeyWait() { keyWaitSeen = true; }

void SetResizeSleep(ResizeSleep sleep) { resizeSleep = sleep ? sleep : DefaultResizeSleep; }

void UseCodeset(const char* codeset) {
  std::snprintf(codesetOverride, sizeof codesetOverride, "%s", codeset ? codeset : "");
}

void SoundBell() {
  if (mode != Mode::Terminal || suspended) return;
  // What was written before the tone (an error message) shows with it, not
  // after the pause that times it.
  if (!InterruptsDisabled()) Present(true);
  Emit("\a");
  Flush();
}

void StartTerminalOn(int in, int outDescriptor) {
  LeaveTerminalMode();
  inFd = in;
  outFd = outDescriptor;
  tcgetattr(inFd, &savedTermios);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  mode = Mode::Terminal;
  suspended = false;
  outLen = 0;
  viewTop = 0;
  hiddenSinceKeys = false;
  keyWaitSeen = false;
  ChooseCodeset();
  EnterRawMode();
  AskToGrow();
  Present(true);
}

}  // namespace console_internal
}  // namespace host
