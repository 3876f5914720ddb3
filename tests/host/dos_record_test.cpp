// dos_record_test.cpp - record files: deny-write open, create, seek and write,
// byte-range locks between two open descriptions of one file.
#include <gtest/gtest.h>

#include <string>

#include "dos_fixture.h"
#include "host/dos.h"
#include "host/dos_testing.h"

namespace {

using host::RecordFile;
namespace dos = host::dos;

class RecordFileTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    path_ = dir_.File("KSL_1600.NET");
  }
  std::string path_;
};

std::string Record(char fill) { return std::string(128, fill); }

TEST_F(RecordFileTest, OpenNeedsTheFileAndCreateMakesItEmpty) {
  RecordFile w;
  EXPECT_EQ(w.OpenDenyWrite(path_, 128), dos::FileNotFound);
  EXPECT_FALSE(dir_.Exists("KSL_1600.NET"));
  ASSERT_EQ(w.Create(path_), 0);
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ(dir_.Read("KSL_1600.NET"), "");
  ASSERT_EQ(w.OpenDenyWrite(path_, 128), 0);
  EXPECT_EQ(dir_.Read("KSL_1600.NET"), "");  // opening never truncates

  dir_.Write("old.net", "stale contents");
  EXPECT_EQ(w.Create(dir_.File("old.net")), 0);
  EXPECT_EQ(dir_.Read("old.net"), "");
}

TEST_F(RecordFileTest, SeekAndWriteWholeRecords) {
  RecordFile w;
  ASSERT_EQ(w.Create(path_), 0);
  ASSERT_EQ(w.OpenDenyWrite(path_, 128), 0);
  const std::string both = Record('a') + Record('b');
  ASSERT_EQ(w.Seek(0), 0);
  ASSERT_EQ(w.Write(both.data(), 2), 0);
  const std::string c = Record('c');
  ASSERT_EQ(w.Seek(1), 0);
  ASSERT_EQ(w.Write(c.data(), 1), 0);
  ASSERT_EQ(w.Close(), 0);
  EXPECT_EQ(dir_.Read("KSL_1600.NET"), Record('a') + Record('c'));
}

TEST_F(RecordFileTest, SecondWriterIsRefusedAndTruncatesNothing) {
  RecordFile first, second;
  ASSERT_EQ(first.Create(path_), 0);
  ASSERT_EQ(first.OpenDenyWrite(path_, 128), 0);
  const std::string both = Record('a') + Record('b');
  ASSERT_EQ(first.Write(both.data(), 2), 0);

  EXPECT_EQ(second.OpenDenyWrite(path_, 128), dos::SharingViolation);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.Create(path_), dos::SharingViolation);
  EXPECT_EQ(dir_.Read("KSL_1600.NET"), both);

  // Readers are let in while the writer holds the file.
  RecordFile reader;
  EXPECT_EQ(reader.OpenRead(path_), 0);

  // Unlocking a range that covers the sentinel keeps the deny-write.
  ASSERT_EQ(first.Unlock(0, 0xFFFFFFFFu), 0);
  EXPECT_EQ(second.OpenDenyWrite(path_, 128), dos::SharingViolation);

  ASSERT_EQ(first.Close(), 0);
  EXPECT_EQ(second.OpenDenyWrite(path_, 128), 0);
}

TEST_F(RecordFileTest, LocksConflictBetweenDescriptions) {
  RecordFile writer, reader;
  ASSERT_EQ(writer.Create(path_), 0);
  ASSERT_EQ(writer.OpenDenyWrite(path_, 128), 0);
  ASSERT_EQ(reader.OpenRead(path_), 0);

  ASSERT_EQ(writer.Lock(128, 128), 0);
  EXPECT_EQ(reader.Lock(128, 128), dos::LockViolation);
  EXPECT_EQ(reader.Lock(200, 1), dos::LockViolation);  // any overlap
  EXPECT_EQ(reader.Lock(0, 128), 0);                   // next to it
  ASSERT_EQ(writer.Unlock(128, 128), 0);
  EXPECT_EQ(reader.Lock(128, 128), 0);
  // The reader's shared lock keeps the writer out until it is gone.
  EXPECT_EQ(writer.Lock(0, 256), dos::LockViolation);
  ASSERT_EQ(reader.Unlock(0, 256), 0);
  EXPECT_EQ(writer.Lock(0, 256), 0);
  // Closing the description releases what it held.
  ASSERT_EQ(writer.Close(), 0);
  EXPECT_EQ(reader.Lock(0, 256), 0);
}

TEST_F(RecordFileTest, ClosedFile) {
  RecordFile f;
  char rec[128] = {};
  EXPECT_EQ(f.Seek(1), dos::FileNotOpen);
  EXPECT_EQ(f.Write(rec, 1), dos::FileNotOpen);
  EXPECT_EQ(f.Lock(0, 128), dos::FileNotOpen);
  EXPECT_EQ(f.Unlock(0, 128), dos::FileNotOpen);
  EXPECT_EQ(f.Close(), dos::FileNotOpen);
}

TEST_F(RecordFileTest, FaultHookForEachOperation) {
  RecordFile w;
  ASSERT_EQ(w.Create(path_), 0);
  const std::string rec = Record('r');

  host::InjectFault(host::FaultOp::Open, dos::AccessDenied, 2);
  EXPECT_EQ(w.OpenDenyWrite(path_, 128), dos::AccessDenied);
  EXPECT_EQ(w.Create(path_), dos::AccessDenied);
  ASSERT_EQ(w.OpenDenyWrite(path_, 128), 0);

  host::InjectFault(host::FaultOp::Write, 29);
  EXPECT_EQ(w.Write(rec.data(), 1), 29);
  EXPECT_EQ(dir_.Read("KSL_1600.NET"), "");  // a failed write writes nothing
  EXPECT_EQ(w.Write(rec.data(), 1), 0);

  // Two failing requests after one that succeeds; unlocks count too.
  host::InjectFault(host::FaultOp::Lock, dos::LockViolation, 2, 1);
  EXPECT_EQ(w.Lock(0, 128), 0);
  EXPECT_EQ(w.Unlock(0, 128), dos::LockViolation);
  EXPECT_EQ(w.Lock(0, 128), dos::LockViolation);
  EXPECT_EQ(w.Lock(0, 128), 0);

  host::InjectFault(host::FaultOp::Close, 31);
  EXPECT_EQ(w.Close(), 31);
  EXPECT_FALSE(w.IsOpen());
  // The failed close still let the file go.
  RecordFile other;
  EXPECT_EQ(other.OpenDenyWrite(path_, 128), 0);
}

}  // namespace
