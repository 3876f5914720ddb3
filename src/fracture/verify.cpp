// verify.cpp - Boost.Polygon XOR of flashes against the target.
#include "fracture/verify.h"

#include <algorithm>

#include <boost/polygon/polygon.hpp>

namespace fracture {

namespace gtl = boost::polygon;
using namespace gtl::operators;

namespace {

// Loads target figures and flashes into Boost.Polygon sets, subtracts them in both directions and
// reports the areas with a few sample boxes. CompareFlashes takes the axis-parallel set type when
// every ring allows it and the general polygon type otherwise. In either case AddRing feeds rings
// in and TargetSet builds the region, while BoxesArea or TwiceArea measures the results. Flashes
// and target must share one unit, so rings from FlashRingHalfCounts belong with figures from
// DoubledFigures.
template <typename Set, typename Poly>
void AddRing(Set& set, const Ring& ring, bool hole = false) {
  std::vector<gtl::point_data<long long>> pts;
  pts.reserve(ring.size());
  for (const Point& p : ring) pts.emplace_back(p.x, p.y);
  Poly poly;
  poly.set(pts.begin(), pts.end());
  set.insert(poly, hole);
}

// Holes go in with the opposite winding, so a figure standing inside
// another's hole stays in.
template <typename Set, typename Poly>
Set TargetSet(const std::vector<Figure>& target) {
  Set set;
  for (const Figure& f : target) {
    AddRing<Set, Poly>(set, f.outer);
    for (const Ring& h : f.holes) AddRing<Set, Poly>(set, h, true);
  }
  // Merged once here, since the caller subtracts this set in both directions.
  set.clean();
  return set;
}

// The rectangles don't overlap, so their areas simply add up. `first` may be null, and max_boxes
// caps the whole vector, not what one call appends; the area still counts every rectangle.
__int128 BoxesArea(const gtl::polygon_90_set_data<long long>& set, std::vector<Rect>* first,
                   std::size_t max_boxes) {
  std::vector<gtl::rectangle_data<long long>> rects;
  set.get_rectangles(rects);
  __int128 area = 0;
  for (const auto& r : rects) {
    const Rect box{gtl::xl(r), gtl::yl(r), gtl::xh(r), gtl::yh(r)};
    area += box.Area();
    if (first && first->size() < max_boxes) first->push_back(box);
  }
  return area;
}

// Stays doubled so that sums remain whole: the triangle (0,0), (1,0), (0,1) gives 1. The caller
// halves the total.
__int128 TwiceArea(const gtl::polygon_set_data<long long>& set, std::vector<Rect>* first,
                   std::size_t max_boxes) {
  std::vector<gtl::polygon_with_holes_data<long long>> polys;
  set.get(polys);
  __int128 twice = 0;
  for (const auto& p : polys) {
    Ring ring;
    for (auto it = p.begin(); it != p.end(); ++it) ring.push_back({(*it).x(), (*it).y()});
    __int128 a = TwiceSignedArea(ring);
    // Absolute values make the result independent of winding; holes are then subtracted
    // explicitly.
    twice += a < 0 ? -a : a;
    for (auto h = p.begin_holes(); h != p.end_holes(); ++h) {
      Ring hole;
      for (auto it = h->begin(); it != h->end(); ++it) hole.push_back({(*it).x(), (*it).y()});
      __int128 b = TwiceSignedArea(hole);
      twice -= b < 0 ? -b : b;
    }
    if (first && first->size() < max_boxes && !ring.empty()) {
      Rect box{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
      for (const Point& q : ring) {
        box.x0 = std::min(box.x0, q.x);
        box.y0 = std::min(box.y0, q.y);
        box.x1 = std::max(box.x1, q.x);
        box.y1 = std::max(box.y1, q.y);
      }
      first->push_back(box);
    }
  }
  return twice;
}

}  // namespace

XorReport CompareFlashes(const std::vector<Figure>& target, const std::vector<Ring>& flashes,
                         std::size_t max_boxes) {
  XorReport report;
  // One slanted ring sends the whole comparison down the general branch; with no flashes the
  // target alone decides.
  const bool upright = std::all_of(flashes.begin(), flashes.end(), [](const Ring& r) { return IsManhattan(r); }) &&
                       std::all_of(target.begin(), target.end(), [](const Figure& f) {
                         return IsManhattan(f.outer) &&
                                std::all_of(f.holes.begin(), f.holes.end(), [](const Ring& h) { return IsManhattan(h); });
                       });
  if (upright) {
    using Set = gtl::polygon_90_set_data<long long>;
    using Poly = gtl::polygon_90_data<long long>;
    const Set region = TargetSet<Set, Poly>(target);
    Set all;  // every flash, layers kept until merged
    for (const Ring& r : flashes) AddRing<Set, Poly>(all, r);
    // self_intersect works in place and leaves what two or more flashes cover, so it runs on a
    // copy; `all` is still needed for the differences.
    Set layered = all;
    layered.self_intersect();
    report.double_area = BoxesArea(layered, &report.first_doubles, max_boxes);
    Set missing = region - all;
    Set extra = all - region;
    std::vector<Rect> diffs;
    // Missing boxes fill the shared list first, and extra ones get the places that remain.
    report.missing_area = BoxesArea(missing, &diffs, max_boxes);
    report.extra_area = BoxesArea(extra, &diffs, max_boxes);
    std::sort(diffs.begin(), diffs.end(), [](const Rect& a, const Rect& b) {
      return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
    });
    if (diffs.size() > max_boxes) diffs.resize(max_boxes);
    report.first_differences = diffs;
    return report;
  }
  using Set = gtl::polygon_set_data<long long>;
  using Poly = gtl::polygon_data<long long>;
  const Set region = TargetSet<Set, Poly>(target);
  Set all;
  __int128 twice_sum = 0;
  for (const Ring& r : flashes) {
    AddRing<Set, Poly>(all, r);
    const __int128 a = TwiceSignedArea(r);
    twice_sum += a < 0 ? -a : a;
  }
  Set missing = region - all;
  Set extra = all - region;
  std::vector<Rect> diffs;
  report.missing_area = TwiceArea(missing, &diffs, max_boxes) / 2;
  report.extra_area = TwiceArea(extra, &diffs, max_boxes) / 2;
  if (diffs.size() > max_boxes) diffs.resize(max_boxes);
  report.first_differences = diffs;
  const __int128 twice_union = TwiceArea(all, nullptr, 0);
  // Three flashes on the same area of 4 give (24 - 8) / 2 = 8. No boxes are collected here, so
  // first_doubles stays empty in this branch.
  report.double_area = (twice_sum - twice_union) / 2;
  return report;
}

// Works on doubled coordinates to avoid fractions: x = 5, w = 3 gives edges 7 and 13, which stand
// for 3.5 and 6.5.
Ring FlashRingHalfCounts(const Flash& f) {
  const std::int64_t x0 = 2 * f.x - f.w, x1 = 2 * f.x + f.w, y0 = 2 * f.y - f.h, y1 = 2 * f.y + f.h;
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Doubles a copy. Areas compared on this grid come out four times as large, so a 10 by 10 square
// counts 400.
std::vector<Figure> DoubledFigures(const std::vector<Figure>& figures) {
  std::vector<Figure> out = figures;
  for (Figure& f : out) {
    for (Point& p : f.outer) p = {2 * p.x, 2 * p.y};
    for (Ring& h : f.holes)
      for (Point& p : h) p = {2 * p.x, 2 * p.y};
  }
  return out;
}

}  // namespace fracture
