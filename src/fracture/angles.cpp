// angles.cpp - turned flashes along slanted runs, upright ones for the rest.
#include "fracture/angles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include <boost/polygon/polygon.hpp>

#include "fracture/merge.h"
#include "fracture/outline_index.h"
#include "fracture/partition.h"
#include "fracture/scale.h"
#include "fracture/sweep.h"
#include "motion/flash_outline.h"

namespace fracture {

namespace gtl = boost::polygon;
using namespace gtl::operators;

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Fine = static_cast<double>(AngleFine);
constexpr double CornerTurn = 25.0 * Pi / 180.0;  // a sharper turn ends a run

using V = Vec2;
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator*(double k, V a) { return {k * a.x, k * a.y}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double Cross(V a, V b) { return a.x * b.y - a.y * b.x; }
double Len(V a) { return std::hypot(a.x, a.y); }

// A frame for a direction in whole degrees: u along the walk, n outward (the
// inside lies to the left of the walk, so outward is to its right).
struct Frame {
  int degrees = 0;
  V u, n;
};
Frame FrameAt(int degrees) {
  Frame f;
  f.degrees = degrees;
  const double r = degrees * Pi / 180.0;
  f.u = {std::cos(r), std::sin(r)};
  f.n = {f.u.y, -f.u.x};
  return f;
}

// The points against a frame: the line across the middle of their spread
// (offset c along n), half the spread, and their extent along u.
struct Fit {
  Frame frame;
  double c = 0, half = 0, t0 = 0, t1 = 0;
};
Fit FitIn(const std::vector<V>& pts, const Frame& frame) {
  Fit fit;
  fit.frame = frame;
  double lo = 1e300, hi = -1e300;
  fit.t0 = 1e300;
  fit.t1 = -1e300;
  for (const V& p : pts) {
    const double o = Dot(frame.n, p), t = Dot(frame.u, p);
    lo = std::min(lo, o);
    hi = std::max(hi, o);
    fit.t0 = std::min(fit.t0, t);
    fit.t1 = std::max(fit.t1, t);
  }
  fit.c = (lo + hi) / 2;
  fit.half = (hi - lo) / 2;
  return fit;
}
// The better of the two whole degrees either side of the chord.
Fit BestFit(const std::vector<V>& pts) {
  const V d = pts.back() - pts.front();
  const double deg = std::atan2(d.y, d.x) * 180.0 / Pi;
  const Fit a = FitIn(pts, FrameAt(static_cast<int>(std::floor(deg))));
  const Fit b = FitIn(pts, FrameAt(static_cast<int>(std::ceil(deg))));
  return b.half < a.half ? b : a;
}

double TurnAt(V a, V b, V c) {
  const V d0 = b - a, d1 = c - b;
  return std::atan2(Cross(d0, d1), Dot(d0, d1));
}

// What lies at one end of a piece of outline.
struct End {
  enum Kind { Joint, Corner, Covered } kind = Joint;
  double turn = 0;      // Joint: the turn to the next piece (radians, > 0 convex)
  double interior = Pi;  // Corner: the figure's angle there
};

struct Piece {
  std::vector<V> pts;
  End e0, e1;
};

// Part of a polyline between arc lengths s0 and s1.
std::vector<V> SubPolyline(const std::vector<V>& p, const std::vector<double>& at, double s0, double s1) {
  std::vector<V> out;
  auto point = [&](double s) {
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), s) - at.begin());
    const std::size_t i = std::clamp<std::size_t>(k, 1, p.size() - 1);
    const double len = at[i] - at[i - 1];
    const double f = len > 0 ? std::clamp((s - at[i - 1]) / len, 0.0, 1.0) : 0.0;
    return p[i - 1] + f * (p[i] - p[i - 1]);
  };
  out.push_back(point(s0));
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (at[i] > s0 && at[i] < s1) out.push_back(p[i]);
  }
  out.push_back(point(s1));
  return out;
}

std::vector<double> ArcLengths(const std::vector<V>& p) {
  std::vector<double> at(p.size(), 0);
  for (std::size_t i = 1; i < p.size(); ++i) at[i] = at[i - 1] + Len(p[i] - p[i - 1]);
  return at;
}

// The flashes made so far for one figure, for "is this point covered":
// their bounding boxes in a hash of square cells.
class FlashGrid {
 public:
  FlashGrid(const std::vector<Flash>& flashes, std::size_t first) : f_(flashes), first_(first), seen_(first) {}

  // After flashes have been moved.
  void Rebuild() {
    cells_.clear();
    seen_ = first_;
    Added();
  }

  void Added() {
    for (; seen_ < f_.size(); ++seen_) {
      FlashPoint c[4];
      const Flash& f = f_[seen_];
      FlashCorners(static_cast<double>(f.x), static_cast<double>(f.y), static_cast<double>(f.w),
                   static_cast<double>(f.h), static_cast<double>(f.a), c);
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      for (const FlashPoint& q : c) {
        x0 = std::min(x0, q.x);
        y0 = std::min(y0, q.y);
        x1 = std::max(x1, q.x);
        y1 = std::max(y1, q.y);
      }
      for (long long cy = Cell(y0); cy <= Cell(y1); ++cy)
        for (long long cx = Cell(x0); cx <= Cell(x1); ++cx) cells_[Key(cx, cy)].push_back(seen_);
    }
  }

  // Distance from p to the nearest flash (0 inside one), looking no further
  // than `reach`; a value above reach when none is that near.
  double Distance(V p, double reach) const {
    double best = reach + 1;
    for (long long cy = Cell(p.y - reach); cy <= Cell(p.y + reach); ++cy) {
      for (long long cx = Cell(p.x - reach); cx <= Cell(p.x + reach); ++cx) {
        const auto it = cells_.find(Key(cx, cy));
        if (it == cells_.end()) continue;
        for (std::size_t i : it->second) {
          best = std::min(best, FlashDistance(f_[i], p));
          if (best == 0) return 0;
        }
      }
    }
    return best;
  }

  // A flash that holds p, or none (-1).
  long long Holding(V p) const {
    const auto it = cells_.find(Key(Cell(p.x), Cell(p.y)));
    if (it == cells_.end()) return -1;
    for (std::size_t i : it->second) {
      if (FlashDistance(f_[i], p) == 0) return static_cast<long long>(i);
    }
    return -1;
  }

  static double FlashDistance(const Flash& f, V p) {
    const double r = static_cast<double>(f.a) / AngleCountsPerDegree * Pi / 180.0;
    const double dx = p.x - static_cast<double>(f.x), dy = p.y - static_cast<double>(f.y);
    const double lx = dx * std::cos(r) + dy * std::sin(r), ly = -dx * std::sin(r) + dy * std::cos(r);
    const double ox = std::max(0.0, std::fabs(lx) - static_cast<double>(f.w) / 2);
    const double oy = std::max(0.0, std::fabs(ly) - static_cast<double>(f.h) / 2);
    return std::hypot(ox, oy);
  }

 private:
  static constexpr double Size = 32;
  static long long Cell(double v) { return static_cast<long long>(std::floor(v / Size)); }
  static std::uint64_t Key(long long cx, long long cy) {
    return (static_cast<std::uint64_t>(cx + (1ll << 31)) << 32) ^ static_cast<std::uint64_t>(cy + (1ll << 31));
  }
  const std::vector<Flash>& f_;
  std::size_t first_, seen_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
};

struct Builder {
  const AngleOptions& o;
  const OutlineIndex& outline;  // counts
  double budget;                // half deviation a piece may have
  double band;                  // a band's depth where the figure is wide
  std::vector<Flash>& out;
  FlashGrid grid;
  std::vector<std::int64_t> ys;  // the Ys of this figure's flashes so far

  // What a flash must do: its outer side on the line n.p = outer (within
  // outerHalf of the outline), its inner side on n.p = inner (spanning) or
  // between depth and depthMax inside, covering [a0, a1] along u.
  struct Want {
    Frame fr;
    double outer = 0, outerHalf = 0;
    bool span = false;
    double inner = 0, innerHalf = 0;
    double depth = 0, depthMax = 0;
    double a0 = 0, a1 = 0;
    bool behindFlash = false;  // what lies behind it is a flash: deeper is exposed twice
  };
  // Per flash of this figure: what it had to do, where its depth may vary.
  std::vector<Want> wants;
  std::vector<char> flexible;

  double MaxAperture() const { return static_cast<double>(o.max_aperture); }
  // The error a placed flash may have at a side or corner.
  double Limit() const { return 0.93 * o.tolerance; }

  // How far a placed flash reaches inward of its outer line.
  static double ReachOf(const Flash& f, const Want& w) {
    const int d = ((w.fr.degrees % 180) + 180) % 180;
    const double across = static_cast<double>(d < 90 ? f.h : f.w);
    const double sp = Dot(w.fr.n, V{static_cast<double>(f.x), static_cast<double>(f.y)});
    return w.outer - (sp - across / 2);
  }

  // Flashes whose depth may vary moved onto Ys they can share, as many at
  // a time as one Y takes, each no shallower than it was (what it covers
  // it still covers): every Y the stage need not move to saves the
  // slowest part of positioning.
  void ShareYs(std::size_t first, std::size_t from) {
    struct Span {
      std::size_t k;
      double lo, hi;
    };
    std::vector<Span> spans;
    for (std::size_t k = from; k < wants.size(); ++k) {
      if (!flexible[k]) continue;
      const Want& w = wants[k];
      // Only flashes near level: elsewhere a Y moves the flash along its
      // piece more than across it.
      if (std::fabs(w.fr.n.y) < std::cos(20 * Pi / 180)) continue;
      const double r0 = std::max(w.depth - 0.5, ReachOf(out[first + k], w)), r1 = w.depthMax;
      if (r1 < r0) continue;
      const double ct = (w.a0 + w.a1) / 2;
      double lo = 1e300, hi = -1e300;
      for (double t : {ct - 4, ct + 4}) {
        for (double r : {r0, r1}) {
          const double y = t * w.fr.u.y + (w.outer - r / 2) * w.fr.n.y;
          lo = std::min(lo, y);
          hi = std::max(hi, y);
        }
      }
      spans.push_back({k, lo, hi});
    }
    if (spans.size() < 2) return;
    std::vector<char> placed(spans.size(), 0);
    std::vector<std::int64_t> tried;
    for (;;) {
      // Per Y: how many could take it, and how much deeper they would go
      // (the least is the least exposed twice).
      std::unordered_map<std::int64_t, std::pair<int, double>> count;
      for (std::size_t j = 0; j < spans.size(); ++j) {
        if (placed[j]) continue;
        const Want& w = wants[spans[j].k];
        const double now = ReachOf(out[first + spans[j].k], w);
        const double ny = w.fr.n.y;
        for (auto y = static_cast<std::int64_t>(std::ceil(spans[j].lo)); y <= static_cast<std::int64_t>(std::floor(spans[j].hi)); ++y) {
          if (std::find(tried.begin(), tried.end(), y) != tried.end()) continue;
          auto& [n, deeper] = count[y];
          ++n;
          if (!w.behindFlash) continue;  // a first lane: the other adapts to it
          // y = t u.y + (outer - r/2) n.y at the centre t: the reach it asks.
          const double t = (w.a0 + w.a1) / 2;
          const double r = std::fabs(ny) > 1e-6 ? 2 * (w.outer - (static_cast<double>(y) - t * w.fr.u.y) / ny) : now;
          deeper += std::max(0.0, r - now);
        }
      }
      // A Y move saved is worth about 40 counts of extra depth into flashes
      // made before (some 0.2 s of the stage against a sliver of double
      // exposure).
      std::int64_t bestY = 0;
      double bestGain = 0;
      for (const auto& [y, nd] : count) {
        const double gain = (nd.first - 1) - nd.second / 40.0;
        if (nd.first >= 2 && (gain > bestGain || (gain == bestGain && y < bestY))) {
          bestGain = gain;
          bestY = y;
        }
      }
      if (bestGain <= 0) break;
      tried.push_back(bestY);
      for (std::size_t j = 0; j < spans.size(); ++j) {
        if (placed[j] || static_cast<double>(bestY) < spans[j].lo - 1e-9 || static_cast<double>(bestY) > spans[j].hi + 1e-9) continue;
        const std::size_t i = first + spans[j].k;
        Want w = wants[spans[j].k];
        w.depth = std::max(w.depth, ReachOf(out[i], w) + 0.5);
        const Placed p = Place(w, &bestY);
        if (p.score > Limit() || Stray(p.flash) > o.tolerance) continue;
        out[i] = p.flash;
        placed[j] = 1;
      }
    }
    grid.Rebuild();
  }

  // The largest distance outside the figure of the flash's outline, by
  // samples every half count along its sides.
  double Stray(const Flash& f) const {
    FlashPoint c[4];
    FlashCorners(static_cast<double>(f.x), static_cast<double>(f.y), static_cast<double>(f.w), static_cast<double>(f.h),
                 static_cast<double>(f.a), c);
    double worst = 0;
    for (int i = 0; i < 4; ++i) {
      const V a{c[i].x, c[i].y}, z{c[(i + 1) % 4].x, c[(i + 1) % 4].y};
      const int n = std::max(1, static_cast<int>(std::ceil(2 * Len(z - a))));
      std::vector<double> d(static_cast<std::size_t>(n) + 1);
      for (int k = 0; k <= n; ++k) {
        d[static_cast<std::size_t>(k)] = outline.OutsideBy(a + (static_cast<double>(k) / n) * (z - a));
        worst = std::max(worst, d[static_cast<std::size_t>(k)]);
      }
      // A notch of the outline the side crosses peaks between samples:
      // finer about a peak that comes near the tolerance.
      for (int k = 1; k < n; ++k) {
        const double dk = d[static_cast<std::size_t>(k)], l = d[static_cast<std::size_t>(k) - 1], r = d[static_cast<std::size_t>(k) + 1];
        if (dk <= 0.5 * o.tolerance || dk < l || dk < r || dk - std::min(l, r) < 0.02) continue;
        for (int f = -15; f <= 15; ++f) {
          worst = std::max(worst, outline.OutsideBy(a + ((static_cast<double>(k) + f / 32.0) / n) * (z - a)));
        }
      }
    }
    return worst;
  }

  void Push(const Flash& f, const Want* want = nullptr) {
    out.push_back(f);
    grid.Added();
    if (std::find(ys.begin(), ys.end(), f.y) == ys.end()) ys.push_back(f.y);
    wants.push_back(want != nullptr && !want->span ? *want : Want{});
    flexible.push_back(want != nullptr && !want->span ? 1 : 0);
  }

  struct Placed {
    Flash flash;
    double score = 1e300;  // the worst error of a side or corner, counts
  };
  // The best whole-count centre and size: within the limit, the one that
  // runs least past [a0, a1] (exposed twice where the neighbour lies) and
  // shares a Y with a flash made before (the stage then needs no Y move,
  // the slowest part of positioning); above it the most accurate.
  Placed Place(const Want& w, const std::int64_t* onlyY = nullptr) const {
    // The corners and the outer side first; the other sides only where the
    // choice that gives crosses the outline there (a notch between two
    // strokes), and then for every candidate.
    Placed quick = Place(w, onlyY, false);
    if (quick.score > Limit() || Stray(quick.flash) <= quick.score + 0.02) return quick;
    return Place(w, onlyY, true);
  }
  // One candidate centre p for Place: each height that suits it, kept in
  // best when it costs less than bestCost.
  void PlaceAt(const Want& w, V p, bool shared, bool sides, bool level, Placed& best, double& bestCost) const {
    const Frame& fr = w.fr;
    const int d = ((fr.degrees % 180) + 180) % 180;
    const double limit = Limit();
    const double tp = Dot(fr.u, p), sp = Dot(fr.n, p);
    const double len = std::ceil(2 * std::max(tp - w.a0, w.a1 - tp) - 1e-6);
    if (len < 1 || len > MaxAperture()) return;
    const double over = len - (w.a1 - w.a0);
    std::int64_t hs[3];
    int nh = 0;
    if (w.span) {
      const std::int64_t h0 = std::llround(w.outer - w.inner);
      hs[nh++] = h0 - 1;
      hs[nh++] = h0;
      hs[nh++] = h0 + 1;
    } else {
      const double hc = 2 * (w.outer - sp);
      hs[nh++] = static_cast<std::int64_t>(std::floor(hc));
      hs[nh++] = static_cast<std::int64_t>(std::ceil(hc));
    }
    for (int k = 0; k < nh; ++k) {
      const std::int64_t h = hs[k];
      if (h < 1 || h > o.max_aperture) continue;
      const double hh = static_cast<double>(h);
      const double outerErr = std::fabs(sp + hh / 2 - w.outer) + w.outerHalf;
      double err = outerErr;
      if (w.span) {
        err = std::max(err, std::fabs(sp - hh / 2 - w.inner) + w.innerHalf);
      } else {
        // A window of at least a count and a half, or whole counts
        // seldom fit it.
        const double reach = w.outer - (sp - hh / 2);
        if (reach < w.depth - 0.5 || reach > std::max(w.depthMax, w.depth + 1)) continue;
      }
      // A Y move (0.3) weighs as much as 40 counts of depth into flashes
      // made before, or 10 of length past the piece.
      double extra = (shared || !level ? 0.0 : 0.3) + 0.0005 * hh;
      if (!w.span && w.behindFlash) extra += 0.0075 * std::max(0.0, w.outer - (sp - hh / 2) - w.depth);
      if (err <= limit ? 0.05 * over + extra >= bestCost : 100 + err >= bestCost) continue;
      // The corners, where the ends meet what lies beyond the piece.
      for (double sa : {-1.0, 1.0}) {
        for (double sb : {-1.0, 1.0}) {
          const V corner = p + (sa * len / 2) * fr.u + (sb * hh / 2) * fr.n;
          err = std::max(err, outline.OutsideBy(corner));
        }
      }
      // And the ends and the inner side between them, where an outline
      // that turns back may cross them.
      if (sides && (err <= limit ? 0.05 * over + extra : 100 + err) < bestCost) {
        const V c00 = p - (len / 2) * fr.u - (hh / 2) * fr.n, c10 = p + (len / 2) * fr.u - (hh / 2) * fr.n;
        const V c01 = p - (len / 2) * fr.u + (hh / 2) * fr.n, c11 = p + (len / 2) * fr.u + (hh / 2) * fr.n;
        const std::pair<V, V> sides[3] = {{c00, c01}, {c10, c11}, {c00, c10}};
        for (const auto& [a, z] : sides) {
          const int n = static_cast<int>(std::ceil(Len(z - a)));
          for (int s = 1; s < n; ++s) err = std::max(err, outline.OutsideBy(a + (static_cast<double>(s) / n) * (z - a)));
        }
      }
      // Far past the piece it overlaps its neighbour by more than the
      // seam whole counts need (as the check judges it): as bad as a side
      // off (the piece is better cut).
      const bool far = over * hh > 0.8 * (2 + 2 * o.tolerance) * std::max(hh, len);
      const double cost = err <= limit && !far ? 0.05 * over + extra : far && err <= limit ? 50 + over : 100 + err;
      if (cost >= bestCost) continue;
      bestCost = cost;
      best.score = far && err <= limit ? limit + 0.001 : err;
      const std::int64_t ilen = static_cast<std::int64_t>(len);
      best.flash.x = static_cast<std::int64_t>(p.x);
      best.flash.y = static_cast<std::int64_t>(p.y);
      // W along the turned X axis: u for 0..89 degrees, else the normal.
      if (d < 90) {
        best.flash.a = 6 * d;
        best.flash.w = ilen;
        best.flash.h = h;
      } else {
        best.flash.a = 6 * (d - 90);
        best.flash.w = h;
        best.flash.h = ilen;
      }
    }
  }

  Placed Place(const Want& w, const std::int64_t* onlyY, bool sides) const {
    Placed best;
    double bestCost = 1e300;
    const Frame& fr = w.fr;
    const double ct = (w.a0 + w.a1) / 2;
    const double cn = w.outer - (w.span ? (w.outer - w.inner) : w.depth) / 2;
    const V target = ct * fr.u + cn * fr.n;
    // Shared Ys matter near level only (see ShareYs).
    const bool level = std::fabs(fr.n.y) >= std::cos(20 * Pi / 180);
    auto consider = [&](V p, bool shared) { PlaceAt(w, p, shared, sides, level, best, bestCost); };
    if (onlyY != nullptr) {
      for (std::int64_t dx = -24; dx <= 24; ++dx) consider({std::round(target.x) + static_cast<double>(dx), static_cast<double>(*onlyY)}, true);
      return best;
    }
    // Whole-count centres near the ideal one, and further along the piece
    // (near level or upright, a count along moves a side by a small part of
    // a count across: the fine adjustment), and along the lines of the Ys
    // used before.
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    auto near = [&](V q) {
      for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          const std::int64_t x = static_cast<std::int64_t>(std::round(q.x)) + dx, y = static_cast<std::int64_t>(std::round(q.y)) + dy;
          if (std::find(seen.begin(), seen.end(), std::make_pair(x, y)) != seen.end()) continue;
          seen.emplace_back(x, y);
          const V p{static_cast<double>(x), static_cast<double>(y)};
          if (w.span && std::fabs(Dot(fr.n, p) - cn) > 1.5) continue;
          consider(p, std::find(ys.begin(), ys.end(), y) != ys.end());
        }
      }
    };
    for (int k = -16; k <= 16; ++k) near(target + static_cast<double>(k) * fr.u);
    if (!w.span) {
      for (std::int64_t y : ys) {
        if (std::fabs(static_cast<double>(y) - target.y) > w.depthMax) continue;
        for (std::int64_t dx = -24; dx <= 24; ++dx) consider({std::round(target.x) + static_cast<double>(dx), static_cast<double>(y)}, true);
      }
    }
    return best;
  }

  // How far to run a flash past the end of its piece so that its neighbour
  // meets it: at a convex joint not at all (the two overlap inward of the
  // joint already), at a concave one far enough to close the wedge their
  // turn opens `depth` inside, on a straight run half a count.
  static double JointExtension(double turn, double depth) {
    const double a = std::fabs(turn);
    if (a < 1e-6) return 0.5;
    if (turn > 0) return 0;
    return std::min(depth * std::tan(std::min(a, 1.2) / 2) + 0.5, depth / 2 + 1);
  }

  // How far past a0 (dir -1) or a1 (dir +1) the flash must run for its end
  // to lie under the flashes already made (the end of a piece next to a
  // covered part of the outline).
  double CoveredExtension(const Frame& fr, double outer, double depth, double at, int dir) const {
    const double limit = std::min(depth / 2 + 2, 24.0);
    for (double e = 0.5; e <= limit; e += 0.5) {
      const double t = at + dir * e;
      bool all = true;
      for (double k : {0.3, 0.5 * depth, depth - 0.3}) {
        const V p = t * fr.u + (outer - k) * fr.n;
        if (outline.Inside(p) && grid.Distance(p, 0.5) > 0.05) {
          all = false;
          break;
        }
      }
      if (all) return e;
    }
    return limit;
  }

  // The thickness of the figure behind a piece: from the piece's line
  // inward to the far side, at a few places along it.
  struct Behind {
    bool any = false;
    double lo = 1e300, hi = 0;             // distance from the outer line
    double farLo = 1e300, farHi = -1e300;  // the far side's offsets along n
    double bow = 0;  // how far the far side bows off the chord of its ends
    bool bowsToward = false;  // and whether towards the piece (a ring's inside) or away (a disc's far side)
    // Rays that met a flash made before the far side: how many, and how far
    // the deepest of them had to go to reach one flash in.
    int samples = 0, toFlash = 0, toUpright = 0;
    double flashReach = 0;
  };
  Behind Probe(const Fit& fit) const {
    Behind b;
    const V in = -1.0 * fit.frame.n;
    const double len = fit.t1 - fit.t0;
    const int k = std::clamp(static_cast<int>(len / 6), 4, 16);
    const double reach = 2 * MaxAperture() + 4;
    std::vector<std::pair<double, double>> far;  // along, offset
    for (int i = 0; i <= k; ++i) {
      const double f = 0.04 + 0.92 * i / k;
      const double t = fit.t0 + len * f;
      const double start = fit.c - fit.half - 0.02;
      const V p = t * fit.frame.u + start * fit.frame.n;
      if (!outline.Inside(p + 0.02 * in)) continue;
      long long edge = -1;
      const double hit = outline.Ray(p, in, reach, edge);
      ++b.samples;
      if (edge >= 0) {
        const Segment2& e = outline.Edges()[static_cast<std::size_t>(edge)];
        if (std::fabs(e.a.x - e.b.x) < 1e-9 || std::fabs(e.a.y - e.b.y) < 1e-9) ++b.toUpright;
      }
      // The first flash of this figure the ray enters on its way: one along
      // the same axis (the other lane of a strip) counts.
      for (double t = 0.5; t < std::min(hit, MaxAperture()); t += 0.5) {
        const long long held = grid.Holding(p + t * in);
        if (held < 0) continue;
        const int fd = static_cast<int>(out[static_cast<std::size_t>(held)].a / 6);  // 0..89
        const int pd = ((fit.frame.degrees % 90) + 90) % 90;
        const int diff = std::abs(fd - pd);
        if (std::min(diff, 90 - diff) <= 10) {
          ++b.toFlash;
          b.flashReach = std::max(b.flashReach, t + fit.half + 0.02 + 1.5);
        }
        break;
      }
      if (hit > reach) {
        b.any = true;
        b.hi = std::max(b.hi, 1e6);
        continue;
      }
      const double d = hit + fit.half + 0.02;
      const double farOff = fit.c - d;
      b.any = true;
      b.lo = std::min(b.lo, d);
      b.hi = std::max(b.hi, d);
      b.farLo = std::min(b.farLo, farOff);
      b.farHi = std::max(b.farHi, farOff);
      far.push_back({t, farOff});
    }
    if (far.size() >= 3) {
      const auto& [ta, oa] = far.front();
      const auto& [tz, oz] = far.back();
      for (const auto& [t, off] : far) {
        const double line = tz > ta ? oa + (oz - oa) * (t - ta) / (tz - ta) : oa;
        b.bow = std::max(b.bow, std::fabs(off - line));
        // Towards the piece in the middle, as the inside of a ring bows.
        if (std::fabs(off - line) >= b.bow - 1e-9) b.bowsToward = off > line;
      }
    }
    return b;
  }

  // Depth a flash may have whose end lies `dist` from a corner of interior
  // angle alpha (< 90 degrees) along its piece, its inner end corner at
  // most 0.8 of the tolerance beyond the corner's other edge.
  double CapDepth(double dist, double alpha) const {
    return (dist * std::sin(alpha) + 0.8 * o.tolerance) / std::max(1e-6, std::cos(alpha));
  }

  bool Splittable(double length, int level) const { return length > 2 * static_cast<double>(o.min_flash) && level < 14; }

  void Split(const Piece& piece, const Fit& fit, int level, double depthCap) {
    const double mid = (fit.t0 + fit.t1) / 2;
    Piece a, b;
    a.e0 = piece.e0;
    b.e1 = piece.e1;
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
    const V da = a.pts.back() - a.pts.front(), db = b.pts.back() - b.pts.front();
    const double turn = std::atan2(Cross(da, db), Dot(da, db));
    a.e1 = {End::Joint, turn, Pi};
    b.e0 = {End::Joint, turn, Pi};
    Emit(a, level + 1, depthCap);
    Emit(b, level + 1, depthCap);
  }

  // The part of a piece between distances lo and hi from one of its ends
  // (along its frame), as a piece of its own.
  static Piece Part(const Piece& piece, const Fit& fit, double lo, double hi, bool fromStart) {
    const double a = fromStart ? fit.t0 + lo : fit.t1 - hi, z = fromStart ? fit.t0 + hi : fit.t1 - lo;
    Piece out;
    std::vector<V> pts;
    for (std::size_t i = 0; i + 1 < piece.pts.size(); ++i) {
      const V p = piece.pts[i], q = piece.pts[i + 1];
      const double tp = Dot(fit.frame.u, p), tq = Dot(fit.frame.u, q);
      auto at = [&](double t) {
        const double k = std::fabs(tq - tp) > 1e-12 ? (t - tp) / (tq - tp) : 0;
        return p + std::clamp(k, 0.0, 1.0) * (q - p);
      };
      if (pts.empty() && tq >= a) pts.push_back(at(a));
      if (!pts.empty() && tq > a && tq < z) pts.push_back(q);
      if (!pts.empty() && tq >= z) {
        pts.push_back(at(z));
        break;
      }
    }
    out.pts = pts;
    return out;
  }

  // How deep a flash on this piece reaches, and against which inner line.
  struct Depth {
    bool span = false;  // across the strip, its far side the inner line
    double depth = 0, depthMax = 0, inner = 0, innerHalf = 0;
    bool reachIn = false;  // into the flashes made before
  };

  // False when the piece was split instead.
  bool ChooseDepth(const Piece& piece, const Fit& fit, const Behind& behind, double length, int level,
                   double depthCap, Depth& d) {
    d.depth = d.depthMax = band;
    const double farHalf = (behind.farHi - behind.farLo) / 2;
    const double m = 1.0;
    // The wedges a spanning flash shares with its neighbours on a curve, as
    // a part of its own area: w (tan t0 + tan t1) / 4L. Where they would
    // pass a tenth, the strip is written in two lanes instead, each from
    // its own side, which halves them.
    auto wedges = [&](double w) {
      auto tn = [](const End& e) { return e.kind == End::Joint ? std::tan(std::min(std::fabs(e.turn), 1.2)) : 0.0; };
      return w * (tn(piece.e0) + tn(piece.e1)) / (4 * std::max(length, 1.0));
    };
    // Behind a disc's edge (convex, its far side bowing away) no strip
    // lies: no lanes, no spanning, a band.
    auto jointTurn = [](const End& e) { return e.kind == End::Joint ? e.turn : 0.0; };
    const bool convex = jointTurn(piece.e0) + jointTurn(piece.e1) > 1e-3;
    const bool strip = !convex || behind.bowsToward || behind.bow <= 0.1 * budget ||
                       behind.bow < 0.5 * (behind.farHi - behind.farLo);
    if (strip && behind.samples > 0 && 2 * behind.toFlash >= behind.samples && behind.flashReach <= MaxAperture() &&
        behind.flashReach <= behind.lo + 0.5 * o.tolerance) {
      // Flashes made before lie behind (the other lane): reach a count into them.
      d.depth = behind.flashReach;
      d.depthMax = std::min(behind.lo - budget - 0.3, d.depth + 2);
      d.reachIn = true;
    } else if (behind.hi <= MaxAperture() - 1 && farHalf <= 8 * budget && depthCap >= behind.hi &&
               strip && (farHalf <= budget || behind.bow >= 0.5 * farHalf) &&
               wedges((behind.hi + behind.lo) / 2) > 0.1 &&
               (behind.hi + behind.lo) / 4 >= static_cast<double>(o.min_flash)) {
      d.depth = behind.hi / 2 + m;
      d.depthMax = d.depth + 2;
    } else if (behind.hi <= MaxAperture() - 1 && farHalf <= budget && depthCap >= behind.hi && strip) {
      d.span = true;
      d.inner = (behind.farHi + behind.farLo) / 2;
      d.innerHalf = farHalf;
      d.depth = fit.c - d.inner;
    } else if (behind.hi <= MaxAperture() - 1 && farHalf <= 8 * budget && behind.bow >= 0.5 * farHalf &&
               behind.bowsToward && Splittable(length, level)) {
      // A curved far side: shorter pieces will span it.
      Split(piece, fit, level, depthCap);
      return false;
    } else if (2 * behind.toUpright < behind.samples && behind.hi <= 1.7 * behind.lo && behind.hi / 2 + m <= MaxAperture() &&
               behind.hi / 2 <= std::max(2 * length, 2 * band) && behind.bow <= 2 * budget) {
      // A lane: past the middle, short of the far side. Only where the far
      // side runs straight, the strip widens by no more than 70% over the
      // piece (lanes from sides far apart in angle overlap in their wedge)
      // and is no wider than twice the piece is long: elsewhere lanes from
      // all round would pile up in the middle.
      // Deeper is allowed up to near the far side, for a Y shared.
      d.depth = behind.hi / 2 + m;
      d.depthMax = behind.lo - budget - 0.3;
    } else if (2 * behind.toUpright < behind.samples && behind.hi <= 2 * MaxAperture() - 2 && behind.hi > 1.7 * behind.lo &&
               behind.bow <= 2 * budget &&
               behind.lo >= 2 * static_cast<double>(o.min_flash) && length > behind.lo / 2 &&
               Splittable(length, level)) {
      // A strip whose sides part too fast for lanes over this length: over
      // shorter pieces they will do.
      Split(piece, fit, level, depthCap);
      return false;
    } else if (behind.lo >= band + 1) {
      d.depth = band;
      d.depthMax = std::min(behind.lo - 0.5 * o.tolerance, band + 8);
    } else if (Splittable(length, level)) {
      Split(piece, fit, level, depthCap);
      return false;
    } else {
      d.depth = std::max(1.0, std::min(band, behind.lo - 0.3));
      d.depthMax = std::max(d.depth, behind.lo - 0.3);
    }
    if (d.depth > depthCap) {
      d.span = false;
      d.depth = depthCap;
    }
    d.depthMax = std::max(d.depth, std::min(d.depthMax, depthCap));

    return true;
  }

  // True when the piece was written here, cut short of a sharp corner.
  bool CutAtSharpCorner(const Piece& piece, const Fit& fit, double length, double depth, int level,
                        double depthCap) {
    // A sharp outer corner at an end: the flash stops short of it where its
    // end would cross the corner's other edge, and shallower flashes take
    // the rest of the way.
    for (int side = 0; side < 2; ++side) {
      const End& e = side == 0 ? piece.e0 : piece.e1;
      if (e.kind != End::Corner || e.interior >= Pi / 2) continue;
      const double poke = depth * std::cos(e.interior);
      if (poke <= 0.8 * o.tolerance) continue;
      const double pull = (poke - 0.8 * o.tolerance) / std::sin(e.interior);
      if (pull >= length - 0.5) {
        // The whole piece lies within that reach of the corner.
        if (depth <= CapDepth(0, e.interior) + 1e-6) break;
        CornerCascade(fit, side == 0, e.interior, length, depth);
        return true;
      }
      Piece rest = Part(piece, fit, pull, length, side == 0);
      Piece near = Part(piece, fit, 0, pull, side == 0);
      if (side == 0) {
        rest.e0 = {End::Covered, 0, Pi};
        rest.e1 = piece.e1;
      } else {
        rest.e0 = piece.e0;
        rest.e1 = {End::Covered, 0, Pi};
      }
      CornerCascade(BestFit(near.pts.size() >= 2 ? near.pts : piece.pts), side == 0, e.interior, pull, depth);
      Emit(rest, level + 1, depthCap);
      return true;
    }

    return false;
  }

  // The flash's ends along the piece, a0 to a1; false when the piece was
  // split instead.
  bool FlashEnds(const Piece& piece, const Fit& fit, double length, double depth, int level, double depthCap,
                 double& a0, double& a1) {
    const Frame& fr = fit.frame;
    // The ends.
    auto extension = [&](const End& e, double at, int dir) {
      switch (e.kind) {
        case End::Joint:
          return JointExtension(e.turn, depth);
        case End::Covered:
          return CoveredExtension(fr, fit.c, depth, at, dir);
        case End::Corner:
          if (e.interior > Pi) return std::min(depth * std::tan(std::min(e.interior - Pi, 1.2) / 2), depth);
          return 0.0;
      }
      return 0.0;
    };
    a0 = fit.t0 - extension(piece.e0, fit.t0, -1);
    a1 = fit.t1 + extension(piece.e1, fit.t1, 1);
    // No flash shorter than the minimum where the run goes on: lengthen
    // into a joint or a covered part rather than past an outer corner.
    const double minLen = static_cast<double>(o.min_flash);
    if (a1 - a0 < minLen) {
      auto grows = [](const End& e) { return !(e.kind == End::Corner && e.interior < Pi); };
      const bool g0 = grows(piece.e0), g1 = grows(piece.e1);
      const double need = minLen - (a1 - a0);
      if (g0 && g1) {
        a0 -= need / 2;
        a1 += need / 2;
      } else if (g0) {
        a0 -= need;
      } else if (g1) {
        a1 += need;
      }
    }
    // Ends and all, within the aperture.
    if (a1 - a0 > MaxAperture() - 4) {
      if (Splittable(length, level)) {
        Split(piece, fit, level, depthCap);
        return false;
      }
      const double excess = a1 - a0 - (MaxAperture() - 4), ext = (fit.t0 - a0) + (a1 - fit.t1);
      if (ext > 0) {
        a0 += excess * (fit.t0 - a0) / ext;
        a1 -= excess * (a1 - fit.t1) / ext;
      }
    }
    return true;
  }

  void Emit(const Piece& piece, int level, double depthCap = 1e300) {
    if (piece.pts.size() < 2) return;
    const Fit fit = BestFit(piece.pts);
    const double length = fit.t1 - fit.t0;
    if (length < 1e-3) return;
    const Frame& fr = fit.frame;
    const Behind behind = Probe(fit);
    if (!behind.any) return;

    Depth d;
    if (!ChooseDepth(piece, fit, behind, length, level, depthCap, d)) return;
    if (CutAtSharpCorner(piece, fit, length, d.depth, level, depthCap)) return;
    double a0 = 0, a1 = 0;
    if (!FlashEnds(piece, fit, length, d.depth, level, depthCap, a0, a1)) return;
    Want want;
    want.fr = fr;
    want.outer = fit.c;
    want.outerHalf = fit.half;
    want.span = d.span;
    want.inner = d.inner;
    want.innerHalf = d.innerHalf;
    want.depth = d.depth;
    want.depthMax = d.depthMax;
    want.a0 = a0;
    want.a1 = a1;
    want.behindFlash = d.reachIn;
    const Placed best = Place(want);
    if (best.score == 1e300) {
      if (Splittable(length, level) || (length > 2 && level < 14)) Split(piece, fit, level, depthCap);
      return;
    }
    if (best.score > Limit() && Splittable(length, level)) {
      Split(piece, fit, level, depthCap);
      return;
    }
    Flash f = best.flash;
    // Whatever the estimate said, no side may stray past the tolerance:
    // cut the piece while it can be cut, then shorten and thin the flash.
    if (Stray(f) > o.tolerance) {
      if (Splittable(length, level) || (length > 2 && level < 14)) {
        Split(piece, fit, level, depthCap);
        return;
      }
      const bool along_w = ((fr.degrees % 180) + 180) % 180 < 90;
      std::int64_t& along = along_w ? f.w : f.h;
      std::int64_t& across = along_w ? f.h : f.w;
      while (along > 1 && Stray(f) > o.tolerance) --along;
      while (across > 1 && Stray(f) > o.tolerance) --across;
      Push(f);
      return;
    }
    Push(f, &want);
  }

  // Flashes for the stretch of a piece within `reach` of a sharp corner
  // (interior angle alpha), each as deep as its distance from the corner
  // allows, down to the last one, which leaves the corner itself within
  // the tolerance.
  void CornerCascade(const Fit& fit, bool cornerAtStart, double alpha, double reach,
                     double depth) {
    const double stop = 0.9 * o.tolerance / std::sin(alpha);
    double hi = reach;
    const Frame& fr = fit.frame;
    const double len = fit.t1 - fit.t0;
    while (hi > stop + 0.05) {
      const double lo = CapDepth(stop, alpha) >= depth / 3 ? stop : std::max(stop, hi / 3);
      // Along the piece: from lo off the corner to hi and half a count into
      // the deeper flash (near the corner the figure is that narrow: no
      // minimum length).
      double a0, a1;
      if (cornerAtStart) {
        a0 = fit.t0 + lo;
        a1 = fit.t0 + hi + 0.5;
      } else {
        a1 = fit.t0 + len - lo;
        a0 = fit.t0 + len - hi - 0.5;
      }
      // As deep as its end allows, a count of rounding along kept in hand;
      // shallower until it keeps within the tolerance.
      for (double d = std::min(depth, CapDepth(std::max(0.0, lo - 1.2), alpha)); d >= 1; d -= std::max(1.0, 0.1 * d)) {
        Want want;
        want.fr = fr;
        want.outer = fit.c;
        want.outerHalf = fit.half;
        want.depth = d;
        want.depthMax = d;
        want.a0 = a0;
        want.a1 = a1;
        const Placed p = Place(want);
        if (p.score <= Limit() && Stray(p.flash) <= o.tolerance) {
          Push(p.flash);
          break;
        }
      }
      hi = lo;
    }
  }

  // One run (points p[0..m]) from its uncovered stretches: each cut into
  // pieces greedily, then written.
  void Run(const std::vector<V>& p, End start, End end) {
    const std::vector<double> at = ArcLengths(p);
    const double total = at.back();
    if (total < 1e-6) return;
    // Which stretches of the run the flashes so far already hold within
    // the budget.
    const double step = 0.5;
    const int n = std::max(2, static_cast<int>(std::ceil(total / step)));
    std::vector<char> covered(static_cast<std::size_t>(n) + 1, 0);
    bool any = false;
    // A point counts as held when a flash lies within the budget of it and
    // covers the figure just inside it (a flash's corner that merely comes
    // near the outline holds nothing behind it).
    for (int k = 0; k <= n; ++k) {
      const double s = total * k / n;
      const std::vector<V> one = SubPolyline(p, at, std::max(0.0, s - 0.25), std::min(total, s + 0.25));
      const V q = SubPolyline(p, at, s, s).front();
      const V d = one.back() - one.front();
      const double len = Len(d);
      const V inward = len > 0 ? (1.0 / len) * V{-d.y, d.x} : V{0, 0};
      const bool held = grid.Distance(q, budget + 0.05) <= budget + 0.05 &&
                        grid.Distance(q + (1.2 * o.tolerance) * inward, 0) == 0;
      covered[static_cast<std::size_t>(k)] = held ? 1 : 0;
      any = any || held;
    }
    if (!any) {
      Cut(p, start, end);
      return;
    }
    for (int k = 0; k <= n;) {
      if (covered[static_cast<std::size_t>(k)]) {
        ++k;
        continue;
      }
      int j = k;
      while (j < n && !covered[static_cast<std::size_t>(j) + 1]) ++j;
      const double s0 = k == 0 ? 0 : total * (k - 1) / n;
      const double s1 = j == n ? total : total * (j + 1) / n;
      // A stretch every point of which lies within the tolerance of a flash
      // needs nothing.
      bool needed = false;
      for (int i = k; i <= j && !needed; ++i) {
        const std::vector<V> one = SubPolyline(p, at, total * i / n, total * i / n);
        needed = grid.Distance(one.front(), o.tolerance) > 0.9 * o.tolerance;
      }
      if (needed) {
        const End e0 = k == 0 ? start : End{End::Covered, 0, Pi};
        const End e1 = j == n ? end : End{End::Covered, 0, Pi};
        Cut(SubPolyline(p, at, s0, s1), e0, e1);
      }
      k = j + 1;
    }
  }

  // Arc lengths where the greedy cut of p into pieces within the budget
  // ends each piece (the last is the total).
  std::vector<double> CutPositions(const std::vector<V>& p) const {
    const double maxLen = MaxAperture() - 8;
    // A curve leaves less of the budget for the whole counts of a flash's
    // centre than a straight edge (whose deviation is its direction's
    // rounding, even along the piece): a tenth of a count more, so that
    // the ends can fall close to the piece's ends.
    bool straight = true;
    for (std::size_t i = 1; i + 1 < p.size() && straight; ++i) {
      straight = std::fabs(TurnAt(p[i - 1], p[i], p[i + 1])) < 1e-3;
    }
    const double within = straight ? budget : budget - 0.1 * o.tolerance;
    auto fits = [&](const std::vector<V>& pts) {
      const Fit f = BestFit(pts);
      return f.half <= within && f.t1 - f.t0 <= maxLen;
    };
    const std::vector<double> at = ArcLengths(p);
    std::vector<double> ends;
    std::vector<V> cur{p[0]};
    double curStart = 0;
    std::size_t j = 1;
    while (j < p.size()) {
      cur.push_back(p[j]);
      if (fits(cur)) {
        ++j;
        continue;
      }
      cur.pop_back();
      const V from = cur.back();
      const double fromAt = cur.size() == 1 ? curStart : at[j - 1];
      double lo = 0, hi = 1;
      for (int it = 0; it < 30; ++it) {
        const double mid = (lo + hi) / 2;
        cur.push_back(from + mid * (p[j] - from));
        if (fits(cur)) {
          lo = mid;
        } else {
          hi = mid;
        }
        cur.pop_back();
      }
      double end = fromAt + lo * (at[j] - fromAt);
      if (cur.size() == 1 && lo <= 1e-9) {
        // Not even a sliver of the next edge fits: take it whole.
        end = at[j];
        ++j;
      }
      ends.push_back(end);
      curStart = end;
      cur = SubPolyline(p, at, end, end);
      cur.resize(1);
    }
    if (ends.empty() || at.back() - ends.back() > 1e-9) ends.push_back(at.back());
    return ends;
  }

  void Cut(const std::vector<V>& p, End start, End end) {
    // Cut from the end that is not a sharp outer corner, so that the short
    // remainder, which has room to spare, lands at the corner.
    const std::vector<double> at = ArcLengths(p);
    const double total = at.back();
    auto outerCorner = [](const End& e) { return e.kind == End::Corner && e.interior < Pi; };
    std::vector<double> ends;
    if (outerCorner(start) && !outerCorner(end)) {
      const std::vector<V> reversed(p.rbegin(), p.rend());
      const std::vector<double> back = CutPositions(reversed);
      for (auto it = back.rbegin(); it != back.rend(); ++it) {
        if (total - *it > 1e-9) ends.push_back(total - *it);
      }
      ends.push_back(total);
    } else {
      ends = CutPositions(p);
    }
    std::vector<Piece> pieces;
    double from = 0;
    for (double e : ends) {
      Piece piece;
      piece.pts = SubPolyline(p, at, from, e);
      pieces.push_back(piece);
      from = e;
    }
    if (pieces.empty()) return;
    // A short end piece would make a sliver: it and its neighbour share
    // their length evenly instead (each half lies within a piece that
    // fitted).
    if (pieces.size() >= 2) {
      const bool atStart = outerCorner(start) && !outerCorner(end);
      const std::size_t k = atStart ? 0 : pieces.size() - 1, m = atStart ? 1 : pieces.size() - 2;
      const Fit last = BestFit(pieces[k].pts);
      if (last.t1 - last.t0 < 2 * static_cast<double>(o.min_flash)) {
        std::vector<V> joined = pieces[std::min(k, m)].pts;
        const std::vector<V>& second = pieces[std::max(k, m)].pts;
        joined.insert(joined.end(), second.begin() + 1, second.end());
        const std::vector<double> jat = ArcLengths(joined);
        pieces[std::min(k, m)].pts = SubPolyline(joined, jat, 0, jat.back() / 2);
        pieces[std::max(k, m)].pts = SubPolyline(joined, jat, jat.back() / 2, jat.back());
      }
    }
    pieces.front().e0 = start;
    pieces.back().e1 = end;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      const std::vector<V>& a = pieces[i].pts;
      const std::vector<V>& b = pieces[i + 1].pts;
      const V da = a.back() - a.front(), db = b.back() - b.front();
      const double turn = std::atan2(Cross(da, db), Dot(da, db));
      pieces[i].e1 = {End::Joint, turn, Pi};
      pieces[i + 1].e0 = {End::Joint, turn, Pi};
    }
    for (const Piece& piece : pieces) Emit(piece, 0);
  }

  // A short edge between two near-square outer corners of slanted runs
  // (the end of a strip whose sides are not quite square to it): one flash
  // aligned with the edge closes it, as deep as both sides allow.
  void Cap(const std::vector<V>& before, V p1, V p2, const std::vector<V>& after) {
    const V d = p2 - p1;
    const double edge = Len(d);
    if (edge < 1 || edge > MaxAperture() - 2) return;
    const double deg = std::atan2(d.y, d.x) * 180.0 / Pi;
    const Frame fr = FrameAt(static_cast<int>(std::lround(deg)));
    const Fit base = FitIn({p1, p2}, fr);
    // The run before ends at p1, the one after starts at p2: their points
    // within depth l of the edge must lie within the budget of a line
    // square to it.
    auto sideFit = [&](double l, double& lo0, double& hi0, double& lo1, double& hi1) {
      lo0 = lo1 = 1e300;
      hi0 = hi1 = -1e300;
      auto walk = [&](const std::vector<V>& pts, bool reverse, double& lo, double& hi) {
        const std::size_t n = pts.size();
        for (std::size_t k = 0; k < n; ++k) {
          const V q = pts[reverse ? n - 1 - k : k];
          const double depthOf = base.c - Dot(fr.n, q);
          if (depthOf > l + 1e-9) {
            // Cut the last edge at depth l.
            const V r = pts[reverse ? n - k : k - 1];
            const double dr = base.c - Dot(fr.n, r);
            const double f = std::fabs(depthOf - dr) > 1e-12 ? (l - dr) / (depthOf - dr) : 0;
            const V m = r + std::clamp(f, 0.0, 1.0) * (q - r);
            lo = std::min(lo, Dot(fr.u, m));
            hi = std::max(hi, Dot(fr.u, m));
            return true;
          }
          lo = std::min(lo, Dot(fr.u, q));
          hi = std::max(hi, Dot(fr.u, q));
        }
        return false;
      };
      const bool a = walk(before, true, lo0, hi0);
      const bool b = walk(after, false, lo1, hi1);
      return a && b;
    };
    double lo = 0, hi = MaxAperture();
    for (int it = 0; it < 30; ++it) {
      const double mid = (lo + hi) / 2;
      double l0, h0, l1, h1;
      const bool whole = sideFit(mid, l0, h0, l1, h1);
      if (whole && (h0 - l0) / 2 <= 0.6 * o.tolerance && (h1 - l1) / 2 <= 0.6 * o.tolerance) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    if (lo < static_cast<double>(o.min_flash)) return;
    double l0, h0, l1, h1;
    sideFit(lo, l0, h0, l1, h1);
    const double a0 = (l0 + h0) / 2, a1 = (l1 + h1) / 2;
    Want want;
    want.fr = fr;
    want.outer = base.c;
    want.depth = std::floor(lo);
    want.depthMax = lo;
    want.a0 = std::min(a0, a1);
    want.a1 = std::max(a0, a1);
    const Placed best = Place(want);
    if (best.score > Limit()) return;
    if (Stray(best.flash) > o.tolerance) return;
    Push(best.flash);
  }
};

bool SlantedEdge(const Point& a, const Point& b) { return a.x != b.x && a.y != b.y; }

// Rows of the fine grid: where the region given by its edges lies inside
// at height y.
template <typename Edges>
void InsideAt(const Edges& edges, double y, std::vector<double>& xs) {
  xs.clear();
  for (const Segment2* e : edges) {
    const double ylo = std::min(e->a.y, e->b.y), yhi = std::max(e->a.y, e->b.y);
    if (!(ylo <= y && y < yhi)) continue;
    xs.push_back(e->a.x + (y - e->a.y) * (e->b.x - e->a.x) / (e->b.y - e->a.y));
  }
  std::sort(xs.begin(), xs.end());
}

// x extents of the edges within the open strip ylo < y < yhi.
template <typename Edges>
void ExtentsIn(const Edges& edges, double ylo, double yhi, std::vector<std::pair<double, double>>& out) {
  out.clear();
  for (const Segment2* e : edges) {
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
  std::vector<std::vector<const Segment2*>> at;
  Rows(const std::vector<Segment2>& edges, double from, double height, std::size_t count)
      : y0(from), row(height), at(count) {
    for (const Segment2& e : edges) {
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

using Set = gtl::polygon_set_data<long long>;
using Set90 = gtl::polygon_90_set_data<long long>;
using PolyHoles = gtl::polygon_with_holes_data<long long>;

template <typename S>
S Minus(const S& a, const S& b) {
  using gtl::operators::operator-;
  return a - b;
}

void InsertRing(Set& s, const Ring& r, bool hole) {
  std::vector<gtl::point_data<long long>> pts;
  pts.reserve(r.size());
  for (const Point& p : r) pts.emplace_back(p.x, p.y);
  gtl::polygon_data<long long> poly;
  poly.set(pts.begin(), pts.end());
  s.insert(poly, hole);
}

std::vector<Segment2> SegmentsOf(const PolyHoles& p) {
  std::vector<Segment2> out;
  auto add = [&](auto begin, auto end) {
    std::vector<V> pts;
    for (auto it = begin; it != end; ++it) pts.push_back({static_cast<double>((*it).x()), static_cast<double>((*it).y())});
    for (std::size_t i = 0; i < pts.size(); ++i) out.push_back({pts[i], pts[(i + 1) % pts.size()]});
  };
  add(p.begin(), p.end());
  for (auto h = p.begin_holes(); h != p.end_holes(); ++h) add(h->begin(), h->end());
  return out;
}

// The cells of height `cell` (fine units, from y0 and x on multiples of
// `cell`) that the region of `edges` touches with some area, row by row;
// with `inside` instead the 2-count cells wholly inside it.
void RowCells(const std::vector<Segment2>& edges, const Rect& box, std::int64_t cell, bool wholly, Set90& out) {
  if (edges.empty()) return;
  const std::int64_t y0 = FloorDiv(box.y0, cell) * cell;
  const std::size_t nrows = static_cast<std::size_t>((box.y1 - y0) / cell + 1);
  const Rows rows(edges, static_cast<double>(y0), static_cast<double>(cell), nrows);
  std::vector<double> xs;
  Intervals ext;
  const double c = static_cast<double>(cell);
  for (std::size_t r = 0; r < nrows; ++r) {
    const std::int64_t ylo = y0 + static_cast<std::int64_t>(r) * cell, yhi = ylo + cell;
    InsideAt(rows.at[r], static_cast<double>(ylo) + 0.5, xs);
    const Intervals lower = PairsOf(xs);
    InsideAt(rows.at[r], static_cast<double>(yhi) - 0.5, xs);
    const Intervals upper = PairsOf(xs);
    ExtentsIn(rows.at[r], static_cast<double>(ylo), static_cast<double>(yhi), ext);
    Intervals spans;
    if (wholly) {
      Intervals cuts;
      for (auto iv : ext) {
        if (iv.second - iv.first > 1e-9) cuts.push_back(iv);
      }
      spans = Subtract(Intersect(lower, upper), cuts);
      for (auto [lo, hi] : spans) {
        const std::int64_t a = static_cast<std::int64_t>(std::ceil(lo / c - 1e-9)) * cell;
        const std::int64_t z = static_cast<std::int64_t>(std::floor(hi / c + 1e-9)) * cell;
        if (a < z) out.insert(gtl::rectangle_data<long long>(a, ylo, z, yhi));
      }
    } else {
      for (auto iv : lower) spans.push_back(iv);
      for (auto iv : upper) spans.push_back(iv);
      for (auto iv : ext) spans.push_back(iv);
      for (auto [lo, hi] : spans) {
        if (hi - lo < 0.5) continue;  // a touch along a cell's side
        const std::int64_t a = static_cast<std::int64_t>(std::floor((lo + 0.25) / c)) * cell;
        const std::int64_t z = static_cast<std::int64_t>(std::ceil((hi - 0.25) / c)) * cell;
        if (a < z) out.insert(gtl::rectangle_data<long long>(a, ylo, z, yhi));
      }
    }
  }
}

// The boxes that cover one piece of the rest: rows about `cell` high
// fitted to the piece's own height (so the first and last are no thinner
// than the rest), each spanning what the piece has within the row (fine
// units throughout).
void PieceRows(const std::vector<Segment2>& edges, const Rect& box, std::int64_t cell, Set90& out) {
  const std::int64_t two = 2 * AngleFine;
  const std::int64_t y0 = FloorDiv(box.y0, two) * two, y1 = CeilDiv(box.y1, two) * two;
  const std::int64_t units = (y1 - y0) / two;
  const std::int64_t count = std::max<std::int64_t>(1, (y1 - y0 + cell / 2) / cell);
  std::vector<double> xs;
  Intervals ext;
  std::vector<const Segment2*> all;
  for (const Segment2& e : edges) all.push_back(&e);
  for (std::int64_t r = 0; r < count; ++r) {
    const std::int64_t ylo = y0 + units * r / count * two, yhi = y0 + units * (r + 1) / count * two;
    if (ylo >= yhi) continue;
    Intervals spans;
    InsideAt(all, static_cast<double>(ylo) + 0.5, xs);
    for (auto iv : PairsOf(xs)) spans.push_back(iv);
    InsideAt(all, static_cast<double>(yhi) - 0.5, xs);
    for (auto iv : PairsOf(xs)) spans.push_back(iv);
    ExtentsIn(all, static_cast<double>(ylo), static_cast<double>(yhi), ext);
    for (auto iv : ext) spans.push_back(iv);
    double lo = 1e300, hi = -1e300;
    for (auto [a, z] : spans) {
      if (z - a < 0.5) continue;
      lo = std::min(lo, a);
      hi = std::max(hi, z);
    }
    if (lo >= hi) continue;
    // Out to even counts: a row reaches into the turned flashes no further
    // than the slant within its own height.
    const std::int64_t a = static_cast<std::int64_t>(std::floor((lo + 0.25) / static_cast<double>(two))) * two;
    const std::int64_t z = static_cast<std::int64_t>(std::ceil((hi - 0.25) / static_cast<double>(two))) * two;
    if (a < z) out.insert(gtl::rectangle_data<long long>(a, ylo, z, yhi));
  }
}

// Turned flashes (from `first`) that add less than a tenth of their own
// area to what the others and the upright rest expose, and only a sliver
// at that (within the tolerance of the rest), go: a short stretch of
// outline the neighbours already held. Smallest first.
void DropRedundant(std::vector<Flash>& turned, std::size_t first, const Set90& upright, double tolerance) {
  std::vector<std::size_t> order;
  for (std::size_t i = first; i < turned.size(); ++i) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return turned[a].w * turned[a].h < turned[b].w * turned[b].h;
  });
  std::vector<char> gone(turned.size(), 0);
  auto ringOf = [](const Flash& f) { return FlashRingFine(f); };
  auto boxOf = [&](const Flash& f) { return BoundingBox(ringOf(f)); };
  std::vector<Rect> boxes(turned.size());
  for (std::size_t i = first; i < turned.size(); ++i) boxes[i] = boxOf(turned[i]);
  std::vector<gtl::rectangle_data<long long>> uprightRects;
  upright.get_rectangles(uprightRects);
  for (std::size_t i : order) {
    const Rect& bi = boxes[i];
    Set mine, others;
    InsertRing(mine, ringOf(turned[i]), false);
    bool any = false;
    for (std::size_t j = first; j < turned.size(); ++j) {
      if (j == i || gone[j]) continue;
      const Rect& bj = boxes[j];
      if (bj.x1 <= bi.x0 || bi.x1 <= bj.x0 || bj.y1 <= bi.y0 || bi.y1 <= bj.y0) continue;
      InsertRing(others, ringOf(turned[j]), false);
      any = true;
    }
    for (const auto& r : uprightRects) {
      if (gtl::xh(r) <= bi.x0 || bi.x1 <= gtl::xl(r) || gtl::yh(r) <= bi.y0 || bi.y1 <= gtl::yl(r)) continue;
      InsertRing(others, {{gtl::xl(r), gtl::yl(r)}, {gtl::xh(r), gtl::yl(r)}, {gtl::xh(r), gtl::yh(r)}, {gtl::xl(r), gtl::yh(r)}}, false);
      any = true;
    }
    if (!any) continue;
    const Set alone = Minus(mine, others);
    std::vector<PolyHoles> polys;
    alone.get(polys);
    double area = 0, perimeter = 0;
    for (const PolyHoles& p : polys) {
      area += static_cast<double>(gtl::area(p));
      perimeter += static_cast<double>(gtl::perimeter(p));
    }
    const double own = static_cast<double>(turned[i].w * turned[i].h) * Fine * Fine;
    if (area < 0.1 * own && (perimeter <= 0 || 2 * area / perimeter <= 0.9 * tolerance * Fine)) gone[i] = 1;
  }
  std::size_t k = first;
  for (std::size_t i = first; i < turned.size(); ++i) {
    if (!gone[i]) turned[k++] = turned[i];
  }
  turned.resize(k);
}

}  // namespace

Ring FlashRingFine(const Flash& f) {
  FlashCorner corners[4];
  FlashOutline(f.x, f.y, f.w, f.h, f.a, corners, AngleFine);
  Ring ring;
  for (const FlashCorner& k : corners) ring.push_back({k.x, k.y});
  return ring;
}

namespace {

// The short flash along the edge, turned to a whole degree either side of
// it, that covers the distant points within the tolerance and strays least
// past the outline; returns how far it strays (1e300: none covers them).
double PatchFlash(const OutlineIndex& outline, const AngleOptions& o, const Segment2& edge,
                  const std::vector<V>& samples, const std::vector<V>& distant, Flash& chosen) {
  const V dir = edge.b - edge.a;
  const double deg = std::atan2(dir.y, dir.x) * 180.0 / Pi;
  double chosenErr = 1e300;
  for (const int degrees : {static_cast<int>(std::floor(deg)), static_cast<int>(std::ceil(deg))}) {
    const Frame fr = FrameAt(degrees);
    // n points out of the figure: the edge's line is the flash's outer side.
    const double outer = std::max(Dot(fr.n, edge.a), Dot(fr.n, edge.b));
    double t0 = 1e300, t1 = -1e300, inner = 1e300;
    for (const V& q : distant) {
      t0 = std::min(t0, Dot(fr.u, q));
      t1 = std::max(t1, Dot(fr.u, q));
      inner = std::min(inner, Dot(fr.n, q));
    }
    t0 -= 0.5;
    t1 += 0.5;
    for (const V& q : samples) {
      const double t = Dot(fr.u, q);
      if (t >= t0 && t <= t1) inner = std::min(inner, Dot(fr.n, q));
    }
    const double len0 = std::ceil(t1 - t0), h0 = std::ceil(outer - inner + 0.5);
    const V ideal = ((t0 + t1) / 2) * fr.u + (outer - h0 / 2) * fr.n;
    for (double len = len0; len <= len0 + 2; len += 1) {
      for (double h = h0; h <= h0 + 2; h += 1) {
        if (len > static_cast<double>(o.max_aperture) || h > static_cast<double>(o.max_aperture)) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          for (int dy = -1; dy <= 1; ++dy) {
            const V c{std::round(ideal.x) + dx, std::round(ideal.y) + dy};
            // Every distant point inside it or within the tolerance.
            bool covers = true;
            for (const V& q : distant) {
              const double lt = std::fabs(Dot(fr.u, q - c)) - len / 2, ls = std::fabs(Dot(fr.n, q - c)) - h / 2;
              covers = covers && std::hypot(std::max(0.0, lt), std::max(0.0, ls)) <= 0.8 * o.tolerance;
            }
            if (!covers) continue;
            const V corner[4] = {c - (len / 2) * fr.u - (h / 2) * fr.n, c + (len / 2) * fr.u - (h / 2) * fr.n,
                                 c + (len / 2) * fr.u + (h / 2) * fr.n, c - (len / 2) * fr.u + (h / 2) * fr.n};
            double err = 0;
            for (int k = 0; k < 4 && err < chosenErr; ++k) {
              const V a = corner[k], z = corner[(k + 1) % 4];
              const int n = std::max(1, static_cast<int>(std::ceil(2 * Len(z - a))));
              for (int s = 0; s <= n; ++s) err = std::max(err, outline.OutsideBy(a + (static_cast<double>(s) / n) * (z - a)));
            }
            err += 0.01 * (len * h) / 64;  // the smaller, the less exposed twice
            if (err >= chosenErr) continue;
            chosenErr = err;
            const int d = ((degrees % 180) + 180) % 180;
            chosen.x = static_cast<std::int64_t>(c.x);
            chosen.y = static_cast<std::int64_t>(c.y);
            chosen.a = 6 * (d < 90 ? d : d - 90);
            chosen.w = static_cast<std::int64_t>(d < 90 ? len : h);
            chosen.h = static_cast<std::int64_t>(d < 90 ? h : len);
          }
        }
      }
    }
  }
  return chosenErr;
}

// What the flashes leave unexposed further than the tolerance from what
// they expose (a notch where a corner's short flashes meet the rest, whose
// cells stop a cell short of a slanted edge): one short flash along the
// nearest edge closes each, its corners within the tolerance of the
// outline.
void PatchGaps(const Figure& fig, const OutlineIndex& outline, const AngleOptions& o, const std::vector<Rect>& boxes,
               std::vector<Flash>& turned, std::size_t first) {
  Set figure, exposed;
  InsertRing(figure, fig.outer, false);
  for (const Ring& h : fig.holes) InsertRing(figure, h, true);
  for (std::size_t i = first; i < turned.size(); ++i) InsertRing(exposed, FlashRingFine(turned[i]), false);
  for (const Rect& b : boxes) {
    InsertRing(exposed, {{b.x0 * AngleFine, b.y0 * AngleFine}, {b.x1 * AngleFine, b.y0 * AngleFine},
                         {b.x1 * AngleFine, b.y1 * AngleFine}, {b.x0 * AngleFine, b.y1 * AngleFine}}, false);
  }
  std::vector<PolyHoles> missing;
  Minus(figure, exposed).get(missing);
  if (missing.empty()) return;
  std::vector<PolyHoles> ex;
  exposed.get(ex);
  std::vector<Segment2> exEdges;
  for (const PolyHoles& p : ex) {
    for (Segment2 e : SegmentsOf(p)) {
      exEdges.push_back({(1.0 / Fine) * e.a, (1.0 / Fine) * e.b});
    }
  }
  const OutlineIndex exposure(std::move(exEdges), 8.0);
  const double far = o.tolerance;
  std::vector<std::uint32_t> near;
  for (const PolyHoles& p : missing) {
    std::vector<V> samples, distant;
    for (const Segment2& e : SegmentsOf(p)) {
      const V a = (1.0 / Fine) * e.a, z = (1.0 / Fine) * e.b;
      const int n = std::max(1, static_cast<int>(std::ceil(4 * Len(z - a))));
      for (int k = 0; k < n; ++k) samples.push_back(a + (static_cast<double>(k) / n) * (z - a));
    }
    V worst{};
    double worstD = far;
    for (const V& q : samples) {
      const double d = exposure.Nearest(q);
      if (d > far) distant.push_back(q);
      if (d > worstD) {
        worstD = d;
        worst = q;
      }
    }
    if (distant.empty()) continue;
    // The edge of the outline nearest the worst point, and its direction
    // to the whole degrees either side.
    outline.Near(worst, 4 * o.tolerance + 4, near);
    double bestEdge = 1e300;
    Segment2 edge{};
    for (std::uint32_t id : near) {
      const double d = OutlineIndex::Distance(worst, outline.Edges()[id]);
      if (d < bestEdge) {
        bestEdge = d;
        edge = outline.Edges()[id];
      }
    }
    if (bestEdge > 2 * o.tolerance + 2) continue;
    Flash chosen{};
    const double chosenErr = PatchFlash(outline, o, edge, samples, distant, chosen);
    if (chosenErr <= 0.93 * o.tolerance) turned.push_back(chosen);
  }
}

// The rings rid of vertices that bend the outline by less than 1/128
// count (the union leaves such notches where shapes meet).
std::vector<Ring> SimpleRings(const Figure& fig) {
  std::vector<const Ring*> rings{&fig.outer};
  for (const Ring& h : fig.holes) rings.push_back(&h);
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

  return simple;
}

// The runs of every ring: slanted edges, and short upright ones a smooth
// curve passes through (a circle's top), with what lies at their ends.
struct RunOf {
  std::vector<V> pts;
  End e0, e1;
  std::size_t ring = 0, from = 0, to = 0;  // vertex indices (to may pass n)
};

std::vector<RunOf> RunsOf(const std::vector<Ring>& simple, const AngleOptions& o) {
  std::vector<RunOf> runs;
  for (std::size_t ri = 0; ri < simple.size(); ++ri) {
    const Ring& r = simple[ri];
    const std::size_t n = r.size();
    if (n < 3) continue;
    auto pt = [&](std::size_t i) { return V{static_cast<double>(r[i % n].x) / Fine, static_cast<double>(r[i % n].y) / Fine}; };
    auto turn = [&](std::size_t i) { return TurnAt(pt(i + n - 1), pt(i), pt(i + 1)); };
    auto length = [&](std::size_t i) { return Len(pt(i + 1) - pt(i)); };
    std::vector<char> part(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (SlantedEdge(r[i], r[(i + 1) % n])) {
        part[i] = 1;
      } else if (length(i) < 2 * static_cast<double>(o.min_flash) && std::fabs(turn(i)) <= CornerTurn &&
                 std::fabs(turn(i + 1)) <= CornerTurn && SlantedEdge(r[(i + n - 1) % n], r[i]) &&
                 SlantedEdge(r[(i + 1) % n], r[(i + 2) % n])) {
        part[i] = 1;
      }
    }
    auto inRun = [&](std::size_t i) { return part[i % n] != 0; };
    auto breakAt = [&](std::size_t i) {  // a run cannot pass vertex i
      return !inRun(i + n - 1) || !inRun(i) || std::fabs(turn(i)) > CornerTurn;
    };
    auto endAt = [&](std::size_t i) {
      const double t = turn(i);
      End e;
      if (std::fabs(t) > CornerTurn || !inRun(i + n - 1) || !inRun(i)) {
        e.kind = End::Corner;
        e.interior = Pi - t;
      } else {
        e.kind = End::Joint;
        e.turn = t;
      }
      return e;
    };
    std::size_t start = n;
    for (std::size_t i = 0; i < n && start == n; ++i) {
      if (breakAt(i)) start = i;
    }
    if (start == n) {
      RunOf run;
      for (std::size_t i = 0; i <= n; ++i) run.pts.push_back(pt(i));
      run.e0 = run.e1 = {End::Joint, turn(0), Pi};
      run.ring = ri;
      runs.push_back(std::move(run));
      continue;
    }
    for (std::size_t i = start; i < start + n;) {
      if (!inRun(i)) {
        ++i;
        continue;
      }
      RunOf run;
      run.pts.push_back(pt(i));
      std::size_t k = i;
      do {
        run.pts.push_back(pt(k + 1));
        ++k;
      } while (k < start + n && inRun(k) && !breakAt(k));
      run.e0 = endAt(i);
      run.e1 = endAt(k);
      run.ring = ri;
      run.from = i;
      run.to = k;
      runs.push_back(std::move(run));
      i = k;
    }
  }

  return runs;
}

// Strip ends first: an edge between the end of one run and the start of
// the next, both corners near square but for a few degrees.
void CapStripEnds(const std::vector<RunOf>& runs, const std::vector<Ring>& simple, Builder& b) {
  for (std::size_t k = 0; k < runs.size(); ++k) {
    for (std::size_t j = 0; j < runs.size(); ++j) {
      const RunOf& a = runs[k];
      const RunOf& z = runs[j];
      if (a.ring != z.ring || a.e1.kind != End::Corner || z.e0.kind != End::Corner) continue;
      const std::size_t n = simple[a.ring].size();
      if ((a.to + 1) % n != z.from % n) continue;  // one edge between them
      const double i0 = a.e1.interior, i1 = z.e0.interior;
      const bool nearSquare = i0 > 70 * Pi / 180 && i0 < Pi / 2 - 1e-3 && i1 > 70 * Pi / 180 && i1 < Pi / 2 + 0.35;
      const bool nearSquare2 = i1 > 70 * Pi / 180 && i1 < Pi / 2 - 1e-3 && i0 > 70 * Pi / 180 && i0 < Pi / 2 + 0.35;
      if (!nearSquare && !nearSquare2) continue;
      b.Cap(a.pts, a.pts.back(), z.pts.front(), z.pts);
    }
  }
}

// What the turned flashes leave of the figure, exactly, less the specks
// that lie within the tolerance of a flash all round: the pieces' edges and
// their boxes.
void RestOfFigure(const Figure& fig, const AngleOptions& o, const Builder& b, const std::vector<Flash>& turned,
                  std::size_t first, std::vector<std::vector<Segment2>>& restPieces, std::vector<Rect>& restBoxes) {
  Set figure, flashes;
  InsertRing(figure, fig.outer, false);
  for (const Ring& h : fig.holes) InsertRing(figure, h, true);
  // Each flash grown by most of the tolerance (as an octagon, whose
  // corners lie no further out than the sides' 1/cos 22.5 degrees): what
  // lies within needs nothing more.
  const double grow = 0.88 * o.tolerance;
  for (std::size_t i = first; i < turned.size(); ++i) {
    const Flash& f = turned[i];
    const double r = static_cast<double>(f.a) / AngleCountsPerDegree * Pi / 180.0;
    const V u{std::cos(r), std::sin(r)}, n{-std::sin(r), std::cos(r)};
    const double hw = static_cast<double>(f.w) / 2, hh = static_cast<double>(f.h) / 2, t = grow * std::tan(Pi / 8);
    const V c{static_cast<double>(f.x), static_cast<double>(f.y)};
    const V local[8] = {{-hw - t, -hh - grow}, {hw + t, -hh - grow}, {hw + grow, -hh - t}, {hw + grow, hh + t},
                        {hw + t, hh + grow},   {-hw - t, hh + grow}, {-hw - grow, hh + t}, {-hw - grow, -hh - t}};
    Ring ring;
    for (const V& q : local) {
      const V p = c + q.x * u + q.y * n;
      ring.push_back({std::llround(p.x * Fine), std::llround(p.y * Fine)});
    }
    InsertRing(flashes, ring, false);
  }
  Set rest = Minus(figure, flashes);
  std::vector<PolyHoles> restPolys;
  rest.get(restPolys);
  const double tolFine = o.tolerance * Fine;
  for (const PolyHoles& p : restPolys) {
    // What lies further from every flash: a speck of it that lies within
    // the tolerance of one all round needs nothing either.
    Ring outer;
    for (auto it = p.begin(); it != p.end(); ++it) outer.push_back({(*it).x(), (*it).y()});
    double perimeter = 0;
    for (std::size_t i = 0; i < outer.size(); ++i) {
      const Point& a = outer[i];
      const Point& q = outer[(i + 1) % outer.size()];
      perimeter += std::hypot(static_cast<double>(q.x - a.x), static_cast<double>(q.y - a.y));
    }
    const double area = std::fabs(static_cast<double>(TwiceSignedArea(outer))) / 2;
    if (p.begin_holes() == p.end_holes() && perimeter > 0 && 2 * area / perimeter <= 0.1 * tolFine) {
      double worst = 0;
      for (std::size_t i = 0; i < outer.size() && worst <= 0.98 * o.tolerance; ++i) {
        const V a{static_cast<double>(outer[i].x) / Fine, static_cast<double>(outer[i].y) / Fine};
        const Point& qz = outer[(i + 1) % outer.size()];
        const V z{static_cast<double>(qz.x) / Fine, static_cast<double>(qz.y) / Fine};
        const int n = std::max(1, static_cast<int>(std::ceil(2 * Len(z - a))));
        for (int k = 0; k < n && worst <= 0.98 * o.tolerance; ++k) {
          worst = std::max(worst, b.grid.Distance(a + (static_cast<double>(k) / n) * (z - a), o.tolerance));
        }
      }
      if (worst <= 0.98 * o.tolerance) continue;
    }
    restPieces.push_back(SegmentsOf(p));
    restBoxes.push_back(BoundingBox(outer));
  }
}

// The upright rest: the coarse cells the rest touches, cut to the 2-count
// cells wholly inside the figure (boxes), and the pieces' own rows and
// columns cut to that cover (own). A cell reaches into the turned flashes
// by less than its size, and never out of the figure.
void UprightCover(const Figure& fig, const Rect& box, std::int64_t grid,
                  const std::vector<std::vector<Segment2>>& restPieces, const std::vector<Rect>& restBoxes,
                  std::vector<Rect>& boxes, std::vector<Rect>& own) {
  std::vector<Segment2> figEdges = OutlineIndex::EdgesOf({fig}, 1.0);
  Set90 inside, touched;
  RowCells(figEdges, box, 2 * AngleFine, true, inside);
  // Each piece in rows or in columns, whichever reaches less into the
  // turned flashes (rows along a steep edge, columns along a shallow one).
  std::vector<Set90> chosen;
  std::vector<bool> upright;
  for (std::size_t k = 0; k < restPieces.size(); ++k) {
    Set90 rows, cols;
    PieceRows(restPieces[k], restBoxes[k], grid * AngleFine, rows);
    std::vector<Segment2> flipped = restPieces[k];
    for (Segment2& e : flipped) e = {{e.a.y, e.a.x}, {e.b.y, e.b.x}};
    const Rect& b = restBoxes[k];
    PieceRows(flipped, {b.y0, b.x0, b.y1, b.x1}, grid * AngleFine, cols);
    std::vector<gtl::rectangle_data<long long>> cr;
    cols.get_rectangles(cr);
    Set90 unflipped;
    for (const auto& r : cr) unflipped.insert(gtl::rectangle_data<long long>(gtl::yl(r), gtl::xl(r), gtl::yh(r), gtl::xh(r)));
    const bool columns = gtl::area(unflipped) < gtl::area(rows);
    chosen.push_back(columns ? unflipped : rows);
    upright.push_back(columns);
    touched |= chosen.back();
  }
  Set90 cover = touched & inside;
  std::vector<gtl::rectangle_data<long long>> rects;
  cover.get_rectangles(rects);
  auto counts = [](const gtl::rectangle_data<long long>& r) {
    return Rect{gtl::xl(r) / AngleFine, gtl::yl(r) / AngleFine, gtl::xh(r) / AngleFine, gtl::yh(r) / AngleFine};
  };
  for (const auto& r : rects) boxes.push_back(counts(r));
  // The pieces' own rows and columns, each cut to the cover and clear of
  // the pieces before it, and what the cover has besides: one more way
  // of cutting it.
  {
    Set90 taken;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      Set90 mine = chosen[k];
      mine &= cover;
      mine = Minus(mine, taken);
      rects.clear();
      mine.get_rectangles(rects, upright[k] ? gtl::VERTICAL : gtl::HORIZONTAL);
      for (const auto& r : rects) own.push_back(counts(r));
      taken |= mine;
    }
    rects.clear();
    Minus(cover, taken).get_rectangles(rects);
    for (const auto& r : rects) own.push_back(counts(r));
  }
}

// The upright rest cut into boxes, and the thin ones mended, along the
// figure's outline within the tolerance.
struct RestCutter {
  const OutlineIndex& outline;
  const AngleOptions& o;

  // Thinner than the minimum where the figure has room for a box that is not.
  bool Roomy(const Rect& r) const {
    const double m = static_cast<double>(o.min_flash);
    if (std::min(r.Width(), r.Height()) >= o.min_flash) return false;
    const V c{static_cast<double>(r.x0 + r.x1) / 2, static_cast<double>(r.y0 + r.y1) / 2};
    const V q[4] = {c + V{-m / 2, -m / 2}, c + V{m / 2, -m / 2}, c + V{m / 2, m / 2}, c + V{-m / 2, m / 2}};
    for (int k = 0; k < 4; ++k) {
      for (int s = 0; s < 16; ++s) {
        if (outline.OutsideBy(q[k] + (s / 16.0) * (q[(k + 1) % 4] - q[k])) > o.tolerance) return false;
      }
    }
    return true;
  }

  // The box's middle inside the figure.
  static bool Within(const Figure& f, const Rect& r) {
    const double x = static_cast<double>(r.x0 + r.x1) / 2, y = static_cast<double>(r.y0 + r.y1) / 2;
    bool in = false;
    for (std::size_t k = 0; k <= f.holes.size(); ++k) {
      const Ring& ring = k == 0 ? f.outer : f.holes[k - 1];
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& z = ring[(i + 1) % ring.size()];
        if (a.x == z.x && (static_cast<double>(a.y) > y) != (static_cast<double>(z.y) > y) && static_cast<double>(a.x) > x) in = !in;
      }
    }
    return in;
  }

  // Each part of it cut the way that leaves the fewest flashes narrower
  // than the minimum where the figure has room for one that is not (the
  // rows of a shallow wedge are thin, its columns are not), then the
  // fewest flashes, then the widest narrowest.
  // Returns how many thin boxes with room the chosen way leaves.
  std::size_t Cut(const Figure& part, std::vector<Rect>& into, const std::vector<Rect>* alsoFrom) const {
    std::vector<Rect> ways[4], split[4];
    MinimumPartition(part, ways[0]);
    SliceFigure(part, SliceAxis::X, ways[1]);
    SliceFigure(part, SliceAxis::Y, ways[2]);
    const Rect pb = BoundingBox(part.outer);
    if (alsoFrom != nullptr) {
      for (const Rect& r : *alsoFrom) {
        if (r.x0 >= pb.x0 && r.x1 <= pb.x1 && r.y0 >= pb.y0 && r.y1 <= pb.y1 && Within(part, r)) ways[3].push_back(r);
      }
    }
    int best = -1;
    std::size_t bestRoomy = 0;
    std::int64_t bestNarrow = 0;
    for (int w = 0; w < (alsoFrom != nullptr ? 4 : 3); ++w) {
      for (const Rect& r : ways[w]) SplitBox(r, o.max_aperture, split[w]);
      std::size_t n = 0;
      std::int64_t narrow = INT64_MAX;
      for (const Rect& r : split[w]) {
        n += Roomy(r) ? 1 : 0;
        narrow = std::min({narrow, r.Width(), r.Height()});
      }
      const bool better = best < 0 || n < bestRoomy ||
                          (n == bestRoomy && (split[w].size() < split[best].size() ||
                                              (split[w].size() == split[best].size() && narrow > bestNarrow)));
      if (better) {
        best = w;
        bestRoomy = n;
        bestNarrow = narrow;
      }
    }
    into.insert(into.end(), split[best].begin(), split[best].end());
    return bestRoomy;
  }

  static bool Beside(const Rect& a, const Rect& z) {
    return ((a.x1 == z.x0 || z.x1 == a.x0) && std::min(a.y1, z.y1) > std::max(a.y0, z.y0)) ||
           ((a.y1 == z.y0 || z.y1 == a.y0) && std::min(a.x1, z.x1) > std::max(a.x0, z.x0));
  }

  // A thin box left where there is room: cut again together with the
  // boxes beside it, while that leaves fewer thin ones and at most one
  // box more.
  void CutThinAgain(std::vector<Rect>& cuts) const {
    for (int pass = 0; pass < 4; ++pass) {
      bool changed = false;
      for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (!Roomy(cuts[i])) continue;
        std::vector<std::size_t> group{i};
        for (std::size_t j = 0; j < cuts.size(); ++j) {
          if (j != i && Beside(cuts[i], cuts[j])) group.push_back(j);
        }
        if (group.size() == 1) continue;
        std::vector<Rect> local;
        std::size_t before = 0;
        for (std::size_t k : group) {
          local.push_back(cuts[k]);
          before += Roomy(cuts[k]) ? 1 : 0;
        }
        const std::vector<Figure> joined = MergeBoxes(local);
        if (joined.size() != 1) continue;
        std::vector<Rect> again;
        if (Cut(joined[0], again, nullptr) >= before || again.size() > local.size() + 1) continue;
        std::sort(group.begin(), group.end());
        for (std::size_t k = group.size(); k-- > 0;) cuts.erase(cuts.begin() + static_cast<std::ptrdiff_t>(group[k]));
        cuts.insert(cuts.end(), again.begin(), again.end());
        changed = true;
        i = 0;
      }
      if (!changed) break;
    }
  }

  // Within 0.9 of the tolerance of the outline all round.
  bool Fits(const Rect& r) const {
    const V q[4] = {{static_cast<double>(r.x0), static_cast<double>(r.y0)},
                    {static_cast<double>(r.x1), static_cast<double>(r.y0)},
                    {static_cast<double>(r.x1), static_cast<double>(r.y1)},
                    {static_cast<double>(r.x0), static_cast<double>(r.y1)}};
    for (int k = 0; k < 4; ++k) {
      const double len = Len(q[(k + 1) % 4] - q[k]);
      const int n = std::max(1, static_cast<int>(std::ceil(2 * len)));
      for (int s = 0; s < n; ++s) {
        if (outline.OutsideBy(q[k] + (static_cast<double>(s) / n) * (q[(k + 1) % 4] - q[k])) > 0.9 * o.tolerance) return false;
      }
    }
    return true;
  }

  // One still thin where there is room grows to the minimum, into the
  // turned flashes only: within the tolerance of the outline and clear of
  // the other boxes.
  void GrowThin(std::vector<Rect>& cuts) const {
    const std::int64_t least = o.min_flash + o.min_flash % 2;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      if (!Roomy(cuts[i])) continue;
      const Rect r = cuts[i];
      const std::int64_t dx = std::max<std::int64_t>(0, least - r.Width()), dy = std::max<std::int64_t>(0, least - r.Height());
      // How far down and left it grows (even counts), the middle first.
      auto shifts = [](std::int64_t d) {
        std::vector<std::int64_t> v;
        for (std::int64_t k = 0; k <= d; k += 2) v.push_back(k);
        std::stable_sort(v.begin(), v.end(), [d](std::int64_t a, std::int64_t z) { return std::llabs(2 * a - d) < std::llabs(2 * z - d); });
        return v;
      };
      // The first that fits and leaves the boxes it reaches into, less
      // itself, no thin one with room and at most one box more.
      bool done = false;
      for (const std::int64_t kx : shifts(dx)) {
        for (const std::int64_t ky : shifts(dy)) {
          if (done) break;
          const Rect g{r.x0 - kx, r.y0 - ky, r.x1 + dx - kx, r.y1 + dy - ky};
          if (!Fits(g)) continue;
          std::vector<std::size_t> hit;
          std::vector<Rect> trimmed;
          bool ok = true;
          for (std::size_t j = 0; ok && j < cuts.size(); ++j) {
            if (j == i || std::min(g.x1, cuts[j].x1) <= std::max(g.x0, cuts[j].x0) ||
                std::min(g.y1, cuts[j].y1) <= std::max(g.y0, cuts[j].y0)) {
              continue;
            }
            hit.push_back(j);
            for (const Rect& t : BoxesMinus({cuts[j]}, {g})) {
              ok = ok && !Roomy(t);
              trimmed.push_back(t);
            }
          }
          if (!ok || trimmed.size() > hit.size() + 1) continue;
          cuts[i] = g;
          for (std::size_t k = hit.size(); k-- > 0;) cuts.erase(cuts.begin() + static_cast<std::ptrdiff_t>(hit[k]));
          cuts.insert(cuts.end(), trimmed.begin(), trimmed.end());
          if (hit.size() > 0 && hit.front() < i) i = 0;
          done = true;
        }
      }
    }
  }
};

}  // namespace

void CoverSlantedFigure(const Figure& fig, const AngleOptions& o, AngleCover& out) {
  const Rect box = BoundingBox(fig.outer);
  // The figure's outline in counts, indexed.
  const OutlineIndex outline(OutlineIndex::EdgesOf({fig}, Fine), 8.0);

  // The coarse grid of the upright rest and the band that reaches past it.
  const double smaller = static_cast<double>(std::min(box.Width(), box.Height())) / Fine;
  std::int64_t grid = std::max<std::int64_t>(8, o.min_flash);
  grid += grid % 2;
  const std::int64_t wide = static_cast<std::int64_t>(smaller / 40) / 2 * 2;
  grid = std::clamp<std::int64_t>(wide, grid, std::max<std::int64_t>(grid, 24));
  const double band = std::max(static_cast<double>(o.min_flash), std::ceil(static_cast<double>(grid) * 1.45) + 2);

  const std::size_t first = out.turned.size();
  Builder b{o, outline, std::max(0.2, 0.87 * o.tolerance - 0.03), band, out.turned, FlashGrid(out.turned, first), {}, {}, {}};

  const std::vector<Ring> simple = SimpleRings(fig);
  const std::vector<RunOf> runs = RunsOf(simple, o);
  CapStripEnds(runs, simple, b);
  // Outer rings before holes: the spanning flashes of a ring's outside
  // leave its inside nothing to do.
  for (const RunOf& run : runs) {
    const std::size_t before = out.turned.size();
    b.Run(run.pts, run.e0, run.e1);
    b.ShareYs(first, before - first);
  }

  DropRedundant(out.turned, first, Set90(), o.tolerance);

  std::vector<std::vector<Segment2>> restPieces;
  std::vector<Rect> restBoxes;
  RestOfFigure(fig, o, b, out.turned, first, restPieces, restBoxes);
  if (restPieces.empty()) {
    PatchGaps(fig, outline, o, {}, out.turned, first);
    return;
  }

  std::vector<Rect> boxes, own;
  UprightCover(fig, box, grid, restPieces, restBoxes, boxes, own);
  const RestCutter cutter{outline, o};
  std::vector<Rect> cuts;
  for (const Figure& part : MergeBoxes(boxes)) cutter.Cut(part, cuts, &own);
  cutter.CutThinAgain(cuts);
  cutter.GrowThin(cuts);
  out.inside.insert(out.inside.end(), cuts.begin(), cuts.end());
  PatchGaps(fig, outline, o, cuts, out.turned, first);
}

}  // namespace fracture
