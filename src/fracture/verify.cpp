// verify.cpp - Boost.Polygon XOR of flashes against the target.
#include "fracture/verify.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include <boost/polygon/polygon.hpp>

#include "fracture/angles.h"
#include "fracture/outline_index.h"
#include "motion/flash_outline.h"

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

// The missing and extra area (region less the flashes' union `all`, and the
// other way), the first differing pieces, and the area exposed twice: the
// flashes' own areas (`twice_sum`, doubled) beyond their union.
template <typename Report>
void CompareAreas(const gtl::polygon_set_data<long long>& missing, const gtl::polygon_set_data<long long>& extra,
                  const gtl::polygon_set_data<long long>& all, __int128 twice_sum, std::size_t max_boxes,
                  Report& report) {
  std::vector<Rect> diffs;
  report.missing_area = TwiceArea(missing, &diffs, max_boxes) / 2;
  report.extra_area = TwiceArea(extra, &diffs, max_boxes) / 2;
  if (diffs.size() > max_boxes) diffs.resize(max_boxes);
  report.first_differences = diffs;
  const __int128 twice_union = TwiceArea(all, nullptr, 0);
  report.double_area = std::max<__int128>(0, (twice_sum - twice_union) / 2);
}

}  // namespace

XorReport CompareFlashes(const std::vector<Figure>& target, const std::vector<Ring>& flashes,
                         std::size_t max_boxes) {
  XorReport report;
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
    Set layered = all;
    layered.self_intersect();
    report.double_area = BoxesArea(layered, &report.first_doubles, max_boxes);
    Set missing = region - all;
    Set extra = all - region;
    std::vector<Rect> diffs;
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
  CompareAreas(region - all, all - region, all, twice_sum, max_boxes, report);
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

namespace fracture {

namespace {

using PolySet = gtl::polygon_set_data<long long>;
using PolyHoles = gtl::polygon_with_holes_data<long long>;

std::vector<Ring> RingsOfPolygon(const PolyHoles& p) {
  std::vector<Ring> rings(1);
  for (auto it = p.begin(); it != p.end(); ++it) rings[0].push_back({(*it).x(), (*it).y()});
  for (auto h = p.begin_holes(); h != p.end_holes(); ++h) {
    rings.emplace_back();
    for (auto it = h->begin(); it != h->end(); ++it) rings.back().push_back({(*it).x(), (*it).y()});
  }
  return rings;
}

void AddSegments(const PolySet& set, std::vector<Segment2>& out) {
  std::vector<PolyHoles> polys;
  set.get(polys);
  for (const PolyHoles& p : polys) {
    for (const Ring& r : RingsOfPolygon(p)) {
      for (std::size_t i = 0; i < r.size(); ++i) {
        const Point& a = r[i];
        const Point& b = r[(i + 1) % r.size()];
        out.push_back({{static_cast<double>(a.x), static_cast<double>(a.y)}, {static_cast<double>(b.x), static_cast<double>(b.y)}});
      }
    }
  }
}

// Largest distance from the points of the pieces to the index's outline,
// sampled every `step` along every edge and on a grid inside.
void LargestDistance(const std::vector<PolyHoles>& pieces, const OutlineIndex& to, double step, bool outside,
                     TurnedReport& report) {
  auto consider = [&](Vec2 p) {
    const double d = to.Nearest(p);
    if (d < 1e299 && d > report.largest) {
      report.largest = d;
      report.where_x = p.x;
      report.where_y = p.y;
      report.where_outside = outside;
    }
  };
  std::vector<double> xs;
  for (const PolyHoles& piece : pieces) {
    const std::vector<Ring> rings = RingsOfPolygon(piece);
    double y0 = 1e300, y1 = -1e300;
    for (const Ring& r : rings) {
      for (std::size_t i = 0; i < r.size(); ++i) {
        const Vec2 a{static_cast<double>(r[i].x), static_cast<double>(r[i].y)};
        const Point& q = r[(i + 1) % r.size()];
        const Vec2 b{static_cast<double>(q.x), static_cast<double>(q.y)};
        y0 = std::min(y0, a.y);
        y1 = std::max(y1, a.y);
        const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / step)));
        for (int k = 0; k < n; ++k) consider({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
      }
    }
    // Inside: scan lines, points between crossings.
    double inner = step;
    const __int128 twice = TwiceSignedArea(rings[0]);
    const double area = static_cast<double>(twice < 0 ? -twice : twice) / 2;
    if (area / (inner * inner) > 200000) inner = std::sqrt(area / 200000);
    report.resolution = std::max(report.resolution, inner);
    for (double y = y0 + inner / 2; y < y1; y += inner) {
      xs.clear();
      for (const Ring& r : rings) {
        for (std::size_t i = 0; i < r.size(); ++i) {
          const Point& a = r[i];
          const Point& b = r[(i + 1) % r.size()];
          const double ay = static_cast<double>(a.y), by = static_cast<double>(b.y);
          if ((ay <= y) == (by <= y)) continue;
          xs.push_back(static_cast<double>(a.x) + (y - ay) * static_cast<double>(b.x - a.x) / (by - ay));
        }
      }
      std::sort(xs.begin(), xs.end());
      for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
        for (double x = xs[i] + inner / 2; x < xs[i + 1]; x += inner) consider({x, y});
      }
    }
  }
}

}  // namespace

TurnedReport CompareTurned(const std::vector<Figure>& target, const std::vector<Flash>& flashes, std::size_t max_boxes) {
  TurnedReport report;
  const PolySet region = TargetSet<PolySet, gtl::polygon_data<long long>>(target);
  PolySet all;
  __int128 twice_sum = 0;
  constexpr long long F = AngleFine;
  for (const Flash& f : flashes) {
    FlashCorner corners[4];
    FlashOutline(f.x, f.y, f.w, f.h, f.a, corners, F);
    Ring ring;
    for (const FlashCorner& k : corners) ring.push_back({k.x, k.y});
    AddRing<PolySet, gtl::polygon_data<long long>>(all, ring);
    twice_sum += 2 * static_cast<__int128>(f.w * F) * (f.h * F);
  }
  all.clean();
  const PolySet missing = region - all;
  const PolySet extra = all - region;
  CompareAreas(missing, extra, all, twice_sum, max_boxes, report);

  // Distances, on the fine grid then in counts.
  std::vector<Segment2> truth, exposed;
  AddSegments(region, truth);
  AddSegments(all, exposed);
  const OutlineIndex toTruth(std::move(truth), 8.0 * F), toExposed(std::move(exposed), 8.0 * F);
  std::vector<PolyHoles> pieces;
  const double step = static_cast<double>(F) / 8;
  extra.get(pieces);
  LargestDistance(pieces, toTruth, step, true, report);
  pieces.clear();
  missing.get(pieces);
  LargestDistance(pieces, toExposed, step, false, report);
  report.largest /= static_cast<double>(F);
  report.where_x /= static_cast<double>(F);
  report.where_y /= static_cast<double>(F);
  report.resolution = std::max(report.resolution, step) / static_cast<double>(F) / std::sqrt(2.0);
  return report;
}

namespace {

using Poly2 = std::vector<Vec2>;

Poly2 QuadOf(const Flash& f) {
  FlashPoint c[4];
  FlashCorners(static_cast<double>(f.x), static_cast<double>(f.y), static_cast<double>(f.w), static_cast<double>(f.h),
               static_cast<double>(f.a), c);
  return {{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}};
}

// The part of a convex polygon inside another (both counter-clockwise).
Poly2 Clip(const Poly2& subject, const Poly2& clipper) {
  Poly2 out = subject;
  for (std::size_t i = 0; i < clipper.size() && !out.empty(); ++i) {
    const Vec2 a = clipper[i], b = clipper[(i + 1) % clipper.size()];
    auto side = [&](const Vec2& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    const Poly2 in = out;
    out.clear();
    for (std::size_t j = 0; j < in.size(); ++j) {
      const Vec2 p = in[j], q = in[(j + 1) % in.size()];
      const double sp = side(p), sq = side(q);
      if (sp >= 0) out.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        const double t = sp / (sp - sq);
        out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
      }
    }
  }
  return out;
}

double AreaOf(const Poly2& p) {
  double twice = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Vec2 a = p[i], b = p[(i + 1) % p.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::fabs(twice) / 2;
}

constexpr double OverlapCell = 64;  // counts: the side of a cell of the flashes' index

std::uint64_t CellKey(long long cx, long long cy) {
  return (static_cast<std::uint64_t>(cx + (1ll << 31)) << 32) ^ static_cast<std::uint64_t>(cy + (1ll << 31));
}

// The flashes' outlines and boxes, and the cells of OverlapCell counts each
// box reaches.
struct FlashIndex {
  std::vector<Poly2> quads;
  std::vector<Rect> boxes;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;
};

FlashIndex IndexFlashes(const std::vector<Flash>& flashes) {
  const std::size_t n = flashes.size();
  FlashIndex x;
  std::vector<Poly2>& quads = x.quads;
  std::vector<Rect>& boxes = x.boxes;
  quads.resize(n);
  boxes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    quads[i] = QuadOf(flashes[i]);
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Vec2& p : quads[i]) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    boxes[i] = {static_cast<std::int64_t>(std::floor(x0)), static_cast<std::int64_t>(std::floor(y0)),
                static_cast<std::int64_t>(std::ceil(x1)), static_cast<std::int64_t>(std::ceil(y1))};
    for (long long cy = static_cast<long long>(std::floor(y0 / OverlapCell)); cy <= static_cast<long long>(std::floor(y1 / OverlapCell)); ++cy)
      for (long long cx = static_cast<long long>(std::floor(x0 / OverlapCell)); cx <= static_cast<long long>(std::floor(x1 / OverlapCell)); ++cx)
        x.cells[CellKey(cx, cy)].push_back(static_cast<std::uint32_t>(i));
  }
  return x;
}

// Every pair of flashes that overlap, once: what they share against what
// the turn between them allows, into j; each flash's area shared and its
// neighbours.
void JudgePairs(const std::vector<Flash>& flashes, const FlashIndex& x, double tolerance, OverlapJudgement& j,
                std::vector<double>& shared, std::vector<std::vector<std::uint32_t>>& neighbours) {
  constexpr double Pi = 3.14159265358979323846;
  const std::vector<Poly2>& quads = x.quads;
  const std::vector<Rect>& boxes = x.boxes;
  double worst = 0;
  for (const auto& [k, list] : x.cells) {
    for (std::size_t a = 0; a < list.size(); ++a) {
      for (std::size_t b = a + 1; b < list.size(); ++b) {
        const std::uint32_t p = std::min(list[a], list[b]), q = std::max(list[a], list[b]);
        const Rect& bp = boxes[p];
        const Rect& bq = boxes[q];
        if (bp.x1 <= bq.x0 || bq.x1 <= bp.x0 || bp.y1 <= bq.y0 || bq.y1 <= bp.y0) continue;
        // Each pair once: in the cell of the lower left corner of the two
        // boxes' common part.
        const double cx = std::max(bp.x0, bq.x0), cy = std::max(bp.y0, bq.y0);
        if (CellKey(static_cast<long long>(std::floor(cx / OverlapCell)), static_cast<long long>(std::floor(cy / OverlapCell))) != k) {
          continue;
        }
        const Poly2 common = Clip(quads[p], quads[q]);
        if (common.size() < 3) continue;
        const double area = AreaOf(common);
        if (area <= 1e-9) continue;
        const Flash& f = flashes[p];
        const Flash& g = flashes[q];
        double d = std::fabs(static_cast<double>((f.a - g.a) % 540)) / AngleCountsPerDegree;  // degrees
        d = std::fmod(d, 90.0);
        d = std::min(d, 90.0 - d);
        const double l = std::min(static_cast<double>(std::max(f.w, f.h)), static_cast<double>(std::max(g.w, g.h)));
        const double allow = l * l * std::tan(d * Pi / 180) / 2 + (2 + 2 * tolerance) * l;
        j.overlap += area;
        j.allowance += std::min(area, allow);
        if (area > allow) {
          j.excess += area - allow;
          ++j.excess_pairs;
          if (area - allow > worst) {
            worst = area - allow;
            Vec2 m{0, 0};
            for (const Vec2& c : common) m = {m.x + c.x / static_cast<double>(common.size()), m.y + c.y / static_cast<double>(common.size())};
            j.excess_x = m.x;
            j.excess_y = m.y;
          }
        }
        shared[p] += area;
        shared[q] += area;
        neighbours[p].push_back(q);
        neighbours[q].push_back(p);
      }
    }
  }
}

// Whether flash i adds next to nothing to its neighbours: what it exposes
// alone is under a tenth of its own area, lies within half the tolerance
// of them, and joins none of them that would otherwise be apart.
bool AddsNothing(std::size_t i, const std::vector<Flash>& flashes, const std::vector<Poly2>& quads,
                 const std::vector<std::uint32_t>& neighbours, double own, double tolerance) {
  constexpr double Pi = 3.14159265358979323846;
  PolySet mine, others;
  auto add = [](PolySet& set, const Poly2& quad) {
    std::vector<gtl::point_data<long long>> pts;
    for (const Vec2& p : quad) pts.emplace_back(std::llround(p.x * AngleFine), std::llround(p.y * AngleFine));
    gtl::polygon_data<long long> poly;
    poly.set(pts.begin(), pts.end());
    set.insert(poly);
  };
  add(mine, quads[i]);
  for (std::uint32_t q : neighbours) add(others, quads[q]);
  const PolySet alone = mine - others;
  const double f2 = static_cast<double>(AngleFine) * AngleFine;
  const double aloneArea = static_cast<double>(TwiceArea(alone, nullptr, 0)) / 2 / f2;
  // What it adds alone must also lie close to the others (every point of
  // it within half the tolerance of one): a small flash closing a real
  // chink is no waste.
  std::vector<PolyHoles> parts;
  alone.get(parts);
  double far = 0;
  // Its corners, and points a quarter count apart inside it.
  std::vector<Vec2> probes;
  for (const PolyHoles& part : parts) {
    std::vector<Segment2> edges;
    Vec2 lo{1e300, 1e300}, hi{-1e300, -1e300};
    std::vector<Vec2> ring;
    for (auto it = part.begin(); it != part.end(); ++it) {
      ring.push_back({static_cast<double>((*it).x()) / AngleFine, static_cast<double>((*it).y()) / AngleFine});
      probes.push_back(ring.back());
      lo = {std::min(lo.x, ring.back().x), std::min(lo.y, ring.back().y)};
      hi = {std::max(hi.x, ring.back().x), std::max(hi.y, ring.back().y)};
    }
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const Vec2 a = ring[k], b = ring[(k + 1) % ring.size()];
      edges.push_back({{a.x, a.y}, {b.x, b.y}});
    }
    const OutlineIndex inside(edges, 2.0);
    for (double y = lo.y + 0.125; y < hi.y && probes.size() < 20000; y += 0.25)
      for (double x = lo.x + 0.125; x < hi.x && probes.size() < 20000; x += 0.25)
        if (inside.Inside({x, y})) probes.push_back({x, y});
  }
  for (const Vec2& c : probes) {
    double best = 1e300;
    for (std::uint32_t q : neighbours) {
      const Flash& g = flashes[q];
      const double r = static_cast<double>(g.a) / AngleCountsPerDegree * Pi / 180.0;
      const double dx = c.x - static_cast<double>(g.x), dy = c.y - static_cast<double>(g.y);
      const double lx = dx * std::cos(r) + dy * std::sin(r), ly = -dx * std::sin(r) + dy * std::cos(r);
      best = std::min(best, std::hypot(std::max(0.0, std::fabs(lx) - static_cast<double>(g.w) / 2),
                                       std::max(0.0, std::fabs(ly) - static_cast<double>(g.h) / 2)));
    }
    far = std::max(far, best);
  }
  // And it must not join others that would otherwise be apart (what it
  // shares with them comes in one piece).
  bool bridge = false;
  if (aloneArea < 0.1 * own && far <= 0.5 * tolerance) {
    const PolySet common = mine & others;
    std::vector<PolyHoles> pieces;
    common.get(pieces);
    bridge = pieces.size() > 1;
  }
  return aloneArea < 0.1 * own && far <= 0.5 * tolerance && !bridge;
}

}  // namespace

OverlapJudgement JudgeOverlaps(const std::vector<Flash>& flashes, double tolerance, std::vector<char>* redundant) {
  OverlapJudgement j;
  const std::size_t n = flashes.size();
  const FlashIndex x = IndexFlashes(flashes);
  std::vector<double> shared(n, 0);  // each flash's area overlapped, pair by pair
  std::vector<std::vector<std::uint32_t>> neighbours(n);
  JudgePairs(flashes, x, tolerance, j, shared, neighbours);
  // A flash mostly under others: exactly, against the union of those it
  // meets; smallest first, none beside one found already (two that cover
  // each other are not both redundant).
  std::vector<std::size_t> bySize(n);
  for (std::size_t i = 0; i < n; ++i) bySize[i] = i;
  std::sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) {
    return flashes[a].w * flashes[a].h < flashes[b].w * flashes[b].h;
  });
  std::vector<char> marked(n, 0);
  for (std::size_t i : bySize) {
    bool besideMarked = false;
    for (std::uint32_t q : neighbours[i]) besideMarked = besideMarked || marked[q];
    if (besideMarked) continue;
    const double own = static_cast<double>(flashes[i].w) * static_cast<double>(flashes[i].h);
    if (own - shared[i] >= 0.1 * own) continue;
    if (AddsNothing(i, flashes, x.quads, neighbours[i], own, tolerance)) {
      marked[i] = 1;
      if (j.redundant == 0) {
        j.redundant_x = static_cast<double>(flashes[i].x);
        j.redundant_y = static_cast<double>(flashes[i].y);
      }
      ++j.redundant;
    }
  }
  if (redundant != nullptr) *redundant = std::move(marked);
  return j;
}

NarrowCount CountNarrow(const std::vector<Figure>& target, std::int64_t scale, const std::vector<Flash>& flashes,
                        std::int64_t min_flash, double tolerance) {
  NarrowCount c;
  std::vector<std::size_t> narrow;
  for (std::size_t i = 0; i < flashes.size(); ++i) {
    if (std::min(flashes[i].w, flashes[i].h) < min_flash) narrow.push_back(i);
  }
  c.below = narrow.size();
  if (narrow.empty()) return c;
  const OutlineIndex outline(OutlineIndex::EdgesOf(target, static_cast<double>(scale)), 8.0);
  const double m = static_cast<double>(min_flash);
  for (std::size_t i : narrow) {
    const Flash& f = flashes[i];
    FlashPoint q[4];
    FlashCorners(static_cast<double>(f.x), static_cast<double>(f.y), m, m, static_cast<double>(f.a), q);
    double worst = 0;
    for (int k = 0; k < 4 && worst <= tolerance; ++k) {
      const FlashPoint a = q[k], b = q[(k + 1) % 4];
      for (int s = 0; s < 16 && worst <= tolerance; ++s) {
        const double t = s / 16.0;
        worst = std::max(worst, outline.OutsideBy({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}));
      }
    }
    if (worst <= tolerance) {
      if (c.with_room == 0) {
        c.room_x = static_cast<double>(f.x);
        c.room_y = static_cast<double>(f.y);
      }
      ++c.with_room;
    }
  }
  return c;
}

}  // namespace fracture
