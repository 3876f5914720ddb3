// fracture.cpp - the converter's geometry pipeline.
#include "fracture/fracture.h"

#include <algorithm>
#include <exception>
#include <thread>

#include <boost/polygon/polygon.hpp>

#include "fracture/angles.h"
#include "fracture/merge.h"
#include "fracture/outline_index.h"
#include "fracture/runs_internal.h"
#include "fracture/staircase.h"
#include "fracture/sweep.h"
#include "fracture/verify.h"
#include "motion/flash_outline.h"

namespace fracture {

namespace {

Ring WithoutRepeats(const Ring& ring) {
  Ring out;
  out.reserve(ring.size());
  for (const Point& p : ring) {
    if (out.empty() || !(out.back() == p)) out.push_back(p);
  }
  while (out.size() > 1 && out.front() == out.back()) out.pop_back();
  return out;
}

// The even offset that centres [lo, hi] (db units) on the stage centre:
// t = centre - (lo + hi) * num / (2 den), rounded to the nearest even count
// (a tie goes up).
__int128 CentringOffset(std::int64_t lo, std::int64_t hi, const Rational& s, std::int64_t stage_min,
                        std::int64_t stage_max) {
  const __int128 q = s.den;
  const __int128 n = (static_cast<__int128>(stage_min) + stage_max) * q -
                     (static_cast<__int128>(lo) + hi) * s.num;  // 2 q t
  return 2 * FloorDiv(n + 2 * q, 4 * q);
}

// Area of two box sets' differences, exactly, on the fine grid. Each set's
// boxes do not overlap, so its area is the sum of its boxes and a point lies
// in both sets exactly where two boxes cover it: the common area is the area
// covered twice, found by one sweep over y with a segment tree over the
// boxes' x coordinates that keeps, per node, the length covered once and
// twice. O(n log n), nothing but arrays.
void DifferenceAreas(const std::vector<Rect>& before, const std::vector<Rect>& after, __int128& added,
                     __int128& removed) {
  std::vector<std::int64_t> xs;
  xs.reserve(2 * (before.size() + after.size()));
  struct Event {
    std::int64_t y, x0, x1;
    int delta;
  };
  std::vector<Event> events;
  events.reserve(xs.capacity());
  __int128 sum_before = 0, sum_after = 0;
  for (const Rect& r : before) sum_before += r.Area();
  for (const Rect& r : after) sum_after += r.Area();
  for (const std::vector<Rect>* v : {&before, &after}) {
    for (const Rect& r : *v) {
      xs.push_back(r.x0);
      xs.push_back(r.x1);
      events.push_back({r.y0, r.x0, r.x1, +1});
      events.push_back({r.y1, r.x0, r.x1, -1});
    }
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.y < b.y; });
  const std::size_t leaves = xs.size() > 1 ? xs.size() - 1 : 1;
  std::vector<int> cover(4 * leaves, 0);
  std::vector<std::int64_t> once(4 * leaves, 0), twice(4 * leaves, 0);
  // Node n covers leaves [lo, hi), that is x from xs[lo] to xs[hi].
  auto pull = [&](std::size_t n, std::size_t lo, std::size_t hi) {
    const std::int64_t full = xs[hi] - xs[lo];
    const bool leaf = hi - lo == 1;
    const std::int64_t child_once = leaf ? 0 : once[2 * n] + once[2 * n + 1];
    const std::int64_t child_twice = leaf ? 0 : twice[2 * n] + twice[2 * n + 1];
    if (cover[n] >= 2) {
      once[n] = twice[n] = full;
    } else if (cover[n] == 1) {
      once[n] = full;
      twice[n] = child_once;
    } else {
      once[n] = child_once;
      twice[n] = child_twice;
    }
  };
  auto update = [&](auto&& self, std::size_t n, std::size_t lo, std::size_t hi, std::size_t a, std::size_t b,
                    int delta) -> void {
    if (b <= lo || hi <= a) return;
    if (a <= lo && hi <= b) {
      cover[n] += delta;
    } else {
      const std::size_t mid = (lo + hi) / 2;
      self(self, 2 * n, lo, mid, a, b, delta);
      self(self, 2 * n + 1, mid, hi, a, b, delta);
    }
    pull(n, lo, hi);
  };
  auto index = [&](std::int64_t x) {
    return static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
  };
  __int128 both = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (e.x0 < e.x1) update(update, 1, 0, leaves, index(e.x0), index(e.x1), e.delta);
    if (i + 1 < events.size()) both += static_cast<__int128>(twice[1]) * (events[i + 1].y - e.y);
  }
  added = sum_after - both;
  removed = sum_before - both;
}

std::int64_t FineFloorCounts(__int128 fine, std::int64_t den) { return static_cast<std::int64_t>(FloorDiv(fine, den)); }
std::int64_t FineCeilCounts(__int128 fine, std::int64_t den) { return static_cast<std::int64_t>(CeilDiv(fine, den)); }

// The snap checked against the true region (the rings merged in database
// units): spans that close, and the area added and removed. A piece of the
// slicing along X spans a figure from one vertical edge to the facing one;
// if its two sides snap together the figure is narrower than the grid
// there. Likewise along Y. The snapped pieces of the slicing along X make
// up the snapped region (the snap is monotone, so they stay apart); their
// XOR with the true pieces is the area snapping changed. Figure by figure,
// in runs on the threads, put together in order.
void CheckSnap(const std::vector<Ring>& upright, const AxisMap& mx, const AxisMap& my, const FractureOptions& o,
               FractureResult& r) {
  const std::vector<Figure> merged = MergeRings(upright);
  struct SnapRun {
    std::vector<Rect> before_fine, after_fine, narrow;
    std::size_t narrow_count = 0;
    std::int64_t narrowest = INT64_MAX;  // database units
    bool moved = false;
  };
  const std::int64_t q = mx.scale.den;
  const unsigned threads = ThreadsFor(merged.size(), o.threads);
  std::vector<SnapRun> runs(threads);
  ProgressCount checked(o.progress, "merge", merged.size());
  InRuns(merged.size(), threads, [&](unsigned t, std::size_t from, std::size_t to) {
    SnapRun& run = runs[t];
    std::vector<HSeg> hs;
    std::vector<VSeg> vs;
    std::vector<Rect> along_x, along_y;
    auto note_narrow = [&](const Rect& b) {
      ++run.narrow_count;
      if (run.narrow.size() < o.max_boxes) {
        run.narrow.push_back({FineFloorCounts(mx.Fine(b.x0), q), FineFloorCounts(my.Fine(b.y0), q),
                              FineCeilCounts(mx.Fine(b.x1), q), FineCeilCounts(my.Fine(b.y1), q)});
      }
    };
    for (std::size_t i = from; i < to; ++i) {
      hs.clear();
      vs.clear();
      along_x.clear();
      along_y.clear();
      FigureEdges(merged[i], hs, vs);
      if (merged[i].holes.empty() && merged[i].outer.size() == 4) {
        // A plain box is its own slicing both ways.
        along_x.push_back(BoundingBox(merged[i].outer));
        along_y = along_x;
      } else {
        SliceEdges(hs, vs, SliceAxis::X, along_x);
        SliceEdges(hs, vs, SliceAxis::Y, along_y);
      }
      for (const HSeg& h : hs) {
        if (my.Fine(h.y) != static_cast<__int128>(my.Snap(h.y)) * q) run.moved = true;
      }
      for (const VSeg& v : vs) {
        if (mx.Fine(v.x) != static_cast<__int128>(mx.Snap(v.x)) * q) run.moved = true;
      }
      for (const Rect& b : along_x) {
        run.narrowest = std::min(run.narrowest, b.x1 - b.x0);
        if (mx.Snap(b.x0) == mx.Snap(b.x1)) note_narrow(b);
      }
      for (const Rect& b : along_y) {
        run.narrowest = std::min(run.narrowest, b.y1 - b.y0);
        if (my.Snap(b.y0) == my.Snap(b.y1)) note_narrow(b);
      }
      checked.Add();
      for (const Rect& b : along_x) {
        const Rect a{mx.Snap(b.x0), my.Snap(b.y0), mx.Snap(b.x1), my.Snap(b.y1)};
        run.before_fine.push_back({static_cast<std::int64_t>(mx.Fine(b.x0)), static_cast<std::int64_t>(my.Fine(b.y0)),
                                   static_cast<std::int64_t>(mx.Fine(b.x1)), static_cast<std::int64_t>(my.Fine(b.y1))});
        if (a.x0 < a.x1 && a.y0 < a.y1) run.after_fine.push_back({a.x0 * q, a.y0 * q, a.x1 * q, a.y1 * q});
      }
    }
  });
  std::vector<Rect> before_fine, after_fine;
  std::int64_t narrowest = INT64_MAX;
  for (SnapRun& run : runs) {
    narrowest = std::min(narrowest, run.narrowest);
    r.snapped = r.snapped || run.moved;
    r.narrow_count += run.narrow_count;
    for (const Rect& b : run.narrow) {
      if (r.narrow.size() < o.max_boxes) r.narrow.push_back(b);
    }
    before_fine.insert(before_fine.end(), run.before_fine.begin(), run.before_fine.end());
    after_fine.insert(after_fine.end(), run.after_fine.begin(), run.after_fine.end());
  }
  // Gaps that snapping closes would join what lies either side (or fill a
  // notch in): refused as a narrow figure is. A frame a few counts round
  // the layout holds the gaps; slices reaching it are no gaps.
  if (r.snapped && !merged.empty()) {
    Rect frame{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const Figure& f : merged) {
      const Rect b = BoundingBox(f.outer);
      frame = {std::min(frame.x0, b.x0), std::min(frame.y0, b.y0), std::max(frame.x1, b.x1), std::max(frame.y1, b.y1)};
    }
    const std::int64_t margin = static_cast<std::int64_t>(CeilDiv(4 * static_cast<__int128>(mx.scale.den), mx.scale.num)) + 1;
    frame = {frame.x0 - margin, frame.y0 - margin, frame.x1 + margin, frame.y1 + margin};
    auto note_gap = [&](const Rect& b) {
      ++r.gap_count;
      if (r.gaps.size() < o.max_boxes) {
        r.gaps.push_back({FineFloorCounts(mx.Fine(b.x0), q), FineFloorCounts(my.Fine(b.y0), q),
                          FineCeilCounts(mx.Fine(b.x1), q), FineCeilCounts(my.Fine(b.y1), q)});
      }
    };
    for (const Rect& b : GapSlices(merged, frame, true)) {
      if (b.x0 <= frame.x0 || b.x1 >= frame.x1) continue;
      narrowest = std::min(narrowest, b.x1 - b.x0);
      if (mx.Snap(b.x0) == mx.Snap(b.x1)) note_gap(b);
    }
    for (const Rect& b : GapSlices(merged, frame, false)) {
      if (b.y0 <= frame.y0 || b.y1 >= frame.y1) continue;
      narrowest = std::min(narrowest, b.y1 - b.y0);
      if (my.Snap(b.y0) == my.Snap(b.y1)) note_gap(b);
    }
  }
  if (r.narrow_count > 0 || r.gap_count > 0) {
    r.status = FractureStatus::NarrowFigure;
    r.narrowest_span = static_cast<double>(narrowest) * static_cast<double>(mx.scale.num) /
                       static_cast<double>(mx.scale.den);
    return;
  }
  if (!r.snapped) return;
  DifferenceAreas(before_fine, after_fine, r.snap_added_fine, r.snap_removed_fine);
  const double q2 = static_cast<double>(q) * static_cast<double>(q);
  r.snap_added = static_cast<double>(r.snap_added_fine) / q2;
  r.snap_removed = static_cast<double>(r.snap_removed_fine) / q2;
}

// Angles: the union of every ring on the fine grid (upright rings snapped
// as ever, slanted ones true but for their upright edges, which snap like
// any other), each figure either upright (to the exact partition) or
// covered by turned flashes and an inside on the grid. The area the upright
// edges of slanted rings moved goes to added / removed (square counts).
void AnglesLayout(const std::vector<Ring>& upright, const std::vector<Ring>& slanted, const AxisMap& mx,
                  const AxisMap& my, const FractureOptions& o, FractureResult& r, double& added, double& removed) {
  namespace gtl = boost::polygon;
  using Set = gtl::polygon_set_data<long long>;
  Set all;
  std::vector<gtl::point_data<long long>> pts;
  auto insert = [&] {
    gtl::polygon_data<long long> poly;
    poly.set(pts.begin(), pts.end());
    all.insert(poly);
  };
  for (const Ring& ring : upright) {
    pts.clear();
    for (const Point& p : ring) pts.emplace_back(mx.Snap(p.x) * AngleFine, my.Snap(p.y) * AngleFine);
    insert();
  }
  auto fine = [](const AxisMap& m, std::int64_t c) {
    const __int128 q = m.scale.den;
    return static_cast<long long>(FloorDiv(2 * m.Fine(c) * AngleFine + q, 2 * q));
  };
  Set trueSlanted, snappedSlanted;
  bool moved = false;
  for (const Ring& ring : slanted) {
    pts.clear();
    for (const Point& p : ring) pts.emplace_back(fine(mx, p.x), fine(my, p.y));
    {
      gtl::polygon_data<long long> poly;
      poly.set(pts.begin(), pts.end());
      trueSlanted.insert(poly);
    }
    // A vertex on an upright edge takes that edge's snapped coordinate.
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point& prev = ring[(i + n - 1) % n];
      const Point& p = ring[i];
      const Point& next = ring[(i + 1) % n];
      if (prev.x == p.x || next.x == p.x) pts[i].x(mx.Snap(p.x) * AngleFine);
      if (prev.y == p.y || next.y == p.y) pts[i].y(my.Snap(p.y) * AngleFine);
      moved = moved || pts[i].x() != fine(mx, p.x) || pts[i].y() != fine(my, p.y);
    }
    insert();
    {
      gtl::polygon_data<long long> poly;
      poly.set(pts.begin(), pts.end());
      snappedSlanted.insert(poly);
    }
  }
  if (moved) {
    using namespace gtl::operators;
    const double f2 = static_cast<double>(AngleFine) * static_cast<double>(AngleFine);
    added = static_cast<double>(gtl::area(snappedSlanted - trueSlanted)) / f2;
    removed = static_cast<double>(gtl::area(trueSlanted - snappedSlanted)) / f2;
  }
  std::vector<gtl::polygon_with_holes_data<long long>> polys;
  all.get(polys);
  AngleOptions ao;
  ao.tolerance = o.angle_tolerance;
  ao.min_flash = o.min_flash;
  ao.max_aperture = o.max_aperture;
  AngleCover cover;
  ProgressCount covered(o.progress, "turned flashes", polys.size(), 1);
  auto ringOf = [](auto begin, auto end) {
    Ring ring;
    for (auto it = begin; it != end; ++it) ring.push_back({(*it).x(), (*it).y()});
    return ring;
  };
  for (const auto& p : polys) {
    covered.Add();
    Figure f;
    f.outer = ringOf(p.begin(), p.end());
    for (auto h = p.begin_holes(); h != p.end_holes(); ++h) f.holes.push_back(ringOf(h->begin(), h->end()));
    NormaliseFigure(f);
    if (f.outer.size() < 3) continue;
    r.target_fine.push_back(f);
    bool grid = IsManhattan(f.outer);
    auto onGrid = [](const Ring& ring) {
      return std::all_of(ring.begin(), ring.end(), [](const Point& q) {
        return q.x % (2 * AngleFine) == 0 && q.y % (2 * AngleFine) == 0;
      });
    };
    grid = grid && onGrid(f.outer);
    for (const Ring& h : f.holes) grid = grid && IsManhattan(h) && onGrid(h);
    if (grid) {
      Figure counts = f;
      for (Point& q : counts.outer) q = {q.x / AngleFine, q.y / AngleFine};
      for (Ring& h : counts.holes)
        for (Point& q : h) q = {q.x / AngleFine, q.y / AngleFine};
      r.figures.push_back(std::move(counts));
      ++r.upright_figures;
    } else {
      CoverSlantedFigure(f, ao, cover);
    }
  }
  // The rest comes cut already: each box a figure of its own.
  for (const Rect& b : cover.inside) {
    Figure f;
    f.outer = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
    r.figures.push_back(std::move(f));
  }
  r.turned = std::move(cover.turned);
}

// Turned: where the outline comes closer to itself across a gap than the
// flash grid (2 counts): the flashes either side, each within the tolerance,
// cannot keep it open. Points of the outline every half count against the
// edges near them; a point and its nearest point count only when they lie
// far apart along the outline (a sharp notch's two sides near its tip are
// no gap) and the middle between them lies outside the figure (inside, it
// is the figure that is narrow, which the flashes write as it is). Places
// within 8 counts of each other are one.
void CheckGapsFine(const std::vector<Figure>& target, const FractureOptions& o, FractureResult& r) {
  // Within one figure a crack below 0.6 count is taken for a seam where
  // its shapes were drawn to meet (the layout's own rounding leaves such
  // slits); between figures any gap counts.
  constexpr double Grid = 2.0, Apart = 16.0, Cluster = 8.0, Seam = 0.6, Touch = 0.02;
  std::vector<Segment2> edges;
  std::vector<std::uint32_t> ringOf;
  std::vector<double> arcAt, ringLength;
  std::vector<std::size_t> figureOf;  // per ring
  for (const Figure& f : target) {
    for (std::size_t k = 0; k <= f.holes.size(); ++k) {
      const Ring& ring = k == 0 ? f.outer : f.holes[k - 1];
      double at = 0;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % ring.size()];
        const Segment2 e{{static_cast<double>(a.x) / AngleFine, static_cast<double>(a.y) / AngleFine},
                         {static_cast<double>(b.x) / AngleFine, static_cast<double>(b.y) / AngleFine}};
        edges.push_back(e);
        ringOf.push_back(static_cast<std::uint32_t>(ringLength.size()));
        arcAt.push_back(at);
        at += std::hypot(e.b.x - e.a.x, e.b.y - e.a.y);
      }
      ringLength.push_back(at);
      figureOf.push_back(static_cast<std::size_t>(&f - target.data()));
    }
  }
  const OutlineIndex index(edges, 4.0);
  struct Place {
    double x0, y0, x1, y1, width;
  };
  std::vector<Place> places;
  std::vector<std::uint32_t> near;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Segment2& e = edges[i];
    const double len = std::hypot(e.b.x - e.a.x, e.b.y - e.a.y);
    const int n = std::max(1, static_cast<int>(std::ceil(2 * len)));
    for (int k = 0; k < n; ++k) {
      const double f = static_cast<double>(k) / n;
      const Vec2 p{e.a.x + f * (e.b.x - e.a.x), e.a.y + f * (e.b.y - e.a.y)};
      index.Near(p, Grid, near);
      for (std::uint32_t j : near) {
        if (j == i) continue;
        const Segment2& g = edges[j];
        const double gx = g.b.x - g.a.x, gy = g.b.y - g.a.y, g2 = gx * gx + gy * gy;
        const double t = g2 > 0 ? std::clamp(((p.x - g.a.x) * gx + (p.y - g.a.y) * gy) / g2, 0.0, 1.0) : 0.0;
        const Vec2 q{g.a.x + t * gx, g.a.y + t * gy};
        const double d = std::hypot(p.x - q.x, p.y - q.y);
        if (d >= Grid || d < Touch) continue;
        if (ringOf[i] == ringOf[j] || figureOf[ringOf[i]] == figureOf[ringOf[j]]) {
          if (d < Seam) continue;
        }
        if (ringOf[i] == ringOf[j]) {
          const double sp = arcAt[i] + f * len, sq = arcAt[j] + t * std::sqrt(g2);
          const double along = std::fabs(sp - sq);
          if (std::min(along, ringLength[ringOf[i]] - along) <= Apart) continue;
        }
        const Vec2 m{(p.x + q.x) / 2, (p.y + q.y) / 2};
        if (index.Inside(m)) continue;
        bool merged = false;
        for (Place& pl : places) {
          if (m.x >= pl.x0 - Cluster && m.x <= pl.x1 + Cluster && m.y >= pl.y0 - Cluster && m.y <= pl.y1 + Cluster) {
            pl = {std::min({pl.x0, p.x, q.x}), std::min({pl.y0, p.y, q.y}), std::max({pl.x1, p.x, q.x}),
                  std::max({pl.y1, p.y, q.y}), std::min(pl.width, d)};
            merged = true;
            break;
          }
        }
        if (!merged) places.push_back({std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y), d});
      }
    }
  }
  if (places.empty()) return;
  r.status = FractureStatus::FusedDetail;
  r.fused_gap_count = places.size();
  r.fused_gap_width = places[0].width;
  for (const Place& pl : places) {
    r.fused_gap_width = std::min(r.fused_gap_width, pl.width);
    if (r.fused.size() < o.max_boxes) {
      r.fused.push_back({static_cast<std::int64_t>(std::floor(pl.x0)), static_cast<std::int64_t>(std::floor(pl.y0)),
                         static_cast<std::int64_t>(std::ceil(pl.x1)), static_cast<std::int64_t>(std::ceil(pl.y1))});
    }
  }
  r.fused_count = places.size();
}

// The connected parts of a region on the fine grid: extent and holes.
struct Part {
  Rect box;
  std::size_t holes = 0;
};
// Parts no larger than `least` fine units either way, and holes no wider on
// average, are left out: specks the grid cannot hold either way, and
// pinholes between flashes that the tolerance allows.
std::vector<Part> PartsOf(const boost::polygon::polygon_set_data<long long>& set, std::int64_t least) {
  std::vector<boost::polygon::polygon_with_holes_data<long long>> polys;
  set.get(polys);
  std::vector<Part> parts;
  for (const auto& p : polys) {
    Part part;
    part.box = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (auto it = p.begin(); it != p.end(); ++it) {
      part.box.x0 = std::min<std::int64_t>(part.box.x0, (*it).x());
      part.box.y0 = std::min<std::int64_t>(part.box.y0, (*it).y());
      part.box.x1 = std::max<std::int64_t>(part.box.x1, (*it).x());
      part.box.y1 = std::max<std::int64_t>(part.box.y1, (*it).y());
    }
    for (auto h = p.begin_holes(); h != p.end_holes(); ++h) {
      // A hole counts when it is wider than `least` on average (twice its
      // area over its outline): a slit of a pinhole between flashes is not.
      Ring ring;
      for (auto it = h->begin(); it != h->end(); ++it) ring.push_back({(*it).x(), (*it).y()});
      double perimeter = 0;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % ring.size()];
        perimeter += std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
      }
      const __int128 twice = TwiceSignedArea(ring);
      const double area = static_cast<double>(twice < 0 ? -twice : twice) / 2;
      if (perimeter > 0 && 2 * area / perimeter > static_cast<double>(least)) ++part.holes;
    }
    if (part.box.Width() > least && part.box.Height() > least) parts.push_back(part);
  }
  return parts;
}

// Written against true parts: a true part must have a written part of the
// same extent (within `slack` fine units) and the same holes; features the
// written region joins show as parts that match nothing.
void CheckDetail(const std::vector<Part>& truth, const std::vector<Part>& written, std::int64_t slack,
                 const FractureOptions& o, FractureResult& r) {
  auto near = [&](const Rect& a, const Rect& b) {
    return std::llabs(a.x0 - b.x0) <= slack && std::llabs(a.y0 - b.y0) <= slack && std::llabs(a.x1 - b.x1) <= slack &&
           std::llabs(a.y1 - b.y1) <= slack;
  };
  std::vector<char> used(written.size(), 0);
  for (const Part& t : truth) {
    bool ok = false;
    for (std::size_t i = 0; i < written.size() && !ok; ++i) {
      if (!used[i] && near(t.box, written[i].box) && t.holes == written[i].holes) {
        used[i] = 1;
        ok = true;
      }
    }
    if (!ok) {
      ++r.fused_count;
      if (r.fused.size() < o.max_boxes) {
        r.fused.push_back({static_cast<std::int64_t>(FloorDiv(t.box.x0, AngleFine)), static_cast<std::int64_t>(FloorDiv(t.box.y0, AngleFine)),
                           static_cast<std::int64_t>(CeilDiv(t.box.x1, AngleFine)), static_cast<std::int64_t>(CeilDiv(t.box.y1, AngleFine))});
      }
    }
  }
  if (r.fused_count > 0) r.status = FractureStatus::FusedDetail;
}

boost::polygon::polygon_set_data<long long> FineRegion(const std::vector<Ring>& rings, const AxisMap& mx,
                                                     const AxisMap& my) {
  namespace gtl = boost::polygon;
  gtl::polygon_set_data<long long> set;
  std::vector<gtl::point_data<long long>> pts;
  auto fine = [](const AxisMap& m, std::int64_t c) {
    const __int128 q = m.scale.den;
    return static_cast<long long>(FloorDiv(2 * m.Fine(c) * AngleFine + q, 2 * q));
  };
  for (const Ring& ring : rings) {
    pts.clear();
    for (const Point& p : ring) pts.emplace_back(fine(mx, p.x), fine(my, p.y));
    gtl::polygon_data<long long> poly;
    poly.set(pts.begin(), pts.end());
    set.insert(poly);
  }
  return set;
}

bool OnStage(const FractureOptions& o, __int128 c) { return c >= o.stage_min && c <= o.stage_max; }

// Sorts the rings: upright ones to the merge, slanted ones refused or
// stepped. False with r's status set when the layout stops here.
bool SortRings(const std::vector<Ring>& input, const FractureOptions& o, FractureResult& r, std::vector<Ring>& upright,
               std::vector<Ring>& slanted) {
  upright.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    Ring ring = WithoutRepeats(input[i]);
    if (ring.size() < 3) continue;
    ++r.rings_read;
    std::size_t edge = 0;
    if (IsManhattan(ring, &edge)) {
      upright.push_back(std::move(ring));
      continue;
    }
    if (o.slanted == SlantedEdges::Refuse) {
      r.status = FractureStatus::SlantedEdge;
      r.slanted_ring = i;
      r.slanted_from = ring[edge];
      r.slanted_to = ring[(edge + 1) % ring.size()];
      return false;
    }
    slanted.push_back(std::move(ring));
  }
  r.rings_slanted = slanted.size();
  if (upright.empty() && slanted.empty()) {
    r.status = FractureStatus::NoPolygons;
    return false;
  }
  return true;
}

// Placement: the layout's extent on the stage, given or centred. False with
// r's status set when it does not fit.
bool PlaceLayout(const std::vector<Ring>& upright, const std::vector<Ring>& slanted, const FractureOptions& o,
                 FractureResult& r, AxisMap& mx, AxisMap& my) {
  const Rational s = o.counts_per_db;
  Rect db{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const std::vector<Ring>* set : {&upright, &slanted}) {
    for (const Ring& ring : *set) {
      for (const Point& p : ring) {
        db.x0 = std::min(db.x0, p.x);
        db.y0 = std::min(db.y0, p.y);
        db.x1 = std::max(db.x1, p.x);
        db.y1 = std::max(db.y1, p.y);
      }
    }
  }
  mx = {s, 0};
  my = {s, 0};
  if (o.placed) {
    mx.offset = o.at_x;
    my.offset = o.at_y;
  } else {
    const __int128 tx = CentringOffset(db.x0, db.x1, s, o.stage_min, o.stage_max);
    const __int128 ty = CentringOffset(db.y0, db.y1, s, o.stage_min, o.stage_max);
    if (tx < -MaxOriginCounts || tx > MaxOriginCounts || ty < -MaxOriginCounts || ty > MaxOriginCounts) {
      // The extent from the layout's own origin, for the message.
      r.status = FractureStatus::OutOfRange;
      r.extent_x0 = mx.Counts(db.x0);
      r.extent_y0 = my.Counts(db.y0);
      r.extent_x1 = mx.Counts(db.x1);
      r.extent_y1 = my.Counts(db.y1);
      return false;
    }
    mx.offset = static_cast<std::int64_t>(tx);
    my.offset = static_cast<std::int64_t>(ty);
  }
  r.origin_x = mx.offset;
  r.origin_y = my.offset;
  r.extent_x0 = mx.Counts(db.x0);
  r.extent_y0 = my.Counts(db.y0);
  r.extent_x1 = mx.Counts(db.x1);
  r.extent_y1 = my.Counts(db.y1);
  if (!OnStage(o, mx.SnapWide(db.x0)) || !OnStage(o, mx.SnapWide(db.x1)) || !OnStage(o, my.SnapWide(db.y0)) ||
      !OnStage(o, my.SnapWide(db.y1))) {
    r.status = FractureStatus::DoesNotFit;
    return false;
  }
  return true;
}

// The written region, the snap checked beside it. False with r's status
// set when the layout stops here.
bool WriteRegion(const std::vector<Ring>& upright, const std::vector<Ring>& slanted, const std::vector<Rect>& stairs,
                 const AxisMap& mx, const AxisMap& my, const FractureOptions& o, FractureResult& r) {
  // The written region: every ring with its coordinates snapped, merged in
  // counts. Snapping is one monotone map per axis applied to coordinates,
  // so the snapped union is the union of the snapped rings (a part that
  // collapses leaves only zero-width edges, which the merge drops). This
  // runs on a thread of its own beside the check of the snap below.
  double slanted_added = 0, slanted_removed = 0;  // upright edges of slanted rings, square counts
  const bool angles = o.slanted == SlantedEdges::Angles;
  auto written = [&] {
    Report(o.progress, "merge", -1);
    if (angles) {
      AnglesLayout(upright, slanted, mx, my, o, r, slanted_added, slanted_removed);
      return;
    }
    std::vector<Ring> rings;
    rings.reserve(upright.size() + stairs.size());
    for (const Ring& ring : upright) {
      Ring mapped;
      mapped.reserve(ring.size());
      for (const Point& p : ring) mapped.push_back({mx.Snap(p.x), my.Snap(p.y)});
      rings.push_back(std::move(mapped));
    }
    for (const Rect& b : stairs) rings.push_back({{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}});
    r.figures = MergeRings(rings);
  };

  // When every coordinate lands on an even count as it is, nothing moves.
  auto even = [](const AxisMap& m, std::int64_t c) {
    return m.Fine(c) % (2 * static_cast<__int128>(m.scale.den)) == 0;
  };
  const bool on_grid = std::all_of(upright.begin(), upright.end(), [&](const Ring& ring) {
    return std::all_of(ring.begin(), ring.end(), [&](const Point& p) { return even(mx, p.x) && even(my, p.y); });
  });
  if (on_grid) {
    written();
  } else {
    std::thread writer;
    std::exception_ptr writer_failed;
    if (o.threads != 1) {
      try {
        writer = std::thread([&] {
          try {
            written();
          } catch (...) {
            writer_failed = std::current_exception();
          }
        });
      } catch (...) {
      }
    }
    if (!writer.joinable()) written();
    try {
      CheckSnap(upright, mx, my, o, r);
    } catch (...) {
      if (writer.joinable()) writer.join();
      throw;
    }
    if (writer.joinable()) writer.join();
    if (writer_failed) std::rethrow_exception(writer_failed);
    if (r.status != FractureStatus::Ok) {
      r.figures.clear();
      return false;
    }
  }
  if (slanted_added > 0 || slanted_removed > 0) {
    r.snapped = true;
    r.snap_added += slanted_added;
    r.snap_removed += slanted_removed;
  }
  if (r.figures.empty() && r.turned.empty()) {
    r.status = FractureStatus::NoPolygons;
    return false;
  }
  return true;
}

// The written extent (stair cells may reach half a step past the polygon).
void FindExtent(FractureResult& r) {
  r.extent = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const Figure& f : r.figures) {
    for (const Point& p : f.outer) {
      r.extent.x0 = std::min(r.extent.x0, p.x);
      r.extent.y0 = std::min(r.extent.y0, p.y);
      r.extent.x1 = std::max(r.extent.x1, p.x);
      r.extent.y1 = std::max(r.extent.y1, p.y);
    }
  }
  for (const Flash& f : r.turned) {
    FlashPoint corners[4];
    FlashCorners(static_cast<double>(f.x), static_cast<double>(f.y), static_cast<double>(f.w), static_cast<double>(f.h),
                 static_cast<double>(f.a), corners);
    for (const FlashPoint& q : corners) {
      r.extent.x0 = std::min(r.extent.x0, static_cast<std::int64_t>(std::floor(q.x)));
      r.extent.y0 = std::min(r.extent.y0, static_cast<std::int64_t>(std::floor(q.y)));
      r.extent.x1 = std::max(r.extent.x1, static_cast<std::int64_t>(std::ceil(q.x)));
      r.extent.y1 = std::max(r.extent.y1, static_cast<std::int64_t>(std::ceil(q.y)));
    }
  }

}

// Stepped, no feature may be joined to another, dropped or have a hole
// filled in.
void CheckSteppedDetail(const std::vector<Ring>& upright, const std::vector<Ring>& slanted, const AxisMap& mx,
                        const AxisMap& my, const FractureOptions& o, FractureResult& r) {
  std::vector<Ring> all = upright;
  all.insert(all.end(), slanted.begin(), slanted.end());
  boost::polygon::polygon_set_data<long long> written_set;
  std::vector<boost::polygon::point_data<long long>> pts;
  for (const Figure& f : r.figures) {
    for (std::size_t k = 0; k <= f.holes.size(); ++k) {
      const Ring& ring = k == 0 ? f.outer : f.holes[k - 1];
      pts.clear();
      for (const Point& p : ring) pts.emplace_back(p.x * AngleFine, p.y * AngleFine);
      boost::polygon::polygon_data<long long> poly;
      poly.set(pts.begin(), pts.end());
      written_set.insert(poly, k != 0);
    }
  }
  const std::int64_t least = 2 * AngleFine;
  CheckDetail(PartsOf(FineRegion(all, mx, my), least), PartsOf(written_set, least),
              (o.staircase_step + 2) * AngleFine, o, r);
}

// Flashes, figure by figure: in contiguous runs of figures, one per
// thread, put back together in figure order.
void FlashFigures(const FractureOptions& o, FractureResult& r) {
  struct Run {
    std::vector<Rect> boxes;
    std::int64_t bound_partition = 0, bound_area = 0, bound = 0;
    std::int64_t upright_partition = 0, upright_area = 0, upright = 0;  // angles: upright figures only
    std::int64_t by_method[3] = {0, 0, 0};
  };
  const std::size_t count = r.figures.size();
  const unsigned threads = ThreadsFor(count, o.threads);
  std::vector<Run> runs(threads);
  ProgressCount partitioned(o.progress, "partition", count);
  InRuns(count, threads, [&](unsigned t, std::size_t from, std::size_t to) {
    Run& run = runs[t];
    run.boxes.reserve((to - from) * 2);
    for (std::size_t i = from; i < to; ++i) {
      partitioned.Add();
      const FigureFlashes ff = FlashFigure(r.figures[i], o.max_aperture, run.boxes, o.min_flash);
      run.bound_partition += ff.partition;
      run.bound_area += ff.area_bound;
      run.bound += ff.LowerBound();
      if (i < r.upright_figures) {
        run.upright_partition += ff.partition;
        run.upright_area += ff.area_bound;
        run.upright += ff.LowerBound();
      }
      ++run.by_method[static_cast<int>(ff.method)];
    }
  });
  std::size_t total = 0;
  for (const Run& run : runs) total += run.boxes.size();
  r.boxes.reserve(total);
  for (const Run& run : runs) {
    r.boxes.insert(r.boxes.end(), run.boxes.begin(), run.boxes.end());
    r.bound_partition += run.bound_partition;
    r.bound_area += run.bound_area;
    r.bound += run.bound;
    r.bound_upright_partition += run.upright_partition;
    r.bound_upright_area += run.upright_area;
    r.bound_upright += run.upright;
    for (int m = 0; m < 3; ++m) r.by_method[m] += run.by_method[m];
  }
}

// Turned: flashes that add next to nothing to what the others expose (as
// --verify judges them) go: rows of the rest the turned flashes already
// held, a corner's cascade its neighbours cover. Turned ones only where
// the exposure keeps its parts and holes without them.
void DropCoveredFlashes(const FractureOptions& o, FractureResult& r) {
  std::vector<Flash> all;
  all.reserve(r.boxes.size() + r.turned.size());
  for (const Rect& b : r.boxes) all.push_back(FlashOf(b));
  all.insert(all.end(), r.turned.begin(), r.turned.end());
  std::vector<char> drop;
  JudgeOverlaps(all, o.angle_tolerance, &drop);
  std::size_t kb = 0;
  for (std::size_t i = 0; i < r.boxes.size(); ++i) {
    if (!drop[i]) r.boxes[kb++] = r.boxes[i];
  }
  const std::size_t boxes = r.boxes.size();
  r.boxes.resize(kb);

  boost::polygon::polygon_set_data<long long> truth;
  std::vector<boost::polygon::point_data<long long>> pts;
  auto add = [&](const Ring& ring, boost::polygon::polygon_set_data<long long>& set, bool hole) {
    pts.clear();
    for (const Point& p : ring) pts.emplace_back(p.x, p.y);
    boost::polygon::polygon_data<long long> poly;
    poly.set(pts.begin(), pts.end());
    set.insert(poly, hole);
  };
  for (const Figure& f : r.target_fine) {
    add(f.outer, truth, false);
    for (const Ring& h : f.holes) add(h, truth, true);
  }
  const std::int64_t slack = static_cast<std::int64_t>(std::ceil((o.angle_tolerance + 2) * AngleFine));
  const std::int64_t least = static_cast<std::int64_t>(std::ceil(2 * o.angle_tolerance * AngleFine));
  const std::vector<Part> truthParts = PartsOf(truth, least);
  auto check = [&](const std::vector<Flash>& turned, FractureResult& into) {
    boost::polygon::polygon_set_data<long long> exposed;
    for (const Rect& b : r.boxes) add(FlashRingFine(FlashOf(b)), exposed, false);
    for (const Flash& f : turned) add(FlashRingFine(f), exposed, false);
    CheckDetail(truthParts, PartsOf(exposed, least), slack, o, into);
  };
  // One at a time, each kept out only if the parts stay as they are.
  std::vector<char> out(r.turned.size(), 0);
  for (std::size_t i = 0; i < r.turned.size(); ++i) {
    if (!drop[boxes + i]) continue;
    out[i] = 1;
    std::vector<Flash> kept;
    for (std::size_t k = 0; k < r.turned.size(); ++k) {
      if (!out[k]) kept.push_back(r.turned[k]);
    }
    FractureResult trial;
    check(kept, trial);
    if (trial.status != FractureStatus::Ok) out[i] = 0;
  }
  std::size_t kt = 0;
  for (std::size_t i = 0; i < r.turned.size(); ++i) {
    if (!out[i]) r.turned[kt++] = r.turned[i];
  }
  r.turned.resize(kt);
  check(r.turned, r);
}

}  // namespace

FractureResult FractureLayout(const std::vector<Ring>& input, const FractureOptions& o) {
  FractureResult r;
  const Rational s = o.counts_per_db;
  if (s.num <= 0 || s.den <= 0 || s.den > MaxScaleDenominator || o.max_aperture < 2 ||
      o.stage_min >= o.stage_max ||
      (o.slanted == SlantedEdges::Staircase && (o.staircase_step <= 0 || o.staircase_step % 2 != 0)) ||
      (o.slanted == SlantedEdges::Angles && !(o.angle_tolerance > 0))) {
    r.status = FractureStatus::BadOptions;
    return r;
  }
  r.fine_den = s.den;

  std::vector<Ring> upright, slanted;
  if (!SortRings(input, o, r, upright, slanted)) return r;
  AxisMap mx, my;
  if (!PlaceLayout(upright, slanted, o, r, mx, my)) return r;

  // Stand-ins for the slanted polygons, on the stage grid.
  std::vector<Rect> stairs;
  const bool angles = o.slanted == SlantedEdges::Angles;
  if (!angles) {
    for (const Ring& ring : slanted) StaircaseRing(ring, mx, my, o.staircase_step, stairs);
    if (!slanted.empty()) r.staircase_changed = AreaBetween(slanted, mx, my, stairs);
  }

  if (!WriteRegion(upright, slanted, stairs, mx, my, o, r)) return r;
  FindExtent(r);
  if (!OnStage(o, r.extent.x0) || !OnStage(o, r.extent.x1) || !OnStage(o, r.extent.y0) || !OnStage(o, r.extent.y1)) {
    r.status = FractureStatus::DoesNotFit;
    return r;
  }

  // Turned, no gap may be narrower than the flash grid.
  if (angles && !slanted.empty()) {
    CheckGapsFine(r.target_fine, o, r);
    if (r.status != FractureStatus::Ok) return r;
  }

  if (!slanted.empty() && !angles) {
    CheckSteppedDetail(upright, slanted, mx, my, o, r);
    if (r.status != FractureStatus::Ok) return r;
  }

  FlashFigures(o, r);
  if (angles && !slanted.empty()) DropCoveredFlashes(o, r);
  return r;
}

}  // namespace fracture
