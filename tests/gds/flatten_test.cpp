// flatten_test.cpp - placing references (orientations, magnification, arrays)
// and turning paths into polygons, with what is exact and what is rounded.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gds/flatten.h"
#include "gds/writer.h"
#include "gds_fixture.h"

namespace {

using namespace gds_test;

const Point L[6] = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}};

// The GDSII placement worked by hand: reflect about X, magnify, quarter turns
// counter-clockwise, move.
Point Place(Point p, bool reflect, std::int64_t mag, int quarters, Point at) {
  // Negating y here, before the quarter turns, is what makes reflection the first step. With mag
  // 2, one quarter and at (1000, -2000), the point (30, 0) becomes (60, 0), turns to (0, 60) and
  // lands on (1000, -1940).
  std::int64_t x = p.x * mag, y = (reflect ? -p.y : p.y) * mag;
  for (int i = 0; i < quarters; ++i) {
    // A quarter turn maps (x, y) to (-y, x). The old x is saved because the next line overwrites
    // it.
    std::int64_t t = x;
    x = -y;
    y = t;
  }
  return {x + at.x, y + at.y};
}

// Copies the vertices, so the result outlives the temporary Polygons that some tests pass in.
// Comparing the copy checks start vertex and direction as well as shape. There must be at least
// one ring.
std::vector<Point> Ring0(const gds::Polygons& p) {
  std::vector<Point> v(p.ring(0).begin(), p.ring(0).end());
  return v;
}

TEST(GdsFlatten, EightOrientationsAndMagnification) {
  for (int mag : {1, 2}) {
    for (bool reflect : {false, true}) {
      for (int q = 0; q < 4; ++q) {
        std::string s = Stream([&](gds::Writer& w) {
          w.BeginCell("LEAF", Times);
          w.Boundary({1, 0}, L);
          w.EndCell();
          w.BeginCell("TOP", Times);
          w.Sref("LEAF", {reflect, double(mag), 90.0 * q - (q == 3 ? 360.0 : 0.0), false, false}, {1000, -2000});
          w.EndCell();
        });
        gds::Polygons p = MustFlatten(MustRead(s), "TOP");
        ASSERT_EQ(p.size(), 1u);
        std::vector<Point> want;
        for (const Point& pt : L) want.push_back(Place(pt, reflect, mag, q, {1000, -2000}));
        EXPECT_EQ(Ring0(p), want) << "reflect " << reflect << " angle " << 90 * q << " mag " << mag;
        EXPECT_EQ(p.rounded_rings, 0u);
      }
    }
  }
}

TEST(GdsFlatten, ReflectionComesBeforeRotation) {
  // Reflected then turned by 90 degrees swaps x and y; turned then
  // reflected would negate both.
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("LEAF", Times);
    w.Boundary({1, 0}, L);
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Sref("LEAF", {true, 1.0, 90.0, false, false}, {0, 0});
    w.EndCell();
  });
  std::vector<Point> want;
  for (const Point& pt : L) want.push_back({pt.y, pt.x});
  EXPECT_EQ(Ring0(MustFlatten(MustRead(s), "TOP")), want);
}

TEST(GdsFlatten, NestedPlacementsCompose) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("LEAF", Times);
    w.Boundary({1, 0}, L);
    w.EndCell();
    w.BeginCell("MID", Times);
    w.Sref("LEAF", {true, 2.0, 0.0, false, false}, {100, 0});
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Sref("MID", {false, 3.0, 90.0, false, false}, {1000, 0});
    w.EndCell();
  });
  std::vector<Point> want;
  for (const Point& pt : L) want.push_back(Place(Place(pt, true, 2, 0, {100, 0}), false, 3, 1, {1000, 0}));
  EXPECT_EQ(Ring0(MustFlatten(MustRead(s), "TOP")), want);
  EXPECT_EQ(want[1], (Point{1000, 3 * 160}));
}

TEST(GdsFlatten, ArrayPitchInTheParentsFrame) {
  struct Case {
    const char* what;
    gds::Placement place;
    Point col_point, row_point;
    Box first, last;  // instance (0,0) and (2,1)
  } cases[] = {
      {"plain", {}, {100 + 3 * 50, 200}, {100, 200 + 2 * 40}, {100, 200, 110, 210}, {200, 240, 210, 250}},
      {"turned 90: vectors stay as given", {false, 1.0, 90.0, false, false}, {100, 200 + 3 * 50}, {100 - 2 * 40, 200},
       {90, 200, 100, 210}, {50, 300, 60, 310}},
      {"reflected", {true, 1.0, 0.0, false, false}, {100 + 3 * 50, 200}, {100, 200 + 2 * 40}, {100, 190, 110, 200},
       {200, 230, 210, 240}},
      {"magnified", {false, 2.0, 0.0, false, false}, {100 + 3 * 50, 200}, {100, 200 + 2 * 40}, {100, 200, 120, 220},
       {200, 240, 220, 260}},
  };
  for (const Case& c : cases) {
    std::string s = Stream([&](gds::Writer& w) {
      w.BeginCell("LEAF", Times);
      w.Box({1, 0}, {0, 0}, {10, 10});
      w.EndCell();
      w.BeginCell("TOP", Times);
      w.Aref("LEAF", c.place, 3, 2, {100, 200}, c.col_point, c.row_point);
      w.EndCell();
    });
    gds::Polygons p = MustFlatten(MustRead(s), "TOP");
    ASSERT_EQ(p.size(), 6u) << c.what;
    EXPECT_EQ(BBox(p.ring(0)), c.first) << c.what;
    EXPECT_EQ(BBox(p.ring(5)), c.last) << c.what;
    EXPECT_EQ(p.rounded_rings, 0u) << c.what;
  }
}

TEST(GdsFlatten, UnevenArrayPitchIsRoundedAndSaysSo) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("LEAF", Times);
    w.Box({1, 0}, {0, 0}, {10, 10});
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Aref("LEAF", {}, 3, 1, {0, 0}, {100, 0}, {0, 0});
    w.EndCell();
  });
  gds::Polygons p = MustFlatten(MustRead(s), "TOP");
  EXPECT_EQ(BBoxes(p), (std::vector<Box>{{0, 0, 10, 10}, {33, 0, 43, 10}, {67, 0, 77, 10}}));
  EXPECT_EQ(p.rounded_rings, 2u);
}

TEST(GdsFlatten, OffGridPlacementRoundsHalvesUp) {
  struct Case {
    double mag, angle;
    Point in, out;
    bool rounded;
  } cases[] = {
      {0.5, 0, {4, -6}, {2, -3}, false},   {0.5, 0, {1, -1}, {1, 0}, true},
      {1, 30, {100, 0}, {87, 50}, true},   {1, 45, {100, 0}, {71, 71}, true},
      {1, 180, {7, 3}, {-7, -3}, false},   {1, -90, {7, 3}, {3, -7}, false},
      {1, 450, {7, 3}, {-3, 7}, false},    {1.5, 0, {2, 4}, {3, 6}, false},
  };
  for (const Case& c : cases) {
    std::string s = Stream([&](gds::Writer& w) {
      w.BeginCell("LEAF", Times);
      const Point ring[4] = {c.in, {0, 0}, {0, 0}, {0, 0}};
      w.Boundary({1, 0}, ring);
      w.EndCell();
      w.BeginCell("TOP", Times);
      w.Sref("LEAF", {false, c.mag, c.angle, false, false}, {0, 0});
      w.EndCell();
    });
    gds::Polygons p = MustFlatten(MustRead(s), "TOP");
    EXPECT_EQ(p.ring(0)[0], c.out) << c.mag << " " << c.angle;
    EXPECT_EQ(p.rounded_rings, c.rounded ? 1u : 0u) << c.mag << " " << c.angle;
  }
}

TEST(GdsFlatten, PlacedCoordinatesBeyondRangeAreAnError) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("LEAF", Times);
    w.Box({1, 0}, {0, 0}, {2147483647, 1});
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Sref("LEAF", {false, 1e7, 0, false, false}, {0, 0});
    w.EndCell();
  });
  gds::Library lib = MustRead(s);
  gds::Polygons p;
  gds::Status st = gds::Flatten(lib, *lib.FindCell("TOP"), gds::LayerFilter::All(), p);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.message, "offset " + std::to_string(lib.cells[0].shapes[0].offset) +
                            ": BOX record: placed coordinates out of range");
  EXPECT_EQ(p.size(), 0u);
}

// One path and what its rings must add up to. The begin and end extensions matter for type 4
// alone; the type 0 and type 2 rows leave them at 0.
struct PathCase {
  const char* what;
  std::int16_t type;
  std::int32_t width, bgn, end;
  std::vector<Point> spine;
  double area;          // of the union
  Box bbox;             // of all rings
  bool manhattan;
  bool rounded;
};

TEST(GdsFlatten, PathsToPolygons) {
  const PathCase cases[] = {
      {"flush", 0, 10, 0, 0, {{0, 0}, {100, 0}}, 1000, {0, -5, 100, 5}, true, false},
      {"half-width ends", 2, 10, 0, 0, {{0, 0}, {100, 0}}, 1100, {-5, -5, 105, 5}, true, false},
      {"custom ends", 4, 10, 3, 7, {{0, 0}, {100, 0}}, 1100, {-3, -5, 107, 5}, true, false},
      {"custom ends drawn in", 4, 10, -3, 7, {{0, 0}, {100, 0}}, 1040, {3, -5, 107, 5}, true, false},
      {"vertical", 2, 10, 0, 0, {{0, 100}, {0, 0}}, 1100, {-5, -5, 5, 105}, true, false},
      {"L turn", 0, 10, 0, 0, {{0, 0}, {100, 0}, {100, 100}}, 2000, {0, -5, 105, 100}, true, false},
      {"right turn", 0, 10, 0, 0, {{0, 0}, {100, 0}, {100, -100}}, 2000, {0, -100, 105, 5}, true, false},
      {"U turn", 0, 10, 0, 0, {{0, 0}, {100, 0}, {100, 50}, {0, 50}}, 2500, {0, -5, 105, 55}, true, false},
      {"reversal", 0, 10, 0, 0, {{0, 0}, {100, 0}, {50, 0}}, 1050, {0, -5, 105, 5}, true, false},
      {"repeated points", 2, 10, 0, 0, {{0, 0}, {0, 0}, {100, 0}, {100, 0}}, 1100, {-5, -5, 105, 5}, true, false},
      {"odd width keeps its width", 0, 5, 0, 0, {{0, 0}, {100, 0}}, 500, {0, -2, 100, 3}, true, true},
  };
  for (const PathCase& c : cases) {
    std::string s = Stream([&](gds::Writer& w) {
      w.BeginCell("TOP", Times);
      w.Path({1, 0}, c.spine, c.width, c.type, c.bgn, c.end);
      w.EndCell();
    });
    const gds::Library lib = MustRead(s);
    gds::Polygons p = MustFlatten(lib, "TOP");
    ASSERT_GT(p.size(), 0u) << c.what;
    EXPECT_EQ(UnionArea(p), c.area) << c.what;
    // What the reader said flattening could make, before it was made.
    const gds::FlatSize most = gds::MostFlattened(lib, 0, gds::LayerFilter::All());
    EXPECT_LE(p.size(), most.rings) << c.what;
    EXPECT_LE(p.points.size(), most.vertices) << c.what;
    Box all = BBox(p.ring(0));
    bool manhattan = true;
    for (std::size_t i = 0; i < p.size(); ++i) {
      Box b = BBox(p.ring(i));
      all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
      manhattan = manhattan && IsManhattan(p.ring(i));
    }
    EXPECT_EQ(all, c.bbox) << c.what;
    EXPECT_EQ(manhattan, c.manhattan) << c.what;
    EXPECT_EQ(p.rounded_rings > 0, c.rounded) << c.what;
    EXPECT_EQ(p.round_path_rings, 0u) << c.what;
  }
}

TEST(GdsFlatten, PathsWithoutAreaGiveNothing) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("TOP", Times);
    const Point line[2] = {{0, 0}, {100, 0}};
    const Point dot[2] = {{5, 5}, {5, 5}};
    w.Path({1, 0}, line, 0, 2);
    w.Path({1, 0}, dot, 10, 2);
    w.EndCell();
  });
  gds::Library lib = MustRead(s);
  EXPECT_EQ(MustFlatten(lib, "TOP").size(), 0u);
  EXPECT_EQ(lib.cells[0].layers[0].figures, 2u) << "still figures of the layer";
}

TEST(GdsFlatten, DiagonalPathIsItsTrueQuadrilateral) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("TOP", Times);
    const Point line[2] = {{0, 0}, {300, 400}};  // length 500
    w.Path({1, 0}, line, 100, 0);
    w.EndCell();
  });
  gds::Polygons p = MustFlatten(MustRead(s), "TOP");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(Ring0(p), (std::vector<Point>{{40, -30}, {340, 370}, {260, 430}, {-40, 30}}));
  EXPECT_EQ(p.rounded_rings, 0u) << "a 3-4-5 path is exact";
}

TEST(GdsFlatten, ObtuseTurnHasAMiterCorner) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("TOP", Times);
    const Point spine[3] = {{0, 0}, {100, 0}, {200, 100}};
    w.Path({1, 0}, spine, 20, 0);
    w.EndCell();
  });
  gds::Polygons p = MustFlatten(MustRead(s), "TOP");
  ASSERT_EQ(p.size(), 3u);  // two segments and the corner
  // The miter point lies where the outer edges meet: y = -10 and the
  // second segment's outer edge, x = 100 + 10 * tan(22.5 deg).
  double miter_x = 100 + 10 * std::tan(std::numbers::pi / 8);
  bool found = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (const Point& q : p.ring(i)) found = found || (q == Point{std::llround(miter_x), -10});
  }
  EXPECT_TRUE(found);
}

TEST(GdsFlatten, RoundPathHasDiscsAtItsVertices) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("TOP", Times);
    const Point spine[3] = {{0, 0}, {100, 0}, {100, 100}};
    w.Path({1, 0}, spine, 20, 1);
    w.EndCell();
  });
  const gds::Library lib = MustRead(s);
  gds::Polygons p = MustFlatten(lib, "TOP");
  ASSERT_EQ(p.size(), 5u);  // two flush segments, three discs
  const gds::FlatSize most = gds::MostFlattened(lib, 0, gds::LayerFilter::All());
  EXPECT_EQ(most.rings, 5u);
  EXPECT_EQ(most.vertices, p.points.size());
  EXPECT_EQ(p.round_path_rings, 5u);
  std::size_t discs = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p.ring(i).size() == gds::RoundPathVertices) {
      ++discs;
      EXPECT_FALSE(IsManhattan(p.ring(i)));
      for (const Point& q : p.ring(i)) {
        double r = std::hypot(double(q.x - BBox(p.ring(i)).x0 - 10), double(q.y - BBox(p.ring(i)).y0 - 10));
        EXPECT_NEAR(r, 10.0, 0.75);
      }
    }
  }
  EXPECT_EQ(discs, 3u);
  EXPECT_EQ(p.rounded_rings, 3u);
}

TEST(GdsFlatten, PathWidthFollowsMagnificationUnlessAbsolute) {
  struct Case {
    const char* what;
    std::int16_t type;
    std::int32_t width, bgn, end;
    Box bbox;
  } cases[] = {
      {"relative", 0, 10, 0, 0, {0, -10, 200, 10}},
      {"absolute", 0, -10, 0, 0, {0, -5, 200, 5}},
      {"absolute with half-width ends", 2, -10, 0, 0, {-5, -5, 205, 5}},
      {"custom ends magnified", 4, 10, 3, 4, {-6, -10, 208, 10}},
  };
  for (const Case& c : cases) {
    std::string s = Stream([&](gds::Writer& w) {
      w.BeginCell("LEAF", Times);
      const Point line[2] = {{0, 0}, {100, 0}};
      w.Path({1, 0}, line, c.width, c.type, c.bgn, c.end);
      w.EndCell();
      w.BeginCell("TOP", Times);
      w.Sref("LEAF", {false, 2.0, 0.0, false, false}, {0, 0});
      w.EndCell();
    });
    gds::Polygons p = MustFlatten(MustRead(s), "TOP");
    ASSERT_EQ(p.size(), 1u) << c.what;
    EXPECT_EQ(BBox(p.ring(0)), c.bbox) << c.what;
  }
}

TEST(GdsFlatten, LayerFilterAndStreamingAgree) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("LEAF", Times);
    w.Box({1, 0}, {0, 0}, {10, 10});
    w.Box({2, 0}, {0, 0}, {20, 20});
    w.EndCell();
    w.BeginCell("OTHER", Times);
    w.Box({2, 0}, {0, 0}, {5, 5});
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Box({1, 1}, {0, 0}, {1, 1});
    w.Aref("LEAF", {}, 2, 2, {0, 0}, {200, 0}, {0, 200});
    w.Sref("OTHER", {}, {1000, 0});
    w.EndCell();
  });
  gds::Library lib = MustRead(s);
  const std::uint32_t top = *lib.FindCell("TOP");
  gds::LayerFilter f{false, {{1, 0}}};
  gds::Polygons p = MustFlatten(lib, "TOP", f);
  EXPECT_EQ(BBoxes(p), (std::vector<Box>{{0, 0, 10, 10}, {0, 100, 10, 110}, {100, 0, 110, 10}, {100, 100, 110, 110}}));
  std::vector<Box> streamed;
  std::vector<std::uint64_t> offsets;
  ASSERT_TRUE(gds::FlattenEach(lib, top, f, [&](const gds::Ring& r) {
    streamed.push_back(BBox(r.points));
    EXPECT_EQ(r.layer, (LayerKey{1, 0}));
    EXPECT_EQ(lib.cells[r.cell].name, "LEAF");
    offsets.push_back(r.offset);
  }));
  std::sort(streamed.begin(), streamed.end());
  EXPECT_EQ(streamed, BBoxes(p));
  EXPECT_EQ(offsets.front(), lib.cells[0].shapes[0].offset);
  EXPECT_EQ(MustFlatten(lib, "TOP", gds::LayerFilter{false, {{2, 0}}}).size(), 5u);
  EXPECT_EQ(MustFlatten(lib, "TOP", gds::LayerFilter{false, {{7, 7}}}).size(), 0u);
  EXPECT_EQ(p.cells, (std::vector<std::uint32_t>(4, 0)));
}

TEST(GdsFlatten, MillionFigureArray) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("LEAF", Times);
    w.Box({1, 0}, {0, 0}, {4, 4});
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Aref("LEAF", {}, 1000, 1000, {0, 0}, {10000, 0}, {0, 10000});
    w.EndCell();
  });
  gds::Library lib = MustRead(s);
  EXPECT_EQ(lib.cells[1].flat_figures, 1000000u);
  gds::Polygons p = MustFlatten(lib, "TOP");
  ASSERT_EQ(p.size(), 1000000u);
  EXPECT_EQ(p.points.size(), 4000000u);
  EXPECT_EQ(BBox(p.ring(999999)), (Box{9990, 9990, 9994, 9994}));
  EXPECT_EQ(p.points.capacity(), p.points.size()) << "reserved once from the layer counts";
}

}  // namespace
