// pty_terminal.cpp - a program under a pseudo-terminal, its output fed to libvterm.
#include "app/pty_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "app/session.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds until the deadline, cut down, never negative: poll() takes a negative timeout
// as "wait forever", so a deadline already passed must give 0. With 0.9 ms left the result is 0
// too.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// SIGKILL cannot be caught, so the blocking Reap that follows ends and leaves no zombie. Once the
// exit has been collected the pid may belong to another process, hence the test of exited_.
PtyTerminal::~PtyTerminal() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (master_ >= 0) close(master_);
}

bool PtyTerminal::Start(const std::vector<std::string>& argv, const std::string& dir,
                        const std::vector<std::string>& env) {
  // The board's lock in a directory of this test process's own: programs of
  // tests that run at the same time must not find each other's board taken.
  static const test_support::TempDir locks("locks");
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
                                   "HOME=" + dir, "KESTREL_LOCK_DIR=" + locks.Path()};
  // A variable given replaces the fixed one of the same name.
  for (const std::string& e : env) {
    const std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(envs, [&](const std::string& have) { return have.compare(0, name.size(), name) == 0; });
    envs.push_back(e);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(columns_);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  vt_.AnswerTo(master_);
  return true;
}

void PtyTerminal::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vt_.Resize(columns, rows);
  // Before Start there is no terminal yet: the stored size is then handed to forkpty, so the
  // program sees it from its first instruction.
  if (master_ >= 0) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
}

void PtyTerminal::Send(std::string_view bytes) {
  test_support::WriteFully(master_, bytes);
}

bool PtyTerminal::SendAll(std::string_view bytes, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (MsLeft(deadline) == 0) return false;
    // A full terminal drains only when the program reads, and the program may itself be stuck
    // writing output nobody takes. Pumping here keeps both directions moving.
    Pump(5);  // the program reads while it draws
  }
  return true;
}


void PtyTerminal::HangUp() {
  if (master_ >= 0) close(master_);
  // With -1 the destructor does not close the descriptor again, and Pump turns to waiting for the
  // exit alone.
  master_ = -1;
}

void PtyTerminal::Pump(int timeoutMs) {
  if (master_ < 0) {
    // Nothing more to read: only the exit is waited for.
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      Reap(false);
      if (exited_) return;
      usleep(1000);
    } while (Clock::now() < until);
    return;
  }
  pollfd p{master_, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  // Silence can also mean the program has ended, so the exit is checked on this path as well.
  if (r <= 0) {
    Reap(false);
    return;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      vt_.Feed(std::string_view(buf, static_cast<size_t>(n)));
      continue;
    }
    break;  // EAGAIN, or EIO once the program has closed the terminal
  }
  Reap(false);
}

void PtyTerminal::Reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  int st = 0;
  // With WNOHANG waitpid gives 0 while the program still runs, so only a return of the pid itself
  // records the exit. A child can be collected just once, which is why later calls return early.
  if (waitpid(pid_, &st, block ? 0 : WNOHANG) == pid_) {
    exited_ = true;
    status_ = st;
  }
}

bool PtyTerminal::WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    int left = MsLeft(deadline);
    if (left == 0) return done();
    // Slices of at most 20 ms let `done` be tested again soon even when it depends on something
    // other than output, such as a file. With 50 ms left this pumps for 20.
    Pump(left < 20 ? left : 20);
  }
}

bool PtyTerminal::WaitForText(std::string_view text, int timeoutMs) {
  return WaitFor([&] { return ScreenHas(text); }, timeoutMs);
}

namespace {

// Whether `text` holds nothing but blanks and frame lines.
bool BlanksAndFrame(std::string_view text) {
  while (!text.empty()) {
    if (text.starts_with(" ")) {
      text.remove_prefix(1);
    } else if (text.starts_with("│") || text.starts_with("║")) {
      text.remove_prefix(std::string_view("│").size());
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool PtyTerminal::Asks(std::string_view question) const {
  int column, row;
  vt_.Cursor(column, row);
  const std::string before = Cols(Row(row), 1, column - 1);
  if (before.ends_with(question)) return true;
  if (row == 1 || !BlanksAndFrame(before)) return false;
  // A line of its own: blanks after it up to the frame line that ends its region.
  const std::string above = Row(row - 1);
  const std::size_t at = above.find(question);
  if (at == std::string::npos) return false;
  std::string_view rest = std::string_view(above).substr(at + question.size());
  const std::size_t frame = std::min(rest.find("│"), rest.find("║"));
  return frame != std::string_view::npos && BlanksAndFrame(rest.substr(0, frame));
}

bool PtyTerminal::WaitForQuestion(std::string_view question, int timeoutMs) {
  return WaitFor([&] { return Asks(question); }, timeoutMs);
}

bool PtyTerminal::WaitExit(int timeoutMs) {
  bool ok = WaitFor([&] { return exited_; }, timeoutMs);
  // Whatever is still buffered in the terminal belongs to the final screen.
  Pump(0);
  return ok;
}

std::string PtyTerminal::ScreenText() const {
  std::string out;
  for (int r = 1; r <= 25; ++r) out += Row(r) + "\n";
  return out;
}

bool PtyTerminal::ScreenHas(std::string_view text) const {
  return ScreenText().find(text) != std::string::npos;
}

void PtyTerminal::Signal(int sig) {
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

// On Linux the master side reports the settings the program's side uses, so this also works after
// the program has ended. All three flags must be back: line editing, echo and signal keys.
bool TerminalIsCooked(int masterFd) {
  termios t{};
  if (tcgetattr(masterFd, &t) != 0) return false;
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}
