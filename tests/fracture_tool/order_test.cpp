// order_test.cpp - the flash order: every order is a permutation, the
// machine state after a flash depends on that flash and X's overshoot alone
// (what lets the order price a move as a pair, and the exact order and the
// lower bound rest on), the exact order against every permutation, the
// floor under a move and the lower bound never above the truth, and the
// order written never slower than the tour the search starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "fracture/order.h"

namespace {

using fracture::Flash;
using fracture::FlashOrder;
using fracture::OrderEffort;
using fracture::OrderOptions;
using fracture::OrderStats;

int Pick(std::mt19937& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

// Rows of cells: flashes of a few sizes, centres on a few heights per row.
std::vector<Flash> Rows(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Flash> f;
  for (int i = 0; i < n; ++i) {
    const int row = i / 40, col = i % 40;
    f.push_back({200 + col * 90 + 2 * Pick(random, 0, 5), 300 + row * 160 + 30 * Pick(random, 0, 2),
                 2 * Pick(random, 2, 30), 2 * Pick(random, 2, 30), 0});
  }
  std::shuffle(f.begin(), f.end(), random);
  return f;
}

// Flashes anywhere on the stage, of any aperture, some turned (angles in
// steps of 6 counts, a degree).
std::vector<Flash> Scattered(int n, unsigned seed, int span = 16000) {
  std::mt19937 random(seed);
  std::vector<Flash> f;
  for (int i = 0; i < n; ++i) {
    f.push_back({Pick(random, 0, span), Pick(random, 0, span), Pick(random, 1, 480), Pick(random, 1, 480),
                 Pick(random, 0, 3) == 0 ? 6 * Pick(random, 0, 89) : 0});
  }
  return f;
}

// A column: one X, Y up in steps, with one flash a few counts to the side.
std::vector<Flash> Column(int n) {
  std::vector<Flash> f;
  for (int i = 0; i < n; ++i) f.push_back({5000 + (i == n / 2 ? 7 : 0), 4000 + 60 * i, 40, 40, 0});
  return f;
}

// Turned flashes among upright ones in a row: an angle change is slow.
std::vector<Flash> TurnedRow(int n) {
  std::vector<Flash> f;
  for (int i = 0; i < n; ++i) f.push_back({3000 + 100 * i, 8000 + (i % 3) * 20, 60, 30, i % 2 == 0 ? 0 : 270});
  return f;
}

bool IsPermutation(std::vector<std::uint32_t> order, std::size_t n) {
  std::sort(order.begin(), order.end());
  std::vector<std::uint32_t> all(n);
  std::iota(all.begin(), all.end(), 0u);
  return order == all;
}

std::uint64_t BruteForceLeast(const std::vector<Flash>& f) {
  std::vector<std::uint32_t> order(f.size());
  std::iota(order.begin(), order.end(), 0u);
  std::uint64_t least = UINT64_MAX;
  do {
    least = std::min(least, fracture::SequenceTicks(f, order));
  } while (std::next_permutation(order.begin(), order.end()));
  return least;
}

OrderOptions Effort(OrderEffort e) {
  OrderOptions o;
  o.effort = e;
  return o;
}

TEST(FlashOrder, EveryOrderIsAPermutation) {
  for (int n : {0, 1, 2, 3, 12, 13, 57}) {
    for (const std::vector<Flash>& f : {Rows(n, 7), Scattered(n, 5)}) {
      for (FlashOrder o : {FlashOrder::Time, FlashOrder::Raster, FlashOrder::Input, FlashOrder::Nearest}) {
        EXPECT_TRUE(IsPermutation(fracture::OrderFlashes(f, o, nullptr, Effort(OrderEffort::Low)), f.size())) << n;
      }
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
         a.flashRecovery == b.flashRecovery && a.ySettleTimer == b.ySettleTimer && a.switchY == b.switchY;
}

std::string Fields(const MoveState& a) {
  std::string t;
  for (int v : std::initializer_list<int>{a.xcur, a.ycur, a.xvel, a.yvel, a.ylast, a.acur, a.hcur, a.wcur, a.astep, a.hbias, a.wbias,
                a.approachBias, a.rampDelay, a.rampCount, a.settled ? 1 : 0, a.quietTick ? 1 : 0, a.flashRecovery}) {
    t += std::to_string(v) + " ";
  }
  return t;
}

// Reached from anywhere (near, far, behind, another aperture or angle, any
// overshoot before), a flash leaves the machine in one state, but for X:
// the fast approach may end 0 to 5 counts past the target, and the flash
// pass then fires at once.
TEST(FlashOrder, TheStateAfterAFlashDependsOnThatFlashAlone) {
  std::vector<Flash> f = Rows(60, 11);
  const std::vector<Flash> more = Scattered(60, 12);
  f.insert(f.end(), more.begin(), more.end());
  for (std::size_t j = 0; j < f.size(); j += 7) {
    MoveState first = fracture::JobStartState();
    PositionAndFlashTicks(first, fracture::TargetOf(f[j]));
    for (std::size_t i = 0; i < f.size(); i += 5) {
      for (int over = 0; over <= 5; ++over) {
        MoveState s = fracture::JobStartState();
        PositionAndFlashTicks(s, fracture::TargetOf(f[i]));
        s.xcur = static_cast<std::int16_t>(f[i].x + over);
        PositionAndFlashTicks(s, fracture::TargetOf(f[j]));
        EXPECT_GE(s.xcur, f[j].x) << "from flash " << i << " to " << j;
        EXPECT_LE(s.xcur, f[j].x + 5) << "from flash " << i << " to " << j;
        EXPECT_TRUE(SameState(s, first)) << "from flash " << i << " to " << j << ": " << Fields(s) << " against "
                                         << Fields(first);
      }
    }
  }
}

// The floor the lower bound prunes with never stands above a move's ticks,
// whatever the overshoot the move starts from: short and long moves every
// way, aperture and angle changes alone and with them.
TEST(FlashOrder, TheFloorOfAMoveIsNeverAboveItsTicks) {
  std::vector<std::pair<Flash, Flash>> moves;
  const Flash at{8000, 8000, 40, 40, 0};
  for (int dx : {-4000, -600, -100, -41, -40, -12, -11, -10, -6, -5, -1, 0, 1, 5, 6, 10, 11, 16, 17, 40, 41, 100, 600, 4000}) {
    for (int dy : {-3000, -100, -7, -6, -5, -1, 0, 1, 4, 5, 6, 20, 21, 100, 3000}) {
      moves.push_back({at, {at.x + dx, at.y + dy, at.w, at.h, at.a}});
    }
  }
  for (int d : {-39, -20, -4, -3, -1, 1, 3, 4, 5, 100, 440}) {
    moves.push_back({at, {at.x, at.y, at.w + d, at.h, at.a}});
    moves.push_back({at, {at.x + 50, at.y, at.w, at.h + d, at.a}});
  }
  for (int a : {1, 2, 6, 12, 60, 270, 535}) {
    moves.push_back({at, {at.x, at.y, at.w, at.h, a}});
    moves.push_back({{at.x, at.y, at.w, at.h, 535}, {at.x + 200, at.y, at.w, at.h, 535 - a}});
  }
  const std::vector<Flash> f = Scattered(400, 21);
  for (std::size_t i = 0; i + 1 < f.size(); i += 2) moves.push_back({f[i], f[i + 1]});
  const std::vector<Flash> near = Scattered(400, 22, 600);
  for (std::size_t i = 0; i + 1 < near.size(); i += 2) moves.push_back({near[i], near[i + 1]});
  for (const auto& [from, to] : moves) {
    MoveState after = fracture::JobStartState();
    PositionAndFlashTicks(after, fracture::TargetOf(from));
    for (int over = 0; over <= 5; ++over) {
      MoveState s = after;
      s.xcur = static_cast<std::int16_t>(from.x + over);
      const std::uint64_t ticks = PositionAndFlashTicks(s, fracture::TargetOf(to));
      EXPECT_LE(fracture::MoveTicksFloor(from, to), ticks)
          << "(" << from.x << "," << from.y << " " << from.w << "x" << from.h << " a" << from.a << ") to (" << to.x
          << "," << to.y << " " << to.w << "x" << to.h << " a" << to.a << ") over " << over;
    }
  }
}

struct SmallCase {
  const char* name;
  std::vector<Flash> flashes;
};

std::vector<SmallCase> SmallCases() {
  std::vector<Flash> repeated = Rows(6, 31);
  repeated[3] = repeated[1];
  return {
      {"a row", Rows(7, 1)},
      {"scattered", Scattered(7, 2)},
      {"near, of many apertures", Scattered(8, 3, 300)},
      {"a column", Column(7)},
      {"turned", TurnedRow(7)},
      {"one flash twice", repeated},
      {"two", Scattered(2, 4)},
  };
}

// Up to a dozen flashes the order is exact: no permutation is faster. The
// lower bound is never above it.
TEST(FlashOrder, FewFlashesAreOrderedExactly) {
  for (const SmallCase& c : SmallCases()) {
    SCOPED_TRACE(c.name);
    OrderStats s;
    const std::vector<std::uint32_t> order = fracture::OrderFlashes(c.flashes, FlashOrder::Time, &s);
    const std::uint64_t least = BruteForceLeast(c.flashes);
    EXPECT_EQ(s.ticks, least);
    EXPECT_EQ(fracture::SequenceTicks(c.flashes, order), least);
    EXPECT_TRUE(s.exact);
    const std::optional<fracture::OrderBound> bound = fracture::OrderLowerBound(c.flashes);
    ASSERT_TRUE(bound.has_value());
    EXPECT_LE(bound->ticks, least);
    EXPECT_GT(bound->ticks, least / 2);
  }
}

struct Layout {
  const char* name;
  std::vector<Flash> flashes;
  OrderOptions options;
};

// The order written is never slower than the tour its search starts from,
// which is never slower than nearest neighbour or raster order; the bound
// lies below every order.
TEST(FlashOrder, TheOrderIsNeverSlowerThanItsConstruction) {
  std::vector<Flash> mixed = TurnedRow(40);
  const std::vector<Flash> more = Rows(80, 9);
  mixed.insert(mixed.end(), more.begin(), more.end());
  OrderOptions noTime;  // out of time at once: the local search alone
  noTime.seconds = 1e-9;
  const Layout layouts[] = {
      {"rows", Rows(400, 1), Effort(OrderEffort::Normal)},
      {"scattered", Scattered(300, 2), Effort(OrderEffort::Low)},
      {"a column", Column(60), Effort(OrderEffort::Low)},
      {"turned and upright", mixed, Effort(OrderEffort::Low)},
      {"just above exact", Scattered(13, 5, 2000), Effort(OrderEffort::Low)},
      {"no time to kick", Scattered(300, 2), noTime},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    OrderStats time, raster, nearest;
    const std::vector<std::uint32_t> order = fracture::OrderFlashes(l.flashes, FlashOrder::Time, &time, l.options);
    fracture::OrderFlashes(l.flashes, FlashOrder::Raster, &raster);
    fracture::OrderFlashes(l.flashes, FlashOrder::Nearest, &nearest);
    EXPECT_EQ(time.ticks, fracture::SequenceTicks(l.flashes, order));
    EXPECT_LE(time.ticks, time.construction_ticks);
    EXPECT_LE(time.construction_ticks, raster.ticks);
    EXPECT_LE(time.construction_ticks, nearest.ticks);
    EXPECT_FALSE(time.exact);
    const std::optional<fracture::OrderBound> bound = fracture::OrderLowerBound(l.flashes);
    ASSERT_TRUE(bound.has_value());
    EXPECT_LE(bound->ticks, time.ticks);
  }
  EXPECT_FALSE(fracture::OrderLowerBound(Scattered(static_cast<int>(fracture::BoundFlashes) + 1, 6)).has_value());
}

TEST(FlashOrder, TimeOrderIsFasterThanRasterAndNearestNeighbour) {
  for (unsigned seed : {1u, 2u}) {
    const std::vector<Flash> f = Rows(400, seed);
    OrderStats time, raster, nearest;
    fracture::OrderFlashes(f, FlashOrder::Time, &time);
    fracture::OrderFlashes(f, FlashOrder::Raster, &raster);
    fracture::OrderFlashes(f, FlashOrder::Nearest, &nearest);
    EXPECT_LT(static_cast<double>(time.ticks), 0.8 * static_cast<double>(raster.ticks)) << seed;
    EXPECT_LT(static_cast<double>(time.ticks), 0.95 * static_cast<double>(nearest.ticks)) << seed;
    EXPECT_GT(time.improvements, 0u);
    EXPECT_GT(time.kept, 0u);
  }
}

// One seed, one order: run again, or on another number of threads, the
// search makes the same order; another seed may make another.
TEST(FlashOrder, TheOrderDependsOnTheSeedAloneNotOnTheThreads) {
  const std::vector<Flash> f = Scattered(600, 8, 4000);
  OrderOptions one = Effort(OrderEffort::Low), many = one;
  one.threads = 1;
  many.threads = 3;
  const std::vector<std::uint32_t> first = fracture::OrderFlashes(f, FlashOrder::Time, nullptr, one);
  EXPECT_EQ(fracture::OrderFlashes(f, FlashOrder::Time, nullptr, one), first);
  EXPECT_EQ(fracture::OrderFlashes(f, FlashOrder::Time, nullptr, many), first);
  OrderOptions other = one;
  other.seed = 2;
  EXPECT_NE(fracture::OrderFlashes(f, FlashOrder::Time, nullptr, other), first);
  EXPECT_EQ(fracture::OrderLowerBound(f, 1)->ticks, fracture::OrderLowerBound(f, 3)->ticks);
}

}  // namespace
