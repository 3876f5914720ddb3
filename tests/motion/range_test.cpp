// range_test.cpp - the X-Y window and the offset conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "motion/range.h"

namespace {

TEST(XYRange, WidensBothSidesByAPercentOfTheBaseMax) {
  const std::int32_t expected[6][2] = {{0, 16000},    {-160, 16160}, {-320, 16320},
                                       {-480, 16480}, {-640, 16640}, {-800, 16800}};
  for (std::int16_t p = 0; p <= 5; ++p) {
    XYRangePercent = p;
    ComputeXYRange();
    EXPECT_EQ(XYMin, expected[p][0]) << p;
    EXPECT_EQ(XYMax, expected[p][1]) << p;
  }
  XYRangePercent = 0;
  ComputeXYRange();
}

TEST(OffsetConversion, InchesToCountsAndBack) {
  struct Case {
    long double inches;
    std::optional<std::int32_t> counts;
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

}  // namespace
