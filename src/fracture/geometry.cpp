// geometry.cpp - ring clean-up, orientation, areas and edges of figures.
#include "fracture/geometry.h"

#include <algorithm>

namespace fracture {

__int128 TwiceSignedArea(const Ring& ring) {
  __int128 sum = 0;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % n];
    sum += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
  }
  return sum;
}

__int128 FigureArea(const Figure& figure) {
  __int128 twice = TwiceSignedArea(figure.outer);
  if (twice < 0) twice = -twice;
  for (const Ring& hole : figure.holes) {
    __int128 h = TwiceSignedArea(hole);
    twice -= h < 0 ? -h : h;
  }
  return twice / 2;
}

namespace {

// Cross product of (b - a) and (c - b): zero when a, b, c lie on one line.
__int128 Turn(const Point& a, const Point& b, const Point& c) {
  return static_cast<__int128>(b.x - a.x) * (c.y - b.y) -
         static_cast<__int128>(b.y - a.y) * (c.x - b.x);
}

}  // namespace

void CleanRing(Ring& ring) {
  // Repeated points first (the closing one included).
  Ring out;
  out.reserve(ring.size());
  for (const Point& p : ring) {
    if (out.empty() || !(out.back() == p)) out.push_back(p);
  }
  while (out.size() > 1 && out.front() == out.back()) out.pop_back();
  // Then straight-through vertices, until none is left: removing one can
  // make its neighbour straight (a spike folding back onto itself).
  bool changed = true;
  while (changed && out.size() >= 3) {
    changed = false;
    Ring next;
    next.reserve(out.size());
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point& prev = next.empty() ? out[(i + n - 1) % n] : next.back();
      const Point& cur = out[i];
      const Point& nxt = out[(i + 1) % n];
      if (cur == prev || Turn(prev, cur, nxt) == 0) {
        changed = true;
        continue;
      }
      next.push_back(cur);
    }
    // The first vertex was judged against the unreduced last one; the loop
    // runs again whenever anything changed, which settles it.
    while (next.size() > 1 && next.front() == next.back()) next.pop_back();
    out.swap(next);
  }
  if (out.size() < 3) out.clear();
  ring.swap(out);
}

bool IsManhattan(const Ring& ring, std::size_t* edge) {
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % n];
    if (a.x != b.x && a.y != b.y) {
      if (edge) *edge = i;
      return false;
    }
  }
  return true;
}

void NormaliseFigure(Figure& figure) {
  CleanRing(figure.outer);
  if (TwiceSignedArea(figure.outer) < 0) std::reverse(figure.outer.begin(), figure.outer.end());
  std::vector<Ring> holes;
  for (Ring& hole : figure.holes) {
    CleanRing(hole);
    if (hole.empty()) continue;
    if (TwiceSignedArea(hole) > 0) std::reverse(hole.begin(), hole.end());
    holes.push_back(std::move(hole));
  }
  figure.holes.swap(holes);
}

namespace {

void RingEdges(const Ring& ring, std::vector<HSeg>& horizontal, std::vector<VSeg>& vertical) {
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % n];
    if (a.y == b.y && a.x != b.x) {
      horizontal.push_back({a.y, std::min(a.x, b.x), std::max(a.x, b.x)});
    } else if (a.x == b.x && a.y != b.y) {
      vertical.push_back({a.x, std::min(a.y, b.y), std::max(a.y, b.y)});
    }
  }
}

}  // namespace

void FigureEdges(const Figure& figure, std::vector<HSeg>& horizontal, std::vector<VSeg>& vertical) {
  RingEdges(figure.outer, horizontal, vertical);
  for (const Ring& hole : figure.holes) RingEdges(hole, horizontal, vertical);
}

Rect BoundingBox(const std::vector<Rect>& boxes) {
  if (boxes.empty()) return {};
  Rect box = boxes.front();
  for (const Rect& r : boxes) {
    box.x0 = std::min(box.x0, r.x0);
    box.y0 = std::min(box.y0, r.y0);
    box.x1 = std::max(box.x1, r.x1);
    box.y1 = std::max(box.y1, r.y1);
  }
  return box;
}

Rect BoundingBox(const Ring& ring) {
  if (ring.empty()) return {};
  Rect box{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
  for (const Point& p : ring) {
    box.x0 = std::min(box.x0, p.x);
    box.y0 = std::min(box.y0, p.y);
    box.x1 = std::max(box.x1, p.x);
    box.y1 = std::max(box.y1, p.y);
  }
  return box;
}

}  // namespace fracture
