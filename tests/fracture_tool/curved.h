// curved.h - layouts with slanted and curved outlines for the converter's
// turned flashes, written with the project's own GDSII writer: rings of
// several radii, a 45-degree bar and its mirror, a taper, an S-bend, a disc
// from a round path and a few letters with slanted strokes. One layer each
// (CurvedLayers). Database unit 6.35 nm, so at magnification 1 a count is
// 1000 database units and the shapes are given in counts.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "gds/writer.h"

namespace fracture_tool_test {

struct CurvedLayer {
  const char* name;
  gds::LayerKey key;
};

inline constexpr CurvedLayer CurvedLayers[] = {
    {"ring", {1, 0}},  {"bar45", {2, 0}},  {"bar135", {3, 0}}, {"taper", {4, 0}},
    {"s-bend", {5, 0}}, {"disc", {6, 0}}, {"text", {7, 0}},
};

namespace curved_detail {

constexpr double Pi = 3.14159265358979323846;

inline gds::Point At(double x, double y) {
  return {static_cast<std::int64_t>(std::llround(x * 1000)), static_cast<std::int64_t>(std::llround(y * 1000))};
}

// An annulus as two half rings, each a closed outline; `segments` edges on
// each whole circle.
inline void Annulus(gds::Writer& w, gds::LayerKey layer, double cx, double cy, double r0, double r1, int segments) {
  for (int half = 0; half < 2; ++half) {
    std::vector<gds::Point> pts;
    const int n = segments / 2;
    for (int k = 0; k <= n; ++k) {
      const double t = Pi * half + Pi * k / n;
      pts.push_back(At(cx + r1 * std::cos(t), cy + r1 * std::sin(t)));
    }
    for (int k = n; k >= 0; --k) {
      const double t = Pi * half + Pi * k / n;
      pts.push_back(At(cx + r0 * std::cos(t), cy + r0 * std::sin(t)));
    }
    w.Boundary(layer, pts);
  }
}

// A bar of the given length and width along a direction (degrees), from (x, y).
inline std::vector<gds::Point> Bar(double x, double y, double length, double width, double degrees) {
  const double t = degrees * Pi / 180, ux = std::cos(t), uy = std::sin(t), nx = -uy, ny = ux;
  const double h = width / 2;
  return {At(x + nx * h, y + ny * h), At(x - nx * h, y - ny * h),
          At(x + ux * length - nx * h, y + uy * length - ny * h), At(x + ux * length + nx * h, y + uy * length + ny * h)};
}

// A strip of the given width along a curve y(x), sampled at n points.
template <typename Curve>
std::vector<gds::Point> Strip(Curve y, double x0, double x1, double width, int n) {
  std::vector<gds::Point> lower, upper;
  for (int k = 0; k <= n; ++k) {
    const double x = x0 + (x1 - x0) * k / n, d = 1e-3;
    const double dy = (y(x + d) - y(x - d)) / (2 * d), len = std::hypot(1.0, dy);
    const double nx = -dy / len, ny = 1 / len;
    lower.push_back(At(x - nx * width / 2, y(x) - ny * width / 2));
    upper.push_back(At(x + nx * width / 2, y(x) + ny * width / 2));
  }
  std::vector<gds::Point> pts(lower);
  pts.insert(pts.end(), upper.rbegin(), upper.rend());
  return pts;
}

}  // namespace curved_detail

inline std::string CurvedShapes() {
  using namespace curved_detail;
  const gds::Timestamps t = gds::TimestampsOf(2026, 12, 22, 11, 0, 0);
  std::string bytes;
  gds::Writer w(bytes);
  w.BeginLibrary("CURVES", 6.35e-3, 6.35e-9, t);
  w.BeginCell("CURVES", t);
  // Rings: a thin waveguide ring, a wide one and a large one, 720 edges a circle.
  Annulus(w, {1, 0}, 0, 0, 400, 430, 720);
  Annulus(w, {1, 0}, 2500, 0, 700, 1000, 720);
  Annulus(w, {1, 0}, 1200, 2600, 1450, 1490, 720);
  // A 45-degree bar 200 counts wide, and its mirror.
  w.Boundary({2, 0}, Bar(0, 0, 2400, 200, 45));
  w.Boundary({3, 0}, Bar(0, 0, 2400, 200, 135));
  // A linear taper from 40 to 200 counts over 2000.
  w.Boundary({4, 0}, std::vector<gds::Point>{At(0, -20), At(2000, -100), At(2000, 100), At(0, 20)});
  // An S-bend waveguide 40 counts wide, 600 counts of offset over 3000.
  w.Boundary({5, 0}, Strip([](double x) { return 300 * (1 - std::cos(Pi * x / 3000)); }, 0, 3000, 40, 300));
  // A disc: a round-ended path of one short segment, 900 counts wide.
  w.Path({6, 0}, std::vector<gds::Point>{At(0, 0), At(1, 0)}, 900 * 1000, 1);
  // Letters A, V and Z with strokes 80 counts wide and 800 high.
  w.Boundary({7, 0}, std::vector<gds::Point>{At(0, 0), At(90, 0), At(190, 300), At(410, 300), At(510, 0), At(600, 0),
                                             At(345, 800), At(255, 800)});
  w.Boundary({7, 0}, std::vector<gds::Point>{At(700, 800), At(790, 800), At(950, 120), At(1110, 800), At(1200, 800),
                                             At(995, 0), At(905, 0)});
  w.Boundary({7, 0}, std::vector<gds::Point>{At(1300, 800), At(1900, 800), At(1900, 720), At(1410, 80), At(1900, 80),
                                             At(1900, 0), At(1300, 0), At(1300, 80), At(1790, 720), At(1300, 720)});
  w.EndCell();
  w.EndLibrary();
  return bytes;
}

}  // namespace fracture_tool_test
