// dos_system.cpp - environment, the command interpreter, and the clock.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/console.h"
#include "host/dos.h"
#include "host/dos_internal.h"
#include "host/dos_testing.h"

namespace host {

int GetEnv(std::string_view name, PathText& value) {
  value.clear();
  char cname[256];
  if (!dosimpl::CopyCString(name, cname, sizeof cname)) return dos::Ok;
  const char* v = std::getenv(cname);
  if (v == nullptr) return dos::Ok;
  const std::string_view s = v;
  if (s.size() > PathText::Capacity) return dos::PathNotFound;  // never cut
  value = s;
  return dos::Ok;
}

PathText GetEnv(std::string_view name) {
  PathText value;
  GetEnv(name, value);
  return value;
}

namespace {

// The interpreter to run: COMSPEC, else SHELL, else /bin/sh. A bare name is
// looked up on PATH here, before the fork, where that is allowed to allocate.
bool FindInterpreter(char* out, std::size_t size) {
  const char* prog = std::getenv("COMSPEC");
  if (prog == nullptr || *prog == '\0') prog = std::getenv("SHELL");
  if (prog == nullptr || *prog == '\0') prog = "/bin/sh";
  std::string_view p = prog;
  if (p.find('/') == std::string_view::npos) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/bin:/usr/bin";
    while (true) {
      std::size_t colon = dirs.find(':');
      std::string_view d = dirs.substr(0, colon);
      if (d.empty()) d = ".";
      if (d.size() + 1 + p.size() < size) {
        std::memcpy(out, d.data(), d.size());
        out[d.size()] = '/';
        std::memcpy(out + d.size() + 1, p.data(), p.size());
        out[d.size() + 1 + p.size()] = '\0';
        if (::access(out, X_OK) == 0) return true;
      }
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
    // Not found: exec of the bare name fails and says so.
  }
  return dosimpl::CopyCString(p, out, size);
}

}  // namespace

int RunCommandInterpreter() {
  char prog[PATH_MAX];
  if (!FindInterpreter(prog, sizeof prog)) return dos::FileNotFound;

  // The child tells an exec failure through this pipe; a successful exec
  // closes it unwritten.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return DosCode(errno);

  // While the shell runs, Ctrl-C and Ctrl-\ are the shell's business, not a
  // keyboard break of this program (the terminal sends them to both).
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt {}, oldQuit {};
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);

  SuspendConsole();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGINT, &dfl, nullptr);
    ::sigaction(SIGQUIT, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close(pipeFds[0]);
    char* argv[] = {prog, nullptr};
    ::execv(prog, argv);
    int err = errno;
    ssize_t ignored = ::write(pipeFds[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }

  int code = dos::Ok;
  if (pid < 0) {
    code = DosCode(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
  } else {
    ::close(pipeFds[1]);
    int err = 0;
    ssize_t n;
    do {
      n = ::read(pipeFds[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    if (n == static_cast<ssize_t>(sizeof err)) code = DosCode(err);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ResumeConsole();
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  return code;
}

void RaiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

namespace {

bool clockFixed = false;
DateTime fixedClock{};

}  // namespace

DateTime Now() {
  if (clockFixed) return fixedClock;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::int64_t WallClockMs() {
  if (clockFixed) {
    std::tm tm{};
    tm.tm_year = fixedClock.year - 1900;
    tm.tm_mon = fixedClock.month - 1;
    tm.tm_mday = fixedClock.day;
    tm.tm_hour = fixedClock.hour;
    tm.tm_min = fixedClock.minute;
    tm.tm_sec = fixedClock.second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
  }
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

DateTime LocalTimeOf(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void SetFixedClock(const DateTime* fixed) {
  clockFixed = fixed != nullptr;
  if (fixed) fixedClock = *fixed;
}

}  // namespace host
