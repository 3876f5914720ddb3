// job_log_test.cpp - the job log entry as the file holds it, a log that
// cannot be opened, and write and close failures reported once per group.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/regions.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "motion/range.h"
#include "records/job_log.h"
#include "state/job_state.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"

namespace {

using test_support::CrLfLines;
using test_support::ReadAll;
using test_support::TempDir;
using test_support::TrimRight;
using test_support::WriteAll;
using Lines = std::vector<std::string>;

const std::string Stars(37, '*');
// These two times match the clock set in SetUp and the one set in EndJob.
const std::string Started = "   Job started : 14:03:59 1997-Mar-05";
const std::string Ended = "   Job ended   : 14:20:07 1997-Mar-05";
const std::string DiskFullReport = " ** PG Error 3 : Log file [[101] Disk write error (full)]";

// Message line 1 without its trailing blanks.
std::string MessageLine() { return TrimRight(test_support::MessageLine()); }

// The log is opened by a bare file name, so each test works inside its own temporary directory.
// The counts, options and clock set here fix the exact text that Header and Totals expect.
class JobLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    test_support::StartWorkingScreen(regions_);
    host::ClearFaults();
    // Remembered so that TearDown can leave the temporary directory again.
    ASSERT_EQ(host::GetCurrentDirectory(startDir_), 0);
    ASSERT_EQ(host::ChangeDirectory(dir_.Path()), 0);
    InitFileSlot(JobLog, "KESTREL.LOG");
    DataFile.Name = dir_.File("Masks/Pat1.dat");
    Mirrored = false;
    XYRangePercent = 0;
    XOffset = 0;
    YOffset = 0;
    Counters = JobCounters{};
    Counters.ExposuresMade = 12;
    Counters.FormatErrors = 2;
    SetClock(14, 3, 59);
  }
  void TearDown() override {
    // Faults go first, so that a leftover one cannot hit the close below.
    host::ClearFaults();
    if (JobLog.File.IsOpen()) JobLog.File.Close();
    JobLog.IsOpen = false;
    Regions = nullptr;
    // The clock was given a pointer to the member clock_, which is about to be destroyed.
    host::SetFixedClock(nullptr);
    host::ChangeDirectory(startDir_);
    Mirrored = false;
    XYRangePercent = 0;
    XOffset = 0;
    YOffset = 0;
  }

  void SetClock(int h, int m, int s) {
    clock_ = host::DateTime{1997, 3, 5, h, m, s};
    host::SetFixedClock(&clock_);
  }
  // The job end as the job loop runs it: totals to the console, then to the
  // log while it is open, then the close.
  void EndJob() {
    WriteJobTotals(host::ConsoleOutput());
    if (JobLog.IsOpen) WriteJobTotals(JobLog.File);
    // Moves the clock on between the totals and the close, so the ended line must take its time
    // from the close and not reuse the start.
    SetClock(14, 20, 7);
    CloseJobLog(JobLog);
  }
  std::string LogPath() const { return dir_.File("KESTREL.LOG"); }
  Lines Log() const { return CrLfLines(ReadAll(LogPath())); }
  Lines Header() const {
    return {"", Stars, "-- Processing file " + dir_.File("Masks/Pat1.dat"), Started};
  }
  // The figures are those set in SetUp. Its five lines, like the four of Header, are also what the
  // skip counts of the write failure test are built on.
  static Lines Totals() {
    return {"", "", " ++++ Total exposures made    = 12", " ++++ Data file format errors = 2", ""};
  }
  static Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  TempDir dir_{"records"};
  ScreenRegions regions_;
  PathText startDir_;
  host::DateTime clock_{};
};

// The earlier line has to survive: a job appends to an existing log. The option lines follow the
// start time, and a fault reported while the log is open lands between header and totals.
TEST_F(JobLogTest, FullEntryOfAMirrorJobAppendedToEarlierOnes) {
  WriteAll(LogPath(), "earlier entry\r\n");
  Mirrored = true;
  XYRangePercent = 3;
  OpenJobLog(JobLog);
  ASSERT_TRUE(JobLog.IsOpen);
  ReportPgError(PgError::YMovedDuringX, 0);  // a position fault while the job runs
  EndJob();

  EXPECT_FALSE(JobLog.IsOpen);
  // The string with the range is split after \xF1 because a hex escape takes in every hex digit
  // that follows, and the 3 would become part of it.
  EXPECT_EQ(Log(), Join({{"earlier entry"},
                         Header(),
                         {"++ mirror image generation", "++ allowing X-Y values \xF1" "3%",
                          " ** PG Error 4 : Y-axis moved during X-axis positioning"},
                         Totals(),
                         {Ended, Stars}}));
  EXPECT_EQ(host::RecordedTones().size(), 1u);  // the position fault's only
}

// At 4000 counts to the inch, 400 gives 0.10000 and -200 gives -0.05000. One nonzero axis is
// enough for the line to appear, and it then shows both; with both at zero there is no line at
// all.
TEST_F(JobLogTest, AnXYOffsetIsLoggedWithBothValuesInInches) {
  struct Case {
    std::int32_t x, y;  // counts
    bool mirrored;
    Lines options;      // the header lines after "Job started"
  } cases[] = {
      {0, 0, false, {}},  // no offset: the header of old
      {400, -200, false, {"++ X-Y stage offset : ( 0.10000,-0.05000)"}},
      {0, 1, false, {"++ X-Y stage offset : ( 0.00000, 0.00025)"}},  // one axis: both shown
      {-16000, 0, true, {"++ mirror image generation", "++ X-Y stage offset : (-4.00000, 0.00000)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    // Each case compares the whole file, so the entry of the case before must go.
    std::filesystem::remove(LogPath());
    XOffset = c.x;
    YOffset = c.y;
    Mirrored = c.mirrored;
    // EndJob left the clock at the ending time, while Header expects the starting one.
    SetClock(14, 3, 59);
    OpenJobLog(JobLog);
    ASSERT_TRUE(JobLog.IsOpen);
    EndJob();
    EXPECT_EQ(Log(), Join({Header(), c.options, Totals(), {Ended, Stars}}));
  }
}

// A missing file makes the append fail, which is normal for a first job: the log is then created,
// with neither a message nor a tone.
TEST_F(JobLogTest, FirstJobInADirectoryCreatesTheLogSilently) {
  OpenJobLog(JobLog);
  EXPECT_TRUE(JobLog.IsOpen);
  EXPECT_EQ(JobLog.Mode, 'O');
  EndJob();
  EXPECT_EQ(Log(), Join({Header(), Totals(), {Ended, Stars}}));
  EXPECT_EQ(MessageLine(), "");
  EXPECT_TRUE(host::RecordedTones().empty());
}

TEST_F(JobLogTest, TotalsOnTheConsole) {
  host::ResetScreen();
  Counters.ExposuresMade = 1234567;
  Counters.FormatErrors = -32768;  // a wrapped count is shown signed
  WriteJobTotals(host::ConsoleOutput());
  const Lines rows = {"", "", " ++++ Total exposures made    = 1234567",
                      " ++++ Data file format errors = -32768", "", ""};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Padding to the full 80 columns also checks that nothing else stands on the row.
    EXPECT_EQ(host::RowText(static_cast<int>(i) + 1), rows[i] + std::string(80 - rows[i].size(), ' '))
        << "row " << i + 1;
  }
  // Five lines were written from the top, which leaves the cursor at the start of the sixth.
  EXPECT_EQ(host::CursorRow(), 6);
}

TEST_F(JobLogTest, ALogThatCannotBeOpenedIsReportedOnceAndTheJobRunsOn) {
  struct Case {
    const char* what;
    bool directoryInTheWay;
    std::string report;
  };
  const Case cases[] = {
      // Append finds no file (2); the create is refused: the second code is shown.
      {"write-protected", false, " ** PG Error 3 : Log file [[19] Disk write-protected]"},
      {"a directory by that name", true, " ** PG Error 3 : Log file [[5] File access denied]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a directory under this name, which a plain remove could not
    // delete if it held anything.
    std::filesystem::remove_all(LogPath());
    if (c.directoryInTheWay) {
      std::filesystem::create_directory(LogPath());
    } else {
      // Code 19 for one open, after letting one pass. The first open is the append, which fails by
      // itself for want of a file; the fault then hits the create.
      host::InjectFault(host::FaultOp::Open, 19, 1, 1);
    }
    host::ClearRecordedTones();
    host::ResetScreen();
    regions_.Select(1);

    OpenJobLog(JobLog);
    EXPECT_FALSE(JobLog.IsOpen);
    EXPECT_EQ(MessageLine(), c.report);
    EXPECT_EQ(host::RecordedTones().size(), 1u);

    EndJob();  // totals on the console only; the close does nothing
    // Still the single tone from the open: ending a job without a log reports nothing further.
    EXPECT_EQ(host::RecordedTones().size(), 1u);
    EXPECT_NE(host::ScreenText().find(" ++++ Total exposures made    = 12"), std::string::npos);
    EXPECT_EQ(std::filesystem::is_regular_file(LogPath()), false);
    host::ClearFaults();
  }
}

// The lines of a group are written until one fails; the rest of that group is dropped, one report
// is made, and the next group starts afresh. Only one write is made to fail, so the report itself
// still gets into the log, at the place where the group broke off.
TEST_F(JobLogTest, AWriteFailureSkipsTheRestOfItsGroupAndIsReportedOnce) {
  // Writes in order: the header's 4 lines, the console totals' 5, the log
  // totals' 5, the ended lines' 2. The report's own copy goes into the log.
  struct Case {
    const char* what;
    int skip;
    Lines log;
  };
  const Lines h = Header(), t = Totals(), e = {Ended, Stars};
  // Each skip is the number of writes that succeed first. With 4 + 2 the third console line fails,
  // so the log totals are complete and the report stands before them. With 4 + 5 the first log
  // total fails and none of its five lines appear. With 4 + 5 + 5 the first ended line fails, and
  // the report is the last line of the log.
  const Case cases[] = {
      {"header, first line", 0, Join({{DiskFullReport}, t, e})},
      {"header, third line", 2, Join({{h[0], h[1]}, {DiskFullReport}, t, e})},
      {"console totals", 4 + 2, Join({h, {DiskFullReport}, t, e})},
      {"log totals", 4 + 5, Join({h, {DiskFullReport}, e})},
      {"ended lines", 4 + 5 + 5, Join({h, t, {DiskFullReport}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(LogPath());
    host::ClearRecordedTones();
    SetClock(14, 3, 59);
    host::InjectFault(host::FaultOp::Write, 101, 1, c.skip);
    OpenJobLog(JobLog);
    ASSERT_TRUE(JobLog.IsOpen);  // the log stays open after a failed write
    EndJob();
    EXPECT_FALSE(JobLog.IsOpen);
    EXPECT_EQ(Log(), c.log);
    // The count was cleared for this case, so one tone means one report, however many lines of the
    // group were lost.
    EXPECT_EQ(host::RecordedTones().size(), 1u);
    EXPECT_EQ(MessageLine(), DiskFullReport);
    host::ClearFaults();
  }
}

TEST_F(JobLogTest, AFailedCloseIsReportedWithItsCode) {
  OpenJobLog(JobLog);
  host::InjectFault(host::FaultOp::Close, 29);
  EndJob();
  // The slot counts as closed even though the close failed, so nothing tries to write to it again.
  EXPECT_FALSE(JobLog.IsOpen);
  EXPECT_EQ(MessageLine(), " ** PG Error 3 : Log file [[29] Write fault]");
  EXPECT_EQ(host::RecordedTones().size(), 1u);
  // The entry is complete and the report is missing from it: a failed close shows only on the
  // message line.
  EXPECT_EQ(Log(), Join({Header(), Totals(), {Ended, Stars}}));
}

}  // namespace
