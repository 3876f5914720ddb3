// dos_record.cpp - record files with the deny-write open mode and byte-range
// record locks, both on open-file-description locks (F_OFD_SETLK).
//
// Deny-write has no Linux equivalent. It is emulated by an exclusive lock on
// one sentinel byte at offset 0x7FFFFFFF, held for as long as the writer has
// the file open: far beyond any record (the status file never grows beyond
// 256 bytes), yet inside a signed 32-bit range that every network file
// system's lock protocol carries. A second writer finds the byte locked and
// is refused with a sharing violation before it can change anything.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/dos.h"
#include "host/dos_internal.h"
#include "host/dos_testing.h"

namespace host {

namespace {

using dosimpl::DenyWriteSentinel;

// 0 when the request was granted, else errno.
int SetOfdLock(int fd, short type, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;  // open-file-description locks require 0
  if (dosimpl::CallsRefused()) return EINTR;
  int rc;
  do {
    rc = dosimpl::Fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc != 0 && dosimpl::CallAgain());
  return rc == 0 ? 0 : errno;
}

bool IsConflict(int err) { return err == EAGAIN || err == EACCES; }

// Opens for writing and takes the sentinel: the descriptor, or -1 with `code`.
int OpenAsSoleWriter(std::string_view path, int extraFlags, int& code) {
  char cpath[PathText::Capacity + 1];
  if (!dosimpl::CopyCString(path, cpath, sizeof cpath)) {
    code = dos::PathNotFound;
    return -1;
  }
  if (dosimpl::CallsRefused()) {
    code = dosimpl::Interrupted;
    return -1;
  }
  int fd;
  do {
    fd = dosimpl::Open(cpath, O_WRONLY | O_CLOEXEC | extraFlags, 0666);
  } while (fd < 0 && dosimpl::CallAgain());
  if (fd < 0) {
    code = DosCode(errno, true);
    return -1;
  }
  int err = SetOfdLock(fd, F_WRLCK, DenyWriteSentinel, 1);
  if (err != 0) {
    dosimpl::Close(fd);
    code = IsConflict(err) ? dos::SharingViolation : DosCode(err, true);
    return -1;
  }
  code = dos::Ok;
  return fd;
}

}  // namespace

RecordFile::~RecordFile() {
  if (fd_ >= 0) Close();
}

int RecordFile::OpenDenyWrite(std::string_view path, std::size_t recordSize) {
  if (fd_ >= 0) Close();
  int fault = dosimpl::TakeFault(FaultOp::Open);
  if (fault != 0) return fault;
  if (recordSize == 0) return 87;  // Invalid parameter
  int code;
  int fd = OpenAsSoleWriter(path, 0, code);
  if (fd < 0) return code;
  fd_ = fd;
  recordSize_ = recordSize;
  position_ = 0;
  denyWrite_ = true;
  return dos::Ok;
}

int RecordFile::Create(std::string_view path) {
  int fault = dosimpl::TakeFault(FaultOp::Open);
  if (fault != 0) return fault;
  // Opened without truncation first: a file another writer holds is refused
  // whole, never emptied under it.
  int code;
  int fd = OpenAsSoleWriter(path, O_CREAT, code);
  if (fd < 0) return code;
  code = dos::Ok;
  if (dosimpl::Ftruncate(fd, 0) != 0) code = DosCode(errno, true);
  if (dosimpl::Close(fd) != 0 && code == dos::Ok && errno != EINTR) code = DosCode(errno, true);
  return code;
}

int RecordFile::Seek(std::uint32_t record) {
  if (fd_ < 0) return dos::FileNotOpen;
  off_t offset = static_cast<off_t>(record) * static_cast<off_t>(recordSize_);
  if (dosimpl::Seek(fd_, offset, SEEK_SET) < 0) return DosCode(errno, false);
  position_ = record;
  return dos::Ok;
}

int RecordFile::Write(const void* records, std::uint32_t count) {
  if (fd_ < 0) return dos::FileNotOpen;
  int fault = dosimpl::TakeFault(FaultOp::Write);
  if (fault != 0) return fault;
  const char* p = static_cast<const char*>(records);
  std::size_t left = static_cast<std::size_t>(count) * recordSize_;
  while (left > 0) {
    if (dosimpl::CallsRefused()) return dosimpl::Interrupted;
    ssize_t n = dosimpl::Write(fd_, p, left);
    if (n < 0) {
      if (dosimpl::CallAgain()) continue;
      return DosCode(errno, true);
    }
    if (n == 0) return dos::DiskFull;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  position_ += count;
  return dos::Ok;
}

int RecordFile::Close() {
  if (fd_ < 0) return dos::FileNotOpen;
  int code = dos::Ok;
  // Closing the description releases its record locks and the sentinel.
  if (dosimpl::Close(fd_) != 0 && errno != EINTR) code = DosCode(errno, true);
  fd_ = -1;
  denyWrite_ = false;
  position_ = 0;
  int fault = dosimpl::TakeFault(FaultOp::Close);
  return code != dos::Ok ? code : fault;
}

int RecordFile::Lock(std::uint32_t start, std::uint32_t length) {
  if (fd_ < 0) return dos::FileNotOpen;
  int fault = dosimpl::TakeFault(FaultOp::Lock);
  if (fault != 0) return fault;
  if (length == 0) return dos::Ok;  // an empty range overlaps nothing
  // A description open only for reading can hold only shared locks.
  int flags = ::fcntl(fd_, F_GETFL);
  short type = (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
  int err = SetOfdLock(fd_, type, static_cast<off_t>(start), static_cast<off_t>(length));
  if (err == 0) return dos::Ok;
  return IsConflict(err) ? dos::LockViolation : DosCode(err, true);
}

int RecordFile::Unlock(std::uint32_t start, std::uint32_t length) {
  if (fd_ < 0) return dos::FileNotOpen;
  int fault = dosimpl::TakeFault(FaultOp::Lock);  // unlocks count as lock requests
  if (fault != 0) return fault;
  if (length == 0) return dos::Ok;
  off_t from = static_cast<off_t>(start);
  off_t len = static_cast<off_t>(length);
  int err = SetOfdLock(fd_, F_UNLCK, from, len);
  // A range over the sentinel must not end the deny-write: take it back.
  if (denyWrite_ && from <= DenyWriteSentinel && DenyWriteSentinel < from + len) {
    SetOfdLock(fd_, F_WRLCK, DenyWriteSentinel, 1);
  }
  if (err == 0) return dos::Ok;
  return IsConflict(err) ? dos::LockViolation : DosCode(err, true);
}

}  // namespace host
