// interrupts_test.cpp - acknowledge, mask, unmask, line to vector, and the
// vector keeper's save and restore order.
#include <gtest/gtest.h>

#include <vector>

#include "host/pc.h"
#include "host/pc_testing.h"
#include "motion/interrupts.h"

namespace {

using host::PortWrite;

class InterruptsTest : public ::testing::Test {
 protected:
  // The emulated PC is shared by all tests in the process, so masks, vectors and the port trace
  // are reset on both sides of each one.
  void SetUp() override { host::ResetPc(); }
  void TearDown() override { host::ResetPc(); }
};

void HandlerA() {}
void HandlerB() {}

TEST(IrqToVector, MasterSlaveAndOthers) {
  const std::pair<int, int> cases[] = {{0, 8},     {3, 11},    {7, 15}, {8, 0x70},
                                       {10, 0x72}, {15, 0x77}, {16, 16}, {255, 255}};
  for (auto [line, vector] : cases) {
    EXPECT_EQ(IrqToVector(static_cast<std::uint8_t>(line)), vector) << line;
  }
}

TEST_F(InterruptsTest, MaskAndUnmaskTouchOneBitOfOneController) {
  host::PortOut(0x21, 0xFF);
  host::PortOut(0xA1, 0x00);
  UnmaskIrq(3);
  EXPECT_EQ(host::MasterMask(), 0xF7);
  EXPECT_EQ(host::SlaveMask(), 0x00);
  MaskIrq(10);
  EXPECT_EQ(host::SlaveMask(), 0x04);
  EXPECT_EQ(host::MasterMask(), 0xF7);
  MaskIrq(3);
  UnmaskIrq(10);
  EXPECT_EQ(host::MasterMask(), 0xFF);
  EXPECT_EQ(host::SlaveMask(), 0x00);
}

TEST_F(InterruptsTest, EndOfInterruptWritesSlaveFirst) {
  host::StartPortTrace();
  EndOfInterrupt();
  EXPECT_EQ(host::PortTrace(), (std::vector<PortWrite>{{0xA0, 0x20}, {0x20, 0x20}}));
}

TEST_F(InterruptsTest, InstallAndRestoreOneVector) {
  VectorKeeper keeper;
  keeper.Init();
  const host::InterruptHandler before = host::GetVector(0x0B);
  keeper.Install(0x0B, &HandlerA);
  EXPECT_EQ(host::GetVector(0x0B), &HandlerA);
  EXPECT_EQ(keeper.savedVectors[0x0B], before);
  // Started after Install, so the trace holds only what Restore writes; vector changes are
  // recorded in it along with port writes.
  host::StartPortTrace();
  keeper.Restore(0x0C);  // never installed
  EXPECT_TRUE(host::PortTrace().empty());
  keeper.Restore(0x0B);
  EXPECT_EQ(host::GetVector(0x0B), before);
  EXPECT_EQ(keeper.savedVectors[0x0B], nullptr);
  // The first restore nulled the saved slot, and a null slot means nothing to put back.
  keeper.Restore(0x0B);  // each replaced vector is put back at most once
  EXPECT_EQ(host::PortTrace().size(), 1u);
}

TEST_F(InterruptsTest, DoneRestoresMasksThenVectorsInAscendingOrder) {
  host::PortOut(0x21, 0xB8);
  host::PortOut(0xA1, 0x9A);
  VectorKeeper keeper;
  keeper.Init();
  EXPECT_EQ(keeper.masterMask, 0xB8);
  EXPECT_EQ(keeper.slaveMask, 0x9A);
  const host::InterruptHandler old70 = host::GetVector(0x70);
  // Installed high vector first, so restoring in installation order would fail the comparison
  // below.
  keeper.Install(0x70, &HandlerB);
  keeper.Install(0x0B, &HandlerA);
  // Both masks now differ from the saved ones, so Done must write back the values Init read.
  host::PortOut(0x21, 0x00);
  host::PortOut(0xA1, 0xFF);
  host::StartPortTrace();
  keeper.Done();
  // An entry with true is a vector write, its first number being the vector rather than a port.
  const std::vector<PortWrite> expected = {
      {0x21, 0xB8}, {0xA1, 0x9A}, {0x0B, 0, true}, {0x70, 0, true}};
  EXPECT_EQ(host::PortTrace(), expected);
  EXPECT_EQ(host::GetVector(0x70), old70);
}

TEST_F(InterruptsTest, DoneWithNothingInstalledOnlyRewritesTheMasks) {
  VectorKeeper keeper;
  keeper.Init();
  MaskIrq(3);
  host::StartPortTrace();
  keeper.Done();
  EXPECT_EQ(host::PortTrace(),
            (std::vector<PortWrite>{{0x21, keeper.masterMask}, {0xA1, keeper.slaveMask}}));
  EXPECT_EQ(host::MasterMask(), keeper.masterMask);
}

}  // namespace
