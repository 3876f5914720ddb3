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
#include "support/piped_standard_input.h"
#include "support/temp_dir.h"

namespace {

using test_support::PipedStandardInput;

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

// Read into memory within a limit: a pipe longer than its buffer whole, a
// longer one refused as too big, a closed standard input named as such.
TEST(StandardInput, ReadIntoMemoryWithinALimit) {
  std::string lines;
  for (int i = 0; lines.size() < 300000; ++i) lines += "X" + std::to_string(i) + ";\n";
  host::InputFile in;
  {
    PipedStandardInput piped(lines);
    ASSERT_TRUE(piped.ok());
    ASSERT_TRUE(host::ReadStandardInput(lines.size(), in)) << in.error;
  }
  EXPECT_EQ(std::string(in.bytes.begin(), in.bytes.end()), lines);
  EXPECT_FALSE(in.regular);
  {
    // Within what the pipe holds, so its writer ends without a reader.
    PipedStandardInput piped(std::string(5000, 'x'));
    EXPECT_FALSE(host::ReadStandardInput(1000, in));
  }
  EXPECT_TRUE(in.too_big);
  EXPECT_TRUE(in.bytes.empty());

  const int saved = dup(STDIN_FILENO);
  close(STDIN_FILENO);
  const bool read = host::ReadStandardInput(1000, in);
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_FALSE(read);
  EXPECT_EQ(in.error.rfind("it is not open (", 0), 0u) << in.error;
}

}  // namespace
