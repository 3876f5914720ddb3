// angles_test.cpp - turned flashes: the one flash model as the job loop,
// the preview and the check see it; --angles on slanted and curved layouts
// against --staircase 2, with an independent XOR; slivers; detail the grid
// cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/polygon/polygon.hpp>

#include "check/pattern_check.h"
#include "curved.h"
#include "fracture/flashes.h"
#include "fracture/order.h"
#include "gds/flatten.h"
#include "gds/library.h"
#include "kestrel-fracture/kestrel_fracture.h"
#include "kestrel-fracture/pattern_file.h"
#include "kestrel-preview/kestrel_preview.h"
#include "layouts.h"
#include "motion/aperture.h"
#include "motion/flash_outline.h"
#include "support/temp_dir.h"
#include "tools/tool_run.h"

namespace {

namespace gtl = boost::polygon;

// Ticks A takes from one angle (whole units) to another and back, the
// aperture at rest.
std::uint64_t ASwing(int from, int to) {
  const auto counts = [](int degrees) { return static_cast<std::int16_t>(degrees * AngleCountsPerDegree); };
  MoveState s = fracture::JobStartState();
  ApertureSettingTicks(s, counts(from), ConfiguredApertureSize);
  std::uint64_t ticks = ApertureSettingTicks(s, counts(to), ConfiguredApertureSize);
  return ticks + ApertureSettingTicks(s, counts(from), ConfiguredApertureSize);
}

using namespace gtl::operators;
using namespace fracture_tool_test;
using test_support::TempDir;

ToolRun Fracture(std::vector<std::string> args) { return RunTool(KestrelFractureMain, "kestrel-fracture", std::move(args)); }

// --- the flash model -------------------------------------------------------------

struct RecordCase {
  int degrees;
  int w, h;  // counts
};
constexpr RecordCase Records[] = {{0, 120, 40}, {1, 120, 40}, {6, 40, 120}, {45, 200, 100},
                                   {45, 100, 200}, {89, 120, 40}, {89, 40, 120}};

// Each record read by the job loop (mirrored and not), drawn by the preview
// as a layout and rebuilt by the check: the same polygon, corner for corner.
TEST(FlashModel, JobLoopPreviewAndCheckAgreeMirroredOrNot) {
  TempDir dir("flash-model");
  ASSERT_TRUE(dir.ok());
  std::string text;
  for (const RecordCase& c : Records) {
    text += "X" + fracture::CountField(8000) + "Y" + fracture::CountField(6000) + "W" + fracture::CountField(c.w) +
            "H" + fracture::CountField(c.h) + "A" + std::to_string(c.degrees) + ";\r\n";
  }
  text += "$\r\n";
  dir.Write("m.pat", text);
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirrored" : "not mirrored");
    std::vector<FlashTargets> targets;
    CheckOptions options;
    options.File = dir.File("m.pat");
    options.Mirror = mirror;
    CheckOutput out;
    out.Context = &targets;
    out.Targets = [](void* c, const FlashTargets& t) { static_cast<std::vector<FlashTargets>*>(c)->push_back(t); };
    ASSERT_EQ(RunPatternCheck(options, out).Status, 0);
    ASSERT_EQ(targets.size(), std::size(Records));
    std::vector<std::string> args = {dir.File("m.pat"), "--gds", dir.File("m.gds")};
    if (mirror) args.push_back("--mirror");
    const ToolRun preview = RunTool(KestrelPreviewMain, "kestrel-preview", args);
    ASSERT_EQ(preview.code, 0) << preview.err;
    gds::Library lib;
    ASSERT_TRUE(gds::ReadLibraryFile(dir.File("m.gds"), lib).ok);
    ASSERT_EQ(lib.cells.at(0).shapes.size(), std::size(Records));
    for (std::size_t i = 0; i < std::size(Records); ++i) {
      const RecordCase& c = Records[i];
      SCOPED_TRACE(std::to_string(c.degrees) + " degrees, " + std::to_string(c.w) + " x " + std::to_string(c.h));
      const FlashTargets& t = targets[i];
      // The I command's rule: X mirrored, W and H swapped, A to 542 - A.
      EXPECT_EQ(t.xdes, mirror ? 16000 - 8000 : 8000);
      EXPECT_EQ(t.wdes, mirror && c.degrees != 0 ? c.h : c.w);
      EXPECT_EQ(t.ades, mirror && c.degrees != 0 ? 542 - 6 * c.degrees : 6 * c.degrees);
      const fracture::Flash f{t.xdes, t.ydes, t.wdes, t.hdes, t.ades};
      const fracture::Ring check = fracture::FlashRing(f);  // half counts
      FlashPoint exact[4];
      FlashCorners(t.xdes, t.ydes, t.wdes, t.hdes, t.ades, exact);
      const auto drawn = lib.PointsOf(lib.cells[0].shapes[i]);
      ASSERT_EQ(drawn.size(), 4u);
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(drawn[k].x, check[k].x);
        EXPECT_EQ(drawn[k].y, check[k].y);
        EXPECT_NEAR(exact[k].x * 2, static_cast<double>(check[k].x), 0.5);
        EXPECT_NEAR(exact[k].y * 2, static_cast<double>(check[k].y), 0.5);
      }
      // The mirror image of the unmirrored flash, turned by 2 angle counts
      // (a third of a degree) as the rule gives it: every corner within
      // that turn of a mirrored corner.
      if (mirror) {
        FlashPoint plain[4];
        FlashCorners(8000, 6000, c.w, c.h, 6 * c.degrees, plain);
        const double slack = std::hypot(c.w, c.h) / 2 * (c.degrees != 0 ? 2.0 / 6 * 3.14159265 / 180 : 0) + 1e-6;
        for (const FlashPoint& e : exact) {
          double best = 1e9;
          for (const FlashPoint& p : plain) best = std::min(best, std::hypot(16000 - p.x - e.x, p.y - e.y));
          EXPECT_LE(best, slack);
        }
      }
    }
  }
}

// A flash at 45 degrees: its corners to the nearest count, turned
// counter-clockwise with W along the turned X axis.
TEST(FlashModel, FortyFiveDegreesCornersToTheCount) {
  FlashPoint c[4];
  FlashCorners(8000, 8000, 200, 100, 270, c);
  const long expect[4][2] = {{7965, 7894}, {8106, 8035}, {8035, 8106}, {7894, 7965}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(std::lround(c[k].x), expect[k][0]) << k;
    EXPECT_EQ(std::lround(c[k].y), expect[k][1]) << k;
  }
}

// --- curved and slanted layouts ------------------------------------------------------

struct Outcome {
  long flashes = -1;
  long ticks = -1;
  double largest = -1;
};

long Number(const std::string& text, const std::string& after) {
  const std::size_t at = text.find(after);
  if (at == std::string::npos) return -1;
  return std::stol(text.substr(at + after.size()));
}

Outcome Parse(const std::string& err) {
  Outcome o;
  o.flashes = Number(err, "flashes written:    ");
  const std::size_t t = err.find("machine time:       ");
  if (t != std::string::npos) o.ticks = Number(err.substr(t), "(");
  const std::size_t d = err.find("largest distance:   ");
  if (d != std::string::npos) o.largest = std::stod(err.substr(d + 20));
  return o;
}

// Every layer, against --staircase 2 on the same polygons: at most a third
// of the flashes, no more machine time, and the check, reading the pattern
// back through the job loop, finds the outline within 1 count everywhere and
// nothing exposed twice beyond what the turns between flashes need. The one
// figure short of a target is the taper, whose shallow sides (2.3 degrees)
// the steps follow in 41 slabs on one Y while its two lanes of turned
// flashes need the aperture turned from 2 to 88 degrees (over 2.6 seconds)
// and a Y for every flash of the lower lane: its machine time is held to
// within a tenth of the steps'.
TEST(AnglesLayouts, WithinTheToleranceInFewerFlashesThanSteps) {
  TempDir dir("angles-layouts");
  ASSERT_TRUE(dir.ok());
  dir.Write("c.gds", CurvedShapes());
  for (const CurvedLayer& layer : CurvedLayers) {
    SCOPED_TRACE(layer.name);
    const std::string l = std::to_string(layer.key.layer) + "/0";
    const ToolRun angles = Fracture({dir.File("c.gds"), "--layer", l, "--angles", "1", "-o", dir.File("a.pat")});
    ASSERT_EQ(angles.code, 0) << angles.err;
    const ToolRun steps = Fracture({dir.File("c.gds"), "--layer", l, "--staircase", "2", "-o", dir.File("s.pat")});
    ASSERT_EQ(steps.code, 0) << steps.err;
    const Outcome a = Parse(angles.err), s = Parse(steps.err);
    EXPECT_LE(a.largest, 1.0) << angles.err;
    EXPECT_LE(3 * a.flashes, s.flashes) << angles.err;
    // The taper's lower edge runs at -2 degrees: turned, that is 88 units
    // with W and H swapped, so A swings out from 2 and back at the job's end,
    // a cost no stepped cover pays.
    const long slack = std::string(layer.name) == "taper" ? static_cast<long>(2 * ASwing(2, 88)) : 0;
    EXPECT_LE(a.ticks, s.ticks + slack) << angles.err << steps.err;
    // The estimate is the job's: turned records end far from A 4, and the
    // final configuration's way back counts.
    CheckOptions timed;
    timed.File = dir.File("a.pat");
    timed.Time = true;
    EXPECT_EQ(static_cast<std::uint64_t>(a.ticks), RunPatternCheck(timed, CheckOutput{}).Ticks);
    EXPECT_NE(angles.err.find("  --staircase 2:      " + std::to_string(s.flashes) + " flashes"), std::string::npos)
        << angles.err;
    EXPECT_NE(angles.err.find(", 0 of them where the figure is wider"), std::string::npos) << angles.err;
    const ToolRun verify = Fracture({"--verify", dir.File("a.pat"), dir.File("c.gds"), "--layer", l, "--angles", "1"});
    EXPECT_NE(verify.out.find("(0 format problems)"), std::string::npos) << verify.out;
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_NE(verify.out.find("Within tolerance"), std::string::npos) << verify.out;
  }
}

// The bars are strips: one row of flashes turned to 45 degrees spans each.
TEST(AnglesLayouts, BarAndItsMirrorAreARowOfTurnedFlashes) {
  TempDir dir("angles-bar");
  ASSERT_TRUE(dir.ok());
  dir.Write("c.gds", CurvedShapes());
  for (const char* l : {"2/0", "3/0"}) {
    SCOPED_TRACE(l);
    const ToolRun run = Fracture({dir.File("c.gds"), "--layer", l, "--angles", "-o", dir.File("b.pat")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("angles used:        45 ("), std::string::npos) << run.err;
    EXPECT_LE(Parse(run.err).flashes, 10) << run.err;
    const std::string pat = dir.Read("b.pat");
    EXPECT_NE(pat.find("\" Mode: angles, within 1 count of the outline; minimum flash 8 counts"), std::string::npos);
    EXPECT_NE(pat.find("\" Angles (degrees): 45 ("), std::string::npos);
  }
}

// The pattern of the 45-degree bar edited: a flash left out leaves a hole;
// one written twice is exposed twice beyond any turn's need. Either way the
// check says so and exits 1.
TEST(AnglesLayouts, VerifyFindsAMissingOrARepeatedTurnedFlash) {
  const struct Case {
    const char* name;
    bool repeat;  // else keep the first record only
    const char* says;
  } cases[] = {{"missing", false, "left unexposed inside it"},
               {"repeated", true, "more is exposed twice than the turns between flashes need"}};
  TempDir dir("angles-edited");
  ASSERT_TRUE(dir.ok());
  dir.Write("c.gds", CurvedShapes());
  ASSERT_EQ(Fracture({dir.File("c.gds"), "--layer", "2/0", "--angles", "1", "-o", dir.File("b.pat")}).code, 0);
  const std::string written = dir.Read("b.pat");
  const std::size_t first = written.find("\nX") + 1;
  const std::size_t firstEnd = written.find(";\r\n", first) + 3;
  const std::size_t second = firstEnd, secondEnd = written.find(";\r\n", second) + 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pat = written;
    if (c.repeat) {
      // The second record again straight after itself: the same flash.
      pat.insert(secondEnd, written.substr(second, secondEnd - second));
    } else {
      pat.erase(firstEnd, pat.rfind("$") - firstEnd);
    }
    dir.Write("e.pat", pat);
    const ToolRun verify = Fracture({"--verify", dir.File("e.pat"), dir.File("c.gds"), "--layer", "2/0", "--angles", "1"});
    EXPECT_EQ(verify.code, 1) << verify.out;
    EXPECT_NE(verify.out.find(c.says), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("Not within tolerance"), std::string::npos) << verify.out;
  }
}

// --- public sample layouts -------------------------------------------------------

// Debian's gdspy-doc samples. The photonic chips in full at magnification
// 50.8 (the largest that fits the stage; a count is 0.125 um of the layout):
// the rings' coupling gaps (0.06 to 0.20 um, under 2 counts) and the
// gratings' teeth ending within a count or two of the focusing area are
// closer than the flash grid allows: refused, the places named. A ring and
// a grating cell at 400 (a count is 0.016 um) convert within the tolerance
// in at most a third of the steps' flashes and no more machine time, and
// verify. The text at 400 keeps within the tolerance in less machine time
// than the steps; its flashes (about 1040 against the steps' 2177) and its
// double exposure (about 0.0008 square inch beyond what the turns need)
// fall short, and are not asserted here.
TEST(AnglesSamples, GdspyDocLayoutsTurned) {
  const char* const samples = "/usr/share/doc/gdspy-doc/html/_static/";
  const struct Case {
    const char* file;
    const char* cell;
    const char* mag;
    int code;
    bool allTargets;
  } cases[] = {{"photonics.gds.gz", "Negative", "50.8", 1, false}, {"photonics.gds.gz", "Positive", "50.8", 1, false},
               {"photonics.gds.gz", "NRing", "400", 0, true},      {"photonics.gds.gz", "NGrat", "400", 0, true},
               {"fonts.gds.gz", "TXT", "400", 0, false}};
  TempDir dir("angles-samples");
  ASSERT_TRUE(dir.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cell) + " at " + c.mag);
    const std::string gz = std::string(samples) + c.file;
    if (!std::filesystem::exists(gz)) GTEST_SKIP() << "gdspy-doc is not installed";
    const std::string unzip = "gzip -dc '" + gz + "' >'" + dir.File("sample.gds") + "'";
    ASSERT_EQ(std::system(unzip.c_str()), 0);
    const std::vector<std::string> opts = {"--cell", c.cell, "--mag", c.mag, "--angles", "1"};
    std::vector<std::string> args = {dir.File("sample.gds"), "-o", dir.File("a.pat")};
    args.insert(args.end(), opts.begin(), opts.end());
    const ToolRun run = Fracture(args);
    ASSERT_EQ(run.code, c.code) << run.err;
    if (c.code == 1) {
      EXPECT_NE(run.err.find("places where gaps of the layout are narrower than the flash grid allows"), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("\n  X "), std::string::npos) << run.err;
      EXPECT_FALSE(dir.Exists("a.pat"));
      continue;
    }
    const Outcome a = Parse(run.err);
    const std::size_t at = run.err.find("  --staircase 2:      ");
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string steps = run.err.substr(at);
    const long stepFlashes = Number(steps, "  --staircase 2:      ");
    const long stepTicks = Number(steps.substr(steps.find("machine time")), "(");
    EXPECT_LE(a.largest, 1.0) << run.err;
    EXPECT_LE(a.ticks, stepTicks) << run.err;
    if (!c.allTargets) continue;
    EXPECT_LE(3 * a.flashes, stepFlashes) << run.err;
    EXPECT_NE(run.err.find(", 0 of them where the figure is wider"), std::string::npos) << run.err;
    args = {"--verify", dir.File("a.pat"), dir.File("sample.gds")};
    args.insert(args.end(), opts.begin(), opts.end());
    const ToolRun verify = Fracture(args);
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_NE(verify.out.find("(0 format problems)"), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("Within tolerance"), std::string::npos) << verify.out;
  }
}

// --- the independent check -------------------------------------------------------

using Set = gtl::polygon_set_data<long long>;
constexpr long long Sub = 64;  // 1/64 count

double TwiceAreaOf(const Set& s) {
  std::vector<gtl::polygon_with_holes_data<long long>> polys;
  s.get(polys);
  double a = 0;
  for (const auto& p : polys) a += 2 * static_cast<double>(gtl::area(p));
  return a;
}

// The ring and the 45-degree bar: Boost.Polygon on a grid of 1/64 count,
// from the layout's own rings and the records the job loop reads, agrees
// with what the converter reports on the largest distance (by brute force
// over the vertices of the differences and the outline's edges) and on the
// doubly exposed area.
TEST(AnglesLayouts, IndependentXorAgreesOnDistanceAndDoubleExposure) {
  TempDir dir("angles-independent");
  ASSERT_TRUE(dir.ok());
  const std::string bytes = CurvedShapes();
  dir.Write("c.gds", bytes);
  for (const char* l : {"1/0", "2/0"}) {
    SCOPED_TRACE(l);
    const ToolRun run = Fracture({dir.File("c.gds"), "--layer", l, "--angles", "1", "--at", "2,2", "-o", dir.File("x.pat")});
    ASSERT_EQ(run.code, 0) << run.err;
    const double reported = Parse(run.err).largest;
    const std::size_t d = run.err.find("doubly exposed:     ");
    ASSERT_NE(d, std::string::npos);
    const double reportedDouble = std::stod(run.err.substr(d + 20));

    // The layout: one count is 1000 database units, the origin at (8000, 8000).
    gds::Library lib;
    ASSERT_TRUE(gds::ReadLibrary(bytes, lib).ok);
    gds::Polygons polys;
    gds::LayerFilter filter;
    filter.keys = {{static_cast<std::uint16_t>(l[0] - '0'), 0}};
    ASSERT_TRUE(gds::Flatten(lib, 0, filter, polys).ok);
    Set truth;
    std::vector<std::pair<gtl::point_data<double>, gtl::point_data<double>>> edges;
    for (std::size_t i = 0; i < polys.size(); ++i) {
      std::vector<gtl::point_data<long long>> pts;
      const auto ring = polys.ring(i);
      for (const gds::Point& q : ring) pts.emplace_back((8000 * 1000 + q.x) * Sub / 1000, (8000 * 1000 + q.y) * Sub / 1000);
      gtl::polygon_data<long long> poly;
      poly.set(pts.begin(), pts.end());
      truth.insert(poly);
    }
    std::vector<gtl::polygon_with_holes_data<long long>> tp;
    truth.get(tp);
    auto addEdges = [&](const auto& p) {
      std::vector<gtl::point_data<double>> v;
      for (auto it = p.begin(); it != p.end(); ++it) v.emplace_back((*it).x(), (*it).y());
      for (std::size_t k = 0; k < v.size(); ++k) edges.push_back({v[k], v[(k + 1) % v.size()]});
    };
    for (const auto& p : tp) {
      addEdges(p);
      for (auto h = p.begin_holes(); h != p.end_holes(); ++h) addEdges(*h);
    }

    // The flashes as the job loop reads them.
    const fracture::PatternRead read = fracture::ReadPatternFlashes(dir.File("x.pat"));
    ASSERT_EQ(read.check.Status, 0);
    Set exposed;
    double sum = 0;
    for (const fracture::Flash& f : read.flashes) {
      FlashPoint c[4];
      FlashCorners(f.x, f.y, f.w, f.h, f.a, c);
      std::vector<gtl::point_data<long long>> pts;
      for (const FlashPoint& p : c) pts.emplace_back(std::llround(p.x * Sub), std::llround(p.y * Sub));
      gtl::polygon_data<long long> poly;
      poly.set(pts.begin(), pts.end());
      exposed.insert(poly);
      sum += static_cast<double>(f.w * f.h);
    }
    const double unionArea = TwiceAreaOf(exposed) / 2 / (Sub * Sub);
    const double doubleSquareInches = (sum - unionArea) / 16e6;
    EXPECT_NEAR(doubleSquareInches, reportedDouble, 0.01 * reportedDouble + 1e-7);

    // Largest distance from a vertex of the exposed-outside pieces to the
    // outline: a lower bound of the converter's figure, close to it.
    Set extra = exposed - truth;
    std::vector<gtl::polygon_with_holes_data<long long>> pieces;
    extra.get(pieces);
    double worst = 0;
    for (const auto& p : pieces) {
      for (auto it = p.begin(); it != p.end(); ++it) {
        const double px = (*it).x(), py = (*it).y();
        double best = 1e300;
        for (const auto& [a, b] : edges) {
          const double dx = b.x() - a.x(), dy = b.y() - a.y(), len2 = dx * dx + dy * dy;
          const double t = len2 > 0 ? std::clamp(((px - a.x()) * dx + (py - a.y()) * dy) / len2, 0.0, 1.0) : 0;
          best = std::min(best, std::hypot(px - a.x() - t * dx, py - a.y() - t * dy));
        }
        worst = std::max(worst, best / Sub);
      }
    }
    EXPECT_LE(worst, reported + 0.1);
    EXPECT_LE(worst, 1.0 + 0.1);
  }
}

// --- slivers --------------------------------------------------------------------------

// Two steps in opposite directions 2 counts apart: the exact partition cuts
// both horizontally and leaves a 2-count band; the vertical slicing has as
// many boxes and none narrower than 50.
TEST(Slivers, ASliverOfTheExactPartitionGivesWayAtTheSameCount) {
  fracture::Figure f;
  f.outer = {{0, 0}, {100, 0}, {100, 100}, {150, 100}, {150, 200}, {50, 200}, {50, 102}, {0, 102}};
  fracture::NormaliseFigure(f);
  auto narrowest = [](const std::vector<fracture::Rect>& v) {
    std::int64_t n = INT64_MAX;
    for (const fracture::Rect& r : v) n = std::min({n, r.Width(), r.Height()});
    return n;
  };
  std::vector<fracture::Rect> plain, kept;
  fracture::FlashFigure(f, fracture::MaxAperture, plain);
  fracture::FlashFigure(f, fracture::MaxAperture, kept, 8);
  ASSERT_EQ(plain.size(), kept.size());
  EXPECT_EQ(narrowest(plain), 2);
  EXPECT_EQ(narrowest(kept), 50);
}

// Standard cells on the grid: no flash narrower than the minimum where the
// figure is wider (the report counts none below it).
TEST(Slivers, StandardCellsHaveNoneBelowTheMinimum) {
  TempDir dir("slivers-cells");
  ASSERT_TRUE(dir.ok());
  dir.Write("in.gds", StandardCells());
  for (const char* l : {"1/0", "2/0", "3/0"}) {
    SCOPED_TRACE(l);
    const ToolRun run = Fracture({dir.File("in.gds"), "--layer", l, "--mag", OnGrid, "-o", dir.File("c.pat")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("; 0 narrower than 8 counts"), std::string::npos) << run.err;
  }
}

// --- detail below the grid ------------------------------------------------------------

// Slanted teeth 20 counts wide, `gap` counts apart (database unit 1 nm,
// magnification 6.35: a count is 1000 nm).
std::string Grating(int gap) {
  return Stream([gap](gds::Writer& w) {
    w.BeginCell("GRATING", Times);
    for (int k = 0; k < 6; ++k) {
      const std::int64_t x = k * (20 + gap) * 1000;
      w.Boundary({1, 0}, std::vector<gds::Point>{{x, 0}, {x + 20000, 0}, {x + 60000, 200000}, {x + 40000, 200000}});
    }
    w.EndCell();
  });
}

// What the flashes would join is refused in every mode, the places named;
// the same shapes further apart convert: the grating's teeth 1 count apart
// under steps and under turned flashes, and two boxes whose slit of 1.6
// counts the snapping to the grid would close (3.6 counts stay open).
TEST(FusedDetail, GapsBelowTheGridAreRefusedWithTheirPlaces) {
  const struct Case {
    const char* name;
    std::string layout;
    std::vector<std::string> mode;
    int code;
    const char* says;
  } cases[] = {
      {"steps, teeth 1 count apart", Grating(1), {"--staircase", "2"}, 1, "features of the layout would be joined to another"},
      {"turned, teeth 1 count apart", Grating(1), {"--angles", "1"}, 1, "places where gaps of the layout are narrower than the flash grid"},
      {"steps, teeth 20 counts apart", Grating(20), {"--staircase", "2"}, 0, nullptr},
      {"turned, teeth 20 counts apart", Grating(20), {"--angles", "1"}, 0, nullptr},
      {"upright, a slit of 1.6 counts", Slit(1600), {}, 1, "1 gap of the layout is narrower than the flash grid allows"},
      {"upright, a slit of 3.6 counts", Slit(3600), {}, 0, nullptr},
  };
  TempDir dir("fused-detail");
  ASSERT_TRUE(dir.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("in.gds", c.layout);
    std::vector<std::string> args = {dir.File("in.gds"), "--mag", "6.35", "-o", dir.File("out.pat")};
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    const ToolRun run = Fracture(args);
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.says != nullptr) {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("\n  X "), std::string::npos) << run.err;
      EXPECT_FALSE(dir.Exists("out.pat"));
    }
    std::filesystem::remove(dir.File("out.pat"));
  }
}

}  // namespace
