// order.cpp - flash order: raster, nearest neighbour in move cost, the
// exact order of a few flashes, and the iterated local search of the rest.
#include "fracture/order.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "fracture/order_internal.h"
#include "motion/aperture.h"

namespace fracture {

namespace {

using order_internal::Candidates;
using order_internal::End;
using order_internal::MoveModel;
using order_internal::RasterOrder;

std::int16_t Clamp16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

// Strips of `height` counts from the lowest flash up, each taken along X,
// the first to the right, the next to the left and so on.
std::vector<std::uint32_t> StripOrder(const std::vector<Flash>& f, std::int64_t height) {
  std::int64_t y0 = f[0].y;
  for (const Flash& x : f) y0 = std::min(y0, x.y);
  std::vector<std::uint32_t> order(f.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::int64_t sa = (f[a].y - y0) / height, sb = (f[b].y - y0) / height;
    if (sa != sb) return sa < sb;
    if (f[a].x != f[b].x) return (sa % 2 == 0) == (f[a].x < f[b].x);
    return f[a].y < f[b].y;
  });
  return order;
}

// The fastest of nearest neighbour (`nearest`, taking `ticks`), raster
// order and strips of a few heights about the flashes' mean spacing.
std::vector<std::uint32_t> StartingTour(const std::vector<Flash>& flashes, std::vector<std::uint32_t> nearest,
                                        const std::vector<std::uint32_t>& raster, std::uint64_t& ticks) {
  std::vector<std::uint32_t> best = std::move(nearest);
  auto consider = [&](std::vector<std::uint32_t> o) {
    const std::uint64_t t = SequenceTicks(flashes, o);
    if (t < ticks) {
      ticks = t;
      best = std::move(o);
    }
  };
  consider(raster);
  std::int64_t x0 = flashes[0].x, x1 = x0, y0 = flashes[0].y, y1 = y0;
  for (const Flash& f : flashes) {
    x0 = std::min(x0, f.x);
    x1 = std::max(x1, f.x);
    y0 = std::min(y0, f.y);
    y1 = std::max(y1, f.y);
  }
  const double spacing = std::sqrt(static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1) /
                                   static_cast<double>(flashes.size()));
  for (const double k : {1.0, 1.5, 2.0, 3.0, 4.0, 6.0}) {
    consider(StripOrder(flashes, std::max<std::int64_t>(1, static_cast<std::int64_t>(spacing * k))));
  }
  return best;
}

// Nearest neighbour on the chained ticks: from each flash the cheapest of
// its candidates not yet written, the next open flash after it in raster
// order and the first open one.
std::vector<std::uint32_t> NearestOrder(const MoveModel& model, const Candidates& candidates,
                                        const std::vector<std::uint32_t>& raster) {
  const std::uint32_t n = model.size();
  std::vector<std::uint32_t> order, rasterPos(n);
  order.reserve(n);
  for (std::uint32_t k = 0; k < n; ++k) rasterPos[raster[k]] = k;
  std::vector<bool> written(n, false);
  std::uint32_t firstOpen = 0, cur = model.Start();
  int over = 0;
  std::vector<std::uint32_t> choices;
  while (order.size() < n) {
    while (firstOpen < n && written[raster[firstOpen]]) ++firstOpen;
    choices.clear();
    const std::uint32_t* out = candidates.Out(cur);
    for (int k = 0; k < Candidates::Width && out[k] != End; ++k) {
      if (!written[out[k]]) choices.push_back(out[k]);
    }
    if (cur != model.Start()) {
      for (std::uint32_t k = rasterPos[cur] + 1, seen = 0; k < n && seen < 8; ++k, ++seen) {
        if (!written[raster[k]]) {
          choices.push_back(raster[k]);
          break;
        }
      }
    }
    choices.push_back(raster[firstOpen]);
    std::uint32_t best = End, bestTicks = UINT32_MAX;
    int bestOver = 0;
    for (std::uint32_t c : choices) {
      int after = 0;
      const std::uint32_t t = model.Ticks(cur, over, c, after);
      if (t < bestTicks || (t == bestTicks && c < best)) {
        best = c;
        bestTicks = t;
        bestOver = after;
      }
    }
    written[best] = true;
    order.push_back(best);
    cur = best;
    over = bestOver;
  }
  return order;
}

}  // namespace

MoveState JobStartState() {
  MoveState s;
  s.acur = 4;
  s.hcur = ConfiguredApertureSize;
  s.wcur = ConfiguredApertureSize;
  s.approachBias = -4;
  s.rampCount = -12;
  s.rampDelay = -11;
  s.settled = true;
  s.quietTick = true;
  return s;
}

MoveTarget TargetOf(const Flash& f) {
  return {Clamp16(f.x), Clamp16(f.y), Clamp16(f.h), Clamp16(f.w), Clamp16(f.a)};
}

std::uint64_t SequenceTicks(const std::vector<Flash>& flashes, const std::vector<std::uint32_t>& order) {
  MoveState s = JobStartState();
  std::uint64_t ticks = 0;
  for (std::uint32_t i : order) ticks += PositionAndFlashTicks(s, TargetOf(flashes[i]));
  return ticks + FinalConfigurationTicks(s);
}

std::vector<std::uint32_t> OrderFlashes(const std::vector<Flash>& flashes, FlashOrder order, OrderStats* stats,
                                        const OrderOptions& options) {
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::uint32_t> out;
  OrderStats st;
  if (order == FlashOrder::Input || flashes.size() < 2) {
    out.resize(flashes.size());
    std::iota(out.begin(), out.end(), 0u);
  } else if (order == FlashOrder::Raster) {
    out = RasterOrder(flashes);
  } else {
    Report(options.progress, "order", -1);
    const MoveModel model(flashes);
    const std::vector<std::uint32_t> raster = RasterOrder(flashes);
    const Candidates candidates = order_internal::BuildCandidates(model, options.threads);
    out = NearestOrder(model, candidates, raster);
    st.construction_ticks = SequenceTicks(flashes, out);
    if (order == FlashOrder::Time) {
      if (flashes.size() <= ExactFlashes) {
        out = order_internal::ExactOrder(model);
      } else {
        out = StartingTour(flashes, std::move(out), raster, st.construction_ticks);
        // A time asked for is the whole search's, from the start.
        OrderOptions rest = options;
        if (options.seconds > 0) {
          rest.seconds = std::max(1e-9, options.seconds - std::chrono::duration<double>(
                                                              std::chrono::steady_clock::now() - began).count());
        }
        out = order_internal::ImproveOrder(model, candidates, std::move(out), rest, st);
      }
    }
    st.cost_calls = model.runs();
  }
  if (order == FlashOrder::Time && flashes.size() <= ExactFlashes) st.exact = true;
  st.ticks = SequenceTicks(flashes, out);
  st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (stats != nullptr) *stats = st;
  return out;
}

}  // namespace fracture
