// prescan_plain_test.cpp - the pre-scan's in-place parsing of plain lines
// against the general path (ReadDataLine and ParseRecord on every line): the
// same counts, screen and state on tricky lines and on random files.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "datafile/file_slot.h"
#include "datafile/parser.h"
#include "datafile/parser_internal.h"
#include "datafile/reader.h"
#include "datafile/reader_testing.h"
#include "datafile/screen_fixture.h"
#include "host/console.h"
#include "motion/range.h"
#include "state/job_state.h"
#include "state/range.h"
#include "state/record.h"

namespace {

using datafile_test::ScreenFixture;

// Everything a pre-scan leaves that the program can see.
struct Outcome {
  std::int32_t exposures = 0;
  std::vector<std::string> screen;
  int cursorRow = 0, cursorColumn = 0;
  std::int16_t x = 0, y = 0, w = 0, h = 0, a = 0;  // CurrentRecord
  bool lineDone = false, endOfData = false, endOfFile = false, clamped = false;
  std::int16_t lineCount = 0, formatErrors = 0;
  std::uint64_t linesRead = 0;
  int regionAfter = 0;
  std::string nextLine;  // the first line read after the scan
  bool operator==(const Outcome&) const = default;
};

std::string Describe(const Outcome& o) {
  std::string s = "exposures " + std::to_string(o.exposures) + ", errors " + std::to_string(o.formatErrors) +
                  ", lines read " + std::to_string(o.linesRead) + ", record " + std::to_string(o.x) + " " + std::to_string(o.y) + " " +
                  std::to_string(o.w) + " " + std::to_string(o.h) + " " + std::to_string(o.a) + ", flags " +
                  std::to_string(o.lineDone) + std::to_string(o.endOfData) + std::to_string(o.endOfFile) +
                  std::to_string(o.clamped) + ", cursor " + std::to_string(o.cursorRow) + "," +
                  std::to_string(o.cursorColumn) + ", next \"" + o.nextLine + "\"\n";
  for (const std::string& row : o.screen) s += "|" + row + "|\n";
  return s;
}

// The X-Y window and offsets a scan runs with.
struct Window {
  int percent = 0;
  std::int32_t xOffset = 0, yOffset = 0;
};

// A read fault: `count` failures after `skip` good reads (0: none).
struct Fault {
  int count = 0, skip = 0;
};

class PrescanPlainTest : public ScreenFixture {
 protected:
  void TearDown() override {
    SetPlainLinesInPlace(true);
    XYRangePercent = 0;
    ComputeXYRange();
    XOffset = YOffset = 0;
    CurrentRecord = FlashRecord{};
    ScreenFixture::TearDown();
  }

  Outcome Scan(const std::string& bytes, bool inPlace, const Window& window, const Fault& fault = {}) {
    test_support::StartWorkingScreen(regions_);
    XYRangePercent = static_cast<std::int16_t>(window.percent);
    ComputeXYRange();
    XOffset = window.xOffset;
    YOffset = window.yOffset;
    CurrentRecord = FlashRecord{7, 8, 481, 481, 3};
    // As a job that ended at "$" leaves them.
    LineDone = EndOfData = true;
    EndOfFile = false;
    Counters = JobCounters{};
    ResetDataLinesRead();
    dir_.Write("data.pat", bytes);
    InitFileSlot(DataFile, dir_.File("data.pat"));
    DataFile.Mode = 'I';
    OpenFileSlot(DataFile);
    EXPECT_TRUE(DataFile.IsOpen);

    SetPlainLinesInPlace(inPlace);
    host::ClearFaults();
    if (fault.count > 0) host::InjectFault(host::FaultOp::Read, 21, fault.count, fault.skip);
    Outcome o;
    PrescanDataFile(o.exposures);
    for (int row = 1; row <= host::ScreenRows; ++row) o.screen.push_back(host::RowText(row));
    o.cursorRow = host::CursorRow();
    o.cursorColumn = host::CursorColumn();
    o.x = CurrentRecord.X;
    o.y = CurrentRecord.Y;
    o.w = CurrentRecord.W;
    o.h = CurrentRecord.H;
    o.a = CurrentRecord.A;
    o.lineDone = LineDone;
    o.endOfData = EndOfData;
    o.endOfFile = EndOfFile;
    o.clamped = LastRecordClamped();
    o.lineCount = Counters.LineCount;
    o.formatErrors = Counters.FormatErrors;
    o.linesRead = DataLinesRead();
    o.regionAfter = Regions->Current;
    Text next;
    DataFile.File.ReadLine(next);
    o.nextLine = next.str();
    DataFile.File.Close();
    DataFile.IsOpen = false;
    return o;
  }

  // Both ways give the same outcome; returns the general one.
  Outcome ExpectSame(const std::string& bytes, const Window& window = {}, const Fault& fault = {}) {
    const Outcome general = Scan(bytes, false, window, fault);
    const Outcome inPlace = Scan(bytes, true, window, fault);
    EXPECT_EQ(inPlace, general) << "in place:\n" << Describe(inPlace) << "general:\n" << Describe(general);
    return general;
  }
};

// Lines that are plain, lines that only look plain, and everything else the
// format knows. The shortcut must take the first kind and leave the rest.
struct TrickyLine {
  std::string text;
  bool plain;
};

const std::vector<TrickyLine>& TrickyLines() {
  static const std::vector<TrickyLine> lines = {
      {"", true},
      {"X1000Y2000;", true},
      {"X1000Y2000;X1200Y2000;X1400Y2000;", true},
      {"X100Y200W40H40A15;", true},
      {"H100W100A0;", true},
      {"Y2000X1000;", true},
      {"X1000X1200;", true},                      // an axis twice in a record
      {"X00000;", true},                          // 0, the bottom of the window
      {"X40000;", true},                          // 16000, the top
      {"X40002;", false},                         // 16001: out of range
      {"X99990;", false},
      {"X4000;", true},
      {"X12345;", true},                          // five digits
      {"X123456;", false},                        // a sixth: field too long
      {"X1001;", false},                          // resolution 1
      {"X1009;", false},
      {"X1002;X1005;X1007;", true},               // the valid resolution digits
      {"W1200;", true},                           // 480, the widest
      {"W1202;", false},                          // 481
      {"W2;", true},                              // 1, the narrowest
      {"W0;", false},                             // 0: under the minimum
      {"H1300;", false},
      {"A89;", true},                             // 534
      {"A00089;", true},                          // five characters
      {"A000089;", false},                        // six
      {"A90;", false},                            // 540: over the maximum
      {"A1;A3;A9;", true},                        // no resolution check on A
      {"X;", false},                              // no data
      {"X", false},
      {"X100", false},                            // no semicolon
      {"X100Y", false},
      {"X100 ", false},
      {"X100; ", false},
      {" X100;", false},
      {"X100 ;", false},
      {"X 100;", false},
      {"X-100;", false},
      {"X+100;", false},
      {"X10-0;", false},
      {"X100-;", false},
      {"X12345-;", false},
      {";", false},
      {"X100;;", false},
      {"X100;Y", false},
      {"XY100;", false},
      {"X100Y;", false},
      {"x100;", false},
      {"X100;y200;", false},
      {"X100\t;", false},
      {"\tX100;", false},
      {"X100,Y200;", false},
      {"X100.5;", false},
      {"X100;Q", false},
      {std::string("X100\0Y200;", 10), false},
      {"X100;\"comment", false},
      {"\"Generated pattern", false},
      {"@1234", false},
      {"X100@55", false},
      {"X100;@55", false},
      {"$", false},
      {"X100$", false},
      {"X100;$", false},
      {"X100;\x1a", false},
      {"X100;\x1aX200;", false},
      {"\xc4X100;", false},
      {std::string(255, ' '), false},
  };
  return lines;
}

// Plain records filling exactly n characters (n of 30 or more): records of
// 6 and 7 characters.
std::string PlainRecordsOf(std::size_t n) {
  std::size_t sevens = 0;
  while ((n - 7 * sevens) % 6 != 0) ++sevens;
  std::string s;
  for (std::size_t i = 0; i < sevens; ++i) s += "X10000;";
  while (s.size() < n) s += "X1000;";
  return s;
}

TEST_F(PrescanPlainTest, TheShortcutTakesPlainLinesOnly) {
  for (const TrickyLine& line : TrickyLines()) {
    SCOPED_TRACE("line \"" + line.text + "\"");
    CurrentRecord = FlashRecord{7, 8, 9, 10, 11};
    LineDone = false;
    EndOfData = true;
    const std::string bytes = line.text + "\r\nX1005;\r\n";
    const PlainLines taken = TakePlainLines(bytes, 1);
    EXPECT_EQ(taken.lines, line.plain ? 1 : 0);
    EXPECT_EQ(taken.bytes, line.plain ? line.text.size() + 2 : 0);
    if (!line.plain) {
      // Nothing changed for a line left to the general path.
      EXPECT_EQ(CurrentRecord.X, 7);
      EXPECT_EQ(CurrentRecord.A, 11);
      EXPECT_FALSE(LineDone);
      EXPECT_TRUE(EndOfData);
    }
  }
}

TEST_F(PrescanPlainTest, TheShortcutTakesLinesUpTo255Characters) {
  const struct {
    std::size_t length;
    int lines;
  } cases[] = {{254, 1}, {255, 1}, {256, 0}, {300, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string line = PlainRecordsOf(c.length);
    ASSERT_EQ(line.size(), c.length);
    EXPECT_EQ(TakePlainLines(line + "\n" + line + "\n", 2).lines, c.lines == 1 ? 2 : 0);
  }
}

TEST_F(PrescanPlainTest, TheShortcutLeavesALineEndItCannotSeeWhole) {
  // A CR last in the block may have its LF in the next block.
  EXPECT_EQ(TakePlainLines("X100;\r\nX200;\r", 5).lines, 1);
  EXPECT_EQ(TakePlainLines("X100;\rX200;\n", 5).lines, 2);  // a bare CR, then a byte
  EXPECT_EQ(TakePlainLines("X100;\n\rX200;\n", 5).lines, 3);  // LF, then CR: an empty line between
  EXPECT_EQ(TakePlainLines("X100;", 5).lines, 0);            // no line end at all
  EXPECT_EQ(TakePlainLines("X100;\nX200;\nX300;\n", 2).lines, 2);
}

// A line the shortcut leaves after taking some of its fields, not plain or
// not whole in the block: the values are those of the lines before it.
TEST_F(PrescanPlainTest, ALineLeftPartWayLeavesTheValuesOfTheLinesBefore) {
  const struct {
    const char* bytes;
    int lines;
    std::int16_t x, y, w;
  } cases[] = {
      {"X1000Y2000;\r\nX3000Y1001;\r\n", 1, 400, 800, 9},     // resolution 1 in the second field
      {"X1000Y2000;\r\nX3000W100Y99990;\r\n", 1, 400, 800, 9},  // out of range after a W
      {"X1000;\r\nX2000Y2000;X3000-;\r\n", 1, 400, 8, 9},      // a sign in the second record
      {"X1000;\r\nX2000Y20", 1, 400, 8, 9},                     // the block ends in the line
      {"X1000;\r\nX2000Y2000;\r", 1, 400, 8, 9},               // a CR last in the block
      {"X3000Y1001;\r\n", 0, 7, 8, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    CurrentRecord = FlashRecord{7, 8, 9, 10, 11};
    EXPECT_EQ(TakePlainLines(c.bytes, 5).lines, c.lines);
    EXPECT_EQ(CurrentRecord.X, c.x);
    EXPECT_EQ(CurrentRecord.Y, c.y);
    EXPECT_EQ(CurrentRecord.W, c.w);
  }
}

TEST_F(PrescanPlainTest, TrickyLinesGiveTheSameScanBothWays) {
  const std::vector<std::string> ends = {"\r\n", "\n", "\r", "\n\r"};
  const std::vector<Window> windows = {{}, {5, 0, 0}, {3, -400, 900}, {0, 2147483000, -2147483000}};
  for (const TrickyLine& line : TrickyLines()) {
    for (const std::string& end : ends) {
      for (const Window& window : windows) {
        SCOPED_TRACE("line \"" + line.text + "\", end " + std::to_string(end.size()) + ", offset " +
                     std::to_string(window.xOffset));
        const std::string bytes = "X1000Y1000W100H100;\r\n" + line.text + end + "X1005Y1000;" + end + "$\r\n";
        ExpectSame(bytes, window);
      }
    }
  }
  // Long lines: cut by the reader at 255 characters.
  for (std::size_t n : {254u, 255u, 256u, 257u, 300u, 600u}) {
    SCOPED_TRACE(n);
    ExpectSame("X1000;\r\n" + PlainRecordsOf(n) + "\r\nX1005;\r\n");
    ExpectSame("X1000;\r\n" + PlainRecordsOf(n) + "\nX1005;\n");
  }
  // Files that end without "$", or with a line end missing.
  ExpectSame("X1000;\r\nX1005;\r\n");
  ExpectSame("X1000;\r\nX1005;");
  ExpectSame("X1000;\r\nX1005;\r");
  ExpectSame("X1000;\r\nX1005;\x1aX2000;\r\n");
  ExpectSame("");
}

// A random line: mostly plain records, with every kind of trouble mixed in.
std::string RandomLine(std::mt19937& random) {
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto digits = [&](int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + pick(10));
    return s;
  };
  static const std::string pieces[] = {
      ";", " ", "\t", "\"note", "@12", "$", "x100;", "-", "+", ",", "Q", std::string(1, '\0'), "\x1a", "A", "W",
      "H", "X", "Y", "X1;",
  };
  std::string line;
  const int records = pick(6);
  for (int r = 0; r < records; ++r) {
    const int fields = 1 + pick(3);
    for (int f = 0; f < fields; ++f) {
      line += "XYXYXYWHA"[pick(9)];
      const int kind = pick(100);
      if (kind < 70) {
        // plain digits: mostly a valid resolution digit, mostly in range
        line += digits(pick(4));
        line += "0257"[pick(4)];
      } else if (kind < 85) {
        line += digits(pick(7));  // any length, any resolution
      } else {
        line += digits(pick(3));
        line += std::string(1, "-+"[pick(2)]) + digits(pick(3));
      }
    }
    if (pick(20) != 0) line += ';';
  }
  if (pick(6) == 0) {
    const std::string& piece = pieces[pick(static_cast<int>(std::size(pieces)))];
    line.insert(static_cast<std::size_t>(pick(static_cast<int>(line.size()) + 1)), piece);
  }
  if (pick(30) == 0) {
    line.insert(0, std::string(static_cast<std::size_t>(200 + pick(100)), pick(2) ? 'X' : '0'));
  }
  if (pick(40) == 0) line = PlainRecordsOf(static_cast<std::size_t>(250 + pick(10)));
  if (pick(25) == 0) line.clear();
  return line;
}

std::string RandomFile(std::mt19937& random, std::size_t bytes) {
  static const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\n\r"};
  std::string file;
  while (file.size() < bytes) {
    std::string line = RandomLine(random);
    // "$" and Ctrl-Z end the file early: rare, so most files run to their end.
    if (random() % 200 != 0) {
      for (char& c : line) {
        if (c == '$' || c == '\x1a') c = ' ';
      }
    }
    file += line;
    file += ends[random() % std::size(ends)];
  }
  return file;
}

TEST_F(PrescanPlainTest, RandomFilesGiveTheSameScanBothWays) {
  const std::vector<Window> windows = {{}, {5, 0, 0}, {2, 300, -300}};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Some files span several read blocks, so lines meet their ends.
    const std::size_t size = seed % 10 == 0 ? 200000 + random() % 100000 : 100 + random() % 4000;
    const std::string bytes = RandomFile(random, size);
    ExpectSame(bytes, windows[seed % windows.size()]);
    if (HasFailure()) break;
  }
}

// Plain lines across read-block boundaries: every place a line end can fall.
TEST_F(PrescanPlainTest, PlainFilesAcrossBlockEndsGiveTheSameScanBothWays) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    for (std::size_t shift = 0; shift < 12; ++shift) {
      SCOPED_TRACE(std::string("end ") + std::to_string(std::string(end).size()) + ", shift " +
                   std::to_string(shift));
      std::string bytes = "X1" + std::string(shift % 4, '0') + "0;" + end;
      if (shift >= 4) bytes += std::string(shift - 4, ' ') + end;
      std::int32_t i = 0;
      while (bytes.size() < 140000) {
        bytes += "X" + std::to_string(1000 + (i * 35) % 3000) + "0Y" + std::to_string(i % 7 * 5) + ";";
        if (++i % 3 == 0) bytes += end;
      }
      bytes += std::string(end) + "$" + end;
      const Outcome o = ExpectSame(bytes);
      EXPECT_EQ(o.exposures, i + 1);
    }
  }
}

}  // namespace

namespace {

// A read failure part way: the lines before it, the retries and what the
// failed read delivered are the same both ways.
TEST_F(PrescanPlainTest, ReadFailuresGiveTheSameScanBothWays) {
  std::string bytes;
  for (int i = 0; i < 50; ++i) bytes += "X" + std::to_string(1000 + i) + "0Y2000;\r\n";
  bytes += "$\r\n";
  SwitchQ = true;
  for (const Fault fault : {Fault{1, 0}, Fault{2, 3}, Fault{3, 20}, Fault{4, 10}, Fault{9, 49}}) {
    SCOPED_TRACE("fault " + std::to_string(fault.count) + " after " + std::to_string(fault.skip));
    ExpectSame(bytes, {}, fault);
  }
  SwitchQ = false;
}

}  // namespace
