// format_test.cpp - the fixed-width text helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "console/format.h"
#include "host/dos.h"
#include "host/dos_testing.h"

namespace {

// One value and width with both expected results: blanks is the text from IntToText, zeros the
// text from IntToZeroText.
struct IntCase {
  std::int32_t value;
  std::int16_t width;
  const char* blanks;
  const char* zeros;
};

// The width is a minimum that counts the sign, so -5 in width 4 becomes "-005", a sign and three
// digits. A width of zero or less adds no padding. INT32_MIN is included because its positive
// counterpart does not fit in 32 bits.
TEST(Format, IntegersPadToAMinimumWidth) {
  const IntCase cases[] = {
      {1234567, 6, "1234567", "1234567"},  // never cut below the digits
      {5, 6, "     5", "000005"},
      {123, 2, "123", "123"},
      {0, 2, " 0", "00"},
      {-5, 4, "  -5", "-005"},  // zeros go after the sign
      {7, 1, "7", "7"},
      {7, 0, "7", "7"},
      {7, -3, "7", "7"},
      {INT32_MIN, 1, "-2147483648", "-2147483648"},
      {INT32_MAX, 12, "  2147483647", "002147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " width " + std::to_string(c.width));
    EXPECT_EQ(IntToText(c.value, c.width).str(), c.blanks);
    EXPECT_EQ(IntToZeroText(c.value, c.width).str(), c.zeros);
  }
  // A width beyond the 32-character limit still keeps every digit.
  Str<32> wide = IntToText(-42, 100);
  // The padding gives way, not the number: 29 blanks and the three characters of -42 fill the 32.
  EXPECT_EQ(wide.size(), 32u);
  EXPECT_EQ(wide.view().substr(29), "-42");
}

// The count of digits is exact in both directions. 4096 is $1000, so two digits leave "00", and
// ten digits put two zeros before the eight that a 32-bit value can fill.
TEST(Format, HexGivesExactlyTheDigitsAsked) {
  EXPECT_EQ(HexText(65535, 4).str(), "FFFF");
  EXPECT_EQ(HexText(4096, 2).str(), "00");  // higher nibbles dropped
  EXPECT_EQ(HexText(768, 4).str(), "0300");
  EXPECT_EQ(HexText(0xABCDEF12u, 8).str(), "ABCDEF12");
  EXPECT_EQ(HexText(0xFFFFFFFFu, 10).str(), "00FFFFFFFF");
  EXPECT_EQ(HexText(1234, 0).str(), "");
}

// "abcde" in 10 leaves five blanks, two on the left and three on the right. Text that is too long
// loses its right end.
TEST(Format, CentreCutsThenPutsTheOddBlankRight) {
  EXPECT_EQ(CentreText("abcde", 10).str(), "  abcde   ");
  EXPECT_EQ(CentreText("abcdefghijkl", 10).str(), "abcdefghij");
  EXPECT_EQ(CentreText("ab", 4).str(), " ab ");
  EXPECT_EQ(CentreText("", 3).str(), "   ");
  EXPECT_EQ(CentreText("abc", 0).str(), "");
}

TEST(Format, RepeatRightAlignAndUpper) {
  EXPECT_EQ(RepeatChar(3, '\xCD').str(), "\xCD\xCD\xCD");
  EXPECT_EQ(RepeatChar(0, 'x').str(), "");
  EXPECT_EQ(RepeatChar(255, '-').size(), 255u);
  EXPECT_EQ(RightAlignText("ab", 5).str(), "   ab");
  // Unlike CentreText, right alignment never cuts: text wider than the field comes back whole, and
  // a negative width adds nothing.
  EXPECT_EQ(RightAlignText("abcdef", 3).str(), "abcdef");
  EXPECT_EQ(RightAlignText("ab", -4).str(), "ab");
  // Only a..z change; code page 437 letters above 127 stay as they are.
  EXPECT_EQ(UpperText("/net/ksl_1600.Net \x82z{").str(), "/NET/KSL_1600.NET \x82Z{");
}

// Runs the clock texts against a fixed time. TearDown takes the fixed clock away because
// SetFixedClock was given the address of a member that goes with the fixture.
class ClockFormat : public ::testing::Test {
 protected:
  void TearDown() override { host::SetFixedClock(nullptr); }
  void Fix(host::DateTime t) {
    // Copied into the member first, so that the address handed over stays valid after Fix returns,
    // which that of the parameter would not.
    clock_ = t;
    host::SetFixedClock(&clock_);
  }
  host::DateTime clock_{};
};

TEST_F(ClockFormat, DateAndTimeUseTwoDigitFields) {
  Fix({1997, 3, 5, 9, 5, 7});
  EXPECT_EQ(DateText().str(), "1997-Mar-05");
  EXPECT_EQ(TimeText().str(), "09:05:07");
  Fix({2005, 12, 31, 23, 59, 0});
  EXPECT_EQ(DateText().str(), "2005-Dec-31");
  EXPECT_EQ(TimeText().str(), "23:59:00");
  Fix({2024, 1, 1, 0, 0, 0});
  EXPECT_EQ(DateText().str(), "2024-Jan-01");
  EXPECT_EQ(TimeText().str(), "00:00:00");
}

// One inch is 4000 counts, so 0.0003 inches is 1.2 counts, rounds to 1 and reads back as 0.00025.
// The upper limit lies between the two large cases: 536870.9 gives 2147483600, which fits, while
// 536871 gives 2147484000, which is above 2147483647. Infinity and NaN are refused in the same
// way.
TEST(OffsetConversion, InchesToCountsAndBack) {
  struct Case {
    long double inches;
    std::optional<std::int32_t> counts;
    // Null where the way back is not checked, either because there are no counts or because only
    // the conversion to counts matters.
    const char* shown;  // counts shown back in inches
  };
  const Case cases[] = {
      {1.0L, 4000, " 1.00000"},
      {-0.1L, -400, "-0.10000"},
      {0.0003L, 1, " 0.00025"},
      {0.125L, 500, " 0.12500"},
      {0.000125L, 0, " 0.00000"},    // half a count: to the even count
      {-0.000125L, 0, " 0.00000"},
      {536870.9L, 2147483600, nullptr},
      {536871.0L, std::nullopt, nullptr},  // does not fit 32 bits: refused
      {-1e12L, std::nullopt, nullptr},
      {std::numeric_limits<long double>::infinity(), std::nullopt, nullptr},
      {std::numeric_limits<long double>::quiet_NaN(), std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.inches));
    const std::optional<std::int32_t> counts = CountsFromInches(c.inches);
    EXPECT_EQ(counts, c.counts);
    if (counts && c.shown) {
      EXPECT_EQ(InchesText(*counts).str(), c.shown);
    }
  }
}

TEST(OffsetConversion, RealFromTextTakesSignDigitsAndOnePoint) {
  struct Case {
    const char* text;
    bool taken;
    long double value;
  };
  const Case cases[] = {
      {"1", true, 1.0L},      {"-0.5", true, -0.5L}, {"+.25", true, 0.25L}, {"3.", true, 3.0L},
      {"", false, 0},         {"-", false, 0},       {".", false, 0},       {"1.2.3", false, 0},
      {"1e3", false, 0},      {" 1", false, 0},      {"1 ", false, 0},      {"0x10", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    long double value = -99;
    EXPECT_EQ(RealFromText(c.text, value), c.taken);
    EXPECT_EQ(value, c.taken ? c.value : -99);
  }
  long double value = 0;
  EXPECT_FALSE(RealFromText(std::string(256, '1'), value));  // past a data line
}

}  // namespace

namespace {

// The inches text against the floating-point formatting it replaces, over the
// stage, the widened range, far beyond and the ends of the count's range.
TEST(Format, InchesTextIsTheFivePlaceTextOfTheCounts) {
  // The reference text. One count is 0.00025 inches, which five decimals hold in full, so the two
  // texts can be required to match exactly: 16800 counts are " 4.20000".
  auto printed = [](std::int32_t counts) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%8.5Lf", static_cast<long double>(counts) * 0.00025L);
    return std::string(buf);
  };
  std::vector<std::int32_t> counts = {INT32_MIN, INT32_MIN + 1, -400000000, -4000001, -1, 0, 1,
                                      3999999,   4000000,       16000,      16800,    INT32_MAX};
  // Every count within five inches either side of zero. This includes the small negatives, where
  // the whole part is 0 and the sign must still appear, as in "-0.00025".
  for (std::int32_t c = -20000; c <= 20000; ++c) counts.push_back(c);
  for (std::int32_t c : counts) ASSERT_EQ(InchesText(c).str(), printed(c)) << c;
}

}  // namespace
