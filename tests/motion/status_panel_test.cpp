// status_panel_test.cpp - the side panel as it shows on the screen, and its cache.
#include <gtest/gtest.h>

#include <string>

#include "console/regions.h"
#include "host/console.h"
#include "motion/axis_registers.h"
#include "motion/status_panel.h"
#include "state/job_state.h"
#include "support/screen_rows.h"

namespace {

class StatusPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::StartWorkingScreen(regions_);
    ResetTickState();
    // Without this, a value cached by an earlier test would pass for unchanged and not be painted.
    ResetPanelCache();
    ResetAxisRegisters();
    // ResetAxisRegisters keeps the stage position, so both counters are zeroed by hand.
    Axes.xcur = 0;
    Axes.ycur = 0;
    Counters = JobCounters{};
  }
  // Done before the fixture and its regions_ are destroyed.
  void TearDown() override { Regions = nullptr; }

  // Row r of the panel (region 3: columns 62..78 from screen row 2).
  static std::string PanelRow(int r) { return host::RowText(r + 1).substr(61, 17); }
  // The text may have at most 17 characters; a longer one would make the unsigned count wrap and
  // append throw.
  static std::string Padded(std::string s) { return s.append(17 - s.size(), ' '); }
  static std::string Blank() { return std::string(17, ' '); }
  // A value written at a column of a row the panel's clearing left blank.
  static std::string At(int column, std::string value) {
    return Padded(std::string(static_cast<std::size_t>(column - 1), ' ') + value);
  }

  ScreenRegions regions_;
};

TEST_F(StatusPanelTest, DrawShowsLabelsWithZeroes) {
  DrawStatusPanel();
  const std::pair<int, std::string> rows[] = {
      {1, "exposure:    0"}, {2, ""},  {3, "xcur: 0.00000"}, {4, "xdes: 0.00000"},
      {6, "ycur: 0.00000"},  {7, "ydes: 0.00000"}, {9, "hcur: 0.00000"}, {10, "hdes: 0.00000"},
      {12, "wcur: 0.00000"}, {13, "wdes: 0.00000"}, {14, ""}, {15, "acur:    0"},
      {16, "ades:    0"},     {17, ""},
  };
  for (const auto& [row, text] : rows) EXPECT_EQ(PanelRow(row), Padded(text)) << row;
  // Drawing in region 3 has to end with region 1 selected again, where other output goes on.
  EXPECT_EQ(Regions->Current, 1);
}

// Lengths are shown in inches at 4000 counts to the inch, so 481 counts give 0.12025 and -32768
// gives -8.19200. Angles have 6 counts to the degree and are shown whole: 541 / 6 is 90.17, shown
// as 90.
TEST_F(StatusPanelTest, ValueFormats) {
  Counters.ExposuresMade = 12345;
  Axes.xcur = -800;
  Axes.ycur = 16000;
  Axes.hcur = 1;
  Axes.wcur = 481;
  Axes.acur = 541;
  Axes.xdes = -32768;
  Axes.ades = 3;
  Axes.hdes = 2;
  Axes.wdes = 0;
  Axes.ydes = 9;
  DrawStatusPanel();
  // Passing true paints the values whether or not the cache holds them already.
  ShowCurrent(true);
  ShowDesired(true);
  EXPECT_EQ(PanelRow(1), Padded("exposure:12345"));
  EXPECT_EQ(PanelRow(3), Padded("xcur:-0.20000"));
  EXPECT_EQ(PanelRow(4), Padded("xdes:-8.19200"));
  EXPECT_EQ(PanelRow(6), Padded("ycur: 4.00000"));
  EXPECT_EQ(PanelRow(7), Padded("ydes: 0.00225"));
  EXPECT_EQ(PanelRow(9), Padded("hcur: 0.00025"));
  EXPECT_EQ(PanelRow(10), Padded("hdes: 0.00050"));
  EXPECT_EQ(PanelRow(12), Padded("wcur: 0.12025"));
  EXPECT_EQ(PanelRow(15), Padded("acur:   90"));
  EXPECT_EQ(PanelRow(16), Padded("ades:    0"));
}

// At 6 counts to the degree, 3, 9, 15 and 21 counts are 0.5, 1.5, 2.5 and 3.5 degrees, which go to
// the even neighbours 0, 2, 2 and 4. For -3 counts the result is a plain 0 without a minus sign.
TEST_F(StatusPanelTest, AnglesRoundHalfToEven) {
  const std::pair<int, const char*> cases[] = {
      {3, "  0"}, {9, "  2"}, {15, "  2"}, {21, "  4"}, {4, "  1"}, {-3, "  0"}, {-9, " -2"}, {535, " 89"}};
  for (auto [counts, shown] : cases) {
    Axes.acur = static_cast<std::int16_t>(counts);
    ShowCurrent(true);
    EXPECT_EQ(PanelRow(15).substr(7, 3), shown) << counts;
  }
}

TEST_F(StatusPanelTest, RefreshPaintsOnlyWhatChanged) {
  Axes.xcur = 400;
  Axes.xdes = 800;
  // This first pair of refreshes paints the values and fills the cache.
  ShowCurrent(false);
  ShowDesired(false);
  // Wipes the screen but not the cache, so whatever shows up afterwards must have been painted by
  // a later call.
  regions_.ClearRegion(3);
  ShowCurrent(false);
  ShowDesired(false);
  for (int r = 1; r <= 16; ++r) EXPECT_EQ(PanelRow(r), Blank()) << r;

  Axes.ycur = -4;
  ShowCurrent(false);
  // Only the value comes back, from column 6; the label was wiped with the region and a refresh
  // does not write labels.
  EXPECT_EQ(PanelRow(6), At(6, "-0.00100"));
  EXPECT_EQ(PanelRow(3), Blank());
  EXPECT_EQ(Regions->Current, 1);

  ShowDesired(true);
  EXPECT_EQ(PanelRow(4), At(6, " 0.20000"));
  EXPECT_EQ(PanelRow(3), Blank()) << "desired values only";
  ShowCurrent(true);
  for (int r : {1, 3, 6, 9, 12, 15}) EXPECT_NE(PanelRow(r), Blank()) << r;
  EXPECT_EQ(PanelRow(3), At(6, " 0.10000"));
  // The exposure count has five places, starting at column 10.
  EXPECT_EQ(PanelRow(1), At(10, "    0"));
}

// After a cache reset, 32767 compares as already shown, so a register holding it is skipped until
// it changes or a paint is forced. The registers at 0 differ from the cache and are painted.
TEST_F(StatusPanelTest, ValueOf32767IsNotPaintedByTheFirstRefresh) {
  Axes.xcur = 32767;
  Axes.ades = 32767;
  ResetPanelCache();
  ShowCurrent(false);
  ShowDesired(false);
  EXPECT_EQ(PanelRow(3), Blank());
  EXPECT_EQ(PanelRow(16), Blank());
  EXPECT_EQ(PanelRow(6), At(6, " 0.00000"));
  EXPECT_EQ(PanelRow(7), At(6, " 0.00000"));
}

}  // namespace
