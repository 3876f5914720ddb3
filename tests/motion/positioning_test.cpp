// positioning_test.cpp - the Y approach, the X approach and flash pass, and the
// check after the flash, run against the stage model in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/console_testing.h"
#include "motion/positioning.h"
#include "motion_fixture.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"

namespace {

using motion_test::Commands;
using motion_test::Drive;
using motion_test::drives;
using motion_test::MachineTest;
using test_support::MessageLine;

constexpr std::uint8_t XFast = 0xDF, XSlow = 0xD7, XReverse = 0xEF, XStop = 0xFF;
constexpr std::uint8_t YFast = 0xF7, YSlow = 0xEF, YReverse = 0xFB, YStop = 0xCF;

std::vector<const Drive*> Given(char axis, std::uint8_t command) {
  std::vector<const Drive*> out;
  for (const Drive& d : drives) {
    if (d.axis == axis && d.command == command) out.push_back(&d);
  }
  return out;
}

class PositioningTest : public MachineTest {};

TEST_F(PositioningTest, XStartTable) {
  struct Case {
    int shortBy;
    std::uint8_t firstCommand;
    std::uint64_t firstAt;  // ticks into the call
  };
  const Case cases[] = {
      {41, XFast, 8},      // more than 40 short: fast at once
      {40, XFast, 16},     // 11..40 short: no command until the first pass
      {25, XFast, 16},
      {11, XFast, 16},
      {10, XReverse, 8},   // within 10: reversed during the first pass's wait
      {0, XReverse, 8},
      {-30, XReverse, 8},  // beyond the target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortBy);
    drives.clear();
    Axes.xdes = 2000;
    Axes.xcur = static_cast<std::int16_t>(2000 - c.shortBy);
    const std::uint64_t from = host::TimerPeriods();
    PositionAndFlash();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0].axis, 'X');
    EXPECT_EQ(drives[0].command, c.firstCommand);
    EXPECT_EQ(drives[0].period - from, c.firstAt);
    if (c.firstCommand == XFast && c.firstAt == 16) {
      EXPECT_EQ(drives[0].xcur, 2000 - c.shortBy) << "X stood still until then";
    }
    if (c.firstCommand == XReverse) {
      // Backed off (once more if still within 10 after the wait) to more
      // than 11 short, then brought in fast.
      const auto fast = std::find_if(drives.begin(), drives.end(),
                                     [](const Drive& d) { return d.command == XFast; });
      ASSERT_NE(fast, drives.end());
      for (auto d = drives.begin(); d != fast; ++d) EXPECT_EQ(d->command, XReverse);
      EXPECT_LT(fast->xcur, 2000 - 11);
      if (c.shortBy == 10) {
        EXPECT_EQ(fast - drives.begin(), 1);
      }
    }
    // One flash, crossing the target from below after a fast approach that
    // ended at most 1 count short.
    const auto flashes = Given('X', XSlow);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_GE(flashes[0]->xcur, 2000 - 1);
    EXPECT_GE(Axes.xcur, 2000);
    EXPECT_EQ(Axes.xvel, 0);
    EXPECT_EQ(Commands('X').back(), XStop);
    EXPECT_EQ(Axes.flashRecovery, 50);
    EXPECT_TRUE(Commands('Y').empty());
    // Let the recovery run out before the next case.
    WaitTicks(60);
  }
}

TEST_F(PositioningTest, YApproachTable) {
  struct Case {
    std::int16_t ycur, ydes, ylast;
    bool switchY;
    std::vector<std::uint8_t> commands;
  };
  const Case cases[] = {
      {1000, 1005, 0, false, {YReverse, YFast, YSlow, YStop}},  // 5 short: back off first
      {1000, 1006, 0, false, {YFast, YSlow, YStop}},            // 6 short: straight in
      {1000, 990, 0, false, {YReverse, YFast, YSlow, YStop}},   // above the target
      {1000, 1000, 0, false, {YReverse, YFast, YSlow, YStop}},  // at the target
      {1000, 1000, 1000, false, {}},                            // not moved
      {1000, 3000, 0, true, {YFast, YSlow, YStop}},  // the settle wait ends at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ycur << " -> " << c.ydes);
    drives.clear();
    SwitchY = c.switchY;
    Axes.xdes = 500;
    Axes.xcur = 200;
    Axes.ycur = c.ycur;
    Axes.ydes = c.ydes;
    Axes.ylast = c.ylast;
    PositionAndFlash();
    EXPECT_EQ(Commands('Y'), c.commands);
    EXPECT_EQ(Axes.ycur, c.ydes);
    EXPECT_EQ(Axes.yvel, 0);
    EXPECT_EQ(Axes.ylast, c.ydes);
    if (!c.commands.empty()) {
      const Drive* fast = Given('Y', YFast)[0];
      const Drive* slow = Given('Y', YSlow)[0];
      const Drive* stop = Given('Y', YStop)[0];
      EXPECT_LE(fast->ycur, c.ydes - 6) << "6 or more short before the fast approach";
      if (c.commands[0] == YReverse) {
        EXPECT_LT(fast->ycur, c.ydes - 6) << "backed off beyond 6";
      }
      // The fast phase ends at 5 short or closer (the model may overshoot:
      // every test is a step of 2), the slow one at 1 short or closer.
      EXPECT_GE(slow->ycur, c.ydes - 5);
      EXPECT_GE(stop->ycur, c.ydes - 1);
    }
    EXPECT_EQ(Given('X', XSlow).size(), 1u);
    WaitTicks(60);
  }
}

// A job's first record at Y = 0 skips the Y move (ylast is 0); a stage left
// elsewhere (jogged, or by the last job) is caught after the X approach.
TEST_F(PositioningTest, YAwayFromAnUnchangedTargetIsCorrectedAfterTheXApproach) {
  Axes.xdes = 3000;
  Axes.xcur = 1000;
  Axes.ycur = 700;
  Axes.ydes = 0;
  Axes.ylast = 0;
  PositionAndFlash();
  EXPECT_EQ(Commands('Y'), (std::vector<std::uint8_t>{YReverse, YFast, YSlow, YStop}));
  const Drive* yFirst = Given('Y', YReverse)[0];
  EXPECT_EQ(yFirst->ycur, 700) << "Y stood still until then";
  EXPECT_GE(yFirst->xcur, 3000 - 1) << "after the fast X approach";
  // X stopped, then Y positioned again, then a new pass brings X in and flashes.
  const auto it = std::find_if(drives.begin(), drives.end(),
                               [&](const Drive& d) { return &d == yFirst; });
  ASSERT_NE(it, drives.begin());
  EXPECT_EQ((it - 1)->axis, 'X');
  EXPECT_EQ((it - 1)->command, XStop);
  ASSERT_EQ(Given('X', XSlow).size(), 1u);
  EXPECT_GT(Given('X', XSlow)[0], Given('Y', YStop)[0]);
  EXPECT_EQ(Axes.ycur, 0);
  EXPECT_EQ(MessageLine(), std::string(59, ' ')) << "one correction is no fault";
}

TEST_F(PositioningTest, YPositionedFirstThenEightyTicksBeforeX) {
  Axes.xdes = 5000;
  Axes.xcur = 0;  // far: X runs fast while Y is positioned, and is stopped
  Axes.ydes = 3000;
  Axes.ycur = 0;
  PositionAndFlash();
  const Drive* yStop = Given('Y', YStop)[0];
  EXPECT_EQ(drives[0].axis, 'X');
  EXPECT_EQ(drives[0].command, XFast);
  // X is stopped before the slow Y phase, wherever it is.
  const auto xStop = std::find_if(drives.begin(), drives.end(),
                                  [](const Drive& d) { return d.axis == 'X' && d.command == XStop; });
  const auto ySlow = std::find_if(drives.begin(), drives.end(),
                                  [](const Drive& d) { return d.axis == 'Y' && d.command == YSlow; });
  ASSERT_NE(xStop, drives.end());
  EXPECT_LT(xStop, ySlow);
  EXPECT_LT(xStop->xcur, 5000 - 40);
  // The next X command comes after the 80-tick pause and the pass's 8 ticks.
  const auto it = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) {
    return d.axis == 'X' && Since(d) > Since(*yStop);
  });
  ASSERT_NE(it, drives.end());
  EXPECT_EQ(Since(*it) - Since(*yStop), 88u);
}

TEST_F(PositioningTest, FlashTooSoonAfterTheLastIsBackedOffAndRetried) {
  Axes.flashRecovery = 30;
  Axes.xdes = 1000;
  Axes.xcur = 900;
  PositionAndFlash();
  const auto flashes = Given('X', XSlow);
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0]->flashRecovery, 0);
  const std::vector<std::uint8_t> x = Commands('X');
  // Fast in, stopped for the recovery, backed off, fast in again, flash.
  const auto firstStop = std::find(x.begin(), x.end(), XStop);
  ASSERT_NE(firstStop, x.end());
  const auto reverse = std::find(firstStop, x.end(), XReverse);
  ASSERT_NE(reverse, x.end());
  const auto again = std::find(reverse, x.end(), XFast);
  ASSERT_NE(again, x.end());
  EXPECT_EQ(std::find(again, x.end(), XSlow) + 2, x.end());
  EXPECT_EQ(x.back(), XStop);
}

TEST_F(PositioningTest, WaitsForTheApertureBeforeTheFlash) {
  Axes.xdes = 1000;
  Axes.xcur = 800;
  Axes.ades = 30;  // new targets; the foreground leaves the flags to the tick
  Axes.hdes = 400;
  Axes.wdes = 120;
  PositionAndFlash();
  const auto flashes = Given('X', XSlow);
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(Axes.acur, 30);
  EXPECT_EQ(Axes.hcur, 400);
  EXPECT_EQ(Axes.wcur, 120);
  // The aperture was at rest from the tick before the flash pass.
  const std::uint64_t at = Since(*flashes[0]);
  ASSERT_GE(at, 1u);
  EXPECT_TRUE(motion_test::ticks[at - 1].settled);
  VerifyAxes();
  EXPECT_EQ(MessageLine(), std::string(59, ' '));
}

class VerifyAxesTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(dir_.ok());
    log_ = dir_.File("KESTREL.LOG");
    ASSERT_EQ(JobLog.File.Assign(log_), 0);
    ASSERT_EQ(JobLog.File.Rewrite(), 0);
    JobLog.IsOpen = true;
    breaks_ = 0;
    host::SetKeyboardBreakHandler([] { ++breaks_; });
    // A, H and Y off their targets; W right.
    Axes.acur = 3;
    Axes.ades = 5;
    Axes.hcur = 480;
    Axes.hdes = 481;
    Axes.wcur = Axes.wdes = 481;
    Axes.ycur = -12;
    Axes.ydes = -10;
  }
  void TearDown() override {
    host::SetKeyboardBreakHandler(nullptr);
    if (JobLog.File.IsOpen()) JobLog.File.Close();
    JobLog.IsOpen = false;
    MachineTest::TearDown();
  }
  std::string Log() {
    JobLog.File.Close();
    JobLog.IsOpen = false;
    return test_support::ReadAll(log_);
  }
  test_support::TempDir dir_{"motion"};
  std::string log_;
  static inline int breaks_ = 0;
};

const char* const DumpedLog =
    " ** PG Error 5 : One or more axes not properly set\r\n"
    "acur=3 ades=5\r\n"
    "hcur=480 hdes=481\r\n"
    "wcur=481 wdes=481\r\n"
    "ycur=-12 ydes=-10\r\n";

TEST_F(VerifyAxesTest, AllAtTargetSaysNothing) {
  Axes.acur = 5;
  Axes.hcur = 481;
  Axes.ycur = -10;
  Axes.xcur = 7;  // X is not compared
  VerifyAxes();
  EXPECT_EQ(MessageLine(), std::string(59, ' '));
  EXPECT_TRUE(host::RecordedTones().empty());
  EXPECT_EQ(Log(), "");
}

TEST_F(VerifyAxesTest, FaultIsReportedLoggedAndWaitsForTheOperator) {
  struct Case {
    const char* keys;
    bool aborted;
  };
  const Case cases[] = {{"xq c", false}, {"\x03", true}, {"\x1b", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    JobAborted = !c.aborted;
    host::PushKeys(c.keys);
    VerifyAxes();
    EXPECT_EQ(JobAborted, c.aborted);
    EXPECT_FALSE(host::KeyAvailable());
  }
  EXPECT_EQ(breaks_, 0);
  std::string all = Log();
  std::string three;
  for (int i = 0; i < 3; ++i) three += DumpedLog;
  EXPECT_EQ(all, three);
}

TEST_F(VerifyAxesTest, SwitchFiveGoesOnWithoutAPause) {
  Switch5 = true;
  VerifyAxes();
  EXPECT_EQ(breaks_, 0) << "no key was asked for";
  ASSERT_EQ(host::RecordedTones().size(), 1u);
  EXPECT_EQ(host::RecordedTones()[0].hz, 300u);
  EXPECT_EQ(MessageLine().substr(0, 50), " ** PG Error 5 : One or more axes not properly set");
  EXPECT_EQ(Log(), DumpedLog);
}

TEST_F(VerifyAxesTest, ClosedLogGetsNoDump) {
  JobLog.File.Close();
  JobLog.IsOpen = false;
  Switch5 = true;
  VerifyAxes();
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(MessageLine().substr(0, 16), " ** PG Error 5 :");
}

}  // namespace
