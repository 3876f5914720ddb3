// chromium.cpp - the browser on --remote-debugging-pipe: it reads commands on
// its descriptor 3 and writes answers and events on 4, each a JSON text
// ended by a NUL byte.
#include "support/chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

namespace test_support {

namespace {

constexpr const char* DebianChromium = "/usr/bin/chromium";

std::string DecodeBase64(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : in) {
    const int v = value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

}  // namespace

std::string Chromium::Program(std::string& why) {
  if (access(DebianChromium, X_OK) == 0) return DebianChromium;
  why = std::string(DebianChromium) + " not found (apt-get install chromium): the page is not checked in a browser";
  return "";
}

Chromium::~Chromium() {
  if (pid_ > 0) {
    Send({{"id", nextId_++}, {"method", "Browser.close"}});
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (toBrowser_ >= 0) close(toBrowser_);
  if (fromBrowser_ >= 0) close(fromBrowser_);
  if (!profile_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
  }
}

bool Chromium::Open(const std::string& url, int width, int height, std::string& error) {
  const std::string program = Program(error);
  if (program.empty()) return false;
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-chromium-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "no profile directory";
    return false;
  }
  profile_ = pattern;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    error = "no pipe";
    return false;
  }
  std::vector<std::string> args = {program,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile_,
                                   "--remote-debugging-pipe",
                                   "about:blank"};
  // Its sandbox refuses to start as root; only there is it left out.
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the test, however it ends
    dup2(in[0], 3);
    dup2(out[1], 4);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  toBrowser_ = in[1];
  fromBrowser_ = out[0];
  if (pid_ < 0) {
    error = "fork failed";
    return false;
  }
  const nlohmann::json target =
      Call("Target.createTarget", {{"url", "about:blank"}}, false);
  if (!target.contains("targetId")) {
    error = "the browser did not open a page: " + target.dump();
    return false;
  }
  const nlohmann::json attached =
      Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
  if (!attached.contains("sessionId")) {
    error = "no session with the page: " + attached.dump();
    return false;
  }
  session_ = attached["sessionId"];
  Call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
  Call("Page.navigate", {{"url", url}});
  return true;
}

bool Chromium::Send(const nlohmann::json& message) {
  std::string text = message.dump();
  text.push_back('\0');
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = write(toBrowser_, text.data() + sent, text.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool Chromium::Receive(nlohmann::json& message, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const std::size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      message = nlohmann::json::parse(pending_.substr(0, end), nullptr, false);
      pending_.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fromBrowser_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(fromBrowser_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

nlohmann::json Chromium::Call(const std::string& method, const nlohmann::json& params, bool inPage) {
  const int id = nextId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
  if (inPage) message["sessionId"] = session_;
  if (!Send(message)) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  nlohmann::json answer;
  while (Receive(answer, deadline)) {
    if (answer.is_object() && answer.contains("id") && answer["id"] == id) {
      return answer.contains("result") ? answer["result"] : answer;
    }
  }
  return nullptr;
}

nlohmann::json Chromium::Evaluate(const std::string& expression) {
  const nlohmann::json r = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  if (!r.is_object() || !r.contains("result") || !r["result"].contains("value")) return nullptr;
  return r["result"]["value"];
}

nlohmann::json Chromium::WaitFor(const std::string& expression, const std::function<bool(const nlohmann::json&)>& done,
                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  nlohmann::json value;
  do {
    value = Evaluate(expression);
    if (done(value)) return value;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  } while (std::chrono::steady_clock::now() < deadline);
  return value;
}

void Chromium::Resize(int width, int height, bool mobile) {
  Call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", mobile}});
}

std::string Chromium::Screenshot() {
  const nlohmann::json r = Call("Page.captureScreenshot", {{"format", "png"}});
  if (!r.is_object() || !r.contains("data")) return "";
  return DecodeBase64(r["data"]);
}

}  // namespace test_support
