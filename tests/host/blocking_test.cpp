// blocking_test.cpp - file operations that could block for ever: FIFOs and
// devices are opened without blocking and refused where a plain file is
// wanted, an endless line is skipped in bounded steps, and a call blocked on
// a file that never answers is interrupted by a termination signal, which
// then ends the program through the chain.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host/console.h"
#include "host/console_testing.h"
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
  void TearDown() override {
    host::EndBlockingLimit();
    host::ReleaseHungCalls();
    host::UseVirtualCallClock(false);
  }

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

// Sends `sig` to the calling thread once one of the process's threads (the
// helper that makes the file calls) sleeps in the kernel in system call
// `call`: no timing, the watcher looks at the threads' states until then.
void SignalWhenBlockedIn(long call, int sig) {
  const pthread_t self = pthread_self();
  const pid_t me = gettid();
  std::thread([self, me, call, sig] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const pid_t watcher = gettid();
    for (bool found = false; !found; std::this_thread::yield()) {
      for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = std::stoi(task.path().filename().string());
        if (tid == me || tid == watcher) continue;
        std::ifstream stat(task.path() / "stat");
        std::string state((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = state.rfind(')');
        const bool sleeping = close != std::string::npos && close + 2 < state.size() && state[close + 2] == 'S';
        long inCall = -1;
        std::ifstream(task.path() / "syscall") >> inCall;
        if (sleeping && inCall == call) found = true;
      }
    }
    pthread_kill(self, sig);
  }).detach();
}

// A read of a FIFO whose writer never writes blocks in the kernel for ever,
// and the thread making it has every signal blocked, as a call on a hung
// share ignores them: SIGTERM still ends the program, half a second after
// it came, through the exit chain. The one test here on the real clock.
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
        host::TextFile f;
        dir_.Write("pat.dat", "X1;\r\n");
        f.Assign(dir_.File("pat.dat"));
        if (f.Reset() != 0) std::exit(3);
        host::InjectHang(host::FaultOp::Read);
        std::raise(SIGTERM);  // noted only
        Text line;
        f.ReadLine(line);
        std::exit(4);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "chain 143");
}

// A write that never returns (a share that stopped answering) and SIGHUP
// while it hangs: the program ends through the chain, on the virtual clock
// of the waits, so the test does not wait for the half second.
TEST_F(Blocking, AHangUpEndsAWriteThatNeverReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        host::UseVirtualCallClock(true);
        host::TextFile f;
        static char buffer[4096];
        f.Assign(dir_.File("out.txt"));
        f.SetBuffer(buffer, sizeof buffer);
        if (f.Rewrite() != 0) std::exit(3);
        host::InjectHang(host::FaultOp::Write, "out.txt", SIGHUP);
        f.WriteLn("a line");
        f.Flush();
        std::fprintf(stderr, "write returned\n");
        std::exit(4);
      },
      ::testing::ExitedWithCode(128 + SIGHUP), "chain 129");
}

// While the program ends its file calls are bounded: a call on a file that
// does not answer is left after half a second (21, drive not ready), later
// calls on that file fail at once, every call waits no longer than the
// ending's limit, and a call begun after it fails at once (95). Files that
// answer are written meanwhile, even slowly (a helper that waits for a
// processor uses none of the limit).
TEST_F(Blocking, WhileEndingACallThatDoesNotAnswerIsLeft) {
  host::UseVirtualCallClock(true);
  dir_.Write("a.dat", "X1;\r\n");
  dir_.Write("b.dat", "X2;\r\n");
  host::TextFile a, b, c, d;
  a.Assign(dir_.File("a.dat"));
  b.Assign(dir_.File("b.dat"));
  ASSERT_EQ(a.Reset(), 0);
  ASSERT_EQ(b.Reset(), 0);
  host::LimitBlockingCalls(800);
  host::InjectHang(host::FaultOp::Read, "a.dat");
  Text line;
  EXPECT_EQ(a.ReadLine(line), 21);  // left at 500 ms
  EXPECT_EQ(a.ReadLine(line), 21);  // at once: its file did not answer
  c.Assign(dir_.File("c.txt"));
  ASSERT_EQ(c.Rewrite(), 0);        // another file answers
  c.WriteLn("written");
  host::InjectBusy(host::FaultOp::Write, "c.txt", 2000);
  EXPECT_EQ(c.Close(), 0);
  host::InjectHang(host::FaultOp::Read, "b.dat");
  EXPECT_EQ(b.ReadLine(line), 21);  // left at the limit, 300 ms later
  d.Assign(dir_.File("d.txt"));
  EXPECT_EQ(d.Rewrite(), 95);       // begun after the limit
  host::EndBlockingLimit();
  host::ReleaseHungCalls();
  host::UseVirtualCallClock(false);
  EXPECT_EQ(dir_.Read("c.txt"), "written\r\n");
  a.Close();
  b.Close();
}

// Ctrl-C typed while a call hangs (half a second on the virtual clock of
// the waits) leaves the call, which fails as drive not ready. A call slow
// only because its helper waits for a processor (ready to run, never asleep
// in the kernel, as on a loaded machine) is no file that stopped answering:
// it is waited for, however long. Either way the key stays for the program.
TEST_F(Blocking, CtrlCTypedWhileACallHangsLeavesItAndStays) {
  host::StartScriptedConsole();
  host::UseVirtualCallClock(true);
  dir_.Write("pat.dat", "X1;\r\n");
  for (const bool hung : {true, false}) {
    SCOPED_TRACE(hung ? "hung" : "busy");
    host::TextFile f;
    f.Assign(dir_.File("pat.dat"));
    ASSERT_EQ(f.Reset(), 0);
    if (hung) {
      host::InjectHang(host::FaultOp::Read, "pat.dat");
    } else {
      host::InjectBusy(host::FaultOp::Read, "pat.dat", 2000);
    }
    host::PushKeys("\x03");
    Text line;
    EXPECT_EQ(f.ReadLine(line), hung ? 21 : 0);
    EXPECT_EQ(line.str(), hung ? "" : "X1;");
    ASSERT_TRUE(host::KeyAvailable());
    EXPECT_EQ(host::ReadKeyCode(), 3);
    f.Close();
  }
}

// Ends the process with status 7 should thread `me` ever sleep in a futex
// wait while the process has no thread but it and the watcher: it waits for
// a helper that is not there, and would for ever. The watcher takes no lock
// (raw calls, buffers on its stack), so it never holds up `me` itself.
void FailWhenWaitingForNobody() {
  const pid_t me = gettid();
  std::thread([me] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    char stat[64], call[64];
    std::snprintf(stat, sizeof stat, "/proc/self/task/%d/stat", static_cast<int>(me));
    std::snprintf(call, sizeof call, "/proc/self/task/%d/syscall", static_cast<int>(me));
    auto read = [](const char* path, char* buf, std::size_t size) {
      const int fd = open(path, O_RDONLY);
      const ssize_t n = fd >= 0 ? ::read(fd, buf, size - 1) : -1;
      if (fd >= 0) close(fd);
      buf[n > 0 ? n : 0] = '\0';
    };
    for (;; sched_yield()) {
      int tasks = 0;
      const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY);
      char entries[4096];
      for (long n; (n = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0;) {
        for (long at = 0; at < n;) {
          const auto* e = reinterpret_cast<const dirent64*>(entries + at);
          if (e->d_name[0] != '.') ++tasks;
          at += e->d_reclen;
        }
      }
      close(dir);
      char state[512], inCall[128];
      read(stat, state, sizeof state);
      read(call, inCall, sizeof inCall);
      const char* paren = std::strrchr(state, ')');
      const bool sleeping = paren != nullptr && paren[1] == ' ' && paren[2] == 'S';
      if (tasks == 2 && sleeping && std::strtol(inCall, nullptr, 10) == SYS_futex) {
        const char says[] = "a file call waits for a helper this process does not have\n";
        ssize_t ignored = write(2, says, sizeof says - 1);
        (void)ignored;
        _exit(7);
      }
    }
  }).detach();
}

// A child of fork without exec (a death test of the fast style) has none
// of its parent's threads: its file calls go to helpers of its own, never
// to one that stayed behind with the parent.
TEST_F(Blocking, AChildOfForkMakesItsFileCalls) {
  dir_.Write("pat.dat", "X1;\r\n");
  {
    host::TextFile f;  // the parent's helper started
    f.Assign(dir_.File("pat.dat"));
    ASSERT_EQ(f.Reset(), 0);
    f.Close();
  }
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        FailWhenWaitingForNobody();
        host::TextFile f;
        f.Assign(dir_.File("pat.dat"));
        if (f.Reset() != 0) std::exit(3);
        Text line;
        if (f.ReadLine(line) != 0) std::exit(4);
        host::TextFile g;
        g.Assign(dir_.File("out.txt"));
        if (g.Rewrite() != 0) std::exit(5);
        g.WriteLn(line.str());
        std::exit(g.Close() == 0 ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  EXPECT_EQ(dir_.Read("out.txt"), "X1;\r\n");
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
