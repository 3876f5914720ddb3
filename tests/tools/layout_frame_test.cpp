// layout_frame_test.cpp - the layout's frame read from the converter's
// header, and stage coordinates mapped back into the layout's units: the
// magnification, the placement, the unit and the rounding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check/layout_frame.h"

namespace {

constexpr const char* Signature = "\" Pattern data written by kestrel-fracture";

TEST(LayoutFrame, StageCoordinatesInTheLayoutsUnits) {
  // Counts per unit num/den: 1 nm at magnification 2540 is 2/5 count, at
  // 2540.5 it is 5081/12700; 1 um at 1 is 20/127; 10 nm at 1270 is 2.
  const struct {
    const char* name;
    std::int64_t num, den, origin;
    std::int64_t v, grid;  // v / grid counts on the stage
    bool fits;
    std::int32_t want;  // database units
  } cases[] = {
      {"the origin itself", 2, 5, 5000, 10000, 2, true, 0},
      {"two counts are five nanometres", 2, 5, 5000, 10004, 2, true, 5},
      {"below the origin", 2, 5, 5000, 9996, 2, true, -5},
      {"a half count rounds to the nearest unit", 2, 5, 5000, 10001, 2, true, 1},
      {"2.5 units go up", 2, 5, 5000, 10002, 2, true, 3},
      {"-2.5 units go up too", 2, 5, 5000, 9998, 2, true, -2},
      {"a magnification with decimals", 5081, 12700, 0, 2, 2, true, 2},
      {"a micrometre layout at magnification 1", 20, 127, 0, 4, 2, true, 13},
      {"a coarse unit: 2 counts each", 2, 1, 6000, 12000 + 8, 2, true, 2},
      {"whole counts", 2, 5, 0, 7, 1, true, 18},
      {"a negative placement", 2, 5, -3, 0, 1, true, 8},
      {"the stage's far corner", 2, 5, 0, 32000, 2, true, 40000},
      {"the largest GDSII coordinate", 1, 1, -2147467647, 16000, 1, true, 2147483647},
      {"one past it", 1, 1, -2147467648, 16000, 1, false, 0},
      {"an origin far away", 2, 5, std::int64_t{1} << 52, 0, 2, false, 0},
      {"a fine unit past 32 bits", 1, std::int64_t{1} << 36, 0, 2, 2, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutFrame f;
    f.CountsNum = c.num;
    f.CountsDen = c.den;
    std::int32_t got = -99;
    ASSERT_EQ(LayoutCoordinate(f, c.v, c.origin, c.grid, got), c.fits);
    if (c.fits) {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(LayoutFrame, ReadFromTheConvertersHeader) {
  const std::string unit = "\"" + DatabaseUnitLine(1e-9, 0.001, 2, 5);
  const std::string placed = "\" Placement: layout origin at X 1.25000, Y 0.50025 inch";
  const struct {
    const char* name;
    std::vector<std::string> lines;
    FrameFound found;
    std::int64_t x = 0, y = 0;
  } cases[] = {
      {"centred", {Signature, unit, "\" Placement: layout origin at X 1.25000, Y 1.25000 inch (centred)"},
       FrameFound::Found, 5000, 5000},
      {"placed on an odd count", {Signature, "\" Source: a.gds", unit, "\" Magnification: 2540", placed},
       FrameFound::Found, 5000, 2001},
      {"placed off the stage", {Signature, unit, "\" Placement: layout origin at X -0.00025, Y -12.00000 inch"},
       FrameFound::Found, -1, -48000},
      {"a hand-written file", {"\" my pads"}, FrameFound::NotConverted},
      {"no comment lines", {}, FrameFound::NotConverted},
      {"an older converter's header", {Signature, "\" Magnification: 2540", placed}, FrameFound::NoUnit},
      {"a unit cut short", {Signature, unit.substr(0, unit.size() - 2), placed}, FrameFound::Unreadable},
      {"a zero denominator", {Signature, "\" Database unit: 1e-09 m = 2/0 count (0.001 user unit)", placed},
       FrameFound::Unreadable},
      {"a negative unit", {Signature, "\" Database unit: -1e-09 m = 2/5 count (0.001 user unit)", placed},
       FrameFound::Unreadable},
      {"no placement", {Signature, unit}, FrameFound::Unreadable},
      {"a placement between counts", {Signature, unit, "\" Placement: layout origin at X 1.25010, Y 1.00000 inch"},
       FrameFound::Unreadable},
      {"a placement rounded to 4 places", {Signature, unit, "\" Placement: layout origin at X 1.2500, Y 1.0000 inch"},
       FrameFound::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameRead r = LayoutFrameOf(c.lines);
    EXPECT_EQ(r.Found, c.found) << r.Why;
    if (c.found != FrameFound::Found) {
      EXPECT_FALSE(r.Why.empty());
      continue;
    }
    EXPECT_EQ(r.Frame.MetersPerDb, 1e-9);
    EXPECT_EQ(r.Frame.UserUnitsPerDb, 0.001);
    EXPECT_EQ(r.Frame.CountsNum, 2);
    EXPECT_EQ(r.Frame.CountsDen, 5);
    EXPECT_EQ(r.Frame.OriginX, c.x);
    EXPECT_EQ(r.Frame.OriginY, c.y);
  }
}

// The unit line gives back the very doubles of the layout's UNITS record
// and the exact scale, however the layout wrote them.
TEST(LayoutFrame, TheUnitLineReadsBackExactly) {
  const struct {
    double meters, user;
    std::int64_t num, den;
    const char* line;
  } cases[] = {
      {1e-9, 0.001, 2, 5, " Database unit: 1e-09 m = 2/5 count (0.001 user unit)"},
      {2.54e-8, 0.0254, 4, 1, " Database unit: 2.54e-08 m = 4/1 count (0.0254 user unit)"},
      {1e-9 * (1 + 4e-16), 1e-3 / 3, 5081, 12700, nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = DatabaseUnitLine(c.meters, c.user, c.num, c.den);
    if (c.line != nullptr) {
      EXPECT_EQ(text, c.line);
    }
    const FrameRead r = LayoutFrameOf({Signature, "\"" + text, "\" Placement: layout origin at X 0.00000, Y 0.00000 inch"});
    ASSERT_EQ(r.Found, FrameFound::Found) << text;
    EXPECT_EQ(r.Frame.MetersPerDb, c.meters) << text;
    EXPECT_EQ(r.Frame.UserUnitsPerDb, c.user) << text;
    EXPECT_EQ(r.Frame.CountsNum, c.num);
    EXPECT_EQ(r.Frame.CountsDen, c.den);
  }
}

}  // namespace
