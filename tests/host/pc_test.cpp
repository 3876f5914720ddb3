// pc_test.cpp - the emulated PC: timer channel 0, the interrupt controllers,
// delivery of the timer interrupt and the interrupt flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/pc.h"
#include "host/pc_testing.h"

namespace {

// The emulated PC is global state, so it is reset on both sides of each test; vectors, masks and
// counters would otherwise leak into the next one.
class PcTest : public ::testing::Test {
 protected:
  void SetUp() override { host::ResetPc(); }
  void TearDown() override { host::ResetPc(); }
};

// Writes go out in list order, which matters because the timer takes its count as two successive
// bytes on one port.
void Program(std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> writes) {
  for (auto [port, value] : writes) host::PortOut(port, value);
}

TEST_F(PcTest, TimerChannel0TakesLowThenHighByte) {
  EXPECT_EQ(host::TimerDivisor(), 65536u);
  Program({{0x43, 0x36}, {0x40, 0xA7}});
  EXPECT_EQ(host::TimerDivisor(), 65536u) << "a low byte alone loads nothing";
  Program({{0x40, 0x0B}});
  // The low byte 0xA7 is 167 and the high byte 0x0B is 11, so the divisor is 11 * 256 + 167 =
  // 2983.
  EXPECT_EQ(host::TimerDivisor(), 2983u);
  // Another channel's control word and data leave channel 0 alone.
  Program({{0x43, 0xB6}, {0x42, 0x34}, {0x42, 0x12}});
  EXPECT_EQ(host::TimerDivisor(), 2983u);
  Program({{0x43, 0x36}, {0x40, 0}, {0x40, 0}});
  EXPECT_EQ(host::TimerDivisor(), 65536u) << "a count of 0 is 65536";
}

TEST_F(PcTest, OtherPortsReadZeroAndIgnoreWrites) {
  // Port 0x40 is in the list although it belongs to the timer: reading it gives 0 and not a
  // running count, and the single byte written is only half a count, so the divisor stays at
  // 65536.
  for (std::uint16_t port : {0x300, 0x303, 0x40, 0x61, 0x3F8}) {
    host::PortOut(port, 0x5A);
    EXPECT_EQ(host::PortIn(port), 0) << port;
  }
  EXPECT_EQ(host::TimerDivisor(), 65536u);
}

TEST_F(PcTest, MaskRegistersReadBackWhatWasWritten) {
  Program({{0x21, 0x5C}, {0xA1, 0xC3}});
  EXPECT_EQ(host::PortIn(0x21), 0x5C);
  EXPECT_EQ(host::PortIn(0xA1), 0xC3);
  EXPECT_EQ(host::MasterMask(), 0x5C);
  EXPECT_EQ(host::SlaveMask(), 0xC3);
}

TEST_F(PcTest, BiosClockCountsEveryPeriodAndAcknowledges) {
  host::DeliverPeriods(5);
  host::WaitPoint();  // virtual time: one more period
  EXPECT_EQ(host::TimerPeriods(), 6u);
  EXPECT_EQ(host::BiosClockTicks(), 6u);
  EXPECT_EQ(host::InterruptsDelivered(), 6u);
  EXPECT_EQ(host::InterruptsAcknowledged(), 6u);
  EXPECT_FALSE(host::Irq0InService());
}

TEST_F(PcTest, MaskedLineZeroGetsNoInterrupt) {
  // Bit 0 of the master mask is the timer's line. Reading the mask first keeps the other lines as
  // they were.
  host::PortOut(0x21, static_cast<std::uint8_t>(host::PortIn(0x21) | 1));
  host::DeliverPeriods(4);
  EXPECT_EQ(host::TimerPeriods(), 4u);
  EXPECT_EQ(host::InterruptsDelivered(), 0u);
  host::PortOut(0x21, static_cast<std::uint8_t>(host::PortIn(0x21) & ~1));
  host::DeliverPeriods(1);
  // The four masked periods are not made up for later: the clock stands at 1, not 5.
  EXPECT_EQ(host::BiosClockTicks(), 1u);
}

// SetVector takes a plain function, so handlers report through globals, which each test using the
// count must clear first.
int handlerRuns = 0;
bool handlerSawFlag = false;
void SilentHandler() {
  ++handlerRuns;
  handlerSawFlag = host::InterruptsDisabled();
}
void DoubleAckHandler() {
  ++handlerRuns;
  host::PortOut(0x20, 0x20);
  host::PortOut(0x20, 0x20);
}

TEST_F(PcTest, UnacknowledgedInterruptBlocksTheLineUntilEoi) {
  handlerRuns = 0;
  host::SetVector(8, &SilentHandler);
  host::DeliverPeriods(3);
  // The first period runs the handler, which sends no acknowledgement, so the other two find the
  // line still in service.
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_TRUE(handlerSawFlag) << "the handler runs with the interrupt flag held";
  EXPECT_TRUE(host::Irq0InService());
  // This command only selects which register the next read of port 0x20 returns; bit 0 is then the
  // timer's line.
  host::PortOut(0x20, 0x0B);  // read the in-service register
  EXPECT_EQ(host::PortIn(0x20) & 1, 1);
  EXPECT_EQ(host::InterruptsDelivered(), 1u);
  EXPECT_EQ(host::InterruptsAcknowledged(), 0u);
  // A slave EOI does not touch the master; a master EOI reopens the line.
  host::PortOut(0xA0, 0x20);
  host::DeliverPeriods(1);
  EXPECT_EQ(handlerRuns, 1);
  host::PortOut(0x20, 0x20);
  host::DeliverPeriods(1);
  EXPECT_EQ(handlerRuns, 2);
}

TEST_F(PcTest, TwoAcknowledgementsAreNotExactlyOne) {
  handlerRuns = 0;
  host::SetVector(8, &DoubleAckHandler);
  host::DeliverPeriods(2);
  EXPECT_EQ(handlerRuns, 2);
  EXPECT_EQ(host::InterruptsDelivered(), 2u);
  // The counter holds interrupts acknowledged exactly once. Both runs here acknowledged twice, so
  // it stays 0 although the line was reopened each time.
  EXPECT_EQ(host::InterruptsAcknowledged(), 0u);
}

TEST_F(PcTest, PeriodsWhileInterruptsDisabledDeliverOneOnEnable) {
  host::DisableInterrupts();
  // Disabling nests: two calls need two enables, and the waiting interrupt is delivered by the
  // second one.
  host::DisableInterrupts();
  EXPECT_TRUE(host::InterruptsDisabled());
  host::DeliverPeriods(3);
  EXPECT_EQ(host::BiosClockTicks(), 0u);
  host::EnableInterrupts();
  EXPECT_TRUE(host::InterruptsDisabled()) << "nested: still disabled";
  EXPECT_EQ(host::BiosClockTicks(), 0u);
  host::EnableInterrupts();
  EXPECT_FALSE(host::InterruptsDisabled());
  // The controller holds one request, not one per period.
  EXPECT_EQ(host::BiosClockTicks(), 1u);
  EXPECT_EQ(host::TimerPeriods(), 3u);
}

TEST_F(PcTest, VectorWritesAndPortWritesShareTheTrace) {
  host::StartPortTrace();
  host::PortOut(0x21, 0xB9);
  host::SetVector(0x0B, &SilentHandler);
  host::PortOut(0x43, 0x36);
  // Entries keep the order of the calls. The third member marks a vector write, so vector 0x0B is
  // not mistaken for a port; its value is recorded as 0 because the handler is not traced.
  const std::vector<host::PortWrite> expected = {{0x21, 0xB9}, {0x0B, 0, true}, {0x43, 0x36}};
  EXPECT_EQ(host::PortTrace(), expected);
  EXPECT_EQ(host::GetVector(0x0B), &SilentHandler);
}

// Real time, briefly: the thread ticks, the clock handler counts and every
// interrupt is acknowledged once. No timing is asserted.
TEST_F(PcTest, RealTimeSourceDeliversTicks) {
  // A divisor of 2983 instead of 65536 makes ticks about 22 times as frequent, which keeps the
  // wait short.
  Program({{0x43, 0x36}, {0x40, 0xA7}, {0x40, 0x0B}});
  host::StartTickSource(host::TickSource::RealTime);
  EXPECT_EQ(host::CurrentTickSource(), host::TickSource::RealTime);
  // The pass limit makes a source that never ticks fail the check below instead of hanging the
  // test.
  for (int pass = 0; pass < 100000 && host::BiosClockTicks() < 3; ++pass) host::WaitPoint();
  // Stopping comes before the counters are compared, so that no tick can fall between the two
  // reads.
  host::StopTickSource();
  EXPECT_GE(host::BiosClockTicks(), 3u);
  EXPECT_EQ(host::InterruptsAcknowledged(), host::InterruptsDelivered());
  EXPECT_EQ(host::CurrentTickSource(), host::TickSource::Virtual);
}

}  // namespace
