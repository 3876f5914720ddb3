// tool_files.cpp - inputs read within a limit, outputs put in place by a
// rename, and the temporaries' removal at a termination signal.
#include "host/tool_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>

#include "host/tool_files_testing.h"

namespace host {

namespace {

namespace fs = std::filesystem;

std::string SystemError(int code) { return std::strerror(code); }

// Flushes (to the disk too when `sync`) and closes; false with the system's
// error when any of it failed.
bool CloseStream(std::FILE* f, bool sync, std::string& error) {
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  int code = ok ? 0 : errno;
  if (ok && sync && ::fsync(fileno(f)) != 0 && errno != EINVAL) {
    ok = false;
    code = errno;
  }
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) error = code != 0 ? SystemError(code) : "write failed";
  return ok;
}

// --- the temporaries a signal removes ------------------------------------------

// The handler reads only this table: a path is written before `live` is
// set, and `live` is cleared before the entry is given up.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<bool> live{false};
  char path[PATH_MAX] = {};
};
constexpr int Slots = 8;
Slot g_slots[Slots];
int g_live = 0;  // live slots; the handlers are installed while it is above 0

// Signals that end a process, other than SIGKILL and SIGSTOP. SIGTRAP is left
// to debuggers. The faults are taken too: their handler removes the files and
// lets the fault happen again under the handler that was there before.
bool EndsProcess(int sig) {
  switch (sig) {
    case SIGKILL: case SIGSTOP: case SIGCHLD: case SIGCONT: case SIGTSTP: case SIGTTIN:
    case SIGTTOU: case SIGURG: case SIGWINCH: case SIGTRAP:
      return false;
    default:
      return sig < 32 || (sig >= SIGRTMIN && sig <= SIGRTMAX);
  }
}
bool IsFault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL; }

struct sigaction g_previous[NSIG];
bool g_installed[NSIG] = {};

extern "C" void OnEndingSignal(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  for (Slot& s : g_slots) {
    if (s.live.load(std::memory_order_acquire)) ::unlink(s.path);
  }
  ::sigaction(sig, &g_previous[sig], nullptr);
  // A fault the kernel raised comes again when the handler returns; a signal
  // sent is raised again, now with the disposition it had before.
  if (!(IsFault(sig) && info != nullptr && info->si_code > 0)) ::raise(sig);
  errno = saved;
}

void InstallHandlers() {
  struct sigaction ours = {};
  ours.sa_sigaction = OnEndingSignal;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigfillset(&ours.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    g_installed[sig] = false;
    if (!EndsProcess(sig)) continue;
    struct sigaction now = {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    // An ignored signal stays ignored (nohup, a shell's background job).
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
    if (::sigaction(sig, &ours, &g_previous[sig]) == 0) g_installed[sig] = true;
  }
}

void RestoreHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (g_installed[sig]) ::sigaction(sig, &g_previous[sig], nullptr);
    g_installed[sig] = false;
  }
}

// The asynchronous ending signals held back while a temporary is made or
// given up, so the handler never sees a half-kept entry.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (EndsProcess(sig) && !IsFault(sig)) sigaddset(&held, sig);
    }
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

int TakeSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < Slots; ++i) {
    bool expected = false;
    if (!g_slots[i].taken.compare_exchange_strong(expected, true)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].live.store(true, std::memory_order_release);
    if (g_live++ == 0) InstallHandlers();
    return i;
  }
  return -1;
}

void GiveSlot(int i) {
  if (i < 0) return;
  g_slots[i].live.store(false, std::memory_order_release);
  g_slots[i].taken.store(false);
  if (--g_live == 0) RestoreHandlers();
}

void (*g_before_replace)() = nullptr;

std::string Suffix() {
  static std::random_device random;
  char s[32];
  std::snprintf(s, sizeof s, ".%08x.part", static_cast<unsigned>(random()));
  return s;
}

}  // namespace

void SetBeforeReplaceHook(void (*hook)()) { g_before_replace = hook; }

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// --- input ---------------------------------------------------------------------

namespace {

// Reads the open `fd` as ReadInputFile does; the caller closes it.
bool ReadOpenInput(int fd, std::uint64_t max_bytes, InputFile& in,
                   bool (*accept_start)(const std::uint8_t* bytes, std::size_t size), std::size_t start_size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    in.error = "cannot read the file: " + SystemError(errno);
    return false;
  }
  in.identity = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (S_ISDIR(st.st_mode)) {
    in.error = "is a directory";
    return false;
  }
  in.regular = S_ISREG(st.st_mode);
  if (in.regular) {
    // What is left from the offset (standard input may have been read from).
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    in.size = static_cast<std::uint64_t>(st.st_size - (at > 0 && at <= st.st_size ? at : 0));
    if (in.size > max_bytes) {
      in.too_big = true;
      in.error = "too big";
      return false;
    }
    in.bytes.reserve(static_cast<std::size_t>(in.size));
  }
  bool started = accept_start == nullptr;
  constexpr std::size_t Chunk = std::size_t{1} << 20;
  for (;;) {
    // The first bytes alone while the start is still to be looked at.
    const std::size_t want = started ? Chunk : start_size - in.bytes.size();
    const std::size_t at = in.bytes.size();
    in.bytes.resize(at + want);
    const ssize_t n = ::read(fd, in.bytes.data() + at, want);
    if (n < 0 && errno == EINTR) {
      in.bytes.resize(at);
      continue;
    }
    if (n < 0) {
      in.error = "read error: " + SystemError(errno);
      in.bytes = {};
      return false;
    }
    in.bytes.resize(at + static_cast<std::size_t>(n));
    if (in.bytes.size() > max_bytes) {
      in.too_big = true;
      in.error = "too big";
      in.size = in.bytes.size();
      in.bytes = {};
      return false;
    }
    if (!started && (n == 0 || in.bytes.size() >= start_size)) {
      started = true;
      if (!accept_start(in.bytes.data(), in.bytes.size())) break;
    }
    if (n == 0) break;
  }
  if (!in.regular) in.size = in.bytes.size();
  return true;
}

}  // namespace

bool ReadInputFile(const std::string& path, std::uint64_t max_bytes, InputFile& in,
                   bool (*accept_start)(const std::uint8_t* bytes, std::size_t size), std::size_t start_size) {
  in = InputFile{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    in.error = "cannot open the file: " + SystemError(errno);
    return false;
  }
  const bool read = ReadOpenInput(fd, max_bytes, in, accept_start, start_size);
  ::close(fd);
  return read;
}

bool ReadInputDescriptor(int fd, std::uint64_t max_bytes, InputFile& in,
                         bool (*accept_start)(const std::uint8_t* bytes, std::size_t size), std::size_t start_size) {
  in = InputFile{};
  return ReadOpenInput(fd, max_bytes, in, accept_start, start_size);
}

// --- temporaries -----------------------------------------------------------------

TemporaryFile::~TemporaryFile() { Remove(); }

std::FILE* TemporaryFile::Create(const std::string& near, unsigned mode, bool exact_mode, std::string& error) {
  Remove();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = near + Suffix();
    SignalsHeld held;
    const int slot = TakeSlot(path);
    if (slot < 0) {
      error = path.size() >= PATH_MAX ? "the name is too long" : "too many files open for writing";
      return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exact_mode ? 0600 : mode);
    if (fd < 0) {
      const int code = errno;
      GiveSlot(slot);
      if (code == EEXIST) continue;
      error = SystemError(code);
      return nullptr;
    }
    if (exact_mode) ::fchmod(fd, mode);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      error = SystemError(errno);
      ::close(fd);
      ::unlink(path.c_str());
      GiveSlot(slot);
      return nullptr;
    }
    path_ = path;
    slot_ = slot;
    return file_;
  }
  error = "no fresh name for a temporary file";
  return nullptr;
}

bool TemporaryFile::Close(std::string& error) {
  if (file_ == nullptr) return true;
  std::FILE* f = file_;
  file_ = nullptr;
  return CloseStream(f, true, error);
}

bool TemporaryFile::RenameOver(const std::string& target, std::string& error) {
  if (!Close(error)) {
    Remove();
    return false;
  }
  SignalsHeld held;
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    error = SystemError(errno);
    Remove();
    return false;
  }
  GiveSlot(slot_);
  slot_ = -1;
  path_.clear();
  return true;
}

void TemporaryFile::Remove() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (slot_ < 0) return;
  SignalsHeld held;
  ::unlink(path_.c_str());
  GiveSlot(slot_);
  slot_ = -1;
  path_.clear();
}

// --- outputs ---------------------------------------------------------------------

OutputFile::~OutputFile() {
  if (direct_ != nullptr) std::fclose(direct_);
}

bool OutputFile::Resolve(const std::string& name, std::string& error) {
  std::string p = name;
  for (int hop = 0;; ++hop) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = SystemError(errno);
        return false;
      }
      // A new file: its directory must be there.
      const fs::path dir = fs::path(p).parent_path();
      const std::string d = dir.empty() ? "." : dir.string();
      struct stat ds;
      if (::stat(d.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) {
        error = "there is no directory " + d;
        return false;
      }
      target_ = p;
      identity_ = {};
      in_place_ = false;
      mode_ = 0666;
      exact_mode_ = false;
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      if (hop == 40) {
        error = SystemError(ELOOP);
        return false;
      }
      std::error_code ec;
      const fs::path to = fs::read_symlink(p, ec);
      if (ec) {
        error = ec.message();
        return false;
      }
      p = to.is_absolute() ? to.string() : (fs::path(p).parent_path() / to).string();
      continue;
    }
    target_ = p;
    identity_ = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    if (S_ISREG(st.st_mode)) {
      in_place_ = false;
      mode_ = st.st_mode & 07777;
      exact_mode_ = true;
      return true;
    }
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
      in_place_ = true;
      return true;
    }
    error = S_ISDIR(st.st_mode) ? "is a directory"
            : S_ISBLK(st.st_mode) ? "is a block device (not written to)"
                                  : "is a socket";
    return false;
  }
}

std::FILE* OutputFile::Open(std::string& error) {
  if (!in_place_) return temporary_.Create(target_, mode_, exact_mode_, error);
  const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = SystemError(errno);
    return nullptr;
  }
  direct_ = ::fdopen(fd, "wb");
  if (direct_ == nullptr) {
    error = SystemError(errno);
    ::close(fd);
  }
  return direct_;
}

bool OutputFile::Commit(std::string& error) {
  if (!in_place_) {
    if (g_before_replace != nullptr) g_before_replace();
    return temporary_.RenameOver(target_, error);
  }
  if (direct_ == nullptr) return true;
  std::FILE* f = direct_;
  direct_ = nullptr;
  return CloseStream(f, false, error);
}

}  // namespace host
