// axis_registers.cpp - the shared axis registers, the inert device operations
// and the stage model that stands in for the X-Y stage.
#include "motion/axis_registers.h"
#include "motion/axis_registers_internal.h"
#include "motion/axis_registers_testing.h"

#include "host/pc.h"
#include "state/job_state.h"
#include "state/record.h"

AxisRegisters Axes;

namespace {
DriveObserver driveObserver = nullptr;
std::atomic<std::uint8_t> lastSteps{0xFF};  // written by the tick
}  // namespace

void SetDriveObserver(DriveObserver observer) { driveObserver = observer; }
std::uint8_t LastApertureSteps() { return lastSteps.load(); }

// The interface board is not connected: reads give 0, writes do nothing,
// except the drive commands, which set the stage model's velocities.
void DeviceStrobe() {}
std::uint8_t ReadDeviceStatus() { return 0; }
bool ReadDeviceInput1() { return false; }
bool ReadDeviceInput2() { return false; }
void WriteApertureSteps(std::uint8_t steps) { lastSteps.store(steps); }

void DriveX(std::uint8_t command) {
  SetXVelocity(Axes.xvel, command);
  if (driveObserver != nullptr) driveObserver('X', command);
}

void DriveY(std::uint8_t command) {
  SetYVelocity(Axes.yvel, command);
  if (driveObserver != nullptr) driveObserver('Y', command);
}

void AdvanceStage() { AdvanceStage(Axes); }

void ResetTickState() {
  Axes.waitCount = 0;
  Axes.rampDelay = 0;
  Axes.rampCount = 0;
  Axes.hstep = 0;
  Axes.hbias = 0;
  Axes.wstep = 0;
  Axes.wbias = 0;
  Axes.astep = 0;
  Axes.xvel = 0;
  Axes.yvel = 0;
}

void ResetAxisRegisters() {
  Axes.ySettleTimer = 0;
  Axes.settled = false;
  Axes.quietTick = false;
  Axes.ylast = 0;
  Axes.xdes = 0;
  Axes.ydes = 0;
  Axes.hdes = 0;
  Axes.hcur = 0;
  Axes.wdes = 0;
  Axes.wcur = 0;
  Axes.ades = 0;
  Axes.acur = 0;
  Axes.approachBias = 0;
  Axes.flashRecovery = 0;
  Axes.waitCount = 0;
  JobAborted = false;
  Counters.FormatErrors = 0;
  CurrentRecord = FlashRecord{};
}

void InitDevice() {
  DeviceStrobe();
  DriveX(0xFF);
  DriveY(0xFF);
  (void)ReadDeviceStatus();
  (void)ReadDeviceInput2();
  (void)ReadDeviceInput1();
}

// A preempted foreground never holds up the tick in these tests, the ones
// the loops make most often.
bool XReached(std::int16_t k) { return XReached(Axes, k); }
bool YReached(std::int16_t k) { return YReached(Axes, k); }
