// order.h - the order in which the flashes are written, chosen for machine
// time as the program's own motion code prices it (the ticks of one
// PositionAndFlash from the machine's state after the previous flash).
//
// `Time` builds a tour by nearest neighbour in move cost and improves it
// with Or-opt (moving a run of one to three flashes elsewhere, either way
// round) and short 2-opt reversals. Candidates come from neighbour lists
// (the nearest flashes by a cheap geometric proxy, and the next flashes of
// the same row); every candidate is priced by the move cost itself.
#pragma once

#include <cstdint>
#include <vector>

#include "fracture/flashes.h"
#include "motion/move_cost.h"

namespace fracture {

enum class FlashOrder {
  Time,     // least machine time found
  Raster,   // Y then X ascending
  Input,    // as the partition made them
  Nearest,  // nearest neighbour in move cost only (the construction of Time)
};

// The machine as a job leaves it for its first record: the stage at home
// (a job run after start-up), the aperture at the initial configuration
// (A 4, H = W = 481) and settled, approach from above.
MoveState JobStartState();

// A flash as the records' desired values.
MoveTarget TargetOf(const Flash& flash);

// Ticks of the records in this order from JobStartState: every positioning
// and flash, chained on the exact state (the aperture configurations at the
// job's start and end are not included).
std::uint64_t SequenceTicks(const std::vector<Flash>& flashes, const std::vector<std::uint32_t>& order);

struct OrderStats {
  std::uint64_t construction_ticks = 0;  // of the nearest-neighbour tour (Time, Nearest)
  std::uint64_t ticks = 0;               // of the order returned (SequenceTicks)
  std::uint64_t improvements = 0;        // moves made by Or-opt and 2-opt
  std::uint64_t cost_calls = 0;          // moves priced
};

// The flashes' indices in the order asked for. Deterministic.
std::vector<std::uint32_t> OrderFlashes(const std::vector<Flash>& flashes, FlashOrder order,
                                        OrderStats* stats = nullptr);

}  // namespace fracture
