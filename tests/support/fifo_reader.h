// fifo_reader.h - the reading end of a FIFO on a thread of its own, for a
// test that has a tool write through one.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace test_support {

// Opens the FIFO before the writer does (so the writer never waits), and
// holds a writing end of its own until Join, so the reader ends then
// whatever the writer did, even if it replaced the FIFO and never wrote.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    read_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (read_ < 0) return;
    hold_ = open(path.c_str(), O_WRONLY);
    fcntl(read_, F_SETFL, fcntl(read_, F_GETFL) & ~O_NONBLOCK);
    thread_ = std::thread([this] {
      char buf[4096];
      for (ssize_t n; (n = read(read_, buf, sizeof buf)) > 0;) got_.append(buf, static_cast<std::size_t>(n));
    });
  }
  ~FifoReader() { Join(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // Everything written through the FIFO until now.
  std::string Join() {
    if (hold_ >= 0) close(hold_);
    hold_ = -1;
    if (thread_.joinable()) thread_.join();
    if (read_ >= 0) close(read_);
    read_ = -1;
    return got_;
  }

 private:
  int read_ = -1, hold_ = -1;
  std::string got_;
  std::thread thread_;
};

}  // namespace test_support
