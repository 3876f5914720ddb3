// axis_registers.cpp - the shared axis registers, the inert device operations
// and the stage model that stands in for the X-Y stage.
#include "motion/axis_registers.h"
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
  switch (command) {
    case 0xDF: Axes.xvel = 2; break;   // fast forward
    case 0xD7: Axes.xvel = 1; break;   // slow forward, the flash pass
    case 0xEF: Axes.xvel = -1; break;  // reverse
    case 0xFF: Axes.xvel = 0; break;   // stop
    default: break;
  }
  if (driveObserver != nullptr) driveObserver('X', command);
}

void DriveY(std::uint8_t command) {
  switch (command) {
    case 0xF7: Axes.yvel = 2; break;   // fast forward
    case 0xEF: Axes.yvel = 1; break;   // slow forward
    case 0xFB: Axes.yvel = -1; break;  // reverse
    case 0xCF:                         // stop after an approach
    case 0xFF: Axes.yvel = 0; break;   // stop
    default: break;
  }
  if (driveObserver != nullptr) driveObserver('Y', command);
}

namespace {

// One counter's step as a single atomic read-modify-write, so that the stage
// tests need not shut the tick out: the tick's step and a test's step may
// then come in either order and neither is lost. Returns the new count.
std::int16_t StepCounter(Reg16& counter, std::int16_t velocity) {
  std::int16_t old = counter.load(std::memory_order_relaxed);
  if (velocity == 0) return old;
  while (!counter.compare_exchange_weak(old, Wrap16(old + velocity), std::memory_order_relaxed)) {
  }
  return Wrap16(old + velocity);
}

}  // namespace

// One integration step: no inertia, no limits.
void AdvanceStage() {
  StepCounter(Axes.xcur, Axes.xvel.load(std::memory_order_relaxed));
  StepCounter(Axes.ycur, Axes.yvel.load(std::memory_order_relaxed));
}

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

// Each test is also a step of the stage model, as the polling loops rely on.
// Step and comparison are one unit with respect to the tick without the
// interrupt flag: the tick only adds to the counters, and the comparison uses
// the count this test's own step made, so the test reads as if it had run
// wholly before a tick that overlapped it. A preempted foreground therefore
// never holds up the tick here, in the loops that test most often.
bool XReached(std::int16_t k) {
  const std::int16_t x = StepCounter(Axes.xcur, Axes.xvel.load(std::memory_order_relaxed));
  StepCounter(Axes.ycur, Axes.yvel.load(std::memory_order_relaxed));
  return Wrap16(x + k - Axes.xdes) >= 0;
}

bool YReached(std::int16_t k) {
  StepCounter(Axes.xcur, Axes.xvel.load(std::memory_order_relaxed));
  const std::int16_t y = StepCounter(Axes.ycur, Axes.yvel.load(std::memory_order_relaxed));
  return Wrap16(y + k - Axes.ydes) >= 0;
}
