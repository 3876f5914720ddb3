// console_presenter_test.cpp - what the terminal presenter shows: it drives a
// pseudo-terminal read back through a terminal emulator.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/console.h"
#include "host/console_internal.h"
#include "support/vterm_screen.h"

namespace {

// A pseudo-terminal whose slave side the presenter drives and whose master
// side feeds a terminal emulator.
class PtyScreen : public test_support::VtScreen {
 public:
  PtyScreen() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Output beyond what the pseudo-terminal holds is then lost (and the test
    // fails) instead of blocking the test for ever.
    fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
    Resize(80, 25);
  }
  ~PtyScreen() {
    close(slave_);
    close(master_);
  }

  int Slave() const { return slave_; }

  void Resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
    VtScreen::Resize(columns, rows);
  }

  // Everything the presenter wrote so far, fed to the emulator. A marker the
  // test writes after it tells when the pseudo-terminal has passed it all on.
  std::string Drain() {
    static constexpr std::string_view kMark = "\x1b]77;mark\x07";
    EXPECT_EQ(write(slave_, kMark.data(), kMark.size()), static_cast<ssize_t>(kMark.size()));
    std::string got;
    while (got.find(kMark) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) {  // a hang guard only
        ADD_FAILURE() << "no output from the pseudo-terminal";
        break;
      }
      char buf[4096];
      ssize_t n;
      while ((n = read(master_, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    got.erase(got.find(kMark));
    Feed(got);
    return got;
  }

  void Send(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

void ExpectSameScreen(const PtyScreen& pty) {
  for (int r = 1; r <= host::ScreenRows; ++r) EXPECT_EQ(pty.Row(r), host::RowText(r)) << "row " << r;
  int column, row, programColumn, programRow;
  pty.Cursor(column, row);
  host::console_internal::CursorOnScreen(programColumn, programRow);
  EXPECT_EQ(column, programColumn);
  EXPECT_EQ(row, programRow);
}

class TerminalPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::StartScriptedConsole();
    ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
  }
  void TearDown() override { host::StartScriptedConsole(); }

  PtyScreen pty;
  termios before{};
};

TEST_F(TerminalPresenterTest, RawModeWhileRunningAndTheTerminalAsItWasAfter) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  termios raw{};
  tcgetattr(pty.Slave(), &raw);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(host::ConsoleKind(), host::PresenterKind::Terminal);

  host::WriteText("last words");
  host::FinishConsole();
  std::string out = pty.Drain();
  termios after{};
  tcgetattr(pty.Slave(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  // No alternate screen: the final screen stays, the prompt goes below it.
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(pty.Row(1).substr(0, 10), "last words");
  int column, row;
  pty.Cursor(column, row);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 2);

  host::RestoreTerminal();  // again: nothing more
  EXPECT_EQ(pty.Drain(), "");
}

TEST_F(TerminalPresenterTest, EmulatorShowsTheScreenFrameAfterFrame) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  host::SetTextColour(14);
  host::SetBackground(1);
  host::MoveCursor(3, 2);
  host::WriteText("\xC9\xCD\xBB caf\x82 \xF1");
  host::SetWindow(70, 24, 80, 25);
  host::SetTextColour(16 + 2);
  host::WriteText("corner text");  // fills row 24 of the window, wraps to 25
  host::Present(true);
  pty.Drain();
  ExpectSameScreen(pty);
  VTermScreenCell cell = pty.Cell(3, 2);
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
  EXPECT_EQ(cell.fg.indexed.idx, 11);  // PC yellow is ANSI bright yellow
  EXPECT_EQ(cell.bg.indexed.idx, 4);   // PC blue is ANSI blue
  EXPECT_FALSE(cell.attrs.blink);
  EXPECT_TRUE(pty.Cell(70, 24).attrs.blink);

  // The next frame sends only what changed.
  host::SetWindow(1, 1, 80, 25);
  host::MoveCursor(4, 2);
  host::WriteText("=");
  host::Present(true);
  std::string diff = pty.Drain();
  EXPECT_LT(diff.size(), 40u);
  ExpectSameScreen(pty);

  // Nothing changed: nothing sent.
  host::Present(true);
  EXPECT_EQ(pty.Drain(), "");

  host::SetWindow(2, 2, 10, 3);
  host::ClearWindow();
  host::Present(true);
  pty.Drain();
  ExpectSameScreen(pty);
}

TEST_F(TerminalPresenterTest, SmallTerminalShowsANoticeAndRepaintsWhenItGrows) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  host::WriteText("kept");
  host::Present(true);
  pty.Drain();

  pty.Resize(60, 20);
  raise(SIGWINCH);
  host::Present(true);
  pty.Drain();
  EXPECT_EQ(pty.Row(1).find("KESTREL needs a terminal of at least 80x25 (now 60x20)"), 0u);
  EXPECT_EQ(pty.Row(2), std::string(60, ' '));

  host::WriteText(" more");
  pty.Resize(100, 30);
  raise(SIGWINCH);
  host::Present(true);
  pty.Drain();
  ExpectSameScreen(pty);
  EXPECT_EQ(pty.Row(1).substr(0, 12), "kept more   ");
}

TEST_F(TerminalPresenterTest, NormalModeAroundAShellThenRawAndRepainted) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  host::WriteText("before the shell");
  host::SuspendConsole();
  termios cooked{};
  tcgetattr(pty.Slave(), &cooked);
  EXPECT_EQ(cooked.c_lflag, before.c_lflag);
  EXPECT_EQ(cooked.c_iflag, before.c_iflag);
  pty.Drain();
  EXPECT_EQ(pty.Row(1), std::string(80, ' '));  // a clean terminal for the shell

  host::WriteText(" and after");  // not shown while the shell runs
  host::Present(true);
  EXPECT_EQ(pty.Drain(), "");

  host::ResumeConsole();
  termios raw{};
  tcgetattr(pty.Slave(), &raw);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
  pty.Drain();
  ExpectSameScreen(pty);
  EXPECT_EQ(pty.Row(1).substr(0, 27), "before the shell and after ");
}

TEST_F(TerminalPresenterTest, KeysFromTheTerminal) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  pty.Send("\x1b[A\xc3\xa9\x7f\r");
  EXPECT_EQ(host::ReadKeyCode(), 0);
  EXPECT_EQ(host::ReadKeyCode(), 72);
  EXPECT_EQ(host::ReadKeyCode(), 0x82);
  EXPECT_EQ(host::ReadKeyCode(), 8);
  EXPECT_EQ(host::ReadKeyCode(), 13);
}

TEST_F(TerminalPresenterTest, ATextWrittenBeforeATonePrecedesItsBell) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  host::WriteText("*> ");
  host::Present(true);
  pty.Drain();
  // Within the frame interval: not yet due, but the operator must see it
  // when the tone sounds, not when it ends.
  host::WriteText("Flash not detected");
  host::StartTone(300);
  host::StopTone();
  std::string out = pty.Drain();
  std::size_t bell = out.find('\a');
  ASSERT_NE(bell, std::string::npos);
  // Only changed cells are sent: the message's last word before the bell.
  EXPECT_LT(out.find("detected"), bell);
  ExpectSameScreen(pty);
}

TEST_F(TerminalPresenterTest, StatusLinesBelowTheScreenOnlyOnATallerTerminal) {
  struct Size {
    int columns, rows;
    int shown;  // status lines the terminal has room for
  } sizes[] = {{80, 25, 0}, {100, 28, 3}, {100, 40, host::StatusLineCount}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    pty.Resize(size.columns, size.rows);
    host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
    host::WriteText("the screen");
    host::SetStatusLine(1, " exposure 3 of 40  7.5%");
    host::SetStatusLine(3, " range: \xF1" "3%");
    host::SetStatusLine(6, " the sixth");
    EXPECT_EQ(host::StatusLinesShown(), size.shown);
    host::Present(true);
    const std::string first = pty.Drain();
    ExpectSameScreen(pty);
    if (size.shown == 0) {
      // 25 rows: nothing is sent below the screen, not even a cursor move.
      EXPECT_EQ(first.find("\x1b[26;"), std::string::npos);
    } else {
      EXPECT_EQ(pty.Row(26).substr(0, 24), " exposure 3 of 40  7.5% ");
      EXPECT_EQ(pty.Row(27), std::string(80, ' '));
      EXPECT_EQ(pty.Row(28).substr(0, 13), " range: ±3% ");  // the sign is two bytes of UTF-8
      if (size.shown == host::StatusLineCount) {
        EXPECT_EQ(pty.Row(31).substr(0, 10), " the sixth");
      }
    }
    // An unchanged line costs nothing; a changed one is sent alone.
    host::Present(true);
    EXPECT_EQ(pty.Drain(), "");
    host::SetStatusLine(1, " exposure 4 of 40  10.0%");
    host::Present(true);
    const std::string update = pty.Drain();
    if (size.shown == 0) {
      EXPECT_EQ(update, "");
    } else {
      EXPECT_EQ(pty.Row(26).substr(0, 25), " exposure 4 of 40  10.0% ");
      EXPECT_EQ(update.find("range"), std::string::npos);
    }
    // At the end the final screen is the 80x25 one.
    host::FinishConsole();
    pty.Drain();
    for (int r = 26; r <= size.rows; ++r) EXPECT_EQ(pty.Row(r), std::string(80, ' ')) << "row " << r;
    EXPECT_EQ(pty.Row(1).substr(0, 10), "the screen");
  }
}

}  // namespace
