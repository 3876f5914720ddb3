// boost_oracle.h - the independent check of the converter's output: Boost's
// own polygon sets, used directly, compare a region with a set of boxes.
#pragma once

#include <boost/polygon/polygon.hpp>

#include <vector>

#include "fracture/geometry.h"

namespace fracture_test {

namespace gtl = boost::polygon;
using OracleSet = gtl::polygon_90_set_data<long long>;

inline void AddRing(OracleSet& set, const fracture::Ring& ring) {
  std::vector<gtl::point_data<long long>> pts;
  for (const fracture::Point& p : ring) pts.emplace_back(p.x, p.y);
  gtl::polygon_90_data<long long> poly;
  poly.set(pts.begin(), pts.end());
  set.insert(poly);
}

// A figure's region: the outer ring less the holes.
inline OracleSet SetOf(const fracture::Figure& figure) {
  using namespace gtl::operators;
  OracleSet outer, holes;
  AddRing(outer, figure.outer);
  for (const fracture::Ring& h : figure.holes) AddRing(holes, h);
  outer -= holes;
  return outer;
}

inline OracleSet SetOf(const std::vector<fracture::Rect>& boxes) {
  OracleSet set;
  for (const fracture::Rect& r : boxes) set.insert(gtl::rectangle_data<long long>(r.x0, r.y0, r.x1, r.y1));
  return set;
}

inline long long AreaOf(const OracleSet& set) {
  return static_cast<long long>(gtl::area(set));
}

// How the boxes differ from the region: the area of the XOR, and the area
// exposed more than once (sum of box areas less the area of their union).
struct OracleDiff {
  long long xor_area = 0;
  long long double_area = 0;
};

inline OracleDiff Compare(const OracleSet& region, const std::vector<fracture::Rect>& boxes) {
  using namespace gtl::operators;
  OracleSet flashes = SetOf(boxes);
  OracleSet diff = region ^ flashes;
  long long sum = 0;
  for (const fracture::Rect& r : boxes) sum += static_cast<long long>(r.Area());
  return {AreaOf(diff), sum - AreaOf(flashes)};
}

}  // namespace fracture_test
