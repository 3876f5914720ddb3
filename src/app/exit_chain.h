// exit_chain.h - the chain of exit procedures on the run time's single exit
// slot, and the termination message.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/runtime.h"

struct ExitStack {
  host::ExitProc Entry[10] = {};
  std::int16_t Count = 0;  // entries in use
};
extern ExitStack ExitProcs;

// An empty stack, as the program starts.
void ResetExitProcs();
// The caller keeps to 10 entries; there is no check.
void PushExitProc(host::ExitProc proc);
// Only an exit procedure calls it, once, as its first step.
host::ExitProc PopExitProc();

// The second exit procedure: why the program ended, in the exit region.
void TerminationMessage();
// A line under the termination message, centred as it is (what the ending
// could not do).
void WriteExitNote(std::string_view text);
