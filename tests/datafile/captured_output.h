// captured_output.h - a disk text output captured into lines, for the
// datafile tests.
#pragma once

#include <string>
#include <vector>

#include "host/dos.h"
#include "support/temp_dir.h"

namespace datafile_test {

// A disk text output whose lines (CR LF ended) can be taken back.
class CapturedOutput {
 public:
  explicit CapturedOutput(const test_support::TempDir& dir) : name_(dir.File("out.txt")) {
    file_.Assign(name_);
    file_.Rewrite();
  }
  host::TextFile& file() { return file_; }
  std::vector<std::string> Lines() {
    file_.Close();
    std::vector<std::string> lines = test_support::CrLfLines(test_support::ReadAll(name_));
    file_.Rewrite();  // start empty for the next take
    return lines;
  }

 private:
  std::string name_;
  host::TextFile file_;
};

}  // namespace datafile_test
