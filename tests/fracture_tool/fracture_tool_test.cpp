// fracture_tool_test.cpp - kestrel-fracture run in-process on layouts the
// tests write: the pattern file it writes (read by the checker's own job
// loop), the round trip through --verify and through independent XORs
// (Boost.Polygon here, KLayout where installed), off-grid scales, bad
// input, and the machine time of the order it chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include <boost/polygon/polygon.hpp>

#include "check/pattern_check.h"
#include "fracture/order.h"
#include "gds/flatten.h"
#include "gds/library.h"
#include "kestrel-fracture/kestrel_fracture.h"
#include "kestrel-fracture/memory_budget.h"
#include "kestrel-fracture/pattern_file.h"
#include "kestrel-preview/kestrel_preview.h"
#include "curved.h"
#include "layouts.h"
#include "support/piped_standard_input.h"
#include "support/temp_dir.h"
#include "tools/tool_run.h"

namespace {

namespace gtl = boost::polygon;
using namespace gtl::operators;
using namespace fracture_tool_test;
using test_support::CrLfLines;
using test_support::TempDir;

// Runs the tool's main function in this process through RunTool, so the tests read its exit code,
// standard output and standard error from one ToolRun.
ToolRun Fracture(std::vector<std::string> args) { return RunTool(KestrelFractureMain, "kestrel-fracture", std::move(args)); }

// The names are sorted because directory iteration has no defined order, and the tests compare
// these lists for equality, some of them taken before and after a run.
std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using Set90 = gtl::polygon_90_set_data<long long>;
using Pt = gtl::point_data<long long>;

// A Manhattan ring as Boost's 90-degree polygon takes it: every vertex a
// corner (a keyhole ring has repeated points and straight runs).
void InsertRing(Set90& set, std::vector<Pt> pts) {
  // One redundant vertex is removed per pass and the scan starts again, because a removal gives
  // its neighbours new neighbours. With (0,0), (5,0), (10,0) in a row the middle point goes. A
  // spike that runs out and back along one line goes the same way, since the test asks only for a
  // shared x or y, not for a direction.
  for (bool changed = true; changed && pts.size() >= 3;) {
    changed = false;
    for (std::size_t i = 0; i < pts.size() && pts.size() >= 3; ++i) {
      // Adding the size before subtracting one keeps the unsigned index from wrapping at i = 0,
      // where the previous vertex is the last one.
      const Pt& a = pts[(i + pts.size() - 1) % pts.size()];
      const Pt& b = pts[i];
      const Pt& c = pts[(i + 1) % pts.size()];
      if (b == c || (a.x() == b.x() && b.x() == c.x()) || (a.y() == b.y() && b.y() == c.y())) {
        pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        // The erase has shifted the vertices that a, b and c refer to, so the scan must stop here
        // and not go on with them.
        break;
      }
    }
  }
  // A rectangle is the smallest ring with horizontal and vertical edges; anything with fewer
  // corners has no area and is dropped.
  if (pts.size() < 4) return;
  gtl::polygon_90_data<long long> poly;
  poly.set(pts.begin(), pts.end());
  set.insert(poly);
}

// The layout's layer in half counts, placed with its origin at (ox, oy)
// counts and scaled by num/den half counts per database unit, straight from
// the flattened rings (the converter's own geometry not involved).
Set90 LayoutHalfCounts(const std::string& bytes, gds::LayerKey layer, long long num, long long den, long long ox,
                       long long oy) {
  gds::Library lib;
  // The function returns a value, so the fatal ASSERT macros can't be used here. A failure is
  // recorded and the code goes on, and at(0) below throws if there is no top cell.
  EXPECT_TRUE(gds::ReadLibrary(bytes, lib).ok);
  gds::Polygons p;
  gds::LayerFilter filter;
  filter.keys = {layer};
  EXPECT_TRUE(gds::Flatten(lib, lib.TopCells().at(0), filter, p).ok);
  // The set holds the union of the rings, so polygons that overlap or touch in the layout count
  // once in its area.
  Set90 set;
  for (std::size_t i = 0; i < p.size(); ++i) {
    std::vector<Pt> pts;
    for (const gds::Point& q : p.ring(i)) {
      // The integer division below is exact only if these remainders are zero. At 4/5 a coordinate
      // must be a multiple of 5, so a layout or scale that breaks this fails here and not as a
      // puzzling XOR difference.
      EXPECT_EQ(q.x * num % den, 0);
      EXPECT_EQ(q.y * num % den, 0);
      // The origin is doubled because it comes in counts. At 4/5 with ox = 2000, a point at 2000
      // database units lands at 1600 + 4000 = 5600 half counts.
      pts.emplace_back(q.x * num / den + 2 * ox, q.y * num / den + 2 * oy);
    }
    InsertRing(set, std::move(pts));
  }
  return set;
}

// A pattern read back through the checker, with its area measured in two ways. The area of the
// union counts a doubly exposed region once and sumArea counts it twice, so the two are equal
// exactly when no flashes overlap in area.
struct Flashes {
  fracture::PatternRead read;
  Set90 all;             // union
  long long sumArea = 0;  // half counts squared, each flash once
};

// Turns the flashes of a pattern file into rectangles. The read result is kept as well, so callers
// can look at its status and at the single flashes.
Flashes ReadFlashes(const std::string& pattern) {
  Flashes f;
  f.read = fracture::ReadPatternFlashes(pattern);
  for (const fracture::Flash& x : f.read.flashes) {
    // The rectangles below are built square to the axes, which is right only for flashes that are
    // not turned.
    EXPECT_EQ(x.a, 0);
    // A flash is given by its centre and full size in counts, so its edges lie at x - w/2 and x +
    // w/2. Doubling gives 2x - w and 2x + w, which stay whole for odd widths: x = 1000 and w = 1
    // give 1999 and 2001.
    const gtl::rectangle_data<long long> r(2 * x.x - x.w, 2 * x.y - x.h, 2 * x.x + x.w, 2 * x.y + x.h);
    f.all.insert(r);
    // In half counts the sides are 2w and 2h, hence the factor 4: a 40 by 20 flash adds 80 * 40 =
    // 3200.
    f.sumArea += 4 * x.w * x.h;
  }
  return f;
}

// The cast gives plain integers, so areas can be compared for exact equality and printed in full.
long long Area(const Set90& s) { return static_cast<long long>(gtl::area(s)); }

// --- the pattern file ----------------------------------------------------------

TEST(PatternFields, EveryCountIsWrittenExactly) {
  const struct {
    std::int64_t counts;
    const char* field;
  } cases[] = {{0, "0"},      {1, "2"},      {2, "5"},      {3, "7"},         {4, "10"},
               {480, "1200"}, {4938, "12345"}, {16000, "40000"}, {-2, "-5"}, {-4938, "-12345"}};
  for (const auto& c : cases) EXPECT_EQ(fracture::CountField(c.counts), c.field) << c.counts;
  // Angles have a scale of their own, six steps to one unit of the field: 270 / 6 = 45.
  EXPECT_EQ(fracture::AngleField(270), "45");
}

TEST(PatternFile, RecordsHoldOnlyWhatChangesAndTheCheckerReadsThemBack) {
  TempDir dir("fracture-file");
  ASSERT_TRUE(dir.ok());
  const std::vector<fracture::Flash> flashes = {
      {1000, 2000, 40, 20, 0}, {1041, 2000, 40, 20, 0}, {1041, 2001, 40, 20, 0}, {1041, 2001, 2, 480, 0},
      {0, 16000, 1, 1, 0},     {16000, 0, 480, 3, 0}};
  std::vector<std::uint32_t> order = {0, 1, 2, 3, 4, 5};
  fracture::PatternHeader header;
  header.lines = {" a header", std::string(300, 'x')};
  std::string error;
  std::FILE* f = std::fopen(dir.File("p.pat").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(fracture::WritePatternFile(f, header, flashes, order, error)) << error;
  std::fclose(f);

  const std::vector<std::string> lines = CrLfLines(dir.Read("p.pat"));
  const std::vector<std::string> expected = {
      "\" a header", "\"" + std::string(fracture::HeaderLineMax, 'x'), "X2500Y5000W100H50A0;", "X2602;",
      "Y5002;",      "W5H1200;", "X0Y40000W2H2;", "X40000Y0W1200H7;", "$"};
  EXPECT_EQ(lines, expected);

  const fracture::PatternRead read = fracture::ReadPatternFlashes(dir.File("p.pat"));
  EXPECT_EQ(read.check.Status, 0);
  EXPECT_EQ(read.check.FormatErrors, 0);
  ASSERT_EQ(read.flashes.size(), flashes.size());
  for (std::size_t i = 0; i < flashes.size(); ++i) {
    EXPECT_EQ(read.flashes[i].x, flashes[i].x) << i;
    EXPECT_EQ(read.flashes[i].y, flashes[i].y) << i;
    EXPECT_EQ(read.flashes[i].w, flashes[i].w) << i;
    EXPECT_EQ(read.flashes[i].h, flashes[i].h) << i;
  }
}

TEST(PatternFile, NothingOutsideTheStageOrTheApertureIsWritten) {
  // One fault in each list: X below 0, X above 16000, a width above 480, a height of zero, and an
  // angle of 7.
  const std::vector<fracture::Flash> bad[] = {
      {{-1, 0, 2, 2, 0}}, {{16001, 0, 2, 2, 0}}, {{0, 0, 482, 2, 0}}, {{0, 0, 2, 0, 0}}, {{0, 0, 2, 2, 7}}};
  for (const auto& flashes : bad) {
    std::FILE* f = std::tmpfile();
    std::string error;
    EXPECT_FALSE(fracture::WritePatternFile(f, {}, flashes, {0}, error));
    EXPECT_NE(error.find("outside the stage or the aperture"), std::string::npos);
    // The stream is still at its start, so the flashes have to be checked before the first byte
    // goes out.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
  }
}

// --- round trips -----------------------------------------------------------------

struct Layout {
  const char* name;
  std::string (*bytes)();
  std::vector<gds::LayerKey> layers;
};

// StandardCells is also called with arguments, so a lambda without captures gives it the plain
// signature that the function pointer needs.
const Layout RoundTripLayouts[] = {
    {"standard cells", [] { return StandardCells(); }, {{1, 0}, {2, 0}, {3, 0}}},
    {"arrays with holes", ArraysWithHoles, {{1, 0}, {2, 0}}},
};

std::string LayerArg(gds::LayerKey k) { return std::to_string(k.layer) + "/" + std::to_string(k.datatype); }

TEST(FractureRoundTrip, EveryLayerVerifiesAndMatchesAnIndependentXor) {
  TempDir dir("fracture-round");
  ASSERT_TRUE(dir.ok());
  for (const Layout& layout : RoundTripLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string bytes = layout.bytes();
    dir.Write("in.gds", bytes);
    for (const gds::LayerKey& layer : layout.layers) {
      SCOPED_TRACE(LayerArg(layer));
      const std::string pat = dir.File("out.pat");
      const ToolRun run = Fracture({dir.File("in.gds"), "-o", pat, "--layer", LayerArg(layer), "--mag", OnGrid,
                                    "--at", "0.5,0.5"});
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_NE(run.err.find("snapping:           none"), std::string::npos) << run.err;

      const ToolRun verify = Fracture({"--verify", pat, dir.File("in.gds"), "--layer", LayerArg(layer), "--mag",
                                       OnGrid, "--at", "0.5,0.5"});
      EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
      EXPECT_NE(verify.out.find("difference (XOR): 0 square inches"), std::string::npos) << verify.out;
      EXPECT_NE(verify.out.find("doubly exposed:   0 square inches"), std::string::npos) << verify.out;

      // 0.4 count, 0.8 half count per nanometre; the origin at 2000 counts.
      const Set90 want = LayoutHalfCounts(bytes, layer, 4, 5, 2000, 2000);
      const Flashes got = ReadFlashes(pat);
      EXPECT_EQ(got.read.check.Status, 0);
      EXPECT_GT(got.read.flashes.size(), 0u);
      Set90 x = want ^ got.all;
      EXPECT_EQ(Area(x), 0);
      EXPECT_EQ(got.sumArea, Area(got.all)) << "some point is exposed twice";
      EXPECT_EQ(Area(want), Area(got.all));
    }
  }
}

// Shapes on a grid of `step` database units, some left of and below the
// layout's origin: an L, a square with a square hole (a keyhole boundary)
// and a bar.
std::string GridShapes(std::int64_t step, double user_units_per_db, double meters_per_db) {
  return Stream(
      [step](gds::Writer& w) {
        const std::int64_t s = step;
        w.BeginCell("GRID", Times);
        w.Boundary({1, 0}, std::vector<gds::Point>{{-3 * s, -2 * s}, {5 * s, -2 * s}, {5 * s, 0}, {-s, 0},
                                                   {-s, 6 * s}, {-3 * s, 6 * s}});
        w.Boundary({1, 0}, std::vector<gds::Point>{{9 * s, s}, {15 * s, s}, {15 * s, 9 * s}, {7 * s, 9 * s},
                                                   {7 * s, s}, {9 * s, s}, {9 * s, 3 * s}, {9 * s, 7 * s},
                                                   {13 * s, 7 * s}, {13 * s, 3 * s}, {9 * s, 3 * s}});
        w.Box({1, 0}, {-3 * s, 11 * s}, {15 * s, 12 * s});
        w.EndCell();
      },
      user_units_per_db, meters_per_db);
}

// The flashes written back as a layout by kestrel-preview --gds and XORed
// with the original layer by KLayout, in one run over a list of jobs (a
// line each: layout, flashes, layer, frame). In the layout's frame the two
// are compared as they stand; in the stage's, the layout is first put where
// --mag 2540 --at 0.5,0.5 puts it (0.8 half count per nanometre, the origin
// at 4000 half counts).
constexpr const char* KLayoutXor = R"PY(
import pya
with open(jobs) as f, open(out, "w") as o:
    for line in f:
        layout, flashes, layer, frame = line.split()
        a = pya.Layout(); a.read(layout)
        b = pya.Layout(); b.read(flashes)
        ln, dt = [int(v) for v in layer.split("/")]
        ra = pya.Region(a.top_cell().begin_shapes_rec(a.layer(ln, dt)))
        if frame == "stage":
            ra.transform(pya.ICplxTrans(0.8, 0, False, 4000, 4000))
        rb = pya.Region(b.top_cell().begin_shapes_rec(b.layer(1, 0)))
        raw = pya.Region(b.top_cell().begin_shapes_rec(b.layer(1, 0)))
        raw.merged_semantics = False
        total = sum(p.area() for p in raw.each())
        same_unit = 1 if a.dbu == b.dbu else 0
        o.write("%d %d %d %d %d\n" % ((ra ^ rb).area(), total, rb.area(), ra.area(), same_unit))
)PY";

TEST(FractureRoundTrip, KLayoutSeesTheFlashesEqualToTheLayoutInItsOwnFrame) {
  if (std::system("command -v klayout >/dev/null 2>&1") != 0) GTEST_SKIP() << "klayout is not installed";
  TempDir dir("fracture-klayout");
  ASSERT_TRUE(dir.ok());
  dir.Write("xor.py", KLayoutXor);
  struct Conversion {
    std::string name;
    std::string bytes;
    gds::LayerKey layer;
    std::vector<std::string> options;
    bool stageToo;  // also --gds-frame stage, compared where the layout was put
  };
  std::vector<Conversion> conversions;
  for (const Layout& layout : RoundTripLayouts) {
    for (const gds::LayerKey& layer : layout.layers) {
      conversions.push_back({std::string(layout.name) + " " + LayerArg(layer), layout.bytes(), layer,
                             {"--mag", OnGrid, "--at", "0.5,0.5"}, true});
    }
  }
  // Centred, on other units and magnifications: 80/127 count per nanometre
  // (a grid of 127 nm lands on even counts), and 2 counts per unit of 10 nm.
  conversions.push_back({"standard cells centred", StandardCells(), {3, 0}, {"--mag", OnGrid}, false});
  conversions.push_back({"127 nm grid at 4000, centred", GridShapes(127, 0.001, 1e-9), {1, 0}, {"--mag", "4000"}, false});
  conversions.push_back(
      {"10 nm unit at 1270, placed", GridShapes(1, 0.01, 1e-8), {1, 0}, {"--mag", "1270", "--at", "1.5,2.25"}, false});

  std::string jobs;
  std::vector<std::string> names;
  for (std::size_t k = 0; k < conversions.size(); ++k) {
    const Conversion& c = conversions[k];
    SCOPED_TRACE(c.name);
    const std::string gds = dir.File("in" + std::to_string(k) + ".gds"), pat = dir.File("out.pat");
    test_support::WriteAll(gds, c.bytes);
    std::vector<std::string> args = {gds, "-o", pat, "--layer", LayerArg(c.layer)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun fractured = Fracture(args);
    ASSERT_EQ(fractured.code, 0) << fractured.err;
    ASSERT_NE(fractured.err.find("snapping:           none"), std::string::npos) << fractured.err;
    for (const char* frame : {"layout", "stage"}) {
      if (std::string(frame) == "stage" && !c.stageToo) continue;
      const std::string flashes = dir.File("fl" + std::to_string(names.size()) + ".gds");
      std::vector<std::string> preview = {pat, "--gds", flashes};
      if (std::string(frame) == "stage") preview.insert(preview.end(), {"--gds-frame", "stage"});
      const ToolRun run = RunTool(KestrelPreviewMain, "kestrel-preview", preview);
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_NE(run.out.find(std::string("in the ") + frame + "'s frame"), std::string::npos) << run.out;
      jobs += gds + " " + flashes + " " + LayerArg(c.layer) + " " + frame + "\n";
      names.push_back(c.name + ", the " + frame + "'s frame");
    }
  }
  dir.Write("jobs", jobs);
  const std::string cmd = "klayout -b -r '" + dir.File("xor.py") + "' -rd jobs='" + dir.File("jobs") + "' -rd out='" +
                          dir.File("xor.txt") + "' >'" + dir.File("log") + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.Read("log");
  std::istringstream in(dir.Read("xor.txt"));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    long long xorArea = -1, total = -1, merged = -1, layoutArea = -1;
    int sameUnit = -1;
    ASSERT_TRUE(in >> xorArea >> total >> merged >> layoutArea >> sameUnit) << dir.Read("log");
    EXPECT_EQ(xorArea, 0);
    EXPECT_EQ(total, merged) << "flashes overlap";
    EXPECT_GT(layoutArea, 0);
    EXPECT_EQ(merged, layoutArea);
    EXPECT_EQ(sameUnit, name.ends_with("the layout's frame") ? 1 : 0);
  }
}

// At these scales layout edges fall between counts and have to be snapped, so equality can't be
// asked for. The test bounds the error from both sides instead: flashes stay within the outline
// grown by one count, and cover the outline shrunk by one count.
TEST(FractureRoundTrip, OffGridScalesMoveNoEdgeByMoreThanOneCount) {
  TempDir dir("fracture-offgrid");
  ASSERT_TRUE(dir.ok());
  const std::string bytes = StandardCells();
  dir.Write("in.gds", bytes);
  // Half counts per nanometre as a fraction: 2 * mag / 6350.
  const struct {
    // The text goes to the tool and the fraction to the check, so both must name the same scale: 2
    // * 1000 / 6350 = 40/127, 2 * 1587.5 / 6350 = 1/2, 2 * 2222 / 6350 = 2222/3175.
    const char* mag;
    long long num, den;
  } scales[] = {{"1000", 40, 127}, {"1587.5", 1, 2}, {"2222", 2222, 3175}};
  for (const auto& s : scales) {
    SCOPED_TRACE(s.mag);
    for (const gds::LayerKey layer : {gds::LayerKey{1, 0}, gds::LayerKey{3, 0}}) {
      SCOPED_TRACE(LayerArg(layer));
      const std::string pat = dir.File("out.pat");
      const ToolRun run =
          Fracture({dir.File("in.gds"), "-o", pat, "--layer", LayerArg(layer), "--mag", s.mag, "--at", "0.5,0.5"});
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_NE(run.err.find("square inches added"), std::string::npos) << run.err;
      const ToolRun verify = Fracture(
          {"--verify", pat, dir.File("in.gds"), "--layer", LayerArg(layer), "--mag", s.mag, "--at", "0.5,0.5"});
      // Verify succeeds even though the flashes differ from the exact outline, as the last check
      // of this loop shows. It therefore can't stand in for the bounds measured below.
      EXPECT_EQ(verify.code, 0) << verify.out;

      // Within one count (two half counts) of the exact outline both ways.
      Set90 exact;
      {
        gds::Library lib;
        ASSERT_TRUE(gds::ReadLibrary(bytes, lib).ok);
        gds::Polygons p;
        gds::LayerFilter filter;
        filter.keys = {layer};
        ASSERT_TRUE(gds::Flatten(lib, lib.TopCells().at(0), filter, p).ok);
        // On a grid of 1/den half count, so the exact outline is integral.
        for (std::size_t i = 0; i < p.size(); ++i) {
          std::vector<Pt> pts;
          // Coordinates are multiplied by den instead of divided, which keeps them whole. At
          // 40/127 a point at 100 becomes 4000 + 508000 = 512000, in units of 1/127 half count.
          // The 4000 is the origin, 0.5 inch in half counts.
          for (const gds::Point& q : p.ring(i)) pts.emplace_back(q.x * s.num + 4000 * s.den, q.y * s.num + 4000 * s.den);
          InsertRing(exact, std::move(pts));
        }
      }
      const Flashes got = ReadFlashes(pat);
      Set90 flashes;
      for (const fracture::Flash& x : got.read.flashes) {
        // The flash edges are multiplied by den as well, so both sets lie on the same fine grid.
        flashes.insert(gtl::rectangle_data<long long>((2 * x.x - x.w) * s.den, (2 * x.y - x.h) * s.den,
                                                      (2 * x.x + x.w) * s.den, (2 * x.y + x.h) * s.den));
      }
      EXPECT_EQ(got.sumArea, Area(got.all)) << "some point is exposed twice";
      Set90 grown = exact, shrunk = exact;
      // One count is two half counts, hence 2 * den units: 254 at 40/127.
      gtl::bloat(grown, 2 * s.den);
      gtl::shrink(shrunk, 2 * s.den);
      EXPECT_EQ(Area(flashes - grown), 0) << "a flash edge lies more than a count outside";
      EXPECT_EQ(Area(shrunk - flashes), 0) << "an edge moved more than a count inwards";
      // Guards the test itself: if a scale happened to fall on the grid, the bounds above would
      // hold without any snapping having been tried.
      EXPECT_GT(Area(exact ^ flashes), 0) << "this scale was meant to snap";
    }
  }
}

TEST(FractureTool, WritesToStandardOutputAndReportsToStandardError) {
  TempDir dir("fracture-stdout");
  ASSERT_TRUE(dir.ok());
  dir.Write("in.gds", ArraysWithHoles());
  const ToolRun run = Fracture({dir.File("in.gds"), "-o", "-", "--layer", "2/0", "--mag", OnGrid});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<std::string> lines = CrLfLines(run.out);
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines.back(), "$");
  EXPECT_EQ(lines.front(), "\" Pattern data written by kestrel-fracture");
  // 7 pads of 16 vias and a row of 20, each via one flash.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.back() == ';'; }),
            7 * 16 + 20);
  for (const char* part : {"cell:               BLOCK", "layers:             2/0", "polygons read:      132",
                           "merged polygons:    132", "flashes written:    132", "proved lower bound: 132",
                           "extent on stage:", "machine time:", "raster order"}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
  }
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"in.gds"});
}

// Every field's last digit is one of 0, 2, 5, 7; the first record sets all
// five axes; the header says what was converted; the estimate is the
// checker's own machine time.
TEST(FractureTool, ThePatternFileIsAnOrdinaryDataFile) {
  TempDir dir("fracture-format");
  ASSERT_TRUE(dir.ok());
  dir.Write("in.gds", StandardCells());
  const std::string pat = dir.File("cells.pat");
  const ToolRun run = Fracture({dir.File("in.gds"), "-o", pat, "--layer", "3/0", "--mag", "2540.5"});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string all = dir.Read("cells.pat");
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), std::count(all.begin(), all.end(), '\r'));
  const std::vector<std::string> lines = CrLfLines(all);
  ASSERT_GE(lines.size(), 10u);
  const std::vector<std::string> heads = {"\" Pattern data written by kestrel-fracture", "\" Source: in.gds",
                                          "\" Cell: ROWS", "\" Layers: 3/0",
                                          "\" Database unit: 1e-09 m = 5081/12700 count (0.001 user unit)",
                                          "\" Magnification: 2540.5"};
  for (std::size_t i = 0; i < heads.size(); ++i) EXPECT_EQ(lines[i], heads[i]);
  EXPECT_EQ(lines[6].rfind("\" Placement: layout origin at X ", 0), 0u) << lines[6];
  EXPECT_EQ(lines[7], "\" Mode: upright flashes; minimum flash 8 counts");
  EXPECT_NE(lines[8].find("Flashes: "), std::string::npos);
  EXPECT_EQ(lines[9].rfind("\" Narrowest flash: ", 0), 0u) << lines[9];
  EXPECT_EQ(lines[10].rfind("\" Angles (degrees): 0 (", 0), 0u) << lines[10];
  EXPECT_EQ(lines[11].rfind("\" Estimated machine time: ", 0), 0u);
  EXPECT_EQ(lines[12].find_first_not_of("XYWHA0123456789;"), std::string::npos);
  for (char axis : {'X', 'Y', 'W', 'H', 'A'}) EXPECT_NE(lines[12].find(axis), std::string::npos) << lines[12];
  for (std::size_t i = 12; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    ASSERT_EQ(l.back(), ';') << l;
    EXPECT_LT(l.size(), 40u);
    for (std::size_t k = 0; k < l.size(); ++k) {
      if (std::string("XYWH").find(l[k]) == std::string::npos) continue;
      std::size_t e = k + 1;
      while (std::isdigit(static_cast<unsigned char>(l[e]))) ++e;
      ASSERT_GT(e, k + 1) << l;
      EXPECT_LE(e - k - 1, 5u) << l;
      EXPECT_NE(std::string("0257").find(l[e - 1]), std::string::npos) << l;
    }
  }
  EXPECT_EQ(lines.back(), "$");

  CheckOptions o;
  o.File = pat;
  o.Time = true;
  const CheckResult checked = RunPatternCheck(o, CheckOutput{});
  EXPECT_EQ(checked.Status, 0);
  EXPECT_EQ(checked.FormatErrors, 0);
  const std::size_t open = lines[11].find('('), close = lines[11].find(" ticks)");
  ASSERT_NE(close, std::string::npos);
  const std::uint64_t estimate = std::stoull(lines[11].substr(open + 1, close - open - 1));
  EXPECT_EQ(estimate, checked.Ticks);
}

// --- bad input -----------------------------------------------------------------------

TEST(FractureTool, BadInputGivesAClearMessageTheRightStatusAndNoPatternFile) {
  const std::string cells = StandardCells();
  const struct Case {
    const char* name;
    std::string layout;  // written as in.gds unless empty
    std::vector<std::string> args;  // after the layout; -o out.pat is added
    int status;
    std::vector<const char*> says;
  } cases[] = {
      {"truncated", cells.substr(0, cells.size() / 2), {"--layer", "1/0"}, 2, {"in.gds: offset ", "record"}},
      {"zero record length", cells.substr(0, 6) + std::string("\0\0\x01\x02", 4) + cells.substr(10), {}, 2,
       {"in.gds: offset 6: "}},
      {"a text file", "X100Y100;\r\n$\r\n", {}, 2, {"not a GDSII stream"}},
      {"missing file", "", {}, 2, {"cannot open"}},
      {"unknown layer", cells, {"--layer", "9/0"}, 2, {"has no layer 9/0", "1/0", "3/0", "polygons"}},
      {"unknown cell", cells, {"--cell", "NOR3", "--layer", "1/0"}, 2, {"no cell \"NOR3\"", "ROWS"}},
      {"several layers", cells, {"--mag", OnGrid}, 2, {"3 layers; choose with --layer", "2/0", "polygons"}},
      {"several top cells", TwoTopCells(), {}, 2, {"2 top cells", "ALPHA", "BETA"}},
      {"does not fit", cells, {"--layer", "1/0", "--mag", "25400"}, 1, {"does not fit the stage", "inches"}},
      {"placed off the stage", cells, {"--layer", "1/0", "--mag", OnGrid, "--at", "3.9,1"}, 1,
       {"does not fit the stage"}},
      {"slanted", Slanted(), {"--mag", OnGrid}, 1,
       {"neither horizontal nor vertical", "from (2, 2) to (0, 0)", "WEDGE", "--staircase"}},
      {"narrow", Comb(), {"--mag", "1000"}, 1, {"narrower than the flash grid"}},
      {"no polygons", Stream([](gds::Writer& w) {
         w.BeginCell("EMPTY", Times);
         w.EndCell();
       }),
       {}, 1, {"EMPTY", "no polygons"}},
      {"bad --mag", cells, {"--layer", "1/0", "--mag", "12,5"}, 2, {"--mag wants a positive decimal"}},
      {"zero --mag", cells, {"--layer", "1/0", "--mag", "0"}, 2, {"--mag wants a positive decimal"}},
      {"bad --at", cells, {"--layer", "1/0", "--at", "1.5"}, 2, {"--at wants X,Y in inches"}},
      {"bad --layer", cells, {"--layer", "one"}, 2, {"--layer wants LAYER/DATATYPE"}},
      {"bad --order", cells, {"--layer", "1/0", "--order", "fast"}, 2, {"--order wants time, raster or input"}},
      {"bad --order-effort", cells, {"--layer", "1/0", "--order-effort", "max"}, 2,
       {"--order-effort wants low, normal, high or seconds"}},
      {"no seconds of effort", cells, {"--layer", "1/0", "--order-effort", "0"}, 2, {"--order-effort wants"}},
      {"odd --staircase", Slanted(), {"--staircase", "3"}, 2, {"--staircase wants an even number"}},
      {"unknown option", cells, {"--layer", "1/0", "--flip"}, 2, {"unknown option --flip"}},
      {"units of 1e70 m", HugeUnits(), {}, 2, {"unit of 1e+70 m gives no scale the converter can hold"}},
      {"too far from its origin", FarFromOrigin(), {}, 1, {"too far from its own origin", "inches from it"}},
      {"-o naming the layout", cells, {"--layer", "1/0", "-o", "@/in.gds"}, 2, {"names the layout itself"}},
      {"-o naming the layout by a link", cells, {"--layer", "1/0", "-o", "@/link.gds"}, 2,
       {"names the layout itself"}},
      {"-o in no directory", cells, {"--layer", "1/0", "-o", "@/none/out.pat"}, 2, {"there is no directory"}},
      {"-o naming a directory", cells, {"--layer", "1/0", "-o", "@"}, 2, {"is a directory"}},
      {"bad --max-memory", cells, {"--layer", "1/0", "--max-memory", "lots"}, 2,
       {"--max-memory wants a size such as 8G or 512M"}},
      {"a layout larger than the budget reads", cells, {"--layer", "1/0", "--max-memory", "96M"}, 2,
       {"in.gds: a layout of", "bytes: reading it needs more than the memory budget of 96 MiB (--max-memory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool existing : {false, true}) {
      TempDir dir("fracture-bad");
      ASSERT_TRUE(dir.ok());
      if (!c.layout.empty()) {
        dir.Write("in.gds", c.layout);
        std::filesystem::create_symlink("in.gds", dir.File("link.gds"));
      }
      if (existing) dir.Write("out.pat", "an older pattern\r\n$\r\n");
      const std::vector<std::string> before = Entries(dir);
      std::vector<std::string> args = {dir.File("in.gds"), "-o", dir.File("out.pat")};
      for (const std::string& a : c.args) args.push_back(a[0] == '@' ? dir.Path() + a.substr(1) : a);
      const ToolRun run = Fracture(args);
      EXPECT_EQ(run.code, c.status) << run.err;
      for (const char* s : c.says) EXPECT_NE(run.err.find(s), std::string::npos) << s << "\n" << run.err;
      EXPECT_EQ(run.err.rfind("kestrel-fracture: ", 0), 0u) << run.err;
      EXPECT_EQ(Entries(dir), before);
      if (!c.layout.empty()) {
        EXPECT_EQ(dir.Read("in.gds"), c.layout);
      }
      if (existing) {
        EXPECT_EQ(dir.Read("out.pat"), "an older pattern\r\n$\r\n");
      }
    }
  }
}

// A layout too fine for the grid at the magnification given is told its
// size there and the magnifications that would do; those ends convert.
TEST(FractureTool, TooFineForTheGridSaysWhichMagnificationsFit) {
  TempDir dir("fracture-mag");
  ASSERT_TRUE(dir.ok());
  dir.Write("cells.gds", StandardCells());
  const ToolRun run = Fracture({dir.File("cells.gds"), "-o", dir.File("out.pat"), "--layer", "3/0"});
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.err.find("parts of the layout are narrower than the flash grid"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("at magnification 1 the cell is 0.000591 x 0.000614 inch on the stage"), std::string::npos)
      << run.err;
  const std::string said = "magnifications from ";
  const std::size_t at = run.err.find(said);
  ASSERT_NE(at, std::string::npos) << run.err;
  std::istringstream range(run.err.substr(at + said.size()));
  std::string from, to, word;
  range >> from >> word >> to;
  ASSERT_EQ(word, "to") << run.err;
  EXPECT_LT(std::stod(from), std::stod(to));
  for (const std::string& mag : {from, to}) {
    SCOPED_TRACE(mag);
    const ToolRun ok = Fracture({dir.File("cells.gds"), "-o", dir.File("out.pat"), "--layer", "3/0", "--mag", mag});
    EXPECT_EQ(ok.code, 0) << ok.err;
  }
  // Just beyond the stage's end it no longer fits.
  const ToolRun over = Fracture({dir.File("cells.gds"), "-o", dir.File("out.pat"), "--layer", "3/0", "--mag",
                                 std::to_string(std::stod(to) * 1.01)});
  EXPECT_NE(over.err.find("does not fit the stage"), std::string::npos) << over.err;

  // A long bar with a tooth 20000 times finer than it: no magnification does.
  dir.Write("bar.gds", Stream([](gds::Writer& w) {
              w.BeginCell("BAR", Times);
              w.Boundary({1, 0}, Box(0, 0, 100000, 500));
              w.Boundary({1, 0}, Box(0, 500, 5, 1000));
              w.EndCell();
            }));
  const ToolRun none = Fracture({dir.File("bar.gds"), "-o", dir.File("out.pat")});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("no magnification fits both: the flash grid needs at least 2540, the stage at most 1010"),
            std::string::npos)
      << none.err;
}

// Labels are no polygons, but a layer of them is one the designer sees.
TEST(FractureTool, ALayerOfTextOnlySaysSo) {
  TempDir dir("fracture-text");
  ASSERT_TRUE(dir.ok());
  dir.Write("labelled.gds", Stream([](gds::Writer& w) {
              w.BeginCell("PINS", Times);
              w.Text({83, 44}, {0, 0}, "VDD");
              w.EndCell();
              w.BeginCell("TOP", Times);
              w.Boundary({1, 0}, Box(0, 0, 1000, 1000));
              w.Sref("PINS", {}, {100, 100});
              w.EndCell();
            }));
  dir.Write("labels.gds", Stream([](gds::Writer& w) {
              w.BeginCell("NOTES", Times);
              w.Text({63, 0}, {0, 0}, "rev B");
              w.Text({63, 0}, {0, 9}, "rev C");
              w.EndCell();
            }));
  const ToolRun text = Fracture({dir.File("labelled.gds"), "-o", dir.File("out.pat"), "--layer", "83/44"});
  EXPECT_EQ(text.code, 2);
  EXPECT_NE(text.err.find("layer 83/44 of cell TOP holds only text, no polygons to write; its layers with polygons:\n"
                          "  1/0         1 polygon\n"),
            std::string::npos)
      << text.err;
  const ToolRun absent = Fracture({dir.File("labelled.gds"), "-o", dir.File("out.pat"), "--layer", "84/0"});
  EXPECT_NE(absent.err.find("cell TOP has no layer 84/0; its layers:"), std::string::npos) << absent.err;
  const ToolRun only = Fracture({dir.File("labels.gds"), "-o", dir.File("out.pat")});
  EXPECT_EQ(only.code, 1);
  EXPECT_NE(only.err.find("has no polygons, only text (on layer 63/0)"), std::string::npos) << only.err;
}

// Counts of one in the singular; "polygons read" counts the polygons that
// the later lines count, and says when its paths made more of one figure.
TEST(FractureTool, TheReportCountsInWords) {
  TempDir dir("fracture-words");
  ASSERT_TRUE(dir.ok());
  dir.Write("one.gds", Stream([](gds::Writer& w) {
              w.BeginCell("ONE", Times);
              w.Boundary({1, 0}, Box(0, 0, 100, 100));
              w.Path({2, 0}, std::vector<gds::Point>{{0, 0}, {200, 0}, {200, 200}}, 20, 2);
              w.EndCell();
            }, 1, 6.35e-6));
  const ToolRun square = Fracture({dir.File("one.gds"), "-o", dir.File("out.pat"), "--layer", "1/0"});
  ASSERT_EQ(square.code, 0) << square.err;
  for (const char* s : {"  polygons read:      1\n", "  proved lower bound: 1 flash (", "  angles used:        0 (1 flash) degrees"}) {
    EXPECT_NE(square.err.find(s), std::string::npos) << s << "\n" << square.err;
  }
  const ToolRun path = Fracture({dir.File("one.gds"), "-o", dir.File("out.pat"), "--layer", "2/0", "--min-flash", "1"});
  ASSERT_EQ(path.code, 0) << path.err;
  for (const char* s : {"  polygons read:      3, from 1 figure of the layout (a path gives one a segment and a join)\n",
                        "minimum flash 1 count\n", "narrower than 1 count,"}) {
    EXPECT_NE(path.err.find(s), std::string::npos) << s << "\n" << path.err;
  }
  const ToolRun layers = Fracture({dir.File("one.gds"), "-o", dir.File("out.pat")});
  EXPECT_NE(layers.err.find("  1/0         1 polygon\n  2/0         1 polygon\n"), std::string::npos) << layers.err;
}

TEST(FractureTool, CommandLine) {
  const ToolRun help = Fracture({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Usage: kestrel-fracture LAYOUT -o PATTERN [options]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--verify PATTERN"), std::string::npos);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "no layout given"},
      {{"a.gds"}, "no pattern file given (-o PATTERN)"},
      {{"a.gds", "b.gds", "-o", "p.pat"}, "one layout only"},
      {{"a.gds", "-o", "p.pat", "--verify", "q.pat"}, "--verify reads a pattern file; -o writes one: not both"},
      {{"a.gds", "-o"}, "-o wants a value"},
      {{"a.gds", "-o", "p.pat", "--mag"}, "--mag wants a value"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Fracture(c.args);
    EXPECT_EQ(run.code, 2) << c.says;
    EXPECT_EQ(run.err, std::string("kestrel-fracture: ") + c.says + "\n" + help.out.substr(0, help.out.find("\n\n") + 1) +
                           "Try 'kestrel-fracture --help' for more information.\n");
  }
}

TEST(FractureTool, MemorySizesAreReadAndShown) {
  const struct {
    const char* text;
    bool ok;
    std::uint64_t bytes;
  } cases[] = {
      {"8G", true, 8 * GiB},          {"8GiB", true, 8 * GiB},   {"8gb", true, 8 * GiB},
      {"1.5G", true, 3 * GiB / 2},    {"512M", true, 512u << 20}, {"300000000", true, 300000000},
      {"64K", true, 65536},            {"2T", true, 2048 * GiB},  {"100B", true, 100},
      {"0", false, 0},                 {"", false, 0},             {"G", false, 0},
      {"8 G", false, 0},               {"8X", false, 0},           {"-1G", false, 0},
      {"1e9", false, 0},               {"8GiBs", false, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t bytes = 0;
    EXPECT_EQ(ParseMemorySize(c.text, bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  EXPECT_EQ(MemoryText(8 * GiB), "8 GiB");
  EXPECT_EQ(MemoryText(3 * GiB / 2), "1.5 GiB");
  EXPECT_EQ(MemoryText(300u << 20), "300 MiB");
  EXPECT_EQ(MemoryText(100), "100 bytes");
}

// With ulimit -v the default budget is half the limit, and says so.
TEST(FractureTool, TheDefaultBudgetFollowsTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer does not run under ulimit -v";
#endif
  const std::string program = std::string(KESTREL_BINARY_DIR) + "/kestrel-fracture";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "kestrel-fracture is not built";
  TempDir dir("fracture-ulimit");
  ASSERT_TRUE(dir.ok());
  dir.Write("in.gds", ArefBomb());
  const std::string cmd = "(ulimit -v 2097152; exec '" + program + "' '" + dir.File("in.gds") + "' -o '" +
                          dir.File("out.pat") + "') 2>'" + dir.File("err") + "'";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_NE(dir.Read("err").find("more than the budget of 1 GiB (half of the address-space limit, ulimit -v; "
                                 "--max-memory SIZE changes it)"),
            std::string::npos)
      << dir.Read("err");
  EXPECT_FALSE(dir.Exists("out.pat"));
}

// The order's memory is priced once the flashes are counted, the turned
// flashes' once the slanted polygons are flattened: refused with the
// numbers before that work, nothing written.
TEST(FractureTool, TheBudgetCoversTheOrderAndTheTurnedFlashes) {
  TempDir dir("fracture-budget");
  ASSERT_TRUE(dir.ok());
  // 1000 squares apart, a count to a database unit: 1000 flashes.
  const std::string squares = Stream([](gds::Writer& w) {
    w.BeginCell("SQUARE", Times);
    w.Boundary({1, 0}, Box(0, 0, 8, 8));
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Aref("SQUARE", {}, 40, 25, {0, 0}, {40 * 14, 0}, {0, 25 * 14});
    w.EndCell();
  }, 1, 6.35e-6);
  dir.Write("squares.gds", squares);
  gds::Library lib;
  ASSERT_TRUE(gds::ReadLibrary(squares, lib).ok);
  const gds::FlatSize flat = gds::MostFlattened(lib, *lib.FindCell("TOP"), gds::LayerFilter::All());
  ASSERT_EQ(flat.rings, 1000u);
  // Room to flatten, not to order in time order.
  const std::uint64_t flatten = ConvertingCost(flat, lib.points.size(), true), order = OrderingCost(1000, true);
  ASSERT_LT(flatten, order);
  const std::string budget = std::to_string((flatten + order) / 2);
  const ToolRun time = Fracture({dir.File("squares.gds"), "-o", dir.File("out.pat"), "--max-memory", budget});
  EXPECT_EQ(time.code, 2);
  EXPECT_EQ(time.err.rfind("kestrel-fracture: 1000 flashes to put in time order: that needs about " +
                               MemoryText(order) + " of memory, more than the budget of " +
                               MemoryText((flatten + order) / 2) + " (--max-memory) (--order raster needs less)\n",
                           0),
            0u)
      << time.err;
  EXPECT_FALSE(dir.Exists("out.pat"));
  const ToolRun raster =
      Fracture({dir.File("squares.gds"), "-o", dir.File("raster.pat"), "--max-memory", budget, "--order", "raster"});
  EXPECT_EQ(raster.code, 0) << raster.err;

  // The curves: room for their polygons as any, not for turning flashes
  // along 1000 counts of outline or stepping it.
  dir.Write("curved.gds", CurvedShapes());
  gds::Library curved;
  ASSERT_TRUE(gds::ReadLibrary(CurvedShapes(), curved).ok);
  gds::LayerFilter bend;
  bend.keys = {{5, 0}};
  const gds::FlatSize flatBend = gds::MostFlattened(curved, *curved.FindCell("CURVES"), bend);
  for (const std::vector<std::string>& how : {std::vector<std::string>{"--angles", "1"},
                                              std::vector<std::string>{"--staircase", "2", "--order", "raster"}}) {
    SCOPED_TRACE(how[0]);
    const bool timeOrder = how.size() == 2;
    const std::string tight = std::to_string(ConvertingCost(flatBend, curved.points.size(), timeOrder) + 1000);
    std::vector<std::string> args = {dir.File("curved.gds"), "-o", dir.File("out.pat"), "--layer", "5/0",
                                     "--max-memory", tight};
    args.insert(args.end(), how.begin(), how.end());
    const ToolRun run = Fracture(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("kestrel-fracture: cell CURVES on layers 5/0 has 1 polygon with slanted or curved edges, "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("counts of outline in all:\n  converting it needs about "), std::string::npos) << run.err;
    EXPECT_FALSE(dir.Exists("out.pat"));
  }
}

// "-" reads the layout from standard input: the same pattern as from the
// file, but for the source it names.
TEST(FractureTool, StandardInputAsTheLayout) {
  TempDir dir("fracture-stdin");
  ASSERT_TRUE(dir.ok());
  const std::string cells = StandardCells();
  dir.Write("cells.gds", cells);
  const std::vector<std::string> options = {"--layer", "3/0", "--mag", OnGrid, "--order", "raster"};
  std::vector<std::string> fromFile = {dir.File("cells.gds"), "-o", dir.File("file.pat")};
  fromFile.insert(fromFile.end(), options.begin(), options.end());
  ASSERT_EQ(Fracture(fromFile).code, 0);
  ToolRun piped;
  {
    test_support::PipedStandardInput in(cells);
    ASSERT_TRUE(in.ok());
    std::vector<std::string> fromStdin = {"-", "-o", dir.File("stdin.pat")};
    fromStdin.insert(fromStdin.end(), options.begin(), options.end());
    piped = Fracture(fromStdin);
  }
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(piped.err.rfind("kestrel-fracture: standard input -> " + dir.File("stdin.pat") + "\n", 0), 0u) << piped.err;
  std::string file = dir.Read("file.pat"), in = dir.Read("stdin.pat");
  const std::string source = "\" Source: ";
  EXPECT_NE(in.find(source + "standard input\r\n"), std::string::npos) << in;
  file.erase(file.find(source), file.find('\n', file.find(source)) - file.find(source));
  in.erase(in.find(source), in.find('\n', in.find(source)) - in.find(source));
  EXPECT_EQ(in, file);
  {
    test_support::PipedStandardInput in("X100Y100;\r\n$\r\n");
    const ToolRun text = Fracture({"-", "-o", dir.File("text.pat")});
    EXPECT_EQ(text.code, 2);
    EXPECT_NE(text.err.find("kestrel-fracture: standard input: offset 0: not a GDSII stream"), std::string::npos)
        << text.err;
  }
}

TEST(FractureTool, StaircaseReplacesSlantedEdgesAndVerifies) {
  TempDir dir("fracture-stairs");
  ASSERT_TRUE(dir.ok());
  dir.Write("in.gds", Slanted());
  const ToolRun run = Fracture({dir.File("in.gds"), "-o", dir.File("w.pat"), "--mag", OnGrid, "--staircase", "40"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("staircase:          1 polygon stepped"), std::string::npos) << run.err;
  const ToolRun verify =
      Fracture({"--verify", dir.File("w.pat"), dir.File("in.gds"), "--mag", OnGrid, "--staircase", "40"});
  EXPECT_EQ(verify.code, 0) << verify.out;
}

TEST(FractureTool, VerifyFindsMissingAndDoublyExposedFlashes) {
  TempDir dir("fracture-verify");
  ASSERT_TRUE(dir.ok());
  dir.Write("in.gds", TwoTopCells());
  const std::vector<std::string> opts = {"--cell", "ALPHA", "--mag", OnGrid, "--at", "1,1"};
  // ALPHA is 1 um square: 400 counts at (4000, 4000).
  const struct {
    const char* name;
    const char* records;
    int status;
    std::vector<const char*> says;
  } cases[] = {
      {"exact", "X10500Y10500W1000H1000A0;\r\n$\r\n", 0, {"difference (XOR): 0 square", "doubly exposed:   0 square"}},
      {"half missing", "X10250Y10500W500H1000A0;\r\n$\r\n", 1,
       {"difference (XOR): 0.005 square inches (0.005 missing, 0 extra)", "X 1.05000 to 1.10000, Y 1.00000 to 1.10000",
        "Not equal."}},
      {"twice", "X10500Y10500W1000H1000A0;\r\nX10500;\r\n$\r\n", 1, {"doubly exposed:   0.01 square inches"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("p.pat", c.records);
    std::vector<std::string> args = {"--verify", dir.File("p.pat"), dir.File("in.gds")};
    args.insert(args.end(), opts.begin(), opts.end());
    const ToolRun run = Fracture(args);
    EXPECT_EQ(run.code, c.status) << run.out << run.err;
    for (const char* s : c.says) EXPECT_NE(run.out.find(s), std::string::npos) << s << "\n" << run.out;
  }
  std::vector<std::string> args = {"--verify", dir.File("none.pat"), dir.File("in.gds")};
  args.insert(args.end(), opts.begin(), opts.end());
  const ToolRun missing = Fracture(args);
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

// --- order ----------------------------------------------------------------------------

TEST(FractureTool, TimeOrderTakesWellUnderTheMachineTimeOfRasterOrder) {
  TempDir dir("fracture-order");
  ASSERT_TRUE(dir.ok());
  dir.Write("in.gds", StandardCells(6, 10));
  std::uint64_t ticks[3] = {};
  const char* orders[3] = {"time", "raster", "input"};
  std::size_t flashes = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string pat = dir.File(std::string(orders[i]) + ".pat");
    const ToolRun run = Fracture({dir.File("in.gds"), "-o", pat, "--layer", "3/0", "--mag", OnGrid, "--order", orders[i]});
    ASSERT_EQ(run.code, 0) << run.err;
    CheckOptions o;
    o.File = pat;
    o.Time = true;
    const CheckResult r = RunPatternCheck(o, CheckOutput{});
    ASSERT_EQ(r.Status, 0);
    ticks[i] = r.Ticks;
    flashes = static_cast<std::size_t>(r.Exposures);
  }
  std::printf("  %zu flashes: time order %s, raster order %s, input order %s\n", flashes,
              MachineTimeText(ticks[0]).c_str(), MachineTimeText(ticks[1]).c_str(), MachineTimeText(ticks[2]).c_str());
  EXPECT_GE(flashes, 200u);
  EXPECT_LT(static_cast<double>(ticks[0]), 0.8 * static_cast<double>(ticks[1]));
  EXPECT_LT(ticks[0], ticks[2]);
}

// The report says how the order was found and how far it lies above the
// proved lower bound of any order.
TEST(FractureTool, TheReportGivesTheSearchAndTheLowerBound) {
  TempDir dir("fracture-order-report");
  ASSERT_TRUE(dir.ok());
  dir.Write("in.gds", ArraysWithHoles());
  dir.Write("one.gds", TwoTopCells());
  const struct {
    const char* name;
    const char* layout;
    std::vector<std::string> args;
    std::vector<const char*> says, never;
  } cases[] = {
      {"time", "in.gds", {"--layer", "2/0"},
       {"order search:       normal effort: 3300 kicks (", "lower bound:        records 0:", "% above"}, {" s, "}},
      {"low effort", "in.gds", {"--layer", "2/0", "--order-effort", "low"}, {"order search:       low effort: "}, {}},
      {"raster", "in.gds", {"--layer", "2/0", "--order", "raster"}, {"lower bound:        records "}, {"order search:"}},
      {"one flash", "one.gds", {"--cell", "ALPHA"}, {"order search:       exact (12 flashes or fewer)\n", "0.00% above"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {dir.File(c.layout), "-o", dir.File("out.pat"), "--mag", OnGrid};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Fracture(args);
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char* s : c.says) EXPECT_NE(run.err.find(s), std::string::npos) << s << "\n" << run.err;
    for (const char* s : c.never) EXPECT_EQ(run.err.find(s), std::string::npos) << s << "\n" << run.err;
  }
}

// kestrel-preview --gds on a file without the converter's header: one
// BOUNDARY per flash in half counts of the stage, a turned flash turned about
// its centre.
TEST(PreviewGds, EveryFlashIsOneBoundaryInHalfCounts) {
  TempDir dir("fracture-preview-gds");
  ASSERT_TRUE(dir.ok());
  dir.Write("p.pat", "X10000Y20000W100H50A0;\r\nX10005;\r\nA15;\r\n$\r\n");
  const ToolRun run = RunTool(KestrelPreviewMain, "kestrel-preview", {dir.File("p.pat"), "--gds", dir.File("f.gds")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, dir.File("f.gds") + ": 3 flashes as GDSII in the stage's frame (half counts): " +
                         dir.File("p.pat") + " has no header of kestrel-fracture\n");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"f.gds", "p.pat"}));  // no SVG asked for
  gds::Library lib;
  ASSERT_TRUE(gds::ReadLibraryFile(dir.File("f.gds"), lib).ok);
  EXPECT_EQ(lib.name, "KESTREL");
  EXPECT_DOUBLE_EQ(lib.meters_per_db, 3.175e-6);
  ASSERT_EQ(lib.cells.size(), 1u);
  const gds::Cell& cell = lib.cells[0];
  EXPECT_EQ(cell.name, "FLASHES");
  ASSERT_EQ(cell.shapes.size(), 3u);
  // 4000 x 8000 counts, 40 x 20 counts; the second 2 counts to the right.
  const std::vector<gds::Point> first = {{7960, 15980}, {8040, 15980}, {8040, 16020}, {7960, 16020}};
  const std::vector<gds::Point> second = {{7964, 15980}, {8044, 15980}, {8044, 16020}, {7964, 16020}};
  auto points = [&](std::size_t i) {
    const auto pts = lib.PointsOf(cell.shapes[i]);
    return std::vector<gds::Point>(pts.begin(), pts.end());
  };
  EXPECT_EQ(points(0), first);
  EXPECT_EQ(points(1), second);
  // Turned by 15 degrees about (8004, 16000): the corners keep their distance.
  for (const gds::Point& q : points(2)) {
    const double d = std::hypot(static_cast<double>(q.x - 8004), static_cast<double>(q.y - 16000));
    EXPECT_NEAR(d, std::hypot(40.0, 20.0), 1.0);
  }
  EXPECT_NE(points(2)[0].y, 15980);
}

// The converter's header gives the layout's frame: there the flashes come
// back in the layout's unit about its origin, a turned flash turned the same
// way; without it (a file of an older converter) the stage's frame, said so,
// and --gds-frame layout refuses.
TEST(PreviewGds, TheFrameIsTheLayoutsWhereTheConvertersHeaderGivesIt) {
  TempDir dir("fracture-preview-frame");
  ASSERT_TRUE(dir.ok());
  const std::string head = "\" Pattern data written by kestrel-fracture\r\n\" Source: in.gds\r\n";
  const std::string unit = "\" Database unit: 1e-09 m = 2/5 count (0.001 user unit)\r\n";
  const std::string placed = "\" Magnification: 2540\r\n\" Placement: layout origin at X 1.00000, Y 2.00000 inch\r\n";
  const std::string far = "\" Placement: layout origin at X -900000.00000, Y 2.00000 inch\r\n";
  // A flash of 40 x 20 counts on the layout's origin, upright and turned by 15 degrees.
  const std::string records = "X10000Y20000W100H50A0;\r\nA15;\r\n$\r\n";
  const std::string layoutFrame = " 2 flashes as GDSII in the layout's frame (database unit 1e-09 m; magnification and placement undone)";
  const struct {
    const char* name;
    std::string header;
    std::vector<std::string> options;
    int code;
    std::string says;  // on standard output, or standard error when refused
    bool inLayout = false;
  } cases[] = {
      {"converted", head + unit + placed, {}, 0, layoutFrame, true},
      {"converted, the layout's frame asked for", head + unit + placed, {"--gds-frame", "layout"}, 0, layoutFrame, true},
      {"converted, the stage's frame asked for", head + unit + placed, {"--gds-frame=stage"}, 0,
       " 2 flashes as GDSII in the stage's frame (half counts)\n"},
      {"an older converter", head + placed, {}, 0,
       " 2 flashes as GDSII in the stage's frame (half counts): " + dir.File("p.pat") +
           " names no database unit in its header (an older kestrel-fracture wrote it: convert the layout again)\n"},
      {"an older converter, the layout's frame asked for", head + placed, {"--gds-frame", "layout"}, 2,
       "kestrel-preview: --gds-frame layout: " + dir.File("p.pat") + " names no database unit in its header"},
      {"placed too far for GDSII's coordinates", head + unit + far, {}, 2,
       "lies beyond the 32-bit coordinates of GDSII in the layout's unit (--gds-frame stage writes the stage's frame)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.File("f.gds"));
    dir.Write("p.pat", c.header + records);
    std::vector<std::string> args = {dir.File("p.pat"), "--gds", dir.File("f.gds")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(KestrelPreviewMain, "kestrel-preview", args);
    ASSERT_EQ(run.code, c.code) << run.err;
    if (c.code != 0) {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_FALSE(std::filesystem::exists(dir.File("f.gds")));
      continue;
    }
    EXPECT_EQ(run.out.rfind(dir.File("f.gds") + ":" + c.says, 0), 0u) << run.out;
    gds::Library lib;
    ASSERT_TRUE(gds::ReadLibraryFile(dir.File("f.gds"), lib).ok);
    ASSERT_EQ(lib.cells.size(), 1u);
    ASSERT_EQ(lib.cells[0].shapes.size(), 2u);
    auto points = [&](std::size_t i) {
      const auto pts = lib.PointsOf(lib.cells[0].shapes[i]);
      return std::vector<gds::Point>(pts.begin(), pts.end());
    };
    if (!c.inLayout) {
      EXPECT_EQ(lib.name, "KESTREL");
      EXPECT_DOUBLE_EQ(lib.meters_per_db, 3.175e-6);
      EXPECT_EQ(points(0), (std::vector<gds::Point>{{7960, 15980}, {8040, 15980}, {8040, 16020}, {7960, 16020}}));
      continue;
    }
    EXPECT_EQ(lib.name, "KESTREL_LAYOUT_FRAME");
    EXPECT_EQ(lib.meters_per_db, 1e-9);
    EXPECT_EQ(lib.user_units_per_db, 0.001);
    // 40 x 20 counts are 100 x 50 nm about the layout's origin.
    EXPECT_EQ(points(0), (std::vector<gds::Point>{{-50, -25}, {50, -25}, {50, 25}, {-50, 25}}));
    // Turned counter-clockwise by 15 degrees, as on the stage: each corner
    // within the rounding of a half count and of a nanometre.
    const double turn = 15 * 3.14159265358979323846 / 180;
    const std::vector<gds::Point> turned = points(1);
    ASSERT_EQ(turned.size(), 4u);
    const double k[4][2] = {{-50, -25}, {50, -25}, {50, 25}, {-50, 25}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(static_cast<double>(turned[i].x), k[i][0] * std::cos(turn) - k[i][1] * std::sin(turn), 1.2) << i;
      EXPECT_NEAR(static_cast<double>(turned[i].y), k[i][0] * std::sin(turn) + k[i][1] * std::cos(turn), 1.2) << i;
    }
  }
}

// --- public sample layouts --------------------------------------------------------

// Debian's gdspy-doc ships two layouts with curved and slanted outlines
// (text, and photonic waveguides in two top cells). Stepped where the steps
// hold their detail, they convert, read back through the checker with no
// format problem, and verify; the waveguides' gratings at magnification 50
// have gaps of about two counts, which steps of 4 would close: refused,
// with the places named.
TEST(FractureSamples, GdspyDocLayoutsConvertStepped) {
  const char* const samples = "/usr/share/doc/gdspy-doc/html/_static/";
  const struct {
    const char* file;
    const char* cell;
    const char* mag;
    int code;
  } cases[] = {{"fonts.gds.gz", "TXT", "200", 0}, {"photonics.gds.gz", "Negative", "50", 1},
               {"photonics.gds.gz", "Positive", "50", 1}};
  TempDir dir("fracture-samples");
  ASSERT_TRUE(dir.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const std::string gz = std::string(samples) + c.file;
    if (!std::filesystem::exists(gz)) GTEST_SKIP() << "gdspy-doc is not installed";
    const std::string unzip = "gzip -dc '" + gz + "' >'" + dir.File("sample.gds") + "'";
    ASSERT_EQ(std::system(unzip.c_str()), 0);
    const std::vector<std::string> opts = {"--cell", c.cell, "--mag", c.mag, "--staircase", "4", "--order-effort", "low"};
    std::vector<std::string> args = {dir.File("sample.gds"), "-o", dir.File("s.pat")};
    args.insert(args.end(), opts.begin(), opts.end());
    const ToolRun run = Fracture(args);
    ASSERT_EQ(run.code, c.code) << run.err;
    if (c.code == 1) {
      EXPECT_NE(run.err.find("would be joined to another, dropped or filled in by the steps"), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("  X "), std::string::npos) << run.err;
      continue;
    }
    EXPECT_NE(run.err.find("polygons stepped"), std::string::npos) << run.err;
    args = {"--verify", dir.File("s.pat"), dir.File("sample.gds")};
    args.insert(args.end(), opts.begin(), opts.end());
    const ToolRun verify = Fracture(args);
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_NE(verify.out.find("(0 format problems)"), std::string::npos) << verify.out;
  }
}

// Debian's gdsiiconvert ships a rectilinear layout, a waveguide bend with its
// source and flux regions: every layer with an area converts on the grid and
// verifies equal; the flux lines, paths of no width, have nothing to write.
TEST(FractureSamples, GdsiiconvertBendConvertsEveryLayerExactly) {
  const std::string sample = "/usr/share/doc/gdsiiconvert/examples/bend-flux/bend-flux.gds";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "gdsiiconvert is not installed";
  TempDir dir("fracture-bend");
  ASSERT_TRUE(dir.ok());
  int converted = 0;
  for (int layer = 0; layer <= 6; ++layer) {
    const std::string l = std::to_string(layer) + "/0";
    SCOPED_TRACE(l);
    const std::vector<std::string> opts = {"--layer", l, "--mag", "0.2"};
    std::vector<std::string> args = {sample, "-o", dir.File("b.pat")};
    args.insert(args.end(), opts.begin(), opts.end());
    const ToolRun run = Fracture(args);
    // Status 1 is accepted for one reason, a layer with nothing to write, and then no pattern file
    // may exist.
    if (run.code == 1) {
      EXPECT_NE(run.err.find("no polygons to write"), std::string::npos) << run.err;
      EXPECT_FALSE(dir.Exists("b.pat"));
      continue;
    }
    ASSERT_EQ(run.code, 0) << run.err;
    ++converted;
    args = {"--verify", dir.File("b.pat"), sample};
    args.insert(args.end(), opts.begin(), opts.end());
    const ToolRun verify = Fracture(args);
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_NE(verify.out.find("Equal: every point of the layout is exposed exactly once."), std::string::npos)
        << verify.out;
    // The file has to go before the next layer: a run that fails leaves an existing pattern alone,
    // so the check above would find this one.
    std::filesystem::remove(dir.File("b.pat"));
  }
  // Of the seven layers tried three must convert. Without this count the test would pass even if
  // all of them were reported as empty.
  EXPECT_EQ(converted, 3);
}

}  // namespace
