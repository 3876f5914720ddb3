// bench_order.cpp - the flash orders of the fracture bench.
#include "bench_order.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "check/pattern_check.h"
#include "fracture/flashes.h"
#include "fracture/order.h"
#include "fracture/scale.h"
#include "gds/writer.h"
#include "kestrel-fracture/kestrel_fracture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is changed, so a span cannot come out
// negative.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

// Builds the layout in memory, saves it in a fresh temporary directory and calls the tool's entry
// point inside this process. Only that call is timed, so building and saving the input stay out of
// the figure.
void TimeTool(long figures, const std::vector<fracture::Ring>& rings, std::vector<ToolRow>& rows) {
  ToolRow row;
  row.figures = figures;
  std::random_device random;
  char name[64];
  std::snprintf(name, sizeof name, "kestrel-bench-tool-%08x", static_cast<unsigned>(random()));
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::error_code ec;
  // This returns false for a directory that already exists as well as on an error, so a name clash
  // leaves no row instead of reusing another run's files.
  if (!std::filesystem::create_directory(dir, ec)) return;
  std::string bytes;
  gds::Writer w(bytes);
  const gds::Timestamps t = gds::TimestampsOf(2026, 1, 1, 0, 0, 0);
  w.BeginLibrary("BENCH", 1e-3, fracture::kMetersPerCount, t);  // one count a database unit
  w.BeginCell("TOP", t);
  std::vector<gds::Point> pts;
  for (const fracture::Ring& r : rings) {
    pts.clear();
    // Coordinates are copied without scaling, which holds only while the library's database unit
    // stays one count.
    for (const fracture::Point& p : r) pts.push_back({p.x, p.y});
    w.Boundary({1, 0}, pts);
  }
  w.EndCell();
  w.EndLibrary();
  const std::filesystem::path in = dir / "layout.gds", out = dir / "layout.pat";
  if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, which the tool needs because it opens the file again by
    // its path.
    std::fclose(f);
    std::string a0 = "kestrel-fracture", a1 = in.string(), a2 = "-o", a3 = out.string(), a4 = "--order",
                a5 = "input";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
    // An unnamed file that disappears when closed takes the tool's error stream and keeps it out
    // of the tables; stderr stands in if none can be made.
    std::FILE* err = std::tmpfile();
    const auto t0 = Clock::now();
    const int status = KestrelFractureMain(6, argv, stdout, err != nullptr ? err : stderr);
    row.seconds = Seconds(t0);
    if (err != nullptr) std::fclose(err);
    row.ok = status == 0;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // This is the highest memory use of the whole process so far, in kilobytes on Linux. It
    // includes the rings and the GDSII bytes held here, and it never falls from one row to the
    // next.
    row.peakKb = u.ru_maxrss;
  }
  // With the error code passed in, a failed removal is ignored instead of throwing, so the row is
  // still kept.
  std::filesystem::remove_all(dir, ec);
  // Also reached when the input file could not be opened; ok is then still false and the row
  // prints as failed.
  rows.push_back(row);
}

void PrintTools(const std::vector<ToolRow>& rows) {
  if (rows.empty()) return;
  std::printf("\nkestrel-fracture, the whole program (read GDSII, flatten, convert, write; --order input)\n");
  std::printf("%9s %9s %11s %8s\n", "figures", "seconds", "figures/s", "peak MB");
  for (const ToolRow& r : rows) {
    // A row whose file never opened still has zero seconds, so it must not reach the division
    // below.
    if (!r.ok) {
      std::printf("%9ld  failed\n", r.figures);
      continue;
    }
    // For example, 1000000 figures in 2 s print as 500000 figures/s, and a peak of 204800 kB
    // prints as 200.0 MB.
    std::printf("%9ld %9.3f %11.0f %8.1f\n", r.figures, r.seconds, static_cast<double>(r.figures) / r.seconds,
                static_cast<double>(r.peakKb) / 1024.0);
  }
}

void TimeOrders(long figures, const std::vector<fracture::Rect>& boxes, std::vector<OrderRow>& rows) {
  std::vector<fracture::Flash> flashes;
  flashes.reserve(boxes.size());
  for (const fracture::Rect& b : boxes) flashes.push_back(fracture::FlashOf(b));
  OrderRow row;
  row.figures = figures;
  row.flashes = static_cast<long>(flashes.size());
  // One stats object serves all three calls, so its ticks are copied into the row after each call,
  // before the next one reuses it.
  fracture::OrderStats s;
  auto t0 = Clock::now();
  fracture::OrderFlashes(flashes, fracture::FlashOrder::Raster, &s);
  row.rasterSeconds = Seconds(t0);
  row.raster = s.ticks;
  t0 = Clock::now();
  fracture::OrderFlashes(flashes, fracture::FlashOrder::Nearest, &s);
  row.nearestSeconds = Seconds(t0);
  row.nearest = s.ticks;
  t0 = Clock::now();
  fracture::OrderFlashes(flashes, fracture::FlashOrder::Time, &s);
  row.timeSeconds = Seconds(t0);
  row.time = s.ticks;
  rows.push_back(row);
}

void PrintOrders(const std::vector<OrderRow>& rows) {
  if (rows.empty()) return;
  std::printf("\nFlash order: machine time of the records (positioning and flash, the program's own move cost)\n");
  std::printf("%9s %9s | %10s %8s | %10s %8s %6s | %10s %8s %6s\n", "figures", "flashes", "time", "seconds",
              "raster", "seconds", "time/", "nearest", "seconds", "time/");
  for (const OrderRow& r : rows) {
    // A share under 100% means time order needs less machine time: 800 ticks against 1000 for
    // raster prints 80%. Time order comes first here although it is measured last.
    std::printf("%9ld %9ld | %10s %8.2f | %10s %8.2f %5.0f%% | %10s %8.2f %5.0f%%\n", r.figures, r.flashes,
                MachineTimeText(r.time).c_str(), r.timeSeconds, MachineTimeText(r.raster).c_str(),
                r.rasterSeconds, 100.0 * static_cast<double>(r.time) / static_cast<double>(r.raster),
                MachineTimeText(r.nearest).c_str(), r.nearestSeconds,
                100.0 * static_cast<double>(r.time) / static_cast<double>(r.nearest));
  }
  std::printf("seconds: to find the order; time/: time order's machine time as a share of that order's\n");
}
