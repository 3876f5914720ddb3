// range.cpp - the X-Y window and offset values, and their conversions.
#include "motion/range.h"

#include <cfenv>
#include <cmath>
#include <cstdio>

std::int16_t XYRangePercent = 0;
std::int32_t XYMin = XYBaseMin;
std::int32_t XYMax = XYBaseMax;
std::int32_t XOffset = 0;
std::int32_t YOffset = 0;

void ComputeXYRange() {
  const std::int32_t widen = std::int32_t{XYBaseMax} * XYRangePercent / 100;
  XYMin = XYBaseMin - widen;
  XYMax = XYBaseMax + widen;
}

std::optional<std::int32_t> CountsFromInches(long double inches) {
  const long double counts = inches / InchesPerCount;
  if (!std::isfinite(counts)) return std::nullopt;
  // nearbyint rounds ties to even in the default rounding mode.
  const long double rounded = std::nearbyintl(counts);
  if (rounded < -2147483648.0L || rounded > 2147483647.0L) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

Str<32> InchesText(std::int32_t counts) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%8.5Lf", static_cast<long double>(counts) * InchesPerCount);
  return Str<32>(buf);
}
