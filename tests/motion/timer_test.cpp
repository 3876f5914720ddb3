// timer_test.cpp - the fast timer on the emulated PC: port sequences, chaining
// to the previous handler, acknowledgement, and putting it all back.
#include <gtest/gtest.h>

#include <vector>

#include "host/pc.h"
#include "host/pc_testing.h"
#include "motion/interrupts.h"
#include "motion/tick.h"

namespace {

using host::PortWrite;

// The timer takes a plain function pointer, so the count is a global that SetUp clears.
int routineRuns = 0;
void CountingRoutine() { ++routineRuns; }

class FastTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetPc();
    TimerKeeper.Init();
    routineRuns = 0;
    // Read after the reset and before any start: this is the state StopFastTimer has to bring
    // back.
    bios_ = host::GetVector(8);
    mask_ = host::MasterMask();
  }
  void TearDown() override {
    TimerKeeper.Restore(8);
    host::ResetPc();
  }
  host::InterruptHandler bios_ = nullptr;
  std::uint8_t mask_ = 0;
};

// The timer chip runs at about 1193180 Hz, and divided by 400 that rounds to 2983, or 0x0BA7, sent
// low byte first. Timer interrupts are masked from before the vector changes until the divisor is
// complete, so no tick can arrive with the setup half done.
TEST_F(FastTimerTest, StartAt400ProgramsDivisor2983) {
  host::StartPortTrace();
  StartFastTimer(400, &CountingRoutine);
  const std::uint8_t masked = static_cast<std::uint8_t>(mask_ | 1);
  const std::uint8_t open = static_cast<std::uint8_t>(mask_ & ~1);
  const std::vector<PortWrite> expected = {{0x21, masked}, {8, 0, true},   {0x43, 0x36},
                                           {0x40, 0xA7},   {0x40, 0x0B}, {0x21, open}};
  EXPECT_EQ(host::PortTrace(), expected);
  EXPECT_EQ(host::TimerDivisor(), 2983u);
  EXPECT_EQ(host::GetVector(8), &TimerInterrupt);
  EXPECT_EQ(TimerKeeper.savedVectors[8], bios_);
}

// 22 periods of 2983 make 65626 input clocks, close to the 65536 of a standard tick, so passing on
// every 22nd keeps the old clock nearly right. In all 115 periods are delivered, 5 * 22 + 5, and 5
// are passed on.
TEST_F(FastTimerTest, EveryTwentySecondTickGoesToThePreviousHandler) {
  StartFastTimer(400, &CountingRoutine);
  host::DeliverPeriods(21);
  EXPECT_EQ(host::BiosClockTicks(), 0u);
  host::DeliverPeriods(1);
  EXPECT_EQ(host::BiosClockTicks(), 1u);
  host::DeliverPeriods(22 * 4 + 5);
  EXPECT_EQ(routineRuns, 22 * 5 + 5);
  EXPECT_EQ(host::BiosClockTicks(), 5u) << "the clock of the operating system keeps counting";
  EXPECT_EQ(host::InterruptsDelivered(), 22u * 5 + 5);
  // A tick that is passed on must be acknowledged once too, not by both handlers.
  EXPECT_EQ(host::InterruptsAcknowledged(), host::InterruptsDelivered());
  EXPECT_FALSE(host::Irq0InService());
}

TEST_F(FastTimerTest, RateZeroKeepsTheRateAndChainsEveryTick) {
  // Sets the divisor to 0x1000 by hand, a value that StartFastTimer must then leave alone.
  host::PortOut(0x43, 0x36);
  host::PortOut(0x40, 0x00);
  host::PortOut(0x40, 0x10);
  StartFastTimer(0, &CountingRoutine);
  EXPECT_EQ(host::TimerDivisor(), 0x1000u);
  host::DeliverPeriods(4);
  EXPECT_EQ(routineRuns, 4);
  EXPECT_EQ(host::BiosClockTicks(), 4u);
  EXPECT_EQ(host::InterruptsAcknowledged(), 4u);
}

TEST_F(FastTimerTest, StopPutsBackVectorAndStandardRate) {
  StartFastTimer(400, &CountingRoutine);
  host::DeliverPeriods(3);
  host::StartPortTrace();
  StopFastTimer();
  const std::uint8_t masked = static_cast<std::uint8_t>(mask_ | 1);
  const std::uint8_t open = static_cast<std::uint8_t>(mask_ & ~1);
  // A divisor of 0 means 65536 to the chip, the standard rate.
  const std::vector<PortWrite> expected = {{0x21, masked}, {8, 0, true}, {0x43, 0x36},
                                           {0x40, 0},      {0x40, 0},    {0x21, open}};
  EXPECT_EQ(host::PortTrace(), expected);
  EXPECT_EQ(host::GetVector(8), bios_);
  EXPECT_EQ(host::TimerDivisor(), 65536u);
  EXPECT_EQ(TimerKeeper.savedVectors[8], nullptr);
  host::DeliverPeriods(5);
  // Still the 3 runs from before the stop, while all 5 later periods reach the old handler
  // directly.
  EXPECT_EQ(routineRuns, 3);
  EXPECT_EQ(host::BiosClockTicks(), 5u);
  EXPECT_EQ(host::InterruptsAcknowledged(), host::InterruptsDelivered());
}

// With no saved vector to put back, stopping writes none, since that would install a null handler.
// The standard rate is still programmed.
TEST_F(FastTimerTest, StopWithoutStartLeavesTheVectorAlone) {
  host::PortOut(0x43, 0x36);
  host::PortOut(0x40, 0xA7);
  host::PortOut(0x40, 0x0B);
  host::StartPortTrace();
  StopFastTimer();
  for (const PortWrite& w : host::PortTrace()) EXPECT_FALSE(w.vector);
  EXPECT_EQ(host::GetVector(8), bios_);
  EXPECT_EQ(host::TimerDivisor(), 65536u);
}

}  // namespace
