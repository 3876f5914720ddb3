// dos_text_test.cpp - text files on real files: line ends, the end of the
// file, cut lines, the three open modes, held write errors, NUL and console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_fixture.h"
#include "host/console.h"
#include "host/dos.h"
#include "host/dos_testing.h"

namespace {

class TextFileTest : public ScratchDir {
 protected:
  // Every line of `name` by the usual loop: test the end, then read.
  std::vector<std::string> ReadAll(const std::string& name, std::size_t bufSize,
                                   std::size_t max = 255) {
    host::TextFile f;
    f.Assign(dir_.File(name));
    std::vector<char> buf(bufSize);
    f.SetBuffer(buf.data(), buf.size());
    EXPECT_EQ(f.Reset(), 0);
    std::vector<std::string> lines;
    Text line;
    for (int guard = 0; !f.Eof() && guard < 100; ++guard) {
      EXPECT_EQ(f.ReadLine(line, max), 0);
      lines.push_back(line.str());
    }
    // Past the end a read gives nothing and no error.
    EXPECT_EQ(f.ReadLine(line, max), 0);
    EXPECT_EQ(line.str(), "");
    EXPECT_EQ(f.Close(), 0);
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, LineEndsAndTheEndOfTheFile) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"a\rb\r", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\nb\rc\n\r", {"a", "", "b", "c", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
      {"", {}},
      {"last", {"last"}},
      {"one\r\nlast", {"one", "last"}},
      {"a\r\nb\x1aignored\r\nmore\r\n", {"a", "b"}},
      {"\x1a", {}},
      {"a\r\n\x1a", {"a"}},
      {"\r\n", {""}},
  };
  // Tiny buffers put every line end across a refill.
  for (std::size_t bufSize : {2048, 1, 2, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("buffer " + std::to_string(bufSize) + ", bytes \"" + c.bytes + "\"");
      dir_.Write("t.txt", c.bytes);
      EXPECT_EQ(ReadAll("t.txt", bufSize), c.lines);
    }
  }
}

TEST_F(TextFileTest, LongLineIsCutAndItsRestSkipped) {
  const std::string x300(300, 'x');
  dir_.Write("long.txt", x300 + "\r\nnext\r\n" + x300);
  for (std::size_t bufSize : {2048, 7}) {
    SCOPED_TRACE(bufSize);
    EXPECT_EQ(ReadAll("long.txt", bufSize), (Lines{std::string(255, 'x'), "next", std::string(255, 'x')}));
  }
  dir_.Write("short.txt", "abcdefghijklmno\r\nZ\n");
  EXPECT_EQ(ReadAll("short.txt", 4, 10), (Lines{"abcdefghij", "Z"}));
}

TEST_F(TextFileTest, WritesEndLinesWithCrLf) {
  for (std::size_t bufSize : {2048, 3}) {
    SCOPED_TRACE(bufSize);
    host::TextFile f;
    std::vector<char> buf(bufSize);
    f.Assign(dir_.File("out.txt"));
    f.SetBuffer(buf.data(), buf.size());
    ASSERT_EQ(f.Rewrite(), 0);
    f.Write("ab");
    f.WriteLn("c");
    f.WriteLn();
    f.WriteLn("\xF1" "3%");
    EXPECT_EQ(f.TakeResult(), 0);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(dir_.Read("out.txt"), "abc\r\n\r\n\xF1" "3%\r\n");
  }
}

TEST_F(TextFileTest, RewriteTruncatesAndAppendGoesAfterTheLastCharacter) {
  host::TextFile f;
  f.Assign(dir_.File("log.txt"));
  EXPECT_EQ(f.Append(), host::dos::FileNotFound);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(dir_.Exists("log.txt"));

  dir_.Write("log.txt", "old line that goes\r\n");
  ASSERT_EQ(f.Rewrite(), 0);
  f.WriteLn("first");
  ASSERT_EQ(f.Close(), 0);
  ASSERT_EQ(f.Open('A'), 0);
  f.WriteLn("second");
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(dir_.Read("log.txt"), "first\r\nsecond\r\n");

  // A Ctrl-Z that ended the text is written over, or the new lines would
  // never be read back.
  dir_.Write("dos.txt", "one\r\n\x1a");
  ASSERT_EQ(f.Assign(dir_.File("dos.txt")), 0);
  ASSERT_EQ(f.Append(), 0);
  f.WriteLn("two");
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(dir_.Read("dos.txt"), "one\r\ntwo\r\n");
}

TEST_F(TextFileTest, FailedWriteIsHeldAndLaterWritesSkippedUntilTaken) {
  host::TextFile f;
  f.Assign(dir_.File("out.txt"));
  ASSERT_EQ(f.Rewrite(), 0);
  host::InjectFault(host::FaultOp::Write, host::dos::DiskFull, 1, 1);
  f.WriteLn("one");
  f.WriteLn("two");    // fails
  f.WriteLn("three");  // skipped: the code is not taken yet
  EXPECT_EQ(f.TakeResult(), host::dos::DiskFull);
  EXPECT_EQ(f.TakeResult(), 0);
  f.WriteLn("four");
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(dir_.Read("out.txt"), "one\r\nfour\r\n");
}

TEST_F(TextFileTest, RealWriteErrorReachesTheCaller) {
  // The full device refuses every write with ENOSPC, seen when the buffer goes out.
  host::TextFile f;
  f.Assign("/dev/full");
  ASSERT_EQ(f.Rewrite(), 0);
  f.WriteLn("lost");
  EXPECT_EQ(f.Flush(), host::dos::DiskFull);
  f.WriteLn("skipped");
  EXPECT_EQ(f.TakeResult(), host::dos::DiskFull);
  f.WriteLn("lost again");
  EXPECT_EQ(f.Close(), host::dos::DiskFull);  // flushed at the close
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(TextFileTest, WrongModeAndClosedFile) {
  dir_.Write("in.txt", "line\r\n");
  host::TextFile f;
  Text line;
  f.Assign(dir_.File("in.txt"));
  EXPECT_EQ(f.ReadLine(line), host::dos::FileNotOpen);
  EXPECT_EQ(f.Close(), host::dos::FileNotOpen);
  f.Write("x");
  EXPECT_EQ(f.TakeResult(), host::dos::FileNotOpen);

  ASSERT_EQ(f.Reset(), 0);
  f.WriteLn("x");
  EXPECT_EQ(f.TakeResult(), host::dos::FileNotOpenForOutput);
  EXPECT_EQ(f.Close(), 0);

  f.Assign(dir_.File("new.txt"));
  ASSERT_EQ(f.Rewrite(), 0);
  EXPECT_EQ(f.ReadLine(line), host::dos::FileNotOpenForInput);
  EXPECT_EQ(f.Close(), 0);

  EXPECT_EQ(f.Open('X'), 12);  // Invalid access code
  f.Assign(dir_.Path());
  EXPECT_EQ(f.Reset(), host::dos::AccessDenied);  // a directory is no text file
  f.Assign(dir_.File("missing.txt"));
  EXPECT_EQ(f.Reset(), host::dos::FileNotFound);
}

TEST_F(TextFileTest, ReopeningRewindsToTheStart) {
  dir_.Write("in.txt", "1\r\n2\r\n");
  host::TextFile f;
  Text line;
  f.Assign(dir_.File("in.txt"));
  ASSERT_EQ(f.Reset(), 0);
  ASSERT_EQ(f.ReadLine(line), 0);
  ASSERT_EQ(f.ReadLine(line), 0);
  EXPECT_TRUE(f.Eof());
  ASSERT_EQ(f.Reset(), 0);
  EXPECT_FALSE(f.Eof());
  ASSERT_EQ(f.ReadLine(line), 0);
  EXPECT_EQ(line.str(), "1");
}

TEST_F(TextFileTest, BufferGivenWhileReadingLosesNothing) {
  dir_.Write("in.txt", "first\r\nsecond\r\nthird\r\n");
  host::TextFile f;
  Text line;
  f.Assign(dir_.File("in.txt"));
  ASSERT_EQ(f.Reset(), 0);
  ASSERT_EQ(f.ReadLine(line), 0);
  char buf[2048];
  f.SetBuffer(buf, sizeof buf);
  ASSERT_EQ(f.ReadLine(line), 0);
  EXPECT_EQ(line.str(), "second");
}

TEST_F(TextFileTest, FailedReadDeliversTheFrontAndTheRetryTheRest) {
  dir_.Write("in.txt", "hello world\r\nnext\r\n");
  host::TextFile f;
  Text line;
  f.Assign(dir_.File("in.txt"));
  ASSERT_EQ(f.Reset(), 0);
  host::InjectFault(host::FaultOp::Read, 30, 2);
  EXPECT_FALSE(f.Eof());
  EXPECT_EQ(f.ReadLine(line), 30);
  EXPECT_EQ(line.str(), "hello");
  EXPECT_EQ(f.ReadLine(line), 30);  // fails again at the same place
  EXPECT_EQ(line.str(), "");
  EXPECT_EQ(f.ReadLine(line), 0);
  EXPECT_EQ(line.str(), " world");
  EXPECT_EQ(f.ReadLine(line), 0);
  EXPECT_EQ(line.str(), "next");
  EXPECT_TRUE(f.Eof());
}

// Reading in place: the unread bytes of the block, shared with ReadLine, and
// nothing while a read fault is armed or has struck in the middle of a line.
TEST_F(TextFileTest, ReadingInPlaceSharesTheBlockWithReadLine) {
  dir_.Write("in.txt", "one\r\ntwo\r\nthree\rfour\nhello world\nlast\n");
  host::TextFile f;
  Text line;
  f.Assign(dir_.File("in.txt"));
  ASSERT_EQ(f.Reset(), 0);
  EXPECT_EQ(f.Buffered(), "");  // nothing read yet
  ASSERT_FALSE(f.Eof());        // fills the block
  EXPECT_EQ(f.Buffered(), "one\r\ntwo\r\nthree\rfour\nhello world\nlast\n");
  f.Consume(5);
  ASSERT_EQ(f.ReadLine(line), 0);
  EXPECT_EQ(line.str(), "two");
  ASSERT_EQ(f.ReadLine(line), 0);
  EXPECT_EQ(line.str(), "three");
  EXPECT_EQ(f.Buffered(), "four\nhello world\nlast\n");
  f.Consume(5);
  // An armed read fault (its skips too) sends every read to ReadLine.
  host::InjectFault(host::FaultOp::Read, 30, 1, 1);
  EXPECT_EQ(f.Buffered(), "");
  host::InjectFault(host::FaultOp::Read, 30, 1);
  EXPECT_EQ(f.ReadLine(line), 30);
  EXPECT_EQ(line.str(), "hello");
  EXPECT_EQ(f.Buffered(), "");  // the fault struck in the middle of the line
  ASSERT_EQ(f.ReadLine(line), 0);
  EXPECT_EQ(line.str(), " world");
  EXPECT_EQ(f.Buffered(), "last\n");
  f.Consume(100);  // no further than the block
  EXPECT_EQ(f.Buffered(), "");
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(f.Buffered(), "");  // closed
}

TEST_F(TextFileTest, FaultHookForOpenAndClose) {
  dir_.Write("in.txt", "x\r\n");
  host::TextFile f;
  f.Assign(dir_.File("in.txt"));
  host::InjectFault(host::FaultOp::Open, host::dos::AccessDenied);
  EXPECT_EQ(f.Reset(), host::dos::AccessDenied);
  EXPECT_FALSE(f.IsOpen());
  ASSERT_EQ(f.Reset(), 0);  // the fault was for one open only

  host::InjectFault(host::FaultOp::Close, 29);
  EXPECT_EQ(f.Close(), 29);
  EXPECT_FALSE(f.IsOpen());  // closed all the same: no descriptor is left behind
}

TEST_F(TextFileTest, NullDeviceDiscardsEverything) {
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  host::TextFile f;
  f.Assign("NUL");
  EXPECT_EQ(f.kind(), host::TextFile::Kind::Null);
  ASSERT_EQ(f.Rewrite(), 0);
  f.WriteLn("nothing");
  EXPECT_EQ(f.TakeResult(), 0);
  EXPECT_EQ(f.Close(), 0);
  ASSERT_EQ(f.Reset(), 0);
  EXPECT_TRUE(f.Eof());
  f.Close();
  host::TextFile& shared = host::NullOutput();
  EXPECT_TRUE(shared.IsOpen());
  shared.WriteLn("nothing either");
  EXPECT_EQ(shared.TakeResult(), 0);
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
}

TEST_F(TextFileTest, ConsoleOutputWritesAtTheCursor) {
  host::StartScriptedConsole();
  host::TextFile& con = host::ConsoleOutput();
  ASSERT_TRUE(con.IsOpen());
  EXPECT_EQ(con.kind(), host::TextFile::Kind::Console);
  con.Write("ab");
  con.WriteLn("c");
  con.WriteLn("second");
  EXPECT_EQ(con.TakeResult(), 0);
  EXPECT_EQ(host::RowText(1), "abc" + std::string(77, ' '));
  EXPECT_EQ(host::RowText(2), "second" + std::string(74, ' '));
  EXPECT_EQ(host::CursorRow(), 3);
  EXPECT_EQ(host::CursorColumn(), 1);
}

}  // namespace
