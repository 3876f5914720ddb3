// order_test.cpp - the flash order: every order is a permutation, the
// machine state after a flash depends on that flash alone (what lets the
// order price a move as a pair), and time order beats raster and nearest
// neighbour on rows of flashes as a layout has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "fracture/order.h"

namespace {

using fracture::Flash;
using fracture::FlashOrder;

// Rows of cells: flashes of a few sizes, centres on a few heights per row.
std::vector<Flash> Rows(int n, unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<Flash> f;
  for (int i = 0; i < n; ++i) {
    const int row = i / 40, col = i % 40;
    f.push_back({200 + col * 90 + 2 * pick(0, 5), 300 + row * 160 + 30 * pick(0, 2), 2 * pick(2, 30), 2 * pick(2, 30), 0});
  }
  std::shuffle(f.begin(), f.end(), random);
  return f;
}

bool IsPermutation(std::vector<std::uint32_t> order, std::size_t n) {
  std::sort(order.begin(), order.end());
  std::vector<std::uint32_t> all(n);
  std::iota(all.begin(), all.end(), 0u);
  return order == all;
}

TEST(FlashOrder, EveryOrderIsAPermutation) {
  for (int n : {0, 1, 2, 3, 57}) {
    const std::vector<Flash> f = Rows(n, 7);
    for (FlashOrder o : {FlashOrder::Time, FlashOrder::Raster, FlashOrder::Input, FlashOrder::Nearest}) {
      EXPECT_TRUE(IsPermutation(fracture::OrderFlashes(f, o), f.size())) << n;
    }
  }
  const std::vector<Flash> f = Rows(30, 3);
  const std::vector<std::uint32_t> raster = fracture::OrderFlashes(f, FlashOrder::Raster);
  for (std::size_t i = 1; i < raster.size(); ++i) {
    const Flash &a = f[raster[i - 1]], &b = f[raster[i]];
    EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x <= b.x));
  }
  const std::vector<std::uint32_t> input = fracture::OrderFlashes(f, FlashOrder::Input);
  for (std::size_t i = 0; i < input.size(); ++i) EXPECT_EQ(input[i], i);
}

bool SameState(const MoveState& a, const MoveState& b) {
  return a.ycur == b.ycur && a.xvel == b.xvel && a.yvel == b.yvel && a.ylast == b.ylast &&
         a.acur == b.acur && a.hcur == b.hcur && a.wcur == b.wcur && a.astep == b.astep && a.hbias == b.hbias &&
         a.wbias == b.wbias && a.approachBias == b.approachBias && a.rampDelay == b.rampDelay &&
         a.rampCount == b.rampCount && a.settled == b.settled && a.quietTick == b.quietTick &&
         a.flashRecovery == b.flashRecovery;
}

std::string Fields(const MoveState& a) {
  std::string t;
  for (int v : std::initializer_list<int>{a.xcur, a.ycur, a.xvel, a.yvel, a.ylast, a.acur, a.hcur, a.wcur, a.astep, a.hbias, a.wbias,
                a.approachBias, a.rampDelay, a.rampCount, a.settled ? 1 : 0, a.quietTick ? 1 : 0, a.flashRecovery}) {
    t += std::to_string(v) + " ";
  }
  return t;
}

// Reached from anywhere (near, far, behind, another aperture), a flash
// leaves the machine in one state, but for X: the fast approach may end a
// few counts past the target, and the flash pass then fires at once.
TEST(FlashOrder, TheStateAfterAFlashDependsOnThatFlashAlone) {
  const std::vector<Flash> f = Rows(60, 11);
  for (std::size_t j = 0; j < f.size(); j += 7) {
    MoveState first = fracture::JobStartState();
    PositionAndFlashTicks(first, fracture::TargetOf(f[j]));
    for (std::size_t i = 0; i < f.size(); i += 5) {
      MoveState s = fracture::JobStartState();
      PositionAndFlashTicks(s, fracture::TargetOf(f[i]));
      PositionAndFlashTicks(s, fracture::TargetOf(f[j]));
      EXPECT_GE(s.xcur, f[j].x) << "from flash " << i << " to " << j;
      EXPECT_LE(s.xcur, f[j].x + 6) << "from flash " << i << " to " << j;
      EXPECT_TRUE(SameState(s, first)) << "from flash " << i << " to " << j << ": " << Fields(s) << " against "
                                       << Fields(first);
    }
  }
}

TEST(FlashOrder, TimeOrderIsFasterThanRasterAndNearestNeighbour) {
  for (unsigned seed : {1u, 2u}) {
    const std::vector<Flash> f = Rows(400, seed);
    fracture::OrderStats time, raster, nearest;
    const auto t = fracture::OrderFlashes(f, FlashOrder::Time, &time);
    fracture::OrderFlashes(f, FlashOrder::Raster, &raster);
    fracture::OrderFlashes(f, FlashOrder::Nearest, &nearest);
    EXPECT_EQ(time.ticks, fracture::SequenceTicks(f, t));
    EXPECT_EQ(nearest.ticks, time.construction_ticks);
    EXPECT_LT(static_cast<double>(time.ticks), 0.8 * static_cast<double>(raster.ticks)) << seed;
    EXPECT_LT(time.ticks, nearest.ticks) << seed;
    EXPECT_GT(time.improvements, 0u);
  }
}

}  // namespace
