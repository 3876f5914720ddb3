// status_reader.cpp - reads the status file the way another station does.
//
// The reader takes no lock: a read lock of the reader's is a lock the writer
// would have to wait for, and readers that come often enough (a page server,
// a shell loop) would keep the writer from ever getting its own, which turns
// the status feature off for the rest of the machine's run. Instead both
// records are read twice and taken only when the two reads agree byte for
// byte; a write that lands between or during them makes them differ, and the
// look is made again a moment later.
#include "kestrel-status/status_reader.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/usage.h"
#include "app/version.h"
#include "check/pattern_check.h"
#include "host/console.h"
#include "host/pc.h"
#include "kestrel-status/job_view.h"
#ifdef KESTREL_SERVE
#include "kestrel-status/serve/serve.h"
#endif

namespace {

constexpr unsigned WatchPollMs = 500;  // about two looks a second

constexpr const char* Usage =
    "Usage: kestrel-status [--watch] [FILE]\n"
    "       kestrel-status --serve [--poll MS] [--max-connections N] [ADDR:]PORT\n"
    "                      [NAME=]FILE...\n"
    "       kestrel-status --help | --version\n"
    "\n"
    "Shows the pattern generator's job from its network status file: the data\n"
    "file, the exposures made (of the counted total when known, with the percent),\n"
    "the job's state (started, running, suspended, ended and how) and the machine\n"
    "time still to come from the program's own time model.\n"
    "  --watch   keep looking until interrupted: on a terminal the line is\n"
    "            refreshed in place, elsewhere a line is printed on every change\n"
    "  --serve   serve a live page of one or more machines' status files over\n"
    "            HTTP until SIGINT or SIGTERM: ADDR defaults to 127.0.0.1 (give\n"
    "            0.0.0.0 for every interface), PORT 0 takes any free one; NAME\n"
    "            labels a machine's panel (default: its file's directory name);\n"
    "            --poll: how often each file is looked at (default 250 ms);\n"
    "            --max-connections: open at once (default 1024, half of them\n"
    "            event streams); more are answered 503\n"
    "  --help    show this text\n"
    "  --version the version line\n"
    "FILE defaults to $KSL_NET followed by KSL_1600.NET. The status file is read\n"
    "without a lock, so no reader ever holds up the machine's writes.\n";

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

// The status file's name is in the PC character set; shown as this
// terminal's UTF-8 with control codes as "?": any station may have written
// the file, and sent as they are they would drive the terminal.
struct Line {
  std::string text;
  std::size_t nameLength;  // bytes of the file name at its front
};

Line SnapshotLine(const StatusSnapshot& s, const JobTimeModel& model) {
  const std::int64_t now = host::WallClockMs();
  const JobView v = ViewOf(s, model, now);
  std::string line = v.file.empty() ? "(no data file)" : v.file;
  const std::size_t nameLength = line.size();
  char buf[160];
  std::snprintf(buf, sizeof buf, ": %ld", static_cast<long>(v.done));
  line += buf;
  if (v.total != 0) {
    std::snprintf(buf, sizeof buf, " of %ld exposures made (%.1f%%)", static_cast<long>(v.total),
                  100.0 * v.done / v.total);
    line += buf;
  } else {
    line += " exposures made";
  }
  line += ", ";
  line += StateText(v, now);
  if (v.state == "ended" && v.haveElapsed) {
    line += ", ";
    line += MachineTimeText(v.elapsedPeriods).view();
    line += " machine time";
  } else if (v.haveLeft && v.state != "not running") {
    line += ", about ";
    line += MachineTimeText(v.leftPeriods).view();
    line += " machine time left";
  }
  return {line, nameLength};
}

// A running job whose file carries no time left from the machine's own
// model: the reader runs the model itself.
bool NeedsOwnModel(const StatusSnapshot& s) {
  return s.Progress.JobActive && s.Progress.Facts.LeftPeriods == StatusPeriodsUnknown;
}

// Code points of a UTF-8 text: the cells it takes on the terminal.
std::size_t Cells(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

// The first `cells` code points of a UTF-8 text, or the last.
std::string_view Head(std::string_view utf8, std::size_t cells) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < utf8.size(); ++i) {
    if ((static_cast<std::uint8_t>(utf8[i]) & 0xC0) != 0x80 && n++ == cells) break;
  }
  return utf8.substr(0, i);
}
std::string_view Tail(std::string_view utf8, std::size_t cells) {
  std::size_t i = utf8.size();
  for (std::size_t n = 0; i > 0 && n < cells;) {
    --i;
    if ((static_cast<std::uint8_t>(utf8[i]) & 0xC0) != 0x80) ++n;
  }
  return utf8.substr(i);
}

// The line within `width` cells: the file name at its front shortened in the
// middle (its directory's start and its own name kept), then, when even that
// is too long, the line's end cut.
std::string FitLine(const std::string& line, std::size_t nameLength, std::size_t width) {
  const std::size_t cells = Cells(line);
  if (cells <= width) return line;
  const std::string_view name = std::string_view(line).substr(0, nameLength);
  const std::string_view rest = std::string_view(line).substr(nameLength);
  const std::size_t nameCells = Cells(name);
  const std::size_t over = cells - width;
  constexpr std::string_view Dots = "...";
  constexpr std::size_t ShortestName = 12;
  std::string fitted(name);
  if (nameCells > ShortestName) {
    // The name's cells that fit, never fewer than the shortest kept.
    const std::size_t room = over < nameCells - ShortestName ? nameCells - over : ShortestName;
    const std::size_t keep = room - Dots.size();
    fitted = std::string(Head(name, keep / 2)) + std::string(Dots) + std::string(Tail(name, keep - keep / 2));
  }
  fitted += rest;
  return std::string(Head(fitted, width));
}

// A line per change; on a terminal the same line rewritten, fitted to the
// terminal's width so that it never wraps onto a new row, and padded with
// blanks over what a longer one before left.
void PrintLine(const Line& line, const StatusReaderIo& io, std::size_t& shownLength) {
  if (io.inPlace) {
    std::string shown = line.text;
    // One column short of the width: a line that filled the last column
    // would leave some terminals at the start of the next row.
    const int columns = io.columns ? io.columns() : 0;
    if (columns > 1) shown = FitLine(line.text, line.nameLength, static_cast<std::size_t>(columns - 1));
    const std::size_t cells = Cells(shown);
    std::fputc('\r', io.out);
    std::fputs(shown.c_str(), io.out);
    for (std::size_t n = cells; n < shownLength; ++n) std::fputc(' ', io.out);
    shownLength = cells;
  } else {
    std::fputs(line.text.c_str(), io.out);
    std::fputc('\n', io.out);
  }
  std::fflush(io.out);
}

bool SameSnapshot(const StatusSnapshot& a, const StatusSnapshot& b) {
  const StatusJobFacts& fa = a.Progress.Facts;
  const StatusJobFacts& fb = b.Progress.Facts;
  return a.Name == b.Name && a.Progress.ExposuresDone == b.Progress.ExposuresDone &&
         a.Progress.ExposuresTotal == b.Progress.ExposuresTotal &&
         a.Progress.JobActive == b.Progress.JobActive && fa.State == fb.State && fa.End == fb.End &&
         fa.WrittenMs == fb.WrittenMs;
}

// One look at the file. Returns 0, or the exit status after the message;
// `look` says what was found. A file still empty from its making is no
// failure to --watch, which waits for the first job.
int LookOnce(std::string_view path, StatusSnapshot& snapshot, const StatusReaderIo& io, bool watch,
             StatusLook& look) {
  look = LookAtStatusFile(path, snapshot, io.pause);
  const int n = static_cast<int>(path.size());
  switch (look.result) {
    case StatusReadResult::Ok: return 0;
    case StatusReadResult::TooShort:
      if (watch) return 0;
      std::fprintf(io.err, "kestrel-status: %.*s: no job has started yet\n", n, path.data());
      return 1;
    case StatusReadResult::OpenError:
      std::fprintf(io.err, "kestrel-status: cannot open %.*s: ", n, path.data());
      PrintCode(io.err, look.code);
      return 1;
    case StatusReadResult::NotAFile:
      std::fprintf(io.err, "kestrel-status: %.*s: %s, not a status file\n", n, path.data(),
                   FileKindText(look.facts.kind));
      return 2;
    case StatusReadResult::Unsettled:
      std::fprintf(io.err,
                   "kestrel-status: %.*s: the records changed during each of %d reads "
                   "(the writer was writing); try again\n",
                   n, path.data(), StatusReadAttempts);
      return 1;
    case StatusReadResult::Inconsistent:
      std::fprintf(io.err,
                   "kestrel-status: %.*s: the records do not match their check value (a write "
                   "was cut short)\n",
                   n, path.data());
      return 1;
    case StatusReadResult::NotStatus:
      std::fprintf(io.err,
                   "kestrel-status: %.*s: not a status file (it holds 256 bytes: a data file "
                   "name and a progress record, zero-filled)\n",
                   n, path.data());
      return 2;
    case StatusReadResult::ReadError:
      std::fprintf(io.err, "kestrel-status: %.*s: read failed: ", n, path.data());
      PrintCode(io.err, look.code);
      return 1;
  }
  return 1;
}

}  // namespace

int RunStatusReader(int argc, const char* const* argv, const StatusReaderIo& io) {
  constexpr std::string_view Program = "kestrel-status";
  bool watch = false;
  const char* fileArg = nullptr;
  if (argc > 1 && std::string_view(argv[1]) == "--serve") {
#ifdef KESTREL_SERVE
    ServeOptions options;
    std::string error;
    if (!ParseServeArguments(std::vector<std::string>(argv + 2, argv + argc), options, error)) {
      return UsageError(io.err, Program, Usage, error);
    }
    ServeStatus(options, io.out, io.err);
#else
    return UsageError(io.err, Program, Usage, "--serve was not built (it needs libboost-dev and nlohmann-json3-dev)");
#endif
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return ShowHelp(io.out, io.err, Program, Usage);
    if (arg == "--version") return ShowVersion(io.out, io.err, Program, ToolVersionText(Program).view());
    if (arg == "--watch") {
      watch = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError(io.err, Program, Usage, std::string("unknown option ") + argv[i]);
    } else if (fileArg == nullptr) {
      fileArg = argv[i];
    } else {
      return UsageError(io.err, Program, Usage, "more than one FILE");
    }
  }

  PathText given;
  int refused = 0;
  if (fileArg != nullptr) {
    if (std::string_view(fileArg).size() > PathText::Capacity) refused = host::dos::PathNotFound;
    given = fileArg;
  } else {
    refused = StatusFileName(given);
  }
  PathText path;
  if (refused == 0) refused = host::ExpandPath(given, path);
  if (refused != 0) {
    std::fprintf(io.err, "kestrel-status: %s: the name is longer than 255 characters\n",
                 fileArg != nullptr ? "FILE" : "$KSL_NET");
    return 1;
  }
  static StatusSnapshot shown;
  static StatusSnapshot now;
  static JobTimeModel model;
  model = JobTimeModel{};
  std::size_t shownLength = 0;
  StatusLook look;
  const Line noJobLine{std::string(path.view()) + ": no job yet", path.size()};
  if (int status = LookOnce(path, shown, io, watch, look)) return status;
  bool noJob = look.result == StatusReadResult::TooShort;
  if (noJob) {
    PrintLine(noJobLine, io, shownLength);
  } else {
    if (NeedsOwnModel(shown)) ModelJobTime(OpenableFileName(shown), model);
    PrintLine(SnapshotLine(shown, model), io, shownLength);
  }
  if (!watch) {
    if (io.inPlace) std::fputc('\n', io.out);
    return 0;
  }

  int status = 0;
  while (!*io.stop) {
    io.pause(WatchPollMs);
    if (*io.stop) break;
    if ((status = LookOnce(path, now, io, true, look)) != 0) break;
    if (look.result == StatusReadResult::TooShort) {
      if (!noJob) PrintLine(noJobLine, io, shownLength);
      noJob = true;
    } else if (noJob || !SameSnapshot(now, shown)) {
      noJob = false;
      shown = now;
      if (NeedsOwnModel(shown)) ModelJobTime(OpenableFileName(shown), model);
      PrintLine(SnapshotLine(shown, model), io, shownLength);
    }
  }
  // The line refreshed in place is ended, so the shell's prompt comes below it.
  if (io.inPlace) {
    std::fputc('\n', io.out);
    std::fflush(io.out);
  }
  return status;
}
