// bench_fracture_memory.cpp - the converter's memory reckoning beside what a
// conversion really takes: generated layouts of every kind (arrays of
// squares on and off the flash grid, overlapping L shapes, keyhole pads,
// staircase polygons of many vertices, long paths), each converted by the
// real kestrel-fracture in a process of its own, its peak resident memory
// printed beside the estimate the budget is checked against. Each layout is
// converted in raster order and in the default time order (at low effort:
// the order's memory does not depend on it), and discs of slanted edges
// with --angles and --staircase too.
//
//   bench_fracture_memory [--max N] [--max-time N] [--kind TEXT] [--keep]
//
// N (default 1000) is the side of the largest array of squares; time order
// runs up to arrays of --max-time (default 300); --kind runs only the
// layouts whose name holds TEXT. The estimate must stay
// above every peak (ratio above 1); the smallest ratio is the room the
// default budget of 8 GiB leaves on a 24 GB machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gds/flatten.h"
#include "gds/library.h"
#include "gds/writer.h"
#include "kestrel-fracture/memory_budget.h"

namespace {

namespace fs = std::filesystem;
using gds::Point;

const gds::Timestamps Times = gds::TimestampsOf(2026, 1, 1, 0, 0, 0);

std::vector<Point> Box(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A layout: one cell placed as an n x n array at a pitch, in a database of
// one count per unit (so it converts at magnification 1): even coordinates
// are on the flash grid, odd ones snap.
struct Kind {
  const char* name;
  std::int64_t pitch;  // counts
  std::vector<int> sizes;
  void (*cell)(gds::Writer&);
  std::vector<std::string> args = {};  // how slanted edges are written
  std::int64_t stair_step = 0;         // of the stairs that makes
};

// A disc of radius r counts round (r, r), n vertices on the circle.
std::vector<Point> Disc(std::int64_t r, int n) {
  std::vector<Point> pts;
  for (int k = 0; k < n; ++k) {
    const double t = 2 * 3.14159265358979323846 * k / n;
    pts.push_back({r + std::llround(r * std::cos(t)), r + std::llround(r * std::sin(t))});
  }
  return pts;
}

const Kind Kinds[] = {
    {"squares on the grid", 14, {100, 300, 1000}, [](gds::Writer& w) { w.Boundary({1, 0}, Box(0, 0, 8, 8)); }},
    {"squares snapped", 14, {100, 300, 1000}, [](gds::Writer& w) { w.Boundary({1, 0}, Box(1, 1, 8, 8)); }},
    {"overlapping L shapes", 14, {100, 300, 1000},
     [](gds::Writer& w) {
       w.Boundary({1, 0}, Box(0, 0, 12, 4));
       w.Boundary({1, 0}, Box(0, 0, 4, 12));
       w.Boundary({1, 0}, Box(2, 2, 6, 6));
     }},
    {"keyhole pads", 14, {100, 300, 1000},
     [](gds::Writer& w) {
       w.Boundary({1, 0}, std::vector<Point>{{4, 0}, {12, 0}, {12, 12}, {0, 12}, {0, 0}, {4, 0}, {4, 4}, {4, 8},
                                             {8, 8}, {8, 4}, {4, 4}});
     }},
    {"staircases of 802 vertices", 820, {4, 10, 18},
     [](gds::Writer& w) {
       std::vector<Point> stairs = {{0, 0}};
       for (int k = 0; k < 400; ++k) {
         stairs.push_back({(k + 1) * 2, k * 2});
         stairs.push_back({(k + 1) * 2, (k + 1) * 2});
       }
       stairs.push_back({0, 800});
       w.Boundary({1, 0}, stairs);
     }},
    {"zigzag paths of 39 segments", 410, {10, 20, 36},
     [](gds::Writer& w) {
       std::vector<Point> spine;
       for (int k = 0; k < 20; ++k) {
         spine.push_back({k * 20, (k % 2) * 100});
         spine.push_back({k * 20 + 20, (k % 2) * 100});
       }
       w.Path({1, 0}, spine, 4, 0);
     }},
    {"discs of 64 vertices, turned", 220, {10, 30, 60},
     [](gds::Writer& w) { w.Boundary({1, 0}, Disc(100, 64)); }, {"--angles", "1"}, 2},
    {"discs of 64 vertices, stairs", 220, {10, 30, 60},
     [](gds::Writer& w) { w.Boundary({1, 0}, Disc(100, 64)); }, {"--staircase", "2"}, 2},
};

std::string Layout(const Kind& k, int n) {
  std::string s;
  gds::Writer w(s);
  w.BeginLibrary("BENCH", 6.35, 6.35e-6, Times);
  w.BeginCell("CELL", Times);
  k.cell(w);
  w.EndCell();
  w.BeginCell("TOP", Times);
  w.Aref("CELL", {}, n, n, {0, 0}, {k.pitch * n, 0}, {0, k.pitch * n});
  w.EndCell();
  w.EndLibrary();
  return s;
}

struct Run {
  bool ok = false;
  long peak_kb = 0;
  double seconds = 0;
  std::string err;        // its first line
  std::uint64_t flashes = 0;  // as the report says
};

Run Convert(const std::string& program, const fs::path& layout, const fs::path& pattern, const char* order,
            const std::vector<std::string>& extra) {
  Run run;
  const fs::path err = pattern.string() + ".err";
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE* e = std::freopen(err.c_str(), "w", stderr);
    (void)e;
    std::vector<std::string> args = {"kestrel-fracture", layout.string(), "-o", pattern.string(), "--max-memory", "1T",
                                     "--order", order, "--order-effort", "low"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.peak_kb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(err);
  std::getline(in, run.err);
  for (std::string line; std::getline(in, line);) {
    const std::string said = "  flashes written:    ";
    if (line.rfind(said, 0) == 0) run.flashes = std::stoull(line.substr(said.size()));
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int max = 1000, maxTime = 300;
  std::string only;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--max") == 0 && i + 1 < argc) {
      max = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--max-time") == 0 && i + 1 < argc) {
      maxTime = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--max N] [--max-time N] [--kind TEXT] [--keep]\n", argv[0]);
      return 2;
    }
  }
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "kestrel-fracture").string();
  if (!fs::exists(program)) {
    std::fprintf(stderr, "%s is not built\n", program.c_str());
    return 2;
  }
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("kestrel-bench-memory-" + std::to_string(random()));
  fs::create_directories(dir);

  std::printf("kestrel-fracture memory: the estimate the budget is checked against, beside the peak\n");
  std::printf("resident memory of the real program converting the layout (in raster and in time order)\n\n");
  std::printf("%-30s %6s %6s %10s %11s %9s %11s %11s %7s %8s\n", "layout", "array", "order", "polygons", "vertices",
              "flashes", "estimate MB", "peak MB", "ratio", "seconds");
  double lowest = 1e9;
  for (const Kind& k : Kinds) {
    if (std::string(k.name).find(only) == std::string::npos) continue;
    for (const int n : k.sizes) {
      if (n > max) break;
      const std::string bytes = Layout(k, n);
      gds::Library lib;
      if (!gds::ReadLibrary(bytes, lib)) continue;
      const std::uint32_t top = *lib.FindCell("TOP");
      const gds::FlatSize flat = gds::MostFlattened(lib, top, gds::LayerFilter::All());
      std::uint64_t slanted = 0;
      if (k.stair_step > 0) {
        gds::Polygons polygons;
        gds::Flatten(lib, top, gds::LayerFilter::All(), polygons);
        const SlantedSize size = SlantedOf(polygons);  // a database unit is a count here
        slanted = SlantedCost(size.vertices, size.outline, k.stair_step);
      }
      const fs::path layout = dir / "layout.gds", pattern = dir / "out.pat";
      std::ofstream(layout, std::ios::binary) << bytes;
      for (const bool time : {false, true}) {
        if (time && n > maxTime) continue;
        const Run run = Convert(program, layout, pattern, time ? "time" : "raster", k.args);
        if (!run.ok) {
          std::printf("%-30s %6d %6s  failed: %s\n", k.name, n, time ? "time" : "raster", run.err.c_str());
          continue;
        }
        // As the program reckons it: before flattening, once flattened
        // (slanted edges), and before the order, each against the budget.
        const std::uint64_t estimate =
            std::max({ReadingCost(bytes.size()), ConvertingCost(flat, lib.points.size(), time) + slanted,
                      OrderingCost(run.flashes, time)});
        const double peak = static_cast<double>(run.peak_kb) * 1024;
        const double ratio = static_cast<double>(estimate) / peak;
        lowest = std::min(lowest, ratio);
        std::printf("%-30s %6d %6s %10llu %11llu %9llu %11.1f %11.1f %6.2fx %8.2f\n", k.name, n,
                    time ? "time" : "raster", static_cast<unsigned long long>(flat.rings),
                    static_cast<unsigned long long>(flat.vertices), static_cast<unsigned long long>(run.flashes),
                    static_cast<double>(estimate) / 1048576, peak / 1048576, ratio, run.seconds);
        std::fflush(stdout);
      }
    }
  }
  std::printf("\nsmallest ratio %.2fx (above 1: every run stayed within its estimate)\n", lowest);
  std::printf("default budget %s: the largest layout it admits peaks at about %s at that ratio, on a 24 GB machine\n",
              MemoryText(DefaultMemoryBytes).c_str(),
              MemoryText(static_cast<std::uint64_t>(static_cast<double>(DefaultMemoryBytes) / lowest)).c_str());
  if (!keep) fs::remove_all(dir);
  return lowest > 1 ? 0 : 1;
}
