// job_checks_test.cpp - the suspend/abort check after a record and the
// "Press 'C' to continue" question, with scripted keys in virtual time.
#include <gtest/gtest.h>

#include <string>

#include "console/job_checks.h"
#include "console/regions.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "host/pc.h"
#include "support/screen_rows.h"

namespace {

using test_support::Padded;

// What a tick saw of one screen row while the foreground waited for a key.
struct Snapshot {
  std::uint64_t at = 0;
  int row = 0;
  bool taken = false;
  std::string text;
  std::uint8_t attr = 0;
  std::string messageLine;  // message line 1
  std::string below;        // the key notice's line below the screen
};
Snapshot snap;
host::InterruptHandler biosClock = nullptr;  // vector 8 at power-on; acknowledges the tick

void SnapshotTick() {
  biosClock();
  if (!snap.taken && host::TimerPeriods() >= snap.at) {
    snap.taken = true;
    snap.text = host::RowText(snap.row).substr(1, 59);
    snap.attr = host::CellAt(9, snap.row).attr;
    snap.messageLine = host::RowText(22).substr(1, 59);
    snap.below = host::StatusLineText(KeyNoticeLine);
  }
}

// Virtual time on the emulated PC, whose clock tick looks at the screen, and
// the working screen on the scripted console.
class JobChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetPc();
    host::StartTickSource(host::TickSource::Virtual);
    test_support::StartWorkingScreen(regions_);
    biosClock = host::GetVector(8);
    host::SetVector(8, &SnapshotTick);
    snap = Snapshot{};
    snap.at = ~0ull;
    breaks_ = 0;
    host::SetKeyboardBreakHandler([] { ++breaks_; });
    start_ = host::TimerPeriods();
  }
  void TearDown() override {
    host::SetKeyboardBreakHandler(nullptr);
    host::SetVector(8, biosClock);
    host::StopTickSource();
    Regions = nullptr;
    host::ResetPc();
  }
  std::uint64_t Elapsed() const { return host::TimerPeriods() - start_; }
  // The screen row of the work area's current line.
  static int ScreenRow() { return host::CursorRow() + 1; }
  static inline int breaks_ = 0;
  ScreenRegions regions_;
  std::uint64_t start_ = 0;
};

TEST_F(JobChecksTest, SuspendCheckKeys) {
  struct Case {
    const char* keys;
    bool aborted;
  };
  const Case cases[] = {
      {"", false},          // nothing typed: no wait
      {"\x03", true},       // ^C
      {"a", false},         // anything else is discarded
      {"\x1b[A", false},    // an extended key, both of its codes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    bool aborted = false;
    host::PushKeys(c.keys);
    SuspendCheck(aborted);
    EXPECT_EQ(aborted, c.aborted);
    EXPECT_FALSE(host::KeyAvailable());
  }
  EXPECT_EQ(Elapsed(), 0u);
  EXPECT_EQ(breaks_, 0);
}

TEST_F(JobChecksTest, SuspendedUntilASecondCtrlS) {
  host::WriteText("     1");  // the job's line counter
  const int row = ScreenRow();
  const std::uint64_t now = host::TimerPeriods();
  host::PushKeys("\x13");
  host::PushKeysAfter(now + 10, "\x03");     // ^C while suspended: discarded
  host::PushKeysAfter(now + 20, "q\x1b[B");  // so are other keys
  host::PushKeysAfter(now + 30, "\x13");
  snap.row = row;
  snap.at = now + 25;
  bool aborted = false;
  SuspendCheck(aborted);
  EXPECT_FALSE(aborted);
  EXPECT_GE(host::TimerPeriods(), now + 30);
  ASSERT_TRUE(snap.taken);
  EXPECT_EQ(snap.text, Padded("     1 --- Current job suspended --- "));
  EXPECT_EQ(snap.attr, 0x8F) << "blinking, high intensity";
  EXPECT_EQ(host::RowText(row).substr(1, 59), Padded("     1"));
  EXPECT_EQ(host::CursorColumn(), 8);
  EXPECT_EQ(host::TextAttr(), 0x07);
  EXPECT_EQ(breaks_, 0);
}

// While suspended the screen says how to go on: below it on a taller
// terminal, else on message line 1 when that holds nothing; gone on resuming.
TEST_F(JobChecksTest, ASuspendedJobSaysWhichKeysGoOn) {
  const std::string below = " Job suspended: ^S resumes it; ^S then ^C aborts it after one more record";
  const std::string onLine = " Suspended: ^S resumes; ^S then ^C aborts 1 record later";
  const std::string report = " ** PG Error 3 : Log file [[5] File access denied]";
  struct Case {
    int rows;  // of the terminal
    const char* messageLine;  // before the ^S
    std::string lineWhileSuspended, belowWhileSuspended;
  } cases[] = {
      {25, "", onLine, ""},
      {26, "", onLine, ""},  // one line below: not the notice's
      {40, "", "", below},
      {25, report.c_str(), report, ""},  // a report is never covered
      {40, report.c_str(), report, below},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + c.messageLine);
    host::SetHeadlessTerminalRows(c.rows);
    WriteMessage(1, 1, 2, std::string("\x0c") + c.messageLine);
    snap = Snapshot{};
    snap.row = ScreenRow();
    const std::uint64_t now = host::TimerPeriods();
    snap.at = now + 10;
    host::PushKeys("\x13");
    host::PushKeysAfter(now + 20, "\x13");
    bool aborted = false;
    SuspendCheck(aborted);
    ASSERT_TRUE(snap.taken);
    EXPECT_EQ(snap.messageLine, Padded(c.lineWhileSuspended));
    EXPECT_EQ(snap.below, c.belowWhileSuspended);
    EXPECT_EQ(host::RowText(22).substr(1, 59), Padded(c.messageLine)) << "as before the ^S";
    EXPECT_EQ(host::StatusLineText(KeyNoticeLine), "");
  }
  host::SetHeadlessTerminalRows(25);
}

TEST_F(JobChecksTest, AskContinueKeys) {
  struct Case {
    const char* keys;
    bool aborted;
  };
  const Case cases[] = {
      {"C", false},
      {"xy c", false},           // other keys are ignored; lower case counts
      {"\x03", true},            // ^C
      {"q\x1b", true},           // Esc aborts like ^C
      {"\x1b[20~\x1b", true},    // F9 (0, 67) is not a "C"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    host::ClearRecordedTones();
    bool aborted = !c.aborted;
    host::PushKeys(c.keys);
    AskContinue(aborted);
    EXPECT_EQ(aborted, c.aborted);
    EXPECT_FALSE(host::KeyAvailable());
    ASSERT_EQ(host::RecordedTones().size(), 1u);
    EXPECT_EQ(host::RecordedTones()[0].hz, 1000u);
    EXPECT_EQ(host::RecordedTones()[0].ms, 300u);
  }
  EXPECT_EQ(breaks_, 0);
}

TEST_F(JobChecksTest, AskContinueScreen) {
  host::WriteText("    12");
  WriteMessage(1, 1, 2, " ** PG Error 2 : Flash not detected");
  const int question = ScreenRow() + 1;
  // A key typed before the question is flushed: only the later one answers.
  host::PushKeys("\x1b");
  ASSERT_TRUE(host::KeyAvailable());
  const std::uint64_t now = host::TimerPeriods();
  host::PushKeysAfter(now + 10, "c");
  snap.row = question;
  snap.at = now + 5;
  bool aborted = true;
  AskContinue(aborted);
  EXPECT_FALSE(aborted);
  ASSERT_TRUE(snap.taken);
  EXPECT_EQ(snap.text, Padded("* Press 'C' to continue > "));
  EXPECT_EQ(host::RowText(question - 1).substr(1, 59), Padded("    12"));
  EXPECT_EQ(host::RowText(question).substr(1, 59), Padded(""));
  EXPECT_EQ(host::RowText(22).substr(1, 59), Padded("")) << "message line 1 cleared";
  EXPECT_EQ(ScreenRow(), question);
  EXPECT_EQ(host::CursorColumn(), 1);
}

TEST_F(JobChecksTest, JobKeysAreNotedAtOnceAndActedOnAtTheRecordsEnd) {
  const std::string CtrlCNotice = " ^C noted - the job ends after this record";
  const std::string CtrlSNotice = " ^S noted - the job is suspended after this record";
  struct Case {
    const char* key;
    int rows;  // of the terminal
    const std::string& notice;
    bool aborted;
  } cases[] = {
      {"\x03", 25, CtrlCNotice, true},  // on message line 1, which is empty
      {"\x13", 25, CtrlSNotice, false},
      {"\x03", 40, CtrlCNotice, true},  // on the line below the screen
      {"\x13", 40, CtrlSNotice, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.key) + " " + std::to_string(c.rows));
    host::SetHeadlessTerminalRows(c.rows);
    OpenKeyNotice();
    // The key comes while the record waits for the stage: noted within a
    // few wait passes, and still there for the record's end.
    const std::uint64_t now = host::TimerPeriods();
    host::PushKeysAfter(now + 20, c.key);
    while (host::TimerPeriods() < now + 28) host::WaitPoint();
    const bool below = c.rows > 25;
    EXPECT_EQ(host::RowText(22).substr(1, 59), Padded(below ? "" : c.notice));
    EXPECT_EQ(host::StatusLineText(KeyNoticeLine), below ? c.notice : "");
    ASSERT_TRUE(host::KeyAvailable());

    // ^S resumes only with a second ^S, which is not noted as a new one.
    if (!c.aborted) host::PushKeysAfter(now + 60, "\x13");
    bool aborted = false;
    SuspendCheck(aborted);
    EXPECT_EQ(aborted, c.aborted);
    EXPECT_EQ(host::RowText(22).substr(1, 59), Padded("")) << "the notice is gone when the key acts";
    EXPECT_EQ(host::StatusLineText(KeyNoticeLine), "");
    while (host::TimerPeriods() < now + 80) host::WaitPoint();
    EXPECT_EQ(host::RowText(22).substr(1, 59), Padded(""));
    EXPECT_EQ(host::StatusLineText(KeyNoticeLine), "");
    CloseKeyNotice();
  }
  host::SetHeadlessTerminalRows(25);
  EXPECT_EQ(breaks_, 0);
}

TEST_F(JobChecksTest, AKeyNotedBehindAnotherStaysNotedUntilItActs) {
  const std::string notice = " ^C noted - the job ends after this record";
  OpenKeyNotice();
  host::PushKeys("x\x03");  // typed ahead: another key, then ^C
  for (int i = 0; i < 8; ++i) host::WaitPoint();
  EXPECT_EQ(host::RowText(22).substr(1, 59), Padded(notice));
  bool aborted = false;
  SuspendCheck(aborted);  // takes the "x"; the ^C still waits
  EXPECT_FALSE(aborted);
  EXPECT_EQ(host::RowText(22).substr(1, 59), Padded(notice));
  WriteMessage(1, 1, 2, "\x0c");  // the next record clears message line 1
  for (int i = 0; i < 8; ++i) host::WaitPoint();
  EXPECT_EQ(host::RowText(22).substr(1, 59), Padded(notice));
  SuspendCheck(aborted);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(host::RowText(22).substr(1, 59), Padded(""));
  CloseKeyNotice();
}

TEST_F(JobChecksTest, AKeyNoticeNeverCoversAReport) {
  const std::string report = " ** PG Error 8 : Data file [[21] Drive not ready]";
  WriteMessage(1, 1, 2, report);
  OpenKeyNotice();
  const std::uint64_t now = host::TimerPeriods();
  host::PushKeysAfter(now + 5, "\x03");
  while (host::TimerPeriods() < now + 20) host::WaitPoint();
  EXPECT_EQ(host::RowText(22).substr(1, 59), Padded(report));
  bool aborted = false;
  SuspendCheck(aborted);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(host::RowText(22).substr(1, 59), Padded(report));
  CloseKeyNotice();

  // Outside a job's records nothing is noted.
  WriteMessage(1, 1, 2, "\x0c");
  host::PushKeys("\x13");
  for (int i = 0; i < 20; ++i) host::WaitPoint();
  EXPECT_EQ(host::RowText(22).substr(1, 59), Padded(""));
  EXPECT_TRUE(host::KeyAvailable());
  host::FlushKeys();
}

}  // namespace
