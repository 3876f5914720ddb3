// tick.h - the per-tick aperture controller and the fast timer that runs it.
#pragma once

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
