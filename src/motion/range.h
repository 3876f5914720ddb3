// range.h - the X-Y window that records may address, from the range widening.
#pragma once

#include "state/range.h"

// XYMin/XYMax from XYRangePercent: the base extent widened by
// XYBaseMax * percent div 100 on both sides.
void ComputeXYRange();
