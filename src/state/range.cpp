// range.cpp - the X-Y window and offset values; they live for the whole run.
#include "state/range.h"

std::int16_t XYRangePercent = 0;
std::int32_t XYMin = XYBaseMin;
std::int32_t XYMax = XYBaseMax;
std::int32_t XOffset = 0;
std::int32_t YOffset = 0;

void ResetRangeValues() {
  XYRangePercent = 0;
  XYMin = XYBaseMin;
  XYMax = XYBaseMax;
  XOffset = 0;
  YOffset = 0;
}
