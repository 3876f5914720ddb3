// status_reader.h - the status file as other stations read it: one locked
// read of both records, and the kestrel-status program built on it.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "host/dos.h"
#include "records/status_file.h"

enum class StatusReadResult {
  Ok,
  TooShort,   // fewer than 256 bytes: no job has started since the file was made
  Locked,     // the writer held the records through every attempt
  NotStatus,  // the name's length byte is out of range
  ReadError,
};

// Locks bytes 0..255 for reading (up to `attempts` tries, pause(ms) between
// them), reads them and unlocks. `code` is the DOS code of a read error.
StatusReadResult ReadStatusSnapshot(host::RecordFile& file, StatusSnapshot& snapshot,
                                    int attempts, void (*pause)(unsigned ms), int& code);

// What the program talks to; tests pass their own streams, pause and stop flag.
struct StatusReaderIo {
  std::FILE* out;
  std::FILE* err;
  void (*pause)(unsigned ms);          // waits between polls and lock attempts
  volatile std::sig_atomic_t* stop;    // set (by SIGINT) to end --watch
};

// kestrel-status [--watch] [FILE]. Returns the exit status: 0 success (also
// when --watch is stopped), 1 the file cannot be read, 2 a usage error.
int RunStatusReader(int argc, const char* const* argv, const StatusReaderIo& io);
