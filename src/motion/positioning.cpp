// positioning.cpp - the Y approach, the X approach and flash pass and the
// wait for the aperture on the machine's registers, and the check after each
// flash.
//
// The approaches themselves are in positioning_internal.h, shared with the
// move cost; here every pass of a busy-wait goes through host::WaitPoint, so
// a pass is one tick in virtual time and a wait for the next tick in real
// time.
#include "motion/positioning.h"
#include "motion/positioning_internal.h"

#include "console/errors.h"
#include "console/format.h"
#include "console/job_checks.h"
#include "host/pc.h"
#include "motion/axis_registers.h"
#include "motion/status_panel.h"
#include "motion/tick.h"
#include "state/job_state.h"

namespace {

// Positioning on the machine: the atomics, the tick source, the drive
// commands, the status panel, and the operator for a fault.
struct MachineMotion {
  static AxisRegisters& Registers() { return Axes; }
  static void WaitPoint() { host::WaitPoint(); }
  static bool RestingTicks(std::uint64_t n, std::int64_t extraStageSteps) {
    return ::RestingTicks(n, extraStageSteps);
  }
  static void DriveX(std::uint8_t command) { ::DriveX(command); }
  static void DriveY(std::uint8_t command) { ::DriveY(command); }
  static void DisableInterrupts() { host::DisableInterrupts(); }
  static void EnableInterrupts() { host::EnableInterrupts(); }
  static bool SwitchY() { return ::SwitchY; }
  static void ShowCurrent() { ::ShowCurrent(false); }
  static bool PanelShown() { return ::PanelShown(); }
  static std::uint8_t ReadDeviceStatus() { return ::ReadDeviceStatus(); }
  static void ReportFault(PgError code) {
    ReportPgError(code, 0);
    AskContinue(JobAborted);
  }
};

MachineMotion machine;

void WriteRegisterPair(std::string_view curName, std::int16_t cur, std::string_view desName,
                       std::int16_t des) {
  Text line(curName);
  line += IntToText(cur, 0);
  line += desName;
  line += IntToText(des, 0);
  JobLog.File.WriteLn(line);
}

}  // namespace

// WaitTicks belongs to the axis registers but is one of the positioning waits,
// whose resting shortcut it takes.
void WaitTicks(std::int16_t n) { WaitTicks(machine, n); }

void StopXNearTarget() { StopXNearTarget(machine); }
void PositionY() { PositionY(machine); }
void PositionYIfMoved() { PositionYIfMoved(machine); }
void PositionAndFlash() { PositionAndFlash(machine); }

// Targets first, then the flags, so the tick never sees the old targets as settled.
void SetApertureTargets(std::int16_t a, std::int16_t size) { SetApertureTargets(machine, a, size); }

// X is not compared: the flash pass leaves it at or just past its target.
void VerifyAxes() {
  if (Axes.acur == Axes.ades && Axes.ycur == Axes.ydes && Axes.hcur == Axes.hdes &&
      Axes.wcur == Axes.wdes) {
    return;
  }
  ReportPgError(PgError::AxesNotSet, 0);
  if (JobLog.IsOpen) {
    WriteRegisterPair("acur=", Axes.acur, " ades=", Axes.ades);
    WriteRegisterPair("hcur=", Axes.hcur, " hdes=", Axes.hdes);
    WriteRegisterPair("wcur=", Axes.wcur, " wdes=", Axes.wdes);
    WriteRegisterPair("ycur=", Axes.ycur, " ydes=", Axes.ydes);
  }
  if (!Switch5) AskContinue(JobAborted);
}
