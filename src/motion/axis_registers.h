// axis_registers.h - the state the foreground shares with the tick, the inert
// device operations and the stage model.
//
// Every field has one writer (noted per field); the other context may read it.
// Fields are atomics so each read and write is whole; multi-step snapshots are
// guarded by the interrupt flag (host::DisableInterrupts), as on the PC.
// Units: X, Y, W, H in counts of 0.00025 inch; A in sixths of an angle unit;
// countdowns in ticks of 2.5 ms.
#pragma once

#include <atomic>
#include <cstdint>

#include "state/wrap16.h"

using Reg16 = std::atomic<std::int16_t>;
using Flag = std::atomic<bool>;

// The registers over a storage for each field: the machine's are atomics
// (`AxisRegisters`); the move cost prices moves on a plain copy with the same
// fields, which the same tick and positioning code runs on.
template <template <class> class Cell>
struct AxisRegisterSet {
  Cell<std::int16_t> xdes{0}, ydes{0};  // desired stage position; foreground
  Cell<std::int16_t> xcur{0}, ycur{0};  // current stage position; stage model (tick and XReached/YReached), foreground at home/jog
  Cell<std::int16_t> ylast{0};          // Y target Y was last positioned for; foreground
  Cell<std::int16_t> hdes{0}, wdes{0}, ades{0};  // desired aperture; foreground
  Cell<std::int16_t> hcur{0}, wcur{0}, acur{0};  // current aperture; tick (foreground forces starting values)
  Cell<std::int16_t> hstep{0}, wstep{0}, astep{0};  // step pattern issued on the last tick, 0 = none; tick
  Cell<std::int16_t> hbias{0}, wbias{0};  // approach bias latched while moving up; tick
  Cell<std::int16_t> approachBias{0};     // 0 or -4; foreground
  Cell<std::int16_t> rampDelay{0}, rampCount{0};  // A-axis ramp; tick
  Cell<bool> settled{false};    // previous and current tick both quiet; tick (cleared by foreground with new targets)
  Cell<bool> quietTick{false};  // nothing moved or held this tick; tick (cleared by foreground)
  Cell<std::int16_t> flashRecovery{0};  // ticks before the next flash may fire; foreground sets 50, tick counts down
  Cell<std::int16_t> waitCount{0};      // ticks left in WaitTicks; foreground sets, tick counts down
  Cell<std::int16_t> ySettleTimer{0};   // ticks before a Y settle wait gives up (Y switch); foreground sets, tick counts down
  Cell<std::int16_t> xvel{0}, yvel{0};  // stage velocities, counts per step; DriveX/DriveY
};

using AxisRegisters = AxisRegisterSet<std::atomic>;

extern AxisRegisters Axes;

// Device operations: inert but for the drive commands, which set the stage velocities.
void DeviceStrobe();
std::uint8_t ReadDeviceStatus();
bool ReadDeviceInput1();
bool ReadDeviceInput2();
void WriteApertureSteps(std::uint8_t steps);
void DriveX(std::uint8_t command);
void DriveY(std::uint8_t command);

void AdvanceStage();
void ResetTickState();
void ResetAxisRegisters();
void InitDevice();
void WaitTicks(std::int16_t n);
bool XReached(std::int16_t k);
bool YReached(std::int16_t k);
