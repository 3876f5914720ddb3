// sharing_test.cpp - files several programs use at once: the job log that
// programs on other boards append to in one directory, claims of a file
// (a label being written), and the lock of the interface board. Two objects
// in one process stand for two programs: their locks conflict as two
// processes' do.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "dos_fixture.h"
#include "host/dos.h"
#include "host/pc.h"
#include "support/temp_dir.h"

namespace {

using SharingTest = ScratchDir;

struct Log {
  host::TextFile file;
  char buffer[256] = {};  // small, so a group of lines fills it
  void Open(const std::string& name, char mode) {
    file.SetShared(true);
    file.Assign(name);
    file.SetBuffer(buffer, sizeof buffer);
    ASSERT_EQ(file.Open(mode), 0);
  }
};

std::string Group(char who, int n, int lines) {
  std::string g;
  for (int i = 0; i < lines; ++i) g += who + std::to_string(n) + " line " + std::to_string(i) + " of the group\r\n";
  return g;
}

// Two programs open the log before either writes (the second creates it
// while the first finds none) and write groups in turn, each flushed at its
// end, some longer than the buffer: every group lands whole after the one
// before it, and nothing is written over.
TEST_F(SharingTest, TwoProgramsAppendWholeGroupsToOneLog) {
  const std::string name = dir_.File("KESTREL.LOG");
  Log a, b;
  a.Open(name, 'O');
  b.Open(name, 'O');  // the file exists by now: never emptied
  std::vector<std::string> written;
  for (int n = 0; n < 6; ++n) {
    for (Log* log : {&a, &b}) {
      const char who = log == &a ? 'A' : 'B';
      const std::string group = Group(who, n, 1 + n * 3);
      for (std::size_t at = 0; at < group.size();) {
        const std::size_t end = group.find("\r\n", at);
        log->file.WriteLn(std::string_view(group).substr(at, end - at));
        at = end + 2;
      }
      ASSERT_EQ(log->file.Flush(), 0);
      written.push_back(group);
    }
  }
  EXPECT_EQ(a.file.Close(), 0);
  EXPECT_EQ(b.file.Close(), 0);
  std::string expected;
  for (const std::string& g : written) expected += g;
  EXPECT_EQ(dir_.Read("KESTREL.LOG"), expected);
}

// A file is held by one claim at a time, also within one process; the
// holder's file is never emptied by a claim that is refused; once released
// it can be claimed again; ClaimedElsewhere sees another's claim only.
TEST_F(SharingTest, AFileIsClaimedByOneHolderAtATime) {
  const std::string name = dir_.File("JOB_0001.$$$");
  dir_.Write("JOB_0001.$$$", "half a label");
  host::FileClaim first, second;
  EXPECT_FALSE(host::ClaimedElsewhere(name));
  ASSERT_EQ(first.Take(name), 0);
  EXPECT_EQ(second.Take(name), host::dos::SharingViolation);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(dir_.Read("JOB_0001.$$$"), "half a label");
  EXPECT_TRUE(host::ClaimedElsewhere(name));
  first.Release();
  EXPECT_FALSE(host::ClaimedElsewhere(name));
  EXPECT_EQ(second.Take(name), 0);
  EXPECT_FALSE(host::ClaimedElsewhere(dir_.File("none.lbl")));
  EXPECT_EQ(first.Take(dir_.File("missing/x.$$$")), host::dos::FileNotFound);
}

// The board's lock is kept by port base in the lock directory: a second
// claim of the same board is refused, another board's is not.
TEST_F(SharingTest, TheBoardIsClaimedByItsPortBase) {
  setenv("KESTREL_LOCK_DIR", dir_.Path().c_str(), 1);
  PathText path;
  EXPECT_EQ(host::ClaimInterfaceBoard(0x300, path), 0);
  EXPECT_EQ(path, dir_.File("kestrel-board-0300.lock"));
  host::FileClaim other;
  EXPECT_EQ(other.Take(path), host::dos::SharingViolation);
  host::FileClaim elsewhere;
  EXPECT_EQ(elsewhere.Take(dir_.File("kestrel-board-0310.lock")), 0);
  setenv("KESTREL_LOCK_DIR", (dir_.Path() + "/missing").c_str(), 1);
  EXPECT_EQ(host::ClaimInterfaceBoard(0x300, path), host::dos::FileNotFound);
  unsetenv("KESTREL_LOCK_DIR");
}

}  // namespace
