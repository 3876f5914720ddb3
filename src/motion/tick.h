// tick.h - the per-tick aperture controller and the fast timer that runs it.
#pragma once

#include <cstdint>

// Runs once per tick from TimerInterrupt: steps A, H and W one move towards
// their targets, keeps the countdowns and the settled flag, advances the stage.
void ControllerTick();
// The timer vector's handler while the fast timer runs; never called directly.
void TimerInterrupt();
// Reprograms timer channel 0 to ticksPerSecond (0 keeps the rate) and installs
// TimerInterrupt on vector 8; every 22nd tick at 400 Hz goes to the old handler.
void StartFastTimer(unsigned ticksPerSecond, void (*tick)());
// Vector 8 back as it was and the standard rate (divisor 65536).
void StopFastTimer();

// Virtual time, with the aperture at rest: n ticks taken in one step, exactly
// as n calls of the tick would leave the registers, the timer chain and the
// emulated PC, with `extraStageSteps` stage steps of the foreground's tests
// besides the ticks' own. False (nothing done) where that cannot be said of
// the n ticks: real time, another tick routine or handler, the aperture
// moving, the stage counters wrapping, or the shortcut not turned on.
bool RestingTicks(std::uint64_t n, std::int64_t extraStageSteps);
// The shortcut on or off (off at start). The tools turn it on for their runs;
// the program's own virtual time replays every tick, so an interactive run
// keeps its pace.
void UseRestingTicks(bool on);
