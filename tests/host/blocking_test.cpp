// blocking_test.cpp - file operations that could block for ever: FIFOs and
// devices are opened without blocking and refused where a plain file is
// wanted, an endless line is skipped in bounded steps, and a call blocked on
// a file that never answers is interrupted by a termination signal, which
// then ends the program through the chain.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "host/console.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "host/runtime.h"
#include "support/temp_dir.h"

namespace {

using test_support::TempDir;

class Blocking : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    fifo_ = dir_.File("pipe");
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    host::ClearFaults();
  }
  void TearDown() override { host::EndBlockingLimit(); }

  TempDir dir_{"blocking"};
  std::string fifo_;
};

TEST_F(Blocking, OnlyAPlainFileIsTakenWhereAFileIsWanted) {
  dir_.Write("plain.dat", "X1;\n");
  EXPECT_EQ(host::CheckPlainFile(dir_.File("plain.dat")), host::dos::Ok);
  EXPECT_EQ(host::CheckPlainFile(dir_.File("not-yet.dat")), host::dos::Ok);  // the open tells
  EXPECT_EQ(host::CheckPlainFile(dir_.File("plain.dat/x.dat")), host::dos::Ok);  // so here too
  EXPECT_EQ(host::CheckPlainFile(fifo_), host::dos::AccessDenied);
  EXPECT_EQ(host::CheckPlainFile("/dev/null"), host::dos::AccessDenied);
  EXPECT_EQ(host::CheckPlainFile("/dev/zero"), host::dos::AccessDenied);
  EXPECT_EQ(host::CheckPlainFile(dir_.Path()), host::dos::AccessDenied);
  EXPECT_EQ(host::CheckPlainFile(std::string(300, 'n')), host::dos::PathNotFound);
}

// A FIFO nobody writes would hold an open for reading for ever, one nobody
// reads an open for writing; neither blocks now.
TEST_F(Blocking, AFifoNeverHoldsTheOpen) {
  host::TextFile in;
  in.Assign(fifo_);
  ASSERT_EQ(in.Reset(), host::dos::Ok);
  EXPECT_TRUE(in.Eof());  // no writer: nothing to read
  in.Close();

  host::TextFile out;
  out.Assign(fifo_);
  EXPECT_EQ(out.Rewrite(), host::dos::AccessDenied);  // no reader
}

// /dev/zero is one endless line: its first 255 characters are the line, the
// rest is skipped up to the longest line a text can have, and there the
// file ends.
TEST_F(Blocking, AnEndlessLineEndsTheFile) {
  host::TextFile f;
  char buffer[2048];
  f.Assign("/dev/zero");
  f.SetBuffer(buffer, sizeof buffer);
  ASSERT_EQ(f.Reset(), host::dos::Ok);
  ASSERT_FALSE(f.Eof());
  Text line;
  EXPECT_EQ(f.ReadLine(line), host::dos::Ok);
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(line[0], '\0');
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.ReadLine(line), host::dos::Ok);
  EXPECT_TRUE(line.empty());
}

// A line longer than the limit but shorter than the longest is skipped whole,
// across many steps, and the next line is read.
TEST_F(Blocking, ALongLineIsSkippedInStepsAndTheNextOneRead) {
  const std::size_t n = host::TextFile::LongestLine - 1000;
  dir_.Write("long.dat", std::string(n, 'X') + "\r\nY2;\n");
  host::TextFile f;
  f.Assign(dir_.File("long.dat"));
  ASSERT_EQ(f.Reset(), host::dos::Ok);
  Text line;
  EXPECT_EQ(f.ReadLine(line), host::dos::Ok);
  EXPECT_EQ(line.str(), std::string(255, 'X'));
  ASSERT_FALSE(f.Eof());
  EXPECT_EQ(f.ReadLine(line), host::dos::Ok);
  EXPECT_EQ(line.str(), "Y2;");
  EXPECT_TRUE(f.Eof());
}

// --- whole-process endings, each in a child process

void Report() {
  std::fprintf(stderr, "chain %d\n", host::ExitCode());
  std::fflush(stderr);
}

void StartChild() {
  host::StartScriptedConsole();
  host::InstallTerminationHandlers();
  host::SetExitProc(Report);
}

// Sends `sig` to the calling thread once it sleeps in the kernel in system
// call `call`: no timing, the helper looks at the thread's state until it is
// blocked there.
void SignalWhenBlockedIn(long call, int sig) {
  const pid_t tid = gettid();
  const pthread_t self = pthread_self();
  std::thread([tid, self, call, sig] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    for (;;) {
      std::ifstream stat(task + "/stat");
      std::string state((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const std::size_t close = state.rfind(')');
      const bool sleeping = close != std::string::npos && close + 2 < state.size() && state[close + 2] == 'S';
      long inCall = -1;
      std::ifstream(task + "/syscall") >> inCall;
      if (sleeping && inCall == call) break;
      std::this_thread::yield();
    }
    pthread_kill(self, sig);
  }).detach();
}

TEST_F(Blocking, ATerminationSignalEndsAReadThatNeverReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        // A writer that never writes: the read would wait for ever.
        const int writer = open(fifo_.c_str(), O_RDWR);
        (void)writer;
        host::TextFile f;
        f.Assign(fifo_);
        if (f.Reset() != 0) std::exit(3);
        SignalWhenBlockedIn(SYS_read, SIGTERM);
        Text line;
        f.ReadLine(line);
        std::fprintf(stderr, "read returned\n");
        std::exit(4);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "chain 143");
}

// A signal that came while the program was busy is taken before the next
// call that could block, not left pending behind a read that never returns.
TEST_F(Blocking, APendingSignalIsTakenBeforeTheCallThatWouldBlock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        const int writer = open(fifo_.c_str(), O_RDWR);
        (void)writer;
        host::TextFile f;
        f.Assign(fifo_);
        if (f.Reset() != 0) std::exit(3);
        std::raise(SIGTERM);  // noted only
        Text line;
        f.ReadLine(line);
        std::exit(4);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "chain 143");
}

TEST_F(Blocking, ATerminationSignalEndsAWriteThatNeverReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        // A reader that never reads: once the pipe is full the write waits.
        const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        (void)reader;
        host::TextFile f;
        static char buffer[1 << 16];
        f.Assign(fifo_);
        f.SetBuffer(buffer, sizeof buffer);
        if (f.Rewrite() != 0) std::exit(3);
        SignalWhenBlockedIn(SYS_write, SIGHUP);
        for (int i = 0; i < 64; ++i) f.Write(std::string(4096, 'x'));
        f.Flush();
        std::fprintf(stderr, "write returned\n");
        std::exit(4);
      },
      ::testing::ExitedWithCode(128 + SIGHUP), "chain 129");
}

// Ending, the program waits on a hung file no longer than its limit: the
// call is interrupted there and fails, and later calls fail at once.
TEST_F(Blocking, PastTheEndingsLimitABlockedCallFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        const int writer = open(fifo_.c_str(), O_RDWR);
        (void)writer;
        host::TextFile f;
        f.Assign(fifo_);
        if (f.Reset() != 0) std::exit(3);
        host::LimitBlockingCalls(60 * 1000);
        // What the limit's timer would do when it runs out.
        SignalWhenBlockedIn(SYS_read, SIGALRM);
        Text line;
        const int code = f.ReadLine(line);
        const int later = f.ReadLine(line);
        host::TextFile g;
        g.Assign(fifo_);
        const int open = g.Reset();
        std::fprintf(stderr, "codes %d %d %d\n", code, later, open);
        host::EndBlockingLimit();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "codes 95 95 95");
}

TEST_F(Blocking, ATerminationSignalEndsTheSkippingOfAnEndlessLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        host::TextFile f;
        f.Assign("/dev/zero");
        if (f.Reset() != 0) std::exit(3);
        std::raise(SIGTERM);  // noted; taken at the first step of the skip
        Text line;
        f.ReadLine(line);
        std::fprintf(stderr, "line read\n");
        std::exit(4);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "chain 143");
}

}  // namespace
