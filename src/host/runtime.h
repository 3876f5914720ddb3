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
// errors. Also makes the end of headless key input a keyboard break.
void InstallTerminationHandlers();

// Acts on a termination signal that arrived while the program was busy; the
// busy-wait passes call it so a break is taken between ticks.
void TakePendingSignal();

}  // namespace host
