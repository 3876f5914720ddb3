// tool_run.h - runs a companion tool's main in-process and keeps what it wrote.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct ToolRun {
  int code = -1;
  std::string out, err;
};

using ToolMain = int (*)(int argc, char** argv, std::FILE* out, std::FILE* err);

inline std::string DrainToolOutput(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

// args without the program name, which is `name`.
inline ToolRun RunTool(ToolMain main, const char* name, std::vector<std::string> args) {
  args.insert(args.begin(), name);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ToolRun run;
  run.code = main(static_cast<int>(argv.size()), argv.data(), out, err);
  run.out = DrainToolOutput(out);
  run.err = DrainToolOutput(err);
  return run;
}
