// screen_fixture.h - the scripted console with the working screen regions, a
// scratch directory made current, and a record of waits that found no key.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/regions.h"
#include "host/console.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "state/job_state.h"
#include "state/record.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"

namespace datafile_test {

// A key wait with no key left lands here instead of ending the program; the
// wait then sees ^C. `BreakSnapshotRow` names a screen row to keep as it
// stood at the first such wait.
inline int Breaks = 0;
inline int BreakSnapshotRow = 0;
inline std::string BreakSnapshot;
inline void OnKeyboardBreak() {
  if (Breaks++ == 0 && BreakSnapshotRow > 0) BreakSnapshot = host::RowText(BreakSnapshotRow);
}

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::StartWorkingScreen(regions_);
    host::ClearFaults();
    host::SetKeyboardBreakHandler(OnKeyboardBreak);
    Breaks = 0;
    BreakSnapshotRow = 0;
    BreakSnapshot.clear();
    SwitchQ = false;
    LineDone = EndOfData = EndOfFile = false;
    Counters = JobCounters{};
    host::GetCurrentDirectory(startDir_);
    ASSERT_EQ(host::ChangeDirectory(dir_.Path()), 0);
  }
  void TearDown() override {
    host::ClearFaults();
    host::SetKeyboardBreakHandler(nullptr);
    for (FileSlot* s : {&DataFile, &JobLog}) {
      if (s->File.IsOpen()) s->File.Close();
      s->IsOpen = false;
    }
    Regions = nullptr;
    SwitchQ = false;
    host::ChangeDirectory(startDir_);
  }

  // The work-area rows that lines ended by a line end fill: a long line wraps
  // at the region's width, and one that fills its last row exactly leaves an
  // empty row after it.
  static std::vector<std::string> Layout(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
      std::size_t at = 0;
      do {
        rows.push_back(test_support::Padded(line.substr(at, 59)));
        at += 59;
      } while (at <= line.size());
    }
    return rows;
  }
  // Compares the work area from row 1 with the layout of `lines`; the cursor
  // stands on the row after them.
  static void ExpectWorkArea(const std::vector<std::string>& lines) {
    const std::vector<std::string> rows = Layout(lines);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(test_support::WorkAreaRow(static_cast<int>(r + 1)), rows[r]) << "row " << r + 1;
    }
    EXPECT_EQ(host::CursorRow(), static_cast<int>(rows.size() + 1));
  }

  test_support::TempDir dir_{"datafile"};
  ScreenRegions regions_;
  PathText startDir_;
};

}  // namespace datafile_test
