// outline_index.h - the edges of a region's outline in a grid of square
// cells, for the questions the turned flashes ask of the true outline many
// times over: is a point inside, how far is the outline, where does a ray
// first meet it.
#pragma once

#include <cstdint>
#include <vector>

#include "fracture/geometry.h"

namespace fracture {

struct Vec2 {
  double x = 0, y = 0;
};

struct Segment2 {
  Vec2 a, b;
};

class OutlineIndex {
 public:
  // Edges in any unit (the caller's); cell is the grid's cell size in it.
  OutlineIndex(std::vector<Segment2> edges, double cell);
  // The rings of figures given in fine units, scaled by 1/scale.
  static std::vector<Segment2> EdgesOf(const std::vector<Figure>& figures, double scale);

  bool Empty() const { return edges_.empty(); }
  // Even-odd: inside the region the edges bound.
  bool Inside(Vec2 p) const;
  // Distance to the nearest edge (a huge value without edges).
  double Nearest(Vec2 p) const;
  // How far p lies outside the region (0 inside).
  double OutsideBy(Vec2 p) const { return Inside(p) ? 0 : Nearest(p); }
  // The least t in (0, max_t] with p + t dir on an edge (dir of unit
  // length), or a value above max_t.
  double Ray(Vec2 p, Vec2 dir, double max_t) const;
  // The same, with the edge met (its index in Edges(), or -1).
  double Ray(Vec2 p, Vec2 dir, double max_t, long long& edge) const;

  const std::vector<Segment2>& Edges() const { return edges_; }
  // The edges that may lie within r of p (a superset), each once.
  void Near(Vec2 p, double r, std::vector<std::uint32_t>& out) const;
  static double Distance(Vec2 p, const Segment2& s);

 private:
  long long Col(double x) const;
  long long Row(double y) const;
  template <typename Fn>
  void EachInCell(long long r, long long c, Fn fn) const;

  std::vector<Segment2> edges_;
  double cell_ = 1;
  double x0_ = 0, y0_ = 0;
  long long cols_ = 0, rows_ = 0;
  std::vector<std::uint32_t> start_, items_;      // edges by cell
  std::vector<std::uint32_t> rowStart_, rowItems_;  // edges by row, for Inside
};

}  // namespace fracture
