// bench_tick.cpp - the real-time tick source at 400 Hz: mean rate, the
// tick-to-tick intervals, the time spent inside each tick, late ticks, and
// the CPU the process uses while the foreground sits in WaitTicks.
//
//   bench_tick [--seconds N]   (default 10)
//   bench_tick --against-cyclictest [--seconds N] [--runs N]   (default 20 s a phase, 1 run)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "against_cyclictest.h"
#include "host/pc.h"
#include "motion/axis_registers.h"
#include "motion/tick.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both vectors are written by the tick while the timer runs, so they must not be resized until it
// has stopped: that could move the storage under the tick.
std::vector<Clock::time_point> stamps;  // sized before the timer starts
std::vector<double> inTickNs;           // the same size
// The number of leading entries that are filled. Only the tick advances it, and main sets nothing
// here.
std::atomic<std::size_t> stampCount{0};

// Wraps ControllerTick with two clock readings. The stamp is taken before the call, so the
// intervals run from start to start. Once the vectors are full the controller still ticks, but
// nothing more is recorded.
void StampedTick() {
  const std::size_t i = stampCount.load(std::memory_order_relaxed);
  const Clock::time_point start = Clock::now();
  ControllerTick();
  if (i < stamps.size()) {
    stamps[i] = start;
    inTickNs[i] = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    // Raised only after both entries are written, so an index below the count refers to a complete
    // sample.
    stampCount.store(i + 1, std::memory_order_relaxed);
  }
}

// Interpolates between the two nearest ranks and needs ascending input. For 1, 2, 3, 4 and p =
// 0.5, the position is 1.5, so the result lies halfway between 2 and 3, at 2.5.
double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const double at = p * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(at));
  // Clamped so that p = 1, or a single sample, does not read past the end.
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - static_cast<double>(lo));
}

}  // namespace

int main(int argc, char** argv) {
  // Zero means not given; the default depends on the mode, which is known only after all arguments
  // are read.
  double seconds = 0;
  int runs = 1;
  bool against = false;
  for (int i = 1; i < argc; ++i) {
    // An option that lacks its value fails this test and ends in the usage message.
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--against-cyclictest") == 0) {
      against = true;
    } else {
      std::fprintf(stderr, "usage: %s [--against-cyclictest [--runs N]] [--seconds N]\n", argv[0]);
      return 2;
    }
  }
  if (seconds == 0) seconds = against ? 20 : 10;
  if (against) {
    if (seconds < 1 || seconds > 600) {
      std::fprintf(stderr, "--seconds must be between 1 and 600\n");
      return 2;
    }
    if (runs < 1 || runs > 20) {
      std::fprintf(stderr, "--runs must be between 1 and 20\n");
      return 2;
    }
    // The cast drops any fraction, so 1.9 becomes 1 s a phase; the range check above keeps the
    // result at 1 or more.
    return AgainstCyclictest(static_cast<int>(seconds), runs);
  }
  // Written as a negation so that NaN, which atof can return, is refused too.
  if (!(seconds > 0) || seconds > 3600) {
    std::fprintf(stderr, "--seconds must be between 0 and 3600\n");
    return 2;
  }

  constexpr double NominalHz = 1193182.0 / 2983;  // 399.994
  // Ten seconds give 3999.94, rounded to 4000 ticks.
  const auto ticksWanted = static_cast<long>(std::lround(seconds * NominalHz));
  // The spare entries hold ticks that arrive between starting the timer and the wait, or between
  // the wait and the stop.
  stamps.resize(static_cast<std::size_t>(ticksWanted) + 1000);
  inTickNs.resize(stamps.size());

  host::StartTickSource(host::TickSource::RealTime);
  // Both resets come before the timer starts, so they do not run alongside ControllerTick.
  ResetTickState();
  ResetAxisRegisters();
  StartFastTimer(400, &StampedTick);

  // std::clock counts the CPU time of all threads in the process, so the tick thread's work is
  // included along with the waiting.
  const std::clock_t cpu0 = std::clock();
  const auto wall0 = Clock::now();
  for (long left = ticksWanted; left > 0;) {
    // WaitTicks is given a 16-bit count, so long waits are split: 100 s is 39999 ticks, waited as
    // 30000 and then 9999.
    const auto n = static_cast<std::int16_t>(std::min<long>(left, 30000));
    WaitTicks(n);
    left -= n;
  }
  const auto wall1 = Clock::now();
  const std::clock_t cpu1 = std::clock();

  StopFastTimer();
  host::StopTickSource();

  const std::size_t n = stampCount.load();
  // One interval needs two stamps; with none, n - 1 below would wrap around to a huge size.
  if (n < 2) {
    std::printf("too few ticks (%zu)\n", n);
    return 1;
  }
  std::vector<double> intervals;  // milliseconds
  intervals.reserve(n - 1);
  for (std::size_t i = 1; i < n; ++i) {
    intervals.push_back(std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count());
  }
  const double span = std::chrono::duration<double>(stamps[n - 1] - stamps[0]).count();
  double maxDeviation = 0;
  // Measured from a flat 2.5 ms, while the nominal period is about 2.50004 ms.
  for (double v : intervals) maxDeviation = std::max(maxDeviation, std::fabs(v - 2.5));
  // Percentile needs this order, and front and back then give the minimum and maximum.
  std::sort(intervals.begin(), intervals.end());

  const double wall = std::chrono::duration<double>(wall1 - wall0).count();
  const double cpu = static_cast<double>(cpu1 - cpu0) / CLOCKS_PER_SEC;
  std::printf("tick source      real time, SCHED_FIFO %s\n", host::TickThreadRealTime() ? "yes" : "no (not permitted)");
  std::printf("ticks            %zu in %.3f s\n", n, span);
  // n stamps enclose n - 1 periods: 4001 stamps over 10 s give 400 Hz, which is +15.1 ppm against
  // nominal.
  std::printf("mean rate        %.3f Hz (nominal %.3f Hz, %+.1f ppm)\n", (n - 1) / span, NominalHz,
              ((n - 1) / span / NominalHz - 1) * 1e6);
  std::printf("interval median  %.4f ms\n", Percentile(intervals, 0.5));
  std::printf("interval p99     %.4f ms\n", Percentile(intervals, 0.99));
  std::printf("interval p99.9   %.4f ms\n", Percentile(intervals, 0.999));
  std::printf("interval min/max %.4f / %.4f ms\n", intervals.front(), intervals.back());
  std::printf("max |dev| 2.5 ms %.4f ms\n", maxDeviation);
  // Only the first n entries are taken; the unused rest are zeros and would pull the percentiles
  // down.
  std::vector<double> inTick(inTickNs.begin(), inTickNs.begin() + static_cast<long>(n));
  std::sort(inTick.begin(), inTick.end());
  std::printf("in-tick median   %.0f ns\n", Percentile(inTick, 0.5));
  std::printf("in-tick p99      %.0f ns\n", Percentile(inTick, 0.99));
  std::printf("in-tick max      %.0f ns\n", inTick.back());
  std::printf("late ticks       %llu (deadline missed by more than a period)\n",
              static_cast<unsigned long long>(host::MissedDeadlines()));
  std::printf("WaitTicks(%ld)   %.3f s wall, %.3f s process CPU (%.2f %%)\n", ticksWanted, wall, cpu,
              wall > 0 ? 100 * cpu / wall : 0);
  return 0;
}
