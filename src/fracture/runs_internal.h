// runs_internal.h - work split into contiguous runs, one thread each, for
// the converter's steps whose result must not depend on the thread count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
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
// on a thread of its own (the first on the caller's; a run whose thread
// cannot be started, on the caller's too). What a run throws (bad_alloc)
// is thrown again on the caller's thread once every run has ended.
template <typename Fn>
void InRuns(std::size_t count, unsigned threads, Fn fn) {
  std::vector<std::exception_ptr> failed(threads);
  auto run = [&](unsigned t) {
    try {
      fn(t, count * t / threads, count * (t + 1) / threads);
    } catch (...) {
      failed[t] = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  std::vector<unsigned> here = {0};
  for (unsigned t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(run, t);
    } catch (...) {
      here.push_back(t);
    }
  }
  for (unsigned t : here) run(t);
  for (std::thread& th : pool) th.join();
  for (const std::exception_ptr& e : failed) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace fracture
