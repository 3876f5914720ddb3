// geometry.h - the plain integer geometry the layout converter works in:
// points, rings, boxes and figures (a polygon with its holes), with the
// orientation and area helpers every stage of the converter shares.
#pragma once

#include <cstdint>
#include <vector>

namespace fracture {

struct Point {
  std::int64_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A closed ring of vertices; the closing edge from the last point back to
// the first is implied (a repeated first point at the end is allowed).
using Ring = std::vector<Point>;

// An axis-parallel box given by its corners, x0 < x1 and y0 < y1. Boxes of a
// partition share at most their edges: their insides never overlap.
struct Rect {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t Width() const { return x1 - x0; }
  std::int64_t Height() const { return y1 - y0; }
  __int128 Area() const { return static_cast<__int128>(x1 - x0) * (y1 - y0); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// One connected figure: an outer ring counter-clockwise and its holes
// clockwise, so the inside always lies to the left of every edge.
struct Figure {
  Ring outer;
  std::vector<Ring> holes;
};

// Axis-parallel segments: a horizontal one at y from x0 to x1, a vertical
// one at x from y0 to y1 (x0 <= x1, y0 <= y1).
struct HSeg {
  std::int64_t y = 0, x0 = 0, x1 = 0;
};
struct VSeg {
  std::int64_t x = 0, y0 = 0, y1 = 0;
};

// Twice the signed area of a ring (positive counter-clockwise), exact.
__int128 TwiceSignedArea(const Ring& ring);

// Area of a figure (outer minus holes), exact.
__int128 FigureArea(const Figure& figure);

// Drops repeated points, a repeated closing point and vertices on a straight
// line through their neighbours (including spikes that turn back), so every
// vertex of an axis-parallel ring is a real corner.
void CleanRing(Ring& ring);

// True when every edge of the ring is horizontal or vertical. Otherwise the
// index of the first vertex of the first slanted edge is left in *edge.
bool IsManhattan(const Ring& ring, std::size_t* edge = nullptr);

// Cleans every ring, turns the outer ring counter-clockwise and the holes
// clockwise.
void NormaliseFigure(Figure& figure);

// The figure's axis-parallel edges, split into horizontal and vertical ones.
void FigureEdges(const Figure& figure, std::vector<HSeg>& horizontal, std::vector<VSeg>& vertical);

// Bounding box of a set of boxes, or of a ring's points; an empty set gives
// the zero box.
Rect BoundingBox(const std::vector<Rect>& boxes);
Rect BoundingBox(const Ring& ring);

}  // namespace fracture
