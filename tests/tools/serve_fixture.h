// serve_fixture.h - the real kestrel-status --serve as a child process on a
// port of its own choosing, and raw requests to it over the loopback.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace serve_test {

using Clock = std::chrono::steady_clock;

// A loopback connection; closed with the object.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

  bool ok() const { return fd_ >= 0; }
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // What arrives until the server closes, `until` is found, or `limit` passes.
  std::string Receive(std::chrono::milliseconds limit, std::string_view until = {}) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (!until.empty() && got.find(until) != std::string::npos) break;
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
      char buf[16384];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

// One request on a connection of its own; the whole answer (the server
// closes after it: "Connection: close").
inline std::string Ask(int port, const std::string& request, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  Connection c(port);
  if (!c.ok() || !c.Send(request)) return "";
  return c.Receive(limit);
}
inline std::string Get(int port, const std::string& target) {
  return Ask(port, "GET " + target + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n");
}
inline int StatusOf(const std::string& response) {
  int code = 0;
  if (std::sscanf(response.c_str(), "HTTP/1.%*d %d", &code) != 1) return 0;
  return code;
}
inline std::string BodyOf(const std::string& response) {
  const std::size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

// kestrel-status --serve EXTRA... 0 SPECS... with its standard output read
// for the URL it serves.
class Server {
 public:
  Server(const std::vector<std::string>& specs, const std::vector<std::string>& extra = {"--poll", "20"}) {
    const std::string program = std::string(KESTREL_BINARY_DIR) + "/kestrel-status";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {program, "--serve"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("0");
    args.insert(args.end(), specs.begin(), specs.end());
    pid_ = fork();
    if (pid_ == 0) {
      // Gone with the test, even one that did not end as it should.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    // "kestrel-status: serving N machines at http://127.0.0.1:PORT/ ..."
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && port_ == 0) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      printed_.append(buf, static_cast<std::size_t>(n));
      const std::size_t at = printed_.find("http://127.0.0.1:");
      if (at != std::string::npos && printed_.find('/', at + 17) != std::string::npos) {
        port_ = std::atoi(printed_.c_str() + at + 17);
      }
    }
  }
  ~Server() { Stop(); }

  int port() const { return port_; }
  const std::string& printed() const { return printed_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // A signal to end it (SIGTERM or SIGINT); the exit status, and what it
  // printed meanwhile.
  int Stop(int signal = SIGTERM) {
    if (pid_ <= 0) return exit_;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    char buf[4096];
    for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) printed_.append(buf, static_cast<std::size_t>(n));
    close(out_);
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  int exit_ = -1;
  std::string printed_;
};

}  // namespace serve_test
