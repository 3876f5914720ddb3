// chromium.h - Debian's chromium, headless, driven over its DevTools pipe:
// a page opened, what it renders read back, a screenshot taken. For tests
// that check a page as a browser shows it, not only the bytes sent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace test_support {

class Chromium {
 public:
  // Where the browser is, or "" with `why` set when it is not installed.
  static std::string Program(std::string& why);

  Chromium() = default;
  ~Chromium();
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // Starts the browser (a fresh profile of its own) and opens `url` in a
  // page of `width` by `height` CSS pixels.
  bool Open(const std::string& url, int width, int height, std::string& error);
  // The value of a JavaScript expression in the page, as JSON.
  nlohmann::json Evaluate(const std::string& expression);
  // Evaluates `expression` until `done` holds for its value or `limit`
  // passes (a browser renders in its own time); the last value seen.
  nlohmann::json WaitFor(const std::string& expression, const std::function<bool(const nlohmann::json&)>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The page's size in CSS pixels from now on (`mobile`: as a phone shows it).
  void Resize(int width, int height, bool mobile);
  // The page as a PNG file's bytes.
  std::string Screenshot();

 private:
  nlohmann::json Call(const std::string& method, const nlohmann::json& params, bool inPage = true);
  bool Send(const nlohmann::json& message);
  bool Receive(nlohmann::json& message, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int toBrowser_ = -1, fromBrowser_ = -1;
  std::string profile_;
  std::string session_;
  std::string pending_;  // bytes read past the last message
  int nextId_ = 1;
};

}  // namespace test_support
