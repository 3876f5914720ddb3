// aperture_test.cpp - the aperture configurations at the start and end of a
// job, and one record exposed between them.
#include <gtest/gtest.h>

#include <string>

#include "motion/aperture.h"
#include "motion/positioning.h"
#include "motion_fixture.h"
#include "state/record.h"
#include "support/screen_rows.h"

namespace {

using motion_test::MachineTest;
using motion_test::ticks;
using test_support::Padded;
using test_support::WorkAreaRow;

class ApertureTest : public MachineTest {};

TEST_F(ApertureTest, InitialConfigurationEndsAtA4AndH481W481) {
  CurrentRecord = FlashRecord{};
  ConfigureInitialAperture();
  EXPECT_EQ(Axes.acur, 4);
  EXPECT_EQ(Axes.hcur, 481);
  EXPECT_EQ(Axes.wcur, 481);
  EXPECT_EQ(Axes.approachBias, -4);
  EXPECT_EQ(CurrentRecord.H, 481);
  EXPECT_EQ(CurrentRecord.W, 481);
  EXPECT_EQ(CurrentRecord.A, 0);
  // A runs from 541 down to 0 under the ramp: about 1250 ticks in all.
  EXPECT_GT(Elapsed(), 1150u);
  EXPECT_LT(Elapsed(), 1350u);
  // H and W passed through 497 and 496 on the way.
  bool at497 = false, at496 = false;
  for (const auto& t : ticks) {
    at497 = at497 || (t.hcur == 497 && t.wcur == 497 && t.acur == 0);
    at496 = at496 || (t.hcur == 496 && t.wcur == 496 && t.acur == 1);
  }
  EXPECT_TRUE(at497);
  EXPECT_TRUE(at496);
  EXPECT_EQ(WorkAreaRow(2), Padded(" -- Configuring initial aperture setting....done"));
  EXPECT_EQ(WorkAreaRow(3), Padded(""));
  EXPECT_EQ(host::CursorRow(), 4);
  EXPECT_EQ(host::CursorColumn(), 1);
}

TEST_F(ApertureTest, InitialConfigurationForcesTheCountersWhateverTheyWere) {
  Axes.acur = Axes.ades = 200;  // as an aborted job may leave them
  Axes.hcur = Axes.hdes = 37;
  Axes.wcur = Axes.wdes = 300;
  ResetAxisRegisters();
  Axes.acur = 17;
  ConfigureInitialAperture();
  EXPECT_EQ(Axes.acur, 4);
  EXPECT_EQ(Axes.hcur, 481);
  EXPECT_EQ(Axes.wcur, 481);
  EXPECT_GT(Elapsed(), 1150u) << "A started from 541, not from where it was";
}

TEST_F(ApertureTest, ARecordBetweenTheConfigurations) {
  ConfigureInitialAperture();
  // One record: H and W smaller and larger than 481, a new angle.
  Axes.xdes = 4000;
  Axes.ydes = 2000;
  Axes.hdes = 100;
  Axes.wdes = 490;
  Axes.ades = 60;
  ticks.clear();
  PositionAndFlash();
  VerifyAxes();
  EXPECT_EQ(Axes.hcur, 100);
  EXPECT_EQ(Axes.wcur, 490);
  EXPECT_EQ(Axes.acur, 60);
  EXPECT_EQ(host::RowText(22).substr(1, 59), std::string(59, ' ')) << "no fault";
  // W moved up: it overshot by 4 and made its last move downward.
  std::int16_t maxW = 0;
  for (const auto& t : ticks) maxW = std::max(maxW, t.wcur);
  EXPECT_EQ(maxW, 494);

  ConfigureFinalAperture();
  EXPECT_EQ(Axes.approachBias, 0);
  EXPECT_EQ(Axes.acur, 4);
  EXPECT_EQ(Axes.hcur, 481);
  EXPECT_EQ(Axes.wcur, 481);
  const int row = host::CursorRow();
  EXPECT_EQ(host::CursorColumn(), 1);
  EXPECT_EQ(WorkAreaRow(row - 2), Padded(" -- Configuring final aperture setting....done"));
  EXPECT_EQ(WorkAreaRow(row - 1), Padded(""));
}

}  // namespace
