// order_model.cpp - moves priced on the machine's state after each flash,
// the floor under a move's ticks, and the candidate lists of the search.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>

#include "fracture/order_internal.h"

namespace fracture {

namespace order_internal {

MoveModel::MoveModel(const std::vector<Flash>& flashes)
    : flashes_(flashes), n_(static_cast<std::uint32_t>(flashes.size())) {
  targets_.reserve(n_);
  for (const Flash& f : flashes) targets_.push_back(TargetOf(f));
  // Reached from anywhere, a flash leaves the machine in one state but for
  // X: the state reached from the job's start, X then put on the target.
  after_.resize(n_);
  ends_.resize(n_);
  for (std::uint32_t i = 0; i < n_; ++i) {
    after_[i] = JobStartState();
    PositionAndFlashTicks(after_[i], targets_[i]);
    after_[i].xcur = targets_[i].xdes;
    ends_[i] = static_cast<std::uint32_t>(FinalConfigurationTicks(after_[i]));
  }
}

MoveState MoveModel::StateAfter(std::uint32_t node, int over) const {
  if (node == n_) return JobStartState();
  MoveState s = after_[node];
  s.xcur = static_cast<std::int16_t>(s.xcur + over);
  return s;
}

std::uint32_t MoveModel::Ticks(std::uint32_t from, int over, std::uint32_t to, int& overAfter) const {
  runs_.fetch_add(1, std::memory_order_relaxed);
  MoveState s = StateAfter(from, over);
  const auto ticks = static_cast<std::uint32_t>(PositionAndFlashTicks(s, targets_[to]));
  overAfter = s.xcur - targets_[to].xdes;
  return ticks;
}

std::uint32_t MoveModel::Price(std::uint32_t from, std::uint32_t to) const {
  if (to == End) return 0;
  int after = 0;
  return Ticks(from, PricedOver, to, after);
}

std::uint32_t MoveModel::LeastTicks(std::uint32_t from, std::uint32_t to) const {
  int after = 0;
  if (from == n_) return Ticks(from, 0, to, after);
  std::uint32_t least = UINT32_MAX;
  for (int over = 0; over < Overshoots; ++over) least = std::min(least, Ticks(from, over, to, after));
  return least;
}

namespace {

constexpr int Nearest = 16;        // by the stage's Chebyshev distance
constexpr int RasterAhead = 3;     // next flashes in raster order
constexpr int RasterBehind = 2;
constexpr int SameAngle = 8;       // nearest of the flash's own angle, where angles differ

// A bucket grid over some of the flashes, for the nearest by Chebyshev
// distance.
class Grid {
 public:
  Grid(const std::vector<Flash>& f, std::vector<std::uint32_t> members) : f_(f), items_(std::move(members)) {
    if (items_.empty()) return;
    x0_ = x1_ = f[items_[0]].x;
    y0_ = y1_ = f[items_[0]].y;
    for (std::uint32_t i : items_) {
      x0_ = std::min(x0_, f[i].x);
      x1_ = std::max(x1_, f[i].x);
      y0_ = std::min(y0_, f[i].y);
      y1_ = std::max(y1_, f[i].y);
    }
    const double area = static_cast<double>(x1_ - x0_ + 1) * static_cast<double>(y1_ - y0_ + 1);
    g_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::sqrt(area / static_cast<double>(items_.size()) * 2)));
    cols_ = (x1_ - x0_) / g_ + 1;
    rows_ = (y1_ - y0_) / g_ + 1;
    start_.assign(static_cast<std::size_t>(cols_ * rows_) + 1, 0);
    for (std::uint32_t i : items_) ++start_[Cell(f[i]) + 1];
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1), sorted(items_.size());
    for (std::uint32_t i : items_) sorted[fill[Cell(f[i])]++] = i;
    items_ = std::move(sorted);
  }

  // Appends the k members nearest to flash i (not i itself), nearest first.
  void Nearest(std::uint32_t i, int k, std::vector<std::pair<std::int64_t, std::uint32_t>>& best,
               std::vector<std::uint32_t>& out) const {
    best.clear();
    if (items_.empty()) return;
    const Flash& p = f_[i];
    const std::int64_t cx = std::clamp<std::int64_t>((p.x - x0_) / g_, 0, cols_ - 1);
    const std::int64_t cy = std::clamp<std::int64_t>((p.y - y0_) / g_, 0, rows_ - 1);
    for (std::int64_t r = 0;; ++r) {
      if (static_cast<int>(best.size()) >= k && (r - 1) * g_ > best.back().first) break;
      if (r > cols_ && r > rows_) break;
      for (std::int64_t y = cy - r; y <= cy + r; ++y) {
        if (y < 0 || y >= rows_) continue;
        const bool edgeRow = y == cy - r || y == cy + r;
        for (std::int64_t x = cx - r; x <= cx + r; x += (edgeRow || r == 0) ? 1 : 2 * r) {
          if (x < 0 || x >= cols_) continue;
          const std::size_t c = static_cast<std::size_t>(y * cols_ + x);
          for (std::uint32_t q = start_[c]; q < start_[c + 1]; ++q) {
            const std::uint32_t j = items_[q];
            if (j == i) continue;
            best.emplace_back(std::max(std::llabs(f_[j].x - p.x), std::llabs(f_[j].y - p.y)), j);
          }
        }
      }
      std::sort(best.begin(), best.end());
      if (static_cast<int>(best.size()) > k) best.resize(static_cast<std::size_t>(k));
    }
    for (const auto& b : best) out.push_back(b.second);
  }

 private:
  std::size_t Cell(const Flash& p) const {
    return static_cast<std::size_t>(((p.y - y0_) / g_) * cols_ + (p.x - x0_) / g_);
  }

  const std::vector<Flash>& f_;
  std::vector<std::uint32_t> items_, start_;
  std::int64_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0, g_ = 1, cols_ = 1, rows_ = 1;
};

}  // namespace

std::vector<std::uint32_t> RasterOrder(const std::vector<Flash>& f) {
  std::vector<std::uint32_t> order(f.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return f[a].y != f[b].y ? f[a].y < f[b].y : f[a].x < f[b].x;
  });
  return order;
}

Pools NeighbourPools(const std::vector<Flash>& f, unsigned threads) {
  const auto n = static_cast<std::uint32_t>(f.size());
  std::vector<std::uint32_t> all(n);
  std::iota(all.begin(), all.end(), 0u);
  const Grid grid(f, all);
  // One grid per angle, where there are several.
  std::map<std::int64_t, std::vector<std::uint32_t>> byAngle;
  for (std::uint32_t i = 0; i < n; ++i) byAngle[f[i].a].push_back(i);
  std::vector<Grid> angleGrids;
  std::vector<std::uint32_t> angleOf(n, 0);
  if (byAngle.size() > 1) {
    for (auto& [angle, members] : byAngle) {
      for (std::uint32_t i : members) angleOf[i] = static_cast<std::uint32_t>(angleGrids.size());
      angleGrids.emplace_back(f, std::move(members));
    }
  }
  const std::vector<std::uint32_t> raster = RasterOrder(f);
  std::vector<std::uint32_t> rasterPos(n);
  for (std::uint32_t k = 0; k < n; ++k) rasterPos[raster[k]] = k;

  Pools pools;
  pools.width = Nearest + RasterAhead + RasterBehind + (angleGrids.empty() ? 0 : SameAngle);
  pools.items.assign(static_cast<std::size_t>(n) * pools.width, End);
  InRuns(n, ThreadsFor(static_cast<std::size_t>(n) * 16, threads), [&](unsigned, std::size_t from, std::size_t to) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> best;
    std::vector<std::uint32_t> list;
    for (auto i = static_cast<std::uint32_t>(from); i < to; ++i) {
      list.clear();
      grid.Nearest(i, Nearest, best, list);
      if (!angleGrids.empty()) angleGrids[angleOf[i]].Nearest(i, SameAngle, best, list);
      const std::uint32_t r = rasterPos[i];
      for (std::uint32_t k = 1; k <= RasterAhead && r + k < n; ++k) list.push_back(raster[r + k]);
      for (std::uint32_t k = 1; k <= RasterBehind && k <= r; ++k) list.push_back(raster[r - k]);
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
      std::copy(list.begin(), list.end(), &pools.items[static_cast<std::size_t>(i) * pools.width]);
    }
  });
  return pools;
}

Candidates BuildCandidates(const MoveModel& model, unsigned threads) {
  const std::uint32_t n = model.size();
  const Pools pools = NeighbourPools(model.flashes(), threads);
  Candidates c;
  const std::size_t size = static_cast<std::size_t>(n + 1) * Candidates::Width;
  c.out.assign(size, End);
  c.in.assign(size, End);
  c.outPrice.assign(size, 0);
  c.inPrice.assign(size, 0);
  auto keep = [](std::vector<std::pair<std::uint32_t, std::uint32_t>>& priced, std::uint32_t* to,
                 std::uint32_t* price) {
    std::sort(priced.begin(), priced.end());
    for (std::size_t k = 0; k < priced.size() && k < Candidates::Width; ++k) {
      to[k] = priced[k].second;
      price[k] = priced[k].first;
    }
  };
  InRuns(n, ThreadsFor(static_cast<std::size_t>(n) * 16, threads), [&](unsigned, std::size_t from, std::size_t to) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> outs, ins;
    for (auto i = static_cast<std::uint32_t>(from); i < to; ++i) {
      outs.clear();
      ins.clear();
      const std::uint32_t* pool = pools.Of(i);
      for (int k = 0; k < pools.width && pool[k] != End; ++k) {
        outs.emplace_back(model.Price(i, pool[k]), pool[k]);
        ins.emplace_back(model.Price(pool[k], i), pool[k]);
      }
      const std::size_t at = static_cast<std::size_t>(i) * Candidates::Width;
      keep(outs, &c.out[at], &c.outPrice[at]);
      keep(ins, &c.in[at], &c.inPrice[at]);
    }
  });
  // The start's first flashes: every flash priced.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> first(n);
  InRuns(n, ThreadsFor(static_cast<std::size_t>(n) * 16, threads), [&](unsigned, std::size_t from, std::size_t to) {
    for (auto j = static_cast<std::uint32_t>(from); j < to; ++j) first[j] = {model.Price(model.Start(), j), j};
  });
  const std::size_t at = static_cast<std::size_t>(n) * Candidates::Width;
  keep(first, &c.out[at], &c.outPrice[at]);
  return c;
}

}  // namespace order_internal

std::uint32_t MoveTicksFloor(const Flash& from, const Flash& to) {
  return order_internal::FloorTicks(order_internal::PlainFlashOf(from), order_internal::PlainFlashOf(to));
}

}  // namespace fracture
