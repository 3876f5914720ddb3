// runtime.h - the run time's exit-handler slot, Halt, run-time errors and the
// signals that end the program.
#pragma once

#include <cstdint>

namespace host {

using ExitProc = void (*)();

// The single exit-handler slot. At the end the run time repeatedly takes the
// handler from the slot, empties it and calls it, until the slot stays empty.
ExitProc GetExitProc();
void SetExitProc(ExitProc proc);

int ExitCode();  // the code the program is ending with

struct ErrorLocation {
  bool set = false;
  std::uint16_t segment = 0;  // bits 16..31 of the faulting address
  std::uint16_t offset = 0;   // bits 0..15
};
ErrorLocation GetErrorLocation();
void ClearErrorLocation();

// Runs the exit chain, then ends the process with the code.
[[noreturn]] void Halt(int code);
// A run-time error: the chain runs with the code and the error location set.
[[noreturn]] void RunError(int code, std::uintptr_t address);

// SIGINT is the keyboard break (255); SIGTERM, SIGHUP and every other signal
// that would end the process halt with 128 + signal; SIGFPE, SIGSEGV, SIGBUS,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS and uncaught exceptions are run-time
// errors, which end the process with their number (KESTREL_CORE=1: with the
// signal, for a core dump). Also makes the end of headless key input a
// keyboard break, and the end of a terminal's input a hang-up (129).
void InstallTerminationHandlers();

// Acts on a termination signal that arrived while the program was busy; the
// busy-wait passes call it so a break is taken between ticks. It only takes
// the signal: the wait passes present the screen themselves.
void TakePendingSignal();

// Whether a termination signal waits to be taken (never while the program
// ends): a file call that waits for a hung file leaves it then.
bool TerminationPending();
// The exit chain runs.
bool ProgramEnding();

// For a blocking call that failed with EINTR: takes a pending termination
// signal (which may end the program here) and says whether to call again.
// False while the program ends or once the limit below has passed: the call
// then fails with its EINTR code.
bool RetryAfterInterrupt();
// Bounds the file calls of the ending: from now on a call waits at most
// half a second and never beyond `ms` from now, then it is left (failing
// with 21, drive not ready); calls begun after `ms` fail at once (95). Halt
// lifts it.
void LimitBlockingCalls(unsigned ms);
void EndBlockingLimit();
bool BlockingCallsExpired();

// The keyboard break as the run time takes it (the default break handler):
// 255, or 129 when a terminal's input has ended (the terminal went away).
[[noreturn]] void KeyboardBreakHalt();

// Why the program is ending, for the records it closes.
enum class EndCause {
  Halt,            // Halt with a code: the X command or the program itself
  Signal,          // a termination signal (SIGTERM and the like)
  TerminalClosed,  // SIGHUP, or the terminal's input ended
  EndOfInput,      // the end of piped or scripted key input
  KeyboardBreak,   // SIGINT, or Ctrl-C where the break check applies
  RunTimeError,
};
EndCause GetEndCause();
// The exit chain runs in a fault's signal handler: it may have interrupted
// anything, so nothing may wait for the tick there.
bool HandlingFault();

}  // namespace host
