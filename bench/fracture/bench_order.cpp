// bench_order.cpp - the flash orders of the fracture bench.
#include "bench_order.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../common/bench_support.h"
#include "check/pattern_check.h"
#include "fracture/flashes.h"
#include "fracture/order.h"
#include "fracture/scale.h"
#include "gds/writer.h"
#include "kestrel-fracture/kestrel_fracture.h"
#include "kestrel-fracture/pattern_file.h"
#include "order_v1.h"
// The layouts the converter's tests write.
#include "../../tests/fracture_tool/layouts.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is changed, so a span cannot come out
// negative.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

void TimeTool(long figures, const std::vector<fracture::Ring>& rings, std::vector<ToolRow>& rows) {
  ToolRow row;
  row.figures = figures;
  const std::filesystem::path dir = bench_support::MakeScratchDir("tool");
  std::error_code ec;
  if (dir.empty()) return;
  std::string bytes;
  gds::Writer w(bytes);
  const gds::Timestamps t = gds::TimestampsOf(2026, 1, 1, 0, 0, 0);
  w.BeginLibrary("BENCH", 1e-3, fracture::MetersPerCount, t);  // one count a database unit
  w.BeginCell("TOP", t);
  std::vector<gds::Point> pts;
  for (const fracture::Ring& r : rings) {
    pts.clear();
    for (const fracture::Point& p : r) pts.push_back({p.x, p.y});
    w.Boundary({1, 0}, pts);
  }
  w.EndCell();
  w.EndLibrary();
  const std::filesystem::path in = dir / "layout.gds", out = dir / "layout.pat";
  if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::string a0 = "kestrel-fracture", a1 = in.string(), a2 = "-o", a3 = out.string(), a4 = "--order",
                a5 = "input";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
    std::FILE* err = std::tmpfile();
    const auto t0 = Clock::now();
    const int status = KestrelFractureMain(6, argv, stdout, err != nullptr ? err : stderr);
    row.seconds = Seconds(t0);
    if (err != nullptr) std::fclose(err);
    row.ok = status == 0;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    row.peakKb = u.ru_maxrss;
  }
  std::filesystem::remove_all(dir, ec);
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

void TimeOrders(const std::string& name, const std::vector<fracture::Flash>& flashes,
                const fracture::OrderOptions& options, std::vector<OrderRow>& rows) {
  OrderRow row;
  row.name = name;
  row.flashes = static_cast<long>(flashes.size());
  fracture::OrderStats s;
  auto t0 = Clock::now();
  fracture::OrderFlashes(flashes, fracture::FlashOrder::Raster, &s);
  row.rasterSeconds = Seconds(t0);
  row.raster = s.ticks;
  t0 = Clock::now();
  const std::vector<std::uint32_t> v1 = OrderFlashesV1(flashes);
  row.v1Seconds = Seconds(t0);
  row.v1 = fracture::SequenceTicks(flashes, v1);
  t0 = Clock::now();
  fracture::OrderFlashes(flashes, fracture::FlashOrder::Time, &s, options);
  row.timeSeconds = Seconds(t0);
  row.time = s.ticks;
  row.kicks = s.kicks;
  t0 = Clock::now();
  if (const std::optional<fracture::OrderBound> b = fracture::OrderLowerBound(flashes, options.threads)) {
    row.boundSeconds = Seconds(t0);
    row.bound = b->ticks;
    row.bounded = true;
  }
  rows.push_back(row);
}

void TimeOrders(long figures, const std::vector<fracture::Rect>& boxes, const fracture::OrderOptions& options,
                std::vector<OrderRow>& rows) {
  std::vector<fracture::Flash> flashes;
  flashes.reserve(boxes.size());
  for (const fracture::Rect& b : boxes) flashes.push_back(fracture::FlashOf(b));
  TimeOrders(std::to_string(figures) + " figures", flashes, options, rows);
}

namespace {

// kestrel-fracture's flashes of one layer (input order), read back from the
// pattern file it writes; none if the layer has nothing to write.
std::vector<fracture::Flash> Converted(const std::filesystem::path& dir, const std::string& layout,
                                       std::vector<std::string> options) {
  const std::string out = (dir / "layer.pat").string();
  std::vector<std::string> args = {"kestrel-fracture", layout, "-o", out, "--order", "input"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::FILE* err = std::tmpfile();
  const int status = KestrelFractureMain(static_cast<int>(argv.size()), argv.data(), stdout, err != nullptr ? err : stderr);
  if (err != nullptr) std::fclose(err);
  if (status != 0) return {};
  std::vector<fracture::Flash> flashes = fracture::ReadPatternFlashes(out).flashes;
  std::error_code ec;
  std::filesystem::remove(out, ec);
  return flashes;
}

bool WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

void TimeSampleOrders(const fracture::OrderOptions& options, std::vector<OrderRow>& rows) {
  const std::filesystem::path dir = bench_support::MakeScratchDir("samples");
  if (dir.empty()) return;
  std::error_code ec;
  struct Layer {
    std::string name, layout;
    std::vector<std::string> options;
  };
  std::vector<Layer> layers;
  using fracture_tool_test::OnGrid;
  const struct {
    const char* name;
    std::string bytes;
    int layers;
    std::vector<std::string> options;
  } written[] = {{"cells 3x6", fracture_tool_test::StandardCells(), 3, {}},
                 {"cells 6x10", fracture_tool_test::StandardCells(6, 10), 3, {}},
                 {"arrays", fracture_tool_test::ArraysWithHoles(), 2, {}},
                 {"comb", fracture_tool_test::Comb(), 1, {}},
                 {"wedge", fracture_tool_test::Slanted(), 1, {"--staircase", "40"}}};
  for (const auto& w : written) {
    const std::filesystem::path file = dir / (std::string(w.name) + ".gds");
    if (!WriteFile(file, w.bytes)) continue;
    for (int l = 1; l <= w.layers; ++l) {
      const std::string key = std::to_string(l) + "/0";
      std::vector<std::string> options = {"--layer", key, "--mag", OnGrid};
      options.insert(options.end(), w.options.begin(), w.options.end());
      layers.push_back({std::string(w.name) + " " + key, file.string(), options});
    }
  }
  const std::string bend = "/usr/share/doc/gdsiiconvert/examples/bend-flux/bend-flux.gds";
  if (std::filesystem::exists(bend)) {
    for (int l = 0; l <= 6; ++l) {
      const std::string key = std::to_string(l) + "/0";
      layers.push_back({"bend " + key, bend, {"--layer", key, "--mag", "0.2"}});
    }
  }
  const std::string gdspy = "/usr/share/doc/gdspy-doc/html/_static/";
  const struct {
    const char* file;
    const char* cell;
    const char* mag;
  } samples[] = {{"fonts.gds.gz", "TXT", "100"}, {"photonics.gds.gz", "Negative", "50"}, {"photonics.gds.gz", "Positive", "50"}};
  for (const auto& sample : samples) {
    const std::string gz = gdspy + sample.file;
    const std::filesystem::path file = (dir / sample.file).replace_extension();
    if (!std::filesystem::exists(gz)) continue;
    const std::string unzip = "gzip -dc '" + gz + "' >'" + file.string() + "'";
    if (std::system(unzip.c_str()) != 0) continue;
    layers.push_back({std::string(sample.file).substr(0, std::string(sample.file).find('.')) + " " + sample.cell,
                      file.string(), {"--cell", sample.cell, "--mag", sample.mag, "--staircase", "4"}});
  }
  for (const Layer& l : layers) {
    const std::vector<fracture::Flash> flashes = Converted(dir, l.layout, l.options);
    if (!flashes.empty()) TimeOrders(l.name, flashes, options, rows);
  }
  std::filesystem::remove_all(dir, ec);
}

void PrintOrders(const char* title, const std::vector<OrderRow>& rows, const fracture::OrderOptions& options) {
  if (rows.empty()) return;
  const char* effort[] = {"low", "normal", "high"};
  std::printf("\n%s\n", title);
  std::printf("ticks of the records and the final aperture setting (the program's own move cost; a tick is 2.5 ms); time at %s\n",
              options.seconds > 0 ? (std::to_string(options.seconds) + " s").c_str()
                                  : (std::string(effort[static_cast<int>(options.effort)]) + " effort").c_str());
  std::printf("%-19s %7s | %10s %7s | %10s %7s | %10s %7s %8s %7s | %10s %7s | %7s %7s\n", "layout", "flashes", "raster",
              "s", "time-v1", "s", "time", "s", "kicks", "/v1", "bound", "s", "gap v1", "gap");
  for (const OrderRow& r : rows) {
    std::printf("%-19s %7ld | %10llu %7.2f | %10llu %7.2f | %10llu %7.2f %8llu %+6.2f%% |", r.name.c_str(), r.flashes,
                r.raster, r.rasterSeconds, r.v1, r.v1Seconds, r.time, r.timeSeconds, r.kicks,
                100.0 * (static_cast<double>(r.time) / static_cast<double>(r.v1) - 1));
    if (r.bounded) {
      auto gap = [&](unsigned long long t) {
        return r.bound == 0 ? 0.0 : 100.0 * (static_cast<double>(t) / static_cast<double>(r.bound) - 1);
      };
      std::printf(" %10llu %7.2f | %6.2f%% %6.2f%%\n", r.bound, r.boundSeconds, gap(r.v1), gap(r.time));
    } else {
      std::printf(" %10s %7s | %7s %7s\n", "-", "", "-", "-");
    }
  }
  std::printf("s: seconds to find the order (or the bound), time order at normal effort in under a minute for\n"
              "10^5 figures; /v1: time order against time-v1; bound: no order takes fewer ticks (worked out up to\n"
              "%zu flashes); gap: above the bound\n",
              fracture::BoundFlashes);
}
