// move_cost_test.cpp - the cost of a move on plain values against the job's
// own PositionAndFlash in virtual time: the same ticks and the same state
// afterwards, on chains of random moves.
#include <gtest/gtest.h>

#include <random>

#include "motion/move_cost.h"
#include "motion/positioning.h"
#include "motion/positioning_internal.h"
#include "motion_fixture.h"

namespace {

using motion_test::MachineTest;

class MoveCostTest : public MachineTest {};

void ExpectSameState(const MoveState& m) {
  EXPECT_EQ(m.xcur, Axes.xcur);
  EXPECT_EQ(m.ycur, Axes.ycur);
  EXPECT_EQ(m.xvel, Axes.xvel);
  EXPECT_EQ(m.yvel, Axes.yvel);
  EXPECT_EQ(m.ylast, Axes.ylast);
  EXPECT_EQ(m.acur, Axes.acur);
  EXPECT_EQ(m.hcur, Axes.hcur);
  EXPECT_EQ(m.wcur, Axes.wcur);
  EXPECT_EQ(m.astep, Axes.astep);
  EXPECT_EQ(m.hbias, Axes.hbias);
  EXPECT_EQ(m.wbias, Axes.wbias);
  EXPECT_EQ(m.rampCount, Axes.rampCount);
  EXPECT_EQ(m.rampDelay, Axes.rampDelay);
  EXPECT_EQ(m.settled, Axes.settled);
  EXPECT_EQ(m.quietTick, Axes.quietTick);
  EXPECT_EQ(m.flashRecovery, Axes.flashRecovery);
  EXPECT_EQ(m.ySettleTimer, Axes.ySettleTimer);
}

// Moves as a job makes them: mostly short steps along a row, now and then a
// jump anywhere (also beyond the stage, as a widened range allows), a change
// of aperture, a new row, a repeated record; with and without the Y switch
// and the records' approach bias.
TEST_F(MoveCostTest, RandomMovesCostWhatTheJobTakes) {
  struct Case {
    const char* name;
    bool switchY;
    std::int16_t bias;
    unsigned seed;
  } cases[] = {
      {"records", false, -4, 1},
      {"Y switch", true, -4, 2},
      {"no bias", false, 0, 3},
      {"Y switch, no bias", true, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(c.seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    SwitchY = c.switchY;
    Axes.approachBias = c.bias;
    MoveTarget t{Axes.xdes, Axes.ydes, Axes.hdes, Axes.wdes, Axes.ades};
    for (int move = 0; move < 150; ++move) {
      SCOPED_TRACE(move);
      switch (pick(0, 9)) {
        case 0:
          t.xdes = static_cast<std::int16_t>(pick(-800, 16800));
          t.ydes = static_cast<std::int16_t>(pick(-800, 16800));
          break;
        case 1:
          t.ydes = static_cast<std::int16_t>(t.ydes + pick(-60, 60));
          break;
        case 2:
          t.hdes = static_cast<std::int16_t>(pick(1, 480));
          t.wdes = static_cast<std::int16_t>(pick(1, 480));
          break;
        case 3:
          t.ades = static_cast<std::int16_t>(pick(0, 535));
          break;
        case 4:
          break;  // the same record again
        default:
          t.xdes = static_cast<std::int16_t>(t.xdes + pick(-50, 120));
          break;
      }
      MoveState model = CurrentMoveState();
      const std::uint64_t cost = PositionAndFlashTicks(model, t);
      EXPECT_EQ(MoveCostTicks(CurrentMoveState(), t), cost);

      Axes.xdes = t.xdes;
      Axes.ydes = t.ydes;
      Axes.hdes = t.hdes;
      Axes.wdes = t.wdes;
      Axes.ades = t.ades;
      const std::uint64_t from = host::TimerPeriods();
      PositionAndFlash();
      ASSERT_EQ(host::TimerPeriods() - from, cost);
      ExpectSameState(model);
    }
  }
}

// The passes a polling loop makes before its test can end it, against
// counting them one by one.
TEST(PassesBeforeTest, MatchesCountingPassByPass) {
  for (int relative = -70; relative <= 70; ++relative) {
    for (int velocity : {-2, -1, 1, 2}) {
      for (int steps : {2, 3}) {
        for (int testAfter = 1; testAfter < steps; ++testAfter) {
          for (bool until : {true, false}) {
            int counted = 0;
            for (;; ++counted) {
              const int value = relative + (counted * steps + testAfter) * velocity;
              if ((value >= 0) == until || counted > 200) break;
            }
            if (counted > 200) counted = 0;  // the motion never ends the loop
            EXPECT_EQ(PassesBeforeTest(relative, velocity, steps, testAfter, until), counted)
                << relative << " " << velocity << " " << steps << " " << testAfter << " " << until;
          }
        }
      }
    }
  }
}

}  // namespace
