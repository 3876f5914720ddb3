// fracture.cpp - the converter's geometry pipeline.
#include "fracture/fracture.h"

#include <algorithm>

#include "fracture/merge.h"
#include "fracture/staircase.h"
#include "fracture/sweep.h"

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
std::int64_t CentringOffset(std::int64_t lo, std::int64_t hi, const Rational& s, std::int64_t stage_min,
                            std::int64_t stage_max) {
  const __int128 q = s.den;
  const __int128 n = (static_cast<__int128>(stage_min) + stage_max) * q -
                     (static_cast<__int128>(lo) + hi) * s.num;  // 2 q t
  return static_cast<std::int64_t>(2 * FloorDiv(n + 2 * q, 4 * q));
}

// Area of two box sets' differences, exactly, on the fine grid: the boxes
// are compressed to the ranks of their coordinates (which keeps the shapes
// and keeps Boost's arithmetic small) and the areas taken back in fine units.
void DifferenceAreas(const std::vector<Rect>& before, const std::vector<Rect>& after, __int128& added,
                     __int128& removed) {
  std::vector<std::int64_t> xs, ys;
  for (const std::vector<Rect>* v : {&before, &after}) {
    for (const Rect& r : *v) {
      xs.push_back(r.x0);
      xs.push_back(r.x1);
      ys.push_back(r.y0);
      ys.push_back(r.y1);
    }
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  auto rank = [](const std::vector<std::int64_t>& v, std::int64_t c) {
    return static_cast<std::int64_t>(std::lower_bound(v.begin(), v.end(), c) - v.begin());
  };
  auto ranked = [&](const std::vector<Rect>& v) {
    std::vector<Rect> out;
    out.reserve(v.size());
    for (const Rect& r : v) out.push_back({rank(xs, r.x0), rank(ys, r.y0), rank(xs, r.x1), rank(ys, r.y1)});
    return out;
  };
  const std::vector<Rect> b = ranked(before), a = ranked(after);
  auto area = [&](const std::vector<Rect>& v) {
    __int128 sum = 0;
    for (const Rect& r : v) sum += static_cast<__int128>(xs[r.x1] - xs[r.x0]) * (ys[r.y1] - ys[r.y0]);
    return sum;
  };
  added = area(BoxesMinus(a, b));
  removed = area(BoxesMinus(b, a));
}

std::int64_t FineFloorCounts(__int128 fine, std::int64_t den) { return static_cast<std::int64_t>(FloorDiv(fine, den)); }
std::int64_t FineCeilCounts(__int128 fine, std::int64_t den) { return static_cast<std::int64_t>(CeilDiv(fine, den)); }

}  // namespace

FractureResult FractureLayout(const std::vector<Ring>& input, const FractureOptions& o) {
  FractureResult r;
  const Rational s = o.counts_per_db;
  if (s.num <= 0 || s.den <= 0 || s.den > kMaxScaleDenominator || o.max_aperture < 2 ||
      o.stage_min >= o.stage_max ||
      (o.slanted == SlantedEdges::Staircase && (o.staircase_step <= 0 || o.staircase_step % 2 != 0))) {
    r.status = FractureStatus::BadOptions;
    return r;
  }
  r.fine_den = s.den;

  // Sort the rings: upright ones to the merge, slanted ones refused or
  // stepped.
  std::vector<Ring> upright, slanted;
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
    if (o.slanted == SlantedEdges::Refuse || o.slanted == SlantedEdges::Rotated45) {
      r.status = o.slanted == SlantedEdges::Refuse ? FractureStatus::SlantedEdge : FractureStatus::NotBuilt;
      r.slanted_ring = i;
      r.slanted_from = ring[edge];
      r.slanted_to = ring[(edge + 1) % ring.size()];
      return r;
    }
    slanted.push_back(std::move(ring));
  }
  r.rings_slanted = slanted.size();
  if (upright.empty() && slanted.empty()) {
    r.status = FractureStatus::NoPolygons;
    return r;
  }

  // Placement.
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
  AxisMap mx{s, 0}, my{s, 0};
  if (o.placed) {
    mx.offset = o.at_x;
    my.offset = o.at_y;
  } else {
    mx.offset = CentringOffset(db.x0, db.x1, s, o.stage_min, o.stage_max);
    my.offset = CentringOffset(db.y0, db.y1, s, o.stage_min, o.stage_max);
  }
  r.origin_x = mx.offset;
  r.origin_y = my.offset;
  r.extent_x0 = mx.Counts(db.x0);
  r.extent_y0 = my.Counts(db.y0);
  r.extent_x1 = mx.Counts(db.x1);
  r.extent_y1 = my.Counts(db.y1);
  auto on_stage = [&](__int128 c) { return c >= o.stage_min && c <= o.stage_max; };
  if (!on_stage(mx.SnapWide(db.x0)) || !on_stage(mx.SnapWide(db.x1)) || !on_stage(my.SnapWide(db.y0)) ||
      !on_stage(my.SnapWide(db.y1))) {
    r.status = FractureStatus::DoesNotFit;
    return r;
  }

  // Merge in database units; scale and snap.
  std::vector<Figure> merged = MergeRings(upright);
  std::vector<Rect> snapped;  // the snapped region as boxes, when it must be merged again
  bool remerge = !slanted.empty();
  if (mx.OnGrid() && my.OnGrid()) {
    for (Figure& f : merged) {
      auto map = [&](Ring& ring) {
        for (Point& p : ring) p = {mx.Snap(p.x), my.Snap(p.y)};
      };
      map(f.outer);
      for (Ring& h : f.holes) map(h);
    }
    r.figures = std::move(merged);
    if (remerge) {
      std::vector<HSeg> hs;
      std::vector<VSeg> vs;
      for (const Figure& f : r.figures) FigureEdges(f, hs, vs);
      SliceEdges(std::move(hs), std::move(vs), SliceAxis::X, snapped);
    }
  } else {
    // Snap each piece of the two slicings. A piece of the slicing along X
    // spans the figure from one vertical edge to the facing one; if its two
    // sides snap together the figure is narrower than the grid there.
    // Likewise along Y. The snapped region is the union of the snapped
    // pieces of either slicing (the snap is monotone, so they stay apart).
    std::vector<HSeg> hs;
    std::vector<VSeg> vs;
    for (const Figure& f : merged) FigureEdges(f, hs, vs);
    for (const HSeg& h : hs) {
      if (my.Fine(h.y) != static_cast<__int128>(my.Snap(h.y)) * s.den) r.snapped = true;
    }
    for (const VSeg& v : vs) {
      if (mx.Fine(v.x) != static_cast<__int128>(mx.Snap(v.x)) * s.den) r.snapped = true;
    }
    std::vector<Rect> along_x, along_y;
    SliceEdges(hs, vs, SliceAxis::X, along_x);
    SliceEdges(std::move(hs), std::move(vs), SliceAxis::Y, along_y);
    auto note_narrow = [&](const Rect& b) {
      ++r.narrow_count;
      if (r.narrow.size() < o.max_boxes) {
        r.narrow.push_back({FineFloorCounts(mx.Fine(b.x0), s.den), FineFloorCounts(my.Fine(b.y0), s.den),
                            FineCeilCounts(mx.Fine(b.x1), s.den), FineCeilCounts(my.Fine(b.y1), s.den)});
      }
    };
    for (const Rect& b : along_x) {
      if (mx.Snap(b.x0) == mx.Snap(b.x1)) note_narrow(b);
    }
    for (const Rect& b : along_y) {
      if (my.Snap(b.y0) == my.Snap(b.y1)) note_narrow(b);
    }
    if (r.narrow_count > 0) {
      r.status = FractureStatus::NarrowFigure;
      return r;
    }
    std::vector<Rect> before_fine, after_fine;
    before_fine.reserve(along_x.size());
    after_fine.reserve(along_x.size());
    snapped.reserve(along_x.size());
    const std::int64_t q = s.den;
    for (const Rect& b : along_x) {
      const Rect a{mx.Snap(b.x0), my.Snap(b.y0), mx.Snap(b.x1), my.Snap(b.y1)};
      before_fine.push_back({static_cast<std::int64_t>(mx.Fine(b.x0)), static_cast<std::int64_t>(my.Fine(b.y0)),
                             static_cast<std::int64_t>(mx.Fine(b.x1)), static_cast<std::int64_t>(my.Fine(b.y1))});
      if (a.x0 < a.x1 && a.y0 < a.y1) {
        snapped.push_back(a);
        after_fine.push_back({a.x0 * q, a.y0 * q, a.x1 * q, a.y1 * q});
      }
    }
    if (r.snapped) {
      DifferenceAreas(before_fine, after_fine, r.snap_added_fine, r.snap_removed_fine);
      const double q2 = static_cast<double>(q) * static_cast<double>(q);
      r.snap_added = static_cast<double>(r.snap_added_fine) / q2;
      r.snap_removed = static_cast<double>(r.snap_removed_fine) / q2;
    }
    remerge = true;
  }

  if (!slanted.empty()) {
    std::vector<Rect> stairs;
    for (const Ring& ring : slanted) StaircaseRing(ring, mx, my, o.staircase_step, stairs);
    r.staircase_changed = AreaBetween(slanted, mx, my, stairs);
    snapped.insert(snapped.end(), stairs.begin(), stairs.end());
  }
  if (remerge) r.figures = MergeBoxes(snapped);
  if (r.figures.empty()) {
    r.status = FractureStatus::NoPolygons;
    return r;
  }

  // The written extent (stair cells may reach half a step past the polygon).
  r.extent = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const Figure& f : r.figures) {
    for (const Point& p : f.outer) {
      r.extent.x0 = std::min(r.extent.x0, p.x);
      r.extent.y0 = std::min(r.extent.y0, p.y);
      r.extent.x1 = std::max(r.extent.x1, p.x);
      r.extent.y1 = std::max(r.extent.y1, p.y);
    }
  }
  if (!on_stage(r.extent.x0) || !on_stage(r.extent.x1) || !on_stage(r.extent.y0) || !on_stage(r.extent.y1)) {
    r.status = FractureStatus::DoesNotFit;
    return r;
  }

  // Flashes, figure by figure.
  for (const Figure& f : r.figures) {
    const FigureFlashes ff = FlashFigure(f, o.max_aperture, r.boxes);
    r.bound_partition += ff.partition;
    r.bound_area += ff.area_bound;
    r.bound += ff.LowerBound();
    ++r.by_method[static_cast<int>(ff.method)];
  }
  return r;
}

}  // namespace fracture
