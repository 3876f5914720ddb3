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

struct AxisRegisters {
  Reg16 xdes{0}, ydes{0};  // desired stage position; foreground
  Reg16 xcur{0}, ycur{0};  // current stage position; stage model (tick and XReached/YReached), foreground at home/jog
  Reg16 ylast{0};          // Y target Y was last positioned for; foreground
  Reg16 hdes{0}, wdes{0}, ades{0};  // desired aperture; foreground
  Reg16 hcur{0}, wcur{0}, acur{0};  // current aperture; tick (foreground forces starting values)
  Reg16 hstep{0}, wstep{0}, astep{0};  // step pattern issued on the last tick, 0 = none; tick
  Reg16 hbias{0}, wbias{0};  // approach bias latched while moving up; tick
  Reg16 approachBias{0};     // 0 or -4; foreground
  Reg16 rampDelay{0}, rampCount{0};  // A-axis ramp; tick
  Flag settled{false};    // previous and current tick both quiet; tick (cleared by foreground with new targets)
  Flag quietTick{false};  // nothing moved or held this tick; tick (cleared by foreground)
  Reg16 flashRecovery{0};  // ticks before the next flash may fire; foreground sets 50, tick counts down
  Reg16 waitCount{0};      // ticks left in WaitTicks; foreground sets, tick counts down
  Reg16 ySettleTimer{0};   // ticks before a Y settle wait gives up (Y switch); foreground sets, tick counts down
  Reg16 xvel{0}, yvel{0};  // stage velocities, counts per step; DriveX/DriveY
};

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
