// runtime.cpp - the run time's end of the program: the exit-handler slot, Halt,
// run-time errors, and the signals and uncaught exceptions that end the run.
//
// Termination signals (SIGINT, SIGTERM, SIGHUP and the others that would end
// the process) are only noted by their handler; the foreground acts on them
// at its next wait point, where halting is safe. They interrupt a blocking
// call (no SA_RESTART), and every file operation that meets EINTR passes
// through RetryAfterInterrupt; the file calls a hung share could hold for
// ever are made by a helper while the foreground waits (calls.cpp), so no
// file system can keep the program from ending.
// Faults cannot wait: their handler runs the exit chain at once on the
// alternate stack, as a best effort (stop the stage, show why, restore the
// machine), restores the terminal and ends the process with the run-time
// error's number. A second fault on the way, or an exit chain that hangs,
// only restores the terminal and ends it. With KESTREL_CORE=1 in the
// environment the signal is re-raised instead, for a core dump.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "host/console.h"
#include "host/console_internal.h"
#include "host/runtime.h"
#include "host/runtime_testing.h"

namespace host {
namespace {

ExitProc exitSlot = nullptr;
int exitCode = 0;
ErrorLocation location;
ProcessEnd processEnd = nullptr;
bool halting = false;  // the exit chain is running

std::atomic<int> pendingSignal{0};
volatile sig_atomic_t fatalEntered = 0;
volatile sig_atomic_t fatalSignal = 0;
volatile sig_atomic_t fatalCode = 217;  // the run-time error a fault ends with
bool coreWanted = false;                // KESTREL_CORE=1: re-raise for a core dump
bool breakFromSignal = false;           // the keyboard break being taken is SIGINT
EndCause endCause = EndCause::Halt;      // of the ending under way
EndCause nextCause = EndCause::Halt;     // what the next Halt stands for

// Big enough for the exit procedures, which run on it after a fault.
alignas(16) char alternateStack[256 * 1024];

void RunExitChain() {
  for (;;) {
    ExitProc p = exitSlot;
    if (!p) break;
    exitSlot = nullptr;
    p();
  }
}

// The run time's own message, only when the program's exit procedures left
// the error location set.
void ReportLeftoverError() {
  if (!location.set) return;
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %d at %04X:%04X.", exitCode, location.segment,
                location.offset);
  if (console_internal::CurrentMode() == console_internal::Mode::Idle) {
    std::fprintf(stderr, "%s\n", text);
  } else {
    WriteText(text);
    EndLine();
  }
}

[[noreturn]] void EndProcess(int code) {
  std::fflush(nullptr);
  // No static destructors: the tick thread may still be running.
  std::_Exit(code & 0xFF);
}

// The keyboard break. Taken for SIGINT it is the operator's break (255); met
// at the end of a terminal's input it is the terminal going away, which ends
// the program as the hang-up does, whatever it was waiting for.
void BreakHalt() { KeyboardBreakHalt(); }

void OnTerminationSignal(int sig) { pendingSignal.store(sig); }

// After a fault: the run-time error's number, or the signal itself when a
// core dump was asked for.
[[noreturn]] void EndAfterFaultProcess(int sig, int code) {
  if (!coreWanted) _exit(code & 0xFF);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}


void OnWatchdog(int) {
  RestoreTerminal();
  EndAfterFaultProcess(fatalSignal, fatalCode);
}

// An exit chain that hangs after a fault (a lock held by the faulting code)
// must not leave the terminal raw.
void StartWatchdog(int sig) {
  fatalSignal = sig;
  struct sigaction sa {};
  sa.sa_handler = OnWatchdog;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  sigaction(SIGALRM, &sa, nullptr);
  alarm(5);
}

void EndAfterFault(int code, std::uintptr_t address) {
  if (!halting) {
    halting = true;
    exitCode = code;
    endCause = EndCause::RunTimeError;
    location.set = true;
    location.segment = static_cast<std::uint16_t>(address >> 16);
    location.offset = static_cast<std::uint16_t>(address);
  }
  RunExitChain();
  ReportLeftoverError();
  FinishConsole();
}

void OnFault(int sig, siginfo_t* info, void*) {
  if (fatalEntered) {
    RestoreTerminal();
    EndAfterFaultProcess(sig, fatalCode);
  }
  fatalEntered = 1;
  int code = sig == SIGFPE ? 200 : (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL) ? 216 : 217;
  fatalCode = code;
  StartWatchdog(sig);
  // Only a fault the kernel raised has an address; an abort or a signal sent
  // by another process has none.
  std::uintptr_t address = 0;
  if (sig != SIGABRT && info && info->si_code > 0) {
    address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  }
  EndAfterFault(code, address);
  std::fflush(nullptr);
  EndAfterFaultProcess(sig, exitCode);
}

void OnTerminate() {
  int code = 217;
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      code = 203;
    } catch (...) {
    }
  }
  signal(SIGABRT, SIG_DFL);
  if (!fatalEntered) {
    fatalEntered = 1;
    fatalCode = code;
    StartWatchdog(SIGABRT);
    EndAfterFault(code, 0);
  } else {
    RestoreTerminal();
  }
  if (coreWanted) std::abort();
  std::fflush(nullptr);
  _exit(fatalCode & 0xFF);
}

}  // namespace

ExitProc GetExitProc() { return exitSlot; }
void SetExitProc(ExitProc proc) { exitSlot = proc; }

int ExitCode() { return exitCode; }

ErrorLocation GetErrorLocation() { return location; }
void ClearErrorLocation() { location = ErrorLocation{}; }

void Halt(int code) {
  // A Halt from inside an exit procedure does not start the chain again: the
  // chain goes on from the slot, and the program ends with the first code,
  // the one its termination message gave.
  const EndCause cause = nextCause;
  nextCause = EndCause::Halt;
  if (!halting) {
    halting = true;
    exitCode = code;
    endCause = location.set ? EndCause::RunTimeError : cause;
  }
  RunExitChain();
  EndBlockingLimit();
  ReportLeftoverError();
  FinishConsole();
  halting = false;
  int endCode = exitCode;
  (processEnd ? processEnd : EndProcess)(endCode);
  EndProcess(endCode);
}

void RunError(int code, std::uintptr_t address) {
  location.set = true;
  location.segment = static_cast<std::uint16_t>(address >> 16);
  location.offset = static_cast<std::uint16_t>(address);
  Halt(code);
}

void InstallTerminationHandlers() {
  stack_t ss{};
  ss.ss_sp = alternateStack;
  ss.ss_size = sizeof alternateStack;
  sigaltstack(&ss, nullptr);

  const char* core = std::getenv("KESTREL_CORE");
  coreWanted = core != nullptr && std::string_view(core) == "1";

  struct sigaction term {};
  term.sa_handler = OnTerminationSignal;
  sigemptyset(&term.sa_mask);
  // No SA_RESTART: a call blocked on a hung file or share returns EINTR, and
  // the caller takes the signal.
  term.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &term, nullptr);
  // Every other signal whose default would end the process halts with 128 +
  // signal as well, or the stage would be left moving and the terminal raw.
  // One the program was started with ignored, or that a tool already
  // handles, is left alone.
  auto haltOnDefault = [&term](int sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
        old.sa_handler == SIG_DFL) {
      sigaction(sig, &term, nullptr);
    }
  };
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                  SIGPWR, SIGSTKFLT, SIGIO}) {
    haltOnDefault(sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) haltOnDefault(sig);

  struct sigaction fault {};
  fault.sa_sigaction = OnFault;
  sigemptyset(&fault.sa_mask);
  // NODEFER: a fault inside the exit chain comes back here and ends the run.
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int sig : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    sigaction(sig, &fault, nullptr);
  }

  std::set_terminate(OnTerminate);
  SetKeyboardBreakHandler(BreakHalt);
}

void TakePendingSignal() {
  if (halting || pendingSignal.load() == 0) return;
  int sig = pendingSignal.exchange(0);
  if (sig == SIGINT) {
    breakFromSignal = true;
    console_internal::KeyboardBreak();
    breakFromSignal = false;
  } else if (sig != 0) {
    nextCause = sig == SIGHUP ? EndCause::TerminalClosed : EndCause::Signal;
    Halt(128 + sig);
  }
}

void KeyboardBreakHalt() {
  const console_internal::Mode mode = console_internal::CurrentMode();
  const bool hangUp = !breakFromSignal && mode == console_internal::Mode::Terminal;
  if (!halting) {
    nextCause = hangUp            ? EndCause::TerminalClosed
               : breakFromSignal ? EndCause::KeyboardBreak
                                 : EndCause::EndOfInput;
  }
  Halt(hangUp ? 128 + SIGHUP : 255);
}

bool RetryAfterInterrupt() {
  TakePendingSignal();
  // While the program ends nothing is taken any more: a call that keeps
  // being interrupted there gives up rather than hold the ending up.
  return !halting && !BlockingCallsExpired();
}

bool TerminationPending() { return !halting && pendingSignal.load() != 0; }

bool ProgramEnding() { return halting || fatalEntered != 0; }

EndCause GetEndCause() { return endCause; }

bool HandlingFault() { return fatalEntered != 0; }

void SetProcessEnd(ProcessEnd end) { processEnd = end; }

void ThrowProgramEnded(int code) { throw ProgramEnded{code}; }

}  // namespace host
