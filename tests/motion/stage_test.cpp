// stage_test.cpp - drive commands, the stage model, the reached tests, the
// register resets and WaitTicks.
#include <gtest/gtest.h>

#include "motion_fixture.h"
#include "state/job_state.h"
#include "state/record.h"

namespace {

using motion_test::MachineTest;

// The same byte can mean different things to the two axes: 0xEF is reverse for X but slow forward
// for Y, and 0xCF stops Y while X ignores it. A command an axis does not know leaves its velocity
// as it was, which the rows with equal, nonzero before and after values check.
TEST(DriveCommands, SetTheStageVelocities) {
  struct Case {
    char axis;
    std::uint8_t command;
    std::int16_t before, after;
  };
  const Case cases[] = {
      {'X', 0xDF, 0, 2},  {'X', 0xD7, 0, 1},  {'X', 0xEF, 0, -1}, {'X', 0xFF, 2, 0},
      {'X', 0xCF, 2, 2},  {'X', 0xF7, -1, -1}, {'X', 0x00, 1, 1},
      {'Y', 0xF7, 0, 2},  {'Y', 0xEF, 0, 1},  {'Y', 0xFB, 0, -1}, {'Y', 0xCF, 2, 0},
      {'Y', 0xFF, -1, 0}, {'Y', 0xDF, 1, 1},  {'Y', 0xD7, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.axis << " " << std::hex << int{c.command});
    Reg16& vel = c.axis == 'X' ? Axes.xvel : Axes.yvel;
    vel = c.before;
    (c.axis == 'X' ? DriveX : DriveY)(c.command);
    EXPECT_EQ(vel.load(), c.after);
  }
  // The velocities are globals, so a stage left moving here would shift the counters in whichever
  // test steps it next.
  DriveX(0xFF);
  DriveY(0xFF);
}

TEST(StageModel, EveryReachedTestIsAStep) {
  DriveX(0xDF);
  Axes.xcur = 0;
  Axes.xdes = 100;
  // Asking whether the target is reached is itself what moves the model, by one velocity step a
  // call. At fast speed the two calls take xcur from 0 to 2 and then to 4.
  XReached(0);
  EXPECT_EQ(Axes.xcur, 2);
  XReached(0);
  EXPECT_EQ(Axes.xcur, 4);
  DriveX(0xFF);
}

TEST(StageModel, ReachedMeansWithinKBelowOrBeyond) {
  struct Case {
    std::int16_t cur, des, k;
    bool reached;
  };
  // The difference is taken in 16 bits. In the last row 32767 - (-32768) is 65535, which wraps to
  // -1: the stage counts as 1 short, and with k = 0 that is not reached.
  const Case cases[] = {
      {990, 1000, 10, true}, {989, 1000, 10, false}, {1000, 1000, 0, true}, {999, 1000, 0, false},
      {1500, 1000, 0, true}, {-10, 0, 10, true},     {-11, 0, 10, false},
      // 16-bit: far beyond the target wraps to short of it, as on the machine.
      {32767, -32768, 0, false},
  };
  // Both axes must stand still, or the reached calls below would move the counters they compare.
  DriveX(0xFF);
  DriveY(0xFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cur << " " << c.des << " " << c.k);
    Axes.xcur = c.cur;
    Axes.xdes = c.des;
    Axes.ycur = c.cur;
    Axes.ydes = c.des;
    EXPECT_EQ(XReached(c.k), c.reached);
    EXPECT_EQ(YReached(c.k), c.reached);
  }
}

TEST(StageModel, CountersWrapAtSixteenBits) {
  DriveX(0xDF);
  Axes.xcur = 32767;
  AdvanceStage();
  // 32767 + 2 is 32769, which is -32767 in 16 bits.
  EXPECT_EQ(Axes.xcur, -32767);
  DriveX(0xFF);
}

TEST(AxisResets, JobStartKeepsTheStageAndClearsTheRest) {
  Axes.xcur = 1234;
  Axes.ycur = -56;
  Axes.xvel = 2;
  Axes.hstep = 0x20;
  Axes.rampCount = -3;
  Axes.xdes = 5;
  Axes.hcur = 481;
  Axes.acur = 24;
  Axes.approachBias = -4;
  Axes.flashRecovery = 7;
  Axes.ySettleTimer = 9;
  Axes.settled = true;
  JobAborted = true;
  Counters.FormatErrors = 3;
  CurrentRecord = FlashRecord{1, 2, 3, 4, 5};
  // Clears targets, aperture positions, timers, counters and the record, but leaves the stage
  // position and all that describes motion in progress, since the stage does not move when a job
  // starts.
  ResetAxisRegisters();
  EXPECT_EQ(Axes.xcur, 1234);
  EXPECT_EQ(Axes.ycur, -56);
  EXPECT_EQ(Axes.xvel, 2);
  EXPECT_EQ(Axes.hstep, 0x20);
  EXPECT_EQ(Axes.rampCount, -3);
  EXPECT_EQ(Axes.xdes, 0);
  EXPECT_EQ(Axes.hcur, 0);
  EXPECT_EQ(Axes.acur, 0);
  EXPECT_EQ(Axes.approachBias, 0);
  EXPECT_EQ(Axes.flashRecovery, 0);
  EXPECT_EQ(Axes.ySettleTimer, 0);
  EXPECT_FALSE(Axes.settled);
  EXPECT_FALSE(JobAborted);
  EXPECT_EQ(Counters.FormatErrors, 0);
  EXPECT_EQ(CurrentRecord.X, 0);
  EXPECT_EQ(CurrentRecord.A, 0);
  // The velocities, step bits and ramp count go only with this second reset.
  ResetTickState();
  EXPECT_EQ(Axes.xvel, 0);
  EXPECT_EQ(Axes.hstep, 0);
  EXPECT_EQ(Axes.rampCount, 0);
}

// Elapsed runs on over the calls, so the last value is 8 + 80. A wait of 0 returns without a
// single tick.
TEST_F(MachineTest, WaitTicksTakesThatManyTicks) {
  WaitTicks(0);
  EXPECT_EQ(Elapsed(), 0u);
  WaitTicks(8);
  EXPECT_EQ(Elapsed(), 8u);
  EXPECT_EQ(Axes.waitCount, 0);
  WaitTicks(80);
  EXPECT_EQ(Elapsed(), 88u);
}

TEST_F(MachineTest, InitDeviceStopsTheStage) {
  DriveX(0xDF);
  DriveY(0xF7);
  // Forgets the two fast commands above, so the lists below hold only what InitDevice sends.
  motion_test::drives.clear();
  InitDevice();
  EXPECT_EQ(Axes.xvel, 0);
  EXPECT_EQ(Axes.yvel, 0);
  EXPECT_EQ(motion_test::Commands('X'), std::vector<std::uint8_t>{0xFF});
  // Y is stopped with 0xFF here, which halts it just as 0xCF does.
  EXPECT_EQ(motion_test::Commands('Y'), std::vector<std::uint8_t>{0xFF});
}

}  // namespace
