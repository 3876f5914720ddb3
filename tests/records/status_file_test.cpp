// status_file_test.cpp - the network status file: its name, its bytes through
// a job, the record locks and the feature going off at the first failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "console/errors.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "host/pc.h"
#include "host/pc_testing.h"
#include "records/status_file.h"
#include "state/job_state.h"
#include "state/range.h"
#include "records/status_file_testing.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadAll;
using test_support::TempDir;
using test_support::TrimRight;

std::string Le32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
          static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}

// The 256 bytes other stations read, built by hand from the layout.
std::string Expected(const std::string& name, std::int32_t done, std::int32_t total, int active) {
  std::string record0(1, static_cast<char>(name.size()));
  record0 += name;
  record0.resize(128, '\0');
  std::string record1 = Le32(done) + Le32(total) + static_cast<char>(active);
  record1.resize(128, '\0');
  return record0 + record1;
}

// Screen row `row` without its trailing blanks.
std::string Row(int row) { return TrimRight(host::RowText(row)); }

class StatusFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    host::StartScriptedConsole();
    host::ClearRecordedTones();
    host::ClearFaults();
    ASSERT_EQ(host::GetCurrentDirectory(startDir_), 0);
    ASSERT_EQ(host::ChangeDirectory(dir_.Path()), 0);
    setenv("KSL_NET", (dir_.Path() + "/").c_str(), 1);
    SetNetworkTestOverride(true);
    ClearCountedTotal();
    StatusProgress = StatusProgressRecord{};
  }
  void TearDown() override {
    host::ClearFaults();
    if (StatusFile.RecordFile.IsOpen()) StatusFile.RecordFile.Close();
    StatusFile.Active = false;
    SetNetworkTestOverride(false);
    unsetenv("KSL_NET");
    unsetenv("KSL_NET_LOCAL");
    ClearCountedTotal();
    host::ChangeDirectory(startDir_);
  }

  std::string StatusPath() const { return dir_.File("KSL_1600.NET"); }
  // The file as a reader of the plain layout takes it: both records up to the
  // job byte, the rest of record 1 (where the facts are) left out as zeros.
  std::string Bytes() const {
    std::string bytes = ReadAll(StatusPath());
    for (std::size_t i = 137; i < bytes.size(); ++i) bytes[i] = '\0';
    return bytes;
  }
  std::string Data(const std::string& name) const { return dir_.File(name); }

  // The feature on, with a job started on `name`.
  void StartJob(const std::string& name) {
    OpenStatusFile(StatusFile);
    ASSERT_TRUE(StatusFile.Active) << StatusFile.LastError;
    PublishJobStart(StatusFile, name);
    ASSERT_TRUE(StatusFile.Active) << StatusFile.LastError;
  }

  TempDir dir_{"records"};
  PathText startDir_;
};

TEST_F(StatusFileTest, NameFromKslNetKeptInItsCase) {
  SetNetworkTestOverride(false);
  struct Case {
    const char* env;  // nullptr: unset
    std::string path;
  };
  const Case cases[] = {
      {nullptr, dir_.File("KSL_1600.NET")},
      // No separator is added: the name is glued to the last directory.
      {"/net/Status", "/net/StatusKSL_1600.NET"},
      {"/net/Status/", "/net/Status/KSL_1600.NET"},
      {"sub/../Net/", dir_.File("Net/KSL_1600.NET")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    if (c.env) {
      setenv("KSL_NET", c.env, 1);
    } else {
      unsetenv("KSL_NET");
    }
    OpenStatusFile(StatusFile);
    EXPECT_EQ(StatusFile.Path.str(), c.path);
    EXPECT_FALSE(StatusFile.Active);
    EXPECT_EQ(StatusFile.LastError, c.env ? 300 : 5);
  }
  EXPECT_FALSE(std::filesystem::exists(StatusPath()));  // off: nothing is created
}

// Off without KSL_NET (not set up: 5, as before any open), off on a local
// directory (300, the table's "Not a network drive"), and on there when
// KSL_NET_LOCAL=1 allows a local disk.
TEST_F(StatusFileTest, NetworkStatusLinesSayWhyTheFeatureIsOff) {
  SetNetworkTestOverride(false);
  struct Case {
    const char* net;    // nullptr: unset
    const char* local;  // KSL_NET_LOCAL, nullptr: unset
    std::string path, feature, error;
  };
  const std::string here = dir_.Path() + "/";
  const Case cases[] = {
      {nullptr, nullptr, here + "KSL_1600.NET", "OFF", "5 [[5] File access denied]"},
      {"/net/Status", nullptr, "/net/StatusKSL_1600.NET", "OFF", "300 [[300] Not a network drive]"},
      {here.c_str(), nullptr, here + "KSL_1600.NET", "OFF", "300 [[300] Not a network drive]"},
      {here.c_str(), "0", here + "KSL_1600.NET", "OFF", "300 [[300] Not a network drive]"},
      {here.c_str(), "1", here + "KSL_1600.NET", "ON", "0 [[0] No errors]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.net ? c.net : "(unset)") << " " << (c.local ? c.local : "-"));
    if (c.net) {
      setenv("KSL_NET", c.net, 1);
    } else {
      unsetenv("KSL_NET");
    }
    if (c.local) {
      setenv("KSL_NET_LOCAL", c.local, 1);
    } else {
      unsetenv("KSL_NET_LOCAL");
    }
    host::StartScriptedConsole();
    OpenStatusFile(StatusFile);
    ShowNetworkStatus();
    EXPECT_EQ(Row(1), TrimRight(std::string("   Network path   : ") + (c.net ? c.net : "")));
    EXPECT_EQ(Row(2), "   Status file    : " + c.path);
    EXPECT_EQ(Row(3), "   Status feature : " + c.feature);
    EXPECT_EQ(Row(4), "   Last DOS error : " + c.error);
    EXPECT_EQ(Row(5), "");
    if (StatusFile.RecordFile.IsOpen()) StatusFile.RecordFile.Close();
  }
  unsetenv("KSL_NET_LOCAL");
  EXPECT_EQ(std::filesystem::file_size(StatusPath()), 0u);  // made by the last case only
}

// A KSL_NET that would make the name longer than 255 characters leaves the
// feature off with the reason shown, and creates no file under a cut name.
TEST_F(StatusFileTest, AKslNetTooLongLeavesTheFeatureOffAndSaysWhy) {
  const std::string net = dir_.Path() + "/" + std::string(300 - dir_.Path().size(), 'n') + "/";
  std::filesystem::create_directories(dir_.Path() + "/" + std::string(200, 'n'));
  for (const std::string& value : {net, dir_.Path() + "/" + std::string(250 - dir_.Path().size(), 'n')}) {
    SCOPED_TRACE(value.size());
    setenv("KSL_NET", value.c_str(), 1);
    OpenStatusFile(StatusFile);
    EXPECT_FALSE(StatusFile.Active);
    EXPECT_EQ(StatusFile.LastError, 3);
    EXPECT_TRUE(StatusFile.Path.empty());
    host::StartScriptedConsole();
    ShowNetworkStatus();
    const std::string screen = host::ScreenText();
    EXPECT_NE(screen.find("\n   Status file    : " + std::string(60, ' ') + "\n   Status feature : OFF"),
              std::string::npos) << screen;
    EXPECT_NE(screen.find("\n   Last DOS error : 3 [[3] Path not found]"), std::string::npos) << screen;
  }
  EXPECT_EQ(Row(1).substr(0, 20 + dir_.Path().size()), "   Network path   : " + dir_.Path());
  setenv("KSL_NET", net.c_str(), 1);
  host::StartScriptedConsole();
  ShowNetworkStatus();
  EXPECT_EQ(Row(1), "   Network path   : (longer than 255 characters)");
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path())) {
    EXPECT_FALSE(e.is_regular_file()) << e.path();
  }
}

TEST_F(StatusFileTest, FirstRunCreatesTheFileAndLeavesItEmpty) {
  OpenStatusFile(StatusFile);
  EXPECT_TRUE(StatusFile.Active);
  EXPECT_EQ(StatusFile.LastError, 0);
  ASSERT_TRUE(std::filesystem::exists(StatusPath()));
  EXPECT_EQ(std::filesystem::file_size(StatusPath()), 0u);

  ShowNetworkStatus();
  EXPECT_EQ(host::RowText(3).substr(0, 24), "   Status feature : ON  ");
  EXPECT_EQ(Row(4), "   Last DOS error : 0 [[0] No errors]");
}

TEST_F(StatusFileTest, OpenAndCreateFailures) {
  struct Case {
    int failingOpens;  // the deny-write open, the create, the second open
    bool active;
    int lastError;
  };
  const Case cases[] = {
      {1, true, 0},     // the open fails, the file is made and opened again
      {2, false, 19},   // the create fails too: its code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingOpens);
    host::InjectFault(host::FaultOp::Open, 19, c.failingOpens);
    OpenStatusFile(StatusFile);
    EXPECT_EQ(StatusFile.Active, c.active);
    EXPECT_EQ(StatusFile.LastError, c.lastError);
    host::ClearFaults();
  }
}

TEST_F(StatusFileTest, BytesThroughAJobOfThreeExposures) {
  const std::string name = Data("Masks/Pat1.dat");
  StartJob(name);
  EXPECT_EQ(Bytes(), Expected(name, 0, 0, 0));

  for (int count = 1; count <= 3; ++count) {
    PublishProgress(StatusFile, count);
    EXPECT_TRUE(StatusFile.Active);
    EXPECT_EQ(Bytes(), Expected(name, count, 0, 1)) << count;
  }
  // The job end's own progress call has nothing new to write: a write now
  // would meet the pending fault and turn the feature off.
  host::InjectFault(host::FaultOp::Write, 101);
  PublishProgress(StatusFile, 3);
  EXPECT_TRUE(StatusFile.Active);
  host::ClearFaults();

  PublishJobEnd(StatusFile);
  EXPECT_TRUE(StatusFile.Active);
  EXPECT_EQ(Bytes(), Expected(name, 3, 0, 0));

  // The next job, on a shorter name: no trace of the old name or count.
  const std::string next = Data("b.dat");
  PublishJobStart(StatusFile, next);
  EXPECT_EQ(Bytes(), Expected(next, 0, 0, 0));
  PublishProgress(StatusFile, 0);  // a job without exposures
  PublishJobEnd(StatusFile);
  EXPECT_EQ(Bytes(), Expected(next, 0, 0, 0));
}

// Through every moment the program writes (the plain layout's three, and
// suspend and resume), a reader that decodes only the plain layout finds
// what it found before: decoded here by hand from the layout's own table.
TEST_F(StatusFileTest, ThePlainLayoutReadsEveryWriteAsBefore) {
  struct Plain {
    std::string name;
    std::int32_t done, total;
    int active;
  };
  auto decode = [&](const std::string& b) {
    Plain p{};
    EXPECT_EQ(b.size(), 256u);
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(b[i]); };
    const std::size_t n = byte(0);
    EXPECT_LE(n, 127u);
    p.name = b.substr(1, n);
    for (std::size_t i = 1 + n; i < 128; ++i) EXPECT_EQ(byte(i), 0) << i;
    const auto le32 = [&](std::size_t at) {
      return static_cast<std::int32_t>(byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 |
                                       static_cast<std::uint32_t>(byte(at + 3)) << 24);
    };
    p.done = le32(128);
    p.total = le32(132);
    p.active = byte(136);
    return p;
  };
  const std::string name = Data("pat1.dat");
  SetCountedTotal(name, 3);
  struct Step {
    const char* what;
    void (*write)();
    std::int32_t done;
    int active;
  };
  const Step steps[] = {
      {"start", nullptr, 0, 0},
      {"first exposure", [] { PublishProgress(StatusFile, 1); }, 1, 1},
      {"suspended", [] { PublishJobHeld(StatusFile, true); }, 1, 1},
      {"resumed", [] { PublishJobHeld(StatusFile, false); }, 1, 1},
      {"second exposure", [] { PublishProgress(StatusFile, 2); }, 2, 1},
      {"end", [] { PublishJobEnd(StatusFile, StatusJobEnd::Aborted); }, 2, 0},
  };
  StartJob(name);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.write) step.write();
    ASSERT_TRUE(StatusFile.Active);
    const Plain p = decode(ReadAll(StatusPath()));
    EXPECT_EQ(p.name, name);
    EXPECT_EQ(p.done, step.done);
    EXPECT_EQ(p.total, 3);
    EXPECT_EQ(p.active, step.active);
  }
}

// The facts in record 1's spare bytes at each moment, sealed by a check value
// over both records that any changed byte breaks.
TEST_F(StatusFileTest, TheJobsFactsAtEachMoment) {
  host::DateTime clock{2024, 3, 5, 14, 2, 11};
  host::SetFixedClock(&clock);
  const std::int64_t startMs = host::WallClockMs();
  const std::string name = Data("pat1.dat");
  Mirrored = true;
  XOffset = 40;
  YOffset = -8;
  XYRangePercent = 2;
  Counters.JobNumber = 7;
  StartJob(name);
  Mirrored = false;
  XOffset = YOffset = 0;
  XYRangePercent = 0;
  auto facts = [&] {
    std::string b = ReadAll(StatusPath());
    std::uint8_t bytes[256] = {};
    std::memcpy(bytes, b.data(), std::min<std::size_t>(b.size(), 256));
    StatusSnapshot snap;
    EXPECT_EQ(DecodeStatusRecords(bytes, snap), StatusDecode::Ok);
    return snap.Progress.Facts;
  };
  StatusJobFacts f = facts();
  EXPECT_EQ(f.State, StatusJobState::Started);
  EXPECT_EQ(f.StartMs, startMs);
  EXPECT_EQ(f.WrittenMs, startMs);
  EXPECT_EQ(f.Mirrored, 1);
  EXPECT_EQ(f.XOffset, 40);
  EXPECT_EQ(f.YOffset, -8);
  EXPECT_EQ(f.RangePercent, 2);
  EXPECT_EQ(f.JobNumber, 7);
  EXPECT_EQ(f.LeftPeriods, StatusPeriodsUnknown);

  struct Step {
    const char* what;
    void (*write)();
    StatusJobState state;
    StatusJobEnd end;
    const char* text;
  };
  const Step steps[] = {
      {"held before the first exposure", [] { PublishJobHeld(StatusFile, true); },
       StatusJobState::Suspended, StatusJobEnd::None, ""},
      {"going on", [] { PublishJobHeld(StatusFile, false); }, StatusJobState::Started, StatusJobEnd::None, ""},
      {"an exposure", [] {
         NoteStatusJobTimes(400, 1200, 90);
         PublishProgress(StatusFile, 1);
       }, StatusJobState::Running, StatusJobEnd::None, ""},
      {"held", [] { PublishJobHeld(StatusFile, true); }, StatusJobState::Suspended, StatusJobEnd::None, ""},
      {"resumed", [] { PublishJobHeld(StatusFile, false); }, StatusJobState::Running, StatusJobEnd::None, ""},
      {"ended by the program's end", [] { PublishJobEnd(StatusFile, StatusJobEnd::ProgramEnded, "signal 15"); },
       StatusJobState::Ended, StatusJobEnd::ProgramEnded, "signal 15"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ++clock.second;
    host::SetFixedClock(&clock);
    step.write();
    f = facts();
    EXPECT_EQ(f.State, step.state);
    EXPECT_EQ(f.End, step.end);
    EXPECT_EQ(f.EndText.str(), step.text);
    EXPECT_EQ(f.StartMs, startMs);
    EXPECT_EQ(f.WrittenMs, host::WallClockMs());
  }
  EXPECT_EQ(f.ElapsedPeriods, 400u);
  EXPECT_EQ(f.LongestRecordPeriods, 90u);
  EXPECT_EQ(f.LeftPeriods, 0u);  // ended: nothing left
  host::SetFixedClock(nullptr);

  // Any byte of either record changed (a write met half-way, another job's
  // record 0 beside this one's record 1) fails the check value.
  const std::string good = ReadAll(StatusPath());
  for (std::size_t i = 0; i < 252; ++i) {
    std::uint8_t bytes[256];
    std::memcpy(bytes, good.data(), 256);
    bytes[i] ^= 0x01;
    StatusSnapshot snap;
    EXPECT_NE(DecodeStatusRecords(bytes, snap), StatusDecode::Ok) << i;
  }
}

TEST_F(StatusFileTest, NameIsExpandedAndHeldTo127Characters) {
  OpenStatusFile(StatusFile);
  PublishJobStart(StatusFile, "sub/../pat1.dat");
  EXPECT_EQ(Bytes(), Expected(Data("pat1.dat"), 0, 0, 0));

  const std::string longName = Data(std::string(200, 'n'));
  PublishJobStart(StatusFile, longName);
  EXPECT_EQ(Bytes(), Expected(longName.substr(0, 127), 0, 0, 0));
  EXPECT_EQ(std::filesystem::file_size(StatusPath()), 256u);
}

TEST_F(StatusFileTest, CountedTotalIsKeptForTheFileItWasCountedFor) {
  const std::string counted = Data("pat1.dat");
  const std::string other = Data("pat2.dat");
  struct Case {
    const char* what;
    std::string job;
    bool clearedBefore;
    std::int32_t total;
  };
  const Case cases[] = {
      {"same file", counted, false, 340},
      {"another file", other, false, 0},
      {"another file selected since", counted, true, 0},
  };
  OpenStatusFile(StatusFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCountedTotal(counted, 340);
    EXPECT_EQ(StatusProgress.ExposuresTotal, 340);
    if (c.clearedBefore) ClearCountedTotal();
    PublishJobStart(StatusFile, c.job);
    EXPECT_EQ(Bytes(), Expected(c.job, 0, c.total, 0));
    PublishProgress(StatusFile, 1);
    PublishJobEnd(StatusFile);
    EXPECT_EQ(Bytes(), Expected(c.job, 1, c.total, 0));
  }
}

TEST_F(StatusFileTest, LocksCoverExactlyTheRecordsWritten) {
  struct Case {
    bool jobStart;  // else a progress update
    std::uint32_t start, length;  // another station's read lock
    bool blocked;
  };
  const Case cases[] = {
      {true, 0, 1, true},      {true, 255, 1, true},    {true, 256, 1, false},
      {false, 127, 1, false},  {false, 128, 1, true},   {false, 200, 100, true},
      {false, 256, 10, false},
  };
  const std::string name = Data("pat1.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.jobStart ? "start " : "progress ") << c.start);
    StartJob(name);
    host::RecordFile reader;
    ASSERT_EQ(reader.OpenRead(StatusPath()), 0);
    ASSERT_EQ(reader.LockRead(c.start, c.length), 0);
    if (c.jobStart) {
      PublishJobStart(StatusFile, Data("other.dat"));
    } else {
      PublishProgress(StatusFile, 7);
    }
    EXPECT_EQ(StatusFile.Active, !c.blocked);
    EXPECT_EQ(StatusFile.LastError, c.blocked ? 5 : 0);
    if (c.blocked) {
      EXPECT_EQ(Bytes(), Expected(name, 0, 0, 0));  // nothing written
    }
    reader.Close();
  }
}

TEST_F(StatusFileTest, AHeldLockTurnsTheFeatureOffForTheRun) {
  const std::string name = Data("pat1.dat");
  StartJob(name);
  host::RecordFile reader;
  ASSERT_EQ(reader.OpenRead(StatusPath()), 0);
  ASSERT_EQ(reader.LockRead(128, 128), 0);
  PublishProgress(StatusFile, 1);
  EXPECT_FALSE(StatusFile.Active);
  EXPECT_EQ(StatusFile.LastError, 5);
  reader.Close();

  // Nothing turns it on again: the lock is gone, yet nothing more is written.
  PublishProgress(StatusFile, 2);
  PublishJobEnd(StatusFile);
  PublishJobStart(StatusFile, Data("next.dat"));
  EXPECT_FALSE(StatusFile.Active);
  EXPECT_EQ(Bytes(), Expected(name, 0, 0, 0));
  // Silent: no report, no tone.
  EXPECT_TRUE(host::RecordedTones().empty());

  ShowNetworkStatus();
  EXPECT_EQ(Row(3), "   Status feature : OFF");
  EXPECT_EQ(Row(4), "   Last DOS error : 5 [[5] File access denied]");
}

// Three immediate requests, then three more after each of eight timer
// periods: 27 refusals in a row end the feature, fewer only delay the write.
TEST_F(StatusFileTest, LockAndUnlockRequestsAreRetriedAfterAWait) {
  struct Case {
    int okBefore;  // requests that go through before the failures
    int failures;
    bool written;
    bool active;
    std::uint64_t periods;  // waited for the write
  };
  const Case cases[] = {
      {0, 2, true, true, 0},     // the third immediate lock request succeeds
      {0, 3, true, true, 1},     // one period later the lock is free
      {0, 26, true, true, 8},    // the last request of the last round
      {0, 27, false, false, 8},  // refused throughout: nothing written, error 5
      {1, 2, true, true, 0},     // locked; the third unlock request succeeds
      {1, 5, true, true, 1},     // the unlock is retried after a wait too
      {1, 27, true, false, 8},   // written, but the unlock kept failing: error 5
  };
  const std::string name = Data("pat1.dat");
  host::StartTickSource(host::TickSource::Virtual);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.okBefore << "+" << c.failures);
    StartJob(name);
    host::InjectFault(host::FaultOp::Lock, 33, c.failures, c.okBefore);
    const std::uint64_t before = host::TimerPeriods();
    PublishProgress(StatusFile, 5);
    const std::uint64_t waited = host::TimerPeriods() - before;
    host::ClearFaults();
    EXPECT_EQ(StatusFile.Active, c.active);
    EXPECT_EQ(StatusFile.LastError, c.active ? 0 : 5);
    EXPECT_EQ(Bytes(), c.written ? Expected(name, 5, 0, 1) : Expected(name, 0, 0, 0));
    EXPECT_EQ(waited, c.periods);
  }
}

// kestrel-status in a loop beside a job: a reader that holds its read lock
// over both records for one timer period of every two (far longer than the
// real one, which holds it for one copy), in every phase of the job's
// writes. The writer waits for it and the feature stays on to the end.
host::RecordFile* loopReader = nullptr;
std::uint64_t readerPeriods = 0;
std::uint64_t readerLooks = 0;
void ReaderLoopTick() {
  if (readerPeriods++ % 2 == 0) {
    if (loopReader->LockRead(0, StatusFileSize) == 0) ++readerLooks;
  } else {
    loopReader->Unlock(0, StatusFileSize);
  }
  host::PortOut(0x20, 0x20);  // end of interrupt, as the clock handler does
}

TEST_F(StatusFileTest, AReaderLoopBesideAJobNeverTurnsTheFeatureOff) {
  host::ResetPc();
  host::StartTickSource(host::TickSource::Virtual);
  const std::string name = Data("pat1.dat");
  const host::InterruptHandler clock = host::GetVector(8);
  for (std::uint64_t phase = 0; phase < 2; ++phase) {
    SCOPED_TRACE(phase);
    StartJob(name);
    host::RecordFile reader;
    ASSERT_EQ(reader.OpenRead(StatusPath()), 0);
    loopReader = &reader;
    readerPeriods = phase;
    readerLooks = 0;
    host::SetVector(8, ReaderLoopTick);
    for (int exposure = 1; exposure <= 200; ++exposure) {
      // Exposures a varying number of periods apart.
      host::DeliverPeriods(static_cast<std::uint64_t>(exposure % 3));
      PublishProgress(StatusFile, exposure);
      ASSERT_TRUE(StatusFile.Active) << exposure;
    }
    PublishJobEnd(StatusFile);
    host::SetVector(8, clock);
    loopReader = nullptr;
    reader.Close();
    EXPECT_TRUE(StatusFile.Active);
    EXPECT_GT(readerLooks, 50u);
    EXPECT_EQ(Bytes(), Expected(name, 200, 0, 0));
  }
}

TEST_F(StatusFileTest, DiskFullTurnsItOffSilentlyAndReleasesTheLock) {
  const std::string name = Data("pat1.dat");
  StartJob(name);
  host::InjectFault(host::FaultOp::Write, 101);
  PublishProgress(StatusFile, 1);
  EXPECT_FALSE(StatusFile.Active);
  EXPECT_EQ(StatusFile.LastError, 101);
  EXPECT_TRUE(host::RecordedTones().empty());

  host::RecordFile reader;
  ASSERT_EQ(reader.OpenRead(StatusPath()), 0);
  EXPECT_EQ(reader.LockRead(0, 256), 0);

  ShowNetworkStatus();
  EXPECT_EQ(Row(4), "   Last DOS error : 101 [[101] Disk write error (full)]");
}

TEST_F(StatusFileTest, ASecondWriterIsRefusedAndTruncatesNothing) {
  const std::string name = Data("pat1.dat");
  StartJob(name);
  PublishProgress(StatusFile, 2);

  StatusFileState second;
  OpenStatusFile(second);
  EXPECT_FALSE(second.Active);
  EXPECT_EQ(second.LastError, 32);
  EXPECT_EQ(Bytes(), Expected(name, 2, 0, 1));

  // The first writer carries on.
  PublishProgress(StatusFile, 3);
  EXPECT_TRUE(StatusFile.Active);
  EXPECT_EQ(Bytes(), Expected(name, 3, 0, 1));
}

}  // namespace
