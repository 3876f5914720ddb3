// temp_dir.h - a scratch directory of real files for one test, and reading
// and writing whole files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test_support {

inline std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& file, std::string_view bytes) {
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

// mkdtemp under the system temp dir as kestrel-<area>-XXXXXX; removed with
// everything in it, read-only entries included.
class TempDir {
 public:
  explicit TempDir(std::string_view area) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("kestrel-" + std::string(area) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // Entries made read-only by a test must be writable again before they can go.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::recursive_directory_iterator it(path_, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code ignored;
      if (!it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  // The directory itself, without a trailing '/' (empty when it could not be made).
  const std::string& Path() const { return path_; }
  // A file or folder in it; `name` may hold folders ("sub/x.dat").
  std::string File(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
  }
  void Write(const std::string& name, std::string_view bytes) const { WriteAll(File(name), bytes); }
  std::string Read(const std::string& name) const { return ReadAll(File(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

 private:
  std::string path_;
};

}  // namespace test_support
