// runs_internal.h - work split into contiguous runs, one thread each, for
// the converter's steps whose result must not depend on the thread count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace fracture {

// Threads for `count` items: one for a small job, else as asked, or the
// machine's up to 8.
inline unsigned ThreadsFor(std::size_t count, unsigned asked) {
  if (count < 4096) return 1;
  return asked != 0 ? asked : std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
}

// Calls fn(t, from, to) for `threads` contiguous runs of [0, count), each
// on a thread of its own (the first on the caller's).
template <typename Fn>
void InRuns(std::size_t count, unsigned threads, Fn fn) {
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(fn, t, count * t / threads, count * (t + 1) / threads);
  fn(0u, std::size_t{0}, count / threads);
  for (std::thread& th : pool) th.join();
}

}  // namespace fracture
