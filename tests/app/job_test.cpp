// job_test.cpp - the mirror table of LoadTargets, the version text, the exit
// chain's order and the termination messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/exit_chain.h"
#include "app/job.h"
#include "app/session.h"
#include "app/shutdown.h"
#include "app/version.h"
#include "console/regions.h"
#include "host/console.h"
#include "host/runtime.h"
#include "host/runtime_testing.h"
#include "motion/axis_registers.h"
#include "motion/range.h"
#include "state/job_state.h"

namespace {

TEST(LoadTargets, MirrorTable) {
  struct Case {
    FlashRecord record;
    bool mirrored;
    std::int16_t xdes, ydes, hdes, wdes, ades;
  } cases[] = {
      {{1000, 2000, 30, 40, 6}, false, 1000, 2000, 40, 30, 6},
      // A = 0 keeps W and H; X is mirrored about the fixed stage extent.
      {{1000, 2000, 30, 40, 0}, true, 15000, 2000, 40, 30, 0},
      // A = 6 swaps W and H and turns the angle: 535 + 7 - 6.
      {{1000, 2000, 30, 40, 6}, true, 15000, 2000, 30, 40, 536},
      {{1000, 2000, 30, 40, 1}, true, 15000, 2000, 30, 40, 541},  // no clamping
      {{1000, 2000, 30, 40, 535}, true, 15000, 2000, 30, 40, 7},
      {{-800, -800, 1, 480, 0}, true, 16800, -800, 480, 1, 0},    // widened range
      // 16-bit wrapping: 16000 - (-32768) does not fit and wraps.
      {{-32768, 0, 1, 1, 0}, true, -16768, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    LoadTargets(c.record, c.mirrored);
    SCOPED_TRACE(testing::Message() << "X=" << c.record.X << " A=" << c.record.A
                                    << " mirrored=" << c.mirrored);
    EXPECT_EQ(Axes.xdes, c.xdes);
    EXPECT_EQ(Axes.ydes, c.ydes);
    EXPECT_EQ(Axes.hdes, c.hdes);
    EXPECT_EQ(Axes.wdes, c.wdes);
    EXPECT_EQ(Axes.ades, c.ades);
  }
}

TEST(VersionText, SuffixNamesRangeAndYSwitch) {
  struct Case {
    std::int16_t range;
    bool y;
    const char* text;
  } cases[] = {
      {0, false, "Ver 3.2D Mar 1997 "},
      {3, false, "Ver 3.2D Mar 1997 [ 3% ]"},
      {0, true, "Ver 3.2D Mar 1997 [ ys ]"},
      {5, true, "Ver 3.2D Mar 1997 [ 5% ys ]"},
  };
  for (const Case& c : cases) {
    XYRangePercent = c.range;
    SwitchY = c.y;
    EXPECT_EQ(VersionText().str(), c.text);
  }
  XYRangePercent = 0;
  SwitchY = false;
}

// The run time calls whatever the slot holds until it stays empty; every exit
// procedure puts the next one from the stack into the slot first.
std::vector<std::string> calls;
void First() {
  host::SetExitProc(PopExitProc());
  calls.push_back("first");
}
void Second() {
  host::SetExitProc(PopExitProc());
  calls.push_back("second");
}
void Earlier() { calls.push_back("earlier"); }

TEST(ExitChain, ProceduresRunFromTheSlotThenTheStackDownToTheEarlierHandler) {
  ExitProcs = ExitStack{};
  calls.clear();
  host::SetProcessEnd(host::ThrowProgramEnded);
  PushExitProc(Earlier);
  PushExitProc(Second);
  host::SetExitProc(First);
  try {
    host::Halt(0);
  } catch (const host::ProgramEnded& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "earlier"}));
  EXPECT_EQ(ExitProcs.Count, 0);
  EXPECT_EQ(host::GetExitProc(), nullptr);
}

// The exit region is columns 16 to 78; each message is centred in 61 columns.
std::string ExitRow(const std::string& text) {
  return std::string(15, ' ') + text + std::string(80 - 15 - CellCount(text), ' ');
}
std::string Centred61(std::string_view text) {
  std::size_t before = (61 - text.size()) / 2;
  return std::string(before, ' ') + std::string(text) + std::string(61 - before - text.size(), ' ');
}

struct Ending {
  bool runError;
  int code;
  std::vector<std::string> lines;  // the rows after the rule, as written
};

TEST(TerminationMessage, FourMessagesUnderTheRule) {
  const std::string rule = ExitRow(" " + Repeat("─", 59) + " ");
  const Ending endings[] = {
      {false, 0, {ExitRow(Centred61("---- Normal programme termination ----"))}},
      {false, 255, {ExitRow(Centred61("**** Programme aborted by user ****")), std::string(80, ' ')}},
      {false, 3,
       {ExitRow(Centred61("**** Programme halted [ code = 3 ] ****")), std::string(80, ' ')}},
      {false, -2,
       {ExitRow(Centred61("**** Programme halted [ code = -2 ] ****")), std::string(80, ' ')}},
      {true, 200,
       {ExitRow(Centred61("**** Programme aborted : Run-time error ****")), std::string(80, ' '),
        ExitRow(" Run-time error 200 at address $1234:0056"),
        ExitRow(" [ See DOS error code reference for explanation ] "), std::string(80, ' ')}},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.code);
    host::StartScriptedConsole();
    ResetExitRegions();
    host::SetProcessEnd(host::ThrowProgramEnded);
    ResetExitProcs();
    PushExitProc(nullptr);
    host::SetExitProc(TerminationMessage);
    try {
      if (e.runError) {
        host::RunError(e.code, 0x12340056u);
      } else {
        host::Halt(e.code);
      }
    } catch (const host::ProgramEnded&) {
    }
    // Written from row 6 on, then the whole screen scrolled up one row.
    const int ruleRow = 5;
    ASSERT_EQ(host::RowText(ruleRow), rule) << host::ScreenText();
    for (std::size_t i = 0; i < e.lines.size(); ++i) {
      EXPECT_EQ(host::RowText(ruleRow + 1 + static_cast<int>(i)), e.lines[i]) << host::ScreenText();
    }
    // No message of the run time's own follows the program's.
    EXPECT_FALSE(host::GetErrorLocation().set);
    EXPECT_EQ(host::ScreenText().find("Runtime error"), std::string::npos);
    // The cursor ends on the bottom row, below the message.
    EXPECT_EQ(host::CursorRow(), 25);
    EXPECT_EQ(host::CursorColumn(), 1);
  }
}

}  // namespace
