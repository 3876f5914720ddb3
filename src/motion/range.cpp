// range.cpp - the X-Y window from the range widening.
#include "motion/range.h"

void ComputeXYRange() {
  const std::int32_t widen = std::int32_t{XYBaseMax} * XYRangePercent / 100;
  XYMin = XYBaseMin - widen;
  XYMax = XYBaseMax + widen;
}
