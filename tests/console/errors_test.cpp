// errors_test.cpp - the program error report and the operating-system error texts.
#include <gtest/gtest.h>

#include <string>

#include "console/errors.h"
#include "console/regions.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "state/job_state.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"

namespace {

using test_support::MessageLine;

// The codes sit at the edges of the ranges and on the exceptions inside them: 53 has its own text
// among the network errors, and 91 and 163 fall just past a known code. The number is shown in
// brackets even when the text is undefined, up to 65535, the largest the parameter can hold.
TEST(DosErrorText, CodesRangesAndTheUndefined) {
  struct Case {
    std::uint16_t code;
    const char* text;
  };
  const Case cases[] = {
      {0, "[0] No errors"},
      {2, "[2] File not found"},
      {19, "[19] Disk write-protected"},
      {39, "[39] General failure"},
      {45, "[45] General failure"},
      {49, "[49] General failure"},
      {50, "[50] Network error"},
      {53, "[53] Bad network path"},
      {60, "[60] Network error"},
      {78, "[78] Network error"},
      {90, "[90] Required system component not installed"},
      {91, "[91] Undefined (see DOS guide)"},
      {102, "[102] File not assigned or not open"},
      {105, "[105] File not assigned or not open"},
      {106, "[106] Invalid numeric format"},
      {150, "[150] Disk is write protected"},
      {153, "[153] Disk error"},
      {158, "[158] Disk error"},
      {162, "[162] Hardware failure"},
      {163, "[163] Undefined (see DOS guide)"},
      {301, "[301] SHARE not memory resident"},
      {65535, "[65535] Undefined (see DOS guide)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorText(c.code).str(), c.text) << c.code;
}

using test_support::Padded;

// Sets up the working screen around its own regions_ and lends the tests a real job log. JobLog
// and Regions are globals, so TearDown closes a log that a failed test left open and clears
// Regions before regions_ is destroyed with the fixture.
class ReportPgErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::StartWorkingScreen(regions_);
  }
  void TearDown() override {
    if (JobLog.File.IsOpen()) JobLog.File.Close();
    JobLog.IsOpen = false;
    Regions = nullptr;
  }
  // A real log file in the job log's slot, opened directly.
  void OpenLog() {
    ASSERT_TRUE(dir_.ok());
    logPath_ = dir_.File("KESTREL.LOG");
    ASSERT_EQ(JobLog.File.Assign(logPath_), 0);
    ASSERT_EQ(JobLog.File.Rewrite(), 0);
    // Set last, once the file has really been opened, because a failed ASSERT above returns from
    // this helper early.
    JobLog.IsOpen = true;
  }
  // Closes the file before reading it back, so that text still held in a buffer is part of what
  // the test compares.
  std::string CloseLog() {
    JobLog.File.Close();
    JobLog.IsOpen = false;
    return test_support::ReadAll(logPath_);
  }
  ScreenRegions regions_;
  test_support::TempDir dir_{"errors"};
  std::string logPath_;
};

TEST_F(ReportPgErrorTest, MessagesWithTheirDetails) {
  struct Case {
    int code;
    std::int32_t detail;
    std::string message;
  };
  const Case cases[] = {
      {7, 0, " ** PG Error 7 : Job aborted by user <^C>"},
      {1, 768, " ** PG Error 1 : DIO-12 board not found at address $0300"},
      {8, 2, " ** PG Error 8 : Data file [[2] File not found]"},
      {8, 21, " ** PG Error 8 : Data file [[21] Drive not ready]"},
      {3, 5, " ** PG Error 3 : Log file [[5] File access denied]"},
      {9, 150, " ** PG Error 9 : Title file [[150] Disk is write protected]"},
      // Cut at 60, in the middle of the description and without the bracket.
      {8, 4, " ** PG Error 8 : Data file [[4] Too many open files or no ha"},
      {6, 90, " ** PG Error 6 : DOS error [[90] Required system component n"},
      // Exactly 60, the closing bracket last.
      {8, 83, " ** PG Error 8 : Data file [[83] Failure on critical error]"},
      {10, 99, " ** PG Error 10 : Required real-time clock missing"},
      // Codes past the table are reported, not read from beyond it.
      {11, 0, " ** PG Error 11 : Undefined program error"},
      {-1, 0, " ** PG Error -1 : Undefined program error"},
  };
  EXPECT_EQ(cases[3].message.size(), 49u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_LE(c.message.size(), 60u);
    test_support::StartWorkingScreen(regions_);
    ReportPgError(static_cast<PgError>(c.code), c.detail);
    // 59 characters on message line 1, the 60th on the first cell below.
    EXPECT_EQ(MessageLine(), Padded(c.message.substr(0, 59)));
    EXPECT_EQ(MessageLine(2), Padded(c.message.size() == 60 ? c.message.substr(59) : ""));
    ASSERT_EQ(host::RecordedTones().size(), 1u);
    EXPECT_EQ(host::RecordedTones()[0].hz, 300u);
    EXPECT_EQ(host::RecordedTones()[0].ms, 300u);
  }
}

// The 60th character takes the blank before the data file's name and goes
// with message line 1 however that is cleared.
TEST_F(ReportPgErrorTest, TheSixtiethCharacterStandsBeforeTheDataFileLine) {
  struct Clear {
    const char* how;
    void (*clear)(ScreenRegions&);
  } clears[] = {
      {"next report", [](ScreenRegions&) { ReportPgError(PgError::FlashNotDetected, 0); }},
      {"report 0", [](ScreenRegions&) { ReportPgError(PgError::None, 0); }},
      {"clear control", [](ScreenRegions&) { WriteMessage(1, 1, 2, "\x0c"); }},
      {"ClearLine", [](ScreenRegions& r) { r.ClearLine(1, 1, 2); }},
  };
  for (const Clear& c : clears) {
    SCOPED_TRACE(c.how);
    test_support::StartWorkingScreen(regions_);
    OpenLog();
    WriteMessage(1, 2, 2, "\x0c Data file : /data/MASK.DAT");
    ReportPgError(PgError::DataFile, 4);
    EXPECT_EQ(MessageLine(), " ** PG Error 8 : Data file [[4] Too many open files or no h");
    EXPECT_EQ(MessageLine(2), Padded("aData file : /data/MASK.DAT"));
    EXPECT_EQ(regions_.Current, 1);
    c.clear(regions_);
    EXPECT_EQ(MessageLine(2), Padded(" Data file : /data/MASK.DAT"));
    EXPECT_EQ(CloseLog().substr(0, 62), " ** PG Error 8 : Data file [[4] Too many open files or no ha\r\n");
  }
  // A first cell that holds something is never written over.
  test_support::StartWorkingScreen(regions_);
  WriteMessage(1, 2, 2, "/data/MASK.DAT");
  ReportPgError(PgError::DataFile, 4);
  EXPECT_EQ(MessageLine(2), Padded("/data/MASK.DAT"));
}

// Code zero wipes the message line but sounds no tone and adds no line to the log, which still
// holds only the earlier report.
TEST_F(ReportPgErrorTest, CodeZeroOnlyClearsTheLine) {
  OpenLog();
  ReportPgError(PgError::DataFile, 4);
  host::ClearRecordedTones();
  ReportPgError(PgError::None, 0);
  EXPECT_EQ(MessageLine(), std::string(59, ' '));
  EXPECT_TRUE(host::RecordedTones().empty());
  EXPECT_EQ(CloseLog(), " ** PG Error 8 : Data file [[4] Too many open files or no ha\r\n");
}

TEST_F(ReportPgErrorTest, CopiesTheLineToTheOpenJobLog) {
  OpenLog();
  ReportPgError(PgError::DataFile, 2);
  ReportPgError(PgError::FlashNotDetected, 0);
  // The second message is shorter than the first, so the padding proves that no tail of the old
  // text is left on the line.
  EXPECT_EQ(MessageLine(), Padded(" ** PG Error 2 : Flash not detected"));
  EXPECT_EQ(CloseLog(),
            " ** PG Error 8 : Data file [[2] File not found]\r\n"
            " ** PG Error 2 : Flash not detected\r\n");
  // A closed log gets nothing, and reporting still works.
  ReportPgError(PgError::AxesNotSet, 0);
  EXPECT_EQ(MessageLine(), Padded(" ** PG Error 5 : One or more axes not properly set"));
}

// Four characters are written from column 1, so the cursor must be back at column 5 afterwards.
// Writing "!" then proves that output really goes to the caller's region again, not just that the
// reported position is right.
TEST_F(ReportPgErrorTest, GivesTheCallersRegionAndCursorBack) {
  host::WriteText("*> P");
  ReportPgError(PgError::YMovedDuringX, 0);
  EXPECT_EQ(regions_.Current, 1);
  EXPECT_EQ(host::CursorColumn(), 5);
  EXPECT_EQ(host::CursorRow(), 1);
  host::WriteText("!");
  EXPECT_EQ(host::RowText(2).substr(1, 5), "*> P!");
  // The message region keeps the cursor after the message.
  regions_.Select(2);
  // The message region keeps its own cursor: column 56 follows a message of 55 characters.
  EXPECT_EQ(host::CursorColumn(), 56);
  EXPECT_EQ(host::CursorRow(), 1);
}

}  // namespace
