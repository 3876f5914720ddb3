// sweep.h - the upward sweep that reads boxes off an axis-parallel region
// cut by extra segments, the two sweep-line slicings built on it, and the
// horizontal ray shooting the exact partition uses to find its chords.
#pragma once

#include <cstdint>
#include <vector>

#include "fracture/geometry.h"

namespace fracture {

// Reads the boxes of a region off an upward sweep. The region is given by
// its boundary: vertical edges go into `walls` and horizontal edges into
// `boundary`. Extra vertical cuts go into `walls` too; extra horizontal cuts
// into `cuts`. A box goes on upward while both its side walls go on and no
// horizontal edge or cut overlaps its inside; where either happens it ends
// and new boxes start. The boxes never overlap and cover the region exactly;
// when every face of the cut region is a rectangle they are those faces.
void SweepBoxes(const std::vector<VSeg>& walls, const std::vector<HSeg>& boundary,
                const std::vector<HSeg>& cuts, std::vector<Rect>& out);

// Which way a slicing cuts: along X gives horizontal strips (every cut is a
// horizontal line from a concave corner), along Y vertical strips.
enum class SliceAxis { X, Y };

// The sweep-line slicing of a figure, or of any set of figures that do not
// overlap (their edges together): a box goes on while both its side edges go
// on and is cut where the outline changes.
void SliceEdges(std::vector<HSeg> horizontal, std::vector<VSeg> vertical, SliceAxis axis,
                std::vector<Rect>& out);
void SliceFigure(const Figure& figure, SliceAxis axis, std::vector<Rect>& out);

// A horizontal ray from (x, y) towards +x (dir > 0) or -x (dir < 0).
struct Ray {
  std::int64_t x = 0, y = 0;
  int dir = 1;
};

// Where a ray first meets an obstacle (a vertical segment whose closed span
// holds the ray's y, strictly beyond the ray's start). `through` is set when
// some obstacle at that x holds y strictly inside its span (the ray meets the
// middle of an edge rather than an end point).
struct RayHit {
  bool found = false;
  std::int64_t x = 0;
  bool through = false;
};

// Shoots all rays at once with one sweep over y: O((n + m) log n).
void ShootRays(const std::vector<VSeg>& obstacles, const std::vector<Ray>& rays,
               std::vector<RayHit>& hits);

// Swaps x and y.
inline HSeg Transposed(const VSeg& v) { return {v.x, v.y0, v.y1}; }
inline VSeg Transposed(const HSeg& h) { return {h.y, h.x0, h.x1}; }
inline Rect Transposed(const Rect& r) { return {r.y0, r.x0, r.y1, r.x1}; }

}  // namespace fracture
