// runtime_test.cpp - the exit slot and chain, Halt and its re-entry, run-time
// error locations, and the signals and exceptions that end the program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "host/console.h"
#include "host/console_testing.h"
#include "host/runtime.h"
#include "host/runtime_testing.h"

namespace {

std::string order;

void ProcC() { order += "C"; }
void ProcB() {
  order += "B";
  host::SetExitProc(ProcC);
}
void ProcA() {
  order += "A";
  host::SetExitProc(ProcB);
}
void ProcHaltAgain() {
  order += "H";
  host::SetExitProc(ProcC);
  host::Halt(99);  // from inside the chain
}
void ProcClearsLocation() {
  order += "L";
  host::ClearErrorLocation();
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::StartScriptedConsole();
    host::SetProcessEnd(host::ThrowProgramEnded);
    host::ClearErrorLocation();
    host::SetExitProc(nullptr);
    order.clear();
  }
  void TearDown() override {
    host::SetProcessEnd(nullptr);
    host::SetExitProc(nullptr);
    host::ClearErrorLocation();
  }

  // Halts (or runs f) and returns the code the process would end with.
  template <typename F>
  int EndsWith(F f) {
    try {
      f();
    } catch (const host::ProgramEnded& e) {
      return e.code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }
};

TEST_F(RuntimeTest, HaltRunsEveryHandlerTheChainInstallsThenEnds) {
  host::SetExitProc(ProcA);
  EXPECT_EQ(host::GetExitProc(), ProcA);
  EXPECT_EQ(EndsWith([] { host::Halt(3); }), 3);
  EXPECT_EQ(order, "ABC");
  EXPECT_EQ(host::ExitCode(), 3);
  EXPECT_EQ(host::GetExitProc(), nullptr);
}

TEST_F(RuntimeTest, HaltDuringTheChainLetsTheChainGoOn) {
  host::SetExitProc(ProcHaltAgain);
  EXPECT_EQ(EndsWith([] { host::Halt(0); }), 0);
  EXPECT_EQ(order, "HC");  // not restarted, not cut short
  EXPECT_EQ(host::ExitCode(), 0);

  // The next run of a test session halts afresh.
  order.clear();
  host::SetExitProc(ProcC);
  EXPECT_EQ(EndsWith([] { host::Halt(255); }), 255);
  EXPECT_EQ(order, "C");
}

TEST_F(RuntimeTest, RunErrorSetsTheLocationFromTheAddressBits) {
  host::ErrorLocation seen;
  static host::ErrorLocation* out;
  out = &seen;
  host::SetExitProc([] { *out = host::GetErrorLocation(); });
  EXPECT_EQ(EndsWith([] { host::RunError(200, 0x12340056u); }), 200);
  EXPECT_TRUE(seen.set);
  EXPECT_EQ(seen.segment, 0x1234);
  EXPECT_EQ(seen.offset, 0x0056);
  EXPECT_EQ(host::ExitCode(), 200);
}

// The records an ending closes name its cause; each ending has its own.
TEST_F(RuntimeTest, EachEndingKnowsItsCause) {
  EXPECT_EQ(EndsWith([] { host::KeyboardBreakHalt(); }), 255);
  EXPECT_EQ(host::GetEndCause(), host::EndCause::EndOfInput);  // the script ran out
  EXPECT_EQ(EndsWith([] { host::Halt(0); }), 0);
  EXPECT_EQ(host::GetEndCause(), host::EndCause::Halt);
  EXPECT_EQ(EndsWith([] { host::RunError(200, 0); }), 200);
  EXPECT_EQ(host::GetEndCause(), host::EndCause::RunTimeError);
  host::ClearErrorLocation();
}

TEST_F(RuntimeTest, RunTimeMessageOnlyWhileTheLocationIsStillSet) {
  // Left set by the exit procedures: the run time adds its own message.
  EXPECT_EQ(EndsWith([] { host::RunError(216, 0xBEEF0A0Bu); }), 216);
  EXPECT_EQ(host::RowText(1).substr(0, 33), "Runtime error 216 at BEEF:0A0B.  ");

  host::StartScriptedConsole();
  host::SetExitProc(ProcClearsLocation);
  EXPECT_EQ(EndsWith([] { host::RunError(216, 0xBEEF0A0Bu); }), 216);
  EXPECT_EQ(order, "L");
  std::string blank;
  for (int r = 0; r < 25; ++r) blank += std::string(80, ' ') + "\n";
  EXPECT_EQ(host::ScreenText(), blank);
}

// --- whole-process endings, each in a child process

void Report() {
  host::ErrorLocation loc = host::GetErrorLocation();
  std::fprintf(stderr, "chain %d %s\n", host::ExitCode(), loc.set ? "located" : "unlocated");
  std::fflush(stderr);
  host::ClearErrorLocation();
}

void StartChild() {
  host::StartScriptedConsole();
  host::InstallTerminationHandlers();
  host::SetExitProc(Report);
}

TEST(RuntimeDeathTest, TerminationSignalsHaltAtTheNextWaitPoint) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        std::raise(SIGTERM);
        std::fprintf(stderr, "still running ");
        host::TakePendingSignal();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "still running chain 143 unlocated");
  EXPECT_EXIT(
      {
        StartChild();
        std::raise(SIGHUP);
        host::TakePendingSignal();
      },
      ::testing::ExitedWithCode(128 + SIGHUP), "chain 129 unlocated");
  // SIGINT is the keyboard break, taken where the program waits for a key.
  EXPECT_EXIT(
      {
        StartChild();
        host::PushKeys("k");
        std::raise(SIGINT);
        host::KeyIdle();
      },
      ::testing::ExitedWithCode(255), "chain 255 unlocated");
  // The end of key input is the keyboard break too.
  EXPECT_EXIT(
      {
        StartChild();
        host::ReadKeyCode();
      },
      ::testing::ExitedWithCode(255), "chain 255 unlocated");
}

// Every other signal that would end the process ends it through the chain
// too, so the stage is stopped and the terminal restored whatever the ending;
// one the program was started with ignored stays ignored.
TEST(RuntimeDeathTest, OtherEndingSignalsHaltThroughTheChain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGRTMIN}) {
    EXPECT_EXIT(
        {
          StartChild();
          std::raise(sig);
          host::TakePendingSignal();
        },
        ::testing::ExitedWithCode(128 + sig),
        "chain " + std::to_string(128 + sig) + " unlocated")
        << sig;
  }
  EXPECT_EXIT(
      {
        std::signal(SIGUSR2, SIG_IGN);
        StartChild();
        std::raise(SIGUSR2);
        host::TakePendingSignal();
        std::fprintf(stderr, "still running\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "still running");
}

// A fault ends the process with the run-time error's number, so the shell
// prints no crash line of its own; KESTREL_CORE=1 keeps the signal for a
// core dump.
TEST(RuntimeDeathTest, FaultsRunTheChainAndEndWithTheirNumber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int sig;
    int code;
    const char* chain;
  } cases[] = {
      {SIGSEGV, 216, "chain 216 located"},
      {SIGFPE, 200, "chain 200 located"},
      {SIGBUS, 216, "chain 216 located"},
      {SIGILL, 216, "chain 216 located"},
      {SIGABRT, 217, "chain 217 located"},
      {SIGTRAP, 217, "chain 217 located"},
      {SIGSYS, 217, "chain 217 located"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          StartChild();
          std::raise(c.sig);
        },
        ::testing::ExitedWithCode(c.code), c.chain)
        << c.sig;
    EXPECT_EXIT(
        {
          setenv("KESTREL_CORE", "1", 1);
          StartChild();
          std::raise(c.sig);
        },
        ::testing::KilledBySignal(c.sig), c.chain)
        << c.sig;
  }
}

void FaultAgain() {
  std::fprintf(stderr, "first ");
  std::raise(SIGSEGV);
}

void ReportAddress() {
  host::ErrorLocation loc = host::GetErrorLocation();
  std::fprintf(stderr, "chain %d at %04X:%04X\n", host::ExitCode(), loc.segment, loc.offset);
  std::fflush(stderr);
}

TEST(RuntimeDeathTest, ARealFaultIsLocatedAtItsAddress) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        host::SetExitProc(ReportAddress);
        *reinterpret_cast<volatile int*>(std::uintptr_t{0x12345678}) = 1;
      },
      ::testing::ExitedWithCode(216), "chain 216 at 1234:5678");
}

TEST(RuntimeDeathTest, ASecondFaultInTheChainEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        host::SetExitProc(FaultAgain);
        std::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(216), "first");
}

[[noreturn]] void ThrowLost() { throw std::runtime_error("lost"); }
[[noreturn]] void ThrowNoMemory() { throw std::bad_alloc(); }
// Escaping a noexcept function reaches std::terminate with the exception.
void Uncaught(void (*thrower)()) noexcept { thrower(); }

TEST(RuntimeDeathTest, UncaughtExceptionsAreRunTimeErrors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        Uncaught(ThrowLost);
      },
      ::testing::ExitedWithCode(217), "chain 217 located");
  EXPECT_EXIT(
      {
        StartChild();
        Uncaught(ThrowNoMemory);
      },
      ::testing::ExitedWithCode(203), "chain 203 located");
  EXPECT_EXIT(
      {
        setenv("KESTREL_CORE", "1", 1);
        StartChild();
        Uncaught(ThrowNoMemory);
      },
      ::testing::KilledBySignal(SIGABRT), "chain 203 located");
}

}  // namespace
