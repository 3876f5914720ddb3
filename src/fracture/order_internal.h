// order_internal.h - the pieces of the flash order that its files share:
// the moves priced on the machine's state after each flash, the candidate
// lists, the exact order of a few flashes, and the search.
//
// Nodes are the flashes 0 .. n-1 and the job's start, node n. After a flash
// the machine's state is the flash's own but for X, which ends 0 to 5
// counts past the target (the overshoot); a move from a node is priced from
// that state with the overshoot given.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "fracture/order.h"
#include "fracture/runs_internal.h"

namespace fracture::order_internal {

inline constexpr std::uint32_t End = UINT32_MAX;  // past the last flash: every move there is free
inline constexpr int Overshoots = 6;              // X ends 0 .. 5 counts past its target
inline constexpr int PricedOver = 2;              // the overshoot the search prices moves from

// A flash in counts as the machine takes it (16-bit targets), for floors.
struct PlainFlash {
  std::int32_t x, y, w, h, a;
};
inline PlainFlash PlainFlashOf(const Flash& f) {
  const MoveTarget t = TargetOf(f);
  return {t.xdes, t.ydes, t.wdes, t.hdes, t.ades};
}

// MoveTicksFloor. Per move the model (PositionAndFlash and the tick) waits
// 8 ticks with the stage at rest, positions Y when its target changed
// (loops of at most 5 stage steps a tick, then 80 ticks at rest), and makes
// passes of an 8-tick wait and X loops of at most 3 steps a tick; a stage
// step moves an axis at most 2 counts forward (fast) or 1 back (reverse).
// A pass, its wait and its loops' exits together move X at most 6 counts a
// tick forward and 2 back; Y loops and their exits move X at most 10 a
// tick forward and 5 back (16 and 8 counts for the exits), and Y 10 forward
// (10 for the exits and the last count set) and 4 back (3). The flash waits
// out the 50 ticks of recovery from the previous flash and for the aperture
// to settle: H and W step at most 4 counts a tick, A one count every second
// tick, and a quiet tick follows the last step. The X overshoot of the
// previous flash is 0 to 5 counts.
inline std::uint32_t FloorTicks(const PlainFlash& from, const PlainFlash& to) {
  auto up = [](std::int32_t a, std::int32_t b) { return a <= 0 ? 0 : (a + b - 1) / b; };
  auto dist = [](std::int32_t a, std::int32_t b) { return a > b ? a - b : b - a; };
  std::int32_t floor = 50;
  const std::int32_t dh = dist(to.h, from.h), dw = dist(to.w, from.w), da = dist(to.a, from.a);
  if (dh > 0) floor = std::max(floor, up(dh, 4) + 1);
  if (dw > 0) floor = std::max(floor, up(dw, 4) + 1);
  floor = std::max(floor, 2 * da);
  const std::int32_t ahead = to.x - from.x - 5, behind = from.x - to.x;
  if (to.y == from.y) {
    floor = std::max(floor, 8 + std::max(up(ahead, 6), up(behind - 5, 2)));
  } else {
    const std::int32_t move = std::max(std::max(up(ahead - 16, 10), up(behind - 13, 5)),
                                       std::max(up(to.y - from.y - 10, 10), up(from.y - to.y - 3, 4)));
    floor = std::max(floor, 88 + std::max(8, move));
  }
  return static_cast<std::uint32_t>(floor);
}

class MoveModel {
 public:
  explicit MoveModel(const std::vector<Flash>& flashes);

  std::uint32_t size() const { return n_; }
  std::uint32_t Start() const { return n_; }
  const Flash& flash(std::uint32_t i) const { return flashes_[i]; }
  const std::vector<Flash>& flashes() const { return flashes_; }

  // Exact ticks of the move from node `from`, X `over` counts past its
  // flash (ignored for the start), to flash `to`; `overAfter` gets the
  // overshoot the move ends with.
  std::uint32_t Ticks(std::uint32_t from, int over, std::uint32_t to, int& overAfter) const;

  // The search's price of a move: its ticks from the middle of the
  // overshoots (the overshoot a move leaves is all but random, and moves
  // a few counts either way cost much the same). 0 to End.
  std::uint32_t Price(std::uint32_t from, std::uint32_t to) const;

  // The least ticks over the overshoots (exact from the start).
  std::uint32_t LeastTicks(std::uint32_t from, std::uint32_t to) const;

  // The final aperture configuration's ticks after the job ends at this
  // flash: far from A 4 it costs the whole way back.
  std::uint32_t EndTicks(std::uint32_t last) const { return ends_[last]; }

  // Moves priced so far (any thread).
  std::uint64_t runs() const { return runs_.load(std::memory_order_relaxed); }

 private:
  MoveState StateAfter(std::uint32_t node, int over) const;

  const std::vector<Flash>& flashes_;
  std::uint32_t n_;
  std::vector<MoveTarget> targets_;
  std::vector<MoveState> after_;  // after each flash with X on its target
  std::vector<std::uint32_t> ends_;
  mutable std::atomic<std::uint64_t> runs_{0};
};

// Each node's cheapest successors and predecessors by Price, cheapest
// first, End where a list is short. The start has successors only.
struct Candidates {
  static constexpr int Width = 10;
  std::vector<std::uint32_t> out, in;            // Width per node
  std::vector<std::uint32_t> outPrice, inPrice;  // their prices

  const std::uint32_t* Out(std::uint32_t i) const { return &out[static_cast<std::size_t>(i) * Width]; }
  const std::uint32_t* In(std::uint32_t i) const { return &in[static_cast<std::size_t>(i) * Width]; }
  const std::uint32_t* OutPrice(std::uint32_t i) const { return &outPrice[static_cast<std::size_t>(i) * Width]; }
  const std::uint32_t* InPrice(std::uint32_t i) const { return &inPrice[static_cast<std::size_t>(i) * Width]; }
};

// Y then X ascending.
std::vector<std::uint32_t> RasterOrder(const std::vector<Flash>& flashes);

// The flashes near each flash worth pricing as its neighbours: the nearest
// on the stage (Chebyshev), the next ones in raster order either way, and,
// where the flashes are turned to several angles, the nearest of its own
// angle. `width` per flash, End-padded, without the flash itself.
struct Pools {
  int width = 0;
  std::vector<std::uint32_t> items;
  const std::uint32_t* Of(std::uint32_t i) const { return &items[static_cast<std::size_t>(i) * width]; }
};
Pools NeighbourPools(const std::vector<Flash>& flashes, unsigned threads);

// The candidate lists, priced on up to `threads` threads.
Candidates BuildCandidates(const MoveModel& model, unsigned threads);

// The order of least chained ticks, by dynamic programming over the sets of
// flashes written and the overshoot of the last; for n <= ExactFlashes.
std::vector<std::uint32_t> ExactOrder(const MoveModel& model);

// The iterated local search from `start`; fills the stats it keeps
// (improvements, kicks, kept).
std::vector<std::uint32_t> ImproveOrder(const MoveModel& model, const Candidates& candidates,
                                        std::vector<std::uint32_t> start, const OrderOptions& options,
                                        OrderStats& stats);

}  // namespace fracture::order_internal
