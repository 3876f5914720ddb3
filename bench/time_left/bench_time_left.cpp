// bench_time_left.cpp - the one time left on a real-time job: the program's
// own job loop on the real-time tick, with its status file on a scratch
// directory (KSL_NET_LOCAL=1) and rows below the screen. After every
// exposure the figure the rows show and the one the status file carries are
// noted; at the end each is set beside the job's real end. Records far apart
// and close, with apertures that change, so the pace is anything but even.
//
//   bench_time_left [records] [--fifo]
//
// The foreground runs at normal priority, as an operator's program does;
// --fifo puts it at SCHED_FIFO where permitted (bench_estimate's second
// case), which takes a busy machine's scheduling out of the comparison.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/bench_support.h"
#include "host/console.h"
#include "records/status_file.h"

namespace {

namespace fs = std::filesystem;

constexpr double SecondsPerPeriod = 0.00250004;

struct Said {
  int rowsSeconds;          // the rows' "left ~h:mm:ss"
  std::uint32_t fileLeft;   // the status file's, periods
  std::uint32_t fileElapsed;
};
std::vector<Said> said;
std::string statusPath;

int RowsSeconds() {
  const std::string line = host::StatusLineText(1);
  const std::size_t at = line.find("left ~");
  int h = 0, m = 0, s = 0;
  if (at == std::string::npos || std::sscanf(line.c_str() + at + 6, "%d:%d:%d", &h, &m, &s) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

bool ReadStatus(StatusSnapshot& snap) {
  std::ifstream in(statusPath, std::ios::binary);
  std::uint8_t raw[StatusFileSize];
  if (!in.read(reinterpret_cast<char*>(raw), StatusFileSize)) return false;
  return DecodeStatusRecords(raw, snap) == StatusDecode::Ok;
}

// As the next record's targets are loaded: what was said after the last exposure.
void NoteWhatIsSaid() {
  StatusSnapshot snap;
  if (!ReadStatus(snap) || snap.Progress.ExposuresDone == 0) return;
  said.push_back({RowsSeconds(), snap.Progress.Facts.LeftPeriods, snap.Progress.Facts.ElapsedPeriods});
}

}  // namespace

int main(int argc, char** argv) {
  int records = 20;
  bool fifoAsked = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--fifo") {
      fifoAsked = true;
    } else {
      records = std::atoi(argv[i]);
    }
  }
  const fs::path dir = bench_support::MakeScratchDir("time-left");
  if (dir.empty() || records < 2) {
    std::fprintf(stderr, "usage: bench_time_left [records (at least 2)] [--fifo]\n");
    return 2;
  }
  {
    std::ofstream out(dir / "pat.dat", std::ios::binary);
    for (int i = 0; i < records; ++i) {
      out << 'X' << (i % 3 == 0 ? 36000 : 2000 + 700 * (i % 40)) << 'Y' << 3000 + 900 * (i % 5) << 'W'
          << 100 + 50 * (i % 7) << 'H' << 200 + 100 * (i % 4) << 'A' << (i % 6 == 0 ? 45 : 0) << ";\r\n";
    }
    out << "$\r\n";
  }
  statusPath = (dir / "KSL_1600.NET").string();
  setenv("KSL_NET", (dir.string() + "/").c_str(), 1);
  setenv("KSL_NET_LOCAL", "1", 1);
  fs::current_path(dir);
  sched_param fifo{};
  fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
  const bool fifoUsed = fifoAsked && pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;

  std::printf("%d records on the real-time tick (foreground %s)\n", records,
              fifoUsed ? "at SCHED_FIFO" : "at normal priority");
  std::fflush(stdout);
  JobMachine machine;
  machine.TargetsLoaded = NoteWhatIsSaid;
  bench_support::RealTimeJob((dir / "pat.dat").string(), false, machine, 40);
  StatusSnapshot end;
  if (!ReadStatus(end) || end.Progress.Facts.State != StatusJobState::Ended || said.empty()) {
    std::printf("the status file did not show the job's end\n");
    return 1;
  }
  const double jobEnd = end.Progress.Facts.ElapsedPeriods * SecondsPerPeriod;
  std::printf("job: %d exposures, %.1f s of machine time from its start to its end\n",
              end.Progress.ExposuresDone, jobEnd);
  std::printf("%8s %10s %10s %10s %9s %7s\n", "exposure", "rows left", "file left", "real left", "error",
              "of left");
  double worstPercent = 0, worstRows = 0;
  for (std::size_t k = 0; k < said.size(); ++k) {
    const Said& s = said[k];
    const double fileLeft = s.fileLeft * SecondsPerPeriod;
    const double realLeft = jobEnd - s.fileElapsed * SecondsPerPeriod;
    const double error = fileLeft - realLeft;
    const double percent = realLeft > 0 ? 100.0 * std::fabs(error) / realLeft : 0;
    worstPercent = std::max(worstPercent, percent);
    worstRows = std::max(worstRows, std::fabs(s.rowsSeconds - fileLeft));
    std::printf("%8zu %9ds %9.1fs %9.1fs %+8.2fs %6.2f%%\n", k + 1, s.rowsSeconds, fileLeft, realLeft, error,
                percent);
  }
  std::printf("largest difference of the rows from the status file: %.1f s (goal: a few seconds; the rows "
              "show whole seconds)\n",
              worstRows);
  std::printf("largest error against the job's real end, from the first exposure on: %.2f %% of the time "
              "then left (goal: at most 2 %%)\n",
              worstPercent);
  std::error_code ec;
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir, ec);
  return worstPercent <= 2.0 && worstRows <= 3.0 ? 0 : 1;
}
