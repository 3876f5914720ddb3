// axis_registers_testing.h - what tests observe of the device operations.
#pragma once

#include <cstdint>

#include "motion/axis_registers.h"

// The observer is called after every drive command; LastApertureSteps
// gives the last step byte written.
using DriveObserver = void (*)(char axis, std::uint8_t command);
void SetDriveObserver(DriveObserver observer);
std::uint8_t LastApertureSteps();
