// console_presenter_test.cpp - what the terminal presenter shows: it drives a
// pseudo-terminal read back through a terminal emulator.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/console.h"
#include "host/console_internal.h"
#include "host/console_testing.h"
#include "host/pc.h"
#include "host/terminal_replies.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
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
  int Unread() const {
    int n = 0;
    ioctl(slave_, FIONREAD, &n);
    return n;
  }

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
    static constexpr std::string_view Mark = "\x1b]77;mark\x07";
    EXPECT_EQ(write(slave_, Mark.data(), Mark.size()), static_cast<ssize_t>(Mark.size()));
    std::string got;
    while (got.find(Mark) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) {  // a hang guard only
        ADD_FAILURE() << "no output from the pseudo-terminal";
        break;
      }
      char buf[4096];
      ssize_t n;
      while ((n = read(master_, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    got.erase(got.find(Mark));
    Feed(got);
    return got;
  }

  void Send(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Sends `bytes` and returns once the program's side holds them unread
  // (the pseudo-terminal passes them on in its own time), so they are typed
  // before whatever the program does next.
  void Type(std::string_view bytes) {
    const int target = Unread() + static_cast<int>(bytes.size());
    Send(bytes);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);  // a hang guard only
    while (Unread() < target) {
      if (std::chrono::steady_clock::now() > guard) {
        ADD_FAILURE() << "typed bytes never reached the program's side";
        return;
      }
      sched_yield();
    }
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
  EXPECT_EQ(pty.Row(2).find("Keys typed now are ignored."), 0u);
  EXPECT_EQ(pty.Row(3), std::string(60, ' '));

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

// The next key, or -1 when none comes (a hang guard only).
int NextKey() {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!host::KeyAvailable()) {
    if (std::chrono::steady_clock::now() > guard) return -1;
    sched_yield();
  }
  return host::ReadKeyCode();
}

// A flush discards what was typed before the terminal showed the question;
// what the operator types once it shows answers it, even when the frame went
// out at the question's write, before the program came to the flush.
TEST_F(TerminalPresenterTest, AFlushKeepsWhatWasTypedOnceTheQuestionShowed) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  host::WriteText("Filename : ");
  host::Present(true);
  pty.Send("ab");
  host::FlushKeys();
  EXPECT_EQ(NextKey(), 'a');
  EXPECT_EQ(NextKey(), 'b');

  // Typed before the frame: a key already in the type-ahead and an arrow
  // still in the terminal go; the key typed after it stays.
  pty.Type("x");
  EXPECT_TRUE(host::KeyAvailable());
  pty.Type("\x1b[A");
  host::WriteText("Directory spec : ");
  host::Present(true);
  pty.Send("y");
  host::FlushKeys();
  EXPECT_EQ(NextKey(), 'y');
  EXPECT_FALSE(host::KeyAvailable());

  // A question the terminal does not show yet (no frame goes out while the
  // interrupt flag is held): everything typed so far is typed ahead of it,
  // a status line changing does not count, and a repaint of what already
  // showed moves nothing.
  host::Present(true);
  pty.Type("q");
  host::DisableInterrupts();
  host::WriteText("*> ");
  host::EnableInterrupts();
  host::FlushKeys();
  EXPECT_FALSE(host::KeyAvailable());
  host::Present(true);
  pty.Type("r");
  host::SetStatusLine(1, "At the prompt");
  host::Present(true);
  host::FlushKeys();
  EXPECT_EQ(NextKey(), 'r');
  EXPECT_FALSE(host::KeyAvailable());
  pty.Drain();
  ExpectSameScreen(pty);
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

namespace {

TEST_F(TerminalPresenterTest, RepliesSplitAcrossReadsAtEveryByteAreNoKeys) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  pty.Drain();
  // However late the second read comes, it belongs to the first.
  host::console_internal::SetEscapeWaits(600000, 600000);
  for (const TerminalReply& r : TerminalReplies()) {
    SCOPED_TRACE(r.what);
    for (std::size_t split = 1; split < r.bytes.size(); ++split) {
      // Each half is read on its own before the next is sent.
      pty.Send("a" + r.bytes.substr(0, split));
      EXPECT_EQ(host::ReadKeyCode(), 'a') << "split at " << split;
      host::KeyAvailable();
      pty.Send(r.bytes.substr(split) + "b");
      EXPECT_EQ(host::ReadKeyCode(), 'b') << "split at " << split;
      EXPECT_FALSE(host::KeyAvailable()) << "split at " << split;
    }
  }
  host::console_internal::SetEscapeWaits(0, 0);
}

TEST_F(TerminalPresenterTest, GlyphsOfControlCodesAndNulBeepInsteadOfActing) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  pty.Drain();
  host::ClearRecordedTones();
  pty.Send(std::string("\xe2\x99\xa5\0P\r", 6));  // a heart, NUL, P, Enter
  EXPECT_EQ(host::ReadKeyCode(), 'P');  // not the Down arrow
  EXPECT_EQ(host::ReadKeyCode(), 13);
  ASSERT_EQ(host::RecordedTones().size(), 2u);
  EXPECT_EQ(host::RecordedTones()[0].hz, 300u);
  std::string out = pty.Drain();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 2);
}

TEST_F(TerminalPresenterTest, APasteLongerThanTheTypeAheadArrivesWhole) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  for (std::size_t length : {255u, 10240u}) {
    SCOPED_TRACE(length);
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
    std::string keys = name + "\r";
    // The pseudo-terminal holds only about 4 KB: the rest is sent as that is read.
    std::string got;
    for (std::size_t sent = 0; sent < keys.size();) {
      std::size_t n = std::min<std::size_t>(2048, keys.size() - sent);
      pty.Send(keys.substr(sent, n));
      sent += n;
      while (got.size() < std::min(sent, length)) got += static_cast<char>(host::ReadKeyCode());
    }
    EXPECT_EQ(got, name);
    EXPECT_EQ(host::ReadKeyCode(), 13);
    pty.Drain();
  }
}

TEST_F(TerminalPresenterTest, KeysTypedBehindTheNoticeAreDiscardedAndTheScreenComesBackFirst) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  host::WriteText("Press any key when done");
  host::Present(true);
  pty.Drain();

  pty.Resize(70, 25);
  raise(SIGWINCH);
  pty.Type("  P");  // typed while only the notice can be seen
  EXPECT_FALSE(host::KeyAvailable());
  pty.Drain();
  EXPECT_EQ(pty.Row(1).find("KESTREL needs a terminal of at least 80x25 (now 70x25)"), 0u);
  EXPECT_EQ(pty.Row(2).find("Keys typed now are ignored."), 0u);
  pty.Type("x");
  EXPECT_FALSE(host::KeyAvailable());

  pty.Resize(80, 25);
  raise(SIGWINCH);
  pty.Type("y");  // typed before the repaint: unseen too
  EXPECT_FALSE(host::KeyAvailable());
  std::string out = pty.Drain();
  ExpectSameScreen(pty);
  pty.Send("k");
  EXPECT_EQ(host::ReadKeyCode(), 'k');
  EXPECT_FALSE(host::KeyAvailable());
}

TEST_F(TerminalPresenterTest, A24RowTerminalLeavesOutOnlyAFrameRow) {
  pty.Resize(80, 24);
  int sleeps = 0;
  static int* sleepCount;
  sleepCount = &sleeps;
  host::console_internal::SetResizeSleep([](int) { ++*sleepCount; });
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  host::console_internal::SetResizeSleep(nullptr);
  // Asked to grow (the emulator here does not), measured again a few times.
  std::string out = pty.Drain();
  EXPECT_NE(out.find("\x1b[8;25;80t"), std::string::npos);
  EXPECT_GT(sleeps, 0);
  EXPECT_LE(sleeps, 20);

  host::MoveCursor(1, 1);
  host::WriteText(std::string(79, '\xC4'));  // frame rows at the top and the bottom
  host::MoveCursor(1, 25);
  host::WriteText(std::string(79, '\xCD'));
  host::MoveCursor(3, 2);
  host::WriteText("row two");
  host::MoveCursor(3, 24);
  host::WriteText("row 24");
  host::Present(true);
  pty.Drain();
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(pty.Row(r), host::RowText(r)) << "row " << r;

  // Text on row 25: the top frame row goes instead.
  host::MoveCursor(3, 25);
  host::WriteText("row 25");
  host::Present(true);
  pty.Drain();
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(pty.Row(r), host::RowText(r + 1)) << "row " << r;

  // Text on both: nothing may be left out, so the notice shows.
  host::MoveCursor(3, 1);
  host::WriteText("row 1");
  host::Present(true);
  pty.Drain();
  EXPECT_EQ(pty.Row(1).find("KESTREL needs a terminal of at least 80x25 (now 80x24)"), 0u);
  EXPECT_FALSE(host::KeyAvailable());
}

TEST_F(TerminalPresenterTest, ASmallTerminalThatGrowsWhenAskedShowsTheWholeScreen) {
  pty.Resize(80, 24);
  static PtyScreen* grown;
  grown = &pty;
  host::console_internal::SetResizeSleep([](int) { grown->Resize(80, 25); });
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  host::console_internal::SetResizeSleep(nullptr);
  host::MoveCursor(1, 25);
  host::WriteText("bottom row");
  host::Present(true);
  pty.Drain();
  ExpectSameScreen(pty);
}

TEST_F(TerminalPresenterTest, CursorHiddenUnlessTheProgramWaitsForAKey) {
  host::console_internal::StartTerminalOn(pty.Slave(), pty.Slave());
  host::WriteText("job running");
  host::Present(true);
  pty.Drain();
  EXPECT_FALSE(pty.CursorVisible());
  host::KeyIdle();  // a wait for a key: the cursor shows
  pty.Drain();
  EXPECT_TRUE(pty.CursorVisible());
  pty.Send("k");
  EXPECT_EQ(host::ReadKeyCode(), 'k');
  pty.Drain();
  EXPECT_TRUE(pty.CursorVisible());
  // Output after the key (a job starting): hidden from the next frame on.
  host::WriteText(" more");
  host::Present(true);
  host::WriteText(" and more");
  host::Present(true);
  pty.Drain();
  EXPECT_FALSE(pty.CursorVisible());
  host::FinishConsole();
  pty.Drain();
  EXPECT_TRUE(pty.CursorVisible());
}

// Every byte the presenter sent that a terminal outside UTF-8 takes as an
// 8-bit control.
int EightBitControls(const std::string& out) {
  return static_cast<int>(std::count_if(out.begin(), out.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0x9F;
  }));
}

TEST_F(TerminalPresenterTest, CodesetsOtherThanUtf8GetLineDrawingAndNoEightBitControls) {
  struct Case {
    const char* codeset;
    std::vector<std::string> sent;  // parts of what "caf\x82 \xF1 \x03" goes out as
    const char* shown;
  } cases[] = {
      // Plus-minus from the line-drawing set; e acute and the heart replaced.
      {"ANSI_X3.4-1968", {"caf?", "\x1b(0g", "\x1b(B?"}, "caf? \xC2\xB1 ?"},
      // The emulator here shows no Latin-1: the bytes sent tell.
      {"ISO-8859-1", {"caf\xe9", "\xb1", "?"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    host::StartScriptedConsole();
    PtyScreen screen;
    screen.SetUtf8(false);
    host::console_internal::UseCodeset(c.codeset);
    host::console_internal::StartTerminalOn(screen.Slave(), screen.Slave());
    host::console_internal::UseCodeset("");
    host::WriteText("\xC9\xCD\xCB\xBB \xDA\xC4\xC2\xBF x \xB3\xBA \xC8\xCD\xCA\xBC \xC0\xC4\xC1\xD9");
    host::MoveCursor(1, 2);
    host::WriteText("caf\x82 \xF1 \x03");
    host::Present(true);
    host::FinishConsole();
    std::string out = screen.Drain();
    EXPECT_EQ(EightBitControls(out), 0);
    const std::string frames = "┌─┬┐ ┌─┬┐ x ││ └─┴┘ └─┴┘";
    EXPECT_EQ(screen.Row(1).substr(0, frames.size()), frames);
    for (const std::string& part : c.sent) EXPECT_NE(out.find(part), std::string::npos) << part;
    if (c.shown) {
      EXPECT_EQ(screen.Row(2).substr(0, std::string(c.shown).size()), c.shown);
    }
    // Back to the normal character set at the end.
    EXPECT_EQ(out.rfind("\x1b(B"), out.size() - 3);
  }
  // Typed text in the same codeset; an 8-bit report in it is no key.
  host::StartScriptedConsole();
  PtyScreen screen;
  host::console_internal::UseCodeset("ISO-8859-1");
  host::console_internal::StartTerminalOn(screen.Slave(), screen.Slave());
  host::console_internal::UseCodeset("");
  screen.Send("\xe9\x9b?6c\xb1");
  EXPECT_EQ(host::ReadKeyCode(), 0x82);
  EXPECT_EQ(host::ReadKeyCode(), 0xF1);
  host::FinishConsole();
  screen.Drain();
}

// The line-drawing strings of the terminal's terminfo entry, found where
// TERMINFO_DIRS says (an entry of the test's own, compiled by tic); without
// an entry, the VT100 set.
TEST_F(TerminalPresenterTest, LineDrawingAsTheTerminfoEntrySaysAndTheVt100SetWithoutOne) {
  test_support::TempDir dir("host");
  // Shift out and in, G1 set to line drawing first; only two lines mapped.
  test_support::WriteAll(dir.File("kestrel.ti"),
                         "kestrel-test|line test,\n\tsmacs=^N, rmacs=^O, enacs=\\E)0, acsc=qQxX,\n");
  const std::string tic = "tic -o '" + dir.File("terminfo") + "' '" + dir.File("kestrel.ti") + "' >'" +
                          dir.File("tic.out") + "' 2>&1";
  ASSERT_EQ(std::system(tic.c_str()), 0) << test_support::ReadAll(dir.File("tic.out"));
  struct Case {
    const char* term;
    std::string sent;  // what "\xC4\xBA\xC5\xDA\xCD." goes out as
    std::string enable;
  } cases[] = {
      // q and x as the entry maps them; the corners and the cross it lacks
      // drawn plain.
      {"kestrel-test", "\x0eQX\x0f++\x0eQ\x0f.", "\x1b)0"},
      {"kestrel-no-such-terminal", "\x1b(0qxnlq\x1b(B.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    test_support::ScopedEnv env;
    env.Set("TERMINFO", nullptr);
    env.Set("TERMINFO_DIRS", dir.File("terminfo").c_str());
    env.Set("TERM", c.term);
    host::StartScriptedConsole();
    PtyScreen screen;
    host::console_internal::UseCodeset("ANSI_X3.4-1968");
    host::console_internal::StartTerminalOn(screen.Slave(), screen.Slave());
    host::console_internal::UseCodeset("");
    host::WriteText("\xC4\xBA\xC5\xDA\xCD.");
    host::Present(true);
    host::FinishConsole();
    const std::string out = screen.Drain();
    EXPECT_NE(out.find(c.sent), std::string::npos) << out;
    if (!c.enable.empty()) {
      EXPECT_NE(out.find(c.enable), std::string::npos);
      EXPECT_EQ(out.find("\x1b(0"), std::string::npos);
    }
    EXPECT_EQ(EightBitControls(out), 0);
  }
}

}  // namespace
