// bench_echo.cpp - how soon typed keys echo and the first screen appears:
// the real kestrel on a pseudo-terminal beside cat (whose echo the terminal
// driver does) and /bin/echo.
//
//   bench_echo [--kestrel PATH] [--keys N] [--runs N]
//
// Echo: at "Filename : " keys are typed 5 ms apart and 150 ms apart; each
// key's latency runs from its write to the output that shows it. First
// screen: from the start of the process to the complete power-up screen,
// beside the start of /bin/echo to its output.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Letters no escape sequence of the program ends in or contains.
constexpr const char Letters[] = "abcdefgijknopqrsuvwxyz";

struct Child {
  pid_t pid = -1;
  int master = -1;
  std::string output;

  bool Start(const std::vector<std::string>& argv, const std::string& dir) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
  }

  // Reads what is there, waiting up to ms for the first byte.
  bool Read(int ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[8192];
    bool got = false;
    for (;;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      output.append(buf, static_cast<std::size_t>(n));
      got = true;
    }
    return got;
  }

  bool WaitFor(const char* text, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (output.find(text) == std::string::npos) {
      if (Clock::now() > end) return false;
      Read(5);
    }
    return true;
  }

  void Send(const char* bytes, std::size_t n) {
    while (n > 0) {
      ssize_t w = write(master, bytes, n);
      if (w <= 0) return;
      bytes += w;
      n -= static_cast<std::size_t>(w);
    }
  }

  void Stop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    pid = -1;
    master = -1;
  }
};

// Our letters in output after `from`, escape sequences skipped.
int EchoedLetters(const std::string& out, std::size_t from) {
  int n = 0;
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      if (i + 1 < out.size() && out[i + 1] == '[') {
        i += 2;
        while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
      } else {
        i += (i + 1 < out.size() && (out[i + 1] == '(' || out[i + 1] == ')')) ? 2 : 1;
      }
      continue;  // the sequence's last byte is skipped too
    }
    if (std::strchr(Letters, out[i]) != nullptr && out[i] != 0) ++n;
  }
  return n;
}

// Types `keys` letters `gapMs` apart; the latency of each, in ms.
std::vector<double> TypeAndTime(Child& c, int keys, int gapMs) {
  std::vector<Clock::time_point> sent;
  std::vector<double> latency;
  const std::size_t from = c.output.size();
  const auto start = Clock::now();
  int echoed = 0;
  while (echoed < keys) {
    auto now = Clock::now();
    if (static_cast<int>(sent.size()) < keys && now >= start + std::chrono::milliseconds(gapMs) * sent.size()) {
      char k = Letters[sent.size() % (sizeof Letters - 1)];
      sent.push_back(Clock::now());
      c.Send(&k, 1);
    }
    c.Read(1);
    int seen = EchoedLetters(c.output, from);
    auto at = Clock::now();
    while (echoed < seen && echoed < static_cast<int>(sent.size())) latency.push_back(Ms(at - sent[echoed++]));
    if (Clock::now() - start > std::chrono::seconds(30)) break;  // something is wrong
  }
  return latency;
}

struct Figures {
  double p50 = 0, p99 = 0, max = 0;
};

Figures Summary(std::vector<double> v) {
  Figures f;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  f.p50 = v[v.size() / 2];
  f.p99 = v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.99))];
  f.max = v.back();
  return f;
}

std::string OwnDirectory() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string kestrel = OwnDirectory() + "/kestrel";
  int keys = 40;
  int runs = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--kestrel") == 0) kestrel = argv[i + 1];
    if (std::strcmp(argv[i], "--keys") == 0) keys = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path() / ("kestrel-bench-echo-" + std::to_string(getpid()));
  std::filesystem::create_directory(dir, ec);

  // Echo at "Filename : ".
  Child k;
  if (!k.Start({kestrel, "--virtual-time"}, dir.string()) || !k.WaitFor("done", 5000)) {
    std::fprintf(stderr, "bench_echo: %s did not start (%zu bytes of output)\n", kestrel.c_str(),
                 k.output.size());
    return 1;
  }
  k.Send(" ", 1);
  k.WaitFor("flash", 5000);
  k.Send(" ", 1);
  k.WaitFor("DOS", 5000);
  k.Send("f", 1);
  if (!k.WaitFor("Filename", 5000)) {
    std::fprintf(stderr, "bench_echo: no file prompt\n");
    return 1;
  }
  Figures fast = Summary(TypeAndTime(k, keys, 5));
  Figures slow = Summary(TypeAndTime(k, keys / 3 > 5 ? keys / 3 : 5, 150));
  k.Stop();

  Child c;
  c.Start({"/bin/cat"}, dir.string());
  c.WaitFor("", 100);
  Figures catFast = Summary(TypeAndTime(c, keys, 5));
  Figures catSlow = Summary(TypeAndTime(c, keys / 3 > 5 ? keys / 3 : 5, 150));
  c.Stop();

  // First screen against /bin/echo.
  std::vector<double> first, echo;
  for (int i = 0; i < runs; ++i) {
    Child s;
    auto t0 = Clock::now();
    s.Start({kestrel, "--virtual-time"}, dir.string());
    if (s.WaitFor("done", 5000)) first.push_back(Ms(Clock::now() - t0));
    s.Stop();
    Child e;
    t0 = Clock::now();
    e.Start({"/bin/echo", "ready"}, dir.string());
    if (e.WaitFor("ready", 5000)) echo.push_back(Ms(Clock::now() - t0));
    e.Stop();
  }
  std::filesystem::remove_all(dir, ec);

  Figures f = Summary(first), e = Summary(echo);
  std::printf("echo latency (ms)      p50      p99      max\n");
  std::printf("kestrel  5 ms apart %8.3f %8.3f %8.3f\n", fast.p50, fast.p99, fast.max);
  std::printf("kestrel 150 ms apart%8.3f %8.3f %8.3f\n", slow.p50, slow.p99, slow.max);
  std::printf("cat      5 ms apart %8.3f %8.3f %8.3f\n", catFast.p50, catFast.p99, catFast.max);
  std::printf("cat    150 ms apart %8.3f %8.3f %8.3f\n", catSlow.p50, catSlow.p99, catSlow.max);
  std::printf("ratio 5/150 ms (p50) %7.2f   (goal: at most 2)\n", slow.p50 > 0 ? fast.p50 / slow.p50 : 0.0);
  std::printf("first screen (ms)      p50      max\n");
  std::printf("kestrel             %8.3f %8.3f\n", f.p50, f.max);
  std::printf("/bin/echo           %8.3f %8.3f\n", e.p50, e.max);
  std::printf("ratio (p50)         %8.2f\n", e.p50 > 0 ? f.p50 / e.p50 : 0.0);
  return 0;
}
