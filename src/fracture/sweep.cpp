// sweep.cpp - box read-off sweep, sweep-line slicings and ray shooting.
#include "fracture/sweep.h"

#include <algorithm>
#include <map>
#include <utility>

namespace fracture {

namespace {

// Sweeps a horizontal line upwards through axis-parallel segments, either to read off the
// rectangles they enclose or to find what sideways rays meet first. Both sweeps sort their events
// by y, handle everything at one y together and keep the state of the slab above in maps ordered
// by x. Slicing a figure feeds its edges to the box sweep directly, or with x and y swapped and
// the new boxes swapped back. Boxes are appended to the caller's vector, whereas ray results
// replace what was there.
struct OpenBox {
  std::int64_t x1;      // right side
  std::int64_t ystart;  // where it began
};

// What the sweep holds between one y and the next, with its scratch lists.
struct SweepState {
  std::map<std::int64_t, int> wall_count;  // x -> walls crossing the slab above
  std::map<std::int64_t, OpenBox> open;    // left side -> open box
  std::vector<std::pair<std::int64_t, int>> deltas;
  std::vector<std::int64_t> changed;  // x where walls start or stop crossing
  std::vector<std::int64_t> hit;      // left sides of the boxes that end here
  std::vector<std::int64_t> ends_x;
  std::vector<std::pair<std::int64_t, std::int64_t>> segs;
};

void CountWalls(SweepState& st, const std::vector<VSeg>& starts, const std::vector<VSeg>& ends, std::size_t& is,
                std::size_t& ie, std::int64_t y) {
  // Walls that begin or end here; a wall that ends where the next begins
  // at the same x (a cut continuing an edge) is no change.
  st.deltas.clear();
  for (; is < starts.size() && starts[is].y0 == y; ++is) st.deltas.push_back({starts[is].x, +1});
  for (; ie < ends.size() && ends[ie].y1 == y; ++ie) st.deltas.push_back({ends[ie].x, -1});
  std::sort(st.deltas.begin(), st.deltas.end());
  st.changed.clear();
  for (std::size_t i = 0; i < st.deltas.size();) {
    const std::int64_t x = st.deltas[i].first;
    int net = 0;
    for (; i < st.deltas.size() && st.deltas[i].first == x; ++i) net += st.deltas[i].second;
    if (net == 0) continue;
    auto it = st.wall_count.find(x);
    const int before = it == st.wall_count.end() ? 0 : it->second;
    const int after = before + net;
    if (after == 0) {
      st.wall_count.erase(it);
    } else if (it == st.wall_count.end()) {
      st.wall_count.emplace(x, after);
    } else {
      it->second = after;
    }
    if ((before > 0) != (after > 0)) st.changed.push_back(x);
  }
}

// Returns how many of st.segs are the region's own edges (the cuts follow).
std::size_t FindEndingBoxes(SweepState& st, const std::vector<HSeg>& hb, const std::vector<HSeg>& hc,
                            std::size_t& ib, std::size_t& ic, std::int64_t y) {
  // Boxes that end here: those whose closed span holds a changed wall, and
  // those whose inside overlaps a horizontal edge or cut at this y.
  st.hit.clear();
  for (std::int64_t x : st.changed) {
    auto it = st.open.upper_bound(x);
    if (it == st.open.begin()) continue;
    --it;
    if (it->second.x1 >= x) st.hit.push_back(it->first);
    if (it->first == x && it != st.open.begin()) {
      auto prev = std::prev(it);
      if (prev->second.x1 >= x) st.hit.push_back(prev->first);
    }
  }
  st.segs.clear();
  for (; ib < hb.size() && hb[ib].y == y; ++ib) st.segs.push_back({hb[ib].x0, hb[ib].x1});
  const std::size_t boundary_segs = st.segs.size();
  for (; ic < hc.size() && hc[ic].y == y; ++ic) st.segs.push_back({hc[ic].x0, hc[ic].x1});
  for (const auto& [x0, x1] : st.segs) {
    auto it = st.open.upper_bound(x0);
    if (it != st.open.begin()) {
      auto prev = std::prev(it);
      if (prev->second.x1 > x0) it = prev;
    }
    for (; it != st.open.end() && it->first < x1; ++it) st.hit.push_back(it->first);
  }
  return boundary_segs;
}

void CloseAndOpenBoxes(SweepState& st, std::size_t boundary_segs, std::int64_t y, std::vector<Rect>& out) {
  // Close them; what lies inside above this y is what they covered, with
  // the region's own horizontal edges here toggled (inside becomes outside
  // and the reverse).
  st.ends_x.clear();
  for (std::int64_t x0 : st.hit) {
    auto it = st.open.find(x0);
    out.push_back({x0, it->second.ystart, it->second.x1, y});
    st.ends_x.push_back(x0);
    st.ends_x.push_back(it->second.x1);
    st.open.erase(it);
  }
  for (std::size_t i = 0; i < boundary_segs; ++i) {
    st.ends_x.push_back(st.segs[i].first);
    st.ends_x.push_back(st.segs[i].second);
  }
  std::sort(st.ends_x.begin(), st.ends_x.end());
  bool inside = false;
  std::int64_t from = 0;
  for (std::size_t i = 0; i < st.ends_x.size();) {
    const std::int64_t x = st.ends_x[i];
    std::size_t n = 0;
    for (; i < st.ends_x.size() && st.ends_x[i] == x; ++i) ++n;
    if ((n & 1) == 0) continue;
    if (!inside) {
      from = x;
      inside = true;
      continue;
    }
    inside = false;
    // New boxes from `from` to x, one between each pair of walls.
    std::int64_t left = from;
    for (auto w = st.wall_count.upper_bound(from); w != st.wall_count.end() && w->first < x; ++w) {
      st.open.emplace(left, OpenBox{w->first, y});
      left = w->first;
    }
    st.open.emplace(left, OpenBox{x, y});
  }
}

}  // namespace

void SweepBoxes(const std::vector<VSeg>& walls, const std::vector<HSeg>& boundary,
                const std::vector<HSeg>& cuts, std::vector<Rect>& out) {
  std::vector<VSeg> starts, ends;
  for (const VSeg& w : walls) {
    if (w.y0 < w.y1) starts.push_back(w);
  }
  ends = starts;
  std::sort(starts.begin(), starts.end(), [](const VSeg& a, const VSeg& b) { return a.y0 < b.y0; });
  std::sort(ends.begin(), ends.end(), [](const VSeg& a, const VSeg& b) { return a.y1 < b.y1; });
  std::vector<HSeg> hb, hc;
  for (const HSeg& h : boundary) {
    if (h.x0 < h.x1) hb.push_back(h);
  }
  for (const HSeg& h : cuts) {
    if (h.x0 < h.x1) hc.push_back(h);
  }
  auto by_y = [](const HSeg& a, const HSeg& b) { return a.y < b.y; };
  std::sort(hb.begin(), hb.end(), by_y);
  std::sort(hc.begin(), hc.end(), by_y);

  SweepState st;
  std::size_t is = 0, ie = 0, ib = 0, ic = 0;
  constexpr std::int64_t None = INT64_MAX;
  while (true) {
    std::int64_t y = None;
    if (is < starts.size()) y = std::min(y, starts[is].y0);
    if (ie < ends.size()) y = std::min(y, ends[ie].y1);
    if (ib < hb.size()) y = std::min(y, hb[ib].y);
    if (ic < hc.size()) y = std::min(y, hc[ic].y);
    if (y == None) break;
    CountWalls(st, starts, ends, is, ie, y);
    const std::size_t boundary_segs = FindEndingBoxes(st, hb, hc, ib, ic, y);
    if (st.hit.empty() && boundary_segs == 0) continue;
    std::sort(st.hit.begin(), st.hit.end());
    st.hit.erase(std::unique(st.hit.begin(), st.hit.end()), st.hit.end());
    CloseAndOpenBoxes(st, boundary_segs, y, out);
  }
}

void SliceEdges(std::vector<HSeg> horizontal, std::vector<VSeg> vertical, SliceAxis axis,
                std::vector<Rect>& out) {
  static const std::vector<HSeg> NoCuts;
  if (axis == SliceAxis::X) {
    SweepBoxes(vertical, horizontal, NoCuts, out);
    return;
  }
  std::vector<VSeg> walls;
  std::vector<HSeg> edges;
  walls.reserve(horizontal.size());
  edges.reserve(vertical.size());
  for (const HSeg& h : horizontal) walls.push_back(Transposed(h));
  for (const VSeg& v : vertical) edges.push_back(Transposed(v));
  const std::size_t first = out.size();
  SweepBoxes(walls, edges, NoCuts, out);
  for (std::size_t i = first; i < out.size(); ++i) out[i] = Transposed(out[i]);
}

void SliceFigure(const Figure& figure, SliceAxis axis, std::vector<Rect>& out) {
  std::vector<HSeg> horizontal;
  std::vector<VSeg> vertical;
  FigureEdges(figure, horizontal, vertical);
  SliceEdges(std::move(horizontal), std::move(vertical), axis, out);
}

void ShootRays(const std::vector<VSeg>& obstacles, const std::vector<Ray>& rays,
               std::vector<RayHit>& hits) {
  hits.assign(rays.size(), RayHit{});
  std::vector<std::size_t> by_start(obstacles.size()), by_end(obstacles.size()), by_ray(rays.size());
  for (std::size_t i = 0; i < obstacles.size(); ++i) by_start[i] = by_end[i] = i;
  for (std::size_t i = 0; i < rays.size(); ++i) by_ray[i] = i;
  std::sort(by_start.begin(), by_start.end(),
            [&](std::size_t a, std::size_t b) { return obstacles[a].y0 < obstacles[b].y0; });
  std::sort(by_end.begin(), by_end.end(),
            [&](std::size_t a, std::size_t b) { return obstacles[a].y1 < obstacles[b].y1; });
  std::sort(by_ray.begin(), by_ray.end(), [&](std::size_t a, std::size_t b) { return rays[a].y < rays[b].y; });

  std::multimap<std::int64_t, std::size_t> active;  // x -> obstacle
  std::vector<std::multimap<std::int64_t, std::size_t>::iterator> where(obstacles.size());
  std::size_t is = 0, ie = 0, ir = 0;
  constexpr std::int64_t None = INT64_MAX;
  while (ir < rays.size()) {
    std::int64_t y = rays[by_ray[ir]].y;
    if (is < by_start.size()) y = std::min(y, obstacles[by_start[is]].y0);
    if (ie < by_end.size()) y = std::min(y, obstacles[by_end[ie]].y1);
    if (y == None) break;
    for (; is < by_start.size() && obstacles[by_start[is]].y0 == y; ++is) {
      const std::size_t k = by_start[is];
      where[k] = active.emplace(obstacles[k].x, k);
    }
    for (; ir < by_ray.size() && rays[by_ray[ir]].y == y; ++ir) {
      const Ray& ray = rays[by_ray[ir]];
      RayHit& hit = hits[by_ray[ir]];
      std::multimap<std::int64_t, std::size_t>::iterator it;
      if (ray.dir > 0) {
        it = active.upper_bound(ray.x);
        if (it == active.end()) continue;
      } else {
        it = active.lower_bound(ray.x);
        if (it == active.begin()) continue;
        --it;
      }
      hit.found = true;
      hit.x = it->first;
      auto [lo, hi] = active.equal_range(hit.x);
      for (auto j = lo; j != hi; ++j) {
        const VSeg& o = obstacles[j->second];
        if (o.y0 < y && y < o.y1) hit.through = true;
      }
    }
    for (; ie < by_end.size() && obstacles[by_end[ie]].y1 == y; ++ie) active.erase(where[by_end[ie]]);
  }
}

}  // namespace fracture
