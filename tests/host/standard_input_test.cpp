// standard_input_test.cpp - standard input kept as a file: a pipe longer than
// its buffer copied whole, opened by its name again and again from the
// start, and nothing left behind in the temporary directory.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/dos.h"
#include "host/standard_input.h"
#include "support/temp_dir.h"

namespace {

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

std::string ReadWhole(const PathText& name) {
  host::TextFile f;
  f.Assign(name);
  if (f.Reset() != 0) return "<not opened>";
  std::string all;
  Text line;
  while (!f.Eof()) {
    if (f.ReadLine(line) != 0) return "<read failed>";
    all += line.str();
    all += '\n';
  }
  f.Close();
  return all;
}

TEST(StandardInput, APipeKeptWholeAndOpenedFromTheStartEachTime) {
  test_support::TempDir tmp("stdin");
  ASSERT_TRUE(tmp.ok());
  setenv("TMPDIR", tmp.Path().c_str(), 1);
  // Several times what a pipe holds, so the copy waits on the writer.
  std::string lines;
  for (int i = 0; lines.size() < 300000; ++i) lines += "X" + std::to_string(i) + "Y" + std::to_string(2 * i) + ";\n";
  PathText name;
  Text error;
  {
    PipedStandardInput in(lines);
    ASSERT_TRUE(in.ok());
    ASSERT_TRUE(host::SpoolStandardInput(name, error)) << error.str();
  }
  EXPECT_EQ(ReadWhole(name), lines);
  EXPECT_EQ(ReadWhole(name), lines) << "a second open reads from the start again";
  // The copy has no name in the directory: nothing is left when the process ends.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
  unsetenv("TMPDIR");
}

TEST(StandardInput, AnEmptyInputIsAnEmptyFile) {
  PathText name;
  Text error;
  {
    PipedStandardInput in("");
    ASSERT_TRUE(in.ok());
    ASSERT_TRUE(host::SpoolStandardInput(name, error)) << error.str();
  }
  EXPECT_EQ(ReadWhole(name), "");
}

}  // namespace
