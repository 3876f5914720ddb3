// range.h - the X-Y window that records may address and the operator's X-Y offset.
#pragma once

#include <cstdint>
#include <optional>

#include "host/str.h"
#include "motion/units.h"

extern std::int16_t XYRangePercent;  // 0..5, widening of the stage extent each way
extern std::int32_t XYMin;           // counts, computed by ComputeXYRange
extern std::int32_t XYMax;
extern std::int32_t XOffset;         // counts, added to every parsed X
extern std::int32_t YOffset;         // counts, added to every parsed Y

// XYMin/XYMax from XYRangePercent: the base extent widened by
// XYBaseMax * percent div 100 on both sides.
void ComputeXYRange();

// Inches to counts, nearest with ties to even; empty when the count does not
// fit 32 bits (or the value is not finite).
std::optional<std::int32_t> CountsFromInches(long double inches);
// Counts shown in inches: 5 decimals right-aligned in 8 characters.
Str<32> InchesText(std::int32_t counts);
