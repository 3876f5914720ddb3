// against_cyclictest.cpp - the tick source beside cyclictest: both at the same
// priority and interval at the same time, idle and with every core loaded by
// stress-ng, with and without real-time priority; per phase the p99, p99.9
// and maximum latency of both and their ratios (the tick's to its handler's
// start, and to its thread's wake-up, where cyclictest measures its own), and
// the time spent in the tick (median, p99, maximum).
#include "against_cyclictest.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/pc.h"
#include "motion/axis_registers.h"
#include "motion/tick.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Filled by the tick; sized before the timer starts.
std::vector<std::int64_t> latencyNs;  // deadline to the handler's start
std::vector<std::int64_t> wakeNs;     // deadline to the tick thread's wake-up
std::vector<std::int64_t> inTickNs;
std::atomic<std::size_t> sampleCount{0};

void MeasuredTick() {
  const std::int64_t start = NowNs();
  ControllerTick();
  const std::int64_t end = NowNs();
  const std::size_t i = sampleCount.load(std::memory_order_relaxed);
  if (i < latencyNs.size()) {
    latencyNs[i] = start - host::CurrentDeadlineNs();
    wakeNs[i] = host::CurrentWakeNs() - host::CurrentDeadlineNs();
    inTickNs[i] = end - start;
    sampleCount.store(i + 1, std::memory_order_relaxed);
  }
}

bool Have(const char* program) {
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The value at or below which a fraction p of the sorted samples lie.
std::int64_t Quantile(const std::vector<std::int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  auto rank = static_cast<std::size_t>(p * static_cast<double>(sorted.size()) + 0.999999);
  rank = std::clamp<std::size_t>(rank, 1, sorted.size());
  return sorted[rank - 1];
}

struct Latencies {
  std::int64_t p99 = 0, p999 = 0, max = 0;  // microseconds
  std::uint64_t samples = 0;
};

Latencies FromHistogram(const std::vector<std::uint64_t>& counts, std::uint64_t overflows, std::int64_t max) {
  Latencies l;
  std::uint64_t total = overflows;
  for (std::uint64_t c : counts) total += c;
  l.samples = total;
  l.max = max;
  auto at = [&](double p) -> std::int64_t {
    const auto want = static_cast<std::uint64_t>(p * static_cast<double>(total) + 0.999999);
    std::uint64_t sum = 0;
    for (std::size_t us = 0; us < counts.size(); ++us) {
      sum += counts[us];
      if (sum >= want) return static_cast<std::int64_t>(us);
    }
    return max;
  };
  l.p99 = at(0.99);
  l.p999 = at(0.999);
  return l;
}

// cyclictest's histogram output: "NNNNNN CCCCCC" lines, then "# Max Latencies: M".
bool ParseCyclictest(const std::string& out, Latencies& l) {
  std::vector<std::uint64_t> counts;
  std::uint64_t overflows = 0;
  long long max = -1;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    const std::string line = out.substr(at, nl - at);
    at = nl + 1;
    unsigned long long us = 0, count = 0;
    if (std::sscanf(line.c_str(), "%llu %llu", &us, &count) == 2 && line[0] != '#') {
      if (counts.size() <= us) counts.resize(us + 1);
      counts[us] += count;
    } else if (std::sscanf(line.c_str(), "# Max Latencies: %lld", &max) == 1) {
    } else if (std::sscanf(line.c_str(), "# Histogram Overflows: %llu", &count) == 1) {
      overflows = count;
    }
  }
  if (max < 0 || counts.empty()) return false;
  l = FromHistogram(counts, overflows, max);
  return true;
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The first n latencies in whole microseconds, as cyclictest counts them, sorted.
std::vector<std::int64_t> SortedMicroseconds(const std::vector<std::int64_t>& ns, std::size_t n) {
  std::vector<std::int64_t> us(ns.begin(), ns.begin() + static_cast<long>(n));
  for (auto& v : us) v = std::max<std::int64_t>(v, 0) / 1000;
  std::sort(us.begin(), us.end());
  return us;
}

// Prints one measure of both and returns the ratio, or -1 with no cyclictest figure.
double Ratio(const char* phase, const char* what, std::int64_t tick, std::int64_t cyclic) {
  if (cyclic > 0) {
    const double ratio = static_cast<double>(tick) / static_cast<double>(cyclic);
    std::printf("%-14s %-10s tick %6lld us   cyclictest %6lld us   ratio %.2f\n", phase, what,
                static_cast<long long>(tick), static_cast<long long>(cyclic), ratio);
    return ratio;
  }
  std::printf("%-14s %-10s tick %6lld us   cyclictest %6lld us   ratio -\n", phase, what,
              static_cast<long long>(tick), static_cast<long long>(cyclic));
  return -1;
}

// The measures compared, in the order they are printed.
constexpr const char* Measures[] = {"p99", "p99.9", "max", "wake p99", "wake p99.9"};
constexpr std::size_t MeasureCount = std::size(Measures);
using PhaseRatios = std::array<double, MeasureCount>;

bool RunPhase(const char* phase, bool realTime, bool loaded, int seconds, PhaseRatios& ratios) {
  pid_t stress = -1;
  if (loaded) {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    stress = Spawn({"stress-ng", "--quiet", "--cpu", std::to_string(cpus), "--timeout",
                    std::to_string(seconds + 3) + "s"});
    if (stress < 0) {
      std::printf("%s: stress-ng could not be started\n", phase);
      return false;
    }
    sleep(1);  // let the load reach every core
  }

  // cyclictest turns a priority of 0 into a real-time 2: name the policy.
  const std::string policy =
      realTime ? "-p " + std::to_string(sched_get_priority_min(SCHED_FIFO)) : std::string("--policy=other");
  const std::string cmd =
      "cyclictest -q " + policy + " -i 2500 -t 1 -h 20000 -D " + std::to_string(seconds) + "s 2>/dev/null";
  std::FILE* cyclic = popen(cmd.c_str(), "r");

  const auto periods = static_cast<std::size_t>(seconds) * 400 + 4000;
  latencyNs.assign(periods, 0);
  wakeNs.assign(periods, 0);
  inTickNs.assign(periods, 0);
  sampleCount.store(0);
  host::AskRealTimePriority(realTime);
  host::StartTickSource(host::TickSource::RealTime);
  ResetTickState();
  ResetAxisRegisters();
  StartFastTimer(400, &MeasuredTick);
  // The foreground busier than a job keeps it: after every tick the stage
  // tests of a polling pass and a disabled section (a job has one for each
  // WaitTicks and Y approach).
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    (void)XReached(16);
    (void)XReached(1);
    (void)YReached(0);
    host::DisableInterrupts();
    Axes.waitCount = Axes.waitCount.load();
    host::EnableInterrupts();
    host::WaitPoint();
  }
  StopFastTimer();
  const bool gotFifo = host::TickThreadRealTime();
  const std::uint64_t late = host::MissedDeadlines();
  host::StopTickSource();

  std::string out;
  if (cyclic != nullptr) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, cyclic)) > 0;) out.append(buf, n);
    pclose(cyclic);
  }
  if (stress > 0) {
    kill(stress, SIGTERM);
    waitpid(stress, nullptr, 0);
  }

  const std::size_t n = std::min(sampleCount.load(), latencyNs.size());
  const std::vector<std::int64_t> lat = SortedMicroseconds(latencyNs, n);
  const std::vector<std::int64_t> wake = SortedMicroseconds(wakeNs, n);
  std::vector<std::int64_t> in(inTickNs.begin(), inTickNs.begin() + static_cast<long>(n));
  std::sort(in.begin(), in.end());
  Latencies c;
  if (!ParseCyclictest(out, c)) {
    std::printf("%s: no histogram from cyclictest\n", phase);
    return false;
  }
  std::printf("%-14s %zu ticks (SCHED_FIFO %s, %llu late), cyclictest %llu wake-ups\n", phase, n,
              gotFifo ? "yes" : "no", static_cast<unsigned long long>(late),
              static_cast<unsigned long long>(c.samples));
  ratios[0] = Ratio(phase, Measures[0], Quantile(lat, 0.99), c.p99);
  ratios[1] = Ratio(phase, Measures[1], Quantile(lat, 0.999), c.p999);
  ratios[2] = Ratio(phase, Measures[2], lat.empty() ? 0 : lat.back(), c.max);
  // The thread's own wake-up, measured where cyclictest measures its own.
  ratios[3] = Ratio(phase, Measures[3], Quantile(wake, 0.99), c.p99);
  ratios[4] = Ratio(phase, Measures[4], Quantile(wake, 0.999), c.p999);
  std::printf("%-14s in-tick median %lld ns   p99 %lld ns   max %lld ns\n", phase,
              static_cast<long long>(Quantile(in, 0.5)), static_cast<long long>(Quantile(in, 0.99)),
              static_cast<long long>(in.empty() ? 0 : in.back()));
  std::fflush(stdout);
  return true;
}

}  // namespace

int AgainstCyclictest(int seconds, int runs) {
  bool missing = false;
  if (!Have("cyclictest")) {
    std::printf("cyclictest not found: install rt-tests (apt-get install rt-tests)\n");
    missing = true;
  }
  if (!Have("stress-ng")) {
    std::printf("stress-ng not found: install stress-ng (apt-get install stress-ng)\n");
    missing = true;
  }
  if (missing) return 2;

  // Real-time priority only where this user may have it.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  const bool mayFifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  if (mayFifo) {
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  } else {
    std::printf("SCHED_FIFO not permitted here: the real-time phases are left out\n");
  }
  std::printf("tick source and cyclictest side by side, 2.5 ms interval, %d s a phase, %d run%s\n", seconds,
              runs, runs == 1 ? "" : "s");
  struct Phase {
    const char* name;
    bool realTime, loaded;
    std::vector<PhaseRatios> runs;
  };
  std::vector<Phase> phases;
  if (mayFifo) {
    phases.push_back({"fifo idle", true, false, {}});
    phases.push_back({"fifo loaded", true, true, {}});
  }
  phases.push_back({"normal idle", false, false, {}});
  phases.push_back({"normal loaded", false, true, {}});
  bool ok = true;
  // Runs one after another, every phase in each: the machine's load drifts
  // over minutes, and each phase meets every stretch of it.
  for (int run = 1; run <= runs; ++run) {
    if (runs > 1) std::printf("run %d of %d\n", run, runs);
    for (Phase& p : phases) {
      PhaseRatios r{};
      if (RunPhase(p.name, p.realTime, p.loaded, seconds, r)) {
        p.runs.push_back(r);
      } else {
        ok = false;
      }
    }
  }
  if (runs > 1) {
    // The median ratio of the runs, with the lowest and highest beside it.
    std::printf("median ratio of %d runs (lowest - highest)\n", runs);
    for (const Phase& p : phases) {
      for (std::size_t m = 0; m < MeasureCount; ++m) {
        std::vector<double> v;
        for (const PhaseRatios& r : p.runs) {
          if (r[m] >= 0) v.push_back(r[m]);
        }
        if (v.empty()) continue;
        std::sort(v.begin(), v.end());
        const double median = v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        std::printf("%-14s %-10s ratio %.2f   (%.2f - %.2f)\n", p.name, Measures[m], median, v.front(), v.back());
      }
    }
  }
  return ok ? 0 : 1;
}
