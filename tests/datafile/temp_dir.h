// temp_dir.h - a scratch directory for one test and a text output captured
// into lines, for the datafile tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/dos.h"

namespace datafile_test {

// mkdtemp under the system temp dir; removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-datafile-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A disk text output whose lines (CR LF ended) can be taken back.
class CapturedOutput {
 public:
  explicit CapturedOutput(const TempDir& dir) : name_(dir.File("out.txt")) {
    file_.Assign(name_);
    file_.Rewrite();
  }
  host::TextFile& file() { return file_; }
  std::vector<std::string> Lines() {
    file_.Close();
    const std::string all = ReadAll(name_);
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = all.find("\r\n", from)) != std::string::npos; from = at + 2) {
      lines.push_back(all.substr(from, at - from));
    }
    if (from < all.size()) lines.push_back(all.substr(from) + "<no line end>");
    file_.Rewrite();  // start empty for the next take
    return lines;
  }

 private:
  std::string name_;
  host::TextFile file_;
};

}  // namespace datafile_test
