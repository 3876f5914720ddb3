// title_fixture.h - the scripted console in the work area with a scratch
// directory made current, the label settings at their start-up values, and
// helpers to read back what a label file holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/regions.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "motion/range.h"
#include "state/job_state.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"
#include "title/label_file.h"
#include "title/label_settings.h"

namespace title_test {

// The keys typed at the six fields of the label dialog, in order.
struct Entry {
  std::string title = "\r", addDateTime = "\r", height = "\r", position = "\r", offset = "\r",
              reflect = "\r";
};

inline int Breaks = 0;  // key waits that found no key left
inline void OnKeyboardBreak() { ++Breaks; }

class TitleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::StartWorkingScreen(regions_);
    host::ClearFaults();
    host::SetKeyboardBreakHandler(OnKeyboardBreak);
    Breaks = 0;
    Counters = JobCounters{};
    Counters.JobNumber = 1;
    XYRangePercent = 0;
    ComputeXYRange();
    ResetLabelSettings(LabelSettings);
    ASSERT_TRUE(dir_.ok());
    host::GetCurrentDirectory(startDir_);
    ASSERT_EQ(host::ChangeDirectory(dir_.Path()), 0);
  }
  void TearDown() override {
    host::ClearFaults();
    host::SetKeyboardBreakHandler(nullptr);
    if (LabelSettings.LabelFile.IsOpen()) LabelSettings.LabelFile.Close();
    ReleaseArmedLabel();
    Regions = nullptr;
    XYRangePercent = 0;
    ComputeXYRange();
    host::ChangeDirectory(startDir_);
  }

  // Each string is pushed as one burst of typing.
  static void Keys(std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys) host::PushKeys(k);
  }

  // Row r (from 1) of the work area, without its trailing blanks.
  static std::string WorkRow(int r) { return test_support::TrimRight(test_support::WorkAreaRow(r)); }
  // Row 1 of the message lines, where program errors appear.
  static std::string MessageRow() { return test_support::TrimRight(test_support::MessageLine()); }

  // Renders LabelSettings into a scratch file and returns what it holds.
  std::string Render(LabelSettingsRecord& s) {
    const std::string name = dir_.File("render.lbl");
    s.LabelFile.Assign(name);
    EXPECT_EQ(s.LabelFile.Rewrite(), 0);
    RenderLabel(s);
    EXPECT_EQ(s.LabelFile.Close(), 0);
    return dir_.Read("render.lbl");
  }

  test_support::TempDir dir_{"title"};
  ScreenRegions regions_;
  PathText startDir_;
};

// The dots of rendered records, in counts (a data unit is 0.4 count; the
// tests use even counts, which the data units hold exactly).
using Dots = std::vector<std::pair<long, long>>;
inline Dots DotsOf(const std::string& records) {
  Dots dots;
  std::size_t at = 0;
  while ((at = records.find('X', at)) != std::string::npos) {
    char* end = nullptr;
    long x = std::strtol(records.c_str() + at + 1, &end, 10);
    long y = std::strtol(end + 1, &end, 10);  // skips the Y
    dots.emplace_back(x * 2 / 5, y * 2 / 5);
    at = static_cast<std::size_t>(end - records.c_str());
  }
  return dots;
}

}  // namespace title_test
