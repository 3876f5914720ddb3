// dos_testing.h - fault injection and a fixed clock for the tests of the DOS services.
#pragma once

#include "host/dos.h"

namespace host {

enum class FaultOp { Open, Read, Write, Close, Lock };
// The next `count` operations of that kind, after `skip` successful ones, fail
// with `code`. Applies to text files, record files and locks alike.
void InjectFault(FaultOp op, int code, int count = 1, int skip = 0);
void ClearFaults();

// A file call that never returns and ignores every signal, as one on a hung
// share does: the next call of that kind on the file `fileName` (the last
// part of its path; empty: any file) waits until ReleaseHungCalls. Reads
// include seeks and status queries, writes truncations, opens the calls on
// a path. `signal` is sent to the caller once the call hangs (0: none).
void InjectHang(FaultOp op, std::string_view fileName = {}, int signal = 0);
// A file call that is slow without waiting for its file, as one on a loaded
// machine whose helper waits for a processor: the next call of that kind on
// `fileName` keeps its helper busy (ready to run, never asleep) for `ms` of
// the virtual clock of the waits (UseVirtualCallClock), then is made.
void InjectBusy(FaultOp op, std::string_view fileName, unsigned ms);
// Lets every hung call end (failing) and forgets the hangs still to come.
void ReleaseHungCalls();
// The clock the waits for file calls measure their time by: virtual, time
// passes only while a call of InjectHang hangs or one of InjectBusy is busy,
// each look at it 10 ms, at once; false gives the real clock back.
void UseVirtualCallClock(bool on);

// The clock fixed (nullptr gives the real one back).
void SetFixedClock(const DateTime* fixed);

}  // namespace host
