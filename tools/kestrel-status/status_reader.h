// status_reader.h - the status file as other stations read it: one locked
// read of both records, and the kestrel-status program built on it.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "host/dos.h"
#include "host/str.h"
#include "records/status_file.h"

enum class StatusReadResult {
  Ok,
  OpenError,  // the file could not be opened (`code`)
  NotAFile,   // a directory, a FIFO, a device: never read
  TooShort,   // fewer than 256 bytes: no job has started since the file was made
  Unsettled,  // every pair of reads differed: the writer kept writing
  Inconsistent,  // the records' check value kept failing: a write cut short
  NotStatus,  // not laid out as a status file (length byte, zero filling, size)
  ReadError,
};

// Reads bytes 0..255 twice, without a lock, until two reads agree (up to
// `attempts` pairs, pause(ms) between them). `code` is the DOS code of a read
// error.
StatusReadResult ReadStatusSnapshot(host::RecordFile& file, StatusSnapshot& snapshot,
                                    int attempts, void (*pause)(unsigned ms), int& code);

// One look at a status file by name: opened for this look only (a network
// file system then gives the file as it is now), its kind checked before any
// read, both records read as ReadStatusSnapshot reads them.
struct StatusLook {
  StatusReadResult result = StatusReadResult::OpenError;
  int code = 0;            // DOS code of a failed open or read
  host::FileFacts facts;   // of the file opened
};
StatusLook LookAtStatusFile(std::string_view path, StatusSnapshot& snapshot, void (*pause)(unsigned ms));
// "a directory", "a FIFO (named pipe)", ...
const char* FileKindText(host::FileKind kind);

// What the program talks to; tests pass their own streams, pause and stop flag.
struct StatusReaderIo {
  std::FILE* out;
  std::FILE* err;
  void (*pause)(unsigned ms);          // waits between polls and lock attempts
  volatile std::sig_atomic_t* stop;    // set (by SIGINT) to end --watch
  bool inPlace = false;                // --watch rewrites one line (out is a terminal)
  int (*columns)() = nullptr;          // the terminal's width now (0 or none: unknown)
};

// The machine time still to come of a job, from the program's own time model
// run on its data file: the timer periods at the start of each exposure.
struct JobTimeModel {
  PathText File;                     // the data file modelled ("" none)
  bool Readable = false;             // the file could be read and run
  std::vector<std::uint64_t> Start;  // periods from the job's start to exposure k's targets
  std::uint64_t Total = 0;           // periods the whole job takes
};
// Models `file` (kept when it is the file already modelled).
void ModelJobTime(std::string_view file, JobTimeModel& model);
// Timer periods still to come after `made` exposures; false when unknown.
bool RemainingPeriods(const JobTimeModel& model, std::int32_t made, std::uint64_t& periods);

// kestrel-status [--watch] [FILE]. Returns the exit status: 0 success (also
// when --watch is stopped), 1 the file cannot be read, 2 a usage error or a
// file that is not a status file.
int RunStatusReader(int argc, const char* const* argv, const StatusReaderIo& io);
