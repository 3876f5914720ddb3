// brute_force.cpp - exhaustive minimum partition over a figure's grid cells.
#include "fracture/brute_force.h"

#include <algorithm>
#include <unordered_map>

#include "fracture/merge.h"

namespace fracture_test {

using fracture::Figure;
using fracture::Point;
using fracture::Rect;
using fracture::Ring;

std::vector<Figure> FiguresFromArt(const std::vector<std::string>& rows) {
  std::vector<Rect> boxes;
  const std::int64_t height = static_cast<std::int64_t>(rows.size());
  for (std::int64_t r = 0; r < height; ++r) {
    const std::string& row = rows[r];
    for (std::int64_t c = 0; c < static_cast<std::int64_t>(row.size()); ++c) {
      if (row[c] == '#') boxes.push_back({c, height - 1 - r, c + 1, height - r});
    }
  }
  return fracture::MergeBoxes(boxes);
}

namespace {

// Even-odd test of a point given in doubled coordinates.
bool InsideTwice(const Figure& f, std::int64_t px2, std::int64_t py2) {
  bool inside = false;
  auto ring_test = [&](const Ring& ring) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point& a = ring[i];
      const Point& b = ring[(i + 1) % n];
      if (a.x != b.x) continue;  // only vertical edges cross a horizontal ray
      const std::int64_t lo = std::min(a.y, b.y) * 2, hi = std::max(a.y, b.y) * 2;
      if (py2 > lo && py2 < hi && a.x * 2 > px2) inside = !inside;
    }
  };
  ring_test(f.outer);
  for (const Ring& h : f.holes) ring_test(h);
  return inside;
}

struct Search {
  int nx = 0, ny = 0;
  std::uint64_t full = 0;
  std::unordered_map<std::uint64_t, int> memo;

  std::uint64_t Bit(int cx, int cy) const { return std::uint64_t{1} << (cy * nx + cx); }

  // Fewest rectangles covering the cells of `full` not in `covered`. The
  // first free cell in row order is the lower left corner of its rectangle.
  int Solve(std::uint64_t covered) {
    if (covered == full) return 0;
    auto it = memo.find(covered);
    if (it != memo.end()) return it->second;
    const std::uint64_t free = full & ~covered;
    const int first = __builtin_ctzll(free);
    const int cx = first % nx, cy = first / nx;
    int best = 1 << 20;
    int max_w = nx - cx;
    for (int h = 1; cy + h <= ny; ++h) {
      int w = 0;
      while (w < max_w && (free & Bit(cx + w, cy + h - 1))) ++w;
      max_w = w;
      if (max_w == 0) break;
      for (int ww = 1; ww <= max_w; ++ww) {
        std::uint64_t mask = 0;
        for (int yy = 0; yy < h; ++yy)
          for (int xx = 0; xx < ww; ++xx) mask |= Bit(cx + xx, cy + yy);
        best = std::min(best, 1 + Solve(covered | mask));
      }
    }
    memo.emplace(covered, best);
    return best;
  }
};

}  // namespace

int BruteForceMinimum(const Figure& figure) {
  std::vector<std::int64_t> xs, ys;
  auto collect = [&](const Ring& ring) {
    for (const Point& p : ring) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
  };
  collect(figure.outer);
  for (const Ring& h : figure.holes) collect(h);
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Search s;
  s.nx = static_cast<int>(xs.size()) - 1;
  s.ny = static_cast<int>(ys.size()) - 1;
  if (s.nx <= 0 || s.ny <= 0) return 0;
  if (s.nx * s.ny > 64) return -1;
  for (int cy = 0; cy < s.ny; ++cy) {
    for (int cx = 0; cx < s.nx; ++cx) {
      if (InsideTwice(figure, xs[cx] + xs[cx + 1], ys[cy] + ys[cy + 1])) s.full |= s.Bit(cx, cy);
    }
  }
  return s.Solve(0);
}

}  // namespace fracture_test
