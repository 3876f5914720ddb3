// status_look.cpp - one look at a status file, as other stations make it.
#include "kestrel-status/status_look.h"

#include <cstring>

namespace {

constexpr unsigned RetryMs = 2;  // one write of 256 bytes is far shorter

}  // namespace

StatusReadResult ReadStatusSnapshot(host::RecordFile& file, StatusSnapshot& snapshot,
                                    int attempts, void (*pause)(unsigned ms), int& code) {
  code = 0;
  // One byte more than a status file holds tells a longer file apart. On the
  // stack: a page server reads several files at once.
  std::uint8_t bytes[StatusFileSize + 1];
  std::uint8_t again[StatusFileSize + 1];
  std::uint32_t got = 0;
  StatusReadResult result = StatusReadResult::Unsettled;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0 && pause) pause(RetryMs);
    std::uint32_t gotAgain = 0;
    code = file.ReadAt(0, bytes, StatusFileSize + 1, got);
    if (code == 0) code = file.ReadAt(0, again, StatusFileSize + 1, gotAgain);
    if (code != 0) return StatusReadResult::ReadError;
    if (got != gotAgain || std::memcmp(bytes, again, got) != 0) {
      result = StatusReadResult::Unsettled;
      continue;
    }
    if (got < StatusFileSize) return StatusReadResult::TooShort;
    if (got > StatusFileSize) return StatusReadResult::NotStatus;
    const auto& records = *reinterpret_cast<const std::uint8_t(*)[StatusFileSize]>(bytes);
    const StatusDecode decoded = DecodeStatusRecords(records, snapshot);
    // A check value that does not match may be a write met half-way: look again.
    if (decoded == StatusDecode::BadCheck) {
      result = StatusReadResult::Inconsistent;
      continue;
    }
    if (decoded != StatusDecode::Ok) return StatusReadResult::NotStatus;
    // The writer writes a job byte of 0 or 1 and counts that never go below
    // 0: anything else is some other file.
    const StatusProgressRecord& p = snapshot.Progress;
    if (p.JobActive > 1 || p.ExposuresDone < 0 || p.ExposuresTotal < 0) return StatusReadResult::NotStatus;
    return StatusReadResult::Ok;
  }
  return result;
}

const char* FileKindText(host::FileKind kind) {
  switch (kind) {
    case host::FileKind::Regular: return "a regular file";
    case host::FileKind::Directory: return "a directory";
    case host::FileKind::Fifo: return "a FIFO (named pipe)";
    case host::FileKind::Device: return "a device";
    case host::FileKind::Socket: return "a socket";
    case host::FileKind::Other: break;
  }
  return "not a regular file";
}

StatusLook LookAtStatusFile(std::string_view path, StatusSnapshot& snapshot, void (*pause)(unsigned ms)) {
  StatusLook look;
  host::RecordFile file;
  look.code = file.OpenRead(path);
  if (look.code != 0) {
    look.result = StatusReadResult::OpenError;
    return look;
  }
  look.code = file.Facts(look.facts);
  if (look.code != 0) {
    look.result = StatusReadResult::ReadError;
  } else if (look.facts.kind != host::FileKind::Regular) {
    // Never read: a FIFO would give another program's bytes, a device
    // anything at all.
    look.result = StatusReadResult::NotAFile;
  } else {
    look.result = ReadStatusSnapshot(file, snapshot, StatusReadAttempts, pause, look.code);
  }
  file.Close();
  return look;
}
