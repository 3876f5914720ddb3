// order_v1.cpp - the flash order as kestrel-fracture made it before its
// iterated local search: nearest neighbour in move cost, improved by Or-opt
// (runs of one to three flashes, either way round) and 2-opt reversals of
// up to 12 flashes on neighbour lists, at most 150 moves priced a flash.
// Kept, as it was, for the bench to print beside today's order.
#include "order_v1.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace {

using fracture::Flash;
using fracture::JobStartState;
using fracture::TargetOf;

constexpr std::uint32_t End = UINT32_MAX;
constexpr int Neighbours = 10;     // nearest by the proxy
constexpr int RowNeighbours = 2;   // next flashes in raster order, each way
constexpr int MaxSegment = 3;      // Or-opt runs of 1..3 flashes
constexpr int MaxReversal = 12;    // 2-opt reversals of up to this many flashes
constexpr int MaxPasses = 12;
// Moves priced by the improvement, per flash: bounds its time on large
// layouts (about a microsecond a move); small ones finish long before.
constexpr std::uint64_t PricedPerFlash = 150;
constexpr int CacheBitsMax = 22;   // 4 M priced pairs, 48 MB

std::vector<std::uint32_t> RasterOrder(const std::vector<Flash>& f) {
  std::vector<std::uint32_t> order(f.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return f[a].y != f[b].y ? f[a].y < f[b].y : f[a].x < f[b].x;
  });
  return order;
}

class Tour {
 public:
  explicit Tour(const std::vector<Flash>& f) : f_(f), n_(static_cast<std::uint32_t>(f.size())) {
    targets_.reserve(n_);
    for (const Flash& x : f) targets_.push_back(TargetOf(x));
    after_.resize(n_ + 1);
    for (std::uint32_t i = 0; i < n_; ++i) {
      after_[i] = JobStartState();
      PositionAndFlashTicks(after_[i], targets_[i]);
    }
    after_[n_] = JobStartState();  // the start node
    // Pairs priced once are kept in a direct-mapped table: the improvement
    // asks for the same few pairs round each flash again and again.
    int bits = 10;
    while (bits < CacheBitsMax && (std::size_t{1} << bits) < static_cast<std::size_t>(n_) * 32) ++bits;
    cacheShift_ = 64 - bits;
    cacheKeys_.assign(std::size_t{1} << bits, UINT64_MAX);
    cacheCosts_.assign(std::size_t{1} << bits, 0);
  }

  std::uint32_t StartNode() const { return n_; }

  std::uint32_t Cost(std::uint32_t from, std::uint32_t to) {
    if (to == End) return 0;
    const std::uint64_t key = (static_cast<std::uint64_t>(from) << 32) | to;
    const std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> cacheShift_);
    if (cacheKeys_[slot] == key) return cacheCosts_[slot];
    ++calls_;
    const auto cost = static_cast<std::uint32_t>(MoveCostTicks(after_[from], targets_[to]));
    cacheKeys_[slot] = key;
    cacheCosts_[slot] = cost;
    return cost;
  }

  std::uint64_t calls() const { return calls_; }

  void BuildNeighbours(const std::vector<std::uint32_t>& raster) {
    rasterPos_.assign(n_, 0);
    for (std::uint32_t k = 0; k < n_; ++k) rasterPos_[raster[k]] = k;
    raster_ = raster;
    neighbours_.assign(static_cast<std::size_t>(n_) * Width(), End);
    if (n_ == 0) return;
    std::int64_t x0 = f_[0].x, x1 = x0, y0 = f_[0].y, y1 = y0;
    for (const Flash& p : f_) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    const double area = static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1);
    const std::int64_t g = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::sqrt(area / n_ * 2)));
    const std::int64_t cols = (x1 - x0) / g + 1, rows = (y1 - y0) / g + 1;
    std::vector<std::uint32_t> start(static_cast<std::size_t>(cols * rows) + 1, 0), items(n_);
    auto cellOf = [&](const Flash& p) { return ((p.y - y0) / g) * cols + (p.x - x0) / g; };
    for (const Flash& p : f_) ++start[static_cast<std::size_t>(cellOf(p)) + 1];
    for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    {
      std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
      for (std::uint32_t i = 0; i < n_; ++i) items[fill[static_cast<std::size_t>(cellOf(f_[i]))]++] = i;
    }
    std::vector<std::pair<std::int64_t, std::uint32_t>> best;
    for (std::uint32_t i = 0; i < n_; ++i) {
      const Flash& p = f_[i];
      const std::int64_t cx = (p.x - x0) / g, cy = (p.y - y0) / g;
      best.clear();
      for (std::int64_t r = 0;; ++r) {
        if (static_cast<int>(best.size()) >= Neighbours && (r - 1) * g > best.back().first) break;
        if (r > cols && r > rows) break;
        for (std::int64_t y = cy - r; y <= cy + r; ++y) {
          if (y < 0 || y >= rows) continue;
          const bool edgeRow = y == cy - r || y == cy + r;
          for (std::int64_t x = cx - r; x <= cx + r; x += (edgeRow || r == 0) ? 1 : 2 * r) {
            if (x < 0 || x >= cols) continue;
            const std::size_t c = static_cast<std::size_t>(y * cols + x);
            for (std::uint32_t k = start[c]; k < start[c + 1]; ++k) {
              const std::uint32_t j = items[k];
              if (j == i) continue;
              const std::int64_t d = std::max(std::llabs(f_[j].x - p.x), std::llabs(f_[j].y - p.y));
              best.emplace_back(d, j);
            }
          }
        }
        std::sort(best.begin(), best.end());
        if (static_cast<int>(best.size()) > Neighbours) best.resize(Neighbours);
      }
      std::uint32_t* out = &neighbours_[static_cast<std::size_t>(i) * Width()];
      int m = 0;
      for (const auto& b : best) out[m++] = b.second;
      const std::uint32_t pos = rasterPos_[i];
      for (int k = 1; k <= RowNeighbours; ++k) {
        if (pos + k < n_) out[m++] = raster_[pos + k];
        if (pos >= static_cast<std::uint32_t>(k)) out[m++] = raster_[pos - k];
      }
    }
  }

  const std::uint32_t* NeighboursOf(std::uint32_t i) const {
    return &neighbours_[static_cast<std::size_t>(i) * Width()];
  }
  static int Width() { return Neighbours + 2 * RowNeighbours; }

  // Nearest neighbour in move cost from the start.
  std::vector<std::uint32_t> Nearest() {
    std::vector<std::uint32_t> order;
    order.reserve(n_);
    std::vector<bool> visited(n_, false);
    std::uint32_t firstOpen = 0;  // in raster order
    std::uint32_t cur = StartNode();
    std::vector<std::uint32_t> cands;
    for (std::uint32_t step = 0; step < n_; ++step) {
      cands.clear();
      while (firstOpen < n_ && visited[raster_[firstOpen]]) ++firstOpen;
      if (cur == StartNode()) {
        for (std::uint32_t k = firstOpen; k < n_ && cands.size() < 16; ++k) cands.push_back(raster_[k]);
      } else {
        const std::uint32_t* nb = NeighboursOf(cur);
        for (int k = 0; k < Width(); ++k) {
          if (nb[k] != End && !visited[nb[k]]) cands.push_back(nb[k]);
        }
        int seen = 0;
        for (std::uint32_t k = rasterPos_[cur] + 1; k < n_ && seen < 8; ++k, ++seen) {
          if (!visited[raster_[k]]) {
            cands.push_back(raster_[k]);
            break;
          }
        }
        if (firstOpen < n_) cands.push_back(raster_[firstOpen]);
      }
      std::uint32_t best = End, bestCost = UINT32_MAX;
      for (std::uint32_t c : cands) {
        const std::uint32_t cost = Cost(cur, c);
        if (cost < bestCost || (cost == bestCost && c < best)) {
          best = c;
          bestCost = cost;
        }
      }
      visited[best] = true;
      order.push_back(best);
      cur = best;
    }
    return order;
  }

  // Sum of the pair costs along an order from the start.
  std::uint64_t PathCost(const std::vector<std::uint32_t>& order) {
    std::uint64_t sum = 0;
    std::uint32_t cur = StartNode();
    for (std::uint32_t i : order) {
      sum += Cost(cur, i);
      cur = i;
    }
    return sum;
  }

  // Or-opt and short 2-opt on the linked tour until no move helps.
  std::uint64_t Improve(std::vector<std::uint32_t>& order) {
    next_.assign(n_ + 1, End);
    prev_.assign(n_ + 1, End);
    std::uint32_t cur = StartNode();
    for (std::uint32_t i : order) {
      next_[cur] = i;
      prev_[i] = cur;
      cur = i;
    }
    std::uint64_t made = 0;
    std::vector<bool> dirty(n_, true);
    const std::uint64_t budget = calls_ + PricedPerFlash * n_;
    for (int pass = 0; pass < MaxPasses && calls_ < budget; ++pass) {
      bool any = false;
      for (std::uint32_t k = 0; k < n_ && calls_ < budget; ++k) {
        const std::uint32_t i = order[k];
        if (!dirty[i]) continue;
        dirty[i] = false;
        if (OrOpt(i, dirty) || TwoOpt(i, dirty)) {
          ++made;
          any = true;
        }
      }
      if (!any) break;
      // Walk the list in its new order for the next pass.
      order.clear();
      for (std::uint32_t x = next_[StartNode()]; x != End; x = next_[x]) order.push_back(x);
    }
    order.clear();
    for (std::uint32_t x = next_[StartNode()]; x != End; x = next_[x]) order.push_back(x);
    return made;
  }

 private:
  void Touch(std::vector<bool>& dirty, std::uint32_t x) {
    if (x != End && x != StartNode()) dirty[x] = true;
  }

  // Moves the run s0..sL (L = 1..3 flashes) between a and next[a], forward
  // or reversed, where a or next[a] is a neighbour of the run's ends.
  bool OrOpt(std::uint32_t s0, std::vector<bool>& dirty) {
    std::uint32_t run[MaxSegment];
    for (int len = 1; len <= MaxSegment; ++len) {
      run[len - 1] = len == 1 ? s0 : next_[run[len - 2]];
      if (run[len - 1] == End) return false;
      const std::uint32_t sL = run[len - 1];
      const std::uint32_t p = prev_[s0], nx = next_[sL];
      // Costs inside the run, forward and reversed.
      std::int64_t fwd = 0, rev = 0;
      for (int k = 1; k < len; ++k) {
        fwd += Cost(run[k - 1], run[k]);
        rev += Cost(run[k], run[k - 1]);
      }
      const std::int64_t removed =
          static_cast<std::int64_t>(Cost(p, s0)) + Cost(sL, nx) - (nx == End ? 0 : Cost(p, nx)) + fwd;
      auto inRun = [&](std::uint32_t x) { return std::find(run, run + len, x) != run + len; };
      for (int end = 0; end < 2; ++end) {
        const std::uint32_t* nb = NeighboursOf(end == 0 ? s0 : sL);
        for (int k = 0; k < Width(); ++k) {
          const std::uint32_t c = nb[k];
          if (c == End || inRun(c)) continue;
          // Insert after c, or before c (after prev[c]).
          for (const std::uint32_t a : {c, prev_[c]}) {
            if (a == End || inRun(a) || a == p) continue;
            const std::uint32_t b = next_[a];
            if (b != End && inRun(b)) continue;
            const std::int64_t ab = b == End ? 0 : Cost(a, b);
            const std::int64_t addF = static_cast<std::int64_t>(Cost(a, s0)) + fwd + Cost(sL, b) - ab;
            const std::int64_t addR = static_cast<std::int64_t>(Cost(a, sL)) + rev + Cost(s0, b) - ab;
            const bool reversed = addR < addF;
            if (std::min(addF, addR) >= removed) continue;
            // Unlink the run, then link it in after a.
            next_[p] = nx;
            if (nx != End) prev_[nx] = p;
            std::uint32_t first = reversed ? sL : s0, last = reversed ? s0 : sL;
            if (reversed) {
              for (int q = 0; q < len; ++q) {
                const std::uint32_t x = run[q];
                next_[x] = q == 0 ? End : run[q - 1];
                prev_[x] = q + 1 < len ? run[q + 1] : End;
              }
            }
            next_[a] = first;
            prev_[first] = a;
            next_[last] = b;
            if (b != End) prev_[b] = last;
            Touch(dirty, p);
            Touch(dirty, nx);
            Touch(dirty, a);
            Touch(dirty, b);
            for (int q = 0; q < len; ++q) Touch(dirty, run[q]);
            return true;
          }
        }
      }
    }
    return false;
  }

  // Reverses next[a]..x for x up to MaxReversal flashes on, where x is a
  // neighbour of a: a -> x ... b -> next[x].
  bool TwoOpt(std::uint32_t a, std::vector<bool>& dirty) {
    const std::uint32_t b = next_[a];
    if (b == End) return false;
    const std::uint32_t* nb = NeighboursOf(a);
    auto isNeighbour = [&](std::uint32_t x) { return std::find(nb, nb + Width(), x) != nb + Width(); };
    const std::int64_t ab = Cost(a, b);
    std::int64_t fwd = 0, rev = 0;
    std::uint32_t x = b;
    for (int k = 1; k < MaxReversal; ++k) {
      const std::uint32_t y = next_[x];
      if (y == End) return false;
      fwd += Cost(x, y);
      rev += Cost(y, x);
      x = y;
      if (!isNeighbour(x)) continue;
      const std::uint32_t d = next_[x];
      const std::int64_t before = ab + fwd + Cost(x, d);
      const std::int64_t after = static_cast<std::int64_t>(Cost(a, x)) + rev + Cost(b, d);
      if (after >= before) continue;
      // Reverse b..x.
      std::vector<std::uint32_t> seg;
      for (std::uint32_t z = b;; z = next_[z]) {
        seg.push_back(z);
        if (z == x) break;
      }
      for (std::size_t q = 0; q < seg.size(); ++q) {
        const std::uint32_t z = seg[q];
        next_[z] = q == 0 ? d : seg[q - 1];
        prev_[z] = q + 1 < seg.size() ? seg[q + 1] : a;
      }
      next_[a] = x;
      if (d != End) prev_[d] = b;
      Touch(dirty, a);
      Touch(dirty, d);
      for (std::uint32_t z : seg) Touch(dirty, z);
      return true;
    }
    return false;
  }

  const std::vector<Flash>& f_;
  std::uint32_t n_;
  std::vector<MoveTarget> targets_;
  std::vector<MoveState> after_;
  std::vector<std::uint32_t> neighbours_, raster_, rasterPos_;
  std::vector<std::uint32_t> next_, prev_;
  std::uint64_t calls_ = 0;
  int cacheShift_ = 54;
  std::vector<std::uint64_t> cacheKeys_;
  std::vector<std::uint32_t> cacheCosts_;
};

}  // namespace

std::vector<std::uint32_t> OrderFlashesV1(const std::vector<Flash>& flashes) {
  if (flashes.size() < 2) {
    std::vector<std::uint32_t> out(flashes.size());
    std::iota(out.begin(), out.end(), 0u);
    return out;
  }
  Tour tour(flashes);
  const std::vector<std::uint32_t> raster = RasterOrder(flashes);
  tour.BuildNeighbours(raster);
  std::vector<std::uint32_t> out = tour.Nearest();
  // Improve the better of the two starting tours.
  std::vector<std::uint32_t> start = raster;
  if (tour.PathCost(out) <= tour.PathCost(raster)) start = out;
  tour.Improve(start);
  return start;
}
