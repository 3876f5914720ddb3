// dos_codes.cpp - errno to DOS result codes, and the fault hook tests use to
// make file operations fail on purpose.
#include <cerrno>
#include <cstring>

#include "host/dos.h"
#include "host/dos_internal.h"
#include "host/dos_testing.h"
#include "host/runtime.h"

namespace host {

int DosCode(int err, bool writing) {
  switch (err) {
    case 0: return dos::Ok;
    case ENOENT: return dos::FileNotFound;
    case ENOTDIR: return dos::PathNotFound;
    case EMFILE:
    case ENFILE: return dos::TooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return dos::AccessDenied;
    case EBADF: return dos::InvalidHandle;
    case ENOMEM: return 8;     // Insufficient memory
    case EROFS: return 19;     // Disk write-protected
    case EIO: return writing ? 29 : 30;  // Write fault / Read fault
    case EEXIST: return 80;    // The file already exists
    case EINVAL: return 87;    // Invalid parameter
    case EINTR: return 95;     // System call interrupted
    case ETIMEDOUT: return 21;  // Drive not ready: the file system did not answer
    case ENOSPC:
    case EDQUOT: return dos::DiskFull;  // a full quota is a full disk to the writer
    default: return dos::GeneralFailure;
  }
}

namespace {

// One pending fault per kind of operation; tests run in the foreground only.
struct Fault {
  int code = 0;
  int count = 0;
  int skip = 0;
};
Fault faults[5];

}  // namespace

void InjectFault(FaultOp op, int code, int count, int skip) {
  Fault& f = faults[static_cast<int>(op)];
  f.code = code;
  f.count = count > 0 ? count : 0;
  f.skip = skip > 0 ? skip : 0;
}

void ClearFaults() {
  for (Fault& f : faults) f = Fault{};
}

namespace dosimpl {

int TakeFault(FaultOp op) {
  Fault& f = faults[static_cast<int>(op)];
  if (f.count == 0) return 0;
  if (f.skip > 0) {
    --f.skip;
    return 0;
  }
  --f.count;
  return f.code;
}

bool CallAgain() { return errno == EINTR && RetryAfterInterrupt(); }

bool CallsRefused() {
  // A signal that came since the last wait point is taken before the call
  // that could block: once blocked, only another signal would end it.
  TakePendingSignal();
  return BlockingCallsExpired();
}
bool FaultArmed(FaultOp op) { return faults[static_cast<int>(op)].count > 0; }

bool CopyCString(std::string_view s, char* buf, std::size_t size) {
  if (s.size() >= size || s.find('\0') != std::string_view::npos) return false;
  std::memcpy(buf, s.data(), s.size());
  buf[s.size()] = '\0';
  return true;
}

}  // namespace dosimpl
}  // namespace host
