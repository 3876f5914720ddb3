// status_reader.cpp - reads the status file the way another station does:
// a shared lock over the records it reads, so it never sees a half-written one.
#include "kestrel-status/status_reader.h"

#include <cstring>
#include <string_view>

#include "host/console.h"

namespace {

constexpr int ReaderLockAttempts = 5;
constexpr unsigned LockRetryMs = 20;   // the writer holds its lock for one write
constexpr unsigned WatchPollMs = 500;  // about two looks a second

constexpr const char* Usage =
    "usage: kestrel-status [--watch] [FILE]\n"
    "Shows the pattern generator's job from its network status file: the data\n"
    "file, the exposures made (of the counted total when known) and whether a\n"
    "job is running.\n"
    "  --watch   keep looking, printing a line whenever something changes,\n"
    "            until interrupted\n"
    "  --help    show this text\n"
    "FILE defaults to $KSL_NET followed by KSL_1600.NET.\n";

const char* CodeText(int code) {
  switch (code) {
    case host::dos::FileNotFound: return "file not found";
    case host::dos::PathNotFound: return "path not found";
    case host::dos::AccessDenied: return "access denied";
    case host::dos::TooManyFiles: return "too many open files";
    default: return nullptr;
  }
}

void PrintCode(std::FILE* err, int code) {
  if (const char* text = CodeText(code)) {
    std::fprintf(err, "%s\n", text);
  } else {
    std::fprintf(err, "DOS error %d\n", code);
  }
}

void PrintSnapshot(std::FILE* out, const StatusSnapshot& s) {
  const StatusProgressRecord& p = s.Progress;
  if (s.Name.empty()) {
    std::fputs("(no data file)", out);
  } else {
    // The name is in the PC character set; show it as this terminal's UTF-8.
    // Control codes become "?": any station may have written the file, and
    // sent as they are they would drive the terminal.
    for (const char c : s.Name) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b < 0x20 || b == 0x7F) {
        std::fputc('?', out);
      } else if (b < 0x80) {
        std::fputc(c, out);
      } else {
        const std::string_view glyph = host::Cp437ToUtf8(b);
        std::fwrite(glyph.data(), 1, glyph.size(), out);
      }
    }
  }
  std::fprintf(out, ": %ld", static_cast<long>(p.ExposuresDone));
  if (p.ExposuresTotal != 0) std::fprintf(out, " of %ld", static_cast<long>(p.ExposuresTotal));
  std::fprintf(out, " exposures made, %s\n", p.JobActive ? "job running" : "no job running");
  std::fflush(out);
}

bool SameSnapshot(const StatusSnapshot& a, const StatusSnapshot& b) {
  return a.Name == b.Name && a.Progress.ExposuresDone == b.Progress.ExposuresDone &&
         a.Progress.ExposuresTotal == b.Progress.ExposuresTotal &&
         a.Progress.JobActive == b.Progress.JobActive;
}

// One look at the file. Returns 0, or the exit status after the message.
int LookOnce(std::string_view path, StatusSnapshot& snapshot, const StatusReaderIo& io) {
  static host::RecordFile file;
  int code = file.OpenRead(path);
  if (code != 0) {
    std::fprintf(io.err, "kestrel-status: cannot open %.*s: ", static_cast<int>(path.size()),
                 path.data());
    PrintCode(io.err, code);
    return 1;
  }
  const StatusReadResult r = ReadStatusSnapshot(file, snapshot, ReaderLockAttempts, io.pause, code);
  file.Close();
  const int n = static_cast<int>(path.size());
  switch (r) {
    case StatusReadResult::Ok: return 0;
    case StatusReadResult::TooShort:
      std::fprintf(io.err, "kestrel-status: %.*s: no job has started yet\n", n, path.data());
      return 1;
    case StatusReadResult::Locked:
      std::fprintf(io.err, "kestrel-status: %.*s: still locked by the writer after %d attempts\n",
                   n, path.data(), ReaderLockAttempts);
      return 1;
    case StatusReadResult::NotStatus:
      std::fprintf(io.err, "kestrel-status: %.*s: not a status file\n", n, path.data());
      return 1;
    case StatusReadResult::ReadError:
      std::fprintf(io.err, "kestrel-status: %.*s: read failed: ", n, path.data());
      PrintCode(io.err, code);
      return 1;
  }
  return 1;
}

}  // namespace

StatusReadResult ReadStatusSnapshot(host::RecordFile& file, StatusSnapshot& snapshot,
                                    int attempts, void (*pause)(unsigned ms), int& code) {
  code = 0;
  bool locked = false;
  for (int attempt = 0; attempt < attempts && !locked; ++attempt) {
    if (attempt > 0 && pause) pause(LockRetryMs);
    locked = file.LockRead(0, StatusFileSize) == 0;
  }
  if (!locked) return StatusReadResult::Locked;

  static std::uint8_t bytes[StatusFileSize];
  std::uint32_t got = 0;
  code = file.ReadAt(0, bytes, StatusFileSize, got);
  file.Unlock(0, StatusFileSize);
  if (code != 0) return StatusReadResult::ReadError;
  if (got < StatusFileSize) return StatusReadResult::TooShort;
  return DecodeStatusRecords(bytes, snapshot) ? StatusReadResult::Ok : StatusReadResult::NotStatus;
}

int RunStatusReader(int argc, const char* const* argv, const StatusReaderIo& io) {
  bool watch = false;
  const char* fileArg = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, io.out);
      return 0;
    }
    if (arg == "--watch") {
      watch = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(io.err, "kestrel-status: unknown option %s\n%s", argv[i], Usage);
      return 2;
    } else if (fileArg == nullptr) {
      fileArg = argv[i];
    } else {
      std::fprintf(io.err, "kestrel-status: more than one FILE\n%s", Usage);
      return 2;
    }
  }

  const PathText path = host::ExpandPath(fileArg ? PathText(fileArg) : StatusFileName());
  static StatusSnapshot shown;
  static StatusSnapshot now;
  if (int status = LookOnce(path, shown, io)) return status;
  PrintSnapshot(io.out, shown);
  if (!watch) return 0;

  while (!*io.stop) {
    io.pause(WatchPollMs);
    if (*io.stop) break;
    if (int status = LookOnce(path, now, io)) return status;
    if (!SameSnapshot(now, shown)) {
      shown = now;
      PrintSnapshot(io.out, shown);
    }
  }
  return 0;
}
