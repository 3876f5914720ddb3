// scratch.h - a scratch directory for one records test, and reading files back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace records_test {

// mkdtemp under the system temp dir; removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-records-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string path() const { return path_.string(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// CR LF ended lines; a rest without a line end is marked.
inline std::vector<std::string> CrLfLines(const std::string& all) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = all.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(all.substr(from, at - from));
  }
  if (from < all.size()) lines.push_back(all.substr(from) + "<no line end>");
  return lines;
}

}  // namespace records_test
