// positioning.h - moving the stage and the aperture to a record and firing one flash.
#pragma once

#include <cstdint>

// One complete fast-slow Y approach to ydes, always ending from below.
void PositionY();
// PositionY only when ydes differs from the Y target last positioned for.
void PositionYIfMoved();
// Stops X when it is 11 to 40 counts short of its target.
void StopXNearTarget();
// Y, then X from below, the aperture settled, one slow flash pass across the
// target; returns when a flash has been made and detected.
void PositionAndFlash();
// New aperture targets (A, and H = W = size); waits until settled, then 8 ticks.
void SetApertureTargets(std::int16_t a, std::int16_t size);
// After a flash: A, Y, H and W at their targets, else a fault report.
void VerifyAxes();
