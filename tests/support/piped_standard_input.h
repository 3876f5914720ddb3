// piped_standard_input.h - the test process's standard input taken from a
// pipe that a thread feeds, then given back.
#pragma once

#include <unistd.h>

#include <string>
#include <thread>

namespace test_support {

// Standard input taken from a pipe fed with `bytes` by a thread, then given back.
class PipedStandardInput {
 public:
  explicit PipedStandardInput(std::string bytes) : bytes_(std::move(bytes)) {
    int ends[2];
    if (pipe(ends) != 0) return;
    saved_ = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    writer_ = std::thread([this, fd = ends[1]] {
      for (std::size_t at = 0; at < bytes_.size();) {
        const ssize_t n = write(fd, bytes_.data() + at, bytes_.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  ~PipedStandardInput() {
    if (writer_.joinable()) writer_.join();
    if (saved_ >= 0) {
      dup2(saved_, STDIN_FILENO);
      close(saved_);
    }
  }
  bool ok() const { return saved_ >= 0; }

 private:
  std::string bytes_;
  int saved_ = -1;
  std::thread writer_;
};

}  // namespace test_support
