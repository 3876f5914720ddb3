// move_cost.cpp - PositionAndFlash and its tick on a plain copy of the
// registers.
//
// The copy runs the job's own positioning and tick code (positioning_internal.h,
// tick_internal.h) in virtual time: a wait pass is one tick, every
// XReached/YReached test one stage step, and a wait or a polling loop with
// the aperture at rest is taken in one step, as the job's own shortcut does.
// The board is left out: nothing is strobed or written, and the status byte
// says every flash was seen, as the inert board's does.
#include "motion/move_cost.h"

#include "motion/aperture.h"
#include "motion/axis_registers.h"
#include "motion/axis_registers_internal.h"
#include "motion/positioning_internal.h"
#include "motion/tick_internal.h"
#include "state/job_state.h"

namespace {

// What the tick and the approaches run on here: the registers taken from a
// MoveState and a MoveTarget, and the ticks they take counted.
class CopyMotion {
 public:
  CopyMotion(const MoveState& s, const MoveTarget& t) : switchY_(s.switchY) {
    r_.xdes = t.xdes;
    r_.ydes = t.ydes;
    r_.hdes = t.hdes;
    r_.wdes = t.wdes;
    r_.ades = t.ades;
    r_.xcur = s.xcur;
    r_.ycur = s.ycur;
    r_.xvel = s.xvel;
    r_.yvel = s.yvel;
    r_.ylast = s.ylast;
    r_.acur = s.acur;
    r_.hcur = s.hcur;
    r_.wcur = s.wcur;
    r_.astep = s.astep;
    r_.hbias = s.hbias;
    r_.wbias = s.wbias;
    r_.approachBias = s.approachBias;
    r_.rampDelay = s.rampDelay;
    r_.rampCount = s.rampCount;
    r_.settled = s.settled;
    r_.quietTick = s.quietTick;
    r_.flashRecovery = s.flashRecovery;
    r_.ySettleTimer = s.ySettleTimer;
  }

  void Into(MoveState& s) const {
    s.xcur = r_.xcur;
    s.ycur = r_.ycur;
    s.xvel = r_.xvel;
    s.yvel = r_.yvel;
    s.ylast = r_.ylast;
    s.acur = r_.acur;
    s.hcur = r_.hcur;
    s.wcur = r_.wcur;
    s.astep = r_.astep;
    s.hbias = r_.hbias;
    s.wbias = r_.wbias;
    s.rampDelay = r_.rampDelay;
    s.rampCount = r_.rampCount;
    s.settled = r_.settled;
    s.quietTick = r_.quietTick;
    s.flashRecovery = r_.flashRecovery;
    s.ySettleTimer = r_.ySettleTimer;
  }

  std::uint64_t Ticks() const { return ticks_; }

  // What the tick and positioning take from their Motion.
  PlainRegisters& Registers() { return r_; }
  bool SwitchY() const { return switchY_; }
  static void Strobe() {}
  static void WriteApertureSteps(std::uint8_t) {}
  void WaitPoint() {
    ControllerTick(*this);
    ++ticks_;
  }
  bool RestingTicks(std::uint64_t n, std::int64_t extraStageSteps) {
    if (!ApertureAtRest(r_) || !StageFits(r_, static_cast<std::int64_t>(n) + extraStageSteps)) return false;
    TakeRestingTicks(*this, n, extraStageSteps);
    ticks_ += n;
    return true;
  }
  void DriveX(std::uint8_t command) { SetXVelocity(r_.xvel, command); }
  void DriveY(std::uint8_t command) { SetYVelocity(r_.yvel, command); }
  static void DisableInterrupts() {}
  static void EnableInterrupts() {}
  static void ShowCurrent() {}
  static bool PanelShown() { return false; }
  static std::uint8_t ReadDeviceStatus() { return 0; }
  // Not reached: the stage model keeps Y where its approach left it, and the
  // board's status never reports a missed flash.
  static void ReportFault(PgError) {}

 private:
  PlainRegisters r_;
  bool switchY_;
  std::uint64_t ticks_ = 0;
};

}  // namespace

// Loads the registers one after another without a lock; a caller that needs them all from the same
// tick must hold the tick off.
MoveState CurrentMoveState() {
  MoveState s;
  s.xcur = Axes.xcur;
  s.ycur = Axes.ycur;
  s.xvel = Axes.xvel;
  s.yvel = Axes.yvel;
  s.ylast = Axes.ylast;
  s.acur = Axes.acur;
  s.hcur = Axes.hcur;
  s.wcur = Axes.wcur;
  s.astep = Axes.astep;
  s.hbias = Axes.hbias;
  s.wbias = Axes.wbias;
  s.approachBias = Axes.approachBias;
  s.rampDelay = Axes.rampDelay;
  s.rampCount = Axes.rampCount;
  s.settled = Axes.settled;
  s.quietTick = Axes.quietTick;
  s.flashRecovery = Axes.flashRecovery;
  s.ySettleTimer = Axes.ySettleTimer;
  s.switchY = SwitchY;
  return s;
}

// Flattened: with the approaches, the waits and the tick inlined into this
// one function, a move is priced in about two thirds of the time.
[[gnu::flatten]] std::uint64_t PositionAndFlashTicks(MoveState& state, const MoveTarget& target) {
  CopyMotion copy(state, target);
  PositionAndFlash(copy);
  copy.Into(state);
  return copy.Ticks();
}

std::uint64_t ApertureSettingTicks(MoveState& state, std::int16_t a, std::int16_t size) {
  CopyMotion copy(state, MoveTarget{state.xcur, state.ycur, size, size, a});
  SetApertureTargets(copy, a, size);
  copy.Into(state);
  return copy.Ticks();
}

std::uint64_t FinalConfigurationTicks(MoveState state) {
  state.approachBias = 0;
  std::uint64_t ticks = 0;
  for (const ApertureSettingStep& s : FinalApertureSettings) ticks += ApertureSettingTicks(state, s.a, s.size);
  return ticks;
}
