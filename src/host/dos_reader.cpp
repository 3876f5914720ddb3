// dos_reader.cpp - the reading side of a record file: what the status reader
// of another station needs to look at the status file while this program
// writes it. Read-only, so it never touches the writer's deny-write sentinel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "host/dos.h"
#include "host/dos_internal.h"

namespace host {

int RecordFile::OpenRead(std::string_view path) {
  if (fd_ >= 0) Close();
  char cpath[PATH_MAX];
  if (path.size() >= sizeof cpath || path.find('\0') != std::string_view::npos) {
    return dos::FileNotFound;
  }
  std::memcpy(cpath, path.data(), path.size());
  cpath[path.size()] = '\0';
  int fd;
  do {
    fd = dosimpl::Open(cpath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && dosimpl::CallAgain());
  if (fd < 0) return DosCode(errno);
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  fd_ = fd;
  position_ = 0;
  denyWrite_ = false;  // a reader never holds the writer's sentinel
  return dos::Ok;
}

int RecordFile::LockRead(std::uint32_t start, std::uint32_t length) {
  if (fd_ < 0) return dos::InvalidHandle;
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // open-file-description locks require 0
  // Never F_OFD_SETLKW: a reader that waited would hold up the writer's
  // next lock behind it.
  int rc;
  do {
    rc = dosimpl::Fcntl(fd_, F_OFD_SETLK, &fl);
  } while (rc != 0 && dosimpl::CallAgain());
  if (rc == 0) return dos::Ok;
  if (errno == EAGAIN || errno == EACCES) return dos::LockViolation;
  return DosCode(errno);
}

int RecordFile::ReadAt(std::uint32_t offset, void* buffer, std::uint32_t length,
                       std::uint32_t& got) {
  got = 0;
  if (fd_ < 0) return dos::InvalidHandle;
  auto* out = static_cast<char*>(buffer);
  while (got < length) {
    ssize_t n = dosimpl::Pread(fd_, out + got, length - got, static_cast<off_t>(offset) + got);
    if (n < 0) {
      if (dosimpl::CallAgain()) continue;
      return DosCode(errno);
    }
    if (n == 0) break;  // the end of the file
    got += static_cast<std::uint32_t>(n);
  }
  return dos::Ok;
}

int RecordFile::Facts(FileFacts& facts) const {
  facts = FileFacts{};
  if (fd_ < 0) return dos::InvalidHandle;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return DosCode(errno);
  if (S_ISREG(st.st_mode)) {
    facts.kind = FileKind::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    facts.kind = FileKind::Directory;
  } else if (S_ISFIFO(st.st_mode)) {
    facts.kind = FileKind::Fifo;
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    facts.kind = FileKind::Device;
  } else if (S_ISSOCK(st.st_mode)) {
    facts.kind = FileKind::Socket;
  }
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.device = static_cast<std::uint64_t>(st.st_dev);
  facts.inode = static_cast<std::uint64_t>(st.st_ino);
  facts.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return dos::Ok;
}

}  // namespace host
