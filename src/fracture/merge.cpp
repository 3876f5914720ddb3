// merge.cpp - Boost.Polygon behind the merge and region differences.
#include "fracture/merge.h"

#include <boost/polygon/polygon.hpp>

namespace fracture {

namespace gtl = boost::polygon;
using Coord = long long;
using Set90 = gtl::polygon_90_set_data<Coord>;
using Poly90 = gtl::polygon_90_data<Coord>;
using PolyHoles90 = gtl::polygon_90_with_holes_data<Coord>;
using GPoint = gtl::point_data<Coord>;
using GRect = gtl::rectangle_data<Coord>;

namespace {

void InsertBox(Set90& set, const Rect& r) {
  // A box without positive width and height is dropped here, so a degenerate or inverted box
  // passed to the functions below adds nothing to the set.
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
  set.insert(GRect(r.x0, r.y0, r.x1, r.y1));
}

// Boost wants corners only: no repeated points, no vertex between two
// edges along one line (removing one changes no area; a keyhole's cut
// edges are never neighbours, so the cut stays). The winding comes from the
// exact area: Boost's own sums the area in 64 bits, which overflows for a
// layout that spans the 32-bit range. `pts` and `clean` are scratch.
void InsertRing(Set90& set, const Ring& ring, bool hole, std::vector<GPoint>& pts, Ring& clean) {
  clean = ring;
  CleanRing(clean);
  if (clean.size() < 4) return;
  pts.clear();
  for (const Point& p : clean) pts.emplace_back(p.x, p.y);
  Poly90 poly;
  poly.set(pts.begin(), pts.end());
  const gtl::direction_1d winding = TwiceSignedArea(clean) > 0 ? gtl::COUNTERCLOCKWISE : gtl::CLOCKWISE;
  using ToSet = gtl::iterator_geometry_to_set<gtl::polygon_90_concept, Poly90>;
  set.insert(ToSet(poly, gtl::LOW, set.orient(), hole, true, winding),
             ToSet(poly, gtl::HIGH, set.orient(), hole, true, winding), set.orient());
}

// Serves an outline and its holes alike, since both expose their corners through begin() and
// end(); the corner order is kept.
template <typename PolyT>
Ring RingOf(const PolyT& poly) {
  Ring ring;
  for (auto it = poly.begin(); it != poly.end(); ++it) ring.push_back({(*it).x(), (*it).y()});
  return ring;
}

std::vector<Figure> Figures(const Set90& set) {
  std::vector<PolyHoles90> polys;
  // Asking for a type with holes makes Boost return each hole as its own ring instead of joining
  // it to the outline by a cut.
  set.get(polys);
  std::vector<Figure> figures;
  figures.reserve(polys.size());
  for (const PolyHoles90& p : polys) {
    Figure f;
    f.outer = RingOf(p);
    for (auto h = p.begin_holes(); h != p.end_holes(); ++h) f.holes.push_back(RingOf(*h));
    NormaliseFigure(f);
    // The test follows NormaliseFigure because that call may change the rings.
    if (!f.outer.empty()) figures.push_back(std::move(f));
  }
  return figures;
}

std::vector<Rect> Boxes(const Set90& set) {
  std::vector<GRect> rects;
  set.get_rectangles(rects);
  std::vector<Rect> out;
  out.reserve(rects.size());
  for (const GRect& r : rects) {
    out.push_back({gtl::xl(r), gtl::yl(r), gtl::xh(r), gtl::yh(r)});
  }
  return out;
}

}  // namespace

std::vector<Figure> MergeRings(const std::vector<Ring>& rings) {
  Set90 set;
  std::vector<GPoint> pts;
  Ring clean;
  for (const Ring& ring : rings) InsertRing(set, ring, false, pts, clean);
  return Figures(set);
}

std::vector<Figure> MergeBoxes(const std::vector<Rect>& boxes) {
  Set90 set;
  for (const Rect& r : boxes) InsertBox(set, r);
  return Figures(set);
}

std::vector<Rect> UnionBoxes(const std::vector<Rect>& boxes) {
  Set90 set;
  for (const Rect& r : boxes) InsertBox(set, r);
  return Boxes(set);
}

__int128 UnionArea(const std::vector<Rect>& boxes) {
  __int128 area = 0;
  // Summing works because these boxes no longer overlap: x 0..4 and x 2..6, both with y 0..4, give
  // 24, not 32.
  for (const Rect& r : UnionBoxes(boxes)) area += r.Area();
  return area;
}

std::vector<Rect> BoxesMinus(const std::vector<Rect>& a, const std::vector<Rect>& b) {
  using namespace gtl::operators;
  Set90 sa, sb;
  for (const Rect& r : a) InsertBox(sa, r);
  for (const Rect& r : b) InsertBox(sb, r);
  // Overlaps within either list are harmless, as each set is a union before the subtraction.
  sa -= sb;
  return Boxes(sa);
}

std::vector<Rect> BoxesAnd(const std::vector<Rect>& a, const std::vector<Rect>& b) {
  using namespace gtl::operators;
  Set90 sa, sb;
  for (const Rect& r : a) InsertBox(sa, r);
  for (const Rect& r : b) InsertBox(sb, r);
  // Boxes that merely share an edge have no common area and yield no box.
  sa &= sb;
  return Boxes(sa);
}

std::vector<Rect> GapSlices(const std::vector<Figure>& figures, const Rect& frame, bool along_x) {
  using namespace gtl::operators;
  Set90 gaps, solid;
  InsertBox(gaps, frame);
  std::vector<GPoint> pts;
  Ring clean;
  for (const Figure& f : figures) {
    for (std::size_t k = 0; k <= f.holes.size(); ++k) {
      InsertRing(solid, k == 0 ? f.outer : f.holes[k - 1], k != 0, pts, clean);
    }
  }
  gaps -= solid;
  std::vector<GRect> rects;
  gaps.get_rectangles(rects, along_x ? gtl::HORIZONTAL : gtl::VERTICAL);
  std::vector<Rect> out;
  out.reserve(rects.size());
  for (const GRect& r : rects) out.push_back({gtl::xl(r), gtl::yl(r), gtl::xh(r), gtl::yh(r)});
  return out;
}

}  // namespace fracture
