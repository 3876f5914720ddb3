// range_test.cpp - the X-Y window.
#include <gtest/gtest.h>

#include "motion/range.h"

namespace {

// The base window runs from 0 to 16000, so each percent moves both limits outward by 160: at 3
// percent they become -480 and 16480.
TEST(XYRange, WidensBothSidesByAPercentOfTheBaseMax) {
  const std::int32_t expected[6][2] = {{0, 16000},    {-160, 16160}, {-320, 16320},
                                       {-480, 16480}, {-640, 16640}, {-800, 16800}};
  for (std::int16_t p = 0; p <= 5; ++p) {
    XYRangePercent = p;
    ComputeXYRange();
    EXPECT_EQ(XYMin, expected[p][0]) << p;
    EXPECT_EQ(XYMax, expected[p][1]) << p;
  }
  // The percentage and both limits are globals and are put back here.
  XYRangePercent = 0;
  ComputeXYRange();
}

}  // namespace
