// status_look.h - the status file as other stations read it: one look, both
// records read twice without a lock until two reads agree.
#pragma once

#include <string_view>

#include "host/dos.h"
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

// Pairs of reads a look makes before it calls the file unsettled.
inline constexpr int StatusReadAttempts = 5;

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
