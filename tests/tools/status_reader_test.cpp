// status_reader_test.cpp - kestrel-status: what another station reads and
// prints, its failures, --watch, and reading while the program writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/dos.h"
#include "host/dos_testing.h"
#include "kestrel-status/status_reader.h"
#include "records/status_file.h"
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
  if (ms < 500) return;  // a lock retry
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
  }
  void TearDown() override {
    if (StatusFile.RecordFile.IsOpen()) StatusFile.RecordFile.Close();
    StatusFile.Active = false;
    SetNetworkTestOverride(false);
    unsetenv("KSL_NET");
    ClearCountedTotal();
    Script = nullptr;
  }

  int Run(std::vector<const char*> args) {
    args.insert(args.begin(), "kestrel-status");
    const StatusReaderIo io{out_.get(), err_.get(), ScriptedPause, &Stop};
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
  EXPECT_EQ(out_.Take(), name + ": 2 exposures made, job running\n");
  EXPECT_EQ(err_.Take(), "");

  SetCountedTotal(name, 340);
  PublishJobStart(StatusFile, name);
  PublishProgress(StatusFile, 340);
  PublishJobEnd(StatusFile);
  EXPECT_EQ(Run({StatusPath().c_str()}), 0);
  EXPECT_EQ(out_.Take(), name + ": 340 of 340 exposures made, no job running\n");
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
      {"bad length", std::string(1, '\x80') + std::string(255, 'x'),
       "kestrel-status: " + p + ": not a status file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(p);
    if (c.bytes != "-") WriteAll(p, c.bytes);
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(out_.Take(), "");
    EXPECT_EQ(err_.Take(), c.message);
  }
}

TEST_F(StatusReaderTest, GivesUpOnALockHeldThroughEveryAttempt) {
  OpenStatusFile(StatusFile);
  PublishJobStart(StatusFile, dir_.File("pat1.dat"));
  ASSERT_EQ(StatusFile.RecordFile.Lock(128, 128), 0);  // the writer, mid-write
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(err_.Take(), "kestrel-status: " + StatusPath() +
                             ": still locked by the writer after 5 attempts\n");
  EXPECT_EQ(script_.pauses, (std::vector<unsigned>{20, 20, 20, 20}));
  ASSERT_EQ(StatusFile.RecordFile.Unlock(128, 128), 0);
}

TEST_F(StatusReaderTest, Arguments) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(out_.Take().rfind("usage: kestrel-status [--watch] [FILE]\n", 0), 0u);
  EXPECT_EQ(Run({"--verbose"}), 2);
  EXPECT_EQ(err_.Take().rfind("kestrel-status: unknown option --verbose\nusage:", 0), 0u);
  EXPECT_EQ(Run({"a", "b"}), 2);
  EXPECT_EQ(err_.Take().rfind("kestrel-status: more than one FILE\nusage:", 0), 0u);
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
  EXPECT_EQ(out_.Take(), name + ": 0 exposures made, no job running\n" +
                             name + ": 1 exposures made, job running\n" +
                             name + ": 2 exposures made, job running\n" +
                             name + ": 2 exposures made, no job running\n");
  EXPECT_EQ(script_.pauses, (std::vector<unsigned>{500, 500, 500, 500, 500}));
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

// The program's job starts alternate between two files of different name
// lengths, one with a counted total: a reader that ever saw a half-written
// pair would find a name that does not match its length or its total.
TEST_F(StatusReaderTest, AReaderNeverSeesAHalfWrittenRecord) {
  static std::string shortName, longName;
  shortName = dir_.File("a.dat");
  longName = dir_.File(std::string(60, 'L') + ".dat");
  OpenStatusFile(StatusFile);
  ASSERT_TRUE(StatusFile.Active);
  SetCountedTotal(longName, 4242);
  PublishJobStart(StatusFile, shortName);

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 3000; ++i) {
      // Now and then the reader's lock wins all three attempts; the program
      // would stay off, the test opens again to keep writing.
      if (!StatusFile.Active) {
        OpenStatusFile(StatusFile);
      }
      PublishJobStart(StatusFile, (i & 1) ? longName : shortName);
      PublishProgress(StatusFile, i + 1);
    }
    done = true;
  });

  host::RecordFile reader;
  ASSERT_EQ(reader.OpenRead(StatusPath()), 0);
  int reads = 0, bad = 0;
  StatusSnapshot s;
  for (int i = 0; i < 200000 && !done; ++i) {
    int code = 0;
    if (ReadStatusSnapshot(reader, s, 1, nullptr, code) != StatusReadResult::Ok) continue;
    ++reads;
    const bool isShort = s.Name.view() == shortName;
    const bool isLong = s.Name.view() == longName;
    const std::int32_t total = s.Progress.ExposuresTotal;
    if (!(isShort && total == 0) && !(isLong && total == 4242)) ++bad;
  }
  writer.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(bad, 0);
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
  EXPECT_EQ(run("'" + StatusPath() + "'"), 0);
  EXPECT_EQ(ReadAll(outFile), name + ": 3 exposures made, job running\n");
  EXPECT_EQ(run("'" + dir_.File("none") + "'"), 1);
  EXPECT_EQ(ReadAll(errFile),
            "kestrel-status: cannot open " + dir_.File("none") + ": file not found\n");
  EXPECT_EQ(run("--help"), 0);
  EXPECT_NE(ReadAll(outFile).find("--watch"), std::string::npos);
}

}  // namespace
