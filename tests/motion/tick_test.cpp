// tick_test.cpp - the per-tick controller: steps, bias, ramp, settling, countdowns.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "motion/axis_registers.h"
#include "motion/axis_registers_testing.h"
#include "motion/tick.h"
#include "state/job_state.h"

namespace {

// The controller works on global registers, so each test starts from cleared ones and drives time
// itself: one ControllerTick call is one tick.
class TickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTickState();
    ResetAxisRegisters();
    // The Y settle timer counts down only while this switch is on.
    SwitchY = false;
  }
  void TearDown() override { SwitchY = false; }

  // Two quiet ticks: settled, with the ramp armed as after any rest.
  static void Rest() {
    // One quiet tick is not enough: settled needs a second one right after it.
    ControllerTick();
    ControllerTick();
    // A failed ASSERT leaves only this helper; the calling test would still run on.
    ASSERT_TRUE(Axes.settled);
  }
  // What the foreground does after setting new aperture targets.
  static void ClearFlags() {
    // With both flags down the controller treats A as starting from rest and holds it for 12
    // ticks; left up, A steps on the very next tick.
    Axes.quietTick = false;
    Axes.settled = false;
  }
  // Tick numbers (from 1) on which acur changed, over n ticks.
  static std::vector<int> AStepTicks(int n) {
    std::vector<int> at;
    for (int t = 1; t <= n; ++t) {
      const std::int16_t before = Axes.acur;
      ControllerTick();
      if (Axes.acur != before) at.push_back(t);
    }
    return at;
  }
};

// Up to 3 counts from the target an axis takes fine steps of 1, from 4 counts on coarse steps of
// 4, so it cannot step past the target. H uses 0x20 for up, 0x10 for down and adds 0x80 for
// coarse; W uses 0x08, 0x04 and 0x40.
TEST_F(TickTest, FineAndCoarseStepsOfHAndW) {
  struct Case {
    bool h;  // else W
    int offset;  // cur - des
    std::int16_t step;
    int move;
  };
  const Case cases[] = {
      {true, -3, 0x20, +1}, {true, -4, 0xA0, +4}, {true, 3, 0x10, -1}, {true, 4, 0x90, -4},
      {true, 0, 0, 0},      {false, -3, 0x08, +1}, {false, -4, 0x48, +4}, {false, 3, 0x04, -1},
      {false, 4, 0x44, -4}, {false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.h ? "H " : "W ") << c.offset);
    ResetTickState();
    ResetAxisRegisters();
    Reg16& cur = c.h ? Axes.hcur : Axes.wcur;
    Reg16& des = c.h ? Axes.hdes : Axes.wdes;
    des = 200;
    cur = static_cast<std::int16_t>(200 + c.offset);
    ControllerTick();
    EXPECT_EQ((c.h ? Axes.hstep : Axes.wstep).load(), c.step);
    EXPECT_EQ(cur.load(), 200 + c.offset + c.move);
    // The output lines are active low: the byte sent is the complement of the step bits, so 0xA0
    // goes out as 0x5F.
    EXPECT_EQ(LastApertureSteps(), static_cast<std::uint8_t>(~c.step));
  }
}

TEST_F(TickTest, AtRestTwoTicksAreSettledAndAllLinesHigh) {
  Axes.acur = Axes.ades = 90;
  Axes.hcur = Axes.hdes = 481;
  Axes.wcur = Axes.wdes = 12;
  ControllerTick();
  EXPECT_FALSE(Axes.settled) << "the tick before was not known to be quiet";
  ControllerTick();
  EXPECT_TRUE(Axes.settled);
  EXPECT_EQ(LastApertureSteps(), 0xFF);
  ControllerTick();
  EXPECT_TRUE(Axes.settled);
}

TEST_F(TickTest, AUpAndHUpCoarseOnOneTick) {
  Rest();
  Axes.ades = 5;
  Axes.hdes = 10;
  ControllerTick();  // settled still true: A is not held
  EXPECT_EQ(Axes.astep, 2);
  EXPECT_EQ(Axes.hstep, 0xA0);
  // The bits of both axes share one byte: A up is 0x02 and H up coarse is 0xA0, together 0xA2,
  // whose complement is 0x5D.
  EXPECT_EQ(LastApertureSteps(), 0x5D);
}

TEST_F(TickTest, ApproachBiasOvershootsAndComesBackDown) {
  struct Case {
    std::int16_t bias;
    std::vector<std::int16_t> path;
  };
  // With bias -4 the axis first heads for 14 instead of 10: coarse to 4, 8 and 12, fine to 13 and
  // 14. The next tick finds it there and only drops the bias; now 4 above the real target, it
  // takes one coarse step down to 10. Without bias it goes 4, 8, 9, 10 directly.
  const Case cases[] = {
      {-4, {4, 8, 12, 13, 14, 14, 10, 10, 10}},
      {0, {4, 8, 9, 10, 10}},
  };
  for (bool h : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (h ? "H" : "W") << " bias " << c.bias);
      ResetTickState();
      ResetAxisRegisters();
      Axes.approachBias = c.bias;
      Reg16& cur = h ? Axes.hcur : Axes.wcur;
      (h ? Axes.hdes : Axes.wdes) = 10;
      std::vector<std::int16_t> path;
      for (std::size_t i = 0; i < c.path.size(); ++i) {
        ControllerTick();
        path.push_back(cur);
      }
      EXPECT_EQ(path, c.path);
      EXPECT_EQ((h ? Axes.hbias : Axes.wbias).load(), 0);
    }
  }
}

// A move from above already ends downward and needs no overshoot. From 20 it steps coarsely to 16
// and 12, then finely to 11 and 10.
TEST_F(TickTest, MovingDownLatchesNoBias) {
  Axes.approachBias = -4;
  Axes.hcur = 20;
  Axes.hdes = 10;
  std::vector<std::int16_t> path;
  for (int i = 0; i < 5; ++i) {
    ControllerTick();
    path.push_back(Axes.hcur);
  }
  EXPECT_EQ(path, (std::vector<std::int16_t>{16, 12, 11, 10, 10}));
}

TEST_F(TickTest, ARampFromRest) {
  Rest();
  Axes.ades = 200;
  ClearFlags();
  const std::vector<int> at = AStepTicks(120);
  ASSERT_GE(at.size(), 14u);
  EXPECT_EQ(at[0], 13) << "held for 12 ticks first";
  std::vector<int> gaps;
  for (std::size_t i = 1; i < 14; ++i) gaps.push_back(at[i] - at[i - 1]);
  // Each wait is one tick shorter than the last until it reaches 2, where it stays. The steps thus
  // fall on ticks 13, 25, 36, 46 and so on.
  EXPECT_EQ(gaps, (std::vector<int>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 2}));
  for (std::size_t i = 14; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 2);
}

// With settled still up from the rest, the first step is not held. The 12-tick hold comes after it
// instead, putting the second step on tick 14, and the ramp shortens from there.
TEST_F(TickTest, ARampWhenTheFlagsWereNotCleared) {
  Rest();
  Axes.ades = 50;
  const std::vector<int> at = AStepTicks(60);
  ASSERT_GE(at.size(), 4u);
  EXPECT_EQ(at[0], 1);
  EXPECT_EQ(at[1], 14);
  EXPECT_EQ(at[2] - at[1], 12);
  EXPECT_EQ(at[3] - at[2], 11);
}

TEST_F(TickTest, RampComesDownToTarget) {
  Rest();
  Axes.acur = 3;
  Axes.ades = 0;
  ClearFlags();
  const std::vector<int> at = AStepTicks(60);
  // The ramp is the same going down: 13, then 12 and 11 ticks later.
  EXPECT_EQ(at, (std::vector<int>{13, 25, 36}));
  EXPECT_EQ(Axes.acur, 0);
  EXPECT_EQ(Axes.astep, 0);
  EXPECT_TRUE(Axes.settled);
}

// H needs only ticks 1 and 2 for its two fine steps, yet settled comes much later. The delay
// equals the 12 ticks for which the ramp holds A, plus the two quiet ticks that settled requires.
TEST_F(TickTest, SettledFirstAfterTheFourteenthTickForAShortHMove) {
  Rest();
  Axes.hdes = 2;
  ClearFlags();
  int first = 0;
  // Stops at the first settled tick; first stays 0 if none of the 30 settles.
  for (int t = 1; t <= 30 && first == 0; ++t) {
    ControllerTick();
    if (Axes.settled) first = t;
  }
  EXPECT_EQ(first, 14);
  EXPECT_EQ(Axes.hcur, 2);
}

TEST_F(TickTest, Countdowns) {
  Axes.waitCount = 1;
  Axes.flashRecovery = 2;
  Axes.ySettleTimer = 5;
  ControllerTick();
  EXPECT_EQ(Axes.waitCount, 0);
  EXPECT_EQ(Axes.flashRecovery, 1);
  EXPECT_EQ(Axes.ySettleTimer, 5) << "not counted without the Y switch";
  ControllerTick();
  ControllerTick();
  EXPECT_EQ(Axes.waitCount, 0) << "stays at 0";
  EXPECT_EQ(Axes.flashRecovery, 0);
  SwitchY = true;
  ControllerTick();
  EXPECT_EQ(Axes.ySettleTimer, 4);
  // Ten ticks against a remaining count of 4: the timer must stop at 0 and not go negative.
  for (int i = 0; i < 10; ++i) ControllerTick();
  EXPECT_EQ(Axes.ySettleTimer, 0);
}

// Two ticks at fast forward add 2 * 2 to X; two at reverse take 2 * 1 from Y.
TEST_F(TickTest, EveryTickStepsTheStage) {
  DriveX(0xDF);
  DriveY(0xFB);
  Axes.xcur = 100;
  Axes.ycur = 100;
  ControllerTick();
  ControllerTick();
  EXPECT_EQ(Axes.xcur, 104);
  EXPECT_EQ(Axes.ycur, 98);
}

}  // namespace
