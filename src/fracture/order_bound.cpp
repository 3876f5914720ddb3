// order_bound.cpp - a proved lower bound on the records' ticks of any order.
//
// Every order gives each flash one predecessor (a flash or the job's start)
// and one successor (a flash or the end, at the final configuration's
// ticks from it), and costs at least the sum of its moves, each at its least
// over the overshoots it may start from. The least
// such assignment, over all pairs, is the bound. It is solved on the pairs
// of the neighbour pools by shortest augmenting paths (Dijkstra on reduced
// costs, potentials kept), then proved for the rest: a pair whose floor
// (MoveTicksFloor) is not below its potentials cannot improve the
// assignment; the most promising pairs that are below join the graph at
// their price and the assignment is solved again from where it stood.
// Priced as they join, each round gains arcs for good: pairs taken at their
// floor and priced one by one after each solve took thousands of solves a
// round on layers of many alike flashes.
#include <algorithm>
#include <chrono>
#include <numeric>
#include <queue>

#include "fracture/order_internal.h"

namespace fracture {

namespace {

using order_internal::MoveModel;

constexpr std::size_t BelowPerRound = 16;  // pairs a row gains at their floor a round, at most
constexpr std::size_t FirstArcs = 32;      // first moves from the start in the graph at once

struct Arc {
  std::uint32_t col;
  std::uint32_t ticks;
};

class Assignment {
 public:
  // Rows 0 .. n-1 the flashes, n the start; columns 0 .. n-1 the flashes,
  // n the end.
  explicit Assignment(std::uint32_t n)
      : n_(n), arcs_(n + 1), u_(n + 1, 0), v_(n + 1, 0), colOf_(n + 1, None), rowOf_(n + 1, None),
        dist_(n + 1, Infinite), from_(n + 1, None), done_(n + 1, false) {}

  void Add(std::uint32_t row, const Arc& arc) { arcs_[row].push_back(arc); }
  const std::vector<Arc>& ArcsOf(std::uint32_t row) const { return arcs_[row]; }

  std::int64_t Reduced(std::uint32_t row, const Arc& a) const { return a.ticks - u_[row] - v_[a.col]; }
  std::int64_t u(std::uint32_t row) const { return u_[row]; }
  std::int64_t v(std::uint32_t col) const { return v_[col]; }

  // Every row assigned at least reduced cost, the potentials feasible on
  // every arc; false if some row cannot be (never, with the raster path
  // among the arcs).
  bool Solve() {
    std::vector<std::uint32_t> free;
    for (std::uint32_t r = 0; r <= n_; ++r) {
      if (colOf_[r] != None) continue;
      // A row's potential at its cheapest arc; the column taken if free.
      std::int64_t least = Infinite;
      for (const Arc& a : arcs_[r]) least = std::min(least, a.ticks - v_[a.col]);
      u_[r] = least;
      bool placed = false;
      for (const Arc& a : arcs_[r]) {
        if (Reduced(r, a) == 0 && rowOf_[a.col] == None) {
          colOf_[r] = a.col;
          rowOf_[a.col] = r;
          placed = true;
          break;
        }
      }
      if (!placed) free.push_back(r);
    }
    for (std::uint32_t r : free) {
      if (!Augment(r)) return false;
    }
    return true;
  }

  // Lowers the row's potential below an arc added to it; the row lets its
  // column go when its own arc is no longer tight.
  void Loosen(std::uint32_t row) {
    for (const Arc& a : arcs_[row]) u_[row] = std::min(u_[row], a.ticks - v_[a.col]);
    const std::uint32_t col = colOf_[row];
    if (col == None) return;
    for (const Arc& a : arcs_[row]) {
      if (a.col == col && Reduced(row, a) == 0) return;
    }
    colOf_[row] = None;
    rowOf_[col] = None;
  }

  std::uint64_t Total() const {
    std::int64_t sum = 0;
    for (std::uint32_t r = 0; r <= n_; ++r) sum += u_[r] + v_[r];
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, sum));
  }

 private:
  static constexpr std::uint32_t None = UINT32_MAX;
  static constexpr std::int64_t Infinite = INT64_MAX / 4;

  // One shortest augmenting path from the free row s.
  bool Augment(std::uint32_t s) {
    using Item = std::pair<std::int64_t, std::uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    std::vector<std::uint32_t> touched, settled;
    auto relax = [&](std::uint32_t row, std::int64_t base) {
      for (const Arc& a : arcs_[row]) {
        const std::int64_t d = base + Reduced(row, a);
        if (!done_[a.col] && d < dist_[a.col]) {
          if (dist_[a.col] == Infinite) touched.push_back(a.col);
          dist_[a.col] = d;
          from_[a.col] = row;
          heap.push({d, a.col});
        }
      }
    };
    relax(s, 0);
    std::uint32_t end = None;
    std::int64_t reach = 0;
    while (!heap.empty()) {
      const auto [d, c] = heap.top();
      heap.pop();
      if (done_[c] || d != dist_[c]) continue;
      done_[c] = true;
      settled.push_back(c);
      if (rowOf_[c] == None) {
        end = c;
        reach = d;
        break;
      }
      relax(rowOf_[c], d);
    }
    if (end != None) {
      for (std::uint32_t c : settled) {
        const std::int64_t shift = dist_[c] - reach;
        v_[c] += shift;
        if (rowOf_[c] != None && c != end) u_[rowOf_[c]] -= shift;
      }
      u_[s] += reach;
      for (std::uint32_t c = end;;) {
        const std::uint32_t r = from_[c], prev = colOf_[r];
        colOf_[r] = c;
        rowOf_[c] = r;
        if (r == s) break;
        c = prev;
      }
    }
    for (std::uint32_t c : touched) {
      dist_[c] = Infinite;
      done_[c] = false;
      from_[c] = None;
    }
    for (std::uint32_t c : settled) done_[c] = false;
    return end != None;
  }

  std::uint32_t n_;
  std::vector<std::vector<Arc>> arcs_;
  std::vector<std::int64_t> u_, v_;
  std::vector<std::uint32_t> colOf_, rowOf_;
  std::vector<std::int64_t> dist_;
  std::vector<std::uint32_t> from_;
  std::vector<bool> done_;
};

}  // namespace

std::optional<OrderBound> OrderLowerBound(const std::vector<Flash>& flashes, unsigned threads) {
  if (flashes.size() > BoundFlashes) return std::nullopt;
  const auto began = std::chrono::steady_clock::now();
  const auto n = static_cast<std::uint32_t>(flashes.size());
  OrderBound bound;
  if (n > 0) {
    const MoveModel model(flashes);
    const order_internal::Pools pools = order_internal::NeighbourPools(flashes, threads);
    std::vector<order_internal::PlainFlash> plain;
    plain.reserve(n);
    for (const Flash& f : flashes) plain.push_back(order_internal::PlainFlashOf(f));
    Assignment a(n);
    // The first moves from the job's start, all priced; the cheapest join
    // the graph at once, the others as the potentials ask for them.
    std::vector<std::uint32_t> first(n);
    InRuns(n, ThreadsFor(static_cast<std::size_t>(n) * 16, threads), [&](unsigned, std::size_t from, std::size_t to) {
      for (auto j = static_cast<std::uint32_t>(from); j < to; ++j) first[j] = model.LeastTicks(n, j);
    });
    {
      std::vector<std::uint32_t> cheapest(n);
      std::iota(cheapest.begin(), cheapest.end(), 0u);
      const std::size_t keep = std::min<std::size_t>(n, FirstArcs);
      std::partial_sort(cheapest.begin(), cheapest.begin() + static_cast<std::ptrdiff_t>(keep), cheapest.end(),
                        [&](std::uint32_t x, std::uint32_t y) { return first[x] != first[y] ? first[x] < first[y] : x < y; });
      for (std::size_t k = 0; k < keep; ++k) a.Add(n, {cheapest[k], first[cheapest[k]]});
    }
    {
      std::vector<std::vector<Arc>> rows(n);
      InRuns(n, ThreadsFor(static_cast<std::size_t>(n) * pools.width, threads),
             [&](unsigned, std::size_t from, std::size_t to) {
               for (auto i = static_cast<std::uint32_t>(from); i < to; ++i) {
                 const std::uint32_t* pool = pools.Of(i);
                 for (int k = 0; k < pools.width && pool[k] != order_internal::End; ++k) {
                   rows[i].push_back({pool[k], model.LeastTicks(i, pool[k])});
                 }
                 rows[i].push_back({n, model.EndTicks(i)});
               }
             });
      for (std::uint32_t i = 0; i < n; ++i) {
        for (const Arc& arc : rows[i]) a.Add(i, arc);
      }
    }
    const unsigned sweepers = ThreadsFor(static_cast<std::size_t>(n) * n / 64, threads);
    for (;;) {
      if (!a.Solve()) return std::nullopt;
      // Pairs outside the graph whose floor is below the potentials join it
      // at their price, the most promising few of each row a round. No floor is below the recovery's 50
      // ticks.
      std::int64_t highest = INT64_MIN;
      for (std::uint32_t j = 0; j < n; ++j) highest = std::max(highest, a.v(j));
      std::vector<std::vector<Arc>> below(n + 1);
      InRuns(n + 1, sweepers, [&](unsigned, std::size_t from, std::size_t to) {
        std::vector<bool> inGraph(n + 1, false);
        std::vector<std::pair<std::int64_t, std::uint32_t>> found;
        for (auto i = static_cast<std::uint32_t>(from); i < to; ++i) {
          const std::int64_t ui = a.u(i);
          if (i < n && ui + highest <= 50) continue;
          for (const Arc& arc : a.ArcsOf(i)) inGraph[arc.col] = true;
          found.clear();
          for (std::uint32_t j = 0; j < n; ++j) {
            if (j == i || inGraph[j]) continue;
            const std::int64_t need = ui + a.v(j);
            if (i < n && need <= 50) continue;
            const std::uint32_t ticks = i == n ? first[j] : order_internal::FloorTicks(plain[i], plain[j]);
            if (ticks < need) found.emplace_back(ticks - need, j);
          }
          for (const Arc& arc : a.ArcsOf(i)) inGraph[arc.col] = false;
          const std::size_t keep = std::min<std::size_t>(found.size(), BelowPerRound);
          std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep), found.end());
          for (std::size_t k = 0; k < keep; ++k) {
            const std::uint32_t j = found[k].second;
            below[i].push_back({j, i == n ? first[j] : model.LeastTicks(i, j)});
          }
        }
      });
      bool changed = false;
      for (std::uint32_t i = 0; i <= n; ++i) {
        if (below[i].empty()) continue;
        changed = true;
        for (const Arc& arc : below[i]) a.Add(i, arc);
        a.Loosen(i);
      }
      if (!changed) break;
    }
    bound.ticks = a.Total();
  }
  bound.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return bound;
}

}  // namespace fracture
