// angles.cpp - turned flashes along slanted runs, the inside on the grid.
#include "fracture/angles.h"

#include <algorithm>
#include <cmath>

#include <boost/polygon/polygon.hpp>

#include "check/flash_outline.h"
#include "fracture/scale.h"

namespace fracture {

namespace gtl = boost::polygon;
using namespace gtl::operators;

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Fine = static_cast<double>(kAngleFine);
constexpr double CornerTurn = 25.0 * Pi / 180.0;  // a sharper turn ends a run

struct V {
  double x = 0, y = 0;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator*(double k, V a) { return {k * a.x, k * a.y}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double Cross(V a, V b) { return a.x * b.y - a.y * b.x; }

struct Seg {
  V a, b;
};

// One piece of a run: its outline points, and what lies at each end.
struct Piece {
  std::vector<V> pts;
  double turn0 = 0, turn1 = 0;  // turn of the outline at each end (radians, > 0 convex)
  bool corner0 = false, corner1 = false;  // the end is a corner (or meets an upright edge)
};

// The frame of a piece for a direction in whole degrees: u along, n outward
// (the inside lies to the left of the walk, so outward is to the right).
struct Frame {
  int degrees = 0;  // -179 .. 180
  V u, n;
};
Frame FrameOf(V from, V to) {
  const double d = std::atan2(to.y - from.y, to.x - from.x) * 180.0 / Pi;
  Frame f;
  f.degrees = static_cast<int>(std::lround(d));
  const double r = f.degrees * Pi / 180.0;
  f.u = {std::cos(r), std::sin(r)};
  f.n = {f.u.y, -f.u.x};
  return f;
}

// Half the spread of the points across the frame, and the line between.
struct Fit {
  Frame frame;
  double c = 0, half = 0, t0 = 0, t1 = 0;
};
Fit FitPoints(const std::vector<V>& pts) {
  Fit fit;
  fit.frame = FrameOf(pts.front(), pts.back());
  double lo = 1e300, hi = -1e300;
  fit.t0 = 1e300;
  fit.t1 = -1e300;
  for (const V& p : pts) {
    const double o = Dot(fit.frame.n, p);
    lo = std::min(lo, o);
    hi = std::max(hi, o);
    const double t = Dot(fit.frame.u, p);
    fit.t0 = std::min(fit.t0, t);
    fit.t1 = std::max(fit.t1, t);
  }
  fit.c = (lo + hi) / 2;
  fit.half = (hi - lo) / 2;
  return fit;
}

double RayHit(const std::vector<Seg>& edges, V from, V dir) {
  double best = 1e300;
  for (const Seg& e : edges) {
    const V s = e.b - e.a;
    const double den = Cross(dir, s);
    if (std::fabs(den) < 1e-12) continue;
    const V w = e.a - from;
    const double t = Cross(w, s) / den;   // along the ray
    const double k = Cross(w, dir) / den;  // along the edge
    if (t > 1e-9 && k >= 0 && k <= 1) best = std::min(best, t);
  }
  return best;
}

bool InsideFlash(const Flash& f, V p, double margin) {
  const double r = static_cast<double>(f.a) / kAngleCountsPerDegree * Pi / 180.0;
  const double dx = p.x - static_cast<double>(f.x), dy = p.y - static_cast<double>(f.y);
  const double lx = dx * std::cos(r) + dy * std::sin(r), ly = -dx * std::sin(r) + dy * std::cos(r);
  return std::fabs(lx) <= static_cast<double>(f.w) / 2 - margin && std::fabs(ly) <= static_cast<double>(f.h) / 2 - margin;
}

struct Builder {
  const AngleOptions& o;
  std::vector<Seg> edges;  // the figure's outline, counts
  double budget = 0.5;     // half deviation a piece may have
  double depth = 15;       // the band's depth where the figure is thick
  std::vector<Flash>& out;
  std::size_t first = 0;   // this figure's flashes start here in out

  // How far p lies outside the figure (0 inside).
  double OutsideBy(V p) const {
    bool inside = false;
    double best = 1e300;
    for (const Seg& e : edges) {
      if ((e.a.y > p.y) != (e.b.y > p.y)) {
        const double x = e.a.x + (p.y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
        if (x > p.x) inside = !inside;
      }
      const V d = e.b - e.a;
      const double len2 = Dot(d, d);
      const double t = len2 > 0 ? std::clamp(Dot(p - e.a, d) / len2, 0.0, 1.0) : 0.0;
      const V q = e.a + t * d;
      best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
    }
    return inside ? 0 : best;
  }

  // The largest distance outside the figure of the flash's outline, by
  // samples every count along its sides.
  double Stray(const Flash& f) const {
    FlashPoint c[4];
    FlashCorners(static_cast<double>(f.x), static_cast<double>(f.y), static_cast<double>(f.w), static_cast<double>(f.h),
                 static_cast<double>(f.a), c);
    double worst = 0;
    for (int i = 0; i < 4; ++i) {
      const V a{c[i].x, c[i].y}, z{c[(i + 1) % 4].x, c[(i + 1) % 4].y};
      const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(z.x - a.x, z.y - a.y))));
      for (int k = 0; k < n; ++k) worst = std::max(worst, OutsideBy(a + (static_cast<double>(k) / n) * (z - a)));
    }
    return worst;
  }

  bool Covered(const Fit& fit, double reach) const {
    for (int k = 0; k <= 4; ++k) {
      const double t = fit.t0 + (fit.t1 - fit.t0) * k / 4.0;
      for (double s : {0.3, reach / 2}) {
        const V p = t * fit.frame.u + (fit.c - fit.half - s) * fit.frame.n;
        bool in = false;
        for (std::size_t i = first; i < out.size() && !in; ++i) in = InsideFlash(out[i], p, 0.05);
        if (!in) return false;
      }
    }
    return true;
  }

  // Distances inward from the piece's line to the far side of the figure,
  // at a few places along it: the least and the largest.
  void Thickness(const Fit& fit, double& lo, double& hi) const {
    lo = 1e300;
    hi = 0;
    const V in = -1.0 * fit.frame.n;
    for (double f : {0.05, 0.3, 0.5, 0.7, 0.95}) {
      const double t = fit.t0 + (fit.t1 - fit.t0) * f;
      const double start = fit.c - fit.half - 0.01;
      const V p = t * fit.frame.u + start * fit.frame.n;
      const double d = RayHit(edges, p, in) + fit.half + 0.01;
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
  }

  // Extension past an end so consecutive flashes meet: at a convex turn
  // only as far as it stays within a quarter count outside, at a concave
  // one far enough to close the wedge between the two flashes.
  static double Extension(double turn, bool corner, double reach) {
    const double a = std::fabs(turn);
    if (turn > 0) return std::min(2.0, a < 1e-6 ? 2.0 : 0.25 / std::sin(std::min(a, Pi / 2)));
    if (a < 1e-6) return corner ? 0.0 : 0.5;
    return std::min(reach * std::tan(std::min(a, 1.2) / 2) + 0.5, reach / 2 + 1);
  }

  void Emit(const Piece& piece, int level) {
    const Fit fit = FitPoints(piece.pts);
    const double length = fit.t1 - fit.t0;
    if (length < 1e-3) return;
    double tlo = 0, thi = 0;
    Thickness(fit, tlo, thi);
    const double maxap = static_cast<double>(o.max_aperture);
    const bool span = thi <= maxap - 1 && thi - tlo <= 2 * budget;
    if (!span && tlo < depth + 1 && thi - tlo > 0.25 * depth + 1 && length > 4 && level < 12) {
      Split(piece, fit, level);
      return;
    }
    double reach = span ? (tlo + thi) / 2 : std::min(depth, std::max(1.0, std::floor(tlo)));
    if (Covered(fit, reach)) return;
    const double c_in = fit.c - fit.half - reach;  // inner line (spanning): the far side's middle
    const double in_half = span ? (thi - tlo) / 2 : 0;
    const double e0 = Extension(piece.turn0, piece.corner0, reach);
    const double e1 = Extension(piece.turn1, piece.corner1, reach);
    double a0 = fit.t0 - e0, a1 = fit.t1 + e1;
    // No sliver along the run where it can be avoided: lengthen into a
    // joint rather than past a convex corner.
    const double minLen = static_cast<double>(o.min_flash);
    if (a1 - a0 < minLen) {
      const bool grow0 = !(piece.corner0 && piece.turn0 > 0), grow1 = !(piece.corner1 && piece.turn1 > 0);
      const double need = minLen - (a1 - a0);
      if (grow0 && grow1) {
        a0 -= need / 2;
        a1 += need / 2;
      } else if (grow0) {
        a0 -= need;
      } else if (grow1) {
        a1 += need;
      }
    }
    const Frame& fr = fit.frame;
    const double outer = fit.c + fit.half * 0;  // the outer side's line
    const std::int64_t h0 = std::max<std::int64_t>(1, std::llround(span ? outer - c_in : reach));
    const double ct = (a0 + a1) / 2;
    const double cn = outer - static_cast<double>(h0) / 2;
    const V target = ct * fr.u + cn * fr.n;
    double bestScore = 1e300;
    Flash best;
    for (std::int64_t dh = span ? -1 : 0; dh <= (span ? 1 : 0); ++dh) {
      const std::int64_t h = h0 + dh;
      if (h < 1 || h > o.max_aperture) continue;
      for (std::int64_t dx = -2; dx <= 2; ++dx) {
        for (std::int64_t dy = -2; dy <= 2; ++dy) {
          const V p{std::round(target.x) + static_cast<double>(dx), std::round(target.y) + static_cast<double>(dy)};
          const double tp = Dot(fr.u, p), sp = Dot(fr.n, p);
          const double len = std::ceil(2 * std::max(tp - a0, a1 - tp) - 1e-6);
          if (len < 1 || len > maxap) continue;
          const double outerErr = std::fabs(sp + static_cast<double>(h) / 2 - outer) + fit.half;
          const double innerErr = span ? std::fabs(sp - static_cast<double>(h) / 2 - c_in) + in_half : 0;
          const double over0 = std::max(0.0, a0 - (tp - len / 2)), over1 = std::max(0.0, tp + len / 2 - a1);
          const double out0 = piece.turn0 > 0 ? (e0 + over0) * std::sin(std::min(piece.turn0, Pi / 2)) : 0;
          const double out1 = piece.turn1 > 0 ? (e1 + over1) * std::sin(std::min(piece.turn1, Pi / 2)) : 0;
          const double score = std::max({outerErr, innerErr, out0, out1}) + 1e-4 * len;
          if (score < bestScore) {
            bestScore = score;
            // Direction d (degrees, any sign) and the flash: W along the
            // turned X axis, which is u for 0..89 and the normal otherwise.
            const int d = ((fr.degrees % 180) + 180) % 180;
            const std::int64_t ilen = static_cast<std::int64_t>(len);
            best.x = static_cast<std::int64_t>(p.x);
            best.y = static_cast<std::int64_t>(p.y);
            if (d < 90) {
              best.a = 6 * d;
              best.w = ilen;
              best.h = h;
            } else {
              best.a = 6 * (d - 90);
              best.w = h;
              best.h = ilen;
            }
          }
        }
      }
    }
    if (bestScore == 1e300) return;
    if (bestScore > 0.9 * o.tolerance && length > 2 && level < 12) {
      Split(piece, fit, level);
      return;
    }
    // Whatever the estimate said, no side may stray past the tolerance:
    // cut the piece while it can be cut.
    if (Stray(best) > o.tolerance) {
      if (length > 2 && level < 12) {
        Split(piece, fit, level);
        return;
      }
      // Too short to cut: shorten the flash, then make it shallower, about
      // its centre, until it keeps within the tolerance.
      const bool along_w = ((fr.degrees % 180) + 180) % 180 < 90;
      std::int64_t& along = along_w ? best.w : best.h;
      std::int64_t& across = along_w ? best.h : best.w;
      while (along > 1 && Stray(best) > o.tolerance) --along;
      while (across > 1 && Stray(best) > o.tolerance) --across;
    }
    out.push_back(best);
  }

  void Split(const Piece& piece, const Fit& fit, int level) {
    const double mid = (fit.t0 + fit.t1) / 2;
    Piece a, b;
    a.turn0 = piece.turn0;
    a.corner0 = piece.corner0;
    b.turn1 = piece.turn1;
    b.corner1 = piece.corner1;
    a.pts.push_back(piece.pts.front());
    for (std::size_t i = 1; i < piece.pts.size(); ++i) {
      const V p = piece.pts[i - 1], q = piece.pts[i];
      const double tp = Dot(fit.frame.u, p), tq = Dot(fit.frame.u, q);
      if (b.pts.empty() && tq >= mid) {
        const double k = tq - tp > 1e-12 ? (mid - tp) / (tq - tp) : 0;
        const V m = p + k * (q - p);
        a.pts.push_back(m);
        b.pts.push_back(m);
      }
      (b.pts.empty() ? a.pts : b.pts).push_back(q);
    }
    if (a.pts.size() < 2 || b.pts.size() < 2) return;
    Emit(a, level + 1);
    Emit(b, level + 1);
  }

  // Cuts a run (points p[0..m]) into pieces greedily.
  void Run(const std::vector<V>& p, double startTurn, bool startCorner, double endTurn, bool endCorner) {
    const double maxLen = static_cast<double>(o.max_aperture) - 8;
    auto fits = [&](const std::vector<V>& pts) {
      const Fit f = FitPoints(pts);
      return f.half <= budget && f.t1 - f.t0 <= maxLen;
    };
    std::vector<Piece> pieces;
    Piece cur;
    cur.pts.push_back(p[0]);
    cur.turn0 = startTurn;
    cur.corner0 = startCorner;
    std::size_t j = 1;
    while (j < p.size()) {
      cur.pts.push_back(p[j]);
      if (fits(cur.pts)) {
        ++j;
        continue;
      }
      cur.pts.pop_back();
      const V from = cur.pts.back();
      double lo = 0, hi = 1;
      for (int it = 0; it < 40; ++it) {
        const double mid = (lo + hi) / 2;
        cur.pts.push_back(from + mid * (p[j] - from));
        if (fits(cur.pts)) {
          lo = mid;
        } else {
          hi = mid;
        }
        cur.pts.pop_back();
      }
      if (lo <= 1e-9 && cur.pts.size() >= 2) {
        // The piece is full at its last vertex.
      } else {
        cur.pts.push_back(from + lo * (p[j] - from));
      }
      pieces.push_back(cur);
      Piece next;
      next.pts.push_back(cur.pts.back());
      cur = next;
    }
    if (cur.pts.size() >= 2) pieces.push_back(cur);
    if (pieces.empty()) return;
    // A short last piece would make a sliver: the last two share the rest
    // evenly instead (each half lies within a piece that fitted).
    if (pieces.size() >= 2) {
      const Fit last = FitPoints(pieces.back().pts);
      if (last.t1 - last.t0 < static_cast<double>(o.min_flash)) {
        Piece joined = pieces[pieces.size() - 2];
        joined.pts.insert(joined.pts.end(), pieces.back().pts.begin() + 1, pieces.back().pts.end());
        pieces.pop_back();
        pieces.pop_back();
        const Fit all = FitPoints(joined.pts);
        const double mid = (all.t0 + all.t1) / 2;
        Piece a, b;
        a.turn0 = joined.turn0;
        a.corner0 = joined.corner0;
        a.pts.push_back(joined.pts.front());
        for (std::size_t i = 1; i < joined.pts.size(); ++i) {
          const V q0 = joined.pts[i - 1], q1 = joined.pts[i];
          const double tq0 = Dot(all.frame.u, q0), tq1 = Dot(all.frame.u, q1);
          if (b.pts.empty() && tq1 >= mid) {
            const V m = q0 + (tq1 - tq0 > 1e-12 ? (mid - tq0) / (tq1 - tq0) : 0.0) * (q1 - q0);
            a.pts.push_back(m);
            b.pts.push_back(m);
          }
          (b.pts.empty() ? a.pts : b.pts).push_back(q1);
        }
        pieces.push_back(a);
        if (b.pts.size() >= 2) pieces.push_back(b);
      }
    }
    pieces.back().turn1 = endTurn;
    pieces.back().corner1 = endCorner;
    // Turns at the joints between pieces.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      const std::vector<V>& a = pieces[i].pts;
      const std::vector<V>& b = pieces[i + 1].pts;
      const V da = a.back() - a.front(), db = b.back() - b.front();
      const double turn = std::atan2(Cross(da, db), Dot(da, db));
      pieces[i].turn1 = turn;
      pieces[i + 1].turn0 = turn;
    }
    for (const Piece& piece : pieces) Emit(piece, 0);
  }
};

double TurnAt(V a, V b, V c) {
  const V d0 = b - a, d1 = c - b;
  return std::atan2(Cross(d0, d1), Dot(d0, d1));
}

bool SlantedEdge(const Point& a, const Point& b) { return a.x != b.x && a.y != b.y; }

// Rows of the fine grid: the intervals of x (fine units) where the region
// given by its edges lies inside at y (in doubled fine units, so it can be
// taken between grid lines).
void InsideAt(const std::vector<const Seg*>& edges, double y, std::vector<double>& xs) {
  xs.clear();
  for (const Seg* e : edges) {
    const double ylo = std::min(e->a.y, e->b.y), yhi = std::max(e->a.y, e->b.y);
    if (!(ylo <= y && y < yhi)) continue;
    xs.push_back(e->a.x + (y - e->a.y) * (e->b.x - e->a.x) / (e->b.y - e->a.y));
  }
  std::sort(xs.begin(), xs.end());
}

// x extents of the edges within the open strip ylo < y < yhi.
void ExtentsIn(const std::vector<const Seg*>& edges, double ylo, double yhi,
               std::vector<std::pair<double, double>>& out) {
  out.clear();
  for (const Seg* e : edges) {
    const double y0 = std::min(e->a.y, e->b.y), y1 = std::max(e->a.y, e->b.y);
    if (y1 <= ylo || y0 >= yhi) continue;
    double xa, xb;
    if (e->a.y == e->b.y) {
      xa = std::min(e->a.x, e->b.x);
      xb = std::max(e->a.x, e->b.x);
    } else {
      auto at = [&](double y) { return e->a.x + (y - e->a.y) * (e->b.x - e->a.x) / (e->b.y - e->a.y); };
      const double p = at(std::max(ylo, y0)), q = at(std::min(yhi, y1));
      xa = std::min(p, q);
      xb = std::max(p, q);
    }
    out.push_back({xa, xb});
  }
  std::sort(out.begin(), out.end());
}

// Edges bucketed by rows of height `row` from y0.
struct Rows {
  double y0 = 0, row = 1;
  std::vector<std::vector<const Seg*>> at;
  Rows(const std::vector<Seg>& edges, double from, double height, std::size_t count) : y0(from), row(height), at(count) {
    for (const Seg& e : edges) {
      const double lo = std::min(e.a.y, e.b.y), hi = std::max(e.a.y, e.b.y);
      const long long r0 = std::max<long long>(0, static_cast<long long>(std::floor((lo - y0) / row)) - 1);
      const long long r1 = std::min<long long>(static_cast<long long>(count) - 1,
                                               static_cast<long long>(std::floor((hi - y0) / row)) + 1);
      for (long long r = r0; r <= r1; ++r) at[static_cast<std::size_t>(r)].push_back(&e);
    }
  }
};

using Intervals = std::vector<std::pair<double, double>>;

Intervals PairsOf(const std::vector<double>& xs) {
  Intervals v;
  for (std::size_t i = 0; i + 1 < xs.size(); i += 2) v.push_back({xs[i], xs[i + 1]});
  return v;
}

Intervals Intersect(const Intervals& a, const Intervals& b) {
  Intervals out;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const double lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
    if (lo < hi) out.push_back({lo, hi});
    if (a[i].second < b[j].second) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

Intervals Subtract(const Intervals& a, const Intervals& cuts) {
  Intervals out;
  for (auto [lo, hi] : a) {
    double at = lo;
    for (const auto& c : cuts) {
      if (c.second < at || c.first > hi) continue;
      if (c.first > at) out.push_back({at, c.first});
      at = std::max(at, c.second);
    }
    if (at < hi) out.push_back({at, hi});
  }
  return out;
}

}  // namespace

Ring FlashRingFine(const Flash& f) {
  FlashCorner corners[4];
  FlashOutline(f.x, f.y, f.w, f.h, f.a, corners, kAngleFine);
  Ring ring;
  for (const FlashCorner& k : corners) ring.push_back({k.x, k.y});
  return ring;
}

void CoverSlantedFigure(const Figure& fig, const AngleOptions& o, AngleCover& out) {
  std::vector<const Ring*> rings{&fig.outer};
  for (const Ring& h : fig.holes) rings.push_back(&h);
  Rect box = BoundingBox(fig.outer);

  Builder b{o, {}, 0.5, 15, out.turned, out.turned.size()};
  for (const Ring* r : rings) {
    for (std::size_t i = 0; i < r->size(); ++i) {
      const Point& p = (*r)[i];
      const Point& q = (*r)[(i + 1) % r->size()];
      b.edges.push_back({{p.x / Fine, p.y / Fine}, {q.x / Fine, q.y / Fine}});
    }
  }
  // Budget: half the tolerance for the outline's own deviation, the rest for
  // the centre's whole counts and the rounded direction.
  b.budget = std::max(0.2, 0.5 * o.tolerance - 0.05);
  // The inside's coarse grid and the band that reaches past it.
  const double smaller = static_cast<double>(std::min(box.Width(), box.Height())) / Fine;
  std::int64_t grid = std::max<std::int64_t>(8, o.min_flash);
  grid += grid % 2;
  const std::int64_t wide = static_cast<std::int64_t>(smaller / 16) / 2 * 2;
  grid = std::clamp<std::int64_t>(wide, grid, std::max<std::int64_t>(grid, 32));
  b.depth = std::ceil(static_cast<double>(grid) * std::sqrt(2.0)) + 3;

  // The runs, ring by ring, on rings rid of vertices that bend the outline
  // by less than 1/32 count (the union leaves such notches where shapes meet).
  std::vector<Ring> simple;
  for (const Ring* rp : rings) {
    Ring r = *rp;
    for (bool changed = true; changed && r.size() > 3;) {
      changed = false;
      for (std::size_t i = 0; i < r.size() && r.size() > 3; ++i) {
        const Point& a = r[(i + r.size() - 1) % r.size()];
        const Point& m = r[i];
        const Point& z = r[(i + 1) % r.size()];
        const double dx = static_cast<double>(z.x - a.x), dy = static_cast<double>(z.y - a.y);
        const double len = std::hypot(dx, dy);
        const double off = len > 0 ? std::fabs(dx * static_cast<double>(m.y - a.y) - dy * static_cast<double>(m.x - a.x)) / len
                                   : std::hypot(static_cast<double>(m.x - a.x), static_cast<double>(m.y - a.y));
        if (off <= 0.25) {
          r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
          changed = true;
        }
      }
    }
    simple.push_back(std::move(r));
  }
  for (const Ring& r : simple) {
    const std::size_t n = r.size();
    if (n < 3) continue;
    auto pt = [&](std::size_t i) { return V{r[i % n].x / Fine, r[i % n].y / Fine}; };
    auto slanted = [&](std::size_t i) { return SlantedEdge(r[i % n], r[(i + 1) % n]); };
    auto turn = [&](std::size_t i) { return TurnAt(pt(i + n - 1), pt(i), pt(i + 1)); };
    auto breakAt = [&](std::size_t i) {  // a run cannot pass vertex i
      return !slanted(i + n - 1) || !slanted(i) || std::fabs(turn(i)) > CornerTurn;
    };
    std::size_t start = n;
    for (std::size_t i = 0; i < n && start == n; ++i) {
      if (breakAt(i)) start = i;
    }
    if (start == n) {
      // One smooth slanted loop: a single run round it.
      std::vector<V> pts;
      for (std::size_t i = 0; i <= n; ++i) pts.push_back(pt(i));
      b.Run(pts, turn(0), false, turn(0), false);
      continue;
    }
    for (std::size_t i = start; i < start + n;) {
      if (!slanted(i)) {
        ++i;
        continue;
      }
      std::vector<V> pts{pt(i)};
      std::size_t k = i;
      do {
        pts.push_back(pt(k + 1));
        ++k;
      } while (k < start + n && slanted(k) && !breakAt(k));
      b.Run(pts, turn(i), true, turn(k), true);
      i = k;
    }
  }

  // What the turned flashes leave of the figure, on the fine grid.
  using Set = gtl::polygon_set_data<long long>;
  auto insertRing = [](Set& s, const Ring& r, bool hole) {
    std::vector<gtl::point_data<long long>> pts;
    for (const Point& p : r) pts.emplace_back(p.x, p.y);
    gtl::polygon_data<long long> poly;
    poly.set(pts.begin(), pts.end());
    s.insert(poly, hole);
  };
  Set figure, flashes;
  insertRing(figure, fig.outer, false);
  for (const Ring& h : fig.holes) insertRing(figure, h, true);
  for (std::size_t i = b.first; i < out.turned.size(); ++i) insertRing(flashes, FlashRingFine(out.turned[i]), false);
  using gtl::operators::operator-;
  Set rest = figure - flashes;
  std::vector<gtl::polygon_with_holes_data<long long>> restPolys;
  rest.get(restPolys);
  std::vector<Seg> restEdges;
  auto addEdges = [&](auto begin, auto end) {
    std::vector<V> pts;
    for (auto it = begin; it != end; ++it) pts.push_back({static_cast<double>((*it).x()), static_cast<double>((*it).y())});
    for (std::size_t i = 0; i < pts.size(); ++i) restEdges.push_back({pts[i], pts[(i + 1) % pts.size()]});
  };
  const double tolFine = o.tolerance * Fine;
  for (const auto& p : restPolys) {
    // A sliver between a flash and the outline, no wider than the
    // tolerance, needs no inside: twice its area over its perimeter is
    // about its mean width.
    Ring outer;
    for (auto it = p.begin(); it != p.end(); ++it) outer.push_back({(*it).x(), (*it).y()});
    double perimeter = 0;
    for (std::size_t i = 0; i < outer.size(); ++i) {
      const Point& a = outer[i];
      const Point& q = outer[(i + 1) % outer.size()];
      perimeter += std::hypot(static_cast<double>(q.x - a.x), static_cast<double>(q.y - a.y));
    }
    const double area = std::fabs(static_cast<double>(TwiceSignedArea(outer))) / 2;
    if (p.begin_holes() == p.end_holes() && perimeter > 0 && 2 * area / perimeter <= 0.5 * tolFine) continue;
    addEdges(p.begin(), p.end());
    for (auto h = p.begin_holes(); h != p.end_holes(); ++h) addEdges(h->begin(), h->end());
  }

  // Fine-grid edges of the figure itself.
  std::vector<Seg> figEdges;
  for (const Ring* r : rings) {
    for (std::size_t i = 0; i < r->size(); ++i) {
      const Point& p = (*r)[i];
      const Point& q = (*r)[(i + 1) % r->size()];
      figEdges.push_back({{static_cast<double>(p.x), static_cast<double>(p.y)},
                          {static_cast<double>(q.x), static_cast<double>(q.y)}});
    }
  }

  // Coarse cells (grid counts, aligned on the stage) that something of the
  // rest touches: the others are covered by the turned flashes already.
  const std::int64_t g = grid * kAngleFine;
  const std::int64_t gx0 = FloorDiv(box.x0, g) * g, gy0 = FloorDiv(box.y0, g) * g;
  const std::size_t cols = static_cast<std::size_t>((box.x1 - gx0) / g + 1);
  const std::size_t grows = static_cast<std::size_t>((box.y1 - gy0) / g + 1);
  std::vector<char> touched(cols * grows, 0);
  {
    const Rows rows(restEdges, static_cast<double>(gy0), static_cast<double>(g), grows);
    std::vector<double> xs;
    Intervals ext;
    for (std::size_t r = 0; r < grows; ++r) {
      const double ylo = static_cast<double>(gy0) + static_cast<double>(r) * g, yhi = ylo + g;
      Intervals all;
      InsideAt(rows.at[r], ylo + 0.5, xs);
      for (auto iv : PairsOf(xs)) all.push_back(iv);
      InsideAt(rows.at[r], yhi - 0.5, xs);
      for (auto iv : PairsOf(xs)) all.push_back(iv);
      ExtentsIn(rows.at[r], ylo, yhi, ext);
      for (auto iv : ext) all.push_back(iv);
      for (auto [lo, hi] : all) {
        if (hi - lo < 0.5) continue;  // a touch along a cell's side
        const long long c0 = std::max<long long>(0, static_cast<long long>(std::floor((lo + 0.25 - gx0) / g)));
        const long long c1 = std::min<long long>(static_cast<long long>(cols) - 1,
                                                 static_cast<long long>(std::floor((hi - 0.25 - gx0) / g)));
        for (long long c = c0; c <= c1; ++c) touched[r * cols + static_cast<std::size_t>(c)] = 1;
      }
    }
  }

  // The 2-count cells wholly inside the figure, less the untouched coarse
  // cells, row by row.
  const std::int64_t step = 2 * kAngleFine;
  const std::int64_t ry0 = FloorDiv(box.y0, step) * step;
  const std::size_t nrows = static_cast<std::size_t>((box.y1 - ry0) / step + 1);
  const Rows rows(figEdges, static_cast<double>(ry0), static_cast<double>(step), nrows);
  std::vector<double> xs;
  Intervals ext;
  for (std::size_t r = 0; r < nrows; ++r) {
    const std::int64_t ylo = ry0 + static_cast<std::int64_t>(r) * step, yhi = ylo + step;
    InsideAt(rows.at[r], static_cast<double>(ylo) + 0.5, xs);
    const Intervals lower = PairsOf(xs);
    InsideAt(rows.at[r], static_cast<double>(yhi) - 0.5, xs);
    const Intervals upper = PairsOf(xs);
    ExtentsIn(rows.at[r], static_cast<double>(ylo), static_cast<double>(yhi), ext);
    // A vertical edge's extent is a point; it splits nothing that matters.
    Intervals cuts;
    for (auto iv : ext) {
      if (iv.second - iv.first > 1e-9) cuts.push_back(iv);
    }
    Intervals inside = Subtract(Intersect(lower, upper), cuts);
    // Less the coarse cells already covered.
    const std::size_t gr = static_cast<std::size_t>((ylo - gy0) / g);
    Intervals covered;
    for (std::size_t c = 0; c < cols; ++c) {
      if (gr < grows && !touched[gr * cols + c]) {
        const double x0 = static_cast<double>(gx0 + static_cast<std::int64_t>(c) * g);
        if (!covered.empty() && covered.back().second == x0) {
          covered.back().second = x0 + g;
        } else {
          covered.push_back({x0, x0 + static_cast<double>(g)});
        }
      }
    }
    inside = Subtract(inside, covered);
    for (auto [lo, hi] : inside) {
      const std::int64_t a = static_cast<std::int64_t>(std::ceil(lo / step - 1e-9)) * 2;
      const std::int64_t z = static_cast<std::int64_t>(std::floor(hi / step + 1e-9)) * 2;
      if (a < z) out.inside.push_back({a, ylo / kAngleFine, z, yhi / kAngleFine});
    }
  }
}

}  // namespace fracture
