// aperture.h - the fixed aperture settings run at the start and end of every job.
#pragma once

#include <cstdint>

// H = W after the initial setting, counts; records that give no H or W are
// exposed with it.
constexpr std::int16_t ConfiguredApertureSize = 481;

// Forces the counters (A 541, H = W = 0) and drives A, H and W through
// (0, 497), (1, 496), (4, 481); records then approach H and W from above.
void ConfigureInitialAperture();
// (4, 481), (1, 496), (0, 497), (4, 481) with no approach bias.
void ConfigureFinalAperture();
