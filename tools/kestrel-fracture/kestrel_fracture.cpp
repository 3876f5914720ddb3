// kestrel_fracture.cpp - the kestrel-fracture program: its command line, the
// layout read and flattened, the flashes ordered and written (or read back
// and compared), its report and its exit status.
#include "kestrel-fracture/kestrel_fracture.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string_view>
#include <system_error>

#include "app/usage.h"
#include "app/version.h"
#include "check/layout_frame.h"
#include "check/pattern_check.h"
#include "console/format.h"
#include "fracture/angles.h"
#include "fracture/order.h"
#include "fracture/scale.h"
#include "fracture/verify.h"
#include "host/console.h"
#include "host/standard_input.h"
#include "host/tool_files.h"
#include "kestrel-fracture/kestrel_fracture_testing.h"
#include "kestrel-fracture/memory_budget.h"
#include "kestrel-fracture/pattern_file.h"
#include "kestrel-fracture/progress_line.h"

namespace {

using fracture::Rational;

constexpr const char* Usage =
    "Usage: kestrel-fracture LAYOUT -o PATTERN [options]\n"
    "       kestrel-fracture --verify PATTERN LAYOUT [options]\n"
    "       kestrel-fracture --help | --version\n"
    "\n"
    "Turns one cell of a GDSII layout into a pattern data file: the chosen\n"
    "layers are flattened and merged, scaled to counts of 0.00025 inch, placed\n"
    "on the stage, snapped to the flash grid (every edge on an even count) and\n"
    "cut into the fewest non-overlapping flashes it can find, none larger than\n"
    "the 0.12-inch aperture; the flashes are ordered for machine time. A short\n"
    "report goes to standard error (and, on a terminal, the stages of a long\n"
    "run as they go). LAYOUT - reads the layout from standard input.\n"
    "\n"
    "Options:\n"
    "  -o PATTERN         the pattern file to write (- for standard output)\n"
    "  --layer L/D        a layer and datatype to write (repeatable; the union is\n"
    "                     written); may be left out when the cell has one layer\n"
    "  --cell NAME        the cell to write (default: the one top cell)\n"
    "  --mag M            magnification from layout to plate (default 1;\n"
    "                     decimals allowed, as 2540 or 12.5)\n"
    "  --at X,Y           stage position in inches of the layout's origin\n"
    "                     (default: the cell's extent centred on 2,2)\n"
    "  --order ORDER      time (least machine time, the default), raster (Y then\n"
    "                     X ascending) or input (as the partition made them)\n"
    "  --order-effort E   how hard time order searches: low, normal (the default;\n"
    "                     10^5 flashes in under a minute) or high, each the same\n"
    "                     order on every run; or SECONDS of searching (the order\n"
    "                     then depends on the machine's speed)\n"
    "  --staircase STEP   replace polygons with slanted edges by steps of STEP\n"
    "                     counts (even) that stay within STEP of the true edge\n"
    "  --angles [TOL]     write slanted and curved edges with turned flashes that\n"
    "                     keep the outline within TOL counts (default 1)\n"
    "  --min-flash N      no flash narrower than N counts where the figure is\n"
    "                     wider (default 8, 0.002 inch)\n"
    "  --verify PATTERN   read PATTERN through the program's job loop and compare\n"
    "                     its flashes with the layout (same options): prints the\n"
    "                     difference and the doubly exposed area; with --angles\n"
    "                     the largest distance from the true outline too\n"
    "  --max-memory SIZE  the memory the work may take (8G, 512M; default 8 GiB, or\n"
    "                     half of the machine's memory or of ulimit -v when less):\n"
    "                     a layout that would need more is refused before it is\n"
    "                     flattened\n"
    "  --help             this text\n"
    "  --version          the version line\n"
    "\n"
    "Exit status: 0 written (or verified equal); 1 the layout cannot be written\n"
    "as asked (does not fit the stage or lies too far from its own origin,\n"
    "slanted edges without --staircase or --angles, a figure or a gap narrower\n"
    "than the flash grid, features the grid would join or drop, no polygons),\n"
    "or the pattern differs from the layout (with --angles: strays further than\n"
    "TOL, or is exposed twice more than its turns need); 2 a file cannot be\n"
    "read, is not a GDSII stream or is corrupt, needs more memory than the\n"
    "budget, or the command line is wrong (an unknown cell or layer too, or -o\n"
    "naming the layout).\n"
    "The pattern file is written beside its name and renamed into place when\n"
    "complete, so on failure none is left and an existing one is untouched; a\n"
    "FIFO or a device named by -o is written where it stands.\n";

struct Args {
  std::string layout, pattern;
  std::string layoutShown;  // "standard input" for -
  bool verify = false, help = false, version = false;
  std::vector<gds::LayerKey> layers;
  std::string cell;
  bool haveCell = false;
  Rational mag{1, 1};
  std::string magText = "1";
  bool placed = false;
  std::int32_t atX = 0, atY = 0;
  std::string atText;
  fracture::FlashOrder order = fracture::FlashOrder::Time;
  std::string orderText = "time";
  fracture::OrderOptions orderOptions;
  std::string effortText = "normal";
  std::int64_t staircase = 0;
  double angles = 0;  // TOL counts; 0: no --angles
  std::string anglesText;
  std::int64_t minFlash = 8;
  MemoryBudget budget;  // --max-memory, else the default
};

struct Io {
  std::FILE* out;
  std::FILE* err;
  ProgressLine* progress;  // erased before anything else is written
};

std::function<double()> TestClock;

void Say(const Io& io, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Say(const Io& io, const char* format, ...) {
  io.progress->Clear();
  std::fputs("kestrel-fracture: ", io.err);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(io.err, format, ap);
  va_end(ap);
  std::fputc('\n', io.err);
}

// Takes "12/3" as layer 12, datatype 3, and a bare "12" as 12/0. The key may be half filled when
// the result is false, so use it only after true.
bool ParseLayer(std::string_view text, gds::LayerKey& key) {
  auto number = [](std::string_view t, std::uint16_t& v) {
    // At most five digits are let through, so n cannot pass 99999 and the sum cannot overflow
    // before the 65535 check. The limit counts leading zeros too: "000012" is refused.
    if (t.empty() || t.size() > 5) return false;
    unsigned long n = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n > 65535) return false;
    v = static_cast<std::uint16_t>(n);
    return true;
  };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    key.datatype = 0;
    return number(text, key.layer);
  }
  return number(text.substr(0, slash), key.layer) && number(text.substr(slash + 1), key.datatype);
}

// "1 polygon", "2 polygons"; "1 flash", "3 flashes"; `many` where the
// plural is not made by -s or -es ("vertices").
std::string Plural(std::int64_t n, std::string_view one, std::string_view many = {}) {
  std::string s = std::to_string(n) + " ";
  if (n == 1) return s + std::string(one);
  if (!many.empty()) return s + std::string(many);
  const bool es = one.ends_with("sh") || one.ends_with("ch") || one.ends_with("s") || one.ends_with("x");
  return s + std::string(one) + (es ? "es" : "s");
}

std::string LayerText(gds::LayerKey k) { return std::to_string(k.layer) + "/" + std::to_string(k.datatype); }

// Leaves counts untouched on failure. The limit of 1,000,000 counts either way is 250 inches at
// 0.00025 inch a count, far beyond the 4-inch stage, because a layout's origin may lie off the
// stage while its figures lie on it.
bool ParseInches(std::string_view text, std::int32_t& counts) {
  long double inches = 0;
  if (!RealFromText(text, inches)) return false;
  const std::optional<std::int32_t> c = CountsFromInches(inches);
  if (!c || *c < -1'000'000 || *c > 1'000'000) return false;
  counts = *c;
  return true;
}

bool ParseEffort(std::string_view text, fracture::OrderOptions& o) {
  if (text == "low" || text == "normal" || text == "high") {
    o.effort = text == "low" ? fracture::OrderEffort::Low
               : text == "high" ? fracture::OrderEffort::High
                                : fracture::OrderEffort::Normal;
    o.seconds = 0;
    return true;
  }
  long double seconds = 0;
  if (!RealFromText(text, seconds) || !(seconds > 0) || seconds > 86400) return false;
  o.seconds = static_cast<double>(seconds);
  return true;
}

bool TakeLayer(std::string_view v, Args& a, std::string& error) {
  gds::LayerKey k;
  if (!ParseLayer(v, k)) {
    error = "--layer wants LAYER/DATATYPE (numbers 0..65535), not \"" + std::string(v) + "\"";
    return false;
  }
  a.layers.push_back(k);
  return true;
}

bool TakeAt(std::string_view v, Args& a, std::string& error) {
  const std::size_t comma = v.find(',');
  if (comma == std::string_view::npos || !ParseInches(v.substr(0, comma), a.atX) ||
      !ParseInches(v.substr(comma + 1), a.atY)) {
    error = "--at wants X,Y in inches, not \"" + std::string(v) + "\"";
    return false;
  }
  a.placed = true;
  a.atText = v;
  return true;
}

// A whole number of counts, the whole text.
bool WholeCounts(std::string_view v, long long& out) {
  const std::string text(v);
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0';
}

bool TakeStaircase(std::string_view v, Args& a, std::string& error) {
  long long s = 0;
  if (!WholeCounts(v, s) || s <= 0 || s % 2 != 0 || s > 16000) {
    error = "--staircase wants an even number of counts from 2 to 16000, not \"" + std::string(v) + "\"";
    return false;
  }
  a.staircase = s;
  return true;
}

bool TakeAngles(std::string_view v, int argc, char** argv, Args& a, std::string& error) {
  // The value may follow as a word of its own: --angles 2.
  std::string text = optarg != nullptr ? std::string(v) : "1";
  auto number = [](const std::string& t, double& out) {
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    return !t.empty() && *end == '\0' && t.find_first_not_of("0123456789.") == std::string::npos;
  };
  double tol = 0;
  if (optarg == nullptr && optind < argc && number(argv[optind], tol)) text = argv[optind++];
  if (!number(text, tol) || !(tol >= 0.25) || tol > 100) {
    error = "--angles wants a tolerance in counts from 0.25 to 100, not \"" + text + "\"";
    return false;
  }
  a.angles = tol;
  a.anglesText = text;
  return true;
}

bool TakeMinFlash(std::string_view v, Args& a, std::string& error) {
  long long n = 0;
  if (!WholeCounts(v, n) || n < 1 || n > 480) {
    error = "--min-flash wants a number of counts from 1 to 480, not \"" + std::string(v) + "\"";
    return false;
  }
  a.minFlash = n;
  return true;
}

bool TakeOrder(std::string_view v, Args& a, std::string& error) {
  if (v == "time") {
    a.order = fracture::FlashOrder::Time;
  } else if (v == "raster") {
    a.order = fracture::FlashOrder::Raster;
  } else if (v == "input") {
    a.order = fracture::FlashOrder::Input;
  } else {
    error = "--order wants time, raster or input, not \"" + std::string(v) + "\"";
    return false;
  }
  a.orderText = v;
  return true;
}

// The command line as a whole, after its options: one layout, and the
// options that go together.
bool CheckCommandLine(int argc, char** argv, bool haveOut, Args& a, std::string& error) {
  if (a.help || a.version) return true;
  if (optind >= argc) {
    error = "no layout given";
    return false;
  }
  if (optind + 1 < argc) {
    error = "one layout only";
    return false;
  }
  a.layout = argv[optind];
  a.layoutShown = a.layout == "-" ? "standard input" : a.layout;
  if (a.angles > 0 && a.staircase > 0) {
    error = "--staircase and --angles are two ways of writing slanted edges: choose one";
    return false;
  }
  if (a.verify && haveOut) {
    error = "--verify reads a pattern file; -o writes one: not both";
    return false;
  }
  if (!a.verify && !haveOut) {
    error = "no pattern file given (-o PATTERN)";
    return false;
  }
  if (a.pattern.empty()) {
    error = "an empty pattern file name";
    return false;
  }
  return true;
}

// False with a message when the command line is not usable.
bool ParseArgs(int argc, char** argv, Args& a, std::string& error) {
  enum { Layer = 256, Cell, Mag, At, Order, OrderEffort, Staircase, Angles, MinFlash, Verify, MaxMemory, Help, Version };
  static const option longOptions[] = {
      {"layer", required_argument, nullptr, Layer}, {"cell", required_argument, nullptr, Cell},
      {"mag", required_argument, nullptr, Mag},     {"at", required_argument, nullptr, At},
      {"order", required_argument, nullptr, Order}, {"order-effort", required_argument, nullptr, OrderEffort},
      {"staircase", required_argument, nullptr, Staircase},
      {"angles", optional_argument, nullptr, Angles}, {"min-flash", required_argument, nullptr, MinFlash},
      {"verify", required_argument, nullptr, Verify}, {"max-memory", required_argument, nullptr, MaxMemory},
      {"help", no_argument, nullptr, Help},           {"version", no_argument, nullptr, Version},
      {nullptr, 0, nullptr, 0}};
  a.budget = DefaultMemoryBudget();
  optind = 0;  // a fresh scan on every call
  opterr = 0;
  bool haveOut = false;
  for (;;) {
    const int c = getopt_long(argc, argv, ":o:h", longOptions, nullptr);
    if (c == -1) break;
    const std::string_view v = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'o':
        a.pattern = v;
        haveOut = true;
        break;
      case 'h':
      case Help:
        a.help = true;
        break;
      case Version:
        a.version = true;
        break;
      case Layer:
        if (!TakeLayer(v, a, error)) return false;
        break;
      case Cell:
        a.cell = v;
        a.haveCell = true;
        break;
      case Mag:
        if (!fracture::ParseDecimal(v, a.mag) || a.mag.num <= 0) {
          error = "--mag wants a positive decimal number, not \"" + std::string(v) + "\"";
          return false;
        }
        a.magText = v;
        break;
      case At:
        if (!TakeAt(v, a, error)) return false;
        break;
      case Order:
        if (!TakeOrder(v, a, error)) return false;
        break;
      case OrderEffort:
        if (!ParseEffort(v, a.orderOptions)) {
          error = "--order-effort wants low, normal, high or seconds (more than 0, at most 86400), not \"" +
                  std::string(v) + "\"";
          return false;
        }
        a.effortText = v;
        break;
      case Staircase:
        if (!TakeStaircase(v, a, error)) return false;
        break;
      case Angles:
        if (!TakeAngles(v, argc, argv, a, error)) return false;
        break;
      case MinFlash:
        if (!TakeMinFlash(v, a, error)) return false;
        break;
      case Verify:
        a.verify = true;
        a.pattern = v;
        break;
      case MaxMemory:
        if (!ParseMemorySize(v, a.budget.bytes)) {
          error = "--max-memory wants a size such as 8G or 512M, not \"" + std::string(v) + "\"";
          return false;
        }
        a.budget.source = "--max-memory";
        break;
      case ':':
        error = std::string(argv[optind - 1]) + " wants a value";
        return false;
      default:
        error = "unknown option " + std::string(argv[optind - 1]);
        return false;
    }
  }
  return CheckCommandLine(argc, argv, haveOut, a, error);
}

std::string Inches(double counts) {
  char buf[48];
  // A whole count as its exact decimal (a count is 0.00025 inch): the
  // placement in the header maps the flashes back into the layout's frame.
  if (counts == std::floor(counts) && std::fabs(counts) <= 0x1p53) {
    const auto c = static_cast<std::int64_t>(counts);
    const std::uint64_t m = c < 0 ? static_cast<std::uint64_t>(-c) : static_cast<std::uint64_t>(c);
    std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%05" PRIu64, c < 0 ? "-" : "", m / 4000, m % 4000 * 25);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.5f", counts / static_cast<double>(fracture::CountsPerInch));
  return buf;
}

// Converts database units to the layout's user units for messages: 1500 units at 0.001 user units
// each print as "1.5".
std::string LayoutUnits(const gds::Library& lib, std::int64_t db) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6g", static_cast<double>(db) * lib.user_units_per_db);
  return buf;
}

// The layout read, the cell and layers chosen, flattened and fractured.
struct Prepared {
  gds::Library lib;
  std::uint32_t cell = 0;
  std::vector<gds::LayerKey> layers;
  gds::Polygons polygons;
  fracture::FractureResult result;
  fracture::FractureResult stepped;  // --angles: the same with --staircase 2
  std::string layerList;  // "1/0, 2/0"
  std::string cellName;   // as shown (PrintableName)
  std::uint64_t cost = 0; // the memory the conversion was reckoned to take
  fracture::Rational countsPerDb;  // the one scaling step, exactly
};

std::string Shown(const std::string& name) { return gds::PrintableName(name); }

void ListLayers(const Io& io, const gds::Cell& cell) {
  for (const gds::LayerCount& l : cell.layers) {
    std::fprintf(io.err, "  %-11s %s\n", LayerText(l.key).c_str(), Plural(l.figures, "polygon").c_str());
  }
}

void ListTopCells(const Io& io, const gds::Library& lib) {
  for (std::uint32_t i : lib.TopCells()) {
    std::fprintf(io.err, "  %-20s %s\n", Shown(lib.cells[i].name).c_str(),
                 Plural(lib.cells[i].flat_figures, "polygon").c_str());
  }
}

// The layers of the text in `cell` and the cells it places, sorted.
std::vector<gds::LayerKey> TextLayers(const gds::Library& lib, std::uint32_t cell) {
  std::vector<bool> seen(lib.cells.size());
  std::vector<std::uint32_t> todo{cell};
  seen[cell] = true;
  std::vector<gds::LayerKey> layers;
  while (!todo.empty()) {
    const gds::Cell& c = lib.cells[todo.back()];
    todo.pop_back();
    layers.insert(layers.end(), c.text_layers.begin(), c.text_layers.end());
    for (const gds::Ref& ref : c.refs) {
      if (!seen[ref.cell]) {
        seen[ref.cell] = true;
        todo.push_back(ref.cell);
      }
    }
  }
  std::sort(layers.begin(), layers.end());
  layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
  return layers;
}

std::string LayerListText(const std::vector<gds::LayerKey>& layers) {
  std::string s;
  for (const gds::LayerKey& k : layers) s += (s.empty() ? "" : ", ") + LayerText(k);
  return s;
}

std::string BudgetText(const MemoryBudget& b) {
  return MemoryText(b.bytes) + " (" + b.source + (b.source == "--max-memory" ? ")" : "; --max-memory SIZE changes it)");
}

bool StartsLikeGds(const std::uint8_t* bytes, std::size_t size) { return gds::CouldBeStream(bytes, size); }

// The layout read into p.lib; 0, or the exit status with the message written.
int ReadLayout(const Args& a, const Io& io, Prepared& p) {
  io.progress->Stage("read", 0);
  host::InputFile in;
  const std::uint64_t limit = LargestStream(a.budget.bytes);
  if (!(a.layout == "-" ? host::ReadStandardInput(limit, in, StartsLikeGds, 4)
                        : host::ReadInputFile(a.layout, limit, in, StartsLikeGds, 4))) {
    if (in.too_big) {
      Say(io, "%s: %s %" PRIu64 " bytes: reading it needs more than the memory budget of %s", a.layoutShown.c_str(),
          in.regular ? "a layout of" : "a stream of more than", in.size, BudgetText(a.budget).c_str());
    } else {
      Say(io, "%s: %s", a.layoutShown.c_str(), in.error.c_str());
    }
    return 2;
  }
  gds::Status read = gds::ReadLibrary(std::span<const std::uint8_t>(in.bytes), p.lib,
                                      [&](double done) { io.progress->Stage("read", done); });
  if (!read) {
    Say(io, "%s: %s", a.layoutShown.c_str(), read.message.c_str());
    return 2;
  }
  return 0;
}

// A magnification rounded to 3 significant digits, up or down: "1670", "2.5".
std::string MagnificationText(double m, bool up) {
  const int e = static_cast<int>(std::floor(std::log10(m))) - 2;
  const double step = std::pow(10.0, e);
  const double v = (up ? std::ceil(m / step - 1e-9) : std::floor(m / step + 1e-9)) * step;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", e < 0 ? -e : 0, v);
  return buf;
}

// After a layout too fine for the grid: its size at this magnification and
// the magnifications at which it fits both the stage (centred) and the grid,
// where every span of a figure or gap is 2 counts or more.
void SayMagnifications(const Args& a, const Io& io, const fracture::FractureResult& r) {
  const double mag = static_cast<double>(a.mag.num) / static_cast<double>(a.mag.den);
  const double w = r.extent_x1 - r.extent_x0, h = r.extent_y1 - r.extent_y0;
  constexpr double Stage = 16000 - 2;  // counts, with room for the snap either side
  std::fprintf(io.err, "  at magnification %s the cell is %.3g x %.3g inch on the stage, its narrowest part or gap %.3g count%s;\n",
               a.magText.c_str(), w / fracture::CountsPerInch, h / fracture::CountsPerInch, r.narrowest_span,
               r.narrowest_span == 1 ? "" : "s");
  if (!(r.narrowest_span > 0) || !(std::max(w, h) > 0)) return;
  const double least = mag * 2 / r.narrowest_span, most = mag * Stage / std::max(w, h);
  const std::string from = MagnificationText(least, true), to = MagnificationText(most, false);
  if (least <= most && std::stod(from) <= std::stod(to)) {
    std::fprintf(io.err, "  magnifications from %s to %s fit both the stage and the flash grid (--mag M)\n",
                 from.c_str(), to.c_str());
  } else {
    std::fprintf(io.err, "  no magnification fits both: the flash grid needs at least %s, the stage at most %s\n",
                 from.c_str(), to.c_str());
  }
}

// Turned flashes and stairs take memory by the slanted polygons' vertices
// and outline, known once flattened: added to p.cost, or 2 with the
// numbers when that leaves the budget.
int PriceSlanted(const Args& a, const Io& io, Prepared& p) {
  const std::int64_t step = a.staircase > 0 ? a.staircase : a.angles > 0 && !a.verify ? 2 : 0;
  if (a.staircase == 0 && a.angles == 0) return 0;
  const SlantedSize slanted = SlantedOf(p.polygons);
  if (slanted.polygons == 0) return 0;
  const double counts =
      slanted.outline * static_cast<double>(p.countsPerDb.num) / static_cast<double>(p.countsPerDb.den);
  const std::uint64_t cost = p.cost + SlantedCost(slanted.vertices, counts, step);
  if (cost > a.budget.bytes) {
    Say(io,
        "cell %s on layers %s has %s with slanted or curved edges, %s and %.0f counts of outline in all:\n"
        "  converting it needs about %s of memory, more than the budget of %s",
        p.cellName.c_str(), p.layerList.c_str(), Plural(slanted.polygons, "polygon").c_str(),
        Plural(slanted.vertices, "vertex", "vertices").c_str(), counts, MemoryText(cost).c_str(),
        BudgetText(a.budget).c_str());
    return 2;
  }
  p.cost = cost;
  return 0;
}

// 0 when prepared, else the exit status (the message written).
// The cell to convert: the one named, or the one top cell.
int ChooseCell(const Args& a, const Io& io, Prepared& p) {
  const gds::Library& lib = p.lib;
  if (a.haveCell) {
    const std::optional<std::uint32_t> c = lib.FindCellShown(a.cell);
    if (!c) {
      Say(io, "%s has no cell \"%s\"; its top cells:", a.layoutShown.c_str(), Shown(a.cell).c_str());
      ListTopCells(io, lib);
      return 2;
    }
    p.cell = *c;
  } else {
    const std::vector<std::uint32_t> tops = lib.TopCells();
    if (tops.empty()) {
      Say(io, "%s holds no cell", a.layoutShown.c_str());
      return 1;
    }
    if (tops.size() > 1) {
      Say(io, "%s has %zu top cells; choose one with --cell NAME:", a.layoutShown.c_str(), tops.size());
      ListTopCells(io, lib);
      return 2;
    }
    p.cell = tops[0];
  }
  return 0;
}

// The layers to write: those named, or the cell's one layer.
int ChooseLayers(const Args& a, const Io& io, Prepared& p) {
  const gds::Cell& cell = p.lib.cells[p.cell];
  p.cellName = Shown(cell.name);
  if (a.layers.empty()) {
    if (cell.layers.size() != 1) {
      if (cell.layers.empty()) {
        const std::vector<gds::LayerKey> texts = TextLayers(p.lib, p.cell);
        if (!texts.empty()) {
          Say(io, "cell %s of %s has no polygons, only text (on %s %s)", p.cellName.c_str(), a.layoutShown.c_str(),
              texts.size() == 1 ? "layer" : "layers", LayerListText(texts).c_str());
        } else {
          Say(io, "cell %s of %s has no polygons", p.cellName.c_str(), a.layoutShown.c_str());
        }
        return 1;
      }
      Say(io, "cell %s has %zu layers; choose with --layer L/D:", p.cellName.c_str(), cell.layers.size());
      ListLayers(io, cell);
      return 2;
    }
    p.layers.push_back(cell.layers[0].key);
  } else {
    for (const gds::LayerKey& k : a.layers) {
      const bool present = std::any_of(cell.layers.begin(), cell.layers.end(),
                                       [&](const gds::LayerCount& l) { return l.key == k; });
      if (!present) {
        const std::vector<gds::LayerKey> texts = TextLayers(p.lib, p.cell);
        if (std::binary_search(texts.begin(), texts.end(), k)) {
          Say(io, "layer %s of cell %s holds only text, no polygons to write%s", LayerText(k).c_str(),
              p.cellName.c_str(), cell.layers.empty() ? " (the cell has none)" : "; its layers with polygons:");
        } else {
          Say(io, "cell %s has no layer %s; its layers:", p.cellName.c_str(), LayerText(k).c_str());
        }
        ListLayers(io, cell);
        return 2;
      }
      if (std::find(p.layers.begin(), p.layers.end(), k) == p.layers.end()) p.layers.push_back(k);
    }
  }
  p.layerList = LayerListText(p.layers);

  return 0;
}

// The converter's options from the command line and the layout's unit.
int ConverterOptions(const Args& a, const Io& io, Prepared& p, fracture::FractureOptions& o) {
  const gds::Library& lib = p.lib;
  if (!fracture::CountsPerDbUnit(lib.meters_per_db, a.mag, o.counts_per_db)) {
    Say(io, "magnification %s with the layout's unit of %g m gives no scale the converter can hold",
        a.magText.c_str(), lib.meters_per_db);
    return 2;
  }
  p.countsPerDb = o.counts_per_db;
  o.placed = a.placed;
  o.at_x = a.atX;
  o.at_y = a.atY;
  if (a.staircase > 0) {
    o.slanted = fracture::SlantedEdges::Staircase;
    o.staircase_step = a.staircase;
  }
  if (a.angles > 0) {
    o.slanted = fracture::SlantedEdges::Angles;
    o.angle_tolerance = a.angles;
  }
  o.min_flash = a.minFlash;
  o.progress = [&io](std::string_view stage, double done) { io.progress->Stage(stage, done); };

  return 0;
}

// The cell flattened within the memory budget and converted.
int FlattenAndFracture(const Args& a, const Io& io, Prepared& p, const fracture::FractureOptions& o) {
  const gds::Library& lib = p.lib;
  gds::LayerFilter filter;
  filter.keys = p.layers;
  // What flattening would make, counted before anything is made.
  const gds::FlatSize flat = gds::MostFlattened(lib, p.cell, filter);
  const bool timeOrder = !a.verify && a.order == fracture::FlashOrder::Time;
  p.cost = ConvertingCost(flat, lib.points.size(), timeOrder);
  if (p.cost > a.budget.bytes) {
    Say(io,
        "cell %s on layers %s flattens to %s of up to %s in all:\n"
        "  converting it needs about %s of memory, more than the budget of %s",
        p.cellName.c_str(), p.layerList.c_str(), Plural(flat.rings, "polygon").c_str(),
        Plural(flat.vertices, "vertex", "vertices").c_str(), MemoryText(p.cost).c_str(),
        BudgetText(a.budget).c_str());
    return 2;
  }
  io.progress->Stage("flatten", 0);
  const gds::Status flattened = gds::Flatten(lib, p.cell, filter, p.polygons,
                                             [&](double done) { io.progress->Stage("flatten", done); });
  if (!flattened) {
    Say(io, "%s: %s", a.layoutShown.c_str(), flattened.message.c_str());
    return 1;
  }
  if (const int status = PriceSlanted(a, io, p); status != 0) return status;
  {
    // The geometry takes its own copy of the rings; the stream's points and
    // the flattened ones are not needed again (names and counts are).
    const std::vector<fracture::Ring> rings = RingsOf(p.polygons);
    std::vector<gds::Point>().swap(p.polygons.points);
    std::vector<std::size_t>().swap(p.polygons.starts);
    std::vector<gds::Point>().swap(p.lib.points);
    p.result = fracture::FractureLayout(rings, o);
    if (a.angles > 0 && !a.verify && p.result.status == fracture::FractureStatus::Ok && p.result.rings_slanted > 0) {
      // The same layout stepped on the flash grid, for the report.
      fracture::FractureOptions stepped = o;
      stepped.progress = nullptr;  // a second run of stages already shown
      stepped.slanted = fracture::SlantedEdges::Staircase;
      stepped.staircase_step = 2;
      p.stepped = fracture::FractureLayout(rings, stepped);
    }
  }
  return 0;
}

// What went wrong in the conversion, said with the layout's names and units.
int ReportFractureStatus(const Args& a, const Io& io, const Prepared& p) {
  const gds::Library& lib = p.lib;
  const fracture::FractureResult& r = p.result;
  switch (r.status) {
    case fracture::FractureStatus::Ok:
      return 0;
    case fracture::FractureStatus::BadOptions:
      Say(io, "magnification %s gives no scale the converter can hold", a.magText.c_str());
      return 2;
    case fracture::FractureStatus::NoPolygons:
      Say(io, "cell %s has no polygons to write on layers %s", p.cellName.c_str(), p.layerList.c_str());
      return 1;
    case fracture::FractureStatus::SlantedEdge: {
      const std::size_t ring = r.slanted_ring;
      const std::string from = Shown(lib.cells[p.polygons.cells[ring]].name);
      Say(io,
          "a polygon on layer %s (from cell %s) has an edge that is neither horizontal nor vertical,\n"
          "  from (%s, %s) to (%s, %s) in the layout's units in cell %s;\n"
          "  --staircase STEP replaces such polygons by steps of STEP counts",
          LayerText(p.polygons.layers[ring]).c_str(), from.c_str(), LayoutUnits(lib, r.slanted_from.x).c_str(),
          LayoutUnits(lib, r.slanted_from.y).c_str(), LayoutUnits(lib, r.slanted_to.x).c_str(),
          LayoutUnits(lib, r.slanted_to.y).c_str(), p.cellName.c_str());
      return 1;
    }
    case fracture::FractureStatus::DoesNotFit:
      Say(io,
          "the layout does not fit the stage: at magnification %s it covers X %s to %s, Y %s to %s inches;\n"
          "  the stage is 0 to 4 inches (move it with --at X,Y or scale it with --mag)",
          a.magText.c_str(), Inches(r.extent_x0).c_str(), Inches(r.extent_x1).c_str(),
          Inches(r.extent_y0).c_str(), Inches(r.extent_y1).c_str());
      return 1;
    case fracture::FractureStatus::OutOfRange:
      Say(io,
          "the layout lies too far from its own origin to be placed: at magnification %s it covers\n"
          "  X %.6g to %.6g, Y %.6g to %.6g inches from it (move the layout nearer its origin)",
          a.magText.c_str(), r.extent_x0 / fracture::CountsPerInch, r.extent_x1 / fracture::CountsPerInch,
          r.extent_y0 / fracture::CountsPerInch, r.extent_y1 / fracture::CountsPerInch);
      return 1;
    case fracture::FractureStatus::FusedDetail: {
      if (r.fused_gap_count > 0) {
        Say(io,
            "%s where gaps of the layout are narrower than the flash grid allows (2 counts, 0.0005\n"
            "  inch; the narrowest %.2f counts): the turned flashes either side would close %s; where:",
            Plural(r.fused_gap_count, "place").c_str(), r.fused_gap_width, r.fused_gap_count == 1 ? "it" : "them");
        for (const fracture::Rect& b : r.fused) {
          std::fprintf(io.err, "  X %s to %s, Y %s to %s inches\n", Inches(static_cast<double>(b.x0)).c_str(),
                       Inches(static_cast<double>(b.x1)).c_str(), Inches(static_cast<double>(b.y0)).c_str(),
                       Inches(static_cast<double>(b.y1)).c_str());
        }
        return 1;
      }
      Say(io,
          "%s of the layout would be joined to another, dropped or filled in by %s\n"
          "  (detail finer than the flash grid allows); where:",
          Plural(r.fused_count, "feature").c_str(), a.angles > 0 ? "the turned flashes" : "the steps");
      for (const fracture::Rect& b : r.fused) {
        std::fprintf(io.err, "  X %s to %s, Y %s to %s inches\n", Inches(static_cast<double>(b.x0)).c_str(),
                     Inches(static_cast<double>(b.x1)).c_str(), Inches(static_cast<double>(b.y0)).c_str(),
                     Inches(static_cast<double>(b.y1)).c_str());
      }
      return 1;
    }
    case fracture::FractureStatus::NarrowFigure: {
      auto boxes = [&](const std::vector<fracture::Rect>& v) {
        for (const fracture::Rect& b : v) {
          std::fprintf(io.err, "  X %s to %s, Y %s to %s inches\n", Inches(static_cast<double>(b.x0)).c_str(),
                       Inches(static_cast<double>(b.x1)).c_str(), Inches(static_cast<double>(b.y0)).c_str(),
                       Inches(static_cast<double>(b.y1)).c_str());
        }
      };
      if (r.narrow_count > 0) {
        Say(io, "%s of the layout %s narrower than the flash grid allows (2 counts, 0.0005 inch)",
            Plural(r.narrow_count, "part").c_str(), r.narrow_count == 1 ? "is" : "are");
        boxes(r.narrow);
      }
      if (r.gap_count > 0) {
        Say(io,
            "%s of the layout %s narrower than the flash grid allows (2 counts, 0.0005 inch): snapping\n"
            "  would close %s and join what lies either side",
            Plural(r.gap_count, "gap").c_str(), r.gap_count == 1 ? "is" : "are", r.gap_count == 1 ? "it" : "them");
        boxes(r.gaps);
      }
      SayMagnifications(a, io, r);
      return 1;
    }
  }
  return 1;
}

int Prepare(const Args& a, const Io& io, Prepared& p) {
  if (const int status = ReadLayout(a, io, p); status != 0) return status;
  if (const int status = ChooseCell(a, io, p); status != 0) return status;
  if (const int status = ChooseLayers(a, io, p); status != 0) return status;
  fracture::FractureOptions o;
  if (const int status = ConverterOptions(a, io, p, o); status != 0) return status;
  if (const int status = FlattenAndFracture(a, io, p, o); status != 0) return status;
  return ReportFractureStatus(a, io, p);
}

// The initial aperture configuration: the machine time of a job without
// records, run by the program's own job loop on a scratch file, less its
// final configuration (an order's ticks hold the one from its last flash).
std::uint64_t ConfigurationTicks() {
  host::TemporaryFile scratch;
  std::string error;
  const std::string near = (std::filesystem::temp_directory_path() / "kestrel-fracture").string();
  std::FILE* f = scratch.Create(near, 0600, true, error);
  if (f == nullptr) return 0;
  std::fputs("$\r\n", f);
  if (!scratch.Close(error)) return 0;
  CheckOptions options;
  options.File = scratch.Path();
  options.Time = true;
  const CheckResult r = RunPatternCheck(options, CheckOutput{});
  if (!r.JobRan) return 0;
  const std::uint64_t final = FinalConfigurationTicks(fracture::JobStartState());
  return r.Ticks > final ? r.Ticks - final : 0;
}

// The narrowest flash (its smaller side, then its area) and how many are
// narrower than the minimum.
struct Narrowest {
  std::size_t index = 0;
  std::size_t below = 0;
};
Narrowest NarrowestFlash(const std::vector<fracture::Flash>& flashes, std::int64_t minFlash) {
  Narrowest n;
  auto side = [](const fracture::Flash& f) { return std::min(f.w, f.h); };
  for (std::size_t i = 0; i < flashes.size(); ++i) {
    const fracture::Flash& f = flashes[i];
    if (side(f) < minFlash) ++n.below;
    const fracture::Flash& b = flashes[n.index];
    if (side(f) < side(b) || (side(f) == side(b) && f.w * f.h < b.w * b.h)) n.index = i;
  }
  return n;
}

std::string FlashSize(const fracture::Flash& f) {
  return std::to_string(f.w) + " x " + std::to_string(f.h) + " counts";
}

std::string Where(double x, double y) { return "X " + Inches(x) + ", Y " + Inches(y) + " inches"; }

// "0 (1204 flashes), 45 (31)" degrees, ascending.
std::string AnglesUsed(const std::vector<fracture::Flash>& flashes) {
  std::map<std::int64_t, std::size_t> count;
  for (const fracture::Flash& f : flashes) ++count[f.a / 6];
  std::string s;
  for (const auto& [deg, n] : count) {
    if (!s.empty()) s += ", ";
    s += std::to_string(deg) + " (" + (s.empty() ? Plural(n, "flash") : std::to_string(n)) + ")";
  }
  return s;
}

std::string Counts(double c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f counts (%.5f inch)", c, c / static_cast<double>(fracture::CountsPerInch));
  return buf;
}

double FineSquareInches(__int128 fine) {
  const double f = static_cast<double>(fracture::AngleFine);
  return fracture::SquareInches(static_cast<double>(fine) / (f * f));
}

std::vector<fracture::Flash> FlashesOf(const fracture::FractureResult& r) {
  std::vector<fracture::Flash> flashes;
  flashes.reserve(r.boxes.size() + r.turned.size());
  for (const fracture::Rect& b : r.boxes) flashes.push_back(fracture::FlashOf(b));
  flashes.insert(flashes.end(), r.turned.begin(), r.turned.end());
  return flashes;
}

// "all of it where their turns need it" or what lies beyond that.
std::string OverlapVerdict(const fracture::OverlapJudgement& j) {
  std::string s;
  char buf[200];
  if (j.excess <= 1.0) {
    s = "all of it within what their turns need";
  } else if (j.excess <= 0.1 * j.overlap) {
    std::snprintf(buf, sizeof buf, "within what their turns need but %.2g square inches (%.1f%%), the slack of whole counts",
                  fracture::SquareInches(j.excess), 100 * j.excess / j.overlap);
    s = buf;
  } else {
    std::snprintf(buf, sizeof buf, "%.6g square inches of it beyond what their turns need (%s, the worst at %s)",
                  fracture::SquareInches(j.excess), Plural(j.excess_pairs, "pair").c_str(),
                  Where(j.excess_x, j.excess_y).c_str());
    s = buf;
  }
  if (j.redundant > 0) {
    std::snprintf(buf, sizeof buf, "; %s almost nothing (the first at %s)",
                  (Plural(j.redundant, "flash") + (j.redundant == 1 ? " adds" : " add")).c_str(),
                  Where(j.redundant_x, j.redundant_y).c_str());
    s += buf;
  }
  return s;
}

std::string TimeText(std::uint64_t ticks) {
  return std::string(MachineTimeText(ticks).c_str()) + " (" + std::to_string(ticks) + " ticks)";
}

// What the search did: its effort and its kicks, and how long it took when
// that was asked for or may be long (high effort); the other efforts'
// reports stay the same from run to run.
std::string SearchText(const Args& a, const fracture::OrderStats& s) {
  char buf[160];
  if (s.exact) {
    std::snprintf(buf, sizeof buf, "exact (%zu flashes or fewer)", fracture::ExactFlashes);
    return buf;
  }
  std::string took;
  if (a.orderOptions.seconds > 0 || a.orderOptions.effort == fracture::OrderEffort::High) {
    std::snprintf(buf, sizeof buf, "%.2f s, ", s.seconds);
    took = buf;
  }
  const std::string effort = a.orderOptions.seconds > 0 ? a.effortText + " s asked" : a.effortText + " effort";
  std::snprintf(buf, sizeof buf, "%s: %s%" PRIu64 " kicks (%" PRIu64 " kept), %" PRIu64 " moves priced", effort.c_str(),
                took.c_str(), s.kicks, s.kept, s.cost_calls);
  return buf;
}

// How far ticks lie above a lower bound, in percent.
std::string GapText(std::uint64_t ticks, std::uint64_t bound) {
  char buf[32];
  if (bound == 0) return ticks == 0 ? "0.00%" : "-";
  std::snprintf(buf, sizeof buf, "%.2f%%", 100.0 * (static_cast<double>(ticks) - static_cast<double>(bound)) /
                                             static_cast<double>(bound));
  return buf;
}

// -o: where the pattern goes, found before the layout is read. 0, or the
// exit status with the message written.
int ResolveOutput(const Args& a, const Io& io, host::OutputFile& out) {
  std::string error;
  if (!out.Resolve(a.pattern, error)) {
    Say(io, "cannot write %s: %s", a.pattern.c_str(), error.c_str());
    return 2;
  }
  if (a.layout != "-" && out.Identity().SameFile(host::IdentityOf(a.layout))) {
    Say(io, "-o %s names the layout itself; nothing was read or written", a.pattern.c_str());
    return 2;
  }
  return 0;
}

// The order's memory, now that the flashes are counted (the report's
// staircase of 2 counts is ordered too): 0, or 2 with the numbers.
int PriceOrder(const Args& a, const Io& io, const Prepared& p) {
  const bool timeOrder = a.order == fracture::FlashOrder::Time;
  const std::size_t most = std::max(p.result.boxes.size() + p.result.turned.size(),
                                    p.stepped.boxes.size() + p.stepped.turned.size());
  if (const std::uint64_t cost = OrderingCost(most, timeOrder); cost > a.budget.bytes) {
    Say(io, "%s to put in %s order: that needs about %s of memory, more than the budget of %s%s",
        Plural(most, "flash").c_str(), a.orderText.c_str(), MemoryText(cost).c_str(), BudgetText(a.budget).c_str(),
        timeOrder && OrderingCost(most, false) <= a.budget.bytes ? " (--order raster needs less)" : "");
    return 2;
  }
  return 0;
}

// The flashes of a conversion, their order and machine times, and what the
// report and the header say of them.
struct Converted {
  std::vector<fracture::Flash> flashes;
  Narrowest narrow;
  std::string mode;
  fracture::TurnedReport outline;  // --angles
  fracture::OrderStats stats;
  std::vector<std::uint32_t> order;
  std::optional<fracture::OrderBound> bound;
  std::uint64_t total = 0, rasterTotal = 0;
  std::vector<fracture::Flash> stepped;  // --angles: the same with --staircase 2
  std::uint64_t steppedTotal = 0;
};

Converted ConvertedFlashes(const Args& a, const Io& io, const Prepared& p) {
  Converted c;
  const fracture::FractureResult& r = p.result;
  c.flashes = FlashesOf(r);
  const std::vector<fracture::Flash>& flashes = c.flashes;
  const bool angles = a.angles > 0;
  c.narrow = NarrowestFlash(flashes, a.minFlash);
  std::string& mode = c.mode;
  mode = "upright flashes";
  if (a.staircase > 0) mode = "staircase " + std::to_string(a.staircase) + " counts";
  if (angles) mode = "angles, within " + a.anglesText + " count" + (a.angles == 1 ? "" : "s") + " of the outline";
  if (angles) {
    io.progress->Stage("outline", -1);
    c.outline = fracture::CompareTurned(r.target_fine, flashes, 3);
  }

  fracture::OrderStats& stats = c.stats;
  fracture::OrderOptions orderOptions = a.orderOptions;
  orderOptions.progress = [&io](std::string_view stage, double done) { io.progress->Stage(stage, done); };
  io.progress->Stage("order", -1);
  c.order = fracture::OrderFlashes(flashes, a.order, &stats, orderOptions);
  io.progress->Stage("lower bound", -1);
  c.bound = fracture::OrderLowerBound(flashes);
  const std::uint64_t rasterTicks =
      a.order == fracture::FlashOrder::Raster
          ? stats.ticks
          : fracture::SequenceTicks(flashes, fracture::OrderFlashes(flashes, fracture::FlashOrder::Raster));

  const std::uint64_t config = ConfigurationTicks();
  c.total = config + stats.ticks;
  c.rasterTotal = config + rasterTicks;
  if (angles && p.stepped.status == fracture::FractureStatus::Ok && !p.stepped.boxes.empty()) {
    c.stepped = FlashesOf(p.stepped);
    fracture::OrderStats st;
    fracture::OrderFlashes(c.stepped, a.order, &st);
    c.steppedTotal = config + st.ticks;
  }
  return c;
}

// The pattern file's comment lines.
fracture::PatternHeader HeaderOf(const Args& a, const Prepared& p, const Converted& c) {
  const fracture::FractureResult& r = p.result;
  const std::vector<fracture::Flash>& flashes = c.flashes;
  const Narrowest& narrow = c.narrow;
  const std::string& mode = c.mode;
  // Names from the layout or the command line go into the comment lines
  // escaped: no control character reaches the operator's screen, and no line
  // end starts a record.
  fracture::PatternHeader header;
  header.lines.push_back(" Pattern data written by kestrel-fracture");
  header.lines.push_back(" Source: " + (a.layout == "-" ? a.layoutShown
                                                        : Shown(std::filesystem::path(a.layout).filename().string())));
  header.lines.push_back(" Cell: " + p.cellName);
  header.lines.push_back(" Layers: " + p.layerList);
  // What kestrel-preview --gds needs to write the flashes back in the layout's frame.
  header.lines.push_back(DatabaseUnitLine(p.lib.meters_per_db, p.lib.user_units_per_db, p.countsPerDb.num,
                                          p.countsPerDb.den));
  header.lines.push_back(" Magnification: " + a.magText);
  header.lines.push_back(" Placement: layout origin at X " + Inches(static_cast<double>(r.origin_x)) + ", Y " +
                         Inches(static_cast<double>(r.origin_y)) + " inch" + (a.placed ? "" : " (centred)"));
  header.lines.push_back(" Mode: " + mode + "; minimum flash " + Plural(static_cast<std::uint64_t>(a.minFlash), "count"));
  header.lines.push_back(" Flashes: " + std::to_string(flashes.size()) + ", order " + a.orderText);
  if (!flashes.empty()) header.lines.push_back(" Narrowest flash: " + FlashSize(flashes[narrow.index]));
  header.lines.push_back(" Angles (degrees): " + AnglesUsed(flashes));
  header.lines.push_back(" Estimated machine time: " + TimeText(c.total));
  return header;
}

// The report on standard error.
void ReportConversion(const Args& a, const Io& io, const Prepared& p, const Converted& c, bool toStdout) {
  const fracture::FractureResult& r = p.result;
  const std::vector<fracture::Flash>& flashes = c.flashes;
  const Narrowest& narrow = c.narrow;
  const std::string& mode = c.mode;
  const bool angles = a.angles > 0;
  const fracture::TurnedReport& outline = c.outline;
  const fracture::OrderStats& stats = c.stats;
  const std::vector<fracture::Flash>& stepped = c.stepped;
  std::fprintf(io.err, "kestrel-fracture: %s -> %s\n", a.layoutShown.c_str(), toStdout ? "standard output" : a.pattern.c_str());
  std::fprintf(io.err, "  cell:               %s\n", p.cellName.c_str());
  std::fprintf(io.err, "  layers:             %s\n", p.layerList.c_str());
  gds::LayerFilter filter;
  filter.keys = p.layers;
  // The polygons flattening made, which the counts below are of; a path
  // makes several.
  const std::uint64_t figures = gds::MostFlattened(p.lib, p.cell, filter).figures;
  if (figures == p.polygons.size()) {
    std::fprintf(io.err, "  polygons read:      %zu\n", p.polygons.size());
  } else {
    std::fprintf(io.err, "  polygons read:      %zu, from %s of the layout (a path gives one a segment and a join)\n",
                 p.polygons.size(), Plural(figures, "figure").c_str());
  }
  if (angles) {
    // The merged figures of the layout, and a bound proved for the upright
    // ones only: nothing bounds the turned flashes from below.
    const std::size_t turnedFigures = r.target_fine.size() - r.upright_figures;
    std::fprintf(io.err, "  merged polygons:    %zu (%zu upright, %zu with slanted or curved edges)\n", r.target_fine.size(),
                 r.upright_figures, turnedFigures);
    std::fprintf(io.err, "  mode:               %s; minimum flash %s\n", mode.c_str(),
                 Plural(static_cast<std::uint64_t>(a.minFlash), "count").c_str());
    std::fprintf(io.err, "  flashes written:    %zu (%zu along slanted and curved edges)\n", flashes.size(), r.turned.size());
    std::fprintf(io.err,
                 "  proved lower bound: %s for the %s (exact partition %" PRId64 ", area %" PRId64
                 "); none for the others\n",
                 Plural(static_cast<std::uint64_t>(r.bound_upright), "flash").c_str(),
                 Plural(r.upright_figures, "upright polygon").c_str(), r.bound_upright_partition, r.bound_upright_area);
  } else {
    std::fprintf(io.err, "  merged polygons:    %zu\n", r.figures.size());
    std::fprintf(io.err, "  mode:               %s; minimum flash %s\n", mode.c_str(),
                 Plural(static_cast<std::uint64_t>(a.minFlash), "count").c_str());
    std::fprintf(io.err, "  flashes written:    %zu\n", flashes.size());
    std::fprintf(io.err, "  proved lower bound: %s (exact partition %" PRId64 ", area %" PRId64 ")\n",
                 Plural(static_cast<std::uint64_t>(r.bound), "flash").c_str(), r.bound_partition, r.bound_area);
  }
  if (r.snapped) {
    std::fprintf(io.err, "  snapping:           %.6g square inches added, %.6g removed (every edge within 1 count)\n",
                 fracture::SquareInches(r.snap_added), fracture::SquareInches(r.snap_removed));
  } else {
    std::fprintf(io.err, "  snapping:           none (every edge on an even count)\n");
  }
  if (r.rings_slanted > 0 && angles) {
    std::fprintf(io.err, "  turned:             %s with slanted or curved edges\n",
                 Plural(r.rings_slanted, "polygon").c_str());
  } else if (r.rings_slanted > 0) {
    std::fprintf(io.err, "  staircase:          %s stepped, %.6g square inches changed\n",
                 Plural(r.rings_slanted, "polygon").c_str(), fracture::SquareInches(r.staircase_changed));
  }
  if (!flashes.empty()) {
    const fracture::Flash& n = flashes[narrow.index];
    // Of those below the minimum, how many stand where the figure had room
    // for one that wide (slivers of the converter's own making).
    const fracture::NarrowCount nc =
        angles ? fracture::CountNarrow(r.target_fine, fracture::AngleFine, flashes, a.minFlash, a.angles)
               : fracture::CountNarrow(r.figures, 1, flashes, a.minFlash, 0.5);
    std::fprintf(io.err, "  narrowest flash:    %s at %s; %zu narrower than %s, %zu of them where the figure is wider\n",
                 FlashSize(n).c_str(), Where(static_cast<double>(n.x), static_cast<double>(n.y)).c_str(), nc.below,
                 Plural(static_cast<std::uint64_t>(a.minFlash), "count").c_str(), nc.with_room);
  }
  std::fprintf(io.err, "  angles used:        %s degrees\n", AnglesUsed(flashes).c_str());
  if (angles) {
    std::fprintf(io.err, "  largest distance:   %s from the true outline at %s (%s)\n", Counts(outline.largest).c_str(),
                 Where(outline.where_x, outline.where_y).c_str(),
                 outline.where_outside ? "exposed outside the figure" : "left unexposed inside it");
    std::fprintf(io.err, "  missing, extra:     %.6g, %.6g square inches\n", FineSquareInches(outline.missing_area),
                 FineSquareInches(outline.extra_area));
    const fracture::OverlapJudgement judged = fracture::JudgeOverlaps(flashes, a.angles);
    std::fprintf(io.err, "  doubly exposed:     %.6g square inches where flashes overlap; %s\n",
                 FineSquareInches(outline.double_area), OverlapVerdict(judged).c_str());
  }
  if (p.polygons.rounded_rings > 0) {
    std::fprintf(io.err, "  placement rounded:  %s placed off the database grid (turned or magnified references), rounded to it\n",
                 Plural(p.polygons.rounded_rings, "polygon").c_str());
  }
  for (const std::string& w : p.lib.warnings) std::fprintf(io.err, "  warning:            %s\n", w.c_str());
  std::fprintf(io.err, "  extent on stage:    X %s to %s, Y %s to %s inches\n",
               Inches(static_cast<double>(r.extent.x0)).c_str(), Inches(static_cast<double>(r.extent.x1)).c_str(),
               Inches(static_cast<double>(r.extent.y0)).c_str(), Inches(static_cast<double>(r.extent.y1)).c_str());
  std::fprintf(io.err, "  machine time:       %s in %s order; raster order %s\n", TimeText(c.total).c_str(),
               a.orderText.c_str(), TimeText(c.rasterTotal).c_str());
  if (!stepped.empty()) {
    std::fprintf(io.err, "  --staircase 2:      %s, narrowest %s, machine time %s\n", Plural(stepped.size(), "flash").c_str(),
                 FlashSize(stepped[NarrowestFlash(stepped, a.minFlash).index]).c_str(), TimeText(c.steppedTotal).c_str());
  }
  if (a.order == fracture::FlashOrder::Time) {
    std::fprintf(io.err, "  order search:       %s\n", SearchText(a, stats).c_str());
  }
  if (c.bound) {
    std::fprintf(io.err, "  lower bound:        records %s; in this order %" PRIu64 " ticks, %s above\n",
                 TimeText(c.bound->ticks).c_str(), stats.ticks, GapText(stats.ticks, c.bound->ticks).c_str());
  } else {
    std::fprintf(io.err, "  lower bound:        not worked out above %zu flashes\n", fracture::BoundFlashes);
  }
}

int Convert(const Args& a, const Io& io) {
  const bool toStdout = a.pattern == "-";
  host::OutputFile out;
  if (!toStdout) {
    if (const int status = ResolveOutput(a, io, out); status != 0) return status;
  }
  Prepared p;
  if (const int status = Prepare(a, io, p); status != 0) return status;
  if (const int status = PriceOrder(a, io, p); status != 0) return status;
  const Converted c = ConvertedFlashes(a, io, p);
  const fracture::PatternHeader header = HeaderOf(a, p, c);
  std::string error;
  io.progress->Clear();  // standard output may be the same terminal
  if (toStdout) {
    if (!fracture::WritePatternFile(io.out, header, c.flashes, c.order, error) || std::fflush(io.out) != 0) {
      Say(io, "could not write the pattern to standard output: %s", error.empty() ? "write failed" : error.c_str());
      return 2;
    }
  } else {
    std::FILE* f = out.Open(error);
    if (f == nullptr) {
      Say(io, "cannot write %s: %s", a.pattern.c_str(), error.c_str());
      return 2;
    }
    if (!fracture::WritePatternFile(f, header, c.flashes, c.order, error) || !out.Commit(error)) {
      Say(io, "could not write %s: %s", a.pattern.c_str(), error.c_str());
      return 2;
    }
  }

  ReportConversion(a, io, p, c, toStdout);
  return 0;
}

int VerifyPattern(const Args& a, const Io& io) {
  Prepared p;
  if (const int status = Prepare(a, io, p); status != 0) return status;
  if (a.pattern.size() > 255) {
    Say(io, "%s: the name is longer than 255 characters", a.pattern.c_str());
    return 2;
  }
  // The flashes read back share the budget with the converted layout.
  const std::uint64_t room = a.budget.bytes > p.cost ? a.budget.bytes - p.cost : 0;
  const std::size_t maxFlashes = static_cast<std::size_t>(room / BytesPerReadFlash);
  io.progress->Stage("verify", -1);
  const fracture::PatternRead read = fracture::ReadPatternFlashes(a.pattern, maxFlashes);
  if (read.check.Status == 2) {
    Say(io, "%s", read.check.Failure.c_str());
    return 2;
  }
  if (read.too_many) {
    Say(io, "%s holds more than %zu flashes: comparing them needs more than the memory budget of %s",
        a.pattern.c_str(), maxFlashes, BudgetText(a.budget).c_str());
    return 2;
  }
  if (a.angles > 0) {
    // What the machine writes (the record values read back, through the
    // shared flash model) against the true outline.
    const fracture::TurnedReport x = fracture::CompareTurned(p.result.target_fine, read.flashes, 5);
    const fracture::OverlapJudgement judged = fracture::JudgeOverlaps(read.flashes, a.angles);
    io.progress->Clear();
    std::size_t turned = 0;
    for (const fracture::Flash& f : read.flashes) turned += f.a != 0 ? 1 : 0;
    std::fprintf(io.out, "%s against %s, cell %s, layers %s\n", a.pattern.c_str(), a.layoutShown.c_str(),
                 p.lib.cells[p.cell].name.c_str(), p.layerList.c_str());
    std::fprintf(io.out, "  flashes read:     %zu, %zu turned (%s)\n", read.flashes.size(), turned,
                 Plural(read.check.FormatErrors, "format problem").c_str());
    std::fprintf(io.out, "  missing area:     %.9g square inches\n", FineSquareInches(x.missing_area));
    std::fprintf(io.out, "  extra area:       %.9g square inches\n", FineSquareInches(x.extra_area));
    std::fprintf(io.out, "  largest distance: %s at %s (%s), measured to %.2f count\n", Counts(x.largest).c_str(),
                 Where(x.where_x, x.where_y).c_str(),
                 x.where_outside ? "exposed outside the figure" : "left unexposed inside it", x.resolution);
    std::fprintf(io.out, "  doubly exposed:   %.9g square inches; %s\n", FineSquareInches(x.double_area),
                 OverlapVerdict(judged).c_str());
    const bool close = x.largest <= a.angles;
    const bool within = close && judged.Needed() && read.check.FormatErrors == 0 && !read.flashes.empty();
    if (within) {
      std::fprintf(io.out,
                   "Within tolerance: the outline is everywhere within %s count%s of the layout, and no more is\n"
                   "exposed twice than the turns between flashes need.\n",
                   a.anglesText.c_str(), a.angles == 1 ? "" : "s");
    } else if (!close) {
      std::fprintf(io.out, "Not within tolerance.\n");
    } else {
      std::fprintf(io.out, "Not within tolerance: more is exposed twice than the turns between flashes need.\n");
    }
    return within ? 0 : 1;
  }
  std::vector<fracture::Ring> rings;
  rings.reserve(read.flashes.size());
  for (const fracture::Flash& f : read.flashes) rings.push_back(fracture::FlashRing(f));
  const fracture::XorReport x = fracture::CompareFlashes(fracture::DoubledFigures(p.result.figures), rings, 5);
  io.progress->Clear();

  // Areas are in half counts squared.
  auto squareInches = [](__int128 quarterCounts) {
    return fracture::SquareInches(static_cast<double>(quarterCounts) / 4.0);
  };
  auto box = [&](const fracture::Rect& b) {
    std::fprintf(io.out, "    X %s to %s, Y %s to %s inches\n", Inches(b.x0 / 2.0).c_str(), Inches(b.x1 / 2.0).c_str(),
                 Inches(b.y0 / 2.0).c_str(), Inches(b.y1 / 2.0).c_str());
  };
  std::fprintf(io.out, "%s against %s, cell %s, layers %s\n", a.pattern.c_str(), a.layoutShown.c_str(), p.cellName.c_str(),
               p.layerList.c_str());
  std::fprintf(io.out, "  flashes read:     %zu (%s)\n", read.flashes.size(),
               Plural(read.check.FormatErrors, "format problem").c_str());
  std::fprintf(io.out, "  difference (XOR): %.9g square inches (%.9g missing, %.9g extra)\n",
               squareInches(x.XorArea()), squareInches(x.missing_area), squareInches(x.extra_area));
  for (const fracture::Rect& b : x.first_differences) box(b);
  std::fprintf(io.out, "  doubly exposed:   %.9g square inches\n", squareInches(x.double_area));
  for (const fracture::Rect& b : x.first_doubles) box(b);
  const bool clean = x.Clean() && read.check.FormatErrors == 0;
  std::fprintf(io.out, "%s\n", clean ? "Equal: every point of the layout is exposed exactly once."
                                     : "Not equal.");
  return clean ? 0 : 1;
}

}  // namespace

// Rings keep the order and number of the polygons, empty ones included. Prepare relies on this to
// trace a ring number back to its layer and cell.
std::vector<fracture::Ring> RingsOf(const gds::Polygons& polygons) {
  std::vector<fracture::Ring> rings(polygons.size());
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const std::span<const gds::Point> pts = polygons.ring(i);
    rings[i].reserve(pts.size());
    for (const gds::Point& q : pts) rings[i].push_back({q.x, q.y});
  }
  return rings;
}

void SetFractureClockForTesting(std::function<double()> seconds) { TestClock = std::move(seconds); }

int KestrelFractureMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  const bool terminal = host::IsTerminal(err);
  std::function<double()> clock = TestClock;
  if (!clock) {
    clock = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
  }
  ProgressLine progress(err, terminal, terminal ? host::TerminalColumns(err) : 0, clock, !TestClock);
  const Io io{out, err, &progress};
  Args args;
  std::string error;
  constexpr std::string_view Program = "kestrel-fracture";
  if (!ParseArgs(argc, argv, args, error)) return UsageError(err, Program, Usage, error);
  if (args.help) return ShowHelp(out, err, Program, Usage);
  if (args.version) return ShowVersion(out, err, Program, ToolVersionText(Program).view());
  // A conversion too big for the memory there is (a process limit below the
  // budget) ends here with its message, its temporary removed on the way.
  try {
    return args.verify ? VerifyPattern(args, io) : Convert(args, io);
  } catch (const std::bad_alloc&) {
    Say(io, "out of memory below the budget of %s: this process may have less (ulimit -v, the machine's memory)",
        BudgetText(args.budget).c_str());
  } catch (const std::system_error& e) {
    Say(io, "%s", e.what());
  }
  return 2;
}
