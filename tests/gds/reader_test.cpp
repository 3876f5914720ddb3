// reader_test.cpp - reading well-formed streams: units, cells, shapes, references,
// records read over, the hierarchy summary, and write-read round trips.
#include <gtest/gtest.h>

#include "gds/flatten.h"
#include "gds/library.h"
#include "gds/writer.h"
#include "gds_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace gds_test;
using gds::RecordType;
using gds::DataType;

TEST(GdsReader, LibraryHeaderAndUnits) {
  std::string s;
  gds::Writer w(s);
  w.BeginLibrary("MYLIB", 0.01, 1e-8, Times, 5);
  w.EndLibrary();
  gds::Library lib = MustRead(s);
  EXPECT_EQ(lib.version, 5);
  EXPECT_EQ(lib.name, "MYLIB");
  EXPECT_EQ(lib.user_units_per_db, 0.01);
  EXPECT_EQ(lib.meters_per_db, 1e-8);
  EXPECT_EQ(lib.times, Times);
  EXPECT_EQ(lib.times.words[0], 2026);
  EXPECT_TRUE(lib.cells.empty());
}

TEST(GdsReader, ShapesKeepTheirPointsAndLayers) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("TOP", Times);
    const Point l[6] = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}};
    w.Boundary({1, 0}, l);
    w.Box({2, 7}, {5, 6}, {50, 60});
    const Point spine[3] = {{0, 0}, {100, 0}, {100, 100}};
    w.Path({3, 1}, spine, 10, 4, 2, 6);
    w.EndCell();
  });
  gds::Library lib = MustRead(s);
  ASSERT_EQ(lib.cells.size(), 1u);
  const gds::Cell& c = lib.cells[0];
  EXPECT_EQ(c.name, "TOP");
  ASSERT_EQ(c.shapes.size(), 3u);
  EXPECT_EQ(c.shapes[0].kind, gds::ShapeKind::Boundary);
  EXPECT_EQ(c.shapes[0].layer, (LayerKey{1, 0}));
  auto b = lib.PointsOf(c.shapes[0]);
  ASSERT_EQ(b.size(), 6u) << "closing point dropped";
  EXPECT_EQ(b[3], (Point{10, 10}));
  EXPECT_EQ(c.shapes[1].kind, gds::ShapeKind::Box);
  EXPECT_EQ(c.shapes[1].layer, (LayerKey{2, 7}));
  auto bx = lib.PointsOf(c.shapes[1]);
  ASSERT_EQ(bx.size(), 4u);
  EXPECT_EQ(bx[0], (Point{5, 6}));
  EXPECT_EQ(bx[2], (Point{50, 60}));
  const gds::Shape& p = c.shapes[2];
  EXPECT_EQ(p.kind, gds::ShapeKind::Path);
  EXPECT_EQ(p.pathtype, 4);
  EXPECT_EQ(p.width, 10);
  EXPECT_EQ(p.bgnextn, 2);
  EXPECT_EQ(p.endextn, 6);
  EXPECT_EQ(lib.PointsOf(p).size(), 3u);
  EXPECT_EQ(p.offset, static_cast<std::uint64_t>(s.find(Rec(RecordType::PATH, DataType::None))));
}

TEST(GdsReader, LayerNumbersAboveSignedRangeReadUnsigned) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("TOP", Times);
    w.Box({40000, 65535}, {0, 0}, {1, 1});
    w.EndCell();
  });
  EXPECT_EQ(MustRead(s).cells[0].shapes[0].layer, (LayerKey{40000, 65535}));
}

// The records are put together by hand to start the ring at the upper right corner, (50, 60).
// Flattening must still give the extents in ascending order and a positive area: 50 + 5 = 55 wide
// and 60 + 6 = 66 high.
TEST(GdsReader, BoxFromAnyOrderOfCorners) {
  std::string s = Head() + BeginCell("TOP") + Rec(RecordType::BOX, DataType::None) +
                  Rec(RecordType::LAYER, DataType::Int16, Be16s({4})) +
                  Rec(RecordType::BOXTYPE, DataType::Int16, Be16s({0})) +
                  Rec(RecordType::XY, DataType::Int32, Be32s({50, 60, 50, -6, -5, -6, -5, 60, 50, 60})) +
                  Rec(RecordType::ENDEL, DataType::None) + EndCell() + EndLib();
  gds::Polygons p = MustFlatten(MustRead(s), "TOP");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(BBox(p.ring(0)), (Box{-5, -6, 50, 60}));
  EXPECT_EQ(UnionArea(p), 55.0 * 66.0);
}

// Records the converter does not use are read over by their length wherever
// they may stand, and change nothing.
TEST(GdsReader, RecordsReadOver) {
  const std::string unknown = Rec(static_cast<RecordType>(0x70), DataType::Int32, Be32s({1, 2}));
  std::string text = Rec(RecordType::TEXT, DataType::None) + Rec(RecordType::LAYER, DataType::Int16, Be16s({1})) +
                     Rec(RecordType::TEXTTYPE, DataType::Int16, Be16s({0})) +
                     Rec(RecordType::PRESENTATION, DataType::BitArray, Be16s({5})) +
                     Rec(RecordType::STRANS, DataType::BitArray, Be16s({0})) +
                     Rec(RecordType::XY, DataType::Int32, Be32s({7, 7})) +
                     Rec(RecordType::STRING, DataType::Ascii, Str("label")) +
                     Rec(RecordType::ENDEL, DataType::None);
  std::string node = Rec(RecordType::NODE, DataType::None) + Rec(RecordType::LAYER, DataType::Int16, Be16s({1})) +
                     Rec(RecordType::NODETYPE, DataType::Int16, Be16s({0})) +
                     Rec(RecordType::XY, DataType::Int32, Be32s({0, 0, 1, 1})) +
                     Rec(RecordType::ENDEL, DataType::None);
  std::string boundary = Rec(RecordType::BOUNDARY, DataType::None) +
                         Rec(RecordType::ELFLAGS, DataType::BitArray, Be16s({0})) +
                         Rec(RecordType::PLEX, DataType::Int32, Be32s({3})) +
                         Rec(RecordType::LAYER, DataType::Int16, Be16s({1})) +
                         Rec(RecordType::DATATYPE, DataType::Int16, Be16s({0})) + unknown +
                         Rec(RecordType::XY, DataType::Int32, Be32s({0, 0, 10, 0, 10, 10, 0, 10, 0, 0})) +
                         Rec(RecordType::PROPATTR, DataType::Int16, Be16s({1})) +
                         Rec(RecordType::PROPVALUE, DataType::Ascii, Str("net")) +
                         Rec(RecordType::ENDEL, DataType::None);
  std::string s = Rec(RecordType::HEADER, DataType::Int16, Be16s({600})) +
                  Rec(RecordType::BGNLIB, DataType::Int16, std::string(24, '\0')) +
                  Rec(RecordType::LIBNAME, DataType::Ascii, Str("LIB")) +
                  Rec(RecordType::REFLIBS, DataType::Ascii, Str("A")) +
                  Rec(RecordType::FONTS, DataType::Ascii, Str("F")) +
                  Rec(RecordType::GENERATIONS, DataType::Int16, Be16s({3})) + unknown +
                  Rec(RecordType::UNITS, DataType::Real8, Real8s(0.001) + Real8s(1e-9));
  s += unknown + BeginCell("TOP") + Rec(RecordType::STRCLASS, DataType::Int16, Be16s({0})) + text + unknown +
       boundary + node + EndCell() + unknown + EndLib();
  gds::Library lib = MustRead(s);
  EXPECT_EQ(lib.skipped_elements, 2u);
  EXPECT_EQ(lib.skipped_records, 13u);
  ASSERT_EQ(lib.cells.size(), 1u);
  ASSERT_EQ(lib.cells[0].shapes.size(), 1u);
  EXPECT_EQ(BBoxes(MustFlatten(lib, "TOP")), (std::vector<Box>{{0, 0, 10, 10}}));
  EXPECT_EQ(lib.cells[0].layers, (std::vector<gds::LayerCount>{{{1, 0}, 1, 1, 4}}));
  EXPECT_EQ(lib.cells[0].text_layers, (std::vector<gds::LayerKey>{{1, 0}})) << "the text's layer, not the node's";
}

TEST(GdsReader, BytesAfterEndlibAreNotRead) {
  // Streams are often padded with zeros to a full tape block. Read as a record, the padding would
  // have length 0, less than its own four-byte header, so reading has to stop at ENDLIB.
  std::string s = Stream([](gds::Writer&) {}) + std::string(2048, '\0');
  EXPECT_TRUE(MustRead(s).cells.empty());
}

TEST(GdsReader, HierarchyTopCellsAndFlattenedLayerCounts) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("LEAF", Times);
    w.Box({1, 0}, {0, 0}, {10, 10});
    w.Box({1, 0}, {20, 0}, {30, 10});
    w.Box({2, 5}, {0, 0}, {1, 1});
    w.EndCell();
    w.BeginCell("MID", Times);
    w.Box({3, 0}, {0, 0}, {1, 1});
    w.Aref("LEAF", {}, 4, 3, {0, 0}, {400, 0}, {0, 300});
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Sref("MID", {}, {0, 0});
    w.Sref("MID", {}, {5000, 0});
    w.Sref("LEAF", {}, {-100, 0});
    w.EndCell();
    w.BeginCell("OTHER", Times);
    w.Box({9, 9}, {0, 0}, {1, 1});
    w.EndCell();
  });
  gds::Library lib = MustRead(s);
  std::vector<std::string> tops;
  for (auto i : lib.TopCells()) tops.push_back(lib.cells[i].name);
  EXPECT_EQ(tops, (std::vector<std::string>{"TOP", "OTHER"}));
  const gds::Cell& top = lib.cells[*lib.FindCell("TOP")];
  // A box is one ring of four vertices.
  const std::uint64_t n1 = 2 * 12 * 2 + 2, n2 = 2 * 12 + 1;
  EXPECT_EQ(top.layers,
            (std::vector<gds::LayerCount>{{{1, 0}, n1, n1, 4 * n1}, {{2, 5}, n2, n2, 4 * n2}, {{3, 0}, 2, 2, 8}}));
  EXPECT_EQ(top.flat_figures, 2u * (1 + 12 * 3) + 3);
  EXPECT_EQ(top.depth, 2u);
  EXPECT_FALSE(lib.FindCell("NONE").has_value());
  gds::LayerFilter f{false, {{1, 0}, {3, 0}}};
  const gds::FlatSize most = gds::MostFlattened(lib, *lib.FindCell("TOP"), f);
  EXPECT_EQ(most.figures, 52u);
  EXPECT_EQ(most.rings, 52u);
  EXPECT_EQ(most.vertices, 4u * 52);
  gds::Polygons p = MustFlatten(lib, "TOP", f);
  EXPECT_EQ(p.size(), 52u);
  EXPECT_EQ(p.rounded_rings, 0u);
}

// A library written from what was read is byte for byte the stream it came
// from, when that stream was itself written by the writer.
TEST(GdsReader, WriteReadWriteRoundTrip) {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("A", gds::TimestampsOf(1999, 1, 2, 3, 4, 5));
    const Point tri[3] = {{0, 0}, {100, 0}, {0, 77}};
    w.Boundary({1, 2}, tri);
    w.Box({5, 6}, {-2147483647 - 1, -5}, {2147483647, 5});
    const Point spine[2] = {{0, 0}, {0, 500}};
    w.Path({7, 0}, spine, -20, 1);
    w.Path({7, 1}, spine, 20, 4, -3, 9);
    w.Path({7, 2}, spine, 0, 0);
    w.EndCell();
    w.BeginCell("B with a longer name, 33 chars..", Times);
    w.Sref("A", {true, 2.5, 45.0, true, false}, {10, 20});
    w.Aref("A", {false, 1.0, 270.0, false, false}, 32767, 2, {0, 0}, {32767000, 0}, {0, 3});
    w.EndCell();
  });
  gds::Library lib = MustRead(s);
  std::string again;
  ASSERT_TRUE(gds::WriteLibrary(lib, again));
  EXPECT_EQ(again, s);
  gds::Library lib2 = MustRead(again);
  EXPECT_EQ(lib2, lib);
  const gds::Ref& r = lib.cells[1].refs[0];
  EXPECT_TRUE(r.reflect);
  EXPECT_TRUE(r.absolute_mag);
  EXPECT_FALSE(r.absolute_angle);
  EXPECT_EQ(r.mag, 2.5);
  EXPECT_EQ(r.angle, 45.0);
  ASSERT_EQ(lib.warnings.size(), 1u);
  EXPECT_NE(lib.warnings[0].find("offset " + std::to_string(r.offset) + ": SREF record: absolute"), std::string::npos);
}

TEST(GdsWriter, RefusesWhatAStreamCannotHold) {
  struct Case {
    const char* what;
    void (*write)(gds::Writer&);
    const char* message;
  } cases[] = {
      {"coordinate beyond 32 bits",
       [](gds::Writer& w) { w.Box({1, 0}, {0, 0}, {std::int64_t{1} << 31, 1}); }, "beyond the 32-bit range"},
      {"too many points",
       [](gds::Writer& w) {
         std::vector<Point> ring(8191);
         w.Boundary({1, 0}, ring);
       },
       "8192 points, more than 8191"},
      {"name too long", [](gds::Writer& w) { w.BeginCell(std::string(70000, 'x'), Times); },
       "STRNAME record: 70000 data bytes"},
      {"bad magnification", [](gds::Writer& w) { w.Sref("X", {false, 1e99, 0, false, false}, {0, 0}); },
       "MAG record"},
  };
  for (const Case& c : cases) {
    std::string s;
    gds::Writer w(s);
    c.write(w);
    ASSERT_FALSE(w.status()) << c.what;
    EXPECT_NE(w.status().message.find(c.message), std::string::npos) << c.what << ": " << w.status().message;
  }
}

TEST(GdsReader, FileErrorsNameTheFile) {
  test_support::TempDir dir("gds");
  ASSERT_TRUE(dir.ok());
  gds::Library lib;
  gds::Status st = gds::ReadLibraryFile(dir.File("missing.gds"), lib);
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("missing.gds: cannot open"), std::string::npos);
  st = gds::ReadLibraryFile(dir.Path(), lib);
  EXPECT_NE(st.message.find("is a directory"), std::string::npos);
  dir.Write("notes.txt", "This is a text file, not a layout.\n");
  st = gds::ReadLibraryFile(dir.File("notes.txt"), lib);
  EXPECT_NE(st.message.find("notes.txt: offset 0: not a GDSII stream"), std::string::npos) << st.message;
  dir.Write("ok.gds", Stream([](gds::Writer& w) {
              w.BeginCell("C", Times);
              w.EndCell();
            }));
  ASSERT_TRUE(gds::ReadLibraryFile(dir.File("ok.gds"), lib));
  EXPECT_EQ(lib.cells.size(), 1u);
}

}  // namespace

namespace {

TEST(GdsWriter, TimestampsNowIsACalendarMoment) {
  gds::Timestamps t = gds::TimestampsNow();
  EXPECT_GE(t.words[0], 2024);
  EXPECT_GE(t.words[1], 1);
  EXPECT_LE(t.words[1], 12);
  EXPECT_GE(t.words[2], 1);
  EXPECT_LE(t.words[2], 31);
  EXPECT_LE(t.words[3], 23);
  EXPECT_LE(t.words[5], 59);
  // The twelve words are two groups of year, month, day, hour, minute and second, for modification
  // and access. Both must carry the same moment.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.words[i], t.words[i + 6]);
}

}  // namespace
