// move_cost.h - the ticks one PositionAndFlash costs, computed on a copy of
// the machine's state: the same ticks as the job in virtual time, without
// touching the axis registers or the tick source.
//
// Used where many candidate moves are priced (the ordering of flashes) and by
// tests against the tick-by-tick simulation. Waits and straight stretches with
// the aperture at rest are taken in one step; only ticks that move the
// aperture are counted one by one.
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

// The same on a copy: the cost of one move from `state`.
inline std::uint64_t MoveCostTicks(MoveState state, const MoveTarget& target) {
  return PositionAndFlashTicks(state, target);
}

// --- helpers shared with the job's own fast path -------------------------------

// Full passes of a polling loop before its test can come true: each pass makes
// `stepsPerPass` stage steps (the loop's own XReached/YReached tests and the
// tick's) and the test is made after `testAfter` of them; the test is
// "position + k - target >= 0" (`untilReached`) or its negation. `relative` is
// position + k - target now, `velocity` counts per step. 0 when the loop may
// end within its first pass, or the motion cannot end it.
std::int32_t PassesBeforeTest(std::int32_t relative, std::int32_t velocity, std::int32_t stepsPerPass,
                              std::int32_t testAfter, bool untilReached);

// A countdown of the tick ("if v != 0 then v - 1") after n ticks.
inline std::int16_t CountedDown(std::int16_t v, std::uint64_t n) {
  const auto u = static_cast<std::uint16_t>(v);
  return u > n ? static_cast<std::int16_t>(static_cast<std::uint16_t>(u - n)) : std::int16_t{0};
}
