// partition.cpp - chords, Hopcroft-Karp, Koenig, cuts and the read-off.
#include "fracture/partition.h"

#include <algorithm>
#include <limits>
#include <map>
#include <queue>
#include <unordered_map>

#include "fracture/sweep.h"

namespace fracture {

std::size_t MaximumIndependentSet(const std::vector<std::vector<std::uint32_t>>& adjacency,
                                  std::size_t right_count, std::vector<bool>& in_left,
                                  std::vector<bool>& in_right) {
  const std::size_t left_count = adjacency.size();
  constexpr std::uint32_t Free = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> match_left(left_count, Free), match_right(right_count, Free);
  std::vector<std::uint32_t> dist(left_count);
  constexpr std::uint32_t Inf = std::numeric_limits<std::uint32_t>::max();
  std::size_t matching = 0;

  // Hopcroft-Karp: layered BFS from the free left vertices, then
  // vertex-disjoint shortest augmenting paths by iterative DFS.
  std::vector<std::uint32_t> queue;
  std::vector<std::size_t> next_edge(left_count);
  std::vector<std::uint32_t> stack;
  while (true) {
    queue.clear();
    for (std::uint32_t u = 0; u < left_count; ++u) {
      if (match_left[u] == Free) {
        dist[u] = 0;
        queue.push_back(u);
      } else {
        dist[u] = Inf;
      }
    }
    bool found = false;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t u = queue[head];
      for (std::uint32_t v : adjacency[u]) {
        const std::uint32_t w = match_right[v];
        if (w == Free) {
          found = true;
        } else if (dist[w] == Inf) {
          dist[w] = dist[u] + 1;
          queue.push_back(w);
        }
      }
    }
    if (!found) break;
    std::fill(next_edge.begin(), next_edge.end(), 0);
    for (std::uint32_t root = 0; root < left_count; ++root) {
      if (match_left[root] != Free) continue;
      stack.assign(1, root);
      while (!stack.empty()) {
        const std::uint32_t u = stack.back();
        if (next_edge[u] == adjacency[u].size()) {
          dist[u] = Inf;  // a dead end for the rest of this phase
          stack.pop_back();
          if (!stack.empty()) ++next_edge[stack.back()];
          continue;
        }
        const std::uint32_t v = adjacency[u][next_edge[u]];
        const std::uint32_t w = match_right[v];
        if (w == Free) {
          // Augment: every left vertex on the stack takes its current edge.
          for (std::uint32_t a : stack) {
            const std::uint32_t b = adjacency[a][next_edge[a]];
            match_left[a] = b;
            match_right[b] = a;
            dist[a] = Inf;
          }
          ++matching;
          break;
        }
        if (dist[w] != Inf && dist[w] == dist[u] + 1) {
          stack.push_back(w);
        } else {
          ++next_edge[u];
        }
      }
    }
  }

  // Koenig: Z = vertices reachable from free left vertices by alternating
  // paths (any edge left to right, matched edge right to left). The smallest
  // cover is (left not in Z) + (right in Z); its complement is independent.
  std::vector<bool> z_left(left_count, false), z_right(right_count, false);
  queue.clear();
  for (std::uint32_t u = 0; u < left_count; ++u) {
    if (match_left[u] == Free) {
      z_left[u] = true;
      queue.push_back(u);
    }
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    for (std::uint32_t v : adjacency[u]) {
      if (z_right[v]) continue;
      z_right[v] = true;
      const std::uint32_t w = match_right[v];
      if (w != Free && !z_left[w]) {
        z_left[w] = true;
        queue.push_back(w);
      }
    }
  }
  in_left.assign(left_count, false);
  in_right.assign(right_count, false);
  for (std::size_t u = 0; u < left_count; ++u) in_left[u] = z_left[u];
  for (std::size_t v = 0; v < right_count; ++v) in_right[v] = !z_right[v];
  return matching;
}

namespace {

struct Corner {
  Point p;
  int hdir;  // which way the inside goes horizontally from the corner (+1 / -1)
  int vdir;  // and vertically
};

struct Chord {
  std::int64_t at;      // y of a horizontal chord, x of a vertical one
  std::int64_t lo, hi;  // its span along the other axis
  std::uint32_t a, b;   // the two concave corners it joins
};

int Sign(std::int64_t v) { return (v > 0) - (v < 0); }

void RingCorners(const Ring& ring, std::vector<Corner>& corners) {
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& prev = ring[(i + n - 1) % n];
    const Point& cur = ring[i];
    const Point& next = ring[(i + 1) % n];
    const std::int64_t ix = cur.x - prev.x, iy = cur.y - prev.y;
    const std::int64_t ox = next.x - cur.x, oy = next.y - cur.y;
    const __int128 cross = static_cast<__int128>(ix) * oy - static_cast<__int128>(iy) * ox;
    if (cross >= 0) continue;  // convex (inside on the left)
    // At a concave corner the inside goes on straight ahead of the incoming
    // edge and straight back along the outgoing one.
    Corner c{cur, 0, 0};
    if (iy == 0) {
      c.hdir = Sign(ix);
      c.vdir = -Sign(oy);
    } else {
      c.vdir = Sign(iy);
      c.hdir = -Sign(ox);
    }
    corners.push_back(c);
  }
}

struct PointHash {
  std::size_t operator()(const Point& p) const {
    return std::hash<std::int64_t>()(p.x * 0x9E3779B97F4A7C15ull ^ (p.y + 0x632BE59BD9B4E019ull));
  }
};

// Chords along one axis. Coordinates are given transposed for vertical
// chords, so both are found as horizontal ones.
void FindChords(const std::vector<Corner>& corners, bool transposed, const std::vector<VSeg>& walls,
                std::vector<Chord>& chords) {
  auto pos = [&](const Corner& c) { return transposed ? Point{c.p.y, c.p.x} : c.p; };
  auto dir = [&](const Corner& c) { return transposed ? c.vdir : c.hdir; };
  std::unordered_map<Point, std::uint32_t, PointHash> facing_back;  // corners whose inside is -x
  std::vector<Ray> rays;
  std::vector<std::uint32_t> ray_corner;
  for (std::uint32_t i = 0; i < corners.size(); ++i) {
    const Point p = pos(corners[i]);
    if (dir(corners[i]) < 0) {
      facing_back.emplace(p, i);
    } else {
      rays.push_back({p.x, p.y, +1});
      ray_corner.push_back(i);
    }
  }
  std::vector<RayHit> hits;
  ShootRays(walls, rays, hits);
  for (std::size_t k = 0; k < rays.size(); ++k) {
    if (!hits[k].found || hits[k].through) continue;
    auto it = facing_back.find(Point{hits[k].x, rays[k].y});
    if (it == facing_back.end()) continue;
    chords.push_back({rays[k].y, rays[k].x, hits[k].x, ray_corner[k], it->second});
  }
}

}  // namespace

std::size_t MinimumPartition(const Figure& input, std::vector<Rect>& out, PartitionStats* stats) {
  Figure figure = input;
  NormaliseFigure(figure);
  if (figure.outer.empty()) return 0;

  std::vector<HSeg> hedges;
  std::vector<VSeg> vedges;
  FigureEdges(figure, hedges, vedges);
  std::vector<Corner> corners;
  RingCorners(figure.outer, corners);
  for (const Ring& hole : figure.holes) RingCorners(hole, corners);

  // Chords: horizontal ones against the vertical edges, vertical ones against
  // the horizontal edges (both as horizontal rays in their own frame).
  std::vector<Chord> hchords, vchords;
  FindChords(corners, false, vedges, hchords);
  {
    std::vector<VSeg> walls;
    walls.reserve(hedges.size());
    for (const HSeg& h : hedges) walls.push_back(Transposed(h));
    FindChords(corners, true, walls, vchords);
  }

  // Which horizontal chords meet which vertical ones (sharing a corner
  // counts): a sweep over x with the horizontal chords that span it.
  std::vector<std::vector<std::uint32_t>> adjacency(hchords.size());
  if (!hchords.empty() && !vchords.empty()) {
    struct Event {
      std::int64_t x;
      int kind;  // 0 add a horizontal chord, 1 query a vertical one, 2 remove
      std::uint32_t id;
    };
    std::vector<Event> events;
    events.reserve(hchords.size() * 2 + vchords.size());
    for (std::uint32_t i = 0; i < hchords.size(); ++i) {
      events.push_back({hchords[i].lo, 0, i});
      events.push_back({hchords[i].hi, 2, i});
    }
    for (std::uint32_t j = 0; j < vchords.size(); ++j) events.push_back({vchords[j].at, 1, j});
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return a.x != b.x ? a.x < b.x : a.kind < b.kind;
    });
    std::multimap<std::int64_t, std::uint32_t> active;
    std::vector<std::multimap<std::int64_t, std::uint32_t>::iterator> where(hchords.size());
    for (const Event& e : events) {
      if (e.kind == 0) {
        where[e.id] = active.emplace(hchords[e.id].at, e.id);
      } else if (e.kind == 2) {
        active.erase(where[e.id]);
      } else {
        const Chord& v = vchords[e.id];
        for (auto it = active.lower_bound(v.lo); it != active.end() && it->first <= v.hi; ++it) {
          adjacency[it->second].push_back(e.id);
        }
      }
    }
  }
  std::vector<bool> keep_h, keep_v;
  const std::size_t matching = MaximumIndependentSet(adjacency, vchords.size(), keep_h, keep_v);

  // Cut along the chosen chords; every other concave corner gets one
  // horizontal cut to the nearest edge or chosen vertical chord.
  std::vector<bool> resolved(corners.size(), false);
  std::vector<VSeg> walls = vedges;
  std::vector<HSeg> cuts;
  std::int64_t chosen_h = 0, chosen_v = 0;
  for (std::size_t i = 0; i < hchords.size(); ++i) {
    if (!keep_h[i]) continue;
    const Chord& c = hchords[i];
    cuts.push_back({c.at, c.lo, c.hi});
    resolved[c.a] = resolved[c.b] = true;
    ++chosen_h;
  }
  for (std::size_t j = 0; j < vchords.size(); ++j) {
    if (!keep_v[j]) continue;
    const Chord& c = vchords[j];
    walls.push_back({c.at, c.lo, c.hi});
    resolved[c.a] = resolved[c.b] = true;
    ++chosen_v;
  }
  std::vector<Ray> rays;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    if (!resolved[i]) rays.push_back({corners[i].p.x, corners[i].p.y, corners[i].hdir});
  }
  std::vector<RayHit> hits;
  ShootRays(walls, rays, hits);
  for (std::size_t k = 0; k < rays.size(); ++k) {
    if (!hits[k].found) continue;  // cannot happen inside a closed figure
    cuts.push_back({rays[k].y, std::min(rays[k].x, hits[k].x), std::max(rays[k].x, hits[k].x)});
  }

  const std::size_t first = out.size();
  SweepBoxes(walls, hedges, cuts, out);
  if (stats) {
    stats->concave = static_cast<std::int64_t>(corners.size());
    stats->holes = static_cast<std::int64_t>(figure.holes.size());
    stats->horizontal_chords = static_cast<std::int64_t>(hchords.size());
    stats->vertical_chords = static_cast<std::int64_t>(vchords.size());
    stats->matching = static_cast<std::int64_t>(matching);
    stats->chosen_chords = chosen_h + chosen_v;
    stats->chosen_horizontal = chosen_h;
    stats->chosen_vertical = chosen_v;
  }
  return out.size() - first;
}

}  // namespace fracture
