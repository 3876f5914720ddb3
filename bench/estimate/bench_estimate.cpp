// bench_estimate.cpp - the machine time kestrel-check --time estimates against
// the same job run by the program's own job loop on the real-time tick: an
// empty file and the pattern-data shapes of the checker's tests, ticks of
// each and their difference. The job runs twice: with the foreground at
// normal priority, and (where permitted) at SCHED_FIFO, which takes the
// scheduling of a busy machine out of the comparison.
//
//   bench_estimate
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "../common/bench_support.h"
#include "app/job.h"
#include "state/job_state.h"
#include "check/pattern_check.h"
#include "console/regions.h"
#include "datafile/file_slot.h"
#include "host/console.h"
#include "host/pc.h"
#include "motion/axis_registers.h"
#include "motion/interrupts.h"
#include "motion/range.h"
#include "motion/tick.h"

namespace {

// The program's job on the real-time tick, without its records.
std::uint64_t RealTimeJob(const std::string& file, bool mirror) {
  JobMachine machine;
  machine.Records = false;
  return bench_support::RealTimeJob(file, mirror, machine);
}

std::uint64_t Estimate(const std::string& file, bool mirror) {
  CheckOptions options;
  options.File = file;
  options.Mirror = mirror;
  options.Time = true;
  return RunPatternCheck(options, CheckOutput{}).Ticks;
}

}  // namespace

int main() {
  std::string labelLike;
  for (int row = 0; row < 4; ++row) {
    for (int dot = 0; dot < 6; ++dot) {
      labelLike += "X" + std::to_string(20000 + 400 * dot) + "Y" + std::to_string(30000 - 400 * row) +
                   (row == 0 && dot == 0 ? "H100W100A0;" : ";");
    }
    labelLike += "\r\n";
  }
  struct Case {
    const char* name;
    std::string data;
    bool mirror;
  } cases[] = {
      {"empty", "", false},
      {"records", "X1000Y2000;\r\nX2000Y1000W100H100A15;\r\nX500Y3000;\r\n$\r\n", false},
      {"mirrored", "X1000Y2000;\r\nX2000Y1000W100H100A15;\r\nX500Y3000;\r\n$\r\n", true},
      {"label-like rows", labelLike + "$\r\n", false},
      {"long field", "X123456;\r\n$\r\n", false},
      {"missing end mark", "X1000Y2000;\r\nW100;\r\n", false},
      {"turned aperture", "X10000Y20000W400H1000A0;\r\nA1;\r\n$\r\n", true},
  };
  const std::filesystem::path dir = bench_support::MakeScratchDir("estimate");
  if (dir.empty()) {
    std::fprintf(stderr, "no scratch directory\n");
    return 1;
  }
  sched_param fifo{};
  fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
  sched_param normal{};
  const bool mayFifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);

  std::printf("%-18s %10s %6s %14s %6s %10s\n", "file", "real-time", "diff", "real-time FIFO", "diff",
              "--time");
  int worst = 0, worstFifo = 0;
  for (const Case& c : cases) {
    const std::string file = (dir / "pat.dat").string();
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(c.data.data(), 1, c.data.size(), f);
    std::fclose(f);
    const std::uint64_t real = RealTimeJob(file, c.mirror);
    std::uint64_t realFifo = 0;
    if (mayFifo) {
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
      realFifo = RealTimeJob(file, c.mirror);
      pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    }
    const std::uint64_t estimate = Estimate(file, c.mirror);
    const long long diff = static_cast<long long>(real) - static_cast<long long>(estimate);
    const long long diffFifo = static_cast<long long>(realFifo) - static_cast<long long>(estimate);
    worst = std::max(worst, static_cast<int>(std::llabs(diff)));
    if (mayFifo) worstFifo = std::max(worstFifo, static_cast<int>(std::llabs(diffFifo)));
    std::printf("%-18s %10llu %+6lld %14llu %+6lld %10llu\n", c.name, static_cast<unsigned long long>(real),
                diff, static_cast<unsigned long long>(realFifo), mayFifo ? diffFifo : 0,
                static_cast<unsigned long long>(estimate));
    std::fflush(stdout);
  }
  std::printf("largest difference %d ticks, with the foreground at SCHED_FIFO %s (goal: at most 2)\n", worst,
              mayFifo ? std::to_string(worstFifo).c_str() : "not permitted");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
