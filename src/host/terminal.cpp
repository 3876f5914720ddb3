// terminal.cpp - the presenters: a real terminal (raw mode, UTF-8, ANSI colours,
// only changed cells sent) or headless (final screen dumped as text).
//
// The screen is drawn on the terminal's top 25 rows without the alternate
// screen, so the last screen stays visible after the program ends, as it did on
// the PC, and the shell prompt continues below it.
#include <fcntl.h>
#include <poll.h>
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
constexpr std::int64_t kFrameNs = 1000000000 / 60;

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
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void SetAttr(std::uint8_t a) {
  if (a == termAttr) return;
  int fg = a & 0x0F;
  int bg = (a >> 4) & 0x07;
  Emit("\x1b[0;");
  EmitNumber((fg < 8 ? 30 : 90) + kAnsiColour[fg & 7]);
  Emit(";");
  EmitNumber(40 + kAnsiColour[bg]);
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

bool TooSmall() { return termColumns < ScreenColumns || termRows < ScreenRows; }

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
  termCursorX = 0;
  Flush();
  noticeShown = true;
  shownValid = false;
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
    for (char c : line) Emit(Cp437ToUtf8(static_cast<std::uint8_t>(c)));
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
  if (!shownValid) ClearTerminal();
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      const Cell& cell = cells[(r - 1) * ScreenColumns + (c - 1)];
      Cell& was = shown[r - 1][c - 1];
      if (shownValid && cell.ch == was.ch && cell.attr == was.attr) continue;
      MoveTo(c, r);
      SetAttr(cell.attr);
      Emit(Cp437ToUtf8(cell.ch));
      was = cell;
      // Without autowrap the cursor sticks in the last column; and some
      // terminals draw the glyphs of the control bytes wide, so do not trust
      // the column after them.
      termCursorX = (c < ScreenColumns && cell.ch >= 0x20 && cell.ch != 0x7F) ? c + 1 : 0;
    }
  }
  PaintStatusLines();
  shownValid = true;
  noticeShown = false;
  int column, row;
  console_internal::CursorOnScreen(column, row);
  MoveTo(column, row);
  Flush();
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
  if (column == 1 && row > lastUsed) {
    MoveTo(1, row);
  } else if (lastUsed < ScreenRows) {
    MoveTo(1, lastUsed + 1);
  } else {
    MoveTo(1, ScreenRows);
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

void StartConsole(bool allowTerminal) {
  LeaveTerminalMode();
  ResetScreen();
  console_internal::ResetStatusLines();
  console_internal::ResetKeys();
  console_internal::ResetTones();
  if (allowTerminal && isatty(0) && isatty(1)) {
    console_internal::StartTerminalOn(0, 1);
    return;
  }
  inFd = 0;
  outFd = 1;
  mode = Mode::Headless;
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
  if (TooSmall()) {
    if (!noticeShown) ShowNotice();
    return;
  }
  if (shownValid && console_internal::ScreenVersion() == presentedVersion &&
      console_internal::StatusLinesVersion() == presentedStatusVersion) {
    return;
  }
  std::int64_t now = NowNs();
  if (!force && shownValid && now - lastFrameNs < kFrameNs) return;
  presentedVersion = console_internal::ScreenVersion();
  lastFrameNs = now;
  Paint();
}

void RestoreTerminal() {
  if (!rawActive) return;
  rawActive = 0;
  tcsetattr(inFd, TCSADRAIN, &savedTermios);
  static const char reset[] = "\x1b[0m\x1b[?25h\x1b[?7h";
  ssize_t ignored = ::write(outFd, reset, sizeof reset - 1);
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
  if (n > 0) return static_cast<int>(n);
  if (n == 0) return -1;
  return (errno == EINTR || errno == EAGAIN) ? 0 : -1;
}

void DiscardInput() {
  if (mode == Mode::Terminal) tcflush(inFd, TCIFLUSH);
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
  EnterRawMode();
  Present(true);
}

}  // namespace console_internal
}  // namespace host
