// claims.cpp - files that one program at a time may hold: the interface
// board's lock file and a label being written.
//
// A claim is an exclusive open-file-description lock on the file's sentinel
// byte (the one the deny-write open locks), held while the claim's
// descriptor is open, so it ends with the process whatever ends it. The file
// is opened without truncation and, when missing, created exclusively; a file
// renamed or removed between the open and the lock is let go and opened again,
// so a claim always holds the file its name names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/dos.h"
#include "host/dos_internal.h"
#include "host/pc.h"

namespace host {

namespace {

flock SentinelLock(short type) {
  flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = dosimpl::DenyWriteSentinel;
  fl.l_len = 1;
  fl.l_pid = 0;  // open-file-description locks require 0
  return fl;
}

bool SameFile(int fd, const char* path) {
  struct stat held {};
  struct stat named {};
  return dosimpl::Fstat(fd, &held) == 0 && dosimpl::Stat(path, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Opens the file for writing, creating it when missing; -1 with errno.
// Never O_CREAT on a file that exists: in a sticky directory such as
// /run/lock the kernel refuses that for another user's file.
int OpenForClaim(const char* path, bool everyUser) {
  for (int tries = 0; tries < 8; ++tries) {
    int fd;
    do {
      fd = dosimpl::Open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && dosimpl::CallAgain());
    if (fd >= 0 || errno != ENOENT) return fd;
    do {
      fd = dosimpl::Open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_CREAT | O_EXCL, 0666);
    } while (fd < 0 && dosimpl::CallAgain());
    if (fd >= 0) {
      // Past the umask, so that the next operator's program can claim it too.
      if (everyUser) ::fchmod(fd, 0666);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

FileClaim::~FileClaim() { Release(); }

int FileClaim::Take(std::string_view path, bool everyUser) {
  Release();
  char cpath[PathText::Capacity + 1];
  if (!dosimpl::CopyCString(path, cpath, sizeof cpath)) return dos::PathNotFound;
  for (int tries = 0; tries < 8; ++tries) {
    if (dosimpl::CallsRefused()) return dosimpl::Interrupted;
    const int fd = OpenForClaim(cpath, everyUser);
    if (fd < 0) return DosCode(errno, true);
    flock fl = SentinelLock(F_WRLCK);
    int rc;
    do {
      rc = dosimpl::Fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc != 0 && dosimpl::CallAgain());
    if (rc != 0) {
      const int err = errno;
      dosimpl::Close(fd);
      return err == EAGAIN || err == EACCES ? dos::SharingViolation : DosCode(err, true);
    }
    if (SameFile(fd, cpath)) {
      fd_ = fd;
      return dos::Ok;
    }
    dosimpl::Close(fd);  // renamed or removed by its holder meanwhile: the name's file now
  }
  return dos::SharingViolation;
}

void FileClaim::Release() {
  if (fd_ < 0) return;
  dosimpl::Close(fd_);
  fd_ = -1;
}

bool ClaimedElsewhere(std::string_view path) {
  char cpath[PathText::Capacity + 1];
  if (!dosimpl::CopyCString(path, cpath, sizeof cpath)) return false;
  int fd;
  do {
    fd = dosimpl::Open(cpath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && dosimpl::CallAgain());
  if (fd < 0) return false;
  flock fl = SentinelLock(F_WRLCK);
  int rc;
  do {
    rc = dosimpl::Fcntl(fd, F_OFD_GETLK, &fl);
  } while (rc != 0 && dosimpl::CallAgain());
  dosimpl::Close(fd);
  return rc == 0 && fl.l_type != F_UNLCK;
}

int ClaimInterfaceBoard(std::uint16_t portBase, PathText& lockPath) {
  // One directory for every program on the machine, whoever runs it: the
  // system's lock directory, unless the environment names another.
  PathText dir;
  if (GetEnv("KESTREL_LOCK_DIR", dir) != 0) return dos::PathNotFound;
  if (dir.empty()) dir = ::access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock" : "/tmp";
  char name[40];
  std::snprintf(name, sizeof name, "/kestrel-board-%04X.lock", portBase);
  lockPath = dir;
  if (lockPath.size() + std::string_view(name).size() > PathText::Capacity) return dos::PathNotFound;
  lockPath += name;
  static FileClaim board;  // held until the process ends
  return board.Take(lockPath, true);
}

}  // namespace host
