// render_label_test.cpp - the dots of a label: layout, placement, reflection,
// pitch, the 16-bit offsets, the oversizing percentage and label file names.
#include <gtest/gtest.h>

#include <string>

#include "console/errors.h"
#include "title/label_file.h"
#include "title/title_fixture.h"

namespace {

using title_test::Dots;
using title_test::DotsOf;

class RenderLabelTest : public title_test::TitleFixture {
 protected:
  void SetUp() override {
    TitleFixture::SetUp();
    s_.LabelText = "Job #1";
    s_.CellX = 8000;  // as the dialog leaves it
  }
  LabelSettingsRecord& s_ = LabelSettings;
};

TEST_F(RenderLabelTest, DefaultsGiveTheLetterJFirstAndNeedFourPercent) {
  const std::string records = Render(s_);
  EXPECT_EQ(records.substr(0, records.find("\r\n") + 2),
            "X22450Y-900H100W100A0;X22350Y-900;X22250Y-900;X22150Y-900;\r\n");
  EXPECT_EQ(s_.LabelExposures, 126);
  EXPECT_EQ(DotsOf(records).size(), 126u);
  // Only rows holding dots become lines: J 7, o 5, b 7, blank 0, # 7, 1 7.
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = records.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 33u);
  long lowest = 0;
  for (auto& d : DotsOf(records)) lowest = std::min(lowest, d.second);
  EXPECT_EQ(lowest, -600);
  EXPECT_EQ(s_.OversizePercent, 4);  // 60000 div 16000 = 3, odd
  EXPECT_EQ(s_.CellX, 8000 + 6 * 8 * 20 - 6 * 16 * 20);
  EXPECT_EQ(MessageRow(), "");
}

// Every placement and reflection, checked on the first dot and on all dots
// against the bottom placement: reflection first, then placement.
TEST_F(RenderLabelTest, PlacementAndReflectionMoveEveryDot) {
  const Dots bottom = DotsOf(Render(s_));
  struct Case {
    char position;
    bool reflect;
    const char* first;
  };
  const Case cases[] = {
      {'B', false, "X22450Y-900H100"}, {'T', false, "X17550Y40900H100"},
      {'R', false, "X-900Y17550H100"}, {'L', false, "X40900Y22450H100"},
      {'B', true, "X17550Y-900H100"},  {'T', true, "X22450Y40900H100"},
      {'R', true, "X-900Y22450H100"},  {'L', true, "X40900Y17550H100"},
  };
  const long r = 16000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.position) + (c.reflect ? " reflected" : ""));
    s_.CellX = 8000;
    s_.LabelPosition = c.position;
    s_.Reflect = c.reflect;
    const std::string records = Render(s_);
    EXPECT_EQ(records.substr(0, std::string(c.first).size()), c.first);
    Dots expected;
    for (auto [x, y] : bottom) {
      if (c.reflect) x = r - x;
      switch (c.position) {
        case 'T': expected.emplace_back(r - x, r - y); break;
        case 'R': expected.emplace_back(y, r - x); break;
        case 'L': expected.emplace_back(r - y, x); break;
        default: expected.emplace_back(x, y); break;
      }
    }
    EXPECT_EQ(DotsOf(records), expected);
  }
}

// Placed at the top or the left, the default label lies beyond the upper end
// of the stage; the note asks for the widening that brings it back.
TEST_F(RenderLabelTest, OversizingCountsTheUpperEndsToo) {
  const char positions[] = {'B', 'T', 'R', 'L'};
  for (char p : positions) {
    s_.CellX = 8000;
    s_.LabelPosition = p;
    Render(s_);
    EXPECT_EQ(s_.OversizePercent, 4) << p;  // 600 counts past an edge each time
  }
}

TEST_F(RenderLabelTest, NegativePitchTurnsTheLabelHalfAboutItsCentre) {
  const Dots upright = DotsOf(Render(s_));
  s_.CellX = 8000;
  s_.DotPitch = -20;
  const std::string records = Render(s_);
  EXPECT_EQ(records.substr(0, 23), "X17550Y-1600H100W100A0;");  // aperture still positive
  Dots turned;
  for (auto [x, y] : upright) turned.emplace_back(16000 - x, 2 * -500 - y);
  EXPECT_EQ(DotsOf(records), turned);
  EXPECT_EQ(s_.LabelExposures, 126);
}

TEST_F(RenderLabelTest, BlankLabelHasNoRecordsAndNeedsNoWidening) {
  s_.LabelText = "      ";
  EXPECT_EQ(Render(s_), "");
  EXPECT_EQ(s_.LabelExposures, 0);
  EXPECT_EQ(s_.OversizePercent, 0);
}

TEST_F(RenderLabelTest, WidenedRangeStartsTheExtremesAtItsLimits) {
  XYRangePercent = 3;
  ComputeXYRange();  // -480 .. 16480
  s_.LabelText = "   ";
  Render(s_);
  EXPECT_EQ(s_.OversizePercent, 4);  // q = 3, odd
  s_.LabelText = "Job #1";
  s_.CellX = 8000;
  s_.LabelYOffset = 2000;  // wholly inside the stage
  Render(s_);
  EXPECT_EQ(s_.OversizePercent, 4);
}

TEST_F(RenderLabelTest, OversizePercentRoundsOddUpToEven) {
  struct Case {
    long minX, minY, maxX, maxY;
    int percent;
  };
  const Case cases[] = {
      {0, 0, 16000, 16000, 0},      {-1, 0, 16000, 16000, 0},     {-160, -10, 16000, 16000, 2},
      {-480, 0, 16000, 16000, 4},   {0, -640, 16000, 16000, 4},   {-100, -800, 16000, 16000, 6},
      {0, 0, 16801, 16000, 6},      {0, 0, 16000, 17600, 10},     {0, -3000000000L, 16000, 16000, 32767},
  };
  for (const Case& c : cases) {
    ComputeOversize(LabelSettings, c.minX, c.minY, c.maxX, c.maxY);
    EXPECT_EQ(LabelSettings.OversizePercent, c.percent) << c.minX << " " << c.minY << " " << c.maxX << " " << c.maxY;
  }
}

// The offsets from the cell centre and the advance between cells are 16-bit
// products: with a pitch of 5000, 7 x 5000 wraps to -30536 and 16 x 5000 to
// 14464. Such dots lie beyond what a 5-character field holds, so the file is
// reported as invalid data.
TEST_F(RenderLabelTest, HugePitchWrapsItsProductsAndIsReportedInvalid) {
  s_.LabelText = "B";
  s_.DotPitch = 5000;
  const std::string records = Render(s_);
  // CellX = 8000 + 8 x 5000 = 48000; k = 0 gives 48000 - 30536 = 17464.
  EXPECT_EQ(records.substr(0, 13), "X43660Y-77590") << records.substr(0, 40);
  EXPECT_EQ(s_.CellX, 48000 - 14464);
  EXPECT_EQ(MessageRow(), " ** PG Error 9 : Title file [[13] Invalid data]");
}

TEST_F(RenderLabelTest, FieldLimitsAreTheFiveCharacterValues) {
  // -3999 counts is -9997 units, -4000 is -10000; 39999 is 99997, 40000 is 100000.
  struct Case {
    std::int32_t yOffset;
    bool invalid;
  };
  // The dots of '.' lie 3 and 5 pitches (60 and 100 counts) below the offset.
  const Case cases[] = {{-3899, false}, {-3900, true}, {40059, false}, {40060, true}};
  s_.LabelText = ".";
  for (const Case& c : cases) {
    ReportPgError(PgError::None, 0);
    s_.CellX = 8000;
    s_.LabelYOffset = c.yOffset;
    Render(s_);
    EXPECT_EQ(MessageRow().find("[[13] Invalid data]") != std::string::npos, c.invalid) << c.yOffset;
  }
}

TEST(IsLabelFileName, BaseStartsJobUnderscoreAndExtensionIsLbl) {
  struct Case {
    const char* name;
    bool label;
  };
  const Case cases[] = {
      {"/MASKS/JOB_0001.LBL", true},  {"JOB_0001.LBL", true},       {"JOB_.LBL", true},
      {"/MASKS/JOB1.LBL", false},     {"/MASKS/JOB_0001.DAT", false}, {"/MASKS/job_0001.lbl", false},
      {"/JOB_0001.LBL/PAT.DAT", false}, {"/MASKS/JOB_0001.LBL.BAK", false}, {"JOB.LBL", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLabelFileName(c.name), c.label) << c.name;
}

}  // namespace
