// status_reader_test.cpp - kestrel-status: what another station reads and
// prints, its failures, --watch, and reading while the program writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

#include "app/job.h"
#include "app/session.h"
#include "host/dos_testing.h"
#include "host/pc.h"
#include "kestrel-status/status_reader.h"
#include "records/status_file.h"
#include "records/status_file_testing.h"
#include "support/temp_dir.h"

namespace {

using test_support::ReadAll;
using test_support::TempDir;
using test_support::WriteAll;

// A stream whose text the test takes back; taking empties it.
class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* get() { return file_; }
  std::string Take() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file_);
    file_ = std::tmpfile();  // the next run starts empty
    return text;
  }

 private:
  std::FILE* file_;
};

// The pause of the program under test: no waiting, a script step per poll.
struct PauseScript {
  std::vector<unsigned> pauses;
  std::vector<void (*)()> steps;  // run at each --watch poll; then stop
  std::size_t next = 0;
};
PauseScript* Script = nullptr;
volatile std::sig_atomic_t Stop = 0;

void ScriptedPause(unsigned ms) {
  Script->pauses.push_back(ms);
  if (ms < 500) return;  // a read made again
  if (Script->next < Script->steps.size()) {
    Script->steps[Script->next++]();
  } else {
    Stop = 1;
  }
}

class StatusReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    host::ClearFaults();
    Script = &script_;
    Stop = 0;
    setenv("KSL_NET", (dir_.Path() + "/").c_str(), 1);
    SetNetworkTestOverride(true);
    ClearCountedTotal();
    // The writer's stamps and the reader's clock: the same moment.
    host::SetFixedClock(&Clock);
  }
  void TearDown() override {
    if (StatusFile.RecordFile.IsOpen()) StatusFile.RecordFile.Close();
    StatusFile.Active = false;
    SetNetworkTestOverride(false);
    unsetenv("KSL_NET");
    ClearCountedTotal();
    Script = nullptr;
    host::SetFixedClock(nullptr);
  }
  static constexpr host::DateTime Clock{2024, 3, 5, 14, 2, 11};

  int Run(std::vector<const char*> args, bool inPlace = false, int (*columns)() = nullptr) {
    args.insert(args.begin(), "kestrel-status");
    StatusReaderIo io{out_.get(), err_.get(), ScriptedPause, &Stop};
    io.inPlace = inPlace;
    io.columns = columns;
    return RunStatusReader(static_cast<int>(args.size()), args.data(), io);
  }
  std::string StatusPath() const { return dir_.File("KSL_1600.NET"); }

  TempDir dir_{"records"};
  PauseScript script_;
  Captured out_, err_;
};

TEST_F(StatusReaderTest, PrintsTheJobWithItsTotalWhenKnown) {
  const std::string name = dir_.File("Pat1.dat");
  OpenStatusFile(StatusFile);
  PublishJobStart(StatusFile, name);
  PublishProgress(StatusFile, 2);
  EXPECT_EQ(Run({}), 0);  // the default name from KSL_NET
  EXPECT_EQ(out_.Take(), name + ": 2 exposures made, job running since 14:02:11\n");
  EXPECT_EQ(err_.Take(), "");

  SetCountedTotal(name, 340);
  PublishJobStart(StatusFile, name);
  PublishProgress(StatusFile, 340);
  PublishJobEnd(StatusFile);
  EXPECT_EQ(Run({StatusPath().c_str()}), 0);
  EXPECT_EQ(out_.Take(), name + ": 340 of 340 exposures made (100.0%), ended: complete at 14:02:11, "
                         "0:00:00 machine time\n");
}

TEST_F(StatusReaderTest, NamesInThePcCharacterSetAreShownAsUtf8) {
  struct Case {
    std::string name;   // as the file holds it
    std::string shown;
  };
  const Case cases[] = {
      {"/m/caf\x82.dat", "/m/caf\xC3\xA9.dat"},  // 0x82 is e acute
      // A file another station wrote may hold control codes; sent to the
      // terminal they would act as escape sequences.
      {"/m/\x1b]0;x\x07\x7f\r.dat", "/m/?]0;x???.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::string bytes(256, '\0');
    bytes[0] = static_cast<char>(c.name.size());
    bytes.replace(1, c.name.size(), c.name);
    WriteAll(StatusPath(), bytes);
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(out_.Take(), c.shown + ": 0 exposures made, no job running\n");
  }
}

TEST_F(StatusReaderTest, FailuresEndWithAMessageAndStatus1) {
  struct Case {
    const char* what;
    std::string bytes;  // the file's contents; "-" for no file
    std::string message;
  };
  const std::string p = StatusPath();
  const Case cases[] = {
      {"missing", "-", "kestrel-status: cannot open " + p + ": file not found\n"},
      {"empty", "", "kestrel-status: " + p + ": no job has started yet\n"},
      {"short", std::string(255, '\0'), "kestrel-status: " + p + ": no job has started yet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(p);
    if (c.bytes != "-") WriteAll(p, c.bytes);
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(out_.Take(), "");
    EXPECT_EQ(err_.Take(), c.message);
  }
  // A name longer than 255 characters is refused, not cut to another file's.
  const std::string tooLong = "/" + std::string(300, 'n');
  EXPECT_EQ(Run({tooLong.c_str()}), 1);
  EXPECT_EQ(err_.Take(), "kestrel-status: FILE: the name is longer than 255 characters\n");
  setenv("KSL_NET", ("/" + std::string(250, 'n') + "/").c_str(), 1);
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(err_.Take(), "kestrel-status: $KSL_NET: the name is longer than 255 characters\n");
}

// What is not a regular file is never read, and the message says what it is.
TEST_F(StatusReaderTest, ADirectoryOrAFifoIsNamedForWhatItIs) {
  const std::string p = StatusPath();
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    const char* shown;
  };
  const Case cases[] = {
      {"directory", [](const std::string& path) { std::filesystem::create_directory(path); },
       "a directory"},
      {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "a FIFO (named pipe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(p);
    c.make(p);
    for (const char* watch : {"", "--watch"}) {
      std::vector<const char*> args;
      if (*watch) args.push_back(watch);
      EXPECT_EQ(Run(args), 2);
      EXPECT_EQ(out_.Take(), "");
      EXPECT_EQ(err_.Take(), "kestrel-status: " + p + ": " + c.shown + ", not a status file\n");
    }
  }
  EXPECT_EQ(Run({"/dev/null"}), 2);
  EXPECT_EQ(err_.Take(), "kestrel-status: /dev/null: a device, not a status file\n");
}

// The file stays empty from its making until the first job starts: --watch
// says so and waits for that job.
TEST_F(StatusReaderTest, WatchOnAnEmptyFileWaitsForTheFirstJob) {
  static std::string name;
  name = dir_.File("pat1.dat");
  OpenStatusFile(StatusFile);  // made, empty
  script_.steps = {
      [] {},  // still empty: nothing new
      [] { PublishJobStart(StatusFile, name); },
      [] { PublishProgress(StatusFile, 1); },
  };
  EXPECT_EQ(Run({"--watch"}), 0);
  EXPECT_EQ(out_.Take(), StatusPath() + ": no job yet\n" + name + ": 0 exposures made, job started at 14:02:11\n" +
                             name + ": 1 exposures made, job running since 14:02:11\n");
  EXPECT_EQ(err_.Take(), "");
}

TEST_F(StatusReaderTest, AFileThatIsNotAStatusFileIsRefusedWithStatus2) {
  const std::string p = StatusPath();
  // A good pair of records: name "/a.dat", 3 of 7 made, job running.
  std::string good(256, '\0');
  good[0] = 6;
  good.replace(1, 6, "/a.dat");
  good[128] = 3;
  good[132] = 7;
  good[136] = 1;
  auto with = [&](std::size_t at, char byte) {
    std::string bytes = good;
    bytes[at] = byte;
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a length beyond the record", std::string(1, '\x80') + std::string(255, 'x')},
      {"text", "Lorem ipsum dolor sit amet, " + std::string(228, 'x')},
      {"longer than two records", good + "x"},
      {"no zeros after the name", with(40, 'x')},
      {"no zeros after the progress", with(200, '\x01')},
      {"a job byte other than 0 or 1", with(136, 2)},
      {"a negative count", with(131, '\x80')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(p, c.bytes);
    EXPECT_EQ(Run({}), 2);
    EXPECT_EQ(out_.Take(), "");
    EXPECT_EQ(err_.Take(), "kestrel-status: " + p +
                               ": not a status file (it holds 256 bytes: a data file name and a "
                               "progress record, zero-filled)\n");
  }
  WriteAll(p, good);
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(out_.Take(), "/a.dat: 3 of 7 exposures made (42.9%), job running\n");
}

// The reader takes no lock, so a writer's lock held for a write in progress
// does not keep it from reading (the two reads agree while nothing is written).
TEST_F(StatusReaderTest, AWritersLockDoesNotStopTheReader) {
  const std::string name = dir_.File("pat1.dat");
  OpenStatusFile(StatusFile);
  PublishJobStart(StatusFile, name);
  ASSERT_EQ(StatusFile.RecordFile.Lock(0, 256), 0);  // the writer, mid-write
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(out_.Take(), name + ": 0 exposures made, job started at 14:02:11\n");
  EXPECT_TRUE(script_.pauses.empty());
  ASSERT_EQ(StatusFile.RecordFile.Unlock(0, 256), 0);
}

TEST_F(StatusReaderTest, Arguments) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(out_.Take().rfind("Usage: kestrel-status [--watch] [FILE]\n", 0), 0u);
  EXPECT_EQ(Run({"--verbose"}), 2);
  EXPECT_EQ(err_.Take().rfind("kestrel-status: unknown option --verbose\nUsage:", 0), 0u);
  EXPECT_EQ(Run({"a", "b"}), 2);
  EXPECT_EQ(err_.Take().rfind("kestrel-status: more than one FILE\nUsage:", 0), 0u);
}

TEST_F(StatusReaderTest, WatchPrintsALineWhenSomethingChanged) {
  const std::string name = dir_.File("pat1.dat");
  OpenStatusFile(StatusFile);
  PublishJobStart(StatusFile, name);
  script_.steps = {
      [] { PublishProgress(StatusFile, 1); },
      [] {},  // nothing new: no line
      [] { PublishProgress(StatusFile, 2); },
      [] { PublishJobEnd(StatusFile); },
  };
  EXPECT_EQ(Run({"--watch"}), 0);
  EXPECT_EQ(out_.Take(), name + ": 0 exposures made, job started at 14:02:11\n" +
                             name + ": 1 exposures made, job running since 14:02:11\n" +
                             name + ": 2 exposures made, job running since 14:02:11\n" +
                             name + ": 2 exposures made, ended: complete at 14:02:11, 0:00:00 machine time\n");
  EXPECT_EQ(script_.pauses, (std::vector<unsigned>{500, 500, 500, 500, 500}));
}

TEST_F(StatusReaderTest, WatchOnATerminalRefreshesOneLineInPlace) {
  const std::string name = dir_.File("pat1.dat");
  SetCountedTotal(name, 12);
  OpenStatusFile(StatusFile);
  PublishJobStart(StatusFile, name);
  script_.steps = {
      [] { PublishProgress(StatusFile, 3); },
      [] { PublishJobEnd(StatusFile); },
  };
  EXPECT_EQ(Run({"--watch"}, true), 0);
  // Each refresh goes back to the line's start and blanks what is left of a
  // longer one before; the end of the watch ends the line.
  const std::string first = name + ": 0 of 12 exposures made (0.0%), job started at 14:02:11";
  const std::string second = name + ": 3 of 12 exposures made (25.0%), job running since 14:02:11";
  const std::string third = name + ": 3 of 12 exposures made (25.0%), ended: complete at 14:02:11, "
                                   "0:00:00 machine time";
  EXPECT_EQ(out_.Take(), "\r" + first + "\r" + second + "\r" + third + "\n");
}

int Columns = 0;
int TerminalColumns() { return Columns; }

// On a terminal narrower than the line, the line is fitted to its width, one
// column short, so that a refresh never starts a new row: the data file's
// name is shortened in the middle (its start and its own name kept), and
// only when that is not enough is the line's end cut.
TEST_F(StatusReaderTest, WatchFitsItsLineToTheTerminalsWidth) {
  static std::string name;
  name = dir_.File("a-long-directory-name/and-another-one/pads-of-row-7.dat");
  std::filesystem::create_directories(dir_.File("a-long-directory-name/and-another-one"));
  const std::string rest = ": 3 exposures made, job running since 14:02:11";
  struct Case {
    int columns;
    std::string shown;
  };
  const auto shortened = [&](std::size_t keep) {
    return name.substr(0, (keep - 3) / 2) + "..." + name.substr(name.size() - (keep - 3 - (keep - 3) / 2));
  };
  const Case cases[] = {
      {0, name + rest},  // width unknown: as it is
      {static_cast<int>(name.size() + rest.size() + 1), name + rest},  // fits exactly
      {80, shortened(79 - rest.size()) + rest},
      {50, (shortened(12) + rest).substr(0, 49)},
      // Far narrower than the rest of the line: the shortest name, then the cut.
      {30, (shortened(12) + rest).substr(0, 29)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    OpenStatusFile(StatusFile);
    PublishJobStart(StatusFile, name);
    PublishProgress(StatusFile, 3);
    Columns = c.columns;
    script_ = PauseScript{};
    EXPECT_EQ(Run({"--watch"}, true, TerminalColumns), 0);
    EXPECT_EQ(out_.Take(), "\r" + c.shown + "\n");
    if (c.columns > 0) {
      EXPECT_LT(static_cast<int>(c.shown.size()), c.columns);
    }
    StatusFile.RecordFile.Close();
    StatusFile.Active = false;
  }
}

// Records far apart in X: some 4.6 s of machine time each.
std::string FarApart(int records) {
  std::string data;
  for (int i = 0; i < records; ++i) data += (i % 2 ? "X39000Y2000;\r\n" : "X1000Y2000;\r\n");
  return data + "$\r\n";
}

std::vector<std::uint64_t> targetPeriods;
constexpr host::DateTime SessionClock{1997, 3, 5, 14, 3, 59};  // the sessions' fixed clock
void NoteTargets() { targetPeriods.push_back(host::TimerPeriods()); }

// The status file a real job wrote, read while the job is held: the right
// percentage, and the machine time left as the job then really takes it.
TEST_F(StatusReaderTest, ARealJobsFileGivesItsPercentAndTheMachineTimeLeft) {
  ::TempDir job;
  job.Write("pat.dat", FarApart(30));
  const std::string net = job.Path() + "/";
  const std::string keys = "  Fpat.dat\rEP";  // the power-up, the file, its count, the job

  // The whole job, noting when each exposure's targets were loaded.
  targetPeriods.clear();
  JobMachineUsed.TargetsLoaded = NoteTargets;
  RunSession(job, keys, {}, "", net);
  JobMachineUsed.TargetsLoaded = nullptr;
  const std::uint64_t jobEnd = host::TimerPeriods();  // the session ended at the prompt after it
  ASSERT_EQ(targetPeriods.size(), 30u);

  // The same job held by ^S some records in: the file says so.
  SessionResult held = RunSession(job, keys, {{12000, "\x13"}}, "", net);
  ASSERT_TRUE(held.atBreak.find(" --- Current job suspended --- ") != std::string::npos) << held.atBreak;
  // As another station read it while the job was held: the program's ending
  // then marks the job as no longer running.
  const std::string statusPath = job.Path() + "/held.NET";
  ASSERT_EQ(held.statusAtBreak.size(), StatusFileSize);
  WriteAll(statusPath, held.statusAtBreak);
  host::SetFixedClock(&SessionClock);  // as the session's clock stood
  ASSERT_EQ(Run({statusPath.c_str()}), 0) << err_.Take();
  const std::string line = out_.Take();
  long made = 0, total = 0;
  double percent = 0;
  const std::string prefix = job.Path() + "/pat.dat: ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  ASSERT_EQ(std::sscanf(line.c_str() + prefix.size(), "%ld of %ld exposures made (%lf%%)", &made, &total, &percent), 3)
      << line;
  EXPECT_EQ(total, 30);
  ASSERT_GT(made, 0);
  ASSERT_LT(made, 30);
  EXPECT_NEAR(percent, 100.0 * made / 30, 0.05);
  int h = 0, m = 0, sec = 0;
  // The machine's own figure as it stood when ^S held the job.
  const std::size_t about = line.find(", about ");
  ASSERT_NE(line.find(", job suspended by ^S at "), std::string::npos) << line;
  ASSERT_NE(about, std::string::npos) << line;
  ASSERT_EQ(std::sscanf(line.c_str() + about + 8, "%d:%d:%d machine time left", &h, &m, &sec), 3) << line;
  const double estimated = h * 3600 + m * 60 + sec;
  // After `made` exposures the job goes on from the next one's targets.
  const double truth = static_cast<double>(jobEnd - targetPeriods[static_cast<std::size_t>(made)]) * 0.00250004;
  EXPECT_GT(truth, 60.0);
  EXPECT_NEAR(estimated, truth, truth * 0.05) << line;
}

TEST_F(StatusReaderTest, WatchEndsWithStatus1WhenTheFileGoesAway) {
  OpenStatusFile(StatusFile);
  PublishJobStart(StatusFile, dir_.File("pat1.dat"));
  static std::string path;
  path = StatusPath();
  script_.steps = {[] { std::filesystem::remove(path); }};
  EXPECT_EQ(Run({"--watch"}), 1);
  EXPECT_NE(err_.Take().find("file not found"), std::string::npos);
}

// Readers as fast as they can go beside a writer that never pauses: the
// program's job starts alternate between two files of different name
// lengths, one with a counted total, so a reader that ever took a
// half-written pair would find a name that does not match its length or its
// total. The readers never make a write of the program's fail: the feature
// stays on from the first write to the last.
TEST_F(StatusReaderTest, ReadersNeitherTurnTheWriterOffNorSeeAHalfWrittenRecord) {
  static std::string shortName, longName;
  shortName = dir_.File("a.dat");
  longName = dir_.File(std::string(60, 'L') + ".dat");
  OpenStatusFile(StatusFile);
  ASSERT_TRUE(StatusFile.Active);
  SetCountedTotal(longName, 4242);
  PublishJobStart(StatusFile, shortName);

  std::atomic<bool> done{false};
  constexpr int Readers = 4;
  std::atomic<int> reads{0}, bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < Readers; ++r) {
    readers.emplace_back([&] {
      host::RecordFile reader;
      if (reader.OpenRead(StatusPath()) != 0) {
        ++bad;
        return;
      }
      StatusSnapshot s;
      while (!done) {
        int code = 0;
        if (ReadStatusSnapshot(reader, s, 1, nullptr, code) != StatusReadResult::Ok) continue;
        ++reads;
        const bool isShort = s.Name.view() == shortName;
        const bool isLong = s.Name.view() == longName;
        const std::int32_t total = s.Progress.ExposuresTotal;
        if (!(isShort && total == 0) && !(isLong && total == 4242)) ++bad;
      }
    });
  }
  int firstOff = -1;
  for (int i = 0; i < 3000 && firstOff < 0; ++i) {
    PublishJobStart(StatusFile, (i & 1) ? longName : shortName);
    PublishProgress(StatusFile, i + 1);
    if (!StatusFile.Active) firstOff = i;
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(firstOff, -1) << "last error " << StatusFile.LastError;
  EXPECT_TRUE(StatusFile.Active);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(bad.load(), 0);
}

// The real program: arguments, output and exit status through a shell.
TEST_F(StatusReaderTest, TheProgram) {
  const std::string program = std::string(KESTREL_BINARY_DIR) + "/kestrel-status";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "kestrel-status is not built";
  const std::string name = dir_.File("pat1.dat");
  OpenStatusFile(StatusFile);
  PublishJobStart(StatusFile, name);
  PublishProgress(StatusFile, 3);

  const std::string outFile = dir_.File("out"), errFile = dir_.File("err");
  auto run = [&](const std::string& args) {
    const std::string cmd = "'" + program + "' " + args + " >'" + outFile + "' 2>'" + errFile +
                            "'; echo $? >'" + dir_.File("rc") + "'";
    std::system(cmd.c_str());
    return std::atoi(ReadAll(dir_.File("rc")).c_str());
  };
  // The program's clock is the real one: written now, read a moment later.
  host::SetFixedClock(nullptr);
  PublishProgress(StatusFile, 4);
  EXPECT_EQ(run("'" + StatusPath() + "'"), 0);
  EXPECT_EQ(ReadAll(outFile).rfind(name + ": 4 exposures made, job running since ", 0), 0u) << ReadAll(outFile);
  EXPECT_EQ(run("'" + dir_.File("none") + "'"), 1);
  EXPECT_EQ(ReadAll(errFile),
            "kestrel-status: cannot open " + dir_.File("none") + ": file not found\n");
  EXPECT_EQ(run("--help"), 0);
  EXPECT_NE(ReadAll(outFile).find("--watch"), std::string::npos);
}

}  // namespace
