// staircase.cpp - grid cells by centre, row by row, exactly.
#include "fracture/staircase.h"

#include <algorithm>
#include <utility>

#include <boost/polygon/polygon.hpp>

namespace fracture {

void StaircaseRing(const Ring& ring, const AxisMap& mx, const AxisMap& my, std::int64_t step,
                   std::vector<Rect>& out) {
  // Work on the fine grid of 1/den count of each axis. Cell i of a row spans
  // [i*step, (i+1)*step) and has its centre at i*step + step/2.
  const __int128 sx = static_cast<__int128>(step) * mx.scale.den, hx = sx / 2;
  const __int128 sy = static_cast<__int128>(step) * my.scale.den, hy = sy / 2;
  std::vector<std::pair<std::int64_t, std::int64_t>> crossings;  // (row, first cell at or right of it)
  const std::size_t n = ring.size();
  for (std::size_t k = 0; k < n; ++k) {
    const Point& a = ring[k];
    const Point& b = ring[(k + 1) % n];
    if (a.y == b.y) continue;
    const __int128 ax = mx.Fine(a.x), ay = my.Fine(a.y), bx = mx.Fine(b.x), by = my.Fine(b.y);
    const __int128 ylo = std::min(ay, by), yhi = std::max(ay, by);
    // Rows whose centre line yc satisfies ylo <= yc < yhi.
    const __int128 jlo = CeilDiv(ylo - hy, sy), jhi = CeilDiv(yhi - hy, sy) - 1;
    for (__int128 j = jlo; j <= jhi; ++j) {
      const __int128 yc = j * sy + hy;
      // Crossing x = ax + (yc - ay) * (bx - ax) / (by - ay); the first cell
      // whose centre is at or right of it: ceil((x - hx) / sx).
      __int128 num = (yc - ay) * (bx - ax) + (ax - hx) * (by - ay);
      __int128 den = (by - ay) * sx;
      if (den < 0) {
        num = -num;
        den = -den;
      }
      crossings.push_back({static_cast<std::int64_t>(j), static_cast<std::int64_t>(CeilDiv(num, den))});
    }
  }
  std::sort(crossings.begin(), crossings.end());
  for (std::size_t i = 0; i + 1 < crossings.size();) {
    const std::int64_t row = crossings[i].first;
    std::size_t end = i;
    while (end < crossings.size() && crossings[end].first == row) ++end;
    // Cells with centres from one crossing up to (not including) the next.
    for (std::size_t k = i; k + 1 < end; k += 2) {
      const std::int64_t c0 = crossings[k].second, c1 = crossings[k + 1].second;
      if (c0 < c1) out.push_back({c0 * step, row * step, c1 * step, (row + 1) * step});
    }
    i = end;
  }
}

double AreaBetween(const std::vector<Ring>& rings, const AxisMap& mx, const AxisMap& my,
                   const std::vector<Rect>& boxes) {
  namespace gtl = boost::polygon;
  using namespace gtl::operators;
  using Set = gtl::polygon_set_data<long long>;
  constexpr long long Sub = 16;
  Set truth, stand_in;
  std::vector<gtl::point_data<long long>> pts;
  for (const Ring& ring : rings) {
    pts.clear();
    for (const Point& p : ring) {
      const __int128 fx = mx.Fine(p.x) * Sub, fy = my.Fine(p.y) * Sub;
      // Nearest point of the 1/16 count grid.
      pts.emplace_back(static_cast<long long>(FloorDiv(2 * fx + mx.scale.den, 2 * mx.scale.den)),
                       static_cast<long long>(FloorDiv(2 * fy + my.scale.den, 2 * my.scale.den)));
    }
    gtl::polygon_data<long long> poly;
    poly.set(pts.begin(), pts.end());
    truth.insert(poly);
  }
  for (const Rect& r : boxes) {
    stand_in.insert(gtl::rectangle_data<long long>(r.x0 * Sub, r.y0 * Sub, r.x1 * Sub, r.y1 * Sub));
  }
  Set diff = truth ^ stand_in;
  std::vector<gtl::polygon_with_holes_data<long long>> polys;
  diff.get(polys);
  long double area = 0;
  for (const auto& p : polys) area += static_cast<long double>(gtl::area(p));
  return static_cast<double>(area / (Sub * Sub));
}

}  // namespace fracture
