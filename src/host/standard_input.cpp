// standard_input.cpp - standard input copied to an anonymous temporary file
// named by its descriptor's entry in /proc/self/fd.
#include "host/standard_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host {

namespace {

void Fail(Text& error, std::string_view what, int code) {
  error = what;
  error += ": ";
  error += std::strerror(code);
}

// An unnamed file in `dir`: O_TMPFILE where the file system has it, else a
// fresh name unlinked at once.
int AnonymousFile(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = dir + "/kestrel-stdin-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool ReadStandardInput(std::uint64_t max_bytes, InputFile& in,
                       bool (*accept_start)(const std::uint8_t* bytes, std::size_t size), std::size_t start_size) {
  if (::fcntl(STDIN_FILENO, F_GETFD) < 0) {
    in = InputFile{};
    in.error = std::string("it is not open (") + std::strerror(errno) + ")";
    return false;
  }
  return ReadInputDescriptor(STDIN_FILENO, max_bytes, in, accept_start, start_size);
}

bool SpoolStandardInput(PathText& name, Text& error) {
  // A closed standard input would otherwise be the copy's own descriptor.
  if (::fcntl(STDIN_FILENO, F_GETFD) < 0) {
    Fail(error, "cannot read standard input", errno);
    return false;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  const int fd = AnonymousFile(dir);
  if (fd < 0) {
    Fail(error, "cannot copy standard input to a temporary file in " + dir, errno);
    return false;
  }
  static char block[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(error, "cannot read standard input", errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    if (!WriteAll(fd, block, static_cast<std::size_t>(n))) {
      Fail(error, "cannot copy standard input to a temporary file in " + dir, errno);
      ::close(fd);
      return false;
    }
  }
  // The descriptor stays open for the rest of the run: the file lives while it does.
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  name = path;
  return true;
}

}  // namespace host
