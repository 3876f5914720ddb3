// runtime_testing.h - a process end that lets a whole session run in a test process.
#pragma once

#include "host/runtime.h"

namespace host {

// What ends the process after the chain (default: flush the console and exit).
// Tests replace it with one that throws ProgramEnded so a whole session can run
// in-process.
using ProcessEnd = void (*)(int code);
void SetProcessEnd(ProcessEnd end);

struct ProgramEnded {
  int code;
};
// A ProcessEnd for tests: throws ProgramEnded{code}.
void ThrowProgramEnded(int code);

}  // namespace host
