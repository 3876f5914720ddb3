// e2e_test.cpp - the real kestrel program under a pseudo-terminal, read through
// a terminal emulator: start-up, a job with its log, the abort, the endings.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/pty_terminal.h"
#include "app/session.h"

namespace {

const std::string Kestrel = KESTREL_BINARY_DIR "/kestrel";

// Every wait is bounded; a run that hangs fails instead of hanging the suite.
constexpr int Wait = 5000;

// Records far apart in X, so a job lasts well beyond what a test waits for.
std::string LongPattern(int records) {
  std::string data;
  for (int i = 0; i < records; ++i) data += (i % 2 ? "X39000Y2000;\r\n" : "X1000Y2000;\r\n");
  return data + "$\r\n";
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Each key is sent once the terminal shows the program asking for it (the
// question, the cursor where the answer goes): the program discards what
// was typed before that, so a key sent on an earlier line may be lost.

// The command prompt, with `shown` on the screen (what the last command left).
bool WaitForCommandPrompt(PtyTerminal& t, std::string_view shown) {
  return t.WaitFor([&] { return t.ScreenHas(shown) && t.Asks("*> "); }, Wait);
}

// The power-up dialogue's second confirmation asked.
bool WaitForSecondConfirmation(PtyTerminal& t) {
  return t.WaitFor([&] { return t.ScreenHas("Enable the flash unit") && t.Asks("Press any key when done"); }, Wait);
}

// The two confirmations of the power-up dialogue, up to the command prompt
// under the help list.
void PowerUp(PtyTerminal& t) {
  ASSERT_TRUE(t.WaitForQuestion("Press any key when done", Wait)) << t.ScreenText();
  t.Send(" ");
  ASSERT_TRUE(WaitForSecondConfirmation(t)) << t.ScreenText();
  t.Send(" ");
  ASSERT_TRUE(WaitForCommandPrompt(t, "X - exit to DOS")) << t.ScreenText();
}

// F and the name of a file that opens, up to the prompt again.
void SelectFile(PtyTerminal& t, const std::string& name) {
  t.Send("f");
  ASSERT_TRUE(t.WaitForQuestion("Filename : ", Wait)) << t.ScreenText();
  t.Send(name + "\r");
  ASSERT_TRUE(WaitForCommandPrompt(t, " Data file : ")) << t.ScreenText();
}

TEST(EndToEnd, StartUpScreenBannerAndCtrlCAtThePowerUpWait) {
  TempDir dir;
  PtyTerminal t;
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_TRUE(t.WaitForQuestion("Press any key when done", Wait)) << t.ScreenText();
  EXPECT_EQ(t.Row(1), "┌" + Repeat("─", 59) + "╥" + Repeat("─", 17) + "┐ ");
  EXPECT_EQ(t.Row(3), "│    ╔" + Repeat("═", 46) + "╗       ║                 │ ");
  EXPECT_EQ(t.Row(4), "│    ║ Mann 1600A Pattern Generator Control Program ║       ║                 │ ");
  EXPECT_EQ(t.Row(6), "│    ║              Ver 3.2D Mar 1997               ║       ║                 │ ");
  EXPECT_EQ(t.Row(9), "│    ║               English [inches] system        ║       ║                 │ ");
  EXPECT_EQ(t.Row(17), "│    Enable main power and XYWHA chassis power ONLY !!      ║                 │ ");
  EXPECT_EQ(t.Row(21), "╞" + Repeat("═", 59) + "╣                 │ ");
  EXPECT_EQ(t.Row(25), "└" + Repeat("─", 59) + "╨" + Repeat("─", 17) + "┘ ");

  // Ctrl-C while the dialogue waits is the keyboard break.
  t.Send("\x03");
  ASSERT_TRUE(t.WaitExit(Wait)) << t.ScreenText();
  EXPECT_TRUE(WIFEXITED(t.ExitStatus()));
  EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 255);
  EXPECT_TRUE(t.ScreenHas("**** Programme aborted by user ****")) << t.ScreenText();
  EXPECT_TRUE(TerminalIsCooked(t.MasterFd()));
}

TEST(EndToEnd, JobOnAFileWritesTheLogAndExitEndsNormally) {
  TempDir dir;
  dir.Write("pat.dat", "X1000Y2000;\r\nX1200Y2000;\r\nX1400Y2000W100H100;\r\n$\r\n");
  PtyTerminal t;
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_NO_FATAL_FAILURE(PowerUp(t));
  ASSERT_NO_FATAL_FAILURE(SelectFile(t, "pat.dat"));
  EXPECT_TRUE(t.ScreenHas(" Data file : " + dir.Path() + "/pat.dat")) << t.ScreenText();
  t.Send("p");
  ASSERT_TRUE(WaitForCommandPrompt(t, " ++++ Data file format errors = 0")) << t.ScreenText();
  EXPECT_TRUE(t.ScreenHas(" ++++ Total exposures made    = 3"));
  EXPECT_TRUE(t.ScreenHas(" -- Configuring final aperture setting....done"));

  const std::string log = dir.Read("KESTREL.LOG");
  EXPECT_TRUE(Contains(log, "-- Processing file " + dir.Path() + "/pat.dat\r\n")) << log;
  EXPECT_TRUE(Contains(log, " ++++ Total exposures made    = 3\r\n")) << log;
  EXPECT_TRUE(Contains(log, "   Job ended   : ")) << log;

  t.Send("x");
  ASSERT_TRUE(t.WaitExit(Wait)) << t.ScreenText();
  EXPECT_TRUE(WIFEXITED(t.ExitStatus()));
  EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 0);
  // The final screen stays on the terminal, scrolled up twice by the ending.
  const std::string row5 = t.Row(5);
  EXPECT_TRUE(Contains(row5, "---- Normal programme termination ----")) << t.ScreenText();
  EXPECT_TRUE(Contains(t.Row(4), Repeat("─", 59))) << t.ScreenText();
  EXPECT_TRUE(TerminalIsCooked(t.MasterFd()));
}

// Runs up to a long job and returns once its records are being exposed.
void StartLongJob(PtyTerminal& t, const TempDir& dir) {
  dir.Write("long.dat", LongPattern(5000));
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_NO_FATAL_FAILURE(PowerUp(t));
  ASSERT_NO_FATAL_FAILURE(SelectFile(t, "long.dat"));
  t.Send("p");
  ASSERT_TRUE(t.WaitForText(" -- Configuring initial aperture setting....done", Wait)) << t.ScreenText();
}

TEST(EndToEnd, CtrlCAbortsTheRunningJob) {
  TempDir dir;
  PtyTerminal t;
  ASSERT_NO_FATAL_FAILURE(StartLongJob(t, dir));
  t.Send("\x03");
  ASSERT_TRUE(WaitForCommandPrompt(t, " ++++ Data file format errors = 0")) << t.ScreenText();
  EXPECT_FALSE(t.ScreenHas("Configuring final aperture")) << t.ScreenText();
  EXPECT_FALSE(t.ScreenHas(" ++++ Total exposures made    = 5000"));
  const std::string log = dir.Read("KESTREL.LOG");
  EXPECT_TRUE(Contains(log, " ** PG Error 7 : Job aborted by user <^C>\r\n")) << log;

  // The program is back at the prompt and ends normally.
  t.Send("x");
  ASSERT_TRUE(t.WaitExit(Wait)) << t.ScreenText();
  EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 0);
}

// The rows below the 80x25 frame, as the terminal shows them.
std::string RowsBelow(const PtyTerminal& t, int rows) {
  std::string out;
  for (int r = 26; r <= rows; ++r) out += t.Row(r) + "\n";
  return out;
}

TEST(EndToEnd, ATallerTerminalShowsTheJobBelowTheFrameAndTheAbortStays) {
  struct Size {
    int columns, rows;
  } sizes[] = {{80, 25}, {100, 40}};
  std::string flatScreen;  // the prompt's screen on 80x25
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    const bool tall = size.rows > 25;
    TempDir dir;
    dir.Write("long.dat", LongPattern(5000));
    PtyTerminal t;
    t.Resize(size.columns, size.rows);
    ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
    ASSERT_NO_FATAL_FAILURE(PowerUp(t));
    // The frame is where and what it is on 80x25, and so is the whole screen.
    EXPECT_EQ(t.Row(1), "┌" + Repeat("─", 59) + "╥" + Repeat("─", 17) + "┐ ");
    EXPECT_EQ(t.Row(25), "└" + Repeat("─", 59) + "╨" + Repeat("─", 17) + "┘ ");
    // (The session's own directory, shown on message line 3, set aside.)
    auto screen = [&] {
      std::string text = t.ScreenText();
      const std::size_t at = text.find(dir.Path());
      if (at != std::string::npos) text.replace(at, dir.Path().size(), std::string(dir.Path().size(), '.'));
      return text;
    };
    if (!tall) {
      flatScreen = screen();  // all drawn: the program waits for a command
    } else {
      EXPECT_TRUE(t.WaitFor([&] { return screen() == flatScreen; }, Wait)) << screen() << flatScreen;
    }
    if (tall) {
      ASSERT_TRUE(t.WaitFor([&] { return Contains(t.Row(26), " At the prompt - no data file open (F opens one)"); }, Wait))
          << RowsBelow(t, size.rows);
      EXPECT_TRUE(Contains(t.Row(28), " offset: none   range: ±0%   title: off")) << RowsBelow(t, size.rows);
    }
    ASSERT_NO_FATAL_FAILURE(SelectFile(t, "long.dat"));
    t.Send("e");
    ASSERT_TRUE(WaitForCommandPrompt(t, "   ++ Number of exposures : 5000")) << t.ScreenText();
    t.Send("p");
    ASSERT_TRUE(t.WaitForText(" -- Configuring initial aperture setting....done", Wait)) << t.ScreenText();
    if (tall) {
      ASSERT_TRUE(t.WaitFor([&] { return Contains(t.Row(26), " of 5000  "); }, Wait)) << RowsBelow(t, size.rows);
      EXPECT_TRUE(Contains(t.Row(26), " exposure ")) << RowsBelow(t, size.rows);
      EXPECT_TRUE(Contains(t.Row(26), "   elapsed 0:")) << RowsBelow(t, size.rows);
      EXPECT_TRUE(Contains(t.Row(27), " Data file : " + dir.Path() + "/long.dat")) << RowsBelow(t, size.rows);
      EXPECT_TRUE(Contains(t.Row(28), " mirror: no    offset: none")) << RowsBelow(t, size.rows);
    }
    t.Send("\x03");
    ASSERT_TRUE(WaitForCommandPrompt(t, " ++++ Data file format errors = 0")) << t.ScreenText();
    // The abort's report stands on message line 1 after the job's end.
    ASSERT_TRUE(t.WaitFor([&] { return Contains(t.Row(22), "│ ** PG Error 7 : Job aborted by user <^C>   "); }, Wait))
        << t.ScreenText();
    if (tall) {
      ASSERT_TRUE(t.WaitFor([&] { return Contains(t.Row(29), ", aborted"); }, Wait)) << RowsBelow(t, size.rows);
      EXPECT_TRUE(Contains(t.Row(29), " Last job: ")) << RowsBelow(t, size.rows);
    }
    t.Send("x");
    ASSERT_TRUE(t.WaitExit(Wait)) << t.ScreenText();
    EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 0);
    // The next command took the report away; nothing of the lines below stays.
    EXPECT_FALSE(t.ScreenHas("PG Error 7")) << t.ScreenText();
    EXPECT_TRUE(t.ScreenHas("---- Normal programme termination ----")) << t.ScreenText();
    const std::string below = RowsBelow(t, size.rows);
    EXPECT_FALSE(Contains(below, "Last job")) << below;
    EXPECT_FALSE(Contains(below, "offset:")) << below;
    EXPECT_TRUE(TerminalIsCooked(t.MasterFd()));
  }
}

// ^C and ^S on the real program in real time, where a record of the long
// pattern takes seconds: the key is noted at once, the job acts at the
// record's end.
void JobKeysNotedAtOnce(int columns, int rows) {
  const bool tall = rows > 25;
  const std::string sNoted = " ^S noted - the job is suspended after this record";
  const std::string cNoted = " ^C noted - the job ends after this record";
  // Where the notice stands: below the frame, or on message line 1.
  auto noticeShows = [&](const PtyTerminal& t, const std::string& notice) {
    return tall ? t.Row(29).rfind(notice, 0) == 0 : t.Row(22).rfind("│" + notice + "  ", 0) == 0;
  };
  TempDir dir;
  dir.Write("long.dat", LongPattern(20));
  PtyTerminal t;
  t.Resize(columns, rows);
  ASSERT_TRUE(t.Start({Kestrel}, dir.Path()));
  ASSERT_NO_FATAL_FAILURE(PowerUp(t));
  ASSERT_NO_FATAL_FAILURE(SelectFile(t, "long.dat"));
  t.Send("p");
  ASSERT_TRUE(t.WaitForText("*> Pattern started", Wait)) << t.ScreenText();

  // Typed while the initial aperture is set (some 3 s): noted at once, acted
  // on after the first record.
  t.Send("\x13");
  ASSERT_TRUE(t.WaitFor([&] { return noticeShows(t, sNoted); }, 2000)) << t.ScreenText() << RowsBelow(t, rows);
  EXPECT_FALSE(t.ScreenHas(" --- Current job suspended --- "));
  ASSERT_TRUE(t.WaitForText(" --- Current job suspended --- ", 4 * Wait)) << t.ScreenText();
  EXPECT_FALSE(noticeShows(t, sNoted)) << t.ScreenText() << RowsBelow(t, rows);
  // While it is held the screen says which keys go on.
  const std::string held = tall ? " Job suspended: ^S resumes it; ^S then ^C aborts it after one more record"
                                : " Suspended: ^S resumes; ^S then ^C aborts 1 record later";
  ASSERT_TRUE(t.WaitFor([&] { return noticeShows(t, held); }, Wait)) << t.ScreenText() << RowsBelow(t, rows);

  // Resumed; ^C during the next (long) move, once the job has left the first
  // line (whose end is looked at again right after the resume) for the second.
  t.Send("\x13");
  ASSERT_TRUE(t.WaitFor([&] { return !t.ScreenHas("Current job suspended"); }, Wait)) << t.ScreenText();
  EXPECT_FALSE(noticeShows(t, held)) << t.ScreenText() << RowsBelow(t, rows);
  ASSERT_TRUE(t.WaitForText("│     2 ", Wait)) << t.ScreenText();
  t.Send("\x03");
  ASSERT_TRUE(t.WaitFor([&] { return noticeShows(t, cNoted); }, 2000)) << t.ScreenText() << RowsBelow(t, rows);
  EXPECT_FALSE(t.ScreenHas(" ++++ Total exposures made"));
  ASSERT_TRUE(t.WaitForText(" ** PG Error 7 : Job aborted by user <^C>", 4 * Wait)) << t.ScreenText();
  EXPECT_FALSE(noticeShows(t, cNoted)) << RowsBelow(t, rows);
  EXPECT_FALSE(t.ScreenHas("noted"));
  // The file went with the job: the message line keeps its name, the lines
  // below say it is closed and which key opens one.
  EXPECT_EQ(t.Row(23).rfind("│ Data file : " + dir.File("long.dat"), 0), 0u) << t.ScreenText();
  if (tall) {
    ASSERT_TRUE(t.WaitFor([&] { return Contains(RowsBelow(t, rows), " (closed)"); }, Wait)) << RowsBelow(t, rows);
    EXPECT_EQ(t.Row(26).rfind(" At the prompt - no data file open (F opens one)", 0), 0u) << RowsBelow(t, rows);
    EXPECT_EQ(t.Row(27).rfind(" Data file : " + dir.File("long.dat") + " (closed)", 0), 0u) << RowsBelow(t, rows);
  }
}

TEST(EndToEnd, JobKeysNotedAtOnceOn80x25) { JobKeysNotedAtOnce(80, 25); }
TEST(EndToEnd, JobKeysNotedAtOnceOn100x40) { JobKeysNotedAtOnce(100, 40); }

TEST(EndToEnd, SignalsDuringAJobEndThroughTheExitChain) {
  struct Case {
    int sig;  // 0: the terminal is closed
    int code;
    const char* message;
    const char* reason;  // in the job log
  } cases[] = {
      {SIGTERM, 128 + SIGTERM, "**** Programme halted [ code = 143 ] ****", "signal 15"},
      {SIGHUP, 128 + SIGHUP, "**** Programme halted [ code = 129 ] ****", "terminal closed"},
      {SIGINT, 255, "**** Programme aborted by user ****", "keyboard break"},
      {0, 128 + SIGHUP, nullptr, "terminal closed"},
      // A fault sent from outside may come while the foreground holds the
      // port bus; the chain can then hang after the records until the 5 s
      // watchdog ends it, so only the exit status and the log are checked.
      {SIGSEGV, 216, nullptr, "run-time error 216"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir dir;
    PtyTerminal t;
    ASSERT_NO_FATAL_FAILURE(StartLongJob(t, dir));
    if (c.sig != 0) {
      t.Signal(c.sig);
    } else {
      t.HangUp();
    }
    ASSERT_TRUE(t.WaitExit(c.sig == SIGSEGV ? 2 * Wait : Wait)) << t.ScreenText();
    EXPECT_TRUE(WIFEXITED(t.ExitStatus()));
    EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), c.code);
    // The job's log entry is whole: totals, the reason, the closing lines.
    const std::string log = dir.Read("KESTREL.LOG");
    EXPECT_TRUE(Contains(log, " ++++ Total exposures made    = ")) << log;
    EXPECT_TRUE(Contains(log, std::string("   Job ended by : ") + c.reason + "\r\n   Job ended   : ")) << log;
    EXPECT_EQ(log.substr(log.size() - 39), "*************************************\r\n");
    if (c.message == nullptr) continue;  // nothing to read the screen from
    EXPECT_TRUE(t.ScreenHas(c.message)) << t.ScreenText();
    // RestoreMachine ran after the message: the end stamp is on the side panel.
    EXPECT_TRUE(t.ScreenHas("end....")) << t.ScreenText();
    EXPECT_TRUE(TerminalIsCooked(t.MasterFd()));
  }
}

// A terminal that goes away ends the program as the hang-up it is, with
// 129, whatever the program was waiting for.
TEST(EndToEnd, AClosedTerminalEndsWith129InEveryState) {
  struct Case {
    const char* state;
    bool poweredUp;    // at the command prompt first
    const char* key;   // then this command (nullptr: none)
    const char* shown;  // the wait the terminal is closed in
  } cases[] = {
      {"power-up dialogue", false, nullptr, "Press any key when done"},
      {"prompt", true, nullptr, "V - version"},
      {"file name", true, "f", "Filename : "},
      {"directory spec", true, "d", "Directory spec ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    TempDir dir;
    PtyTerminal t;
    ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
    if (c.poweredUp) {
      ASSERT_NO_FATAL_FAILURE(PowerUp(t));
    }
    if (c.key != nullptr) t.Send(c.key);
    ASSERT_TRUE(t.WaitForText(c.shown, Wait)) << t.ScreenText();
    t.HangUp();
    ASSERT_TRUE(t.WaitExit(Wait));
    ASSERT_TRUE(WIFEXITED(t.ExitStatus())) << t.ExitStatus();
    EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 128 + SIGHUP);
  }
}

// Started in a directory whose path is longer than 255 characters the program
// refuses to start, with a message, rather than work in a cut path's ancestor.
TEST(EndToEnd, AStartDirectoryTooLongToHoldIsRefused) {
  TempDir dir;
  std::string deep = dir.Path();
  while (deep.size() < 345) deep += "/" + std::string(60, 'd');
  std::filesystem::create_directories(deep);
  PtyTerminal t;
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, deep));
  ASSERT_TRUE(t.WaitExit(Wait));
  ASSERT_TRUE(WIFEXITED(t.ExitStatus()));
  EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 2);
  EXPECT_TRUE(Contains(t.Output(), "kestrel: the current directory's path is longer than 255 characters"))
      << t.Output();
  EXPECT_FALSE(Contains(t.Output(), "Press any key"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/KESTREL.LOG"));
}

// A FIFO nobody writes and an endless device are refused at F before any
// open, so neither can hold the program; P then has no file to run, and a
// SIGTERM at the file prompt ends the program through the chain.
TEST(EndToEnd, FifoAndDeviceAreRefusedAtTheFilePromptAndSigtermStillEnds) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.Path() + "/pipe").c_str(), 0600), 0);
  PtyTerminal t;
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_NO_FATAL_FAILURE(PowerUp(t));
  t.Send("f");
  // Each name is typed once the prompt asks for it, and its Enter once the
  // name shows: the prompt asked again shows as it did before.
  const auto answer = [&](const std::string& name) {
    ASSERT_TRUE(t.WaitForQuestion("Filename : ", Wait)) << t.ScreenText();
    t.Send(name);
    ASSERT_TRUE(t.WaitForQuestion("Filename : " + name, Wait)) << t.ScreenText();
    t.Send("\r");
  };
  ASSERT_NO_FATAL_FAILURE(answer("pipe"));
  ASSERT_TRUE(t.WaitForText(" ** TF Error : [5] File access denied (not a file)", Wait)) << t.ScreenText();
  // Refused as well (an open file would let P start a job), then cancelled.
  ASSERT_NO_FATAL_FAILURE(answer("/dev/zero"));
  ASSERT_NO_FATAL_FAILURE(answer(""));
  ASSERT_TRUE(t.WaitForQuestion("*> ", Wait)) << t.ScreenText();
  t.Send("p");
  ASSERT_TRUE(WaitForCommandPrompt(t, "No open input data file")) << t.ScreenText();
  EXPECT_FALSE(t.ScreenHas("Pattern started")) << t.ScreenText();
  t.Send("f");
  ASSERT_TRUE(t.WaitForQuestion("*> Filename : ", Wait)) << t.ScreenText();
  t.Signal(SIGTERM);
  ASSERT_TRUE(t.WaitExit(Wait)) << t.ScreenText();
  ASSERT_TRUE(WIFEXITED(t.ExitStatus()));
  EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 128 + SIGTERM);
  EXPECT_TRUE(t.ScreenHas("**** Programme halted [ code = 143 ] ****")) << t.ScreenText();
  EXPECT_TRUE(TerminalIsCooked(t.MasterFd()));
}

TEST(EndToEnd, FaultIsARunTimeErrorWithItsLocation) {
  TempDir dir;
  PtyTerminal t;
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_TRUE(t.WaitForText("Press any key when done", Wait));
  // A fault sent from outside has no faulting address.
  t.Signal(SIGSEGV);
  ASSERT_TRUE(t.WaitExit(Wait)) << t.ScreenText();
  // The run-time error's number is the exit status: no crash of the shell's
  // own below the final screen.
  ASSERT_TRUE(WIFEXITED(t.ExitStatus())) << t.ExitStatus();
  EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 216);
  EXPECT_TRUE(t.ScreenHas("**** Programme aborted : Run-time error ****")) << t.ScreenText();
  EXPECT_TRUE(t.ScreenHas(" Run-time error 216 at address $0000:0000")) << t.ScreenText();
  EXPECT_TRUE(t.ScreenHas(" [ See DOS error code reference for explanation ] "));
  EXPECT_FALSE(t.ScreenHas("Runtime error 216"));  // no second message of the run time's own
  EXPECT_TRUE(TerminalIsCooked(t.MasterFd()));
}

// One program per interface board: a second one on the same port base is
// refused before it touches the terminal or a file; one on another board
// runs beside it, and the board is free again once its program has ended.
TEST(EndToEnd, ASecondProgramOnTheSameBoardIsRefused) {
  TempDir dir;
  PtyTerminal first;
  ASSERT_TRUE(first.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_TRUE(first.WaitForQuestion("Press any key when done", Wait)) << first.ScreenText();
  {
    PtyTerminal second;
    ASSERT_TRUE(second.Start({Kestrel, "--virtual-time", "/P:768"}, dir.Path()));
    ASSERT_TRUE(second.WaitExit(Wait)) << second.ScreenText();
    EXPECT_EQ(WEXITSTATUS(second.ExitStatus()), 2);
    EXPECT_TRUE(Contains(second.Output(), "kestrel: another kestrel drives the interface board at port $0300"))
        << second.Output();
    EXPECT_FALSE(Contains(second.Output(), "Press any key"));
  }
  PtyTerminal other;
  ASSERT_TRUE(other.Start({Kestrel, "--virtual-time", "/P:$310"}, dir.Path()));
  ASSERT_TRUE(other.WaitForText("Press any key when done", Wait)) << other.ScreenText();
  first.Send("\x03");
  ASSERT_TRUE(first.WaitExit(Wait));
  PtyTerminal after;
  ASSERT_TRUE(after.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_TRUE(after.WaitForText("Press any key when done", Wait)) << after.ScreenText();
}

TEST(EndToEnd, HelpAndVersionDoNotStartTheMachine) {
  TempDir dir;
  {
    PtyTerminal t;
    ASSERT_TRUE(t.Start({Kestrel, "--help"}, dir.Path()));
    ASSERT_TRUE(t.WaitExit(Wait));
    EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 0);
    for (const char* part : {"/Y", "/Q", "/5", "/I:n", "/P:n", "/C:n", "/O:n", "--virtual-time", "KSL_NET",
                             "COMSPEC", "KESTREL_LOCK_DIR", "KESTREL.LOG", "JOB_nnnn.LBL", "KSL_1600.NET"}) {
      EXPECT_TRUE(Contains(t.Output(), part)) << part << "\n" << t.Output();
    }
    EXPECT_FALSE(Contains(t.Output(), "Press any key"));
  }
  {
    PtyTerminal t;
    ASSERT_TRUE(t.Start({Kestrel, "--version", "/o:3", "/y"}, dir.Path()));
    ASSERT_TRUE(t.WaitExit(Wait));
    EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 0);
    EXPECT_EQ(t.Output(), "Ver 3.2D Mar 1997 [ 3% ys ]\r\n");
  }
  EXPECT_FALSE(dir.Exists("KESTREL.LOG"));
}

}  // namespace

namespace {

int Count(const std::string& text, std::string_view part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Bytes a terminal outside UTF-8 takes as 8-bit controls.
int EightBitControls(const std::string& out) {
  int n = 0;
  for (char c : out) n += (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F);
  return n;
}

// Waits the whole time and says whether `text` ever showed.
bool ShowsWithin(PtyTerminal& t, std::string_view text, int ms) { return t.WaitForText(text, ms); }

TEST(EndToEnd, ALocaleOutsideUtf8GetsLineDrawingAndThePowerUpWaitsForRealKeys) {
  TempDir dir;
  PtyTerminal t;
  t.UseUtf8(false);
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path(), {"LANG=C"}));
  ASSERT_TRUE(t.WaitForQuestion("Press any key when done", Wait)) << t.ScreenText();
  EXPECT_EQ(t.Row(1), "┌" + Repeat("─", 59) + "┬" + Repeat("─", 17) + "┐ ");
  EXPECT_EQ(t.Row(3), "│    ┌" + Repeat("─", 46) + "┐       │                 │ ");
  EXPECT_EQ(t.Row(4), "│    │ Mann 1600A Pattern Generator Control Program │       │                 │ ");
  EXPECT_EQ(t.Row(21), "├" + Repeat("─", 59) + "┤                 │ ");
  EXPECT_EQ(t.Row(25), "└" + Repeat("─", 59) + "┴" + Repeat("─", 17) + "┘ ");
  // Nothing asked the terminal to answer, so nothing passes the wait.
  EXPECT_FALSE(ShowsWithin(t, "Enable the flash unit", 300)) << t.ScreenText();
  t.Send(" ");
  ASSERT_TRUE(WaitForSecondConfirmation(t)) << t.ScreenText();
  t.Send("x");
  ASSERT_TRUE(WaitForCommandPrompt(t, "X - exit to DOS")) << t.ScreenText();
  t.Send("x");
  ASSERT_TRUE(t.WaitExit(Wait)) << t.ScreenText();
  EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 0);
  EXPECT_EQ(EightBitControls(t.Output()), 0);
  EXPECT_TRUE(TerminalIsCooked(t.MasterFd()));
}

TEST(EndToEnd, RepliesTheTerminalSendsDoNotPassThePowerUpWait) {
  TempDir dir;
  PtyTerminal t;
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_TRUE(t.WaitForQuestion("Press any key when done", Wait)) << t.ScreenText();
  t.Send("\x1b[?64;1;2;6;22c\x1b[>41;354;0c\x1b[12;40R\x1b[I\x1b[<0;12;5M\x1b]11;rgb:0/0/0\x07\x1bP1$r0m\x1b\\");
  EXPECT_FALSE(ShowsWithin(t, "Enable the flash unit", 300)) << t.ScreenText();
}

TEST(EndToEnd, KeysTypedBehindTheSizeNoticeAreNotActedOn) {
  TempDir dir;
  PtyTerminal t;
  t.Resize(70, 25);
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_TRUE(t.WaitForText("KESTREL needs a terminal of at least 80x25 (now 70x25)", Wait)) << t.ScreenText();
  EXPECT_TRUE(t.ScreenHas("Keys typed now are ignored."));
  // The program asked the terminal to grow (this one does not).
  EXPECT_TRUE(Contains(t.Output(), "\x1b[8;25;80t"));
  t.Send("  P");  // both confirmations and a command, unseen
  EXPECT_FALSE(ShowsWithin(t, "X - exit to DOS", 300));
  t.Resize(80, 25);
  ASSERT_TRUE(t.WaitForQuestion("Press any key when done", Wait)) << t.ScreenText();
  EXPECT_TRUE(t.ScreenHas("Manually move X-Y staging to the ORIGIN position")) << t.ScreenText();
  EXPECT_FALSE(ShowsWithin(t, "Enable the flash unit", 300)) << t.ScreenText();
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText("Enable the flash unit", Wait)) << t.ScreenText();
}

TEST(EndToEnd, An80x24TerminalShowsEverythingButTheBottomFrameLine) {
  TempDir dir;
  PtyTerminal t;
  t.Resize(80, 24);
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_TRUE(t.WaitForQuestion("Press any key when done", Wait)) << t.ScreenText();
  EXPECT_EQ(t.Row(1), "┌" + Repeat("─", 59) + "╥" + Repeat("─", 17) + "┐ ");
  EXPECT_EQ(t.Row(21), "╞" + Repeat("═", 59) + "╣                 │ ");
  ASSERT_NO_FATAL_FAILURE(PowerUp(t));
  t.Send("x");
  ASSERT_TRUE(t.WaitExit(Wait)) << t.ScreenText();
  EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 0);
  EXPECT_TRUE(t.ScreenHas("---- Normal programme termination ----")) << t.ScreenText();
}

TEST(EndToEnd, KeysFromATerminalNeedTheScreenOnIt) {
  TempDir dir;
  PtyTerminal t;
  // Standard input the terminal, standard output a pipe.
  ASSERT_TRUE(t.Start({"/bin/sh", "-c", "{ " + Kestrel + " --virtual-time; echo \"status $?\" >&2; } | cat"},
                      dir.Path()));
  ASSERT_TRUE(t.WaitExit(Wait)) << t.ScreenText();
  EXPECT_TRUE(t.ScreenHas("kestrel: standard output is not a terminal")) << t.ScreenText();
  EXPECT_TRUE(t.ScreenHas("status 2")) << t.ScreenText();
  EXPECT_FALSE(Contains(t.Output(), "Press any key"));
  EXPECT_FALSE(dir.Exists("KESTREL.LOG"));
}

TEST(EndToEnd, APastedNameArrivesWholeWithItsEnter) {
  TempDir dir;
  // 255 characters with the directory: the longest full path a name may have.
  const std::string name = Repeat("n", static_cast<int>(255 - dir.Path().size() - 1 - 4)) + ".dat";
  dir.Write(name, "X1000Y2000;\r\n$\r\n");
  const std::string typed = dir.Path() + "/" + name;
  PtyTerminal t;
  ASSERT_TRUE(t.Start({Kestrel, "--virtual-time"}, dir.Path()));
  ASSERT_NO_FATAL_FAILURE(PowerUp(t));
  t.Send("f");
  ASSERT_TRUE(t.WaitForQuestion("Filename : ", Wait)) << t.ScreenText();
  ASSERT_EQ(typed.size(), 255u);
  ASSERT_TRUE(t.SendAll(typed + "\r", Wait));
  // The name is longer than the line: its end shows on message line 2.
  ASSERT_TRUE(t.WaitForText("nnnn.dat", Wait)) << t.ScreenText();
  ASSERT_TRUE(WaitForCommandPrompt(t, " Data file : ")) << t.ScreenText();
  EXPECT_FALSE(t.ScreenHas("File not found")) << t.ScreenText();

  // 10 KB pasted: cut to what the prompt keeps, and the Enter still ends it.
  t.Send("f");
  ASSERT_TRUE(t.WaitFor([&] { return Count(t.ScreenText(), "Filename : ") == 2 && t.Asks("Filename : "); }, Wait))
      << t.ScreenText();
  ASSERT_TRUE(t.SendAll(Repeat("q", 10240) + "\r", 4 * Wait));
  // 255 letters in this directory make a path too long to hold: refused.
  ASSERT_TRUE(t.WaitForText("[3] Path not found (longer than 255)", Wait)) << t.ScreenText();
  // Asked again; an empty name gives up.
  ASSERT_TRUE(t.WaitFor([&] { return Count(t.ScreenText(), "Filename : ") == 3 && t.Asks("Filename : "); }, Wait))
      << t.ScreenText();
  t.Send("\r");
  // The prompt again.
  ASSERT_TRUE(t.WaitFor([&] { return t.ScreenHas("│*>" + std::string(57, ' ') + "║") && t.Asks("*> "); }, Wait))
      << t.ScreenText();
  t.Send("x");
  ASSERT_TRUE(t.WaitExit(Wait)) << t.ScreenText();
  EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 0);
}

TEST(EndToEnd, CursorHiddenWhileAJobRunsAndShownAtThePrompt) {
  TempDir dir;
  PtyTerminal t;
  ASSERT_NO_FATAL_FAILURE(StartLongJob(t, dir));
  // Hidden from the second frame after the key wait on: the first may
  // already show the job started.
  EXPECT_TRUE(t.WaitFor([&] { return !t.CursorVisible(); }, Wait));
  t.Send("\x03");
  ASSERT_TRUE(WaitForCommandPrompt(t, " ++++ Data file format errors = 0")) << t.ScreenText();
  ASSERT_TRUE(t.WaitFor([&] { return t.CursorVisible(); }, Wait));
  t.Signal(SIGTERM);
  ASSERT_TRUE(t.WaitExit(Wait));
  EXPECT_TRUE(t.CursorVisible());
}

TEST(EndToEnd, ShortHelpAndTheDosHelpSwitch) {
  TempDir dir;
  for (const char* ask : {"-h", "/?"}) {
    SCOPED_TRACE(ask);
    PtyTerminal t;
    ASSERT_TRUE(t.Start({Kestrel, ask}, dir.Path()));
    ASSERT_TRUE(t.WaitExit(Wait));
    EXPECT_EQ(WEXITSTATUS(t.ExitStatus()), 0);
    EXPECT_TRUE(Contains(t.Output(), "Usage: kestrel")) << t.Output();
    EXPECT_FALSE(Contains(t.Output(), "Press any key"));
  }
  PtyTerminal t;
  ASSERT_TRUE(t.Start({Kestrel, "--version"}, dir.Path()));
  ASSERT_TRUE(t.WaitExit(Wait));
  EXPECT_EQ(t.Output(), "Ver 3.2D Mar 1997\r\n");
}

}  // namespace
