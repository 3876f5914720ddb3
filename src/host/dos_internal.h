// dos_internal.h - shared by the DOS-services files of src/host: the fault hook
// and the small POSIX helpers they all use. Not for other folders.
#pragma once

#include <cstddef>
#include <string_view>

#include "host/dos.h"
#include "host/dos_testing.h"

namespace host::dosimpl {

// Asks the fault hook whether this operation of kind `op` fails; returns the
// injected code, or 0 when the operation goes ahead.
int TakeFault(FaultOp op);
// Whether a fault of kind `op` is still to strike (its skips included).
bool FaultArmed(FaultOp op);

// Copies `s` into `buf` with a terminating NUL; false when it does not fit.
bool CopyCString(std::string_view s, char* buf, std::size_t size);

// After a blocking call failed (errno set): whether to make it again. Only an
// EINTR is retried, and only after the signal check of the key waits, so a
// termination signal ends the program whatever file it waits on.
bool CallAgain();
// Before a call that can block: takes a termination signal still pending,
// then says whether the ending's limit on blocking calls has passed (the
// call is not made and fails as interrupted).
bool CallsRefused();
constexpr int Interrupted = 95;  // the DOS code of EINTR

}  // namespace host::dosimpl
