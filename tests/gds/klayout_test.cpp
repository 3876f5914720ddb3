// klayout_test.cpp - cross-check with KLayout where it is installed: a layout
// written by KLayout reads here with the same merged area and extent per
// layer, and KLayout reads the writer's output as this reader does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "gds/flatten.h"
#include "gds/writer.h"
#include "gds_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace gds_test;

// Writes klayout.gds and, for it and for ours.gds, per layer of the top cell:
// "layer datatype merged-area left bottom right top".
const char Script[] = R"PY(
import pya

def report(ly, name):
    top = ly.top_cell()
    with open(work + "/" + name, "w") as f:
        for li in ly.layer_indexes():
            info = ly.get_info(li)
            r = pya.Region(top.begin_shapes_rec(li))
            r.merge()
            if r.is_empty():
                continue
            b = r.bbox()
            f.write("%d %d %d %d %d %d %d\n" % (info.layer, info.datatype, r.area(), b.left, b.bottom, b.right, b.top))

ly = pya.Layout()
ly.dbu = 0.001
leaf = ly.create_cell("LEAF")
P = pya.Point
leaf.shapes(ly.layer(1, 0)).insert(pya.Polygon([P(0, 0), P(300, 0), P(300, 100), P(100, 100), P(100, 200), P(0, 200)]))
leaf.shapes(ly.layer(2, 0)).insert(pya.Box(0, 0, 50, 70))
paths = ly.layer(3, 0)
leaf.shapes(paths).insert(pya.Path([P(0, 0), P(400, 0), P(400, 300), P(100, 300)], 40))
leaf.shapes(paths).insert(pya.Path([P(0, 500), P(0, 900)], 40, 20, 20))
leaf.shapes(paths).insert(pya.Path([P(200, 500), P(200, 900), P(600, 900)], 60, 10, 50))
top = ly.create_cell("TOP")
for i in range(8):
    top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(i % 4, i >= 4, pya.Vector(2000 * i, 0))))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.ICplxTrans(2.0, 90, True, pya.Vector(0, 5000))))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(1, False, pya.Vector(0, 10000)),
                             pya.Vector(0, 1500), pya.Vector(-1500, 0), 3, 2))
ly.write(work + "/klayout.gds")
report(ly, "klayout.txt")

ours = pya.Layout()
ours.read(work + "/ours.gds")
report(ours, "ours.txt")
)PY";

// Areas are compared exactly. That works because both sides are whole numbers of square database
// units.
struct LayerSummary {
  double area;
  Box bbox;
  friend bool operator==(const LayerSummary&, const LayerSummary&) = default;
};

std::map<LayerKey, LayerSummary> ReadSummary(const std::string& text) {
  std::map<LayerKey, LayerSummary> m;
  std::istringstream in(text);
  int l, d;
  double a;
  Box b;
  // The fields follow the order in which the script's report() writes them. Reading stops at the
  // first line that doesn't parse, so a broken report yields too few layers, which the test's size
  // checks catch.
  while (in >> l >> d >> a >> b.x0 >> b.y0 >> b.x1 >> b.y1) {
    m[{static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(d)}] = {a, b};
  }
  return m;
}

std::map<LayerKey, LayerSummary> OurSummary(const std::string& bytes) {
  gds::Library lib = MustRead(bytes);
  auto tops = lib.TopCells();
  // The script also takes the layout's single top cell, so both sides must describe the same one.
  if (tops.size() != 1) throw std::runtime_error("expected one top cell");
  gds::Polygons p = MustFlatten(lib, lib.cells[tops[0]].name);
  std::map<LayerKey, LayerSummary> m;
  for (const gds::LayerCount& lc : lib.cells[tops[0]].layers) {
    // Starts inside out, so the first ring's box replaces it. A layer whose figures all lack area
    // would keep these limits and appear here, while the script skips empty layers; the layouts
    // should therefore give every layer some area.
    Box all{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p.layers[i] != lc.key) continue;
      Box b = BBox(p.ring(i));
      all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
    }
    // Passing the key restricts the union to this layer, so overlaps between layers don't matter.
    m[lc.key] = {UnionArea(p, &lc.key), all};
  }
  return m;
}

// No absolute (negative) path width here: KLayout 0.28 magnifies it and
// takes half of it, negative, as the extension of a type 2 path.
std::string OurLayout() {
  return Stream([](gds::Writer& w) {
    w.BeginCell("LEAF", Times);
    w.Boundary({1, 0}, std::vector<Point>{{0, 0}, {300, 0}, {300, 100}, {100, 100}, {100, 200}, {0, 200}});
    w.Box({2, 0}, {0, 0}, {50, 70});
    w.Path({3, 0}, std::vector<Point>{{0, 0}, {400, 0}, {400, 300}, {100, 300}}, 40, 0);
    w.Path({3, 0}, std::vector<Point>{{0, 500}, {0, 900}}, 40, 2);
    w.Path({3, 0}, std::vector<Point>{{200, 500}, {200, 900}, {600, 900}}, 60, 4, 10, 50);
    w.EndCell();
    w.BeginCell("TOP", Times);
    for (int i = 0; i < 8; ++i) {
      w.Sref("LEAF", {i >= 4, 1.0, 90.0 * (i % 4), false, false}, {2000 * i, 0});
    }
    w.Sref("LEAF", {true, 2.0, 90.0, false, false}, {0, 5000});
    w.Aref("LEAF", {false, 1.0, 90.0, false, false}, 3, 2, {0, 10000}, {0, 10000 + 3 * 1500}, {-2 * 1500, 10000});
    w.EndCell();
  });
}

TEST(GdsKLayout, SameAreasAndExtentsBothWays) {
  if (std::system("command -v klayout >/dev/null 2>&1") != 0) GTEST_SKIP() << "klayout is not installed";
  test_support::TempDir dir("gds-klayout");
  ASSERT_TRUE(dir.ok());
  const std::string ours = OurLayout();
  dir.Write("ours.gds", ours);
  dir.Write("cross.py", Script);
  std::string cmd = "klayout -b -r '" + dir.File("cross.py") + "' -rd work='" + dir.Path() + "' >'" +
                    dir.File("log") + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.Read("log");

  auto theirs = ReadSummary(dir.Read("klayout.txt"));
  ASSERT_EQ(theirs.size(), 3u) << dir.Read("klayout.txt");
  EXPECT_EQ(OurSummary(dir.Read("klayout.gds")), theirs);

  auto read_back = ReadSummary(dir.Read("ours.txt"));
  ASSERT_EQ(read_back.size(), 3u) << dir.Read("ours.txt");
  EXPECT_EQ(OurSummary(ours), read_back);
}

}  // namespace
