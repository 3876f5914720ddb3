// tick_internal.h - the tick routine over either storage of the registers:
// the timer runs it on the machine's (ControllerTick), the move cost on a
// plain copy, so both take the same steps.
//
// The routine is simple and dumb by design: on the machine it runs in
// interrupt context (with the interrupt flag held), takes a bounded number of
// steps, does no I/O but the strobe and the step byte, allocates nothing and
// never touches the screen. It reports to the foreground only through the
// registers. Budget: a few dozen instructions out of a 2.5 ms tick.
//
// `Motion` gives the registers and what the tick does besides them:
//   Registers()               the register set (AxisRegisters, PlainRegisters)
//   Strobe()                  the board's strobe, first on every tick
//   WriteApertureSteps(byte)  the step byte of the three aperture axes
//   SwitchY()                 whether the Y settle time-out counts down
#pragma once

#include <cstdint>

#include "motion/axis_registers_internal.h"

// The A ramp as a settled tick arms it (rampCount, rampDelay).
inline constexpr std::int16_t RampFirstHold = -12;
inline constexpr std::int16_t RampNextHold = -11;

// A countdown of the tick ("if v != 0 then v - 1") after n ticks.
inline std::int16_t CountedDown(std::int16_t v, std::uint64_t n) {
  const auto u = static_cast<std::uint16_t>(v);
  return u > n ? static_cast<std::int16_t>(static_cast<std::uint16_t>(u - n)) : std::int16_t{0};
}

// One aperture axis of H or W, with its four step patterns. The bias is
// latched while moving up and added to the distance on later ticks: with
// approachBias = -4 the axis overshoots by 4, rests one tick (d = 0 drops the
// bias) and comes back down in one coarse step, so every final approach is
// downward.
template <class Regs, class Cell>
void StepLinearAxis(Regs& r, Cell& cur, const Cell& des, Cell& bias, Cell& step, std::int16_t up1,
                    std::int16_t up4, std::int16_t down1, std::int16_t down4) {
  step = 0;
  const std::int16_t d = Wrap16(cur - des + bias);
  if (d == 0) {
    bias = 0;
  } else if (d < 0) {
    r.quietTick = false;
    bias = r.approachBias.load();
    if (d >= -3) {
      step = up1;
      cur = Wrap16(cur + 1);
    } else {
      step = up4;
      cur = Wrap16(cur + 4);
    }
  } else {
    r.quietTick = false;
    if (d <= 3) {
      step = down1;
      cur = Wrap16(cur - 1);
    } else {
      step = down4;
      cur = Wrap16(cur - 4);
    }
  }
}

// One tick: steps A, H and W one move towards their targets, keeps the
// countdowns and the settled flag, advances the stage.
template <class Motion>
void ControllerTick(Motion& m) {
  auto& r = m.Registers();
  m.Strobe();

  // settled says whether the previous tick was quiet; this tick starts quiet.
  r.settled = r.quietTick.load();
  r.quietTick = true;

  if (r.flashRecovery != 0) r.flashRecovery = Wrap16(r.flashRecovery - 1);
  if (r.waitCount != 0) r.waitCount = Wrap16(r.waitCount - 1);
  if (m.SwitchY() && r.ySettleTimer != 0) r.ySettleTimer = Wrap16(r.ySettleTimer - 1);

  // A-axis acceleration ramp. From rest A is held for 12 ticks, then steps
  // with gaps of 12, 11, ..., 3 ticks and then 2 for as long as it moves:
  // rampCount counts the hold up to 0, rampDelay is the next hold (from -11
  // up to 0). There is no deceleration; a settled tick rearms the ramp.
  bool held;
  if (r.settled) {
    r.rampCount = RampFirstHold;
    r.rampDelay = RampNextHold;
    held = false;
  } else if (r.rampCount < 0) {
    r.rampCount = Wrap16(r.rampCount + 1);
    held = true;
  } else {
    held = false;
    r.rampCount = r.rampDelay.load();
    if (r.rampDelay < 0) r.rampDelay = Wrap16(r.rampDelay + 1);
  }

  // A steps at most every second tick: a step is always followed by a tick
  // that clears the pattern. A hold counts as activity.
  if (held) {
    r.astep = 0;
    r.quietTick = false;
  } else if (r.astep != 0) {
    r.astep = 0;
    r.quietTick = false;
  } else if (r.acur != r.ades) {
    r.quietTick = false;
    if (r.acur < r.ades) {
      r.astep = 2;
      r.acur = Wrap16(r.acur + 1);
    } else {
      r.astep = 1;
      r.acur = Wrap16(r.acur - 1);
    }
  }

  StepLinearAxis(r, r.hcur, r.hdes, r.hbias, r.hstep, 0x20, 0xA0, 0x10, 0x90);
  StepLinearAxis(r, r.wcur, r.wdes, r.wbias, r.wstep, 0x08, 0x48, 0x04, 0x44);

  // The board's step lines are active low.
  m.WriteApertureSteps(static_cast<std::uint8_t>(~(r.astep + r.hstep + r.wstep)));

  if (!r.quietTick) r.settled = false;

  AdvanceStage(r);
}

// Nothing moves, nothing is held, no bias is latched, and the last two ticks
// were quiet: a tick now only counts down, rearms the ramp and steps the stage.
template <class Regs>
bool ApertureAtRest(const Regs& r) {
  return r.settled && r.quietTick && r.astep == 0 && r.hstep == 0 && r.wstep == 0 && r.hbias == 0 &&
         r.wbias == 0 && r.acur == r.ades && r.hcur == r.hdes && r.wcur == r.wdes;
}

// Whether `steps` stage steps leave both counters within 16 bits (no wrap).
template <class Regs>
bool StageFits(const Regs& r, std::int64_t steps) {
  const std::int64_t x = r.xcur + steps * r.xvel;
  const std::int64_t y = r.ycur + steps * r.yvel;
  return x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767;
}

// n ticks taken in one step with the aperture at rest, as n calls of the tick
// would leave the registers and the step byte, with `extraStageSteps` steps
// of the foreground's tests besides the ticks' own. The caller has made sure
// of ApertureAtRest and StageFits.
template <class Motion>
void TakeRestingTicks(Motion& m, std::uint64_t n, std::int64_t extraStageSteps) {
  auto& r = m.Registers();
  if (r.flashRecovery != 0) r.flashRecovery = CountedDown(r.flashRecovery, n);
  if (r.waitCount != 0) r.waitCount = CountedDown(r.waitCount, n);
  if (m.SwitchY() && r.ySettleTimer != 0) r.ySettleTimer = CountedDown(r.ySettleTimer, n);
  r.rampCount = RampFirstHold;
  r.rampDelay = RampNextHold;
  const std::int64_t steps = static_cast<std::int64_t>(n) + extraStageSteps;
  r.xcur = static_cast<std::int16_t>(r.xcur + steps * r.xvel);
  r.ycur = static_cast<std::int16_t>(r.ycur + steps * r.yvel);
  m.WriteApertureSteps(0xFF);
}
