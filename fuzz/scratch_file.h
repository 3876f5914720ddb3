// scratch_file.h - the one file a harness writes each input to, for the code
// that reads its input from a file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_support {

// A file made once in the temporary directory, named after `stem`: the same
// path for every input of the run (a harness has one). Removed when the run
// ends, so runs leave nothing behind.
inline const char* ScratchPath(const char* stem) {
  static std::string path;
  if (path.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    path = pattern;
    std::atexit([] { unlink(path.c_str()); });
  }
  return path.c_str();
}

// The file at `path` holding the n bytes at `data` and nothing else.
inline void WriteScratch(const char* path, const std::uint8_t* data, std::size_t n) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) std::abort();
  if (n > 0 && std::fwrite(data, 1, n, f) != n) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

}  // namespace fuzz_support
