// positioning_internal.h - the Y approach, the X approach and the flash pass
// over either storage of the registers: the job runs them on the machine,
// the move cost on a plain copy, so both take the same ticks.
//
// Every wait is a busy-wait on values the tick changes or on the
// XReached/YReached tests (each of which also steps the stage model); every
// pass of such a loop is one WaitPoint: on the machine one tick in virtual
// time and a wait for the next tick in real time, on the copy one tick.
//
// `Motion` gives the registers and what positioning does besides them:
//   Registers()                   the register set
//   WaitPoint()                   one pass of a busy-wait
//   RestingTicks(n, extraSteps)   n ticks in one step with the aperture at
//                                 rest (see RestingTicks in tick.h), or false
//   DriveX(command), DriveY(command)
//   DisableInterrupts(), EnableInterrupts()
//   SwitchY()                     whether the Y settle time-out is on
//   ShowCurrent()                 the status panel's current values
//   PanelShown()                  whether the panel is refreshed at all
//   ReadDeviceStatus()            the board's status byte after a flash
//   ReportFault(code)             a machine fault, and the operator's answer
#pragma once

#include <cstdint>

#include "console/errors.h"
#include "motion/axis_registers_internal.h"
#include "state/wrap16.h"

// Full passes of a polling loop before its test can come true: each pass makes
// `stepsPerPass` stage steps (the loop's own XReached/YReached tests and the
// tick's) and the test is made after `testAfter` of them; the test is
// "position + k - target >= 0" (`untilReached`) or its negation. `relative` is
// position + k - target now, `velocity` counts per step. 0 when the loop may
// end within its first pass, or the motion cannot end it.
inline std::int32_t PassesBeforeTest(std::int32_t relative, std::int32_t velocity, std::int32_t stepsPerPass,
                              std::int32_t testAfter, bool untilReached) {
  if (stepsPerPass <= 0) return 0;
  if (untilReached) {
    if (velocity <= 0) return 0;
    const std::int64_t d = -std::int64_t{relative} - std::int64_t{testAfter} * velocity;
    if (d <= 0) return 0;
    const std::int64_t per = std::int64_t{stepsPerPass} * velocity;
    return static_cast<std::int32_t>((d + per - 1) / per);
  }
  if (velocity >= 0) return 0;
  const std::int64_t d = std::int64_t{relative} + std::int64_t{testAfter} * velocity;
  if (d < 0) return 0;
  const std::int64_t per = std::int64_t{stepsPerPass} * -velocity;
  return static_cast<std::int32_t>(d / per + 1);
}

namespace positioning {

// X drive commands.
inline constexpr std::uint8_t XFast = 0xDF;
inline constexpr std::uint8_t XSlow = 0xD7;
inline constexpr std::uint8_t XReverse = 0xEF;
inline constexpr std::uint8_t XStop = 0xFF;
// Y drive commands (0xEF is slow forward on Y).
inline constexpr std::uint8_t YFast = 0xF7;
inline constexpr std::uint8_t YSlow = 0xEF;
inline constexpr std::uint8_t YReverse = 0xFB;
inline constexpr std::uint8_t YApproachStop = 0xCF;

inline constexpr std::int16_t YSettleTicks = 200;       // 500 ms, only with the Y switch
inline constexpr std::int16_t FlashRecoveryTicks = 50;  // 125 ms between flashes
inline constexpr std::uint8_t FlashNotDetected = 0x80;  // status bit 7

}  // namespace positioning

// Lasts between n - 1 and n tick periods: the first decrement may come at once.
template <class Motion>
void WaitTicks(Motion& m, std::int16_t n) {
  auto& r = m.Registers();
  m.DisableInterrupts();
  r.waitCount = n;
  m.EnableInterrupts();
  while (r.waitCount != 0) {
    // The aperture at rest: the rest of the wait in one step.
    if (m.RestingTicks(static_cast<std::uint16_t>(r.waitCount.load()), 0)) break;
    m.WaitPoint();
  }
}

template <class Motion>
void WaitUntilSettled(Motion& m) {
  while (!m.Registers().settled) m.WaitPoint();
}

// One aperture setting: the targets, the wait for the tick to settle them,
// and 8 ticks more.
template <class Motion>
void SetApertureTargets(Motion& m, std::int16_t a, std::int16_t size) {
  auto& r = m.Registers();
  r.ades = a;
  r.hdes = size;
  r.wdes = size;
  r.quietTick = false;
  r.settled = false;
  WaitUntilSettled(m);
  WaitTicks(m, 8);
}

// The aperture at rest: the passes of a polling loop that cannot end it (at
// most `limit`), taken in one step. Each pass makes `stepsPerPass` stage
// steps, its tests' and the tick's, and the loop's test of `k` on X or Y comes
// after `testAfter` of them (see PassesBeforeTest). Only loops whose passes do
// nothing else are skipped so.
template <class Motion>
void SkipPasses(Motion& m, bool onX, std::int16_t k, std::int32_t stepsPerPass, std::int32_t testAfter,
                bool untilReached, std::int32_t limit = 0x7FFFFFFF) {
  auto& r = m.Registers();
  const std::int16_t at = onX ? r.xcur : r.ycur;
  const std::int16_t target = onX ? r.xdes : r.ydes;
  const std::int16_t velocity = onX ? r.xvel : r.yvel;
  std::int32_t passes = PassesBeforeTest(Wrap16(at + k - target), velocity, stepsPerPass, testAfter, untilReached);
  if (passes > limit) passes = limit;
  if (passes <= 0) return;
  (void)m.RestingTicks(static_cast<std::uint64_t>(passes), std::int64_t{passes} * (stepsPerPass - 1));
}

// Stops X when it is 11 to 40 counts short of its target.
template <class Motion>
void StopXNearTarget(Motion& m) {
  auto& r = m.Registers();
  if (XReached(r, 40) && !XReached(r, 10)) m.DriveX(positioning::XStop);
}

// The Y approach. Y always makes its final approach from below: a Y at, above
// or less than 5 counts below its target first backs off to more than 6
// short; then fast forward to 5 short, slow forward to 1 short, stop, and the
// counter takes the target (the slow approach stops one count short). X keeps
// whatever drive the caller gave it until StopXNearTarget catches it 11 to 40
// counts short, and is stopped before the slow phase in any case.
template <class Motion>
void PositionY(Motion& m) {
  using namespace positioning;
  auto& r = m.Registers();
  if (YReached(r, 5)) {
    m.DriveY(YReverse);
    for (;;) {
      StopXNearTarget(m);
      m.ShowCurrent();
      if (!YReached(r, 6)) break;
      m.WaitPoint();
    }
  }

  m.DriveY(YFast);
  for (;;) {
    StopXNearTarget(m);
    if (!YReached(r, 20)) m.ShowCurrent();
    if (YReached(r, 5)) break;
    m.WaitPoint();
  }

  m.DriveX(XStop);
  m.DriveY(YSlow);
  SkipPasses(m, false, 1, 2, 1, true);
  while (!YReached(r, 1)) m.WaitPoint();
  m.DriveY(YApproachStop);

  if (m.SwitchY()) {
    m.DisableInterrupts();
    r.ySettleTimer = YSettleTicks;
    m.EnableInterrupts();
  }
  // Between ticks: a tick's stage step reads and rewrites ycur, and a store
  // landing inside it would be lost, leaving Y a count short for ever.
  m.DisableInterrupts();
  r.ycur = r.ydes.load();
  m.EnableInterrupts();

  // Settle: Y at its target, or with the Y switch until the time-out runs out.
  for (;;) {
    if (YReached(r, 0)) break;
    if (m.SwitchY() && r.ySettleTimer == 0) break;
    m.WaitPoint();
  }
  if (m.SwitchY() && r.ySettleTimer == 0) {
    m.DriveY(YReverse);
    while (YReached(r, 10)) m.WaitPoint();
    m.DriveY(YApproachStop);
  }

  WaitTicks(m, 80);
}

// PositionY only when ydes differs from the Y target last positioned for.
template <class Motion>
void PositionYIfMoved(Motion& m) {
  auto& r = m.Registers();
  if (r.ydes == r.ylast) return;
  r.ylast = r.ydes.load();
  PositionY(m);
}

// Each pass that does not flash leaves X at or near its target; the next pass
// backs it off to more than 11 counts short and brings it in again fast, so
// the flash pass always crosses the target from below at slow speed, after a
// fast approach that ended 1 count short or closer.
template <class Motion>
void PositionAndFlash(Motion& m) {
  using namespace positioning;
  auto& r = m.Registers();
  bool done = false;
  int flashAttempts = 0;
  int yCorrections = 0;

  WaitTicks(m, 8);
  if (XReached(r, 10)) {
    m.DriveX(XReverse);
  } else if (!XReached(r, 40)) {
    m.DriveX(XFast);
  }
  PositionYIfMoved(m);

  while (!done) {
    WaitTicks(m, 8);
    if (XReached(r, 10)) {
      m.DriveX(XReverse);
      SkipPasses(m, true, 11, 2, 1, false);
      while (XReached(r, 11)) m.WaitPoint();
      continue;
    }

    m.DriveX(XFast);
    // The status panel follows X while it is more than 16 counts short: the
    // last pass that shows it is left to the loop.
    SkipPasses(m, true, 1, 3, 2, true,
               m.PanelShown() ? PassesBeforeTest(Wrap16(r.xcur + 16 - r.xdes), r.xvel, 3, 1, true) - 1
                              : 0x7FFFFFFF);
    for (;;) {
      if (!XReached(r, 16)) m.ShowCurrent();
      if (XReached(r, 1)) break;
      m.WaitPoint();
    }

    if (r.ycur != r.ydes) {
      if (++yCorrections > 10) {
        m.ReportFault(PgError::YMovedDuringX);
        yCorrections = 0;
      }
      m.DriveX(XStop);
      PositionY(m);
    } else if (r.flashRecovery != 0) {
      m.DriveX(XStop);
      WaitUntilSettled(m);
    } else if (!r.settled) {
      m.DriveX(XStop);
      for (;;) {
        m.ShowCurrent();
        if (r.settled) break;
        m.WaitPoint();
      }
    } else {
      m.DriveX(XSlow);
      SkipPasses(m, true, 0, 2, 1, true);
      while (!XReached(r, 0)) m.WaitPoint();
      m.DriveX(XStop);
      r.flashRecovery = FlashRecoveryTicks;
      if ((m.ReadDeviceStatus() & FlashNotDetected) == 0) {
        done = true;
      } else if (++flashAttempts > 3) {
        m.ReportFault(PgError::FlashNotDetected);
        flashAttempts = 0;
      }
    }
  }
}
