// verify.h - the XOR check of a set of flashes against the region they
// should expose: what differs, where, and what is exposed more than once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fracture/flashes.h"
#include "fracture/geometry.h"

namespace fracture {

struct XorReport {
  __int128 missing_area = 0;  // in the target, exposed by no flash
  __int128 extra_area = 0;    // exposed, not in the target
  __int128 double_area = 0;   // exposed more than once
  std::vector<Rect> first_differences;  // bounding boxes of the first few differing pieces
  std::vector<Rect> first_doubles;      // and of the first few doubly exposed ones
  __int128 XorArea() const { return missing_area + extra_area; }
  bool Clean() const { return XorArea() == 0 && double_area == 0; }
};

// Compares the target (figures, any unit) with flashes given as rings in the
// same unit: an upright flash as its four corners, a turned one as any
// polygon. When every flash is axis-parallel the check is exact; otherwise
// slanted crossings are rounded to the unit grid by the polygon set.
// `double_area` is the area covered by two or more flashes (exact for
// axis-parallel flashes; otherwise the sum of flash areas less the area of
// their union, which counts a triple layer twice).
XorReport CompareFlashes(const std::vector<Figure>& target, const std::vector<Ring>& flashes,
                         std::size_t max_boxes = 5);

// Turned flashes against the true outline (figures on the grid of
// 1/AngleFine count, see angles.h), each flash rebuilt from its record
// values by the shared flash model. Areas are in square fine units. The
// largest distance is how far the flashes' outline strays from the true
// one: the largest distance from a point exposed outside the figure to the
// figure, or from a point of the figure left unexposed to the nearest
// exposed point. It is found by sampling every differing piece on its
// edges and inside at 1/8 count (coarser inside a large piece), so it is
// exact to within `resolution` counts.
struct TurnedReport {
  __int128 missing_area = 0, extra_area = 0, double_area = 0;  // square fine units
  double largest = 0;          // counts
  double where_x = 0, where_y = 0;  // counts: where the largest distance is
  bool where_outside = false;  // there an exposed point outside the figure
  double resolution = 0;       // counts
  std::vector<Rect> first_differences;  // fine units
  std::vector<Rect> first_doubles;      // fine units
};
TurnedReport CompareTurned(const std::vector<Figure>& target_fine, const std::vector<Flash>& flashes,
                           std::size_t max_boxes = 5);

// What the geometry needs of the double exposure, judged pair by pair from
// the flashes alone. Two flashes whose axes differ by d (0 to 45 degrees)
// and whose longer sides are at least l long (the shorter of the two) can
// be made to meet only in a wedge of l^2 tan(d) / 2, and whole counts of
// placement cost a seam of (2 + 2 TOL) l: the allowance of the pair.
// Flashes of one axis may overlap by the seam only. A flash that adds less
// than a tenth of its own area to what the others expose, and that only in
// slivers, is redundant.
struct OverlapJudgement {
  double overlap = 0;    // square counts, summed over pairs
  double allowance = 0;  // square counts: the pairs' allowances, each at most its overlap
  double excess = 0;     // square counts beyond the allowances
  std::size_t excess_pairs = 0;
  double excess_x = 0, excess_y = 0;  // counts: the middle of the worst pair's overlap
  std::size_t redundant = 0;
  double redundant_x = 0, redundant_y = 0;  // counts: the first redundant flash
  // Within a tenth of the overlap: a pair's estimate takes its flashes as
  // meeting at their ends, which whole counts and the upright rest's rows
  // do only to within a count or so.
  bool Needed() const { return excess <= std::max(1.0, 0.1 * overlap) && redundant == 0; }
};
// The flags of the redundant flashes go to *redundant when given.
OverlapJudgement JudgeOverlaps(const std::vector<Flash>& flashes, double tolerance,
                               std::vector<char>* redundant = nullptr);

// Flashes narrower than min_flash, and of them those where the figure had
// room for one that wide: a min_flash square turned as the flash, on its
// centre, lies within `tolerance` of the figure (given on a grid of 1/scale
// count). The others are as narrow as the figure there (or a sharp corner)
// leaves room for.
struct NarrowCount {
  std::size_t below = 0, with_room = 0;
  double room_x = 0, room_y = 0;  // counts: the first with room
};
NarrowCount CountNarrow(const std::vector<Figure>& target, std::int64_t scale, const std::vector<Flash>& flashes,
                        std::int64_t min_flash, double tolerance);

// Upright flashes in half counts: a flash of odd width has its edges half
// way between two counts, so the check runs on a grid of half counts and
// the target must be given doubled as well (DoubledFigures).
Ring FlashRingHalfCounts(const Flash& flash);
std::vector<Figure> DoubledFigures(const std::vector<Figure>& figures);

}  // namespace fracture
