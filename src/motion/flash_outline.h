// flash_outline.h - the one geometric model of a flash, shared by the
// converter, its check, the preview and the order.
//
// A flash is the aperture rectangle W x H centred on its stage position
// (X, Y), W along the X axis and H along Y before the turn, turned
// counter-clockwise (from +X towards +Y) about its centre by A / 6 degrees.
// The values are the desired registers as the job loop loads them
// (`wdes`, `hdes`, `ades` after the mirror rule), so a mirrored job's flash
// is drawn as the machine writes it.
#pragma once

#include <cmath>
#include <cstdint>

// One angle unit of the data file is 6 angle counts; a unit is a degree.
inline constexpr double AngleCountsPerDegree = 6.0;

struct FlashPoint {
  double x = 0, y = 0;  // counts
};

// The exact corners, counter-clockwise, starting at the corner that is the
// lower left before the turn. x, y, w, h in counts; a in angle counts.
inline void FlashCorners(double x, double y, double w, double h, double a, FlashPoint (&out)[4]) {
  const double k[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  constexpr double Pi = 3.14159265358979323846;
  const double turn = a / AngleCountsPerDegree * Pi / 180.0;
  const double c = a == 0 ? 1.0 : std::cos(turn), s = a == 0 ? 0.0 : std::sin(turn);
  for (int i = 0; i < 4; ++i) {
    const double px = k[i][0] * w / 2, py = k[i][1] * h / 2;
    out[i] = {x + px * c - py * s, y + px * s + py * c};
  }
}

struct FlashCorner {
  std::int64_t x = 0, y = 0;  // 1/scale counts
};

// The corners on a grid of 1/scale count (scale 2: half counts, so a flash
// of odd width has whole corners), each rounded to the nearest grid point;
// an upright flash is exact for any even scale.
inline void FlashOutline(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t a,
                         FlashCorner (&out)[4], std::int64_t scale = 2) {
  if (a == 0) {
    const std::int64_t k[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
      out[i] = {scale * x + k[i][0] * w * scale / 2, scale * y + k[i][1] * h * scale / 2};
    }
    if (scale % 2 == 0) return;
  }
  FlashPoint p[4];
  FlashCorners(static_cast<double>(x), static_cast<double>(y), static_cast<double>(w), static_cast<double>(h),
               static_cast<double>(a), p);
  const double s = static_cast<double>(scale);
  for (int i = 0; i < 4; ++i) out[i] = {std::llround(p[i].x * s), std::llround(p[i].y * s)};
}
