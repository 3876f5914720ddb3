// samples_test.cpp - public sample layouts from Debian's gdspy-doc, where that
// package is installed: cells, top cells, figures and extents per layer as
// KLayout 0.28 reads the same files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gds/flatten.h"
#include "gds_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace gds_test;

const char Samples[] = "/usr/share/doc/gdspy-doc/html/_static/";

// What one top cell must give once flattened. The entries stand in the order TopCells returns
// them, since the two lists are compared by index.
struct Top {
  const char* name;
  LayerKey layer;
  std::uint64_t figures;
  Box bbox;
};

TEST(GdsSamples, GdspyDocLayouts) {
  struct Case {
    const char* file;
    std::size_t cells;
    std::vector<Top> tops;
  } cases[] = {
      {"fonts.gds.gz", 1, {{"TXT", {1, 0}, 14, {473, -2220, 75260, 7600}}}},
      {"photonics.gds.gz", 7,
       {{"Negative", {0, 0}, 272, {-225, 0, 1559573, 988342}},
        {"Positive", {0, 0}, 312, {-10060, 0, 1564500, 988342}}}},
  };
  test_support::TempDir dir("gds-samples");
  ASSERT_TRUE(dir.ok());
  for (const Case& c : cases) {
    std::string gz = std::string(Samples) + c.file;
    if (!std::filesystem::exists(gz)) GTEST_SKIP() << "gdspy-doc is not installed";
    std::string cmd = "gzip -dc '" + gz + "' >'" + dir.File("sample.gds") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << c.file;
    gds::Library lib;
    gds::Status st = gds::ReadLibraryFile(dir.File("sample.gds"), lib);
    ASSERT_TRUE(st) << st.message;
    EXPECT_EQ(lib.cells.size(), c.cells) << c.file;
    EXPECT_EQ(lib.meters_per_db, 1e-9) << c.file;
    auto tops = lib.TopCells();
    ASSERT_EQ(tops.size(), c.tops.size()) << c.file;
    for (std::size_t i = 0; i < tops.size(); ++i) {
      const gds::Cell& cell = lib.cells[tops[i]];
      const Top& want = c.tops[i];
      EXPECT_EQ(cell.name, want.name);
      ASSERT_EQ(cell.layers.size(), 1u) << want.name;
      EXPECT_EQ(cell.layers[0].key, want.layer) << want.name;
      EXPECT_EQ(cell.layers[0].figures, want.figures) << want.name;
      gds::Polygons p = MustFlatten(lib, cell.name);
      Box all = BBox(p.ring(0));
      for (std::size_t r = 0; r < p.size(); ++r) {
        Box b = BBox(p.ring(r));
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
      }
      EXPECT_EQ(all, want.bbox) << want.name;
    }
  }
}

}  // namespace
