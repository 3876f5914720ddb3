// range.h - the X-Y window that records may address and the operator's X-Y
// offset. All written by the foreground only (switches, the R and ^O commands).
#pragma once

#include <cstdint>

#include "state/units.h"

extern std::int16_t XYRangePercent;  // 0..5, widening of the stage extent each way
extern std::int32_t XYMin;           // counts, computed from XYRangePercent
extern std::int32_t XYMax;
extern std::int32_t XOffset;         // counts, added to every parsed X
extern std::int32_t YOffset;         // counts, added to every parsed Y

// No widening, no offset.
void ResetRangeValues();
