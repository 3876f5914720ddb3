// outline_index.cpp - a uniform grid over the outline's edges.
#include "fracture/outline_index.h"

#include <algorithm>
#include <cmath>

namespace fracture {

namespace {

double SegmentDistance(Vec2 p, const Segment2& s) {
  const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
  const double len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - s.a.x - t * dx, p.y - s.a.y - t * dy);
}

}  // namespace

OutlineIndex::OutlineIndex(std::vector<Segment2> edges, double cell) : edges_(std::move(edges)), cell_(cell) {
  if (edges_.empty()) return;
  double x1 = -1e300, y1 = -1e300;
  x0_ = y0_ = 1e300;
  for (const Segment2& s : edges_) {
    x0_ = std::min({x0_, s.a.x, s.b.x});
    y0_ = std::min({y0_, s.a.y, s.b.y});
    x1 = std::max({x1, s.a.x, s.b.x});
    y1 = std::max({y1, s.a.y, s.b.y});
  }
  cols_ = static_cast<long long>((x1 - x0_) / cell_) + 1;
  rows_ = static_cast<long long>((y1 - y0_) / cell_) + 1;

  // The cells each edge passes through: points every quarter cell, and at a
  // diagonal step both cells beside it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // cell, edge
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const Segment2& s = edges_[i];
    const double len = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    const long long n = std::max<long long>(1, static_cast<long long>(std::ceil(len / (cell_ / 4))));
    long long pr = -1, pc = -1;
    for (long long k = 0; k <= n; ++k) {
      const double f = static_cast<double>(k) / static_cast<double>(n);
      const long long r = Row(s.a.y + f * (s.b.y - s.a.y)), c = Col(s.a.x + f * (s.b.x - s.a.x));
      if (r == pr && c == pc) continue;
      auto add = [&](long long rr, long long cc) {
        pairs.push_back({static_cast<std::uint32_t>(rr * cols_ + cc), static_cast<std::uint32_t>(i)});
      };
      add(r, c);
      if (pr >= 0 && r != pr && c != pc) {
        add(pr, c);
        add(r, pc);
      }
      pr = r;
      pc = c;
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  start_.assign(static_cast<std::size_t>(cols_ * rows_) + 1, 0);
  for (const auto& [c, e] : pairs) ++start_[c + 1];
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  items_.resize(pairs.size());
  for (std::size_t k = 0; k < pairs.size(); ++k) items_[k] = pairs[k].second;

  // Rows for the crossing count.
  rowStart_.assign(static_cast<std::size_t>(rows_) + 1, 0);
  auto rowsOf = [&](const Segment2& s, long long& r0, long long& r1) {
    r0 = Row(std::min(s.a.y, s.b.y));
    r1 = Row(std::max(s.a.y, s.b.y));
  };
  for (const Segment2& s : edges_) {
    long long r0, r1;
    rowsOf(s, r0, r1);
    for (long long r = r0; r <= r1; ++r) ++rowStart_[static_cast<std::size_t>(r) + 1];
  }
  for (std::size_t r = 1; r < rowStart_.size(); ++r) rowStart_[r] += rowStart_[r - 1];
  rowItems_.resize(rowStart_.back());
  std::vector<std::uint32_t> fill(rowStart_.begin(), rowStart_.end() - 1);
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    long long r0, r1;
    rowsOf(edges_[i], r0, r1);
    for (long long r = r0; r <= r1; ++r) rowItems_[fill[static_cast<std::size_t>(r)]++] = static_cast<std::uint32_t>(i);
  }
}

std::vector<Segment2> OutlineIndex::EdgesOf(const std::vector<Figure>& figures, double scale) {
  std::vector<Segment2> out;
  for (const Figure& f : figures) {
    for (std::size_t k = 0; k <= f.holes.size(); ++k) {
      const Ring& r = k == 0 ? f.outer : f.holes[k - 1];
      for (std::size_t i = 0; i < r.size(); ++i) {
        const Point& a = r[i];
        const Point& b = r[(i + 1) % r.size()];
        out.push_back({{static_cast<double>(a.x) / scale, static_cast<double>(a.y) / scale},
                       {static_cast<double>(b.x) / scale, static_cast<double>(b.y) / scale}});
      }
    }
  }
  return out;
}

long long OutlineIndex::Col(double x) const {
  return std::clamp<long long>(static_cast<long long>(std::floor((x - x0_) / cell_)), 0, cols_ - 1);
}
long long OutlineIndex::Row(double y) const {
  return std::clamp<long long>(static_cast<long long>(std::floor((y - y0_) / cell_)), 0, rows_ - 1);
}

template <typename Fn>
void OutlineIndex::EachInCell(long long r, long long c, Fn fn) const {
  if (r < 0 || r >= rows_ || c < 0 || c >= cols_) return;
  const std::size_t cell = static_cast<std::size_t>(r * cols_ + c);
  for (std::uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) fn(edges_[items_[k]]);
}

bool OutlineIndex::Inside(Vec2 p) const {
  if (edges_.empty()) return false;
  if (p.y < y0_ || p.y > y0_ + static_cast<double>(rows_) * cell_) return false;
  const std::size_t r = static_cast<std::size_t>(Row(p.y));
  bool inside = false;
  for (std::uint32_t k = rowStart_[r]; k < rowStart_[r + 1]; ++k) {
    const Segment2& e = edges_[rowItems_[k]];
    if ((e.a.y > p.y) != (e.b.y > p.y)) {
      const double x = e.a.x + (p.y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
      if (x > p.x) inside = !inside;
    }
  }
  return inside;
}

double OutlineIndex::Nearest(Vec2 p) const {
  if (edges_.empty()) return 1e300;
  // Outside the grid the search starts at the nearest cell; the bound below
  // still holds from there, since every edge lies within the grid.
  const long long pc = Col(p.x), pr = Row(p.y);
  const double ox = std::max({0.0, x0_ - p.x, p.x - (x0_ + static_cast<double>(cols_) * cell_)});
  const double oy = std::max({0.0, y0_ - p.y, p.y - (y0_ + static_cast<double>(rows_) * cell_)});
  const double outside = std::hypot(ox, oy);
  double best = 1e300;
  for (long long ring = 0;; ++ring) {
    // Every cell at Chebyshev distance `ring` is at least (ring - 1)
    // cells away.
    if (best < static_cast<double>(ring - 1) * cell_ + outside) break;
    if (ring > cols_ + rows_ + 2) break;
    for (long long r = pr - ring; r <= pr + ring; ++r) {
      if (r < 0 || r >= rows_) continue;
      const bool edge = r == pr - ring || r == pr + ring;
      for (long long c = pc - ring; c <= pc + ring; c += (edge || ring == 0) ? 1 : 2 * ring) {
        EachInCell(r, c, [&](const Segment2& s) { best = std::min(best, SegmentDistance(p, s)); });
      }
    }
  }
  return best;
}

double OutlineIndex::Distance(Vec2 p, const Segment2& s) { return SegmentDistance(p, s); }

void OutlineIndex::Near(Vec2 p, double r, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (edges_.empty()) return;
  for (long long row = Row(p.y - r); row <= Row(p.y + r); ++row) {
    for (long long col = Col(p.x - r); col <= Col(p.x + r); ++col) {
      const std::size_t cell = static_cast<std::size_t>(row * cols_ + col);
      for (std::uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) out.push_back(items_[k]);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

double OutlineIndex::Ray(Vec2 p, Vec2 dir, double max_t) const {
  long long edge = -1;
  return Ray(p, dir, max_t, edge);
}

double OutlineIndex::Ray(Vec2 p, Vec2 dir, double max_t, long long& edge) const {
  double best = 2 * max_t + 1;
  edge = -1;
  if (edges_.empty()) return best;
  const double step = cell_ / 2;
  auto test = [&](const Segment2& e) {
    const double sx = e.b.x - e.a.x, sy = e.b.y - e.a.y;
    const double den = dir.x * sy - dir.y * sx;
    if (std::fabs(den) < 1e-12) return;
    const double wx = e.a.x - p.x, wy = e.a.y - p.y;
    const double t = (wx * sy - wy * sx) / den;    // along the ray
    const double k = (wx * dir.y - wy * dir.x) / den;  // along the edge
    if (t > 1e-9 && k >= -1e-12 && k <= 1 + 1e-12 && t < best) {
      best = t;
      edge = &e - edges_.data();
    }
  };
  for (double t = 0; t <= max_t + step; t += step) {
    const long long r = Row(p.y + t * dir.y), c = Col(p.x + t * dir.x);
    for (long long dr = -1; dr <= 1; ++dr)
      for (long long dc = -1; dc <= 1; ++dc) EachInCell(r + dr, c + dc, test);
    if (best <= t + step) break;
  }
  return best;
}

}  // namespace fracture
