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

}  // namespace host::dosimpl
