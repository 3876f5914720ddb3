// tick.cpp - the per-tick controller on the machine's registers, and the
// fast timer that runs it 400 times a second.
//
// The routine itself is in tick_internal.h, shared with the move cost; here
// it runs in interrupt context with the interrupt flag held, on the atomics.
#include "motion/tick.h"
#include "motion/tick_testing.h"

#include <cmath>
#include <cstdint>

#include "host/pc.h"
#include "motion/axis_registers.h"
#include "motion/interrupts.h"
#include "motion/tick_internal.h"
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

// The tick on the machine: the atomics, the board's device operations and
// the Y switch of the command line.
struct MachineTick {
  static AxisRegisters& Registers() { return Axes; }
  static void Strobe() { DeviceStrobe(); }
  static void WriteApertureSteps(std::uint8_t steps) { ::WriteApertureSteps(steps); }
  static bool SwitchY() { return ::SwitchY; }
};

}  // namespace

void ControllerTick() {
  MachineTick machine;
  ControllerTick(machine);
}

bool RestingTicks(std::uint64_t n, std::int64_t extraStageSteps) {
  if (n == 0) return true;
  // Real time first: the chain state below belongs to the tick thread then.
  if (host::CurrentTickSource() != host::TickSource::Virtual) return false;
  if (!restingTicksOn || restingTicksForbidden || chainReload == 0 || chainCount == 0) return false;
  if (tickRoutine != static_cast<void (*)()>(&ControllerTick)) return false;
  if (previousHandler != nullptr && !host::IsBiosClock(previousHandler)) return false;
  if (host::GetVector(IrqToVector(0)) != &TimerInterrupt || !host::PeriodsDeliverableAtOnce()) return false;
  if (!ApertureAtRest(Axes) || n > 0x7FFFFFFF) return false;
  const std::int64_t steps = static_cast<std::int64_t>(n) + extraStageSteps;
  if (!StageFits(Axes, steps)) return false;

  // The chain: the previous handler on every chainReload-th tick.
  std::uint64_t chained = 0;
  if (n < chainCount) {
    chainCount = static_cast<std::uint16_t>(chainCount - n);
  } else {
    chained = 1 + (n - chainCount) / chainReload;
    chainCount = static_cast<std::uint16_t>(chainReload - (n - chainCount) % chainReload);
  }
  MachineTick machine;
  TakeRestingTicks(machine, n, extraStageSteps);
  host::DeliverHandledPeriods(n, previousHandler != nullptr ? chained : 0);
  return true;
}

void UseRestingTicks(bool on) { restingTicksOn = on; }
void ForbidRestingTicks(bool forbid) { restingTicksForbidden = forbid; }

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
