// partition_test.cpp - the exact partition against the brute-force minimum
// and the two slicings, on a table of shapes and on random figures.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fracture/boost_oracle.h"
#include "fracture/brute_force.h"
#include "fracture/merge.h"
#include "fracture/partition.h"
#include "fracture/sweep.h"

namespace {

using namespace fracture;
using namespace fracture_test;

struct ShapeCase {
  const char* name;
  std::vector<std::string> art;
  int minimum;  // known fewest rectangles
};

const ShapeCase Shapes[] = {
    {"square", {"##", "##"}, 1},
    {"L", {"#..", "#..", "###"}, 2},
    {"E", {"###", "#..", "###", "#..", "###"}, 4},
    {"comb", {"#.#.#", "#.#.#", "#####"}, 4},
    {"cross", {".#.", "###", ".#."}, 3},
    {"staircase", {"#...", "##..", "###.", "####"}, 4},
    {"ring", {"###", "#.#", "###"}, 4},
    {"two holes", {"#####", "#.#.#", "#####"}, 5},
    // An H beside a turned H: the minimum needs horizontal and vertical
    // chords at once, which neither slicing can give.
    {"both directions", {"#.#..", "###..", "#.###", "...#.", "..###"}, 6},
    {"chord conflict", {".##.", "####", "####", ".##."}, 3},
    {"U", {"#.#", "#.#", "###"}, 3},
    {"hole with notch", {"#####", "#...#", "#.#.#", "#####"}, 5},
    {"holes touching at a corner", {"#####", "#.###", "##.##", "#####"}, 6},
    {"notch touching a hole", {"#####", "##.##", "#.###", "#####"}, 6},
    {"T", {"###", ".#.", ".#."}, 2},
    {"H", {"#.#", "###", "#.#"}, 3},
};

void ExpectExactCover(const Figure& figure, const std::vector<Rect>& boxes, const char* what) {
  const OracleDiff d = Compare(SetOf(figure), boxes);
  EXPECT_EQ(d.xor_area, 0) << what;
  EXPECT_EQ(d.double_area, 0) << what;
  for (const Rect& r : boxes) {
    EXPECT_LT(r.x0, r.x1) << what;
    EXPECT_LT(r.y0, r.y1) << what;
  }
}

TEST(MinimumPartition, TableOfShapesMatchesBruteForce) {
  for (const ShapeCase& c : Shapes) {
    SCOPED_TRACE(c.name);
    std::vector<Figure> figures = FiguresFromArt(c.art);
    ASSERT_EQ(figures.size(), 1u);
    const Figure& f = figures[0];
    std::vector<Rect> boxes;
    PartitionStats stats;
    const std::size_t n = MinimumPartition(f, boxes, &stats);
    EXPECT_EQ(static_cast<int>(n), c.minimum);
    EXPECT_EQ(BruteForceMinimum(f), c.minimum);
    EXPECT_EQ(static_cast<std::int64_t>(n), stats.Bound());
    ExpectExactCover(f, boxes, c.name);
  }
}

TEST(MinimumPartition, BothDirectionsShapeUsesAHorizontalAndAVerticalChord) {
  std::vector<Figure> figures = FiguresFromArt(Shapes[8].art);
  ASSERT_EQ(figures.size(), 1u);
  std::vector<Rect> boxes;
  PartitionStats stats;
  MinimumPartition(figures[0], boxes, &stats);
  EXPECT_EQ(stats.concave, 9);
  EXPECT_GT(stats.chosen_horizontal, 0);
  EXPECT_GT(stats.chosen_vertical, 0);
  // Neither slicing reaches the minimum on this shape.
  std::vector<Rect> sx, sy;
  SliceFigure(figures[0], SliceAxis::X, sx);
  SliceFigure(figures[0], SliceAxis::Y, sy);
  EXPECT_GT(sx.size(), boxes.size());
  EXPECT_GT(sy.size(), boxes.size());
}

TEST(Slicing, StripsCoverTheFigureExactly) {
  for (const ShapeCase& c : Shapes) {
    SCOPED_TRACE(c.name);
    for (const Figure& f : FiguresFromArt(c.art)) {
      for (SliceAxis axis : {SliceAxis::X, SliceAxis::Y}) {
        std::vector<Rect> boxes;
        SliceFigure(f, axis, boxes);
        ExpectExactCover(f, boxes, c.name);
        EXPECT_GE(static_cast<int>(boxes.size()), c.minimum);
      }
    }
  }
}

TEST(Slicing, AlongXCutsOnlyWhereTheOutlineChanges) {
  // An L: one horizontal cut at the concave corner, two strips.
  std::vector<Figure> figures = FiguresFromArt({"#..", "#..", "###"});
  std::vector<Rect> boxes;
  SliceFigure(figures[0], SliceAxis::X, boxes);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (Rect{0, 0, 3, 1}));
  EXPECT_EQ(boxes[1], (Rect{0, 1, 1, 3}));
}

// Random figures on a small grid: unions of a few random boxes, each merged
// figure partitioned and compared with the exhaustive minimum.
TEST(MinimumPartition, RandomFiguresMatchBruteForce) {
  int compared = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    const int grid = 6 + static_cast<int>(seed % 3);
    std::uniform_int_distribution<int> pos(0, grid - 1), count(2, 7);
    std::vector<Rect> boxes;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      int x0 = pos(rng), x1 = pos(rng), y0 = pos(rng), y1 = pos(rng);
      if (x0 > x1) std::swap(x0, x1);
      if (y0 > y1) std::swap(y0, y1);
      boxes.push_back({x0, y0, x1 + 1, y1 + 1});
    }
    // Random holes cut out of the union too.
    std::vector<Rect> holes;
    if (seed % 2 == 0) {
      int x = pos(rng), y = pos(rng);
      holes.push_back({x, y, x + 1, y + 1});
    }
    std::vector<Rect> region = BoxesMinus(boxes, holes);
    for (const Figure& f : MergeBoxes(region)) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      const int brute = BruteForceMinimum(f);
      if (brute < 0) continue;
      std::vector<Rect> out;
      PartitionStats stats;
      const std::size_t got = MinimumPartition(f, out, &stats);
      EXPECT_EQ(static_cast<int>(got), brute);
      EXPECT_EQ(static_cast<std::int64_t>(got), stats.Bound());
      ExpectExactCover(f, out, "random");
      ++compared;
    }
  }
  EXPECT_GT(compared, 300);
}

TEST(MaximumIndependentSet, KoenigOnASmallGraph) {
  // A path l0 - r0 - l1 - r1 - l2: matching 2, independent set 3 (l0 l1 l2).
  std::vector<std::vector<std::uint32_t>> adj = {{0}, {0, 1}, {1}};
  std::vector<bool> left, right;
  EXPECT_EQ(MaximumIndependentSet(adj, 2, left, right), 2u);
  int size = 0;
  for (bool b : left) size += b;
  for (bool b : right) size += b;
  EXPECT_EQ(size, 3);
  for (std::size_t u = 0; u < adj.size(); ++u)
    for (std::uint32_t v : adj[u]) EXPECT_FALSE(left[u] && right[v]);
}

}  // namespace
