// pipeline_test.cpp - scale, snapping, merge, splitting, staircase, the XOR
// check and the whole pipeline on random layouts checked by Boost directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fracture/boost_oracle.h"
#include "fracture/flashes.h"
#include "fracture/fracture.h"
#include "fracture/merge.h"
#include "fracture/partition.h"
#include "fracture/scale.h"
#include "fracture/staircase.h"
#include "fracture/sweep.h"
#include "fracture/verify.h"

namespace {

using namespace fracture;
using namespace fracture_test;

Ring Box(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<Ring> FlashRings(const std::vector<Rect>& boxes) {
  std::vector<Ring> rings;
  for (const Rect& b : boxes) rings.push_back(Box(b.x0, b.y0, b.x1, b.y1));
  return rings;
}

TEST(Scale, CountsPerDatabaseUnitIsExact) {
  struct Case {
    double meters;
    const char* mag;
    Rational want;
  } cases[] = {
      {1e-9, "1", {1, 6350}},       // nanometre database
      {1e-6, "1", {20, 127}},       // micrometre database
      {6.35e-6, "1", {1, 1}},       // one count per unit
      {1e-6, "2540", {400, 1}},     // a 1:2540 reduction written back up
      {1e-9, "12.5", {1, 508}},
      {2.54e-8, "1", {1, 250}},     // a micro-inch database
      {2.5e-9, "1", {1, 2540}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mag);
    Rational mag, got;
    ASSERT_TRUE(ParseDecimal(c.mag, mag));
    ASSERT_TRUE(CountsPerDbUnit(c.meters, mag, got));
    EXPECT_EQ(got, c.want) << got.num << "/" << got.den;
  }
  Rational out;
  EXPECT_FALSE(CountsPerDbUnit(0, {1, 1}, out));
  EXPECT_FALSE(CountsPerDbUnit(-1e-9, {1, 1}, out));
  EXPECT_FALSE(CountsPerDbUnit(1e-9, {0, 1}, out));
  // Units no fraction of 64-bit integers holds are refused, not converted
  // past the range of an integer.
  for (const double meters : {1e70, 1e300, 1.7976931348623157e308, 1e-70, 4.9e-324}) {
    EXPECT_FALSE(CountsPerDbUnit(meters, {1, 1}, out)) << meters;
  }
}

TEST(Scale, ParseDecimalTakesPlainDecimalsOnly) {
  struct Case {
    const char* text;
    bool ok;
    Rational want;
  } cases[] = {
      {"2540", true, {2540, 1}}, {"12.5", true, {25, 2}}, {"+0.25", true, {1, 4}}, {"-3", true, {-3, 1}},
      {"007.50", true, {15, 2}}, {"", false, {}},         {"1e3", false, {}},     {"1.2.3", false, {}},
      {"abc", false, {}},        {"+", false, {}},        {".", false, {}},       {"1234567890123456789", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rational got;
    EXPECT_EQ(ParseDecimal(c.text, got), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(Snap, NearestEvenCountWithTiesUp) {
  // Half a count per unit, origin at 1000: unit u lands on 1000 + u/2.
  const AxisMap m{{1, 2}, 1000};
  struct Case {
    std::int64_t unit, want;
  } cases[] = {{0, 1000}, {1, 1000}, {2, 1002}, {3, 1002}, {4, 1002}, {5, 1002}, {6, 1004}, {-1, 1000}, {-2, 1000}, {-3, 998}};
  for (const Case& c : cases) EXPECT_EQ(m.Snap(c.unit), c.want) << c.unit;
  const AxisMap odd{{1, 1}, 1001};
  EXPECT_EQ(odd.Snap(0), 1002);  // 1001 is half way: up
  EXPECT_EQ(odd.Snap(1), 1002);
}

TEST(Snap, NoCoordinateMovesMoreThanOneCountAndOrderIsKept) {
  std::mt19937_64 rng(7);
  const Rational scales[] = {{1, 6350}, {20, 127}, {3, 7}, {1, 1}, {7, 3}};
  for (const Rational& s : scales) {
    const AxisMap m{s, 8001};
    std::int64_t prev_unit = -100000, prev = m.Snap(prev_unit);
    for (int i = 0; i < 2000; ++i) {
      const std::int64_t u = prev_unit + static_cast<std::int64_t>(rng() % 5000);
      const std::int64_t snapped = m.Snap(u);
      EXPECT_EQ(snapped % 2, 0);
      const __int128 moved = static_cast<__int128>(snapped) * s.den - m.Fine(u);
      EXPECT_LE(moved < 0 ? -moved : moved, static_cast<__int128>(s.den));
      EXPECT_GE(snapped, prev);
      prev_unit = u;
      prev = snapped;
    }
  }
}

TEST(Merge, OverlapsAndKeyholeCutsDisappear) {
  // Two overlapping boxes become one figure with the union's area.
  std::vector<Figure> f = MergeRings({Box(0, 0, 10, 10), Box(5, 5, 15, 15)});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(FigureArea(f[0]), 175);
  EXPECT_EQ(f[0].outer.size(), 8u);
  // A GDSII keyhole: the outline walks in along a zero-width cut, round the
  // hole the other way and back out.
  const Ring keyhole = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}, {4, 5}, {4, 7},
                        {6, 7}, {6, 3}, {4, 3}, {4, 5}, {0, 5}};
  f = MergeRings({keyhole});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].outer.size(), 4u);
  ASSERT_EQ(f[0].holes.size(), 1u);
  EXPECT_EQ(FigureArea(f[0]), 100 - 8);
  // Either orientation of the outline, collinear and repeated points.
  f = MergeRings({{{0, 0}, {0, 4}, {0, 4}, {4, 4}, {4, 2}, {4, 0}, {2, 0}}});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].outer.size(), 4u);
  EXPECT_GT(TwiceSignedArea(f[0].outer), 0);
}

TEST(Split, FewestNearEqualEvenPieces) {
  for (std::int64_t w = 2; w <= 3000; w += 2) {
    const Rect r{100, 200, 100 + w, 210};
    std::vector<Rect> pieces;
    SplitBox(r, MaxAperture, pieces);
    const std::int64_t want = (w + MaxAperture - 1) / MaxAperture;
    ASSERT_EQ(static_cast<std::int64_t>(pieces.size()), want) << w;
    std::int64_t at = r.x0, widest = 0, narrowest = w;
    for (const Rect& p : pieces) {
      EXPECT_EQ(p.x0, at);
      EXPECT_EQ(p.x0 % 2, 0);
      EXPECT_EQ(p.Width() % 2, 0);
      widest = std::max(widest, p.Width());
      narrowest = std::min(narrowest, p.Width());
      at = p.x1;
    }
    EXPECT_EQ(at, r.x1);
    EXPECT_LE(widest, MaxAperture);
    EXPECT_LE(widest - narrowest, 2) << w;
  }
  std::vector<Rect> pieces;
  SplitBox({0, 0, 962, 1000}, MaxAperture, pieces);
  EXPECT_EQ(pieces.size(), 3u * 3u);
  EXPECT_EQ(pieces[0], (Rect{0, 0, 322, 334}));
  EXPECT_EQ(SplitCount({0, 0, 962, 1000}, MaxAperture), 9);
}

TEST(FlashFigure, KeepsTheFewestAfterSplittingAndNeverBeatsItsBounds) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    std::uniform_int_distribution<int> pos(0, 12), size(1, 8);
    std::vector<Rect> boxes;
    for (int i = 0; i < 4; ++i) {
      const std::int64_t x = pos(rng) * 160, y = pos(rng) * 160;
      boxes.push_back({x, y, x + size(rng) * 160, y + size(rng) * 60});
    }
    for (const Figure& f : MergeBoxes(boxes)) {
      std::vector<Rect> out;
      const FigureFlashes ff = FlashFigure(f, MaxAperture, out);
      std::int64_t best = ff.after_split[0];
      for (int m = 1; m < 3; ++m)
        if (ff.after_split[m] >= 0) best = std::min(best, ff.after_split[m]);
      EXPECT_EQ(ff.written, best);
      EXPECT_EQ(static_cast<std::int64_t>(out.size()), ff.written);
      EXPECT_LE(ff.LowerBound(), ff.written);
      const OracleDiff d = Compare(SetOf(f), out);
      EXPECT_EQ(d.xor_area, 0);
      EXPECT_EQ(d.double_area, 0);
      for (const Rect& r : out) {
        EXPECT_LE(r.Width(), MaxAperture);
        EXPECT_LE(r.Height(), MaxAperture);
      }
    }
  }
}

FractureOptions Placed(Rational scale, std::int64_t x, std::int64_t y) {
  FractureOptions o;
  o.counts_per_db = scale;
  o.placed = true;
  o.at_x = x;
  o.at_y = y;
  return o;
}

TEST(FractureLayout, SnappingReportsTheAreaItAddsAndRemoves) {
  struct Case {
    const char* name;
    Rational scale;
    std::int64_t at;
    Ring ring;
    double added, removed;
  } cases[] = {
      // 3 counts wide at 1000: 1003 is half way and goes up to 1004.
      {"grows", {1, 1}, 1000, Box(0, 0, 3, 3), 16 - 9, 0},
      // 2.5 counts wide: 1002.5 goes down to 1002.
      {"shrinks", {1, 2}, 1000, Box(0, 0, 5, 5), 0, 6.25 - 4},
      {"on grid", {1, 1}, 1000, Box(0, 0, 4, 6), 0, 0},
      // 1/6350 count per nm: 12700 nm is 2 counts exactly, 12701 a bit more.
      {"nanometres", {1, 6350}, 1000, Box(0, 0, 12701, 12700), 0, 2.0 / 6350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FractureResult r = FractureLayout({c.ring}, Placed(c.scale, c.at, c.at));
    ASSERT_EQ(r.status, FractureStatus::Ok);
    EXPECT_DOUBLE_EQ(r.snap_added, c.added);
    EXPECT_NEAR(r.snap_removed, c.removed, 1e-12);
    for (const Figure& f : r.figures)
      for (const Point& p : f.outer) {
        EXPECT_EQ(p.x % 2, 0);
        EXPECT_EQ(p.y % 2, 0);
      }
  }
}

// Random off-grid layouts: the snapped region lies within one count of the
// true one both ways, and the reported areas are those of the XOR.
TEST(FractureLayout, SnappedRegionStaysWithinOneCount) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pos(0, 3000), size(40, 900);
    std::vector<Ring> rings;
    for (int i = 0; i < 12; ++i) {
      const int x = pos(rng), y = pos(rng);
      rings.push_back(Box(x, y, x + size(rng), y + size(rng)));
    }
    // 3/7 count per unit: almost no edge lands on an even count.
    const Rational s{3, 7};
    const FractureResult r = FractureLayout(rings, Placed(s, 4001, 3999));
    ASSERT_EQ(r.status, FractureStatus::Ok) << seed;
    EXPECT_TRUE(r.snapped);
    // Everything on a grid of 1/7 count: the true region is exact there.
    using namespace gtl::operators;
    OracleSet truth, written;
    for (const Ring& ring : rings) {
      Ring fine;
      for (const Point& p : ring) fine.push_back({p.x * 3 + 4001 * 7, p.y * 3 + 3999 * 7});
      AddRing(truth, fine);
    }
    for (const Rect& b : r.boxes) written.insert(gtl::rectangle_data<long long>(b.x0 * 7, b.y0 * 7, b.x1 * 7, b.y1 * 7));
    OracleSet added = written - truth, removed = truth - written;
    EXPECT_EQ(static_cast<double>(AreaOf(added)) / 49, r.snap_added);
    EXPECT_EQ(static_cast<double>(AreaOf(removed)) / 49, r.snap_removed);
    OracleSet grown = truth, shrunk = truth;
    gtl::bloat(grown, 7);
    gtl::shrink(shrunk, 7);
    EXPECT_EQ(AreaOf(written - grown), 0);
    EXPECT_EQ(AreaOf(shrunk - written), 0);
  }
}

TEST(FractureLayout, AFigureThatSnapsToZeroWidthIsNarrow) {
  // One count wide at 1001: both edges snap to 1002.
  FractureResult r = FractureLayout({Box(0, 0, 1, 10)}, Placed({1, 1}, 1001, 1000));
  EXPECT_EQ(r.status, FractureStatus::NarrowFigure);
  EXPECT_EQ(r.narrow_count, 1u);
  ASSERT_EQ(r.narrow.size(), 1u);
  EXPECT_EQ(r.narrow[0], (Rect{1001, 1000, 1002, 1010}));
  // The same at 1000 keeps a width of 2 counts.
  r = FractureLayout({Box(0, 0, 1, 10)}, Placed({1, 1}, 1000, 1000));
  EXPECT_EQ(r.status, FractureStatus::Ok);
  // Flat in y: a bar 1 count high at an odd y.
  r = FractureLayout({Box(0, 0, 10, 1)}, Placed({1, 1}, 1000, 1001));
  EXPECT_EQ(r.status, FractureStatus::NarrowFigure);
  // A half-count step in an outline is not a narrow figure: it snaps away.
  r = FractureLayout({{{0, 0}, {40, 0}, {40, 21}, {20, 21}, {20, 20}, {0, 20}}}, Placed({1, 2}, 1000, 1000));
  EXPECT_EQ(r.status, FractureStatus::Ok);
  EXPECT_EQ(r.boxes.size(), 1u);
}

TEST(FractureLayout, PlacementCentresTheExtentOrPutsTheOriginAt) {
  FractureOptions o;
  o.counts_per_db = {1, 1};
  FractureResult r = FractureLayout({Box(0, 0, 100, 40)}, o);
  ASSERT_EQ(r.status, FractureStatus::Ok);
  EXPECT_EQ(r.extent, (Rect{7950, 7980, 8050, 8020}));
  EXPECT_EQ(r.origin_x, 7950);
  // An odd centring offset is rounded to even so the layout stays on grid.
  r = FractureLayout({Box(0, 0, 102, 40)}, o);
  EXPECT_EQ(r.origin_x % 2, 0);
  EXPECT_FALSE(r.snapped);
  r = FractureLayout({Box(0, 0, 100, 40)}, Placed({1, 1}, 2000, 4000));
  EXPECT_EQ(r.extent, (Rect{2000, 4000, 2100, 4040}));
  EXPECT_DOUBLE_EQ(r.extent_x1, 2100);
  // Off the stage.
  r = FractureLayout({Box(0, 0, 100, 40)}, Placed({1, 1}, 15950, 0));
  EXPECT_EQ(r.status, FractureStatus::DoesNotFit);
  r = FractureLayout({Box(0, 0, 100, 40)}, Placed({1, 1}, -2, 0));
  EXPECT_EQ(r.status, FractureStatus::DoesNotFit);
  // Huge coordinates do not overflow on the way to that answer.
  r = FractureLayout({Box(0, 0, INT64_MAX / 2, 40)}, Placed({400, 1}, 0, 0));
  EXPECT_EQ(r.status, FractureStatus::DoesNotFit);
}

TEST(FractureLayout, RefusalsAndBadOptions) {
  const Ring slanted = {{0, 0}, {100, 0}, {100, 100}, {50, 150}, {0, 100}};
  FractureResult r = FractureLayout({Box(0, 0, 10, 10), slanted}, Placed({1, 1}, 1000, 1000));
  EXPECT_EQ(r.status, FractureStatus::SlantedEdge);
  EXPECT_EQ(r.slanted_ring, 1u);
  EXPECT_EQ(r.slanted_from, (Point{100, 100}));
  EXPECT_EQ(r.slanted_to, (Point{50, 150}));
  FractureOptions o = Placed({1, 1}, 1000, 1000);
  o.slanted = SlantedEdges::Angles;
  o.angle_tolerance = 0;
  EXPECT_EQ(FractureLayout({slanted}, o).status, FractureStatus::BadOptions);
  o.slanted = SlantedEdges::Staircase;
  o.staircase_step = 3;
  EXPECT_EQ(FractureLayout({slanted}, o).status, FractureStatus::BadOptions);
  EXPECT_EQ(FractureLayout({}, Placed({1, 1}, 0, 0)).status, FractureStatus::NoPolygons);
  EXPECT_EQ(FractureLayout({{{0, 0}, {5, 0}, {0, 0}}}, Placed({1, 1}, 0, 0)).status, FractureStatus::NoPolygons);
  EXPECT_EQ(FractureLayout({Box(0, 0, 2, 2)}, Placed({0, 1}, 0, 0)).status, FractureStatus::BadOptions);
}

TEST(Staircase, CellsWhoseCentreIsInsideAndNothingElse) {
  // A diamond of radius 305 counts round (5000, 5000), step 20.
  const Ring diamond = {{5000, 4695}, {5305, 5000}, {5000, 5305}, {4695, 5000}};
  const AxisMap m{{1, 1}, 0};
  std::vector<Rect> cells;
  StaircaseRing(diamond, m, m, 20, cells);
  OracleSet kept;
  for (const Rect& c : cells) {
    EXPECT_EQ(c.x0 % 20, 0);
    EXPECT_EQ(c.y0 % 20, 0);
    kept.insert(gtl::rectangle_data<long long>(c.x0, c.y0, c.x1, c.y1));
  }
  // Every cell of the surrounding area: kept exactly when its centre is
  // inside (|dx| + |dy| < 300; no centre lies on the edge here).
  for (std::int64_t y = 4600; y < 5400; y += 20) {
    for (std::int64_t x = 4600; x < 5400; x += 20) {
      const std::int64_t cx = x + 10, cy = y + 10;
      const bool inside = std::abs(cx - 5000) + std::abs(cy - 5000) < 305;
      OracleSet cell;
      cell.insert(gtl::rectangle_data<long long>(x, y, x + 20, y + 20));
      using namespace gtl::operators;
      OracleSet both = cell & kept;
      EXPECT_EQ(AreaOf(both) == 400, inside) << x << "," << y;
    }
  }
  const double changed = AreaBetween({diamond}, m, m, cells);
  EXPECT_GT(changed, 0);
  // Within half a step of the true edge: at most perimeter * step / 2.
  EXPECT_LT(changed, 4 * 424.3 * 10);
}

TEST(FractureLayout, StaircaseReplacesSlantedPolygonsWithinTheStep) {
  FractureOptions o = Placed({1, 1}, 2000, 2000);
  o.slanted = SlantedEdges::Staircase;
  o.staircase_step = 8;
  // A slanted polygon beside an upright box that overlaps it.
  const Ring slanted = {{0, 0}, {400, 0}, {400, 400}, {200, 600}, {0, 400}};
  const FractureResult r = FractureLayout({slanted, Box(300, 300, 700, 350)}, o);
  ASSERT_EQ(r.status, FractureStatus::Ok);
  EXPECT_EQ(r.rings_slanted, 1u);
  EXPECT_GT(r.staircase_changed, 0);
  // Two 45-degree edges of 283 counts, each within 4 counts: well under.
  EXPECT_LT(r.staircase_changed, 2 * 283 * 4);
  const XorReport x = CompareFlashes(r.figures, FlashRings(r.boxes));
  EXPECT_TRUE(x.Clean());
}

TEST(CompareFlashes, FindsMissingExtraAndDoubleExposure) {
  const std::vector<Figure> target = MergeRings({Box(0, 0, 100, 40)});
  std::vector<Ring> flashes = {Box(0, 0, 50, 40), Box(50, 0, 100, 40)};
  EXPECT_TRUE(CompareFlashes(target, flashes).Clean());
  // One flash missing.
  XorReport r = CompareFlashes(target, {Box(0, 0, 50, 40)});
  EXPECT_EQ(static_cast<long long>(r.missing_area), 2000);
  EXPECT_EQ(static_cast<long long>(r.extra_area), 0);
  ASSERT_EQ(r.first_differences.size(), 1u);
  EXPECT_EQ(r.first_differences[0], (Rect{50, 0, 100, 40}));
  // Overlapping flashes: exposed twice, and one sticking out.
  r = CompareFlashes(target, {Box(0, 0, 60, 40), Box(50, 0, 110, 40)});
  EXPECT_EQ(static_cast<long long>(r.double_area), 400);
  EXPECT_EQ(static_cast<long long>(r.extra_area), 400);
  ASSERT_EQ(r.first_doubles.size(), 1u);
  EXPECT_EQ(r.first_doubles[0], (Rect{50, 0, 60, 40}));
  // A turned flash as a polygon: the general path.
  r = CompareFlashes(target, {Box(0, 0, 100, 40), {{10, 10}, {20, 20}, {10, 30}, {0, 20}}});
  EXPECT_EQ(static_cast<long long>(r.double_area), 200);
  EXPECT_EQ(static_cast<long long>(r.XorArea()), 0);
  // An island inside another figure's hole is part of the target.
  const std::vector<Figure> nested = MergeBoxes({{0, 0, 90, 30}, {0, 60, 90, 90}, {0, 30, 30, 60}, {60, 30, 90, 60}, {40, 40, 50, 50}});
  ASSERT_EQ(nested.size(), 2u);
  std::vector<Ring> exact;
  for (const Figure& f : nested) {
    std::vector<Rect> boxes;
    MinimumPartition(f, boxes);
    for (const Ring& ring : FlashRings(boxes)) exact.push_back(ring);
  }
  EXPECT_TRUE(CompareFlashes(nested, exact).Clean());
  exact.pop_back();
  EXPECT_FALSE(CompareFlashes(nested, exact).Clean());
  // Half counts: a 3-count flash centred on 5 has its edges at 3.5 and 6.5.
  const Flash f{5, 5, 3, 3, 0};
  r = CompareFlashes(DoubledFigures(MergeRings({Box(3, 3, 7, 7)})), {FlashRingHalfCounts(f)});
  EXPECT_EQ(static_cast<long long>(r.missing_area), 4 * 16 - 36);
}

// The property the converter stands on: for random layouts, on grid and
// off, the flashes XOR the written figures to nothing, nothing is exposed
// twice, every flash fits the aperture with even edges, and the count is
// never below the proved bound.
TEST(FractureLayout, FlashesReproduceTheLayoutExactly) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pos(0, 6000), size(2, 1400), count(1, 60);
    std::vector<Ring> rings;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      const int x = pos(rng), y = pos(rng);
      const int w = size(rng), h = size(rng) / (1 + static_cast<int>(rng() % 8));
      rings.push_back(Box(x, y, x + w, y + std::max(h, 2)));
    }
    const Rational scale = seed % 2 ? Rational{2, 1} : Rational{1, 1};
    FractureOptions o;
    o.counts_per_db = scale;
    const FractureResult r = FractureLayout(rings, o);
    if (r.status == FractureStatus::NarrowFigure) continue;
    ASSERT_EQ(r.status, FractureStatus::Ok) << seed;
    // Independent XOR: Boost directly on the input rings, scaled.
    OracleSet truth;
    for (const Ring& ring : rings) {
      Ring placed;
      for (const Point& p : ring) placed.push_back({p.x * scale.num + r.origin_x, p.y * scale.num + r.origin_y});
      AddRing(truth, placed);
    }
    if (!r.snapped) {
      const OracleDiff d = Compare(truth, r.boxes);
      EXPECT_EQ(d.xor_area, 0) << seed;
      EXPECT_EQ(d.double_area, 0) << seed;
    }
    EXPECT_TRUE(CompareFlashes(r.figures, FlashRings(r.boxes)).Clean()) << seed;
    for (const Rect& b : r.boxes) {
      EXPECT_LE(b.Width(), MaxAperture);
      EXPECT_LE(b.Height(), MaxAperture);
      EXPECT_EQ(b.x0 % 2, 0);
      EXPECT_EQ(b.x1 % 2, 0);
      EXPECT_EQ(b.y0 % 2, 0);
      EXPECT_EQ(b.y1 % 2, 0);
    }
    EXPECT_LE(r.bound, static_cast<std::int64_t>(r.boxes.size()));
    EXPECT_GE(r.bound, r.bound_partition);
  }
}

}  // namespace

namespace {

// The written region is the union of the snapped rings; it must equal the
// union of the snapped pieces of the true (merged) region, whatever the
// rings: overlapping, L-shaped, with keyhole holes, at off-grid scales.
TEST(FractureLayout, SnappedRingsUnionEqualsTheSnappedMergedRegion) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pos(0, 400), size(6, 120);
    std::vector<Ring> rings;
    for (int i = 0; i < 25; ++i) {
      const int x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
      switch (rng() % 3) {
        case 0:
          rings.push_back(Box(x, y, x + w, y + h));
          break;
        case 1:
          rings.push_back({{x, y}, {x + w, y}, {x + w, y + h / 3}, {x + w / 3, y + h / 3}, {x + w / 3, y + h}, {x, y + h}});
          break;
        default: {
          const int m = h / 2;
          rings.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y + m}, {x + w / 3, y + m},
                           {x + w / 3, y + h - 2}, {x + w - 2, y + h - 2}, {x + w - 2, y + 2}, {x + w / 3, y + 2},
                           {x + w / 3, y + m}, {x, y + m}});
        }
      }
    }
    const Rational scales[] = {{3, 7}, {1, 3}, {5, 4}};
    const Rational s = scales[seed % 3];
    const FractureResult r = FractureLayout(rings, Placed(s, 3001, 2999));
    if (r.status == FractureStatus::NarrowFigure) continue;
    ASSERT_EQ(r.status, FractureStatus::Ok) << seed;
    const AxisMap mx{s, 3001}, my{s, 2999};
    std::vector<Rect> pieces;
    for (const Figure& f : MergeRings(rings)) SliceFigure(f, SliceAxis::X, pieces);
    std::vector<Rect> snapped;
    for (const Rect& b : pieces) {
      const Rect a{mx.Snap(b.x0), my.Snap(b.y0), mx.Snap(b.x1), my.Snap(b.y1)};
      if (a.x0 < a.x1 && a.y0 < a.y1) snapped.push_back(a);
    }
    using namespace gtl::operators;
    OracleSet want = SetOf(snapped), got;
    for (const Figure& f : r.figures) got += SetOf(f);  // figure by figure: islands in holes stay
    EXPECT_EQ(AreaOf(want ^ got), 0) << seed;
    EXPECT_TRUE(CompareFlashes(r.figures, FlashRings(r.boxes)).Clean()) << seed;
  }
}

}  // namespace

namespace {

// Enough figures for the work to go to threads: the result is the same as
// on one, box for box, on grid and snapped.
TEST(FractureLayout, ThreadsDoNotChangeTheResult) {
  std::mt19937 rng(5);
  // Figures and the gaps between them (50 - size) over 2 counts at 3/7:
  // nothing closes.
  std::uniform_int_distribution<int> size(6, 44);
  std::vector<Ring> rings;
  for (int i = 0; i < 6000; ++i) {
    const int x = (i % 80) * 50, y = (i / 80) * 50;
    rings.push_back(Box(x, y, x + size(rng), y + size(rng)));
  }
  for (const Rational scale : {Rational{2, 1}, Rational{3, 7}}) {
    FractureOptions one;
    one.counts_per_db = scale;
    one.threads = 1;
    FractureOptions many = one;
    many.threads = 3;
    const FractureResult a = FractureLayout(rings, one), b = FractureLayout(rings, many);
    ASSERT_EQ(a.status, FractureStatus::Ok);
    ASSERT_EQ(b.status, FractureStatus::Ok);
    EXPECT_EQ(a.boxes, b.boxes);
    EXPECT_EQ(a.bound, b.bound);
    EXPECT_EQ(a.snap_added_fine, b.snap_added_fine);
    EXPECT_EQ(a.snap_removed_fine, b.snap_removed_fine);
  }
}

}  // namespace
