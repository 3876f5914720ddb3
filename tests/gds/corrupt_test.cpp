// corrupt_test.cpp - streams that must be refused: every message names the
// byte offset and the record, and no cut or damaged stream crashes or hangs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace std::string_literals;

#include "gds/library.h"
#include "gds/writer.h"
#include "gds_fixture.h"

namespace {

using namespace gds_test;
using gds::DataType;
using gds::RecordType;

const std::string Endel = Rec(RecordType::ENDEL, DataType::None);
std::string Layer(int l) { return Rec(RecordType::LAYER, DataType::Int16, Be16s({l})); }
std::string Datatype(int d) { return Rec(RecordType::DATATYPE, DataType::Int16, Be16s({d})); }
std::string Xy(std::initializer_list<std::int64_t> v) { return Rec(RecordType::XY, DataType::Int32, Be32s(v)); }
std::string Sname(std::string_view n) { return Rec(RecordType::SNAME, DataType::Ascii, Str(n)); }
std::string Sref(std::string_view n) {
  return Rec(RecordType::SREF, DataType::None) + Sname(n) + Xy({0, 0}) + Endel;
}
std::string Aref(std::string_view n, int cols, int rows) {
  return Rec(RecordType::AREF, DataType::None) + Sname(n) +
         Rec(RecordType::COLROW, DataType::Int16, Be16s({cols, rows})) + Xy({0, 0, 10 * cols, 0, 0, 10 * rows}) +
         Endel;
}
const std::string Square = BoxBoundary({1, 0}, 0, 0, 10, 10);

// The offset a message starts with ("offset N: ..."), or -1 when it has none.
long long MessageOffset(const std::string& m) {
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test
  // that does not search the rest of the message.
  if (m.rfind("offset ", 0) != 0) return -1;
  // 7 is the length of "offset ", the index where the digits must begin.
  std::size_t i = 7;
  while (i < m.size() && m[i] >= '0' && m[i] <= '9') ++i;
  // Refuses three forms: no digit at all (i is still 7), digits not followed by ": ", and nothing
  // after the colon and space. For "offset 12: " i stops at 9 and the size is 11, so the result is
  // -1. When the message ends with the digits, compare sees an empty piece and reports a
  // difference instead of throwing.
  if (i == 7 || m.compare(i, 2, ": ") != 0 || m.size() == i + 2) return -1;
  // For "offset 42: x" i is 9, so this converts the two characters from index 7.
  return std::stoll(m.substr(7, i - 7));
}

// A stream made of pieces; `bad` is the piece whose offset the message names.
struct Case {
  // Label printed with a failed check; it plays no part in the comparison.
  const char* what;
  // Its length is the expected offset, so it must end exactly where the named record begins.
  std::string before;  // everything up to the named record
  // Empty when the complaint is that the stream ends too soon; the offset is then the length of
  // the whole stream.
  std::string bad;     // starts with the named record
  // Must stay empty where the error depends on how many bytes are left, as in the truncated record
  // and the cut header: further bytes would change the message or remove the error.
  std::string after;
  // Compared as a prefix, so it may stop before a part that varies, such as the offset of an
  // earlier definition or element.
  std::string message;  // what follows "offset N: "
};

std::vector<Case> Cases() {
  const std::string head = Head();
  const std::string top = head + BeginCell("TOP");
  const std::string tail = EndCell() + EndLib();
  const std::string units = Rec(RecordType::UNITS, DataType::Real8, Real8s(0.001) + Real8s(1e-9));
  std::string no_units = head.substr(0, head.size() - units.size());
  return {
      {"empty file", "", "", "", "not a GDSII stream (the first record is not HEADER)"},
      {"text file", "", "HEADER 600\nBGNLIB\n", "", "not a GDSII stream (the first record is not HEADER)"},
      {"first record not HEADER", "", BeginCell("X"), "", "not a GDSII stream (the first record is not HEADER)"},
      {"HEADER alone", Rec(RecordType::HEADER, DataType::Int16, Be16s({600})), "", "",
       "stream ends before the ENDLIB record"},
      {"no BGNLIB", Rec(RecordType::HEADER, DataType::Int16, Be16s({600})), Rec(RecordType::LIBNAME, DataType::Ascii, "AB"),
       "", "LIBNAME record: expected BGNLIB after HEADER"},
      {"short BGNLIB", Rec(RecordType::HEADER, DataType::Int16, Be16s({600})),
       Rec(RecordType::BGNLIB, DataType::Int16, Be16s({1, 2})), "", "BGNLIB record: too short: 4 data bytes, needs 24"},
      {"zero record length", top, std::string("\0\0\x08\0", 4), tail, "BOUNDARY record: record length 0 is less than 4"},
      {"record length 2", top, std::string("\0\x02\x11\0", 4), tail, "ENDEL record: record length 2 is less than 4"},
      {"odd record length", top, std::string("\0\x05\x11\0\0", 5), tail, "ENDEL record: odd record length 5"},
      {"length beyond the end", top, std::string("\x01\0\x10\x03", 4) + std::string(10, '\0'), "",
       "XY record: truncated: record length 256, only 14 bytes left"},
      {"header cut", top, std::string("\0", 1), "", "record header truncated (1 of 4 bytes)"},
      {"no ENDLIB", head, "", "", "stream ends before the ENDLIB record"},
      {"no ENDSTR", top, "", "", "stream ends before the ENDLIB record"},
      {"no UNITS before a structure", no_units, BeginCell("A"), tail,
       "BGNSTR record: no UNITS record before the first structure"},
      {"no UNITS at all", no_units, EndLib(), "", "ENDLIB record: no UNITS record in the library"},
      {"zero units", no_units, Rec(RecordType::UNITS, DataType::Real8, Real8s(0.001) + Real8s(0)), EndLib(),
       "UNITS record: units must be positive"},
      {"negative units", no_units, Rec(RecordType::UNITS, DataType::Real8, Real8s(-0.001) + Real8s(1e-9)), EndLib(),
       "UNITS record: units must be positive"},
      {"UNITS as integers", no_units, Rec(RecordType::UNITS, DataType::Int32, Be32s({1, 2, 3, 4})), EndLib(),
       "UNITS record: data type 3 (4-byte integer), expected 8-byte real"},
      {"element outside a structure", head, Square, EndLib(), "BOUNDARY record: not expected outside a structure"},
      {"ENDSTR outside a structure", head, EndCell(), EndLib(), "ENDSTR record: not expected outside a structure"},
      {"no STRNAME", head + Rec(RecordType::BGNSTR, DataType::Int16, std::string(24, '\0')), Square, tail,
       "BOUNDARY record: expected STRNAME after BGNSTR"},
      {"cell defined twice", head + BeginCell("A") + EndCell() + Rec(RecordType::BGNSTR, DataType::Int16, std::string(24, '\0')),
       Rec(RecordType::STRNAME, DataType::Ascii, "A\0"s), tail, "STRNAME record: cell \"A\" is defined twice (first at offset "},
      {"stray LAYER in a structure", top, Layer(1), tail, "LAYER record: not expected inside a structure outside an element"},
      {"LAYER as 4-byte integer", top + Rec(RecordType::BOUNDARY, DataType::None),
       Rec(RecordType::LAYER, DataType::Int32, Be32s({1})), Datatype(0) + Xy({0, 0, 1, 0, 1, 1, 0, 0}) + Endel + tail,
       "LAYER record: data type 3 (4-byte integer), expected 2-byte integer"},
      {"empty LAYER", top + Rec(RecordType::BOUNDARY, DataType::None), Rec(RecordType::LAYER, DataType::Int16), tail,
       "LAYER record: too short: 0 data bytes, needs 2"},
      {"BOUNDARY with data", top, Rec(RecordType::BOUNDARY, DataType::Int16, Be16s({1})), tail,
       "BOUNDARY record: data type 2 (2-byte integer), expected no data"},
      {"XY as 2-byte integers", top + Rec(RecordType::BOUNDARY, DataType::None) + Layer(1) + Datatype(0),
       Rec(RecordType::XY, DataType::Int16, Be16s({0, 0, 1, 0})), Endel + tail,
       "XY record: data type 2 (2-byte integer), expected 4-byte integer"},
      {"odd coordinate count", top + Rec(RecordType::BOUNDARY, DataType::None) + Layer(1) + Datatype(0),
       Xy({0, 0, 10, 0, 10, 10, 0, 10, 0}), Endel + tail, "XY record: odd coordinate count"},
      {"XY of 6 bytes", top + Rec(RecordType::BOUNDARY, DataType::None) + Layer(1) + Datatype(0),
       Rec(RecordType::XY, DataType::Int32, "123456"), Endel + tail, "XY record: length is not a whole number of coordinates"},
      {"two XY", top + Rec(RecordType::BOUNDARY, DataType::None) + Layer(1) + Datatype(0) + Xy({0, 0, 1, 0, 1, 1, 0, 0}),
       Xy({0, 0, 1, 0, 1, 1, 0, 0}), Endel + tail, "XY record: second XY record in one element"},
      {"boundary of 3 points", top + Rec(RecordType::BOUNDARY, DataType::None) + Layer(1) + Datatype(0),
       Xy({0, 0, 10, 0, 0, 0}), Endel + tail, "XY record: boundary has 3 points, fewer than 4"},
      {"boundary without XY", top, Rec(RecordType::BOUNDARY, DataType::None) + Layer(1) + Datatype(0) + Endel, tail,
       "BOUNDARY record: no XY record before ENDEL"},
      {"boundary without LAYER", top, Rec(RecordType::BOUNDARY, DataType::None) + Datatype(0) + Xy({0, 0, 1, 0, 1, 1, 0, 0}) + Endel,
       tail, "BOUNDARY record: no LAYER record before ENDEL"},
      {"boundary without DATATYPE", top, Rec(RecordType::BOUNDARY, DataType::None) + Layer(0) + Xy({0, 0, 1, 0, 1, 1, 0, 0}) + Endel,
       tail, "BOUNDARY record: no DATATYPE record before ENDEL"},
      {"box without BOXTYPE", top, Rec(RecordType::BOX, DataType::None) + Layer(0) + Xy({0, 0, 1, 0, 1, 1, 0, 1, 0, 0}) + Endel,
       tail, "BOX record: no BOXTYPE record before ENDEL"},
      {"box of 4 points", top + Rec(RecordType::BOX, DataType::None) + Layer(0) + Rec(RecordType::BOXTYPE, DataType::Int16, Be16s({0})),
       Xy({0, 0, 1, 0, 1, 1, 0, 1}), Endel + tail, "XY record: BOX needs 5 points, has 4"},
      {"no ENDEL", top + Rec(RecordType::BOUNDARY, DataType::None) + Layer(1) + Datatype(0) + Xy({0, 0, 1, 0, 1, 1, 0, 0}),
       EndCell(), EndLib(), "ENDSTR record: the BOUNDARY element at offset "},
      {"no ENDEL before the next element", top + Rec(RecordType::TEXT, DataType::None) + Layer(1), Square, tail,
       "BOUNDARY record: the TEXT element at offset "},
      {"path type 3", top + Rec(RecordType::PATH, DataType::None) + Layer(1) + Datatype(0),
       Rec(RecordType::PATHTYPE, DataType::Int16, Be16s({3})), Xy({0, 0, 10, 0}) + Endel + tail,
       "PATHTYPE record: unsupported path type 3"},
      {"path of one point", top + Rec(RecordType::PATH, DataType::None) + Layer(1) + Datatype(0), Xy({0, 0}), Endel + tail,
       "XY record: path has 1 point, fewer than 2"},
      {"SREF without SNAME", top, Rec(RecordType::SREF, DataType::None) + Xy({0, 0}) + Endel, tail,
       "SREF record: no SNAME record before ENDEL"},
      {"SREF of 2 points", top + Rec(RecordType::SREF, DataType::None) + Sname("TOP"), Xy({0, 0, 1, 1}), Endel + tail,
       "XY record: SREF needs 1 point, has 2"},
      {"zero magnification", top + Rec(RecordType::SREF, DataType::None) + Sname("TOP") +
       Rec(RecordType::STRANS, DataType::BitArray, Be16s({0})), Rec(RecordType::MAG, DataType::Real8, Real8s(0)),
       Xy({0, 0}) + Endel + tail, "MAG record: magnification must be positive"},
      {"negative magnification", top + Rec(RecordType::SREF, DataType::None) + Sname("TOP") +
       Rec(RecordType::STRANS, DataType::BitArray, Be16s({0})), Rec(RecordType::MAG, DataType::Real8, Real8s(-2)),
       Xy({0, 0}) + Endel + tail, "MAG record: magnification must be positive"},
      {"STRANS as integer", top + Rec(RecordType::SREF, DataType::None) + Sname("TOP"),
       Rec(RecordType::STRANS, DataType::Int16, Be16s({0})), Xy({0, 0}) + Endel + tail,
       "STRANS record: data type 2 (2-byte integer), expected bit array"},
      {"undefined cell", top, Sref("NOPE"), tail, "SREF record: cell \"NOPE\" is not defined"},
      {"undefined array cell", top, Aref("NOPE", 2, 2), tail, "AREF record: cell \"NOPE\" is not defined"},
      {"self reference", top, Sref("TOP"), tail, "SREF record: reference cycle: TOP -> TOP"},
      {"cycle of three", head + BeginCell("A") + Sref("B") + EndCell() + BeginCell("B") + Sref("C") + EndCell() +
       BeginCell("C"), Aref("A", 1, 1), tail, "AREF record: reference cycle: A -> B -> C -> A"},
      {"AREF without COLROW", top, Rec(RecordType::AREF, DataType::None) + Sname("TOP") + Xy({0, 0, 1, 0, 0, 1}) + Endel,
       tail, "AREF record: no COLROW record before ENDEL"},
      {"zero columns", top + Rec(RecordType::AREF, DataType::None) + Sname("TOP"),
       Rec(RecordType::COLROW, DataType::Int16, Be16s({0, 1})), Xy({0, 0, 1, 0, 0, 1}) + Endel + tail,
       "COLROW record: 0 columns, 1 rows: each must be 1 to 32767"},
      {"negative rows", top + Rec(RecordType::AREF, DataType::None) + Sname("TOP"),
       Rec(RecordType::COLROW, DataType::Int16, Be16s({2, 0x8000})), Xy({0, 0, 1, 0, 0, 1}) + Endel + tail,
       "COLROW record: 2 columns, -32768 rows: each must be 1 to 32767"},
      {"AREF of 2 points", top + Rec(RecordType::AREF, DataType::None) + Sname("TOP") +
       Rec(RecordType::COLROW, DataType::Int16, Be16s({2, 2})), Xy({0, 0, 1, 0}), Endel + tail,
       "XY record: AREF needs 3 points, has 2"},
      {"array too large to flatten", head + BeginCell("LEAF") + Square + EndCell() + BeginCell("TOP"),
       Aref("LEAF", 32767, 32767), tail, "AREF record: cell \"TOP\" would flatten to more than 100000000 figures"},
      {"nested arrays too large", head + BeginCell("LEAF") + Square + EndCell() + BeginCell("MID") +
       Aref("LEAF", 10000, 10) + EndCell() + BeginCell("TOP") + Sref("MID"), Aref("MID", 1000, 1), tail,
       "AREF record: cell \"TOP\" would flatten to more than 100000000 figures"},
  };
}

// Runs the whole table; each case gets a fresh library, so nothing carries over from one to the
// next.
TEST(GdsCorrupt, EachMessageNamesTheOffsetAndRecord) {
  for (const Case& c : Cases()) {
    gds::Library lib;
    gds::Status st = gds::ReadLibrary(c.before + c.bad + c.after, lib);
    // A fatal check ends the whole test, not just this case, so the cases after it do not run; the
    // label tells which one was accepted.
    ASSERT_FALSE(st) << c.what;
    std::string want = "offset " + std::to_string(c.before.size()) + ": " + c.message;
    // Only the first want.size() characters are compared; substr simply returns less when the
    // message is shorter, and the check then fails with the full text shown.
    EXPECT_EQ(st.message.substr(0, want.size()), want) << c.what << "\n  got: " << st.message;
    EXPECT_TRUE(lib.cells.empty()) << c.what << ": nothing half-read is kept";
  }
}

// ROOT leads into the cycle but is not part of it, so the message has to begin the chain at X.
TEST(GdsCorrupt, CycleIsFoundWhereverTheWalkStarts) {
  // The cycle sits below a cell that is first in the stream.
  std::string s = Head() + BeginCell("ROOT") + Sref("X") + EndCell() + BeginCell("X") + Sref("Y") + EndCell() +
                  BeginCell("Y") + Sref("X") + EndCell() + EndLib();
  gds::Library lib;
  gds::Status st = gds::ReadLibrary(s, lib);
  ASSERT_FALSE(st);
  // Because the text includes "reference cycle: " directly before X, a chain that started with
  // ROOT would not match.
  EXPECT_NE(st.message.find("reference cycle: X -> Y -> X"), std::string::npos) << st.message;
}

TEST(GdsCorrupt, DeepNestingIsRefusedWithoutRecursion) {
  std::string s = Head();
  for (int i = 0; i <= 1001; ++i) {
    s += BeginCell("C" + std::to_string(i));
    s += i == 0 ? Square : Sref("C" + std::to_string(i - 1));
    s += EndCell();
  }
  s += EndLib();
  gds::Library lib;
  gds::Status st = gds::ReadLibrary(s, lib);
  ASSERT_FALSE(st);
  EXPECT_NE(st.message.find("BGNSTR record: cell \"C1001\" nests references deeper than 1000 levels"),
            std::string::npos)
      << st.message;
}

// A stream using every kind of record the reader knows.
std::string Everything() {
  std::string s = Stream([](gds::Writer& w) {
    w.BeginCell("LEAF", Times);
    const Point l[6] = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}};
    w.Boundary({1, 0}, l);
    w.Box({2, 0}, {0, 0}, {5, 5});
    const Point spine[3] = {{0, 0}, {100, 0}, {100, 100}};
    w.Path({3, 0}, spine, 10, 4, 2, 6);
    w.Path({3, 1}, spine, -10, 1);
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Sref("LEAF", {true, 2.0, 90.0, false, false}, {10, 20});
    w.Aref("LEAF", {false, 1.0, 30.0, false, false}, 3, 2, {0, 0}, {300, 0}, {0, 200});
    w.EndCell();
  });
  std::string text = Rec(RecordType::TEXT, DataType::None) + Layer(1) +
                     Rec(RecordType::TEXTTYPE, DataType::Int16, Be16s({0})) + Xy({7, 7}) +
                     Rec(RecordType::STRING, DataType::Ascii, Str("label")) +
                     Rec(RecordType::PROPATTR, DataType::Int16, Be16s({1})) +
                     Rec(RecordType::PROPVALUE, DataType::Ascii, Str("v")) + Endel;
  s.insert(s.find(EndCell()), text);
  return s;
}

TEST(GdsCorrupt, EveryCutOfAStreamIsAnErrorNamingAnOffset) {
  const std::string s = Everything();
  // Without this check an invalid base stream would make the cuts below fail for the wrong reason.
  // The library is a temporary that lives until the end of the statement; dereferencing the
  // pointer gives the lvalue that ReadLibrary takes.
  ASSERT_TRUE(gds::ReadLibrary(s, *std::make_unique<gds::Library>()));
  // Runs from the empty stream to one byte short of the full one, which is left out because it is
  // valid.
  for (std::size_t cut = 0; cut < s.size(); ++cut) {
    gds::Library lib;
    gds::Status st = gds::ReadLibrary(std::string_view(s).substr(0, cut), lib);
    ASSERT_FALSE(st) << "cut at " << cut;
    long long at = MessageOffset(st.message);
    ASSERT_GE(at, 0) << "cut at " << cut << ": " << st.message;
    // An offset equal to the cut is right when the cut falls between two records and the next one
    // is missing; a larger one would point past the bytes the reader was given.
    EXPECT_LE(at, static_cast<long long>(cut)) << st.message;
  }
}

// Damaged bytes give a library or an error, never a crash (the sanitizer
// build checks for reads out of bounds); what reads must flatten.
TEST(GdsCorrupt, EveryDamagedByteReadsOrFailsCleanly) {
  const std::string s = Everything();
  int failures = 0;
  for (std::size_t at = 0; at < s.size(); ++at) {
    // Zero, one, and the values around the sign bit: these push lengths, counts and coordinates to
    // small, very large and negative values.
    for (unsigned char v : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
      std::string d = s;
      // Writing the value already there would leave the stream undamaged.
      if (static_cast<unsigned char>(d[at]) == v) continue;
      d[at] = static_cast<char>(v);
      gds::Library lib;
      gds::Status st = gds::ReadLibrary(d, lib);
      if (!st) {
        ++failures;
        ASSERT_GE(MessageOffset(st.message), 0) << st.message;
        continue;
      }
      for (std::uint32_t c = 0; c < lib.cells.size(); ++c) {
        // Keeps the run short. Damage can leave a valid but huge array: the 3 columns of the AREF
        // are stored as 00 03, and 7f in the first byte makes them 32515, far below the reader's
        // own limit but slow to flatten for many damaged streams.
        if (lib.cells[c].flat_figures > 10000) continue;
        gds::Polygons p;
        gds::Status fs = gds::Flatten(lib, c, gds::LayerFilter::All(), p);
        // Flatten may still refuse a cell that was read, for instance one with extreme
        // coordinates, but then its message must have an offset too.
        EXPECT_TRUE(fs || MessageOffset(fs.message) >= 0) << fs.message;
      }
    }
  }
  // Guards the test itself: if no damage were ever refused, the checks on error messages above
  // would never have run.
  EXPECT_GT(failures, 0);
}

}  // namespace
