// flash_outline.h - the outline of one flash: its aperture rectangle, W along
// X and H along Y, turned counter-clockwise by its angle about its stage
// position, in half counts so that a flash of odd width has whole corners.
#pragma once

#include <cmath>
#include <cstdint>

struct FlashCorner {
  std::int64_t x = 0, y = 0;  // half counts
};

// Corners in order (lower left first, counter-clockwise before the turn).
// x, y, w, h in counts; a in sixths of a degree.
inline void FlashOutline(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t a,
                         FlashCorner (&out)[4]) {
  const double k[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  if (a == 0) {
    // Exact without the trigonometry.
    for (int i = 0; i < 4; ++i) out[i] = {2 * x + static_cast<std::int64_t>(k[i][0]) * w, 2 * y + static_cast<std::int64_t>(k[i][1]) * h};
    return;
  }
  constexpr double Pi = 3.14159265358979323846;
  const double turn = static_cast<double>(a) / 6.0 * Pi / 180.0;
  const double c = std::cos(turn), s = std::sin(turn);
  const double hw = static_cast<double>(w), hh = static_cast<double>(h);  // half sizes in half counts
  for (int i = 0; i < 4; ++i) {
    const double px = k[i][0] * hw, py = k[i][1] * hh;
    out[i] = {2 * x + std::llround(px * c - py * s), 2 * y + std::llround(px * s + py * c)};
  }
}
