// aperture.h - the fixed aperture settings run at the start and end of every job.
#pragma once

#include <cstdint>

// H = W after the initial setting, counts; records that give no H or W are
// exposed with it.
constexpr std::int16_t ConfiguredApertureSize = 481;

struct ApertureSettingStep {
  std::int16_t a, size;
};

// What a finished job runs through, with no approach bias: the last
// record's aperture back to (4, 481) and once round the initial setting.
inline constexpr ApertureSettingStep FinalApertureSettings[] = {
    {4, ConfiguredApertureSize}, {1, 496}, {0, 497}, {4, ConfiguredApertureSize}};

// Forces the counters (A 541, H = W = 0) and drives A, H and W through
// (0, 497), (1, 496), (4, 481); records then approach H and W from above.
void ConfigureInitialAperture();
// FinalApertureSettings.
void ConfigureFinalAperture();
