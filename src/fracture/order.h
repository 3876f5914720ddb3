// order.h - the order in which the flashes are written, chosen for machine
// time as the program's own motion code prices it (the ticks of one
// PositionAndFlash from the machine's state after the previous flash).
//
// After a flash the machine's state is that flash's own, but for X, which
// the fast approach may carry 0 to 5 counts past the target. A move's ticks
// therefore depend a little on the move before it; the order is judged by
// the ticks chained over the whole order (SequenceTicks), as the job runs.
//
// `Time` builds a tour by nearest neighbour in move cost (or raster order,
// when that is faster) and improves it by iterated local search: moves that
// keep every run of flashes the way round it was (a run moved elsewhere, two
// runs swapped) or turn a short run round, found on lists of each flash's
// cheapest successors and predecessors by the move cost itself, with
// don't-look bits; then kicks (three runs put back in the other order) each
// followed by the local search again, a kick kept when the chained ticks
// are no worse. Up to ExactFlashes flashes are ordered exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fracture/flashes.h"
#include "fracture/progress.h"
#include "motion/move_cost.h"

namespace fracture {

enum class FlashOrder {
  Time,     // least machine time found
  Raster,   // Y then X ascending
  Input,    // as the partition made them
  Nearest,  // nearest neighbour in move cost only (the construction of Time)
};

// How hard `Time` searches. The levels are amounts of work, not of time, so
// an order is the same on every machine and with any number of threads.
enum class OrderEffort {
  Low,     // the local search and a short run of kicks
  Normal,  // 10^5 flashes in well under a minute
  High,    // several times Normal's kicks
};

struct OrderOptions {
  OrderEffort effort = OrderEffort::Normal;
  // Above 0: kick for this many seconds of the clock instead (at least the
  // local search is done); the order then depends on the machine's speed.
  double seconds = 0;
  std::uint64_t seed = 1;
  // Threads for pricing the candidate moves; 0: the machine's, at most 8.
  // The order does not depend on it.
  unsigned threads = 0;
  // Stage "order": the part of the kicks (or of the seconds) done.
  Progress progress;
};

// Flashes up to this many are ordered exactly (least chained ticks).
inline constexpr std::size_t ExactFlashes = 12;

// The machine as a job leaves it for its first record: the stage at home
// (a job run after start-up), the aperture at the initial configuration
// (A 4, H = W = 481) and settled, approach from above.
MoveState JobStartState();

// A flash as the records' desired values.
MoveTarget TargetOf(const Flash& flash);

// Ticks of the records in this order from JobStartState: every positioning
// and flash, chained on the exact state, and the final aperture
// configuration from where the last leaves it (the initial configuration,
// the same for every order, is not included).
std::uint64_t SequenceTicks(const std::vector<Flash>& flashes, const std::vector<std::uint32_t>& order);

struct OrderStats {
  std::uint64_t construction_ticks = 0;  // of the starting tour (Time, Nearest)
  std::uint64_t ticks = 0;               // of the order returned (SequenceTicks)
  std::uint64_t improvements = 0;        // moves made by the local search
  std::uint64_t kicks = 0;               // kicks tried
  std::uint64_t kept = 0;                // kicks kept
  std::uint64_t cost_calls = 0;          // moves priced
  bool exact = false;                    // the order is a proved least
  double seconds = 0;                    // the clock's time to find it
};

// The flashes' indices in the order asked for. Deterministic for the
// options' seed and effort (unless they give seconds).
std::vector<std::uint32_t> OrderFlashes(const std::vector<Flash>& flashes, FlashOrder order,
                                        OrderStats* stats = nullptr, const OrderOptions& options = {});

// The fewest ticks a move can take from flash `from`, reached any way, to
// flash `to`: what the waits, the flash recovery, the drive rates and the
// aperture's steps leave at the least. Never above the move's ticks.
std::uint32_t MoveTicksFloor(const Flash& from, const Flash& to);

// Flashes up to this many get a lower bound.
inline constexpr std::size_t BoundFlashes = 5000;

struct OrderBound {
  std::uint64_t ticks = 0;  // no order of the flashes takes fewer (SequenceTicks)
  double seconds = 0;       // the clock's time to prove it
};

// A proved lower bound on the records' ticks of every order: the least
// assignment of a successor to each flash (and a first flash to the job's
// start), each move priced at its least over the X overshoots it may start
// from. Nothing above BoundFlashes flashes.
std::optional<OrderBound> OrderLowerBound(const std::vector<Flash>& flashes, unsigned threads = 0);

}  // namespace fracture
