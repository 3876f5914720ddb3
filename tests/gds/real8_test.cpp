// real8_test.cpp - the 8-byte excess-64 real: known encodings and exact round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "gds/records.h"

namespace {

// Reads exactly eight bytes and gives sixteen digits, high half of each byte first, so the text
// follows stream order.
std::string Hex(const std::uint8_t* b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 8; ++i) {
    s.push_back(d[b[i] >> 4]);
    s.push_back(d[b[i] & 15]);
  }
  return s;
}

// In 2.5, the byte 41 means exponent 65 - 64 = 1, and the fraction 0x28/256 = 0.15625 times 16
// gives 2.5. A negative number sets the top bit, turning 41 into C1.
TEST(Real8, KnownEncodings) {
  struct Case {
    double v;
    const char* hex;
  } cases[] = {
      {0.0, "0000000000000000"},   {1.0, "4110000000000000"},  {-1.0, "C110000000000000"},
      {0.5, "4080000000000000"},   {16.0, "4210000000000000"}, {0.001, "3E4189374BC6A7F0"},
      {1e-9, "3944B82FA09B5A54"},  {90.0, "425A000000000000"}, {2.5, "4128000000000000"},
  };
  for (const Case& c : cases) {
    std::uint8_t b[8];
    ASSERT_TRUE(gds::EncodeReal8(c.v, b)) << c.v;
    EXPECT_EQ(Hex(b), c.hex) << c.v;
    EXPECT_EQ(gds::DecodeReal8(b), c.v) << c.hex;
  }
}

TEST(Real8, EveryDoubleInRangeRoundTripsExactly) {
  // The neighbours of 1.0 need all 53 bits of a double, so one lost fraction bit would show.
  const double values[] = {1e-70, 3.141592653589793, 12.5, 2540.0, 1.0 / 3.0, -7.0e70, 0.1,
                           std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), 1e-9 * 3};
  for (double v : values) {
    std::uint8_t b[8];
    ASSERT_TRUE(gds::EncodeReal8(v, b)) << v;
    EXPECT_EQ(gds::DecodeReal8(b), v);
  }
}

// Normalised values run from 16^-65, about 5.4e-79, to just below 16^63, about 7.2e75. Too small a
// value is refused, not turned into zero.
TEST(Real8, OutOfRangeIsRefused) {
  std::uint8_t b[8];
  EXPECT_FALSE(gds::EncodeReal8(1e80, b));
  EXPECT_FALSE(gds::EncodeReal8(1e-80, b));
  EXPECT_FALSE(gds::EncodeReal8(NAN, b));
  EXPECT_FALSE(gds::EncodeReal8(INFINITY, b));
}

TEST(Real8, UnnormalisedFractionStillReads) {
  const std::uint8_t b[8] = {0x42, 0x01, 0, 0, 0, 0, 0, 0};  // 1/256 * 16^2
  EXPECT_EQ(gds::DecodeReal8(b), 1.0);
}

}  // namespace
