// fracture.cpp - the converter's geometry pipeline.
#include "fracture/fracture.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "fracture/merge.h"
#include "fracture/runs_internal.h"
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
    bool moved = false;
  };
  const std::int64_t q = mx.scale.den;
  const unsigned threads = ThreadsFor(merged.size(), o.threads);
  std::vector<SnapRun> runs(threads);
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
        if (mx.Snap(b.x0) == mx.Snap(b.x1)) note_narrow(b);
      }
      for (const Rect& b : along_y) {
        if (my.Snap(b.y0) == my.Snap(b.y1)) note_narrow(b);
      }
      for (const Rect& b : along_x) {
        const Rect a{mx.Snap(b.x0), my.Snap(b.y0), mx.Snap(b.x1), my.Snap(b.y1)};
        run.before_fine.push_back({static_cast<std::int64_t>(mx.Fine(b.x0)), static_cast<std::int64_t>(my.Fine(b.y0)),
                                   static_cast<std::int64_t>(mx.Fine(b.x1)), static_cast<std::int64_t>(my.Fine(b.y1))});
        if (a.x0 < a.x1 && a.y0 < a.y1) run.after_fine.push_back({a.x0 * q, a.y0 * q, a.x1 * q, a.y1 * q});
      }
    }
  });
  std::vector<Rect> before_fine, after_fine;
  for (SnapRun& run : runs) {
    r.snapped = r.snapped || run.moved;
    r.narrow_count += run.narrow_count;
    for (const Rect& b : run.narrow) {
      if (r.narrow.size() < o.max_boxes) r.narrow.push_back(b);
    }
    before_fine.insert(before_fine.end(), run.before_fine.begin(), run.before_fine.end());
    after_fine.insert(after_fine.end(), run.after_fine.begin(), run.after_fine.end());
  }
  if (r.narrow_count > 0) {
    r.status = FractureStatus::NarrowFigure;
    return;
  }
  if (!r.snapped) return;
  DifferenceAreas(before_fine, after_fine, r.snap_added_fine, r.snap_removed_fine);
  const double q2 = static_cast<double>(q) * static_cast<double>(q);
  r.snap_added = static_cast<double>(r.snap_added_fine) / q2;
  r.snap_removed = static_cast<double>(r.snap_removed_fine) / q2;
}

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
    const __int128 tx = CentringOffset(db.x0, db.x1, s, o.stage_min, o.stage_max);
    const __int128 ty = CentringOffset(db.y0, db.y1, s, o.stage_min, o.stage_max);
    if (tx < -kMaxOriginCounts || tx > kMaxOriginCounts || ty < -kMaxOriginCounts || ty > kMaxOriginCounts) {
      // The extent from the layout's own origin, for the message.
      r.status = FractureStatus::OutOfRange;
      r.extent_x0 = mx.Counts(db.x0);
      r.extent_y0 = my.Counts(db.y0);
      r.extent_x1 = mx.Counts(db.x1);
      r.extent_y1 = my.Counts(db.y1);
      return r;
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
  auto on_stage = [&](__int128 c) { return c >= o.stage_min && c <= o.stage_max; };
  if (!on_stage(mx.SnapWide(db.x0)) || !on_stage(mx.SnapWide(db.x1)) || !on_stage(my.SnapWide(db.y0)) ||
      !on_stage(my.SnapWide(db.y1))) {
    r.status = FractureStatus::DoesNotFit;
    return r;
  }

  // Stand-ins for the slanted polygons, on the stage grid.
  std::vector<Rect> stairs;
  for (const Ring& ring : slanted) StaircaseRing(ring, mx, my, o.staircase_step, stairs);
  if (!slanted.empty()) r.staircase_changed = AreaBetween(slanted, mx, my, stairs);

  // The written region: every ring with its coordinates snapped, merged in
  // counts. Snapping is one monotone map per axis applied to coordinates,
  // so the snapped union is the union of the snapped rings (a part that
  // collapses leaves only zero-width edges, which the merge drops). This
  // runs on a thread of its own beside the check of the snap below.
  auto written = [&] {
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
      return r;
    }
  }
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

  // Flashes, figure by figure: in contiguous runs of figures, one per
  // thread, put back together in figure order.
  struct Run {
    std::vector<Rect> boxes;
    std::int64_t bound_partition = 0, bound_area = 0, bound = 0;
    std::int64_t by_method[3] = {0, 0, 0};
  };
  const std::size_t count = r.figures.size();
  const unsigned threads = ThreadsFor(count, o.threads);
  std::vector<Run> runs(threads);
  InRuns(count, threads, [&](unsigned t, std::size_t from, std::size_t to) {
    Run& run = runs[t];
    run.boxes.reserve((to - from) * 2);
    for (std::size_t i = from; i < to; ++i) {
      const FigureFlashes ff = FlashFigure(r.figures[i], o.max_aperture, run.boxes);
      run.bound_partition += ff.partition;
      run.bound_area += ff.area_bound;
      run.bound += ff.LowerBound();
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
    for (int m = 0; m < 3; ++m) r.by_method[m] += run.by_method[m];
  }
  return r;
}

}  // namespace fracture
