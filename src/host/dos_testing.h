// dos_testing.h - fault injection and a fixed clock for the tests of the DOS services.
#pragma once

#include "host/dos.h"

namespace host {

enum class FaultOp { Open, Read, Write, Close, Lock };
// The next `count` operations of that kind, after `skip` successful ones, fail
// with `code`. Applies to text files, record files and locks alike.
void InjectFault(FaultOp op, int code, int count = 1, int skip = 0);
void ClearFaults();

// The clock fixed (nullptr gives the real one back).
void SetFixedClock(const DateTime* fixed);

}  // namespace host
