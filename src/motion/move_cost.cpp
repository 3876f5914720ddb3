// move_cost.cpp - PositionAndFlash and its tick replayed on plain values.
//
// The model follows positioning.cpp and tick.cpp step for step in virtual
// time (a wait pass is one tick; every XReached/YReached test is one stage
// step). Two shortcuts keep it cheap, both exact: a wait or a polling loop
// with the aperture at rest is advanced in one step, since a resting tick
// only counts the countdowns down and steps the stage.
#include "motion/move_cost.h"

#include "motion/axis_registers.h"
#include "state/job_state.h"
#include "state/wrap16.h"

namespace {

constexpr std::int16_t FlashRecoveryTicks = 50;
constexpr std::int16_t YSettleTicks = 200;
// Drive velocities, counts per stage step.
constexpr std::int16_t Fast = 2, Slow = 1, Reverse = -1, Stop = 0;

std::int16_t W16(std::int32_t v) { return Wrap16(v); }

bool Fits16(std::int64_t v) { return v >= -32768 && v <= 32767; }

class Model {
 public:
  Model(MoveState& s, const MoveTarget& t) : s_(s), t_(t) {}

  std::uint64_t Run() {
    PositionAndFlash();
    return ticks_;
  }

  // SetApertureTargets, the targets being t_'s aperture.
  std::uint64_t RunApertureSetting() {
    s_.quietTick = false;
    s_.settled = false;
    WaitUntilSettled();
    WaitTicks(8);
    return ticks_;
  }

 private:
  bool AtRest() const {
    return s_.settled && s_.quietTick && s_.astep == 0 && s_.hbias == 0 && s_.wbias == 0 &&
           s_.acur == t_.ades && s_.hcur == t_.hdes && s_.wcur == t_.wdes;
  }

  void AdvanceStage(std::int32_t steps) {
    s_.xcur = W16(s_.xcur + steps * s_.xvel);
    s_.ycur = W16(s_.ycur + steps * s_.yvel);
  }

  static void StepLinear(std::int16_t& cur, std::int16_t des, std::int16_t& bias, std::int16_t approach,
                         bool& quiet) {
    const std::int16_t d = W16(cur - des + bias);
    if (d == 0) {
      bias = 0;
    } else if (d < 0) {
      quiet = false;
      bias = approach;
      cur = W16(cur + (d >= -3 ? 1 : 4));
    } else {
      quiet = false;
      cur = W16(cur - (d <= 3 ? 1 : 4));
    }
  }

  // ControllerTick.
  void Tick() {
    ++ticks_;
    s_.settled = s_.quietTick;
    s_.quietTick = true;
    if (s_.flashRecovery != 0) s_.flashRecovery = W16(s_.flashRecovery - 1);
    if (waitCount_ != 0) waitCount_ = W16(waitCount_ - 1);
    if (s_.switchY && s_.ySettleTimer != 0) s_.ySettleTimer = W16(s_.ySettleTimer - 1);
    bool held;
    if (s_.settled) {
      s_.rampCount = -12;
      s_.rampDelay = -11;
      held = false;
    } else if (s_.rampCount < 0) {
      s_.rampCount = W16(s_.rampCount + 1);
      held = true;
    } else {
      held = false;
      s_.rampCount = s_.rampDelay;
      if (s_.rampDelay < 0) s_.rampDelay = W16(s_.rampDelay + 1);
    }
    bool quiet = true;
    if (held || s_.astep != 0) {
      s_.astep = 0;
      quiet = false;
    } else if (s_.acur != t_.ades) {
      quiet = false;
      if (s_.acur < t_.ades) {
        s_.astep = 2;
        s_.acur = W16(s_.acur + 1);
      } else {
        s_.astep = 1;
        s_.acur = W16(s_.acur - 1);
      }
    }
    StepLinear(s_.hcur, t_.hdes, s_.hbias, s_.approachBias, quiet);
    StepLinear(s_.wcur, t_.wdes, s_.wbias, s_.approachBias, quiet);
    s_.quietTick = quiet;
    if (!quiet) s_.settled = false;
    AdvanceStage(1);
  }

  // n resting ticks at once; `extraSteps` foreground stage steps go with them.
  void RestingTicks(std::uint64_t n, std::int32_t extraSteps) {
    ticks_ += n;
    s_.flashRecovery = CountedDown(s_.flashRecovery, n);
    waitCount_ = CountedDown(waitCount_, n);
    if (s_.switchY) s_.ySettleTimer = CountedDown(s_.ySettleTimer, n);
    s_.rampCount = -12;
    s_.rampDelay = -11;
    AdvanceStage(static_cast<std::int32_t>(n) + extraSteps);
  }

  // Skips the passes of a polling loop that cannot end it (see PassesBeforeTest).
  void SkipPasses(std::int16_t pos, std::int16_t k, std::int16_t des, std::int16_t vel, std::int32_t steps,
                  std::int32_t testAfter, bool untilReached) {
    if (!AtRest()) return;
    const std::int32_t p = PassesBeforeTest(W16(pos + k - des), vel, steps, testAfter, untilReached);
    if (p <= 0) return;
    const std::int64_t n = std::int64_t{p} * steps;
    if (!Fits16(s_.xcur + n * s_.xvel) || !Fits16(s_.ycur + n * s_.yvel)) return;
    RestingTicks(static_cast<std::uint64_t>(p), static_cast<std::int32_t>(n - p));
  }

  bool XReached(std::int16_t k) {
    AdvanceStage(1);
    return W16(s_.xcur + k - t_.xdes) >= 0;
  }
  bool YReached(std::int16_t k) {
    AdvanceStage(1);
    return W16(s_.ycur + k - t_.ydes) >= 0;
  }

  void WaitTicks(std::int16_t n) {
    waitCount_ = n;
    while (waitCount_ != 0) {
      if (AtRest()) {
        RestingTicks(static_cast<std::uint16_t>(waitCount_), 0);
        break;
      }
      Tick();
    }
  }

  void WaitUntilSettled() {
    while (!s_.settled) Tick();
  }

  void StopXNearTarget() {
    if (XReached(40) && !XReached(10)) s_.xvel = Stop;
  }

  void PositionY() {
    if (YReached(5)) {
      s_.yvel = Reverse;
      for (;;) {
        StopXNearTarget();
        if (!YReached(6)) break;
        Tick();
      }
    }
    s_.yvel = Fast;
    for (;;) {
      StopXNearTarget();
      (void)YReached(20);
      if (YReached(5)) break;
      Tick();
    }
    s_.xvel = Stop;
    s_.yvel = Slow;
    SkipPasses(s_.ycur, 1, t_.ydes, s_.yvel, 2, 1, true);
    while (!YReached(1)) Tick();
    s_.yvel = Stop;
    if (s_.switchY) s_.ySettleTimer = YSettleTicks;
    s_.ycur = t_.ydes;
    for (;;) {
      if (YReached(0)) break;
      if (s_.switchY && s_.ySettleTimer == 0) break;
      Tick();
    }
    if (s_.switchY && s_.ySettleTimer == 0) {
      s_.yvel = Reverse;
      while (YReached(10)) Tick();
      s_.yvel = Stop;
    }
    WaitTicks(80);
  }

  void PositionAndFlash() {
    WaitTicks(8);
    if (XReached(10)) {
      s_.xvel = Reverse;
    } else if (!XReached(40)) {
      s_.xvel = Fast;
    }
    if (t_.ydes != s_.ylast) {
      s_.ylast = t_.ydes;
      PositionY();
    }
    for (;;) {
      WaitTicks(8);
      if (XReached(10)) {
        s_.xvel = Reverse;
        SkipPasses(s_.xcur, 11, t_.xdes, s_.xvel, 2, 1, false);
        while (XReached(11)) Tick();
        continue;
      }
      s_.xvel = Fast;
      SkipPasses(s_.xcur, 1, t_.xdes, s_.xvel, 3, 2, true);
      for (;;) {
        (void)XReached(16);
        if (XReached(1)) break;
        Tick();
      }
      if (s_.ycur != t_.ydes) {
        s_.xvel = Stop;
        PositionY();
      } else if (s_.flashRecovery != 0) {
        s_.xvel = Stop;
        WaitUntilSettled();
      } else if (!s_.settled) {
        s_.xvel = Stop;
        WaitUntilSettled();
      } else {
        s_.xvel = Slow;
        SkipPasses(s_.xcur, 0, t_.xdes, s_.xvel, 2, 1, true);
        while (!XReached(0)) Tick();
        s_.xvel = Stop;
        s_.flashRecovery = FlashRecoveryTicks;
        return;  // the status never reports a missed flash
      }
    }
  }

  MoveState& s_;
  const MoveTarget& t_;
  std::int16_t waitCount_ = 0;
  std::uint64_t ticks_ = 0;
};

}  // namespace

std::int32_t PassesBeforeTest(std::int32_t relative, std::int32_t velocity, std::int32_t stepsPerPass,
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

std::uint64_t ApertureSettingTicks(MoveState& state, std::int16_t a, std::int16_t size) {
  const MoveTarget target{state.xcur, state.ycur, size, size, a};
  return Model(state, target).RunApertureSetting();
}

std::uint64_t PositionAndFlashTicks(MoveState& state, const MoveTarget& target) {
  return Model(state, target).Run();
}
