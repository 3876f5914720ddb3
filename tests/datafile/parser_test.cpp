// parser_test.cpp - pattern data records, field conversion, clamping and the
// format-problem messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "datafile/captured_output.h"
#include "datafile/parser.h"
#include "host/console.h"
#include "motion/range.h"
#include "state/job_state.h"
#include "state/record.h"

namespace {

using datafile_test::CapturedOutput;
using test_support::TempDir;
using Lines = std::vector<std::string>;

// Continuation lines of a message are expected to begin with these twenty blanks, so a changed
// indent fails every comparison built on them.
const std::string Blanks20(20, ' ');

Lines TooLong() {
  return {" ** Error   : Numeric field too long or ", Blanks20 + "missing axis designator.",
          Blanks20 + "Field truncated "};
}
const std::string Undefined = " ** Error   : One or more undefined characters found ";
const std::string NoValid = " -- Warning : no valid characters found in line";
const std::string NoSemi = " -- Warning : ';' not found before end of line ";
Lines NoDataFor(char axis) {
  return {std::string(" -- Warning : No data for ") + axis + "-axis designator.", Blanks20 + "Axis ignored "};
}
Lines BadResolutionFor(char axis) {
  return {std::string(" ** Error   : ") + axis + "-axis resolution invalid.",
          Blanks20 + "Nearest resolution assumed"};
}
// The shown text must match the printed width, leading blanks included. X, Y, W and H print five
// decimals at 0.00025 per count, so 16800 counts read " 4.20000"; A prints one decimal at 6 counts
// per unit, so 540 counts read "    90.0".
Lines OutOfRangeFor(char axis, const std::string& shown) {
  return {std::string(" ** Error   : ") + axis + "-axis data " + shown + " out of range.",
          Blanks20 + "Max/min assumed "};
}
// The parts keep the order given, which must be the order of the parser's reports, because the
// tests compare whole lists.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Pads to the 80 columns of a screen row. The text must not be longer than that, since the
// unsigned subtraction would wrap to a huge count.
std::string Row(std::string s) { return s.append(80 - s.size(), ' '); }

struct Outcome {
  // Counts the calls that returned valid. A record with a faulty field can still count: "X;" gives
  // one record and a no-data message.
  int records = 0;
  int calls = 0;
  Lines out;
  // A copy of the running total in Counters.FormatErrors, so it gives the errors of one line only
  // if the test cleared the counter first.
  int errors = 0;
  FlashRecord rec;
  bool endOfData = false;
};

// The parser works on global state (range, offsets, counters, current record), so the fixture sets
// it before each test and puts range and offsets back afterwards.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::StartScriptedConsole();
    // The percentage takes effect only through ComputeXYRange, which derives the X-Y limits from
    // it; the two lines belong together wherever the percentage changes.
    XYRangePercent = 0;
    ComputeXYRange();
    XOffset = YOffset = 0;
    Counters.FormatErrors = 0;
    CurrentRecord = FlashRecord{};
  }
  void TearDown() override {
    XYRangePercent = 0;
    ComputeXYRange();
    XOffset = YOffset = 0;
  }

  // Parses one line the way the callers do: again while neither LineDone nor
  // EndOfData is set.
  Outcome ParseLine(const std::string& text) {
    // Going through a string_view keeps the length, so a NUL inside the text does not end the line
    // early.
    Text line = std::string_view(text);
    Outcome o;
    bool valid = false;
    // ParseRecord removes what it has read from the line and hands back at most one record a call,
    // so the rest needs further calls. The bound of 1000 turns a parser that never finishes into a
    // failed test instead of a hang.
    do {
      ParseRecord(line, valid, out_.file());
      ++o.calls;
      if (valid) ++o.records;
    } while (!LineDone && !EndOfData && o.calls < 1000);
    // Lines gives only what was written since it was last asked, so each outcome holds the
    // messages of its own line.
    o.out = out_.Lines();
    o.errors = Counters.FormatErrors;
    o.rec = CurrentRecord;
    o.endOfData = EndOfData;
    return o;
  }

  // The directory must be declared before the capture: out_ is built from dir_, and members are
  // constructed in declaration order and destroyed in reverse.
  TempDir dir_{"datafile"};
  CapturedOutput out_{dir_};
};

// Every record starts from X 1, Y 2, W 3, H 4, A 5 so that untouched axes show.
TEST_F(ParserTest, LinesGiveRecordsMessagesAndCounts) {
  struct Case {
    std::string line;
    int records;
    Lines out;
    int errors;
    FlashRecord rec;
  };
  const FlashRecord start{1, 2, 3, 4, 5};
  // In X, Y, W and H the last digit is the resolution and the digits before it count fourfold:
  // X12345 is 1234 * 4 + 2 = 4938. Resolution digits 0, 2, 5 and 7 add 0, 1, 2 and 3. A has no
  // resolution digit and counts sixfold, so A15 gives 90.
  const Case cases[] = {
      {"", 0, {}, 0, start},
      {"   ", 0, {NoValid}, 1, start},
      {"X100Y200W40H40A15;", 1, {}, 0, {40, 80, 16, 16, 90}},
      {"H40W40A15Y200X100;", 1, {}, 0, {40, 80, 16, 16, 90}},
      {"X100X120;", 1, {}, 0, {48, 2, 3, 4, 5}},
      // the fifth character ends a field; what follows is stray
      {"X123456;", 1, TooLong(), 1, {4938, 2, 3, 4, 5}},
      {"X123456", 1, {NoValid}, 1, {4938, 2, 3, 4, 5}},
      {"X123456Y1000;", 1, TooLong(), 1, {4938, 400, 3, 4, 5}},
      {"X;", 1, NoDataFor('X'), 1, start},
      {"X", 1, Join({{NoSemi}, NoDataFor('X')}), 2, start},
      {"X100", 1, {NoSemi}, 1, {40, 2, 3, 4, 5}},
      {"X100 ", 1, {NoValid}, 1, {40, 2, 3, 4, 5}},
      {"x100;", 0, Join({TooLong(), {Undefined}}), 2, start},
      {"X100y200;", 1, Join({TooLong(), {Undefined}}), 2, {40, 2, 3, 4, 5}},
      {"X10,;", 1, {Undefined}, 1, {4, 2, 3, 4, 5}},
      {"X\t100;", 1, Join({NoDataFor('X'), TooLong(), {Undefined}}), 3, start},
      {"X 100;", 1, Join({NoDataFor('X'), TooLong()}), 2, start},
      {std::string("X100\0Y200 \0;", 12), 1, {}, 0, {40, 80, 3, 4, 5}},  // NUL and blanks between fields
      // resolution digits: 0 2 5 7 exact, the others mapped and reported
      {"X1001;", 1, BadResolutionFor('X'), 1, {401, 2, 3, 4, 5}},
      {"X1009;", 1, BadResolutionFor('X'), 1, {403, 2, 3, 4, 5}},
      {"W14;H13;", 2, Join({BadResolutionFor('W'), BadResolutionFor('H')}), 2, {1, 2, 6, 5, 5}},
      {"X12345;", 1, {}, 0, {4938, 2, 3, 4, 5}},
      {"X-05;", 1, OutOfRangeFor('X', "-0.00050"), 1, {0, 2, 3, 4, 5}},
      // signs: a lone or misplaced sign leaves a leading part of 0
      {"X1-2;", 1, {}, 0, {1, 2, 3, 4, 5}},
      {"X+-+-+;", 1, {}, 0, {0, 2, 3, 4, 5}},
      {"X+100;", 1, {}, 0, {40, 2, 3, 4, 5}},
      {"X-+123;", 1, Join({BadResolutionFor('X'), OutOfRangeFor('X', "-0.00025")}), 2, {0, 2, 3, 4, 5}},
      {"A-;", 1, {}, 0, {1, 2, 3, 4, 0}},
      {"A45;", 1, {}, 0, {1, 2, 3, 4, 270}},
      {"A89;", 1, {}, 0, {1, 2, 3, 4, 534}},
      {"A893;", 1, OutOfRangeFor('A', "   893.0"), 1, {1, 2, 3, 4, 535}},
      // limits
      {"X-100;", 1, OutOfRangeFor('X', "-0.01000"), 1, {0, 2, 3, 4, 5}},
      {"X42000;", 1, OutOfRangeFor('X', " 4.20000"), 1, {16000, 2, 3, 4, 5}},
      {"W1300;", 1, OutOfRangeFor('W', " 0.13000"), 1, {1, 2, 480, 4, 5}},
      {"H0;", 1, OutOfRangeFor('H', " 0.00000"), 1, {1, 2, 3, 1, 5}},
      {"A90;", 1, OutOfRangeFor('A', "    90.0"), 1, {1, 2, 3, 4, 535}},
      {"A-5;", 1, OutOfRangeFor('A', "    -5.0"), 1, {1, 2, 3, 4, 0}},
      {"X99999;", 1, Join({BadResolutionFor('X'), OutOfRangeFor('X', " 9.99975")}), 2, {16000, 2, 3, 4, 5}},
      // comments, checksum data and the end of data
      {"\"JOB_0001.LBL heading", 0, {"  \"JOB_0001.LBL heading"}, 0, start},
      {"X100;\"note", 1, {"  \"note"}, 0, {40, 2, 3, 4, 5}},
      {"ab\"c", 0, {Undefined, "  ab\"c"}, 1, start},
      {"@1234", 0, {" -- Checksum data ignored"}, 0, start},
      {"X100@55", 1, {" -- Checksum data ignored"}, 0, {40, 2, 3, 4, 5}},
      {"$", 0, {" -- End of data file "}, 0, start},
      {"X100$", 1, {" -- End of data file "}, 0, {40, 2, 3, 4, 5}},
      {"$X100;", 0, {" -- End of data file "}, 0, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line: " + c.line);
    // Axes that a line does not name keep their old value, so without this reset one case would
    // leak into the next.
    CurrentRecord = start;
    Counters.FormatErrors = 0;
    const Outcome o = ParseLine(c.line);
    EXPECT_EQ(o.records, c.records);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.errors, c.errors);
    EXPECT_EQ(o.rec.X, c.rec.X);
    EXPECT_EQ(o.rec.Y, c.rec.Y);
    EXPECT_EQ(o.rec.W, c.rec.W);
    EXPECT_EQ(o.rec.H, c.rec.H);
    EXPECT_EQ(o.rec.A, c.rec.A);
    // This shortcut holds because no case puts a '$' behind a comment quote or an '@', where the
    // rest of the line is not parsed as data.
    EXPECT_EQ(o.endOfData, c.line.find('$') != std::string::npos);
  }
}

TEST_F(ParserTest, OneRecordPerCallThenLineDone) {
  // The first two calls each use up one record with its semicolon. LineDone comes only with a
  // third call, on the empty rest, and that call must report no record; a caller that stops at the
  // first valid result would lose the second one.
  Text line = "X1000Y2000;X1200Y2000;";
  bool valid = false;
  ParseRecord(line, valid, out_.file());
  EXPECT_TRUE(valid);
  EXPECT_FALSE(LineDone);
  EXPECT_EQ(CurrentRecord.X, 400);
  EXPECT_EQ(CurrentRecord.Y, 800);
  EXPECT_EQ(line.str(), "X1200Y2000;");
  ParseRecord(line, valid, out_.file());
  EXPECT_TRUE(valid);
  EXPECT_FALSE(LineDone);
  EXPECT_EQ(CurrentRecord.X, 480);
  EXPECT_TRUE(line.empty());
  ParseRecord(line, valid, out_.file());
  EXPECT_FALSE(valid);
  EXPECT_TRUE(LineDone);
  EXPECT_TRUE(out_.Lines().empty());
  EXPECT_EQ(Counters.FormatErrors, 0);
}

TEST_F(ParserTest, FlagsAreClearedByEveryCall) {
  Text line = "$";
  // Starting from true shows that the call itself sets the flag, rather than leaving the caller's
  // value.
  bool valid = true;
  ParseRecord(line, valid, out_.file());
  EXPECT_TRUE(EndOfData);
  // Two records are needed here: after the first, X200; is still waiting, so LineDone must be
  // false as well as EndOfData.
  line = "X100;X200;";
  ParseRecord(line, valid, out_.file());
  EXPECT_TRUE(valid);
  EXPECT_FALSE(EndOfData);
  EXPECT_FALSE(LineDone);
}

// The offset is added before clamping and is part of the value shown.
TEST_F(ParserTest, OffsetAndWidenedRange) {
  struct Case {
    int percent;
    std::int32_t xOffset, yOffset;
    const char* line;
    std::int16_t x, y;
    Lines out;
  };
  // Offsets are in counts: X39750 is 15900, plus 200 gives 16100, which is shown as 4.02500 and
  // clamped to 16000. A percentage widens both ends by that share of 16000, so 5 gives -800 to
  // 16800, and X-2002, which is -801, lies just outside. With the 32-bit offsets the sum is held
  // at the integer limit instead of wrapping, as the shown values tell.
  const Case cases[] = {
      {0, 200, -40, "X100Y200;", 240, 40, {}},
      {0, 200, 0, "X39750;", 16000, 2, OutOfRangeFor('X', " 4.02500")},
      {0, 0, -100, "Y200;", 1, 0, OutOfRangeFor('Y', "-0.00500")},
      {5, 0, 0, "X-2000Y42000;", -800, 16800, {}},
      {5, 0, 0, "X-2002;", -800, 2, OutOfRangeFor('X', "-0.20025")},
      {5, 0, 0, "Y42002;", 1, 16800, OutOfRangeFor('Y', " 4.20025")},
      {3, 0, 0, "X-1200;", -480, 2, {}},
      // offsets at the 32-bit limits still clamp to the nearer range end
      {0, std::numeric_limits<std::int32_t>::max(), 0, "X99990;", 16000, 2,
       OutOfRangeFor('X', "536870.91175")},
      {0, std::numeric_limits<std::int32_t>::min(), 0, "X-9990;", 0, 2,
       OutOfRangeFor('X', "-536870.91200")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    XYRangePercent = static_cast<std::int16_t>(c.percent);
    // Must follow the new percentage and come before parsing, or the case would run with the
    // limits of the one before.
    ComputeXYRange();
    XOffset = c.xOffset;
    YOffset = c.yOffset;
    CurrentRecord = FlashRecord{1, 2, 3, 4, 5};
    const Outcome o = ParseLine(c.line);
    EXPECT_EQ(o.records, 1);
    EXPECT_EQ(o.rec.X, c.x);
    EXPECT_EQ(o.rec.Y, c.y);
    EXPECT_EQ(o.out, c.out);
  }
}

TEST_F(ParserTest, ConvertFieldGivesCountsPerAxis) {
  struct Case {
    const char* field;
    char axis;
    std::int32_t value;
    bool badResolution;
  };
  // Conversion does not clamp: 99999 on X gives 9999 * 4 + 3 = 39999, far above the axis limit.
  // The sign covers the resolution part too, so -05 gives -2 and -9999 gives -999 * 4 - 3 = -3999.
  const Case cases[] = {
      {"12345", 'X', 4938, false}, {"-05", 'Y', -2, false},   {"5", 'W', 2, false},
      {"7", 'H', 3, false},        {"1", 'X', 1, true},       {"3", 'X', 1, true},
      {"4", 'X', 2, true},         {"6", 'X', 2, true},       {"8", 'X', 3, true},
      {"9", 'X', 3, true},         {"99999", 'X', 39999, true}, {"-9999", 'X', -3999, true},
      {"+", 'X', 0, false},        {"--", 'X', 0, false},     {"45", 'A', 270, false},
      {"9", 'A', 54, false},       {"99999", 'A', 599994, false}, {"-1", 'A', -6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.axis);
    Counters.FormatErrors = 0;
    // 77 is not an expected result of any case, so a conversion that stored nothing would be
    // noticed.
    std::int32_t value = 77;
    EXPECT_TRUE(ConvertField(c.field, value, c.axis, out_.file()));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(out_.Lines(), c.badResolution ? BadResolutionFor(c.axis) : Lines{});
  }
  std::int32_t value = 77;
  // An empty field is the one input here that returns false. It must leave the value alone, which
  // is how an axis without data keeps its earlier setting.
  EXPECT_FALSE(ConvertField("", value, 'H', out_.file()));
  EXPECT_EQ(value, 77);
  EXPECT_EQ(out_.Lines(), NoDataFor('H'));
}

TEST_F(ParserTest, ClampAtTheLimitsOfEveryAxis) {
  struct Case {
    char axis;
    std::int32_t in, out;
  };
  constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();
  // The pairs sit on and just past the limits: 0 to 16000 for X and Y at zero percent, 1 to 480
  // for W and H, 0 to 535 for A. The lower limit of 1 is why W 0 becomes 1.
  const Case cases[] = {
      {'X', 0, 0},       {'X', 16000, 16000}, {'X', 16001, 16000}, {'X', -1, 0},
      {'Y', Max32, 16000}, {'Y', Min32, 0},   {'W', 1, 1},         {'W', 0, 1},
      {'H', 480, 480},   {'H', 481, 480},     {'A', 535, 535},     {'A', 536, 535},
      {'A', Min32, 0},   {'W', 32767, 480},   {'H', -32768, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.axis) + " " + std::to_string(c.in));
    Counters.FormatErrors = 0;
    std::int32_t v = c.in;
    ClampAxisValue(c.axis, v, false, out_.file());
    EXPECT_EQ(v, c.out);
    EXPECT_EQ(Counters.FormatErrors, 0);  // not reported without Report
    // Loaded again because the first call may already have clamped it, and a value in range would
    // then give no report.
    v = c.in;
    ClampAxisValue(c.axis, v, true, out_.file());
    EXPECT_EQ(v, c.out);
    EXPECT_EQ(Counters.FormatErrors, c.in == c.out ? 0 : 1);
    // An out-of-range message takes two lines but counts as one error.
    EXPECT_EQ(out_.Lines().size(), c.in == c.out ? 0u : 2u);
  }
}

TEST_F(ParserTest, ReportKindsOutsideTheTableCountButWriteNothing) {
  ReportFormatProblem(NoEndMark, 0, ' ', out_.file());
  EXPECT_EQ(out_.Lines(), Lines{" -- Warning : end-of-file character '$' not found "});
  for (int kind : {0, 10, -1, 1000}) ReportFormatProblem(kind, 0, ' ', out_.file());
  EXPECT_TRUE(out_.Lines().empty());
  EXPECT_EQ(Counters.FormatErrors, 5);
}

TEST_F(ParserTest, ErrorCountStopsAtItsTop) {
  // Starting at 32766, a single report reaches 32767, the most an int16_t holds; any later one has
  // to leave it there.
  Counters.FormatErrors = std::numeric_limits<std::int16_t>::max() - 1;
  ParseLine("x;x;x;");
  EXPECT_EQ(Counters.FormatErrors, std::numeric_limits<std::int16_t>::max());
}

// On the console each message stands right of the line number in columns 1-6;
// the echo of a comment follows the number directly.
TEST_F(ParserTest, MessagesOnTheConsoleStartAtColumnSeven) {
  host::TextFile& console = host::ConsoleOutput();
  bool valid = false;
  // Six characters, so the cursor stands in column 7 when the parser writes. The message brings
  // its own leading blank.
  host::WriteText("     1");
  Text line = "X100y;";
  do ParseRecord(line, valid, console);
  while (!LineDone && !EndOfData);
  host::WriteText("     2");
  line = "\"comment";
  ParseRecord(line, valid, console);
  EXPECT_EQ(host::RowText(1), Row("     1 ** Error   : One or more undefined characters found "));
  EXPECT_EQ(host::RowText(2), Row("     2  \"comment"));
  // Each message ends its row, so after two of them the cursor waits at the start of the third,
  // ready for the next line number.
  EXPECT_EQ(host::CursorRow(), 3);
  EXPECT_EQ(host::CursorColumn(), 1);
}

// Any bytes, any length up to 255, any offsets and ranges: the parser ends
// every line in a bounded number of calls and never stores a value outside
// the axis limits.
TEST_F(ParserTest, ArbitraryLinesStayWithinLimits) {
  // The fixed seed makes every run use the same lines, so a failing round can be repeated by its
  // number.
  std::mt19937 random(1600);
  // The explicit length of 27 is needed because the NUL in the middle would otherwise end the
  // string. It must be changed along with the characters.
  const std::string alphabet("XYWHA;\"@$+-0123456789 \0x,.\t", 27);
  const std::int32_t offsets[] = {0, 7, -16000, 16000, std::numeric_limits<std::int32_t>::max(),
                                  std::numeric_limits<std::int32_t>::min()};
  host::TextFile& nul = host::NullOutput();
  for (int round = 0; round < 4000; ++round) {
    XYRangePercent = static_cast<std::int16_t>(round % 6);
    ComputeXYRange();
    CurrentRecord = FlashRecord{};
    XOffset = offsets[random() % 6];
    YOffset = offsets[random() % 6];
    // The first two rounds pin the extremes, an empty line and one of 255 characters; the others
    // draw a length from 0 to 255.
    const std::size_t length = round < 2 ? round * 255 : random() % 256;
    std::string text(length, ' ');
    const bool anyByte = round % 2 == 0;
    for (char& ch : text) {
      ch = anyByte ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    }
    SCOPED_TRACE(round);
    Text line = std::string_view(text);
    bool valid = false;
    int calls = 0;
    do {
      const std::size_t before = line.size();
      ParseRecord(line, valid, nul);
      ++calls;
      // Each call must end the line or shorten it. This is what guarantees that the loop stops.
      ASSERT_TRUE(LineDone || EndOfData || line.size() < before);
      ASSERT_GE(CurrentRecord.X, XYMin);
      ASSERT_LE(CurrentRecord.X, XYMax);
      ASSERT_GE(CurrentRecord.Y, XYMin);
      ASSERT_LE(CurrentRecord.Y, XYMax);
      // Zero is below the axis minimum but is what the cleared record starts with, so it stands
      // for a W that no field has set yet. The same goes for H.
      ASSERT_TRUE(CurrentRecord.W == 0 || (CurrentRecord.W >= 1 && CurrentRecord.W <= 480));
      ASSERT_TRUE(CurrentRecord.H == 0 || (CurrentRecord.H >= 1 && CurrentRecord.H <= 480));
      ASSERT_GE(CurrentRecord.A, 0);
      ASSERT_LE(CurrentRecord.A, 535);
    } while (!LineDone && !EndOfData);
    // At most 255 calls can each remove a character, and one more finds the line empty.
    ASSERT_LE(calls, 256);
  }
}

}  // namespace
