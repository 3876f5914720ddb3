// units.h - the machine's units and fixed axis limits.
#pragma once

#include <cstdint>

// X, Y, W and H are counted in 0.00025 inch (4000 counts per inch); A in
// sixths of the data file's angle unit.
constexpr long double InchesPerCount = 0.00025L;
constexpr std::int16_t XYBaseMin = 0;      // stage extent, counts
constexpr std::int16_t XYBaseMax = 16000;  // 4.0000 inch
constexpr std::int16_t WHMin = 1;          // aperture width/height in data records, counts
constexpr std::int16_t WHMax = 480;
constexpr std::int16_t AMin = 0;           // aperture angle in data records, counts
constexpr std::int16_t AMax = 535;
