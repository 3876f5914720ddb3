// usage.cpp - the help, the version and a wrong command line, the same way
// in every program.
#include "app/usage.h"

#include <cerrno>
#include <cstring>

namespace {

void Put(std::FILE* f, std::string_view text) { std::fwrite(text.data(), 1, text.size(), f); }

int Written(std::FILE* out, std::FILE* err, std::string_view program, const char* what) {
  errno = 0;
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  const int code = errno;
  Put(err, program);
  std::fprintf(err, ": could not write the %s%s%s\n", what, code != 0 ? ": " : "",
               code != 0 ? std::strerror(code) : "");
  return UsageStatus;
}

}  // namespace

int ShowHelp(std::FILE* out, std::FILE* err, std::string_view program, std::string_view help) {
  Put(out, help);
  return Written(out, err, program, "help");
}

int ShowVersion(std::FILE* out, std::FILE* err, std::string_view program, std::string_view line) {
  Put(out, line);
  std::fputc('\n', out);
  return Written(out, err, program, "version");
}

std::string_view UsageLines(std::string_view help) {
  const std::size_t blank = help.find("\n\n");
  return blank == std::string_view::npos ? help : help.substr(0, blank + 1);
}

int UsageError(std::FILE* err, std::string_view program, std::string_view help, std::string_view message) {
  Put(err, program);
  Put(err, ": ");
  Put(err, message);
  std::fputc('\n', err);
  Put(err, UsageLines(help));
  Put(err, "Try '");
  Put(err, program);
  Put(err, " --help' for more information.\n");
  std::fflush(err);
  return UsageStatus;
}
