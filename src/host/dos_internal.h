// dos_internal.h - shared by the DOS-services files of src/host: the fault hook
// and the small POSIX helpers they all use. Not for other folders.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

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

// The byte a deny-write open and a claim lock (dos_record.cpp).
constexpr off_t DenyWriteSentinel = 0x7FFFFFFF;

// The calls a hung file system can hold for ever, made by a helper thread
// while the foreground waits, takes signals and keeps the screen up
// (calls.cpp). Each returns as the system call does; one that was left
// (a termination signal, the ending's limit) fails with ETIMEDOUT, and so
// does every later call on its descriptor. Reads and writes move at most
// 64 KiB at a time; Readdir gives 1 and the name, 0 at the end.
int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buf, std::size_t n);
ssize_t Pread(int fd, void* buf, std::size_t n, off_t at);
ssize_t Write(int fd, const void* buf, std::size_t n);
off_t Seek(int fd, off_t offset, int whence);
int Close(int fd);
int Fcntl(int fd, int cmd, struct flock* fl);  // the record locks only
int Fstat(int fd, struct stat* st);
int Stat(const char* path, struct stat* st);
int Fstatat(int dirFd, const char* name, struct stat* st, int flags);
int Ftruncate(int fd, off_t length);
int Rename(const char* from, const char* to);
int Unlink(const char* path);
int Chdir(const char* path);
char* Getcwd(char* buf, std::size_t size);
int Statfs(const char* path, struct statfs* fs);
DIR* Opendir(const char* path);
int Readdir(DIR* dir, char (&name)[256]);
int Closedir(DIR* dir);

}  // namespace host::dosimpl
