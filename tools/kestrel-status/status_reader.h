// status_reader.h - the kestrel-status program: one look, --watch and --serve.
#pragma once

#include <csignal>
#include <cstdio>
#include <string_view>

#include "kestrel-status/status_look.h"

// What the program talks to; tests pass their own streams, pause and stop flag.
struct StatusReaderIo {
  std::FILE* out;
  std::FILE* err;
  void (*pause)(unsigned ms);          // waits between polls and lock attempts
  volatile std::sig_atomic_t* stop;    // set (by SIGINT) to end --watch
  bool inPlace = false;                // --watch rewrites one line (out is a terminal)
  int (*columns)() = nullptr;          // the terminal's width now (0 or none: unknown)
};

// kestrel-status [--watch] [FILE]. Returns the exit status: 0 success (also
// when --watch is stopped), 1 the file cannot be read, 2 a usage error or a
// file that is not a status file.
int RunStatusReader(int argc, const char* const* argv, const StatusReaderIo& io);
