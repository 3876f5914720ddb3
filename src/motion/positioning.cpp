// positioning.cpp - the Y approach, the X approach and flash pass, the wait for
// the aperture, and the check after each flash.
//
// Every wait here is a busy-wait on values the tick changes or on the
// XReached/YReached tests (each of which also steps the stage model); every
// pass of such a loop goes through host::WaitPoint, so a pass is one tick in
// virtual time and a wait for the next tick in real time.
#include "motion/positioning.h"

#include "console/errors.h"
#include "console/format.h"
#include "console/job_checks.h"
#include "host/pc.h"
#include "motion/axis_registers.h"
#include "motion/move_cost.h"
#include "motion/status_panel.h"
#include "motion/tick.h"
#include "state/job_state.h"

namespace {

// X drive commands.
constexpr std::uint8_t XFast = 0xDF;
constexpr std::uint8_t XSlow = 0xD7;
constexpr std::uint8_t XReverse = 0xEF;
constexpr std::uint8_t XStop = 0xFF;
// Y drive commands (0xEF is slow forward on Y).
constexpr std::uint8_t YFast = 0xF7;
constexpr std::uint8_t YSlow = 0xEF;
constexpr std::uint8_t YReverse = 0xFB;
constexpr std::uint8_t YApproachStop = 0xCF;

constexpr std::int16_t YSettleTicks = 200;  // 500 ms, only with the Y switch
constexpr std::int16_t FlashRecoveryTicks = 50;  // 125 ms between flashes
constexpr std::uint8_t FlashNotDetected = 0x80;  // status bit 7

void WaitUntilSettled() {
  while (!Axes.settled) host::WaitPoint();
}

// Virtual time, the aperture at rest: the passes of a polling loop that
// cannot end it (at most `limit`), taken in one step. Each pass makes
// `stepsPerPass` stage steps, its tests' and the tick's, and the loop's test
// of `k` on X or Y comes after `testAfter` of them (see PassesBeforeTest).
// Only loops whose passes do nothing else are skipped so.
void SkipPasses(bool onX, std::int16_t k, std::int32_t stepsPerPass, std::int32_t testAfter, bool untilReached,
                std::int32_t limit = 0x7FFFFFFF) {
  const std::int16_t at = onX ? Axes.xcur : Axes.ycur;
  const std::int16_t target = onX ? Axes.xdes : Axes.ydes;
  const std::int16_t velocity = onX ? Axes.xvel : Axes.yvel;
  std::int32_t passes = PassesBeforeTest(Wrap16(at + k - target), velocity, stepsPerPass, testAfter, untilReached);
  if (passes > limit) passes = limit;
  if (passes <= 0) return;
  (void)RestingTicks(static_cast<std::uint64_t>(passes), std::int64_t{passes} * (stepsPerPass - 1));
}

void WriteRegisterPair(std::string_view curName, std::int16_t cur, std::string_view desName,
                       std::int16_t des) {
  Text line(curName);
  line += IntToText(cur, 0);
  line += desName;
  line += IntToText(des, 0);
  JobLog.File.WriteLn(line);
}

}  // namespace

void StopXNearTarget() {
  if (XReached(40) && !XReached(10)) DriveX(XStop);
}

// The Y approach. Y always makes its final approach from below: a Y at, above
// or less than 5 counts below its target first backs off to more than 6
// short; then fast forward to 5 short, slow forward to 1 short, stop, and the
// counter takes the target (the slow approach stops one count short). X keeps
// whatever drive the caller gave it until StopXNearTarget catches it 11 to 40
// counts short, and is stopped before the slow phase in any case.
void PositionY() {
  if (YReached(5)) {
    DriveY(YReverse);
    for (;;) {
      StopXNearTarget();
      ShowCurrent(false);
      if (!YReached(6)) break;
      host::WaitPoint();
    }
  }

  DriveY(YFast);
  for (;;) {
    StopXNearTarget();
    if (!YReached(20)) ShowCurrent(false);
    if (YReached(5)) break;
    host::WaitPoint();
  }

  DriveX(XStop);
  DriveY(YSlow);
  SkipPasses(false, 1, 2, 1, true);
  while (!YReached(1)) host::WaitPoint();
  DriveY(YApproachStop);

  if (SwitchY) {
    host::DisableInterrupts();
    Axes.ySettleTimer = YSettleTicks;
    host::EnableInterrupts();
  }
  // Between ticks: a tick's stage step reads and rewrites ycur, and a store
  // landing inside it would be lost, leaving Y a count short for ever.
  host::DisableInterrupts();
  Axes.ycur = Axes.ydes.load();
  host::EnableInterrupts();

  // Settle: Y at its target, or with the Y switch until the time-out runs out.
  for (;;) {
    if (YReached(0)) break;
    if (SwitchY && Axes.ySettleTimer == 0) break;
    host::WaitPoint();
  }
  if (SwitchY && Axes.ySettleTimer == 0) {
    DriveY(YReverse);
    while (YReached(10)) host::WaitPoint();
    DriveY(YApproachStop);
  }

  WaitTicks(80);
}

void PositionYIfMoved() {
  if (Axes.ydes == Axes.ylast) return;
  Axes.ylast = Axes.ydes.load();
  PositionY();
}

// Each pass that does not flash leaves X at or near its target; the next pass
// backs it off to more than 11 counts short and brings it in again fast, so
// the flash pass always crosses the target from below at slow speed, after a
// fast approach that ended 1 count short or closer.
void PositionAndFlash() {
  bool done = false;
  int flashAttempts = 0;
  int yCorrections = 0;

  WaitTicks(8);
  if (XReached(10)) {
    DriveX(XReverse);
  } else if (!XReached(40)) {
    DriveX(XFast);
  }
  PositionYIfMoved();

  while (!done) {
    WaitTicks(8);
    if (XReached(10)) {
      DriveX(XReverse);
      SkipPasses(true, 11, 2, 1, false);
      while (XReached(11)) host::WaitPoint();
      continue;
    }

    DriveX(XFast);
    // The status panel follows X while it is more than 16 counts short: the
    // last pass that shows it is left to the loop.
    SkipPasses(true, 1, 3, 2, true,
               PanelShown() ? PassesBeforeTest(Wrap16(Axes.xcur + 16 - Axes.xdes), Axes.xvel, 3, 1, true) - 1
                            : 0x7FFFFFFF);
    for (;;) {
      if (!XReached(16)) ShowCurrent(false);
      if (XReached(1)) break;
      host::WaitPoint();
    }

    if (Axes.ycur != Axes.ydes) {
      if (++yCorrections > 10) {
        ReportPgError(PgError::YMovedDuringX, 0);
        AskContinue(JobAborted);
        yCorrections = 0;
      }
      DriveX(XStop);
      PositionY();
    } else if (Axes.flashRecovery != 0) {
      DriveX(XStop);
      WaitUntilSettled();
    } else if (!Axes.settled) {
      DriveX(XStop);
      for (;;) {
        ShowCurrent(false);
        if (Axes.settled) break;
        host::WaitPoint();
      }
    } else {
      DriveX(XSlow);
      SkipPasses(true, 0, 2, 1, true);
      while (!XReached(0)) host::WaitPoint();
      DriveX(XStop);
      Axes.flashRecovery = FlashRecoveryTicks;
      if ((ReadDeviceStatus() & FlashNotDetected) == 0) {
        done = true;
      } else if (++flashAttempts > 3) {
        ReportPgError(PgError::FlashNotDetected, 0);
        AskContinue(JobAborted);
        flashAttempts = 0;
      }
    }
  }
}

// Targets first, then the flags, so the tick never sees the old targets as settled.
void SetApertureTargets(std::int16_t a, std::int16_t size) {
  Axes.ades = a;
  Axes.hdes = size;
  Axes.wdes = size;
  Axes.quietTick = false;
  Axes.settled = false;
  WaitUntilSettled();
  WaitTicks(8);
}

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
