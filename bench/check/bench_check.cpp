// bench_check.cpp - records per second of kestrel-check, of kestrel-check
// --time and of the preview, on a generated pattern file of a million
// records: a grid over the stage, ten records to a line, two apertures;
// beside md5sum of the same file in the same run, as records per second.
//
//   bench_check [--records N] [--no-time]   (default 1000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "check/pattern_check.h"
#include "check/preview_svg.h"
#include "motion/move_cost.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never runs backwards, so a change to the system time during a run cannot
// distort a figure.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A directory of our own under the system temp dir.
std::filesystem::path MakeScratchDir() {
  // create_directory returns true only when it made the directory itself. A name already taken
  // therefore draws a fresh random one, up to 100 times, and the empty path returned after that is
  // what main tests for.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "kestrel-bench-check-%08x", static_cast<unsigned>(random()));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) {
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
      return dir;
    }
  }
  return {};
}

// Rows of 1000 flashes 16 counts apart; the aperture changes every row.
bool WritePattern(const std::filesystem::path& file, long records) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  for (long i = 0; i < records; ++i) {
    const long column = i % 1000;
    // Record 12345 is column 345 of row 12 and is written as X13800Y480. Rows wrap after 1000, so
    // beyond a million records the grid is walked again from the top.
    const long row = i / 1000 % 1000;
    std::fprintf(f, "X%ldY%ld", column * 40, row * 40);
    // Only the first record of a row names the aperture; the other 999 carry coordinates alone.
    if (column == 0) std::fputs(row % 2 == 0 ? "W100H100A0" : "W60H140A15", f);
    std::fputs(i % 10 == 9 ? ";\r\n" : ";", f);
  }
  // The leading line break ends a last line of fewer than ten records; when the count is a
  // multiple of ten it leaves a blank line before the $.
  std::fputs("\r\n$\r\n", f);
  // Closing flushes what is still buffered, so a failure in that last write also returns false.
  return std::fclose(f) == 0;
}

// Callback for CheckOutput::Targets. The context must be the PreviewData that main stores in
// collect.Context, because the cast cannot check it.
void CountFlash(void* context, const FlashTargets& t) {
  AddPreviewFlash(*static_cast<PreviewData*>(context), t);
}

}  // namespace

int main(int argc, char** argv) {
  long records = 1000000;
  bool time = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
      records = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--no-time") == 0) {
      time = false;
    } else {
      std::fprintf(stderr, "usage: %s [--records N] [--no-time]\n", argv[0]);
      return 2;
    }
  }
  // atol yields 0 for text that is not a number, so such an argument is rejected here too.
  if (records < 1 || records > 100000000) {
    std::fprintf(stderr, "--records must be between 1 and 100000000\n");
    return 2;
  }
  const std::filesystem::path dir = MakeScratchDir();
  if (dir.empty()) {
    std::fprintf(stderr, "no scratch directory\n");
    return 2;
  }
  const std::filesystem::path file = dir / "grid.dat";
  int status = 0;
  if (!WritePattern(file, records)) {
    std::fprintf(stderr, "could not write %s\n", file.c_str());
    status = 2;
  } else {
    std::printf("pattern file: %ld records, %ju bytes\n", records,
                static_cast<std::uintmax_t>(std::filesystem::file_size(file)));
    CheckOptions options;
    options.File = file.string();

    // The yardstick: md5sum reads and hashes the same bytes (best of three).
    double md5 = -1;
    const std::string md5cmd = "md5sum '" + file.string() + "' > /dev/null";
    for (int i = 0; i < 3; ++i) {
      const auto t = Clock::now();
      if (std::system(md5cmd.c_str()) != 0) break;
      const double s = Seconds(t);
      if (md5 < 0 || s < md5) md5 = s;
    }
    if (md5 > 0) {
      std::printf("md5sum:               %.3f s: %.0f records/s\n", md5, static_cast<double>(records) / md5);
    } else {
      std::printf("md5sum:               not run\n");
    }
    auto times = [&](double s) {
      // Static so that the returned pointer outlives the call. Each call overwrites the text, so
      // use it once per printf. With s at 0.5 and md5 at 0.25 it reads " (2.0 times md5sum)".
      static char text[64];
      if (md5 > 0) {
        std::snprintf(text, sizeof text, " (%.1f times md5sum)", s / md5);
      } else {
        text[0] = '\0';
      }
      return text;
    };

    auto start = Clock::now();
    CheckResult r = RunPatternCheck(options, CheckOutput{});
    double s = Seconds(start);
    std::printf("kestrel-check:        %ld exposures in %.2f s: %.0f records/s%s\n",
                static_cast<long>(r.Exposures), s, r.Exposures / s, times(s));

    PreviewData preview;
    if (StartPreview(preview)) {
      CheckOutput collect;
      collect.Context = &preview;
      collect.Targets = CountFlash;
      // Restarted after StartPreview, so the time covers the check with its callback and the SVG
      // writing, but not the preview's setup.
      start = Clock::now();
      r = RunPatternCheck(options, collect);
      std::FILE* svg = std::tmpfile();
      PreviewLegend legend;
      legend.FileName = "grid.dat";
      legend.Exposures = r.Exposures;
      const bool written = svg != nullptr && WritePreviewSvg(preview, legend, svg);
      s = Seconds(start);
      // The position has to be read before fclose, which also deletes the temporary file.
      const long bytes = svg != nullptr ? std::ftell(svg) : 0;
      if (svg != nullptr) std::fclose(svg);
      std::printf("kestrel-preview:      %ld exposures in %.2f s: %.0f records/s%s, %ld bytes of SVG "
                  "(%.1f a flash)%s\n",
                  static_cast<long>(r.Exposures), s, r.Exposures / s, times(s), bytes,
                  static_cast<double>(bytes) / static_cast<double>(r.Exposures), written ? "" : ", FAILED");
      EndPreview(preview);
    }

    if (time) {
      // Set only now, because the same options served the runs above without the time estimate.
      options.Time = true;
      start = Clock::now();
      r = RunPatternCheck(options, CheckOutput{});
      s = Seconds(start);
      std::printf("kestrel-check --time: %ld exposures in %.2f s: %.0f records/s%s; machine time %s "
                  "(%llu ticks)\n",
                  static_cast<long>(r.Exposures), s, r.Exposures / s, times(s), MachineTimeText(r.Ticks).c_str(),
                  static_cast<unsigned long long>(r.Ticks));
    }
  }
  // The per-move cost the flash ordering prices candidates with: the grid's
  // moves in order, each from the state the previous one left.
  {
    MoveState state;
    state.settled = state.quietTick = true;
    state.approachBias = -4;
    state.rampCount = -12;
    state.rampDelay = -11;
    // Matches the 100 by 100 aperture of row 0, so the first move starts with its size already
    // set.
    state.hcur = state.wcur = 100;
    // The cap keeps row below 200, so the largest coordinates, 15984 and 3184, fit the 16-bit
    // fields of the target.
    const long moves = records < 200000 ? records : 200000;
    std::uint64_t ticks = 0;
    const auto start = Clock::now();
    for (long i = 0; i < moves; ++i) {
      const long column = i % 1000;
      const long row = i / 1000 % 1000;
      const std::int16_t size = row % 2 == 0 ? 100 : 60;
      const MoveTarget t{static_cast<std::int16_t>(column * 16), static_cast<std::int16_t>(row * 16), size, size,
                         static_cast<std::int16_t>(row % 2 == 0 ? 0 : 90)};
      // Priced before the next call, which carries the state on to t; swapped, each move would be
      // priced from its own destination.
      ticks += MoveCostTicks(state, t);
      PositionAndFlashTicks(state, t);
    }
    // Each pass makes two calls, hence the division by 2 below: 0.04 s for 200000 moves is 200 ns
    // a pass and prints as 100.
    const double s = Seconds(start);
    std::printf("move cost:            %ld moves priced in %.3f s: %.0f ns a move (%llu ticks)\n", moves, s,
                s / static_cast<double>(moves) * 1e9 / 2, static_cast<unsigned long long>(ticks));
  }
  std::error_code ec;
  // With an error code given, a failed removal is not thrown and leaves the exit status as it was.
  std::filesystem::remove_all(dir, ec);
  return status;
}
