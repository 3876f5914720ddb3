// calls.cpp - the file-system calls a hung share can hold for ever, made off
// the foreground's path so that the foreground can always leave them.
//
// A hard NFS mount whose server is gone, a dead disk or a FUSE server that
// stops answering keeps a process in a read or write that no handled signal
// interrupts. So the foreground never makes such a call itself: it hands the
// call to a helper thread and waits for the answer, and while it waits it
// keeps the screen up and looks at the signals and the keys. A termination
// signal gives the call half a second more, then the call is left to its
// helper and the program ends from the wait (the exit chain runs on the
// foreground as always); Ctrl-C typed while a call has waited half a second
// leaves it too, and stays for the program to act on. While the program
// ends, each call waits half a second at most, and all of them no longer
// than LimitBlockingCalls allows.
//
// Waiting counts only while the helper sleeps in the kernel, as a call that
// does not answer does. A helper that is ready to run but not yet given a
// processor (a loaded machine) is no file that stopped answering: leaving
// its call would fail a read of a file that is there, or lose the ending's
// records, on the scheduler's whim.
//
// The helpers are no context of the program: each makes one system call at
// a time on the foreground's behalf while the foreground waits for it, on
// its own copy of the arguments and data (a call that is left never touches
// the caller's memory when it ends at last), blocks every signal, and never
// takes the interrupt flag, a program lock or the screen. The call's slot
// goes from one thread to the other through its atomic state alone. A
// helper whose call was left stays with it; the next call goes to another
// one (four at most), and a descriptor whose call was left is dead: later
// calls on it fail at once instead of waiting again, its close too (the
// descriptor stays, with the file the call holds). A call that is left
// fails with ETIMEDOUT (DOS code 21, drive not ready). A child of fork
// (a test's death test, say) has no helpers: it starts its own.
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/console_internal.h"
#include "host/dos_internal.h"
#include "host/dos_testing.h"
#include "host/runtime.h"

namespace host {
namespace {

enum class Op { Open, Read, Pread, Write, Seek, Close, Fcntl, Fstat, Stat, Fstatat, Ftruncate, Rename, Unlink,
                Chdir, Getcwd, Statfs, Opendir, Readdir, Closedir };

// Free -> Posted (foreground) -> Running (helper) -> Done (helper) -> Free
// (foreground, once it has taken the results). Posted or Running ->
// Abandoned (foreground, leaving the call) -> Finished (helper, when the
// call ends at last) -> Free (foreground, when it looks for a helper).
enum State : int { Free, Posted, Running, Done, Abandoned, Finished };

constexpr std::size_t DataSize = 64 * 1024;  // a text file's read block

struct Call {
  std::atomic<int> state{Free};
  std::atomic<int> helperTid{0};  // the helper's thread id, for its state in /proc
  // Whether a side sleeps on `state`: the other wakes it only then.
  std::atomic<bool> helperAsleep{false};
  std::atomic<bool> foregroundAsleep{false};
  std::atomic<bool> hanging{false};  // a simulated hang has begun
  Op op = Op::Open;
  int fd = -1;
  int flags = 0;
  int cmd = 0;
  int whence = 0;
  mode_t mode = 0;
  off_t off = 0;
  std::size_t n = 0;
  void* dir = nullptr;  // DIR*
  bool ran = false;
  FaultOp kind = FaultOp::Open;
  bool hang = false;   // tests: this call never returns
  int hangSignal = 0;  // tests: sent to the foreground once it hangs
  unsigned busyMs = 0;               // tests: this call keeps its helper busy first
  std::atomic<bool> busyOver{false};  // tests: the busy time has passed
  pthread_t foreground{};
  long result = 0;
  int err = 0;
  struct stat st {};
  struct statfs fs {};
  struct flock fl {};
  char path[PATH_MAX] = {};
  char path2[PATH_MAX] = {};
  char data[DataSize] = {};
};

struct Helper {
  pthread_t thread{};
  bool started = false;
  Call call;
};

constexpr int HelperCount = 4;
Helper helpers[HelperCount];

// Descriptors whose call was left (foreground only).
constexpr int DeadCount = 8;
int deadFds[DeadCount] = {-1, -1, -1, -1, -1, -1, -1, -1};

// The thread the program runs on; file calls of other threads (a tool's
// own) are made directly.
const pthread_t mainThread = pthread_self();

// The ending's limit: how long its calls may wait in all, and how long they have.
bool limitArmed = false;
std::int64_t limitNs = 0;
std::int64_t limitWaitedNs = 0;
constexpr std::int64_t Ms = 1000 * 1000;
constexpr std::int64_t GraceNs = 500 * Ms;    // for the call a termination signal finds
constexpr std::int64_t PerCallNs = 500 * Ms;  // for each call while the program ends
constexpr int PassMs = 10;                    // one look at signals and the screen
// Calls come in runs (a file read block by block) and most answer within
// microseconds: each side looks for the other's move this long before it
// sleeps, so a call costs no wake-up on either side.
constexpr std::int64_t HelperSpinNs = 200 * 1000;
constexpr std::int64_t ForegroundSpinNs = 100 * 1000;

// Tests: hangs to come, the release of those begun, and a virtual clock.
struct HangFault {
  bool armed = false;
  char name[256] = {};  // the file's name, the last part of its path; empty: any
  int signal = 0;
  unsigned busyMs = 0;  // busy for so long, then made: no hang
};
HangFault hangs[5];
std::atomic<int> hangRelease{0};
bool virtualClock = false;
std::int64_t virtualNs = 0;

long Futex(std::atomic<int>& word, int op, int value, const timespec* timeout) {
  return ::syscall(SYS_futex, reinterpret_cast<int*>(&word), op, value, timeout, nullptr, 0);
}

void Wake(std::atomic<int>& word) { Futex(word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr); }

void WaitWhile(std::atomic<int>& word, int value, int timeoutMs) {
  timespec ts{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * Ms};
  Futex(word, FUTEX_WAIT_PRIVATE, value, timeoutMs >= 0 ? &ts : nullptr);
}

std::int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 * Ms + ts.tv_nsec;
}

std::int64_t ClockNs() { return virtualClock ? virtualNs : MonotonicNs(); }

// True once `state` is no longer `value`, looking for at most `ns`.
bool SpinWhile(const std::atomic<int>& state, int value, std::int64_t ns) {
  const std::int64_t end = MonotonicNs() + ns;
  do {
    for (int i = 0; i < 64; ++i) {
      if (state.load(std::memory_order_acquire) != value) return true;
      __builtin_ia32_pause();
    }
  } while (MonotonicNs() < end);
  return false;
}

// Whether the helper of `c` sleeps in the kernel (not ready to run): a
// call waiting for its file. /proc answers whatever the files do.
bool HelperSleeps(const Call& c) {
  const int tid = c.helperTid.load(std::memory_order_acquire);
  if (tid == 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // cannot tell: as before, the clock alone decides
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return true;
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');  // the name may hold anything but ends so
  if (close == nullptr || close[1] != ' ') return true;
  return close[2] == 'S' || close[2] == 'D';
}

// Sleeps on `state` while it is `value`, telling the other side so.
void Sleep(Call& c, std::atomic<bool>& asleep, int value, int timeoutMs) {
  asleep.store(true);
  if (c.state.load() == value) WaitWhile(c.state, value, timeoutMs);
  asleep.store(false);
}

// --- the helper's side ---------------------------------------------------------

void Execute(Call& c) {
  long r = -1;
  errno = 0;
  switch (c.op) {
    case Op::Open: r = ::open(c.path, c.flags, c.mode); break;
    case Op::Read: r = ::read(c.fd, c.data, c.n); break;
    case Op::Pread: r = ::pread(c.fd, c.data, c.n, c.off); break;
    case Op::Write: r = ::write(c.fd, c.data, c.n); break;
    case Op::Seek: r = ::lseek(c.fd, c.off, c.whence); break;
    case Op::Close: r = ::close(c.fd); break;
    case Op::Fcntl: r = ::fcntl(c.fd, c.cmd, &c.fl); break;
    case Op::Fstat: r = ::fstat(c.fd, &c.st); break;
    case Op::Stat: r = ::stat(c.path, &c.st); break;
    case Op::Fstatat: r = ::fstatat(c.fd, c.path, &c.st, c.flags); break;
    case Op::Ftruncate: r = ::ftruncate(c.fd, c.off); break;
    case Op::Rename: r = ::rename(c.path, c.path2); break;
    case Op::Unlink: r = ::unlink(c.path); break;
    case Op::Chdir: r = ::chdir(c.path); break;
    case Op::Getcwd: r = ::getcwd(c.data, c.n) != nullptr ? 0 : -1; break;
    case Op::Statfs: r = ::statfs(c.path, &c.fs); break;
    case Op::Opendir:
      c.dir = ::opendir(c.path);
      r = c.dir != nullptr ? 0 : -1;
      break;
    case Op::Readdir: {
      const dirent* e = ::readdir(static_cast<DIR*>(c.dir));
      if (e != nullptr) {
        const std::size_t n = ::strnlen(e->d_name, sizeof c.path - 1);
        std::memcpy(c.path, e->d_name, n);
        c.path[n] = '\0';
        r = 1;
      } else {
        r = errno != 0 ? -1 : 0;
      }
      break;
    }
    case Op::Closedir: r = ::closedir(static_cast<DIR*>(c.dir)); break;
  }
  c.result = r;
  c.err = errno;
}

// Tests: a call that never returns, whatever signal comes, until released.
void Hang(Call& c) {
  const int generation = hangRelease.load();
  c.hanging.store(true);
  if (c.hangSignal != 0) pthread_kill(c.foreground, c.hangSignal);
  while (hangRelease.load() == generation) WaitWhile(hangRelease, generation, -1);
  c.result = -1;
  c.err = EIO;
}

// Tests: a helper kept from its call as a loaded machine keeps it, ready to
// run all the while, until the foreground says the time has passed.
void Busy(Call& c) {
  c.hanging.store(true);
  while (!c.busyOver.load()) __builtin_ia32_pause();
}

// What a call that was left opened, nobody will close.
void Tidy(Call& c) {
  if (!c.ran || c.result < 0) return;
  if (c.op == Op::Open) ::close(static_cast<int>(c.result));
  if (c.op == Op::Opendir) ::closedir(static_cast<DIR*>(c.dir));
}

void* HelperMain(void* arg) {
  Call& c = *static_cast<Call*>(arg);
  c.helperTid.store(static_cast<int>(::syscall(SYS_gettid)), std::memory_order_release);
  for (;;) {
    int s = c.state.load(std::memory_order_acquire);
    if (s == Posted) {
      if (!c.state.compare_exchange_strong(s, Running, std::memory_order_acq_rel)) continue;
      c.ran = true;
      if (c.hang) {
        Hang(c);
      } else {
        if (c.busyMs > 0) Busy(c);
        Execute(c);
      }
      int running = Running;
      if (!c.state.compare_exchange_strong(running, Done)) {
        Tidy(c);
        c.state.store(Finished);
      }
      if (c.foregroundAsleep.load()) Wake(c.state);
    } else if (s == Abandoned) {  // left before it began
      c.state.store(Finished);
    } else if (!SpinWhile(c.state, s, HelperSpinNs)) {
      Sleep(c, c.helperAsleep, s, -1);
    }
  }
  return nullptr;
}

// In a child of fork only the thread that forked lives on: the helpers and
// the calls they held stayed with the parent. The child starts its own
// helpers as it needs them; a call its parent left is no longer waited for
// (its descriptor stays dead, on the same file).
void ForgetHelpersAfterFork() {
  for (Helper& h : helpers) {
    h.started = false;
    Call& c = h.call;
    c.state.store(Free, std::memory_order_relaxed);
    c.helperTid.store(0, std::memory_order_relaxed);
    c.helperAsleep.store(false, std::memory_order_relaxed);
    c.foregroundAsleep.store(false, std::memory_order_relaxed);
    c.hanging.store(false, std::memory_order_relaxed);
  }
}

bool StartHelper(Helper& h) {
  static const bool forkHandled = pthread_atfork(nullptr, nullptr, &ForgetHelpersAfterFork) == 0;
  (void)forkHandled;
  // Every signal blocked, before the thread exists: they all go to the foreground.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  h.started = pthread_create(&h.thread, nullptr, &HelperMain, &h.call) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (h.started) pthread_detach(h.thread);
  return h.started;
}

// --- the foreground's side -----------------------------------------------------

bool Dead(int fd) { return fd >= 0 && std::find(std::begin(deadFds), std::end(deadFds), fd) != std::end(deadFds); }

void SetDead(int fd) {
  if (fd < 0 || Dead(fd)) return;
  for (int& d : deadFds) {
    if (d == -1) {
      d = fd;
      return;
    }
  }
}

// Made directly: after a fault (the chain runs in its signal handler, where
// no thread may be started), and on threads other than the program's.
bool Direct() { return HandlingFault() || !pthread_equal(pthread_self(), mainThread); }

// The last part of a path.
const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Whether the call is the one a test asked to hang: of its kind, on the
// file of its name (a descriptor's by its link in /proc). One it asked to
// keep busy instead gets its busy time, and does not hang.
bool TakeHang(Call& c) {
  HangFault& h = hangs[static_cast<int>(c.kind)];
  if (!h.armed) return false;
  const char* name = nullptr;
  char link[PATH_MAX];
  if (c.fd >= 0 && c.op != Op::Fstatat) {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", c.fd);
    const ssize_t n = ::readlink(proc, link, sizeof link - 1);
    if (n < 0) return false;
    link[n] = '\0';
    name = link;
  } else {
    name = c.path;
  }
  if (h.name[0] != '\0' && std::strcmp(BaseName(name), h.name) != 0) return false;
  h.armed = false;
  c.hangSignal = h.signal;
  c.busyMs = h.busyMs;
  return c.busyMs == 0;
}

// A free helper's call slot for `op` on `fd`; nullptr (errno set) when the
// descriptor is dead or every helper is held by a call that was left.
Call* Begin(Op op, int fd, FaultOp kind) {
  if (Dead(fd)) {
    errno = ETIMEDOUT;
    return nullptr;
  }
  for (Helper& h : helpers) {
    int s = h.call.state.load(std::memory_order_acquire);
    if (s == Finished) {
      h.call.state.store(Free, std::memory_order_relaxed);
      s = Free;
    }
    if (s != Free) continue;
    if (!h.started && !StartHelper(h)) break;
    Call& c = h.call;
    c.op = op;
    c.fd = fd;
    c.kind = kind;
    c.ran = false;
    c.hanging.store(false);
    c.hangSignal = 0;
    c.busyMs = 0;
    c.busyOver.store(false);
    c.path[0] = '\0';
    c.foreground = pthread_self();
    return &c;
  }
  errno = ETIMEDOUT;
  return nullptr;
}


// Hands the call over and waits for it. False, with errno ETIMEDOUT, when
// it was left; a termination signal may end the program from here.
bool Run(Call& c) {
  c.hang = TakeHang(c);
  c.state.store(Posted);
  if (c.helperAsleep.load()) Wake(c.state);
  if (!c.hang && SpinWhile(c.state, Posted, ForegroundSpinNs)) SpinWhile(c.state, Running, ForegroundSpinNs);
  // How long the call has waited for its file, and since a termination
  // signal came (-1: none yet).
  std::int64_t waited = 0;
  std::int64_t waitedSinceSignal = -1;
  std::int64_t last = ClockNs();
  std::int64_t busyLeftNs = static_cast<std::int64_t>(c.busyMs) * Ms;
  for (;;) {
    const int s = c.state.load(std::memory_order_acquire);
    if (s == Done) {
      errno = c.err;
      return true;
    }
    const std::int64_t now = ClockNs();
    if (s == Running && HelperSleeps(c)) {
      waited += now - last;
      if (waitedSinceSignal >= 0) waitedSinceSignal += now - last;
      if (limitArmed) limitWaitedNs += now - last;
    }
    last = now;
    bool leave = false;
    if (TerminationPending()) {
      if (waitedSinceSignal < 0) waitedSinceSignal = 0;
      leave = waitedSinceSignal >= GraceNs;
    }
    if (limitArmed && (waited >= PerCallNs || limitWaitedNs >= limitNs)) leave = true;
    // Ctrl-C typed while a call waits longer than any answering file takes:
    // the call is left and the key stays for the program (a job ends).
    if (waited >= GraceNs && console_internal::BreakKeyWaiting()) leave = true;
    if (leave) {
      int expected = s;
      if (!c.state.compare_exchange_strong(expected, Abandoned)) continue;
      if (c.helperAsleep.load()) Wake(c.state);
      SetDead(c.fd);
      // The ending runs from here, the call left to its helper.
      if (TerminationPending()) TakePendingSignal();
      errno = ETIMEDOUT;
      return false;
    }
    // The screen is only shown here, never written: the call may stand
    // inside a writer's region change.
    console_internal::PresentIfDue();
    if (virtualClock && (c.hang || c.busyMs > 0) && c.hanging.load()) {
      // Time passes only where a simulated hang or busy helper holds the program.
      virtualNs += PassMs * Ms;
      if (c.busyMs > 0 && (busyLeftNs -= PassMs * Ms) <= 0) c.busyOver.store(true);
    } else {
      Sleep(c, c.foregroundAsleep, s, PassMs);
    }
  }
}

void End(Call& c) { c.state.store(Free, std::memory_order_release); }

// A directory entry's name (at most 255 bytes on Linux) with its NUL.
template <std::size_t N>
void CopyName(const char* from, char (&to)[N]) {
  const std::size_t n = ::strnlen(from, N - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

bool CopyPath(const char* from, char (&to)[PATH_MAX]) {
  const std::size_t n = std::strlen(from);
  if (n >= sizeof to) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(to, from, n + 1);
  return true;
}

// A call with nothing to take back but its result.
long Simple(Call* c) {
  if (c == nullptr) return -1;
  if (!Run(*c)) return -1;
  const long r = c->result;
  End(*c);
  return r;
}

// A call that also fills `field` of its slot, copied out to `out`.
template <typename T>
long RunInto(Call* c, T Call::*field, T& out) {
  if (c == nullptr || !Run(*c)) return -1;
  const long r = c->result;
  out = c->*field;
  End(*c);
  return r;
}

}  // namespace

namespace dosimpl {

int Open(const char* path, int flags, mode_t mode) {
  if (Direct()) return ::open(path, flags, mode);
  Call* c = Begin(Op::Open, -1, FaultOp::Open);
  if (c == nullptr || !CopyPath(path, c->path)) return -1;
  c->flags = flags;
  c->mode = mode;
  return static_cast<int>(Simple(c));
}

ssize_t Read(int fd, void* buf, std::size_t n) {
  if (Direct()) return ::read(fd, buf, n);
  Call* c = Begin(Op::Read, fd, FaultOp::Read);
  if (c == nullptr) return -1;
  c->n = std::min(n, DataSize);
  if (!Run(*c)) return -1;
  const long r = c->result;
  if (r > 0) std::memcpy(buf, c->data, static_cast<std::size_t>(r));
  End(*c);
  return r;
}

ssize_t Pread(int fd, void* buf, std::size_t n, off_t at) {
  if (Direct()) return ::pread(fd, buf, n, at);
  Call* c = Begin(Op::Pread, fd, FaultOp::Read);
  if (c == nullptr) return -1;
  c->n = std::min(n, DataSize);
  c->off = at;
  if (!Run(*c)) return -1;
  const long r = c->result;
  if (r > 0) std::memcpy(buf, c->data, static_cast<std::size_t>(r));
  End(*c);
  return r;
}

ssize_t Write(int fd, const void* buf, std::size_t n) {
  if (Direct()) return ::write(fd, buf, n);
  Call* c = Begin(Op::Write, fd, FaultOp::Write);
  if (c == nullptr) return -1;
  c->n = std::min(n, DataSize);
  std::memcpy(c->data, buf, c->n);
  return Simple(c);
}

off_t Seek(int fd, off_t offset, int whence) {
  if (Direct()) return ::lseek(fd, offset, whence);
  Call* c = Begin(Op::Seek, fd, FaultOp::Read);
  if (c == nullptr) return -1;
  c->off = offset;
  c->whence = whence;
  return static_cast<off_t>(Simple(c));
}

int Close(int fd) {
  if (Direct()) return ::close(fd);
  // A file that did not answer keeps its descriptor: its close would wait
  // for the same server (a flush), and the call that was left holds the
  // file anyway. Begin refuses it (dead) at once.
  Call* c = Begin(Op::Close, fd, FaultOp::Close);
  return static_cast<int>(Simple(c));
}

int Fcntl(int fd, int cmd, struct flock* fl) {
  if (Direct()) return ::fcntl(fd, cmd, fl);
  Call* c = Begin(Op::Fcntl, fd, FaultOp::Lock);
  if (c == nullptr) return -1;
  c->cmd = cmd;
  c->fl = *fl;
  return static_cast<int>(RunInto(c, &Call::fl, *fl));
}

int Fstat(int fd, struct stat* st) {
  if (Direct()) return ::fstat(fd, st);
  return static_cast<int>(RunInto(Begin(Op::Fstat, fd, FaultOp::Read), &Call::st, *st));
}

int Stat(const char* path, struct stat* st) {
  if (Direct()) return ::stat(path, st);
  Call* c = Begin(Op::Stat, -1, FaultOp::Open);
  if (c == nullptr || !CopyPath(path, c->path)) return -1;
  return static_cast<int>(RunInto(c, &Call::st, *st));
}

int Fstatat(int dirFd, const char* name, struct stat* st, int flags) {
  if (Direct()) return ::fstatat(dirFd, name, st, flags);
  Call* c = Begin(Op::Fstatat, dirFd, FaultOp::Open);
  if (c == nullptr || !CopyPath(name, c->path)) return -1;
  c->flags = flags;
  return static_cast<int>(RunInto(c, &Call::st, *st));
}

int Ftruncate(int fd, off_t length) {
  if (Direct()) return ::ftruncate(fd, length);
  Call* c = Begin(Op::Ftruncate, fd, FaultOp::Write);
  if (c == nullptr) return -1;
  c->off = length;
  return static_cast<int>(Simple(c));
}

int Rename(const char* from, const char* to) {
  if (Direct()) return ::rename(from, to);
  Call* c = Begin(Op::Rename, -1, FaultOp::Write);
  if (c == nullptr || !CopyPath(from, c->path) || !CopyPath(to, c->path2)) return -1;
  return static_cast<int>(Simple(c));
}

int Unlink(const char* path) {
  if (Direct()) return ::unlink(path);
  Call* c = Begin(Op::Unlink, -1, FaultOp::Write);
  if (c == nullptr || !CopyPath(path, c->path)) return -1;
  return static_cast<int>(Simple(c));
}

int Chdir(const char* path) {
  if (Direct()) return ::chdir(path);
  Call* c = Begin(Op::Chdir, -1, FaultOp::Open);
  if (c == nullptr || !CopyPath(path, c->path)) return -1;
  return static_cast<int>(Simple(c));
}

char* Getcwd(char* buf, std::size_t size) {
  if (Direct()) return ::getcwd(buf, size);
  Call* c = Begin(Op::Getcwd, -1, FaultOp::Open);
  if (c == nullptr) return nullptr;
  c->n = std::min(size, DataSize);
  if (!Run(*c)) return nullptr;
  const long r = c->result;
  if (r == 0) std::memcpy(buf, c->data, std::strlen(c->data) + 1);
  End(*c);
  return r == 0 ? buf : nullptr;
}

int Statfs(const char* path, struct statfs* fs) {
  if (Direct()) return ::statfs(path, fs);
  Call* c = Begin(Op::Statfs, -1, FaultOp::Open);
  if (c == nullptr || !CopyPath(path, c->path)) return -1;
  return static_cast<int>(RunInto(c, &Call::fs, *fs));
}

DIR* Opendir(const char* path) {
  if (Direct()) return ::opendir(path);
  Call* c = Begin(Op::Opendir, -1, FaultOp::Open);
  if (c == nullptr || !CopyPath(path, c->path)) return nullptr;
  if (!Run(*c)) return nullptr;
  DIR* d = static_cast<DIR*>(c->dir);
  End(*c);
  return d;
}

int Readdir(DIR* dir, char (&name)[256]) {
  if (Direct()) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) return errno != 0 ? -1 : 0;
    CopyName(e->d_name, name);
    return 1;
  }
  Call* c = Begin(Op::Readdir, -1, FaultOp::Read);
  if (c == nullptr) return -1;
  c->dir = dir;
  c->path[0] = '\0';
  if (!Run(*c)) return -1;
  const long r = c->result;
  CopyName(c->path, name);
  End(*c);
  return static_cast<int>(r);
}

int Closedir(DIR* dir) {
  if (Direct()) return ::closedir(dir);
  Call* c = Begin(Op::Closedir, -1, FaultOp::Close);
  if (c == nullptr) return -1;
  c->dir = dir;
  return static_cast<int>(Simple(c));
}

}  // namespace dosimpl

void LimitBlockingCalls(unsigned ms) {
  // After a fault the watchdog bounds the whole chain already.
  if (HandlingFault()) return;
  limitArmed = true;
  limitNs = static_cast<std::int64_t>(ms) * Ms;
  limitWaitedNs = 0;
}

void EndBlockingLimit() { limitArmed = false; }

bool BlockingCallsExpired() { return limitArmed && limitWaitedNs >= limitNs; }

void InjectHang(FaultOp op, std::string_view fileName, int signal) {
  HangFault& h = hangs[static_cast<int>(op)];
  h.armed = true;
  const std::size_t n = std::min(fileName.size(), sizeof h.name - 1);
  if (n > 0) std::memcpy(h.name, fileName.data(), n);
  h.name[n] = '\0';
  h.signal = signal;
  h.busyMs = 0;
}

void InjectBusy(FaultOp op, std::string_view fileName, unsigned ms) {
  InjectHang(op, fileName);
  hangs[static_cast<int>(op)].busyMs = ms;
}

void ReleaseHungCalls() {
  for (HangFault& h : hangs) h = HangFault{};
  hangRelease.fetch_add(1);
  Wake(hangRelease);
  // The helpers' calls end now; they are free again once they have.
  for (Helper& h : helpers) {
    while (h.started && h.call.state.load() == Abandoned) WaitWhile(h.call.state, Abandoned, PassMs);
  }
  for (int& d : deadFds) d = -1;
}

void UseVirtualCallClock(bool on) {
  virtualClock = on;
  virtualNs = 0;
}

}  // namespace host
