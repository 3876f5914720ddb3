// bench_serve.cpp - kestrel-status --serve under load beside a running job:
// the real program runs a long virtual-time job with its status file on a
// scratch directory (KSL_NET_LOCAL=1); the real server serves that file;
// 200 loopback clients poll /api/machines and hold /events streams for 30 s.
// Printed: requests and failures, response times (p50, p99, max; goal for
// p99 well under 50 ms), the server's CPU and memory every few seconds (they
// should stay flat), events received, and whether the writer's status
// feature was still on at the job's end.
//
//   bench_serve [seconds] [clients] [records]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_support.h"
#include "kestrel-status/status_reader.h"
#include "records/status_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;



int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One response on a kept-alive connection: the status, or 0 when it failed.
int ReadResponse(int fd, std::string& buffer) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::size_t at = buffer.find("Content-Length: ");
      if (at == std::string::npos || at > end) return 0;
      const std::size_t length = std::strtoul(buffer.c_str() + at + 16, nullptr, 10);
      if (buffer.size() >= end + 4 + length) {
        int status = 0;
        std::sscanf(buffer.c_str(), "HTTP/1.1 %d", &status);
        buffer.erase(0, end + 4 + length);
        return status;
      }
    }
    if (Clock::now() > deadline) return 0;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[65536];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

struct Totals {
  std::mutex lock;
  std::vector<double> latencyMs;
  std::atomic<long> requests{0}, failures{0}, events{0}, streamFailures{0};
};

void Poller(int port, std::atomic<bool>& stop, Totals& totals, unsigned seed) {
  std::vector<double> mine;
  std::mt19937 random(seed);
  std::this_thread::sleep_for(std::chrono::milliseconds(random() % 250));
  int fd = Connect(port);
  std::string buffer;
  const std::string request = "GET /api/machines HTTP/1.1\r\nHost: bench\r\n\r\n";
  while (!stop) {
    if (fd < 0) {
      ++totals.failures;
      fd = Connect(port);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const Clock::time_point start = Clock::now();
    const bool sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    const int status = sent ? ReadResponse(fd, buffer) : 0;
    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ++totals.requests;
    if (status != 200) {
      ++totals.failures;
      close(fd);
      fd = Connect(port);
      buffer.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (fd >= 0) close(fd);
  std::lock_guard<std::mutex> hold(totals.lock);
  totals.latencyMs.insert(totals.latencyMs.end(), mine.begin(), mine.end());
}

void Streamer(int port, std::atomic<bool>& stop, Totals& totals) {
  const int fd = Connect(port);
  const std::string request = "GET /events HTTP/1.1\r\nHost: bench\r\n\r\n";
  if (fd < 0 || send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ++totals.streamFailures;
    if (fd >= 0) close(fd);
    return;
  }
  std::string buffer;
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[65536];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      ++totals.streamFailures;
      break;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t at; (at = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, at + 2)) {
      if (buffer.compare(0, 14, "event: machine") == 0 || buffer.find("\nevent: machines") < at) ++totals.events;
    }
  }
  close(fd);
}

struct Usage {
  double cpuSeconds = 0;
  long rssKb = 0;
};

Usage UsageOf(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close != std::string::npos) {
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state is 3rd, utime the 14th, stime the 15th.
    std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    u.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) u.rssKb = std::atol(line.c_str() + 6);
  }
  return u;
}

void NoPause(unsigned) {}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 200;
  const int records = argc > 3 ? std::atoi(argv[3]) : 250000;
  const fs::path dir = bench_support::MakeScratchDir("serve");
  if (dir.empty() || seconds <= 0 || clients < 2 || records <= 0) {
    std::fprintf(stderr, "usage: bench_serve [seconds] [clients] [records]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> xy(50, 780), size(2, 20);
    std::ofstream out(dir / "pat.dat", std::ios::binary);
    for (int i = 0; i < records; ++i) {
      out << 'X' << 50 * xy(random) << 'Y' << 50 * xy(random) << 'W' << 50 * size(random) << 'H'
          << 50 * size(random) << ";\r\n";
    }
    out << "$\r\n";
  }
  const std::string statusPath = (dir / "KSL_1600.NET").string();
  std::ofstream(dir / "keys.txt", std::ios::binary) << "  Fpat.dat\rEP";

  // The job: the power-up, the file, its count, the job; the keys' end at
  // the prompt after it ends the program.
  const int keys = open((dir / "keys.txt").c_str(), O_RDONLY);
  const pid_t machine = bench_support::Spawn({(bench_support::ProgramDir() / "kestrel").string(), "--virtual-time"}, keys, -1,
                              {"KSL_NET=" + dir.string() + "/", "KSL_NET_LOCAL=1"}, dir);
  close(keys);
  // Until the job has begun its records.
  for (int i = 0; i < 600; ++i) {
    StatusSnapshot s;
    if (LookAtStatusFile(statusPath, s, NoPause).result == StatusReadResult::Ok && s.Progress.JobActive) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  int out[2];
  if (machine < 0 || pipe(out) != 0) return 1;
  const pid_t server = bench_support::Spawn({(bench_support::ProgramDir() / "kestrel-status").string(), "--serve", "0", "m1=" + statusPath}, -1,
                             out[1], {}, dir);
  close(out[1]);
  std::string printed;
  int port = 0;
  for (int i = 0; i < 200 && port == 0; ++i) {
    char buf[1024];
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    printed.append(buf, static_cast<std::size_t>(n));
    const std::size_t at = printed.find("http://127.0.0.1:");
    if (at != std::string::npos && printed.find('/', at + 17) != std::string::npos) port = std::atoi(printed.c_str() + at + 17);
  }
  if (server < 0 || port == 0) {
    std::fprintf(stderr, "the server did not start: %s\n", printed.c_str());
    return 1;
  }
  std::printf("job of %d records (virtual time) beside a server on port %d; %d clients for %d s: %d polling "
              "/api/machines every 250 ms, %d holding /events\n",
              records, port, clients, seconds, clients / 2, clients - clients / 2);
  std::fflush(stdout);

  Totals totals;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    if (i % 2 == 0) {
      threads.emplace_back(Poller, port, std::ref(stop), std::ref(totals), static_cast<unsigned>(i));
    } else {
      threads.emplace_back(Streamer, port, std::ref(stop), std::ref(totals));
    }
  }
  const Clock::time_point start = Clock::now();
  Usage before = UsageOf(server);
  std::vector<Usage> samples;
  std::printf("%6s %9s %9s %10s %8s\n", "time", "cpu", "rss", "requests", "events");
  for (int t = 1; t <= seconds; ++t) {
    std::this_thread::sleep_until(start + std::chrono::seconds(t));
    const Usage now = UsageOf(server);
    if (t % 5 == 0 || t == seconds) {
      std::printf("%5ds %8.1f%% %7.1f MB %10ld %8ld\n", t, 100.0 * (now.cpuSeconds - before.cpuSeconds) / 5.0,
                  now.rssKb / 1024.0, totals.requests.load(), totals.events.load());
      std::fflush(stdout);
      samples.push_back(now);
      before = now;
    }
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  StatusSnapshot atStop;
  const bool stillRunning = LookAtStatusFile(statusPath, atStop, NoPause).result == StatusReadResult::Ok &&
                            atStop.Progress.JobActive;
  std::printf("job at the end of the load: %s, %d exposures made\n",
              stillRunning ? "still running" : "NOT RUNNING (give it more records)", atStop.Progress.ExposuresDone);

  // The job's end, and what its status file says of the writer then.
  int status = 0;
  waitpid(machine, &status, 0);
  StatusSnapshot end;
  const StatusLook look = LookAtStatusFile(statusPath, end, NoPause);
  const bool on = look.result == StatusReadResult::Ok && end.Progress.JobActive == 0 &&
                  end.Progress.ExposuresDone == records;
  kill(server, SIGTERM);
  int serverStatus = 0;
  waitpid(server, &serverStatus, 0);

  std::vector<double>& l = totals.latencyMs;
  std::sort(l.begin(), l.end());
  auto at = [&](double q) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<std::size_t>(q * l.size()))]; };
  const long failed = totals.failures.load() + totals.streamFailures.load();
  std::printf("requests       : %ld to /api/machines, %ld failed; %ld events on %d streams, %ld streams lost\n",
              totals.requests.load(), totals.failures.load(), totals.events.load(), clients - clients / 2,
              totals.streamFailures.load());
  std::printf("response time  : p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms (goal: p99 well under 50 ms)\n",
              at(0.50), at(0.90), at(0.99), l.empty() ? 0.0 : l.back());
  if (samples.size() >= 2) {
    std::printf("server memory  : %.1f MB after %d s, %.1f MB at the end (flat: the same within a few MB)\n",
                samples.front().rssKb / 1024.0, seconds < 5 ? seconds : 5, samples.back().rssKb / 1024.0);
  }
  std::printf("writer         : status feature %s at the job's end (%d of %d exposures, %s)\n", on ? "ON" : "OFF",
              end.Progress.ExposuresDone, records, end.Progress.JobActive ? "job running" : "job ended");
  std::printf("server end     : exit status %d after SIGTERM\n", WIFEXITED(serverStatus) ? WEXITSTATUS(serverStatus) : -1);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failed == 0 && on && stillRunning && at(0.99) < 50 ? 0 : 1;
}
