// merge.h - union of axis-parallel rings and boxes into figures, through
// Boost.Polygon's 90-degree polygon sets. Overlaps disappear, and so do the
// zero-width cuts by which GDSII joins a hole to its outline.
#pragma once

#include <vector>

#include "fracture/geometry.h"

namespace fracture {

// Rings may be in either orientation, overlap each other and touch
// themselves along a keyhole cut; every ring must be axis-parallel. The
// figures come back normalised (outer counter-clockwise, holes clockwise).
std::vector<Figure> MergeRings(const std::vector<Ring>& rings);
std::vector<Figure> MergeBoxes(const std::vector<Rect>& boxes);

// The union as non-overlapping boxes (Boost's own slicing of the set).
std::vector<Rect> UnionBoxes(const std::vector<Rect>& boxes);

// Area of the union of boxes, exact.
__int128 UnionArea(const std::vector<Rect>& boxes);

// Difference of two regions given as boxes: what lies in `a` and not in
// `b`, as non-overlapping boxes.
std::vector<Rect> BoxesMinus(const std::vector<Rect>& a, const std::vector<Rect>& b);

// What lies in both, as non-overlapping boxes.
std::vector<Rect> BoxesAnd(const std::vector<Rect>& a, const std::vector<Rect>& b);
// What lies within the frame and outside every figure (the gaps between
// them and their holes), sliced into boxes that each reach from one edge
// to the facing one: along X (each box's left and right sides lie on the
// region's edges) or, with along_x false, along Y.
std::vector<Rect> GapSlices(const std::vector<Figure>& figures, const Rect& frame, bool along_x);

}  // namespace fracture
