// readme_examples_test.cpp - every example of README.md runs as shown.
//
// An example is a "$ " line of an indented block, followed by what it prints
// (standard output and standard error as a terminal shows them, up to the
// next "$ " line or the block's end). They run in the README's order, as a
// reader runs them: in a copy of examples/, with the programs of the build
// on the PATH, in bash. A block after the line <!-- example not run: WHY -->
// is shown only.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fracture_tool/layouts.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadAll;
using test_support::TempDir;

const std::string Source = KESTREL_SOURCE_DIR;
const std::string Binary = KESTREL_BINARY_DIR;

struct Example {
  int line = 0;  // of the "$ " line in README.md, from 1
  std::string command;
  std::vector<std::string> output;
  bool run = true;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void DropTrailingBlankLines(std::vector<std::string>& lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
}

std::vector<Example> ExamplesOf(const std::string& readme) {
  const std::vector<std::string> lines = Lines(readme);
  std::vector<Example> examples;
  bool inBlock = false;
  bool shownOnly = false;
  Example* open = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool indented = line.rfind("    ", 0) == 0;
    if (!indented && !line.empty()) {
      if (open != nullptr) DropTrailingBlankLines(open->output);
      open = nullptr;
      if (inBlock) shownOnly = false;  // the marker holds for one block
      inBlock = false;
      if (line.rfind("<!-- example not run:", 0) == 0) shownOnly = true;
      continue;
    }
    if (line.empty() && !inBlock) continue;
    inBlock = true;
    const std::string text = line.empty() ? "" : line.substr(4);
    if (text.rfind("$ ", 0) == 0) {
      if (open != nullptr) DropTrailingBlankLines(open->output);
      examples.push_back({static_cast<int>(i + 1), text.substr(2), {}, !shownOnly});
      open = &examples.back();
    } else if (open != nullptr) {
      open->output.push_back(text);
    }
  }
  if (open != nullptr) DropTrailingBlankLines(open->output);
  return examples;
}

// Standard output and standard error of `command` in bash, in `dir`.
std::string RunExample(const std::string& command, const std::string& dir) {
  const std::string script = "cd '" + dir + "' && PATH='" + Binary + "':\"$PATH\" && { " + command + "\n} 2>&1";
  const std::string file = dir + "/.example.sh";
  test_support::WriteAll(file, script);
  std::string out;
  if (FILE* p = popen(("bash '" + file + "'").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  fs::remove(file);
  return out;
}

// The lines of `want` and `got` as a diff: "-" only in the README, "+" only
// printed, "  " both.
std::string Diff(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  const std::size_t n = want.size(), m = got.size();
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      common[i][j] = want[i] == got[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::string out;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && want[i] == got[j]) {
      out += "      " + want[i++] + "\n";
      ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      out += "    - " + want[i++] + "\n";
    } else {
      out += "    + " + got[j++] + "\n";
    }
  }
  return out;
}

TEST(ReadmeExamples, EachPrintsWhatTheReadmeShows) {
  const std::vector<Example> examples = ExamplesOf(ReadAll(Source + "/README.md"));
  ASSERT_FALSE(examples.empty()) << "README.md has no \"$ \" examples";
  TempDir dir("readme");
  ASSERT_TRUE(dir.ok());
  for (const fs::directory_entry& e : fs::directory_iterator(Source + "/examples")) {
    if (e.is_regular_file()) fs::copy_file(e.path(), dir.File(e.path().filename().string()));
  }
  int run = 0;
  for (const Example& ex : examples) {
    if (!ex.run) continue;
    ++run;
    std::vector<std::string> got = Lines(RunExample(ex.command, dir.Path()));
    // The CR of a CR LF line end shows as nothing on a terminal.
    for (std::string& l : got)
      if (!l.empty() && l.back() == '\r') l.pop_back();
    DropTrailingBlankLines(got);
    if (got == ex.output) continue;
    std::string printed;
    for (const std::string& l : got) printed += "    " + l + "\n";
    ADD_FAILURE() << "README.md:" << ex.line << ": the example\n"
                  << "    $ " << ex.command << "\n"
                  << "prints otherwise than the README shows (- README only, + printed only):\n"
                  << Diff(ex.output, got)
                  << "If the program's output changed on purpose, put what it prints now under that line of "
                     "README.md (and mend the text around it that quotes it):\n"
                  << printed;
  }
  EXPECT_GT(run, 0);
}

// The example layouts are the converter tests' own, written by
// make-example-layout, so they can be made again and stay what the tests know.
TEST(ReadmeExamples, TheExampleLayoutIsTheOneTheGeneratorWrites) {
  EXPECT_TRUE(ReadAll(Source + "/examples/cells.gds") == fracture_tool_test::StandardCells() &&
              ReadAll(Source + "/examples/aref-bomb.gds") == fracture_tool_test::ArefBomb())
      << "examples/cells.gds or aref-bomb.gds differs from what make-example-layout writes; write them again with\n"
         "    build/tests/readme/make-example-layout examples/cells.gds examples/aref-bomb.gds";
}

// The reader of the README: blocks, prompts, blank lines inside an output,
// and the marker that keeps a block from being run.
TEST(ReadmeExamples, ExamplesAreReadFromTheIndentedBlocks) {
  const std::string readme =
      "Text\n"
      "\n"
      "    cmake -S . -B build\n"
      "\n"
      "    $ one a\n"
      "    first\n"
      "\n"
      "      second\n"
      "    $ two\n"
      "\n"
      "More text\n"
      "<!-- example not run: needs a job -->\n"
      "\n"
      "    $ three\n"
      "    out\n"
      "\n"
      "    $ four\n"
      "Last\n"
      "\n"
      "    $ five\n";
  const std::vector<Example> got = ExamplesOf(readme);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].line, 5);
  EXPECT_EQ(got[0].command, "one a");
  EXPECT_EQ(got[0].output, (std::vector<std::string>{"first", "", "  second"}));
  EXPECT_TRUE(got[0].run);
  EXPECT_EQ(got[1].command, "two");
  EXPECT_TRUE(got[1].output.empty());
  EXPECT_EQ(got[2].command, "three");
  EXPECT_EQ(got[2].output, std::vector<std::string>{"out"});
  EXPECT_FALSE(got[2].run);
  EXPECT_EQ(got[3].command, "four");
  EXPECT_FALSE(got[3].run) << "the same block";
  EXPECT_TRUE(got[4].run) << "the next block";
}

}  // namespace
