// move_cost.h - the ticks one PositionAndFlash costs, computed on a copy of
// the machine's state: the same ticks as the job in virtual time, without
// touching the axis registers or the tick source.
//
// The tick and the approaches are the job's own code, run on a plain copy of
// the registers. Used where many candidate moves are priced (the ordering of
// flashes) and by tests against the job in virtual time. Waits and straight
// stretches with the aperture at rest are taken in one step; only ticks that
// move the aperture are counted one by one.
#pragma once

#include <cstdint>

// What PositionAndFlash depends on, as plain values (units as AxisRegisters).
struct MoveState {
  std::int16_t xcur = 0, ycur = 0;
  std::int16_t xvel = 0, yvel = 0;  // drive at the start, counts per stage step
  std::int16_t ylast = 0;
  std::int16_t acur = 0, hcur = 0, wcur = 0;
  std::int16_t astep = 0;
  std::int16_t hbias = 0, wbias = 0;
  std::int16_t approachBias = 0;
  std::int16_t rampDelay = 0, rampCount = 0;
  bool settled = false, quietTick = false;
  std::int16_t flashRecovery = 0;
  std::int16_t ySettleTimer = 0;
  bool switchY = false;
};

// One record's desired values, as LoadTargets sets them.
struct MoveTarget {
  std::int16_t xdes = 0, ydes = 0, hdes = 0, wdes = 0, ades = 0;
};

// The machine's state now (foreground; read from the axis registers and the
// Y switch). The aperture targets are taken as the state's: pass them in the
// MoveTarget.
MoveState CurrentMoveState();

// Ticks PositionAndFlash takes from `state` to `target`; `state` becomes the
// state after the flash, so moves can be chained. Pure: no global is read or
// written.
std::uint64_t PositionAndFlashTicks(MoveState& state, const MoveTarget& target);

// Ticks one aperture setting takes (SetApertureTargets: the aperture targets
// set, the wait for the tick to settle them, 8 ticks more) from `state`, the
// stage at rest; `state` becomes the state after it. Pure, as above.
std::uint64_t ApertureSettingTicks(MoveState& state, std::int16_t a, std::int16_t size);

// Ticks the final aperture configuration takes from the state the last
// record left: a job that ends far from A 4 (a record turned to 89 units)
// pays the way back. On a copy, as above.
std::uint64_t FinalConfigurationTicks(MoveState state);

// The same on a copy: the cost of one move from `state`.
inline std::uint64_t MoveCostTicks(MoveState state, const MoveTarget& target) {
  return PositionAndFlashTicks(state, target);
}
