// tick.cpp - the per-tick controller that steps the aperture axes, and the
// fast timer that runs it 400 times a second.
//
// ControllerTick is simple and dumb by design: it runs in interrupt context
// (with the interrupt flag held), takes a bounded number of steps, does no I/O
// but DeviceStrobe and WriteApertureSteps, allocates nothing and never touches
// the screen. It reports to the foreground only through AxisRegisters. Budget:
// a few dozen instructions out of a 2.5 ms tick.
#include "motion/tick.h"
#include "motion/tick_testing.h"

#include <cmath>
#include <cstdint>

#include "host/pc.h"
#include "motion/axis_registers.h"
#include "motion/interrupts.h"
#include "motion/move_cost.h"
#include "state/job_state.h"

namespace {

constexpr double TimerInputHz = 1193182.0;
constexpr std::uint8_t TimerControlPort = 0x43;
constexpr std::uint8_t TimerData0 = 0x40;
constexpr std::uint8_t Channel0Mode3 = 0x36;  // channel 0, low then high byte, mode 3, binary

// Written by the foreground only while line 0 is masked and the vector is
// being replaced under the interrupt flag; read by TimerInterrupt.
void (*tickRoutine)() = nullptr;
host::InterruptHandler previousHandler = nullptr;
std::uint16_t chainReload = 1;  // ticks between two calls of the previous handler
std::uint16_t chainCount = 1;   // ticks left until the next one
bool restingTicksOn = false;  // the tools turn it on for their runs
bool restingTicksForbidden = false;  // tests: every tick replayed

// One aperture axis of H or W (step 6 of the tick). The bias is latched while
// moving up and added to the distance on later ticks: with approachBias = -4
// the axis overshoots by 4, rests one tick (d = 0 drops the bias) and comes
// back down in one coarse step, so every final approach is downward.
void StepLinearAxis(Reg16& cur, Reg16& des, Reg16& bias, Reg16& step, std::int16_t up1,
                    std::int16_t up4, std::int16_t down1, std::int16_t down4) {
  step = 0;
  const std::int16_t d = Wrap16(cur - des + bias);
  if (d == 0) {
    bias = 0;
  } else if (d < 0) {
    Axes.quietTick = false;
    bias = Axes.approachBias.load();
    if (d >= -3) {
      step = up1;
      cur = Wrap16(cur + 1);
    } else {
      step = up4;
      cur = Wrap16(cur + 4);
    }
  } else {
    Axes.quietTick = false;
    if (d <= 3) {
      step = down1;
      cur = Wrap16(cur - 1);
    } else {
      step = down4;
      cur = Wrap16(cur - 4);
    }
  }
}

}  // namespace

void ControllerTick() {
  DeviceStrobe();

  // settled says whether the previous tick was quiet; this tick starts quiet.
  Axes.settled = Axes.quietTick.load();
  Axes.quietTick = true;

  if (Axes.flashRecovery != 0) Axes.flashRecovery = Wrap16(Axes.flashRecovery - 1);
  if (Axes.waitCount != 0) Axes.waitCount = Wrap16(Axes.waitCount - 1);
  if (SwitchY && Axes.ySettleTimer != 0) Axes.ySettleTimer = Wrap16(Axes.ySettleTimer - 1);

  // A-axis acceleration ramp. From rest A is held for 12 ticks, then steps
  // with gaps of 12, 11, ..., 3 ticks and then 2 for as long as it moves:
  // rampCount counts the hold up to 0, rampDelay is the next hold (from -11
  // up to 0). There is no deceleration; a settled tick rearms the ramp.
  bool held;
  if (Axes.settled) {
    Axes.rampCount = -12;
    Axes.rampDelay = -11;
    held = false;
  } else if (Axes.rampCount < 0) {
    Axes.rampCount = Wrap16(Axes.rampCount + 1);
    held = true;
  } else {
    held = false;
    Axes.rampCount = Axes.rampDelay.load();
    if (Axes.rampDelay < 0) Axes.rampDelay = Wrap16(Axes.rampDelay + 1);
  }

  // A steps at most every second tick: a step is always followed by a tick
  // that clears the pattern. A hold counts as activity.
  if (held) {
    Axes.astep = 0;
    Axes.quietTick = false;
  } else if (Axes.astep != 0) {
    Axes.astep = 0;
    Axes.quietTick = false;
  } else if (Axes.acur != Axes.ades) {
    Axes.quietTick = false;
    if (Axes.acur < Axes.ades) {
      Axes.astep = 2;
      Axes.acur = Wrap16(Axes.acur + 1);
    } else {
      Axes.astep = 1;
      Axes.acur = Wrap16(Axes.acur - 1);
    }
  }

  StepLinearAxis(Axes.hcur, Axes.hdes, Axes.hbias, Axes.hstep, 0x20, 0xA0, 0x10, 0x90);
  StepLinearAxis(Axes.wcur, Axes.wdes, Axes.wbias, Axes.wstep, 0x08, 0x48, 0x04, 0x44);

  // The board's step lines are active low.
  WriteApertureSteps(static_cast<std::uint8_t>(~(Axes.astep + Axes.hstep + Axes.wstep)));

  if (!Axes.quietTick) Axes.settled = false;

  AdvanceStage();
}

namespace {

// Nothing moves, nothing is held, no bias is latched, and the last two ticks
// were quiet: a tick now only counts down, rearms the ramp and steps the stage.
bool ApertureAtRest() {
  return Axes.settled && Axes.quietTick && Axes.astep == 0 && Axes.hstep == 0 && Axes.wstep == 0 &&
         Axes.hbias == 0 && Axes.wbias == 0 && Axes.acur == Axes.ades && Axes.hcur == Axes.hdes &&
         Axes.wcur == Axes.wdes;
}

bool Fits16(std::int64_t v) { return v >= -32768 && v <= 32767; }

}  // namespace

bool RestingTicks(std::uint64_t n, std::int64_t extraStageSteps) {
  if (n == 0) return true;
  // Real time first: the chain state below belongs to the tick thread then.
  if (host::CurrentTickSource() != host::TickSource::Virtual) return false;
  if (!restingTicksOn || restingTicksForbidden || tickRoutine != &ControllerTick || chainReload == 0 || chainCount == 0) return false;
  if (previousHandler != nullptr && !host::IsBiosClock(previousHandler)) return false;
  if (host::GetVector(IrqToVector(0)) != &TimerInterrupt || !host::PeriodsDeliverableAtOnce()) return false;
  if (!ApertureAtRest() || n > 0x7FFFFFFF) return false;
  const std::int64_t steps = static_cast<std::int64_t>(n) + extraStageSteps;
  const std::int64_t x = Axes.xcur + steps * Axes.xvel;
  const std::int64_t y = Axes.ycur + steps * Axes.yvel;
  if (!Fits16(x) || !Fits16(y)) return false;

  // The chain: the previous handler on every chainReload-th tick.
  std::uint64_t chained = 0;
  if (n < chainCount) {
    chainCount = static_cast<std::uint16_t>(chainCount - n);
  } else {
    chained = 1 + (n - chainCount) / chainReload;
    chainCount = static_cast<std::uint16_t>(chainReload - (n - chainCount) % chainReload);
  }
  if (Axes.flashRecovery != 0) Axes.flashRecovery = CountedDown(Axes.flashRecovery, n);
  if (Axes.waitCount != 0) Axes.waitCount = CountedDown(Axes.waitCount, n);
  if (SwitchY && Axes.ySettleTimer != 0) Axes.ySettleTimer = CountedDown(Axes.ySettleTimer, n);
  Axes.rampCount = -12;
  Axes.rampDelay = -11;
  Axes.xcur = static_cast<std::int16_t>(x);
  Axes.ycur = static_cast<std::int16_t>(y);
  WriteApertureSteps(0xFF);
  host::DeliverHandledPeriods(n, previousHandler != nullptr ? chained : 0);
  return true;
}

void UseRestingTicks(bool on) { restingTicksOn = on; }
void ForbidRestingTicks(bool forbid) { restingTicksForbidden = forbid; }

// WaitTicks belongs to the axis registers but lives beside the tick it counts,
// whose resting shortcut it takes.
// Lasts between n - 1 and n tick periods: the first decrement may come at once.
void WaitTicks(std::int16_t n) {
  host::DisableInterrupts();
  Axes.waitCount = n;
  host::EnableInterrupts();
  while (Axes.waitCount != 0) {
    // Virtual time with the aperture at rest: the rest of the wait in one step.
    if (RestingTicks(static_cast<std::uint16_t>(Axes.waitCount.load()), 0)) break;
    host::WaitPoint();
  }
}

// Every tick runs the routine; every chainReload-th tick is passed on to the
// previous handler (the clock of the operating system), which acknowledges
// it itself. Every other tick is acknowledged here, so each exactly once.
void TimerInterrupt() {
  if (tickRoutine != nullptr) tickRoutine();
  chainCount = static_cast<std::uint16_t>(chainCount - 1);
  if (chainCount == 0 && previousHandler != nullptr) {
    chainCount = chainReload;
    previousHandler();
  } else {
    if (chainCount == 0) chainCount = chainReload;
    EndOfInterrupt();
  }
}

void StartFastTimer(unsigned ticksPerSecond, void (*tick)()) {
  const std::uint16_t rate = static_cast<std::uint16_t>(ticksPerSecond);
  const std::uint8_t vector = IrqToVector(0);
  MaskIrq(0);
  previousHandler = host::GetVector(vector);
  TimerKeeper.Install(vector, &TimerInterrupt);
  tickRoutine = tick;
  if (rate != 0) {
    // A divisor of 65536 is written as 0; slower rates do not fit the counter.
    double divisor = std::nearbyint(TimerInputHz / rate);
    if (divisor > 65536.0) divisor = 65536.0;
    const auto count = static_cast<std::uint32_t>(divisor);
    host::PortOut(TimerControlPort, Channel0Mode3);
    host::IoDelay();
    host::PortOut(TimerData0, static_cast<std::uint8_t>(count & 0xFF));
    host::IoDelay();
    host::PortOut(TimerData0, static_cast<std::uint8_t>((count >> 8) & 0xFF));
    host::IoDelay();
    chainReload = static_cast<std::uint16_t>(std::nearbyint(rate * 65535.0 / TimerInputHz));
  } else {
    chainReload = 1;
  }
  chainCount = chainReload;
  UnmaskIrq(0);
}

void StopFastTimer() {
  MaskIrq(0);
  TimerKeeper.Restore(IrqToVector(0));
  host::PortOut(TimerControlPort, Channel0Mode3);
  host::IoDelay();
  host::PortOut(TimerData0, 0);
  host::IoDelay();
  host::PortOut(TimerData0, 0);
  host::IoDelay();
  UnmaskIrq(0);
}
