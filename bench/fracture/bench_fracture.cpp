// bench_fracture.cpp - --staircase 2 beside --angles 1 on curved layouts
// (flashes, narrowest flash, largest distance, machine time), then the
// throughput of the layout converter's geometry (merge,
// snap, exact partition, aperture split) on generated plate-sized layouts of
// 10^3 to 10^6 figures, with peak memory and the growth with size, and, where
// KLayout is installed, KLayout's own merge and trapezoid decomposition of
// the same layer timed beside it.
//
//   bench_fracture [--max N] [--klayout-max N] [--no-klayout] [--order-max N] [--order-effort E]
//                  [--no-samples] [--seed S] [--threads N]
//
// Layouts of up to --order-max figures (default 10^5) are also ordered for
// machine time: time order at --order-effort (low, normal, high or
// seconds; default normal) beside the order of before (time-v1), raster
// order and the proved lower bound; so is every layer of the test layouts
// and the public samples unless --no-samples (bench_order.cpp).
//
// The layout is written as a GDSII stream for KLayout by a small writer of
// its own (BOUNDARY records on layer 1/0, one count per database unit).
// Both sides time only the geometry: reading the layout is left out.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "../common/bench_support.h"
#include "../../tests/fracture_tool/curved.h"
#include "bench_order.h"
#include "kestrel-fracture/kestrel_fracture.h"
#include "fracture/fracture.h"
#include "fracture/merge.h"
#include "fracture/partition.h"

namespace {

// kestrel-fracture run in-process; its report (standard error) and output.
std::string RunFracture(std::vector<std::string> args, std::string* out = nullptr) {
  args.insert(args.begin(), "kestrel-fracture");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::FILE* o = std::tmpfile();
  std::FILE* e = std::tmpfile();
  KestrelFractureMain(static_cast<int>(args.size()), argv.data(), o, e);
  auto slurp = [](std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
  };
  if (out != nullptr) {
    *out = slurp(o);
  } else {
    std::fclose(o);
  }
  return slurp(e);
}

std::string After(const std::string& text, const std::string& key, std::size_t len) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "-";
  std::string v = text.substr(at + key.size(), len);
  const std::size_t nl = v.find('\n');
  return nl == std::string::npos ? v : v.substr(0, nl);
}

// --staircase 2 beside --angles 1 on the curved layouts, one line each.
void CurvedSideBySide() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("kestrel-bench-curved-" + std::to_string(static_cast<unsigned>(random())));
  std::filesystem::create_directories(dir);
  const std::string gds = (dir / "c.gds").string(), pat = (dir / "c.pat").string();
  {
    const std::string bytes = fracture_tool_test::CurvedShapes();
    std::FILE* f = std::fopen(gds.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::printf("\n--staircase 2 against --angles 1 on curved layouts (largest distance from the true outline)\n");
  std::printf("%-8s | %-9s %-17s %-8s %-12s | %-9s %-17s %-8s %-12s\n", "layout", "flashes", "narrowest", "distance",
              "machine time", "flashes", "narrowest", "distance", "machine time");
  for (const auto& l : fracture_tool_test::CurvedLayers) {
    const std::string layer = std::to_string(l.key.layer) + "/0";
    std::string row[2][4];
    const char* modes[2][2] = {{"--staircase", "2"}, {"--angles", "1"}};
    for (int m = 0; m < 2; ++m) {
      const std::string rep = RunFracture({gds, "--layer", layer, modes[m][0], modes[m][1], "-o", pat});
      std::string out;
      // A tolerance above the steps' own 1.41 counts, so the distance is
      // printed for both; a far larger one would take the letters' counters
      // for detail the flashes fill in, and refuse them.
      RunFracture({"--verify", pat, gds, "--layer", layer, "--angles", "2"}, &out);
      row[m][0] = After(rep, "flashes written:    ", 9);
      row[m][0] = row[m][0].substr(0, row[m][0].find(' '));
      row[m][1] = After(rep, "narrowest flash:    ", 40);
      row[m][1] = row[m][1].substr(0, row[m][1].find(" at "));
      row[m][2] = After(out, "largest distance: ", 12);
      row[m][2] = row[m][2].substr(0, row[m][2].find(" counts"));
      row[m][3] = After(rep, "machine time:       ", 40);
      row[m][3] = row[m][3].substr(0, row[m][3].find(' '));
    }
    std::printf("%-8s | %-9s %-17s %-8s %-12s | %-9s %-17s %-8s %-12s\n", l.name, row[0][0].c_str(), row[0][1].c_str(),
                row[0][2].c_str(), row[0][3].c_str(), row[1][0].c_str(), row[1][1].c_str(), row[1][2].c_str(),
                row[1][3].c_str());
    std::fflush(stdout);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

using fracture::Point;
using fracture::Ring;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long PeakRssKb(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss;
}

// A plate of figures: one per cell of a square grid over 15000 counts, each
// a box, an L, a comb or a box with a hole (as a GDSII keyhole), some
// reaching into the next cell so that the merge has work, and one in fifty a
// bar over several cells that must be split to the aperture. All
// coordinates are even counts.
std::vector<Ring> Generate(long n, unsigned seed) {
  std::mt19937 rng(seed);
  const long k = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(n))));
  const std::int64_t cell = std::max<std::int64_t>(8, (15000 / k) & ~std::int64_t{1});
  auto even = [&](std::int64_t lo, std::int64_t hi) {
    std::uniform_int_distribution<std::int64_t> d(lo / 2, hi / 2);
    return 2 * d(rng);
  };
  std::vector<Ring> rings;
  rings.reserve(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    const std::int64_t x = (i % k) * cell, y = (i / k) * cell;
    const int kind = static_cast<int>(rng() % 100);
    const std::int64_t w = even(4, cell * 6 / 5), h = even(4, cell * 6 / 5);
    if (kind < 2) {
      const std::int64_t len = even(cell, cell * 5);
      const std::int64_t bar = (h / 2 + 2) & ~std::int64_t{1};
      rings.push_back({{x, y}, {x + len, y}, {x + len, y + bar}, {x, y + bar}});
    } else if (kind < 52 || w < 12 || h < 12) {
      rings.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    } else if (kind < 77) {
      const std::int64_t a = even(2, w - 2), b = even(2, h - 2);
      rings.push_back({{x, y}, {x + w, y}, {x + w, y + b}, {x + a, y + b}, {x + a, y + h}, {x, y + h}});
    } else if (kind < 92) {
      // A comb of three teeth.
      const std::int64_t t = std::max<std::int64_t>(2, (w / 5) & ~std::int64_t{1}), b = even(2, h - 2);
      rings.push_back({{x, y},         {x + 5 * t, y},     {x + 5 * t, y + h}, {x + 4 * t, y + h},
                       {x + 4 * t, y + b}, {x + 3 * t, y + b}, {x + 3 * t, y + h}, {x + 2 * t, y + h},
                       {x + 2 * t, y + b}, {x + t, y + b},     {x + t, y + h},     {x, y + h}});
    } else {
      // A box with a hole, joined to the outline along a cut at y + h/2.
      const std::int64_t m = (h / 2) & ~std::int64_t{1}, hx0 = x + w / 4 * 2 / 2 + 2, hx1 = x + w - 2;
      const std::int64_t hy0 = y + 2, hy1 = y + h - 2;
      if (hx1 - hx0 < 2 || m <= 2) {
        rings.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
        continue;
      }
      rings.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y + m}, {hx0 & ~std::int64_t{1}, y + m},
                       {hx0 & ~std::int64_t{1}, hy1}, {hx1 & ~std::int64_t{1}, hy1}, {hx1 & ~std::int64_t{1}, hy0},
                       {hx0 & ~std::int64_t{1}, hy0}, {hx0 & ~std::int64_t{1}, y + m}, {x, y + m}});
    }
  }
  return rings;
}

// The same layout in a nanometre database, every coordinate value moved by
// up to half a count (the same value always by the same amount, so the
// shapes keep their order): nothing lands on the flash grid, every edge
// snaps.
std::vector<Ring> InNanometres(std::vector<Ring> rings) {
  auto move = [](std::int64_t c) {
    const std::uint64_t h = static_cast<std::uint64_t>(c) * 0x9E3779B97F4A7C15ull;
    return c * 6350 + static_cast<std::int64_t>((h >> 40) % 3175);
  };
  for (Ring& r : rings)
    for (Point& p : r) p = {move(p.x), move(p.y)};
  return rings;
}

// ---- a small GDSII writer, enough for KLayout to read the layer ----
struct Gds {
  std::FILE* f;
  void Record(int type, const void* data, std::size_t n) {
    const std::size_t len = n + 4;
    const unsigned char head[4] = {static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len),
                                   static_cast<unsigned char>(type >> 8), static_cast<unsigned char>(type)};
    std::fwrite(head, 1, 4, f);
    if (n) std::fwrite(data, 1, n, f);
  }
  void Int2(int type, std::vector<int> v) {
    std::vector<unsigned char> b;
    for (int x : v) {
      b.push_back(static_cast<unsigned char>((x >> 8) & 0xFF));
      b.push_back(static_cast<unsigned char>(x & 0xFF));
    }
    Record(type, b.data(), b.size());
  }
  void Text(int type, const char* s) {
    std::string t = s;
    if (t.size() % 2) t.push_back('\0');
    Record(type, t.data(), t.size());
  }
  // GDSII eight-byte real: sign, excess-64 exponent of 16, 56-bit mantissa.
  static void Real8(double v, unsigned char* out) {
    std::memset(out, 0, 8);
    if (v == 0) return;
    const bool neg = v < 0;
    if (neg) v = -v;
    int e = 64;
    while (v >= 1) {
      v /= 16;
      ++e;
    }
    while (v < 1.0 / 16) {
      v *= 16;
      --e;
    }
    std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(v, 56) + 0.5);
    out[0] = static_cast<unsigned char>((neg ? 0x80 : 0) | e);
    for (int i = 7; i >= 1; --i) {
      out[i] = static_cast<unsigned char>(m & 0xFF);
      m >>= 8;
    }
  }
  void Boundary(const Ring& ring) {
    Int2(0x0800, {});
    Int2(0x0D02, {1});
    Int2(0x0E02, {0});
    std::vector<unsigned char> b;
    auto put = [&](std::int64_t v) {
      const std::uint32_t u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
      for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(u >> s));
    };
    for (const Point& p : ring) {
      put(p.x);
      put(p.y);
    }
    put(ring[0].x);
    put(ring[0].y);
    Record(0x1003, b.data(), b.size());
    Int2(0x1100, {});
  }
};

bool WriteGds(const std::filesystem::path& file, const std::vector<Ring>& rings) {
  Gds g{std::fopen(file.c_str(), "wb")};
  if (g.f == nullptr) return false;
  std::vector<int> date(12, 0);
  g.Int2(0x0002, {600});
  g.Int2(0x0102, date);
  g.Text(0x0206, "BENCH");
  unsigned char units[16];
  Gds::Real8(1e-3, units);
  Gds::Real8(fracture::MetersPerCount, units + 8);
  g.Record(0x0305, units, 16);
  g.Int2(0x0502, date);
  g.Text(0x0606, "TOP");
  for (const Ring& r : rings) g.Boundary(r);
  g.Int2(0x0700, {});
  g.Int2(0x0400, {});
  return std::fclose(g.f) == 0;
}

const char KlayoutScript[] = R"(import pya, time
ly = pya.Layout()
ly.read(src)
top = ly.top_cell()
region = pya.Region(top.begin_shapes_rec(ly.layer(1, 0)))
t0 = time.time()
merged = region.merged()
traps = merged.decompose_trapezoids_to_region()
t1 = time.time()
print("KLAYOUT %.6f %d %d" % (t1 - t0, merged.count(), traps.count()))
)";

bool HaveKlayout() { return std::system("command -v klayout >/dev/null 2>&1") == 0; }

struct KlayoutRun {
  bool ok = false;
  double seconds = 0;
  long merged = 0, traps = 0;
};

KlayoutRun RunKlayout(const std::filesystem::path& dir, const std::filesystem::path& gds) {
  KlayoutRun run;
  const std::filesystem::path script = dir / "merge.py", out = dir / "klayout.out";
  std::FILE* f = std::fopen(script.c_str(), "wb");
  if (f == nullptr) return run;
  std::fputs(KlayoutScript, f);
  std::fclose(f);
  const std::string cmd = "klayout -b -rd src='" + gds.string() + "' -r '" + script.string() + "' >'" +
                          out.string() + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) return run;
  f = std::fopen(out.c_str(), "rb");
  if (f == nullptr) return run;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "KLAYOUT %lf %ld %ld", &run.seconds, &run.merged, &run.traps) == 3) run.ok = true;
  }
  std::fclose(f);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  long max_figures = 1000000, klayout_max = 1000000, order_max = 100000;
  std::vector<OrderRow> orders, samples;
  fracture::OrderOptions orderOptions;
  bool sampleOrders = true;
  std::vector<ToolRow> tools;
  bool klayout = true;
  unsigned seed = 1, threads = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--max") == 0 && i + 1 < argc) {
      max_figures = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--klayout-max") == 0 && i + 1 < argc) {
      klayout_max = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--order-max") == 0 && i + 1 < argc) {
      order_max = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--order-effort") == 0 && i + 1 < argc) {
      const std::string e = argv[++i];
      if (e == "low" || e == "normal" || e == "high") {
        orderOptions.effort = e == "low"    ? fracture::OrderEffort::Low
                              : e == "high" ? fracture::OrderEffort::High
                                            : fracture::OrderEffort::Normal;
      } else {
        orderOptions.seconds = std::atof(e.c_str());
      }
    } else if (std::strcmp(argv[i], "--no-samples") == 0) {
      sampleOrders = false;
    } else if (std::strcmp(argv[i], "--no-klayout") == 0) {
      klayout = false;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atol(argv[++i]));
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = static_cast<unsigned>(std::atol(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--max N] [--klayout-max N] [--no-klayout] [--order-max N] [--order-effort E]\n"
                   "       [--no-samples] [--seed S] [--threads N]\n",
                   argv[0]);
      return 2;
    }
  }
  orderOptions.threads = threads;
  klayout = klayout && HaveKlayout();
  const std::filesystem::path dir = klayout ? bench_support::MakeScratchDir("fracture") : std::filesystem::path{};
  if (klayout && dir.empty()) klayout = false;

  CurvedSideBySide();
  std::printf("\n");
  std::printf("Layout converter geometry: merge + snap + exact partition + aperture split\n");
  std::printf("generated plate layouts, seed %u, threads %s; time excludes generating and reading the layout%s\n\n",
              seed, threads == 0 ? "up to 8" : std::to_string(threads).c_str(),
              klayout ? "; KLayout: Region.merged + decompose_trapezoids_to_region" : "");
  std::printf("%9s %8s %9s %9s %7s %8s %11s %8s %7s %9s", "figures", "merged", "flashes", "bound", "over%", "seconds",
              "figures/s", "peak MB", "growth", "snapped s");
  if (klayout) std::printf(" | %8s %9s %8s %7s %7s", "klayout", "traps", "KL MB", "ratio", "snapped");
  std::printf("\n");

  double prev_per_figure = 0;
  for (long n = 1000; n <= max_figures; n *= 10) {
    const std::vector<Ring> rings = Generate(n, seed);
    fracture::FractureOptions options;
    options.counts_per_db = {1, 1};
    options.threads = threads;
    const auto t0 = Clock::now();
    const fracture::FractureResult r = fracture::FractureLayout(rings, options);
    const double s = Seconds(t0);
    if (r.status != fracture::FractureStatus::Ok) {
      std::printf("%9ld  conversion failed (status %d)\n", n, static_cast<int>(r.status));
      return 1;
    }
    const double per_figure = s / static_cast<double>(n);
    const long flashes = static_cast<long>(r.boxes.size());
    std::printf("%9ld %8zu %9ld %9lld %6.2f%% %8.3f %11.0f %8.1f ", n, r.figures.size(), flashes,
                static_cast<long long>(r.bound), 100.0 * static_cast<double>(flashes - r.bound) / static_cast<double>(r.bound), s,
                static_cast<double>(n) / s, static_cast<double>(PeakRssKb(RUSAGE_SELF)) / 1024.0);
    if (prev_per_figure > 0) {
      std::printf("%6.2fx", per_figure / prev_per_figure);
    } else {
      std::printf("%7s", "-");
    }
    prev_per_figure = per_figure;
    if (n <= order_max) TimeOrders(n, r.boxes, orderOptions, orders);
    TimeTool(n, rings, tools);
    double snapped_seconds = 0;
    {
      const std::vector<Ring> nm = InNanometres(rings);
      fracture::FractureOptions o;
      o.counts_per_db = {1, 6350};
      o.threads = threads;
      const auto t1 = Clock::now();
      const fracture::FractureResult rn = fracture::FractureLayout(nm, o);
      const double sn = Seconds(t1);
      if (rn.status != fracture::FractureStatus::Ok || !rn.snapped) {
        std::printf(" %9s", "failed");
      } else {
        std::printf(" %9.3f", sn);
        snapped_seconds = sn;
      }
    }
    if (klayout && n <= klayout_max) {
      const std::filesystem::path gds = dir / "layout.gds";
      if (WriteGds(gds, rings)) {
        const KlayoutRun k = RunKlayout(dir, gds);
        if (k.ok) {
          std::printf(" | %8.3f %9ld %8.1f %6.2fx %6.2fx", k.seconds, k.traps,
                      static_cast<double>(PeakRssKb(RUSAGE_CHILDREN)) / 1024.0, s / k.seconds,
                      snapped_seconds / k.seconds);
        } else {
          std::printf(" | klayout failed");
        }
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("\ngrowth: time per figure against the size ten times smaller (1.00x is linear)\n");
  std::printf("snapped s: the same layout in a nanometre database, every edge off the grid and snapped\n");
  std::printf("over%%: flashes written above the proved lower bound (partition count, area bound)\n");
  if (klayout) std::printf("ratio, snapped: our seconds (on grid, snapped) / KLayout's seconds (below 1 is faster)\n");
  PrintTools(tools);
  PrintOrders("Flash order of the generated plates", orders, orderOptions);
  if (sampleOrders) {
    TimeSampleOrders(orderOptions, samples);
    PrintOrders("Flash order, every layer of the test layouts and the public samples", samples, orderOptions);
  }
  // One big figure: a mesh of bars with a hole in every cell and a block in
  // every third hole, so chords of both directions meet in large numbers.
  std::printf("\nexact partition of one mesh figure (holes, concave corners, chords, matching)\n");
  std::printf("%7s %8s %9s %9s %9s %9s %8s\n", "holes", "concave", "h chords", "v chords", "matching", "boxes", "seconds");
  for (int k : {100, 200, 300}) {
    std::vector<fracture::Rect> bars;
    for (int i = 0; i <= k; ++i) {
      bars.push_back({i * 100, 0, i * 100 + 20, k * 100 + 20});
      bars.push_back({0, i * 100, k * 100 + 20, i * 100 + 20});
    }
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j)
        if ((i + j) % 3 == 0) bars.push_back({i * 100 + 20, j * 100 + 40, i * 100 + 60, j * 100 + 60});
    const std::vector<fracture::Figure> figures = fracture::MergeBoxes(bars);
    std::vector<fracture::Rect> boxes;
    fracture::PartitionStats st;
    const auto t0 = Clock::now();
    for (const fracture::Figure& f : figures) fracture::MinimumPartition(f, boxes, &st);
    const double s = Seconds(t0);
    std::printf("%7lld %8lld %9lld %9lld %9lld %9zu %8.3f\n", static_cast<long long>(st.holes),
                static_cast<long long>(st.concave), static_cast<long long>(st.horizontal_chords),
                static_cast<long long>(st.vertical_chords), static_cast<long long>(st.matching), boxes.size(), s);
  }
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return 0;
}
