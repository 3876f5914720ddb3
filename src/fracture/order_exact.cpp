// order_exact.cpp - the order of least chained ticks for a few flashes.
//
// A move's ticks depend on the flash before it and the overshoot that
// flash was left with, and the overshoot it leaves depends on them too; so
// the least time to have written a set of flashes, ending at one of them
// with a given overshoot, follows from the sets one smaller (Held and
// Karp's recursion with the overshoot beside the last flash).
#include <algorithm>

#include "fracture/order_internal.h"

namespace fracture::order_internal {

std::vector<std::uint32_t> ExactOrder(const MoveModel& model) {
  const std::uint32_t n = model.size();
  if (n == 0) return {};
  // Every move once: from each flash (and the start) with each overshoot.
  const std::size_t moves = static_cast<std::size_t>(n + 1) * Overshoots * n;
  std::vector<std::uint32_t> ticks(moves);
  std::vector<std::uint8_t> overAfter(moves);
  auto at = [n](std::uint32_t from, int over, std::uint32_t to) {
    return (static_cast<std::size_t>(from) * Overshoots + static_cast<std::size_t>(over)) * n + to;
  };
  for (std::uint32_t from = 0; from <= n; ++from) {
    for (int over = 0; over < (from == n ? 1 : Overshoots); ++over) {
      for (std::uint32_t to = 0; to < n; ++to) {
        if (to == from) continue;
        int after = 0;
        ticks[at(from, over, to)] = model.Ticks(from, over, to, after);
        // A flash ends 0 .. 5 counts past its target (the order's tests pin it).
        overAfter[at(from, over, to)] = static_cast<std::uint8_t>(std::clamp(after, 0, Overshoots - 1));
      }
    }
  }
  // best[(set * n + last) * Overshoots + over]: least ticks to have written
  // the set, ending at `last` with `over`; from: the state before it.
  constexpr std::uint32_t None = UINT32_MAX;
  const std::size_t sets = std::size_t{1} << n;
  const std::size_t states = sets * n * Overshoots;
  std::vector<std::uint32_t> best(states, None), from(states, None);
  auto state = [n](std::size_t set, std::uint32_t last, int over) {
    return (set * n + last) * Overshoots + static_cast<std::size_t>(over);
  };
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::size_t s = state(std::size_t{1} << j, j, overAfter[at(n, 0, j)]);
    best[s] = ticks[at(n, 0, j)];
  }
  for (std::size_t set = 1; set < sets; ++set) {
    for (std::uint32_t last = 0; last < n; ++last) {
      if ((set >> last & 1) == 0) continue;
      for (int over = 0; over < Overshoots; ++over) {
        const std::size_t s = state(set, last, over);
        if (best[s] == None) continue;
        for (std::uint32_t j = 0; j < n; ++j) {
          if ((set >> j & 1) != 0) continue;
          const std::size_t m = at(last, over, j);
          const std::size_t t = state(set | std::size_t{1} << j, j, overAfter[m]);
          const std::uint32_t cost = best[s] + ticks[m];
          if (cost < best[t]) {
            best[t] = cost;
            from[t] = static_cast<std::uint32_t>(s);
          }
        }
      }
    }
  }
  // The job's end counts: the final configuration from the last flash.
  std::size_t end = None;
  std::uint64_t least = UINT64_MAX;
  for (std::uint32_t last = 0; last < n; ++last) {
    for (int over = 0; over < Overshoots; ++over) {
      const std::size_t s = state(sets - 1, last, over);
      if (best[s] == None) continue;
      const std::uint64_t total = std::uint64_t{best[s]} + model.EndTicks(last);
      if (total < least) {
        least = total;
        end = s;
      }
    }
  }
  std::vector<std::uint32_t> order;
  for (std::size_t s = end; s != None; s = from[s]) order.push_back(static_cast<std::uint32_t>(s / Overshoots % n));
  std::reverse(order.begin(), order.end());
  return order;
}

}  // namespace fracture::order_internal
