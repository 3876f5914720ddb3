// main.cpp - pre-scan benchmark: a generated pattern file of a million records
// or more, pre-scanned as the E command does; throughput, peak memory, and
// `wc -l` on the same file in the same run, with the ratio of the two times.
// Without a records-per-line count both shapes run: one and four to a line.
//
// Usage: bench_prescan [records] [records-per-line]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/regions.h"
#include "datafile/file_slot.h"
#include "datafile/reader.h"
#include "host/console.h"
#include "state/job_state.h"

namespace {

using Clock = std::chrono::steady_clock;

long PeakKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Records in the style of a label file: a full first record, then X and Y
// only, several to a line, a comment at the top and "$" at the end.
std::uintmax_t Generate(const std::string& path, long records, int perLine) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fputs("\"Generated pattern for the pre-scan benchmark\r\n", f);
  std::fputs("X1000Y1000H100W100A0;\r\n", f);
  char rec[32];
  for (long i = 1; i < records; ++i) {
    // resolution digits 0 and 5 only, inside the stage: no format errors
    const long x = 1000 + (i * 35) % 38000;
    const long y = ((i / 97) % 7998) * 5;
    const int n = std::snprintf(rec, sizeof rec, "X%ldY%ld;", x, y);
    std::fwrite(rec, 1, static_cast<std::size_t>(n), f);
    if (i % perLine == 0) std::fputs("\r\n", f);
  }
  std::fputs("\r\n$\r\n", f);
  std::fclose(f);
  return std::filesystem::file_size(path);
}

double PrescanOnce(const std::string& path, std::int32_t& count) {
  InitFileSlot(DataFile, path);
  DataFile.Mode = 'I';
  OpenFileSlot(DataFile);
  if (!DataFile.IsOpen) return -1;
  const auto start = Clock::now();
  PrescanDataFile(count);
  const double s = Seconds(start);
  CloseFileSlot(DataFile);
  return s;
}

// Best of three: the shell's start is part of each run.
double WcSeconds(const std::string& path) {
  const std::string wc = "wc -l < '" + path + "' > /dev/null";
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    if (std::system(wc.c_str()) != 0) return -1;
    const double s = Seconds(start);
    if (best < 0 || s < best) best = s;
  }
  return best;
}

bool RunShape(const std::string& dir, long records, int perLine) {
  const std::string path = dir + "/bench.pat";
  const std::uintmax_t bytes = Generate(path, records, perLine);
  if (bytes == 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }

  const long peakBefore = PeakKb();
  std::int32_t count = 0;
  const double first = PrescanOnce(path, count);
  const long peakAfterFirst = PeakKb();
  std::string errors = "?";
  for (int row = 1; row <= host::ScreenRows; ++row) {
    const std::string text = host::RowText(row);
    const std::size_t at = text.find("Syntax errors       : ");
    if (at != std::string::npos) errors = text.substr(at + 22, text.find(' ', at + 22) - at - 22);
  }
  std::int32_t again = 0;
  const double second = PrescanOnce(path, again);
  const long peakAfterSecond = PeakKb();
  if (first < 0 || second < 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  const double best = first < second ? first : second;
  const double wcSeconds = WcSeconds(path);

  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("file            : %.1f MB, %ld records, %d per line\n", mb, records, perLine);
  std::printf("exposures       : %d counted (%d on the second scan), %s syntax errors\n", count, again,
              errors.c_str());
  std::printf("pre-scan        : %.3f s best of 2  (%.3f s, %.3f s)\n", best, first, second);
  std::printf("throughput      : %.1f MB/s, %.0f records/s\n", mb / best, static_cast<double>(count) / best);
  std::printf("peak memory     : %ld kB before, %ld kB after one scan, %ld kB after two\n", peakBefore,
              peakAfterFirst, peakAfterSecond);
  if (wcSeconds > 0) {
    std::printf("wc -l           : %.3f s best of 3 (%.1f MB/s)\n", wcSeconds, mb / wcSeconds);
    std::printf("ratio           : %.2f  (pre-scan over wc -l, %d per line; goal at most 3)\n", best / wcSeconds,
                perLine);
  } else {
    std::printf("wc -l           : not run\n");
  }
  std::fflush(stdout);
  return count == records;
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int perLine = argc > 2 ? std::atoi(argv[2]) : 0;
  if (records < 1 || perLine < 0) {
    std::fprintf(stderr, "usage: bench_prescan [records] [records-per-line]\n");
    return 2;
  }

  std::string dir = (std::filesystem::temp_directory_path() / "kestrel-prescan-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  host::StartScriptedConsole();
  Regions = new ScreenRegions();
  Regions->Select(1);

  bool ok = true;
  if (perLine > 0) {
    ok = RunShape(dir, records, perLine);
  } else {
    ok = RunShape(dir, records, 1) && ok;
    ok = RunShape(dir, records, 4) && ok;
  }
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
