// staircase.h - a Manhattan stand-in for a polygon with slanted edges: the
// cells of a STEP grid whose centres lie inside it.
//
// The grid is the stage's own (cell edges on multiples of STEP counts from
// the stage origin, so on even counts when STEP is even). A cell is kept when
// its centre lies inside the polygon (even-odd rule, so a keyhole's hole
// stays out; a centre exactly on a crossing counts as right of it). Every point of a kept cell lies within STEP/2 of its centre
// in x and in y, so every point the stand-in adds or drops lies within
// STEP/2 in x and y (at most 0.71 STEP away) of the true edge: the stand-in's
// outline stays within STEP counts of the true one.
#pragma once

#include <cstdint>
#include <vector>

#include "fracture/geometry.h"
#include "fracture/scale.h"

namespace fracture {

// Appends the kept cells of one ring (database units, mapped to counts by
// mx and my) as boxes in counts, one row of cells at a time (runs of cells
// in a row become one box). step > 0 and even.
void StaircaseRing(const Ring& ring, const AxisMap& mx, const AxisMap& my, std::int64_t step,
                   std::vector<Rect>& out);

// Area between slanted rings (their union, in counts) and boxes, in square
// counts: the area the stand-in changed. Computed on a grid of 1/16 count,
// so it is exact to about that.
double AreaBetween(const std::vector<Ring>& rings, const AxisMap& mx, const AxisMap& my,
                   const std::vector<Rect>& boxes);

}  // namespace fracture
