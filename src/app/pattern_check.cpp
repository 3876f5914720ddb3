// pattern_check.cpp - the pattern checker: one job of the program's own job
// loop on a data file, on the scripted console in virtual time, with the work
// area's rows kept as they scroll away; and the kestrel-check command line.
#include "app/pattern_check.h"

#include "app/command_prompt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/job.h"
#include "app/job_state.h"
#include "console/errors.h"
#include "console/regions.h"
#include "datafile/file_slot.h"
#include "datafile/record.h"
#include "host/console.h"
#include "host/pc.h"
#include "motion/aperture.h"
#include "motion/axis_registers.h"
#include "motion/interrupts.h"
#include "motion/range.h"
#include "motion/tick.h"

namespace {

constexpr std::uint8_t WorkArea = 1;
constexpr int DataFileError = 8;  // PG error "Data file"

// The check under way; the hooks have no context of their own.
const CheckOutput* active = nullptr;
// Reset at the start of each check and set by OnPgError; RunPatternCheck reads both after the job
// to decide on status 2.
bool dataFileFailed = false;
std::int32_t dataFileCode = 0;

// Reused for each row, so the view passed to Row holds only until the next row is emitted; a
// receiver that wants to keep it must copy it.
std::string rowText;

// Reads the row back from the screen cells, x1 to x2 inclusive, and turns each into UTF-8. A blank
// row is passed on as an empty text, not skipped, so the vertical spacing of the work area
// survives.
void EmitRow(int screenRow, int x1, int x2) {
  if (active == nullptr || active->Row == nullptr) return;
  rowText.clear();
  for (int c = x1; c <= x2; ++c) rowText += host::Cp437ToUtf8(host::CellAt(c, screenRow).ch);
  // "AB" followed by blanks gives end = 1 and a size of 2; a row of blanks gives npos and a size
  // of 0.
  const std::size_t end = rowText.find_last_not_of(' ');
  rowText.resize(end == std::string::npos ? 0 : end + 1);
  active->Row(active->Context, rowText);
}

// Compares all four edges with the region, so that text scrolling in another window is not taken
// for job output.
bool InWorkArea(int x1, int y1, int x2, int y2) {
  const TextRegion& r = Regions->Region[WorkArea];
  return x1 == r.X1 && y1 == r.Y1 && x2 == r.X2 && y2 == r.Y2;
}

// The top row of the work area is about to scroll away: keep it.
void OnScroll(int screenRow) {
  int x1, y1, x2, y2;
  host::GetWindow(x1, y1, x2, y2);
  if (InWorkArea(x1, y1, x2, y2)) EmitRow(screenRow, x1, x2);
}

// The rows still in the work area, down to the last one written.
void EmitRowsLeft() {
  // The cursor and window queries below refer to the selected window, so the work area must be
  // current first.
  Regions->Select(WorkArea);
  int x1, y1, x2, y2;
  host::GetWindow(x1, y1, x2, y2);
  // A cursor in column 1 has written nothing on its row yet: at column 1 of row 5 the last row is
  // 4, at column 2 it is 5.
  int last = host::CursorColumn() > 1 ? host::CursorRow() : host::CursorRow() - 1;
  for (int r = y1; r <= y2; ++r) {
    for (int c = x1; c <= x2; ++c) {
      if (host::CellAt(c, r).ch != ' ') {
        // Text below the cursor counts as well. The sum turns a screen row into a row of the
        // window counted from 1: with y1 = 3, screen row 7 is row 5.
        last = std::max(last, r - y1 + 1);
        break;
      }
    }
  }
  for (int r = 0; r < last; ++r) EmitRow(y1 + r, x1, x2);
}

// Called by RunJob after LoadTargets and before ShowDesired, so a size filled in here also reaches
// the status panel.
void OnTargetsLoaded() {
  if (!JobSetup.Aperture && (CurrentRecord.H == 0 || CurrentRecord.W == 0)) {
    // The configuration was left out; the record takes what it would have set.
    // Parsed values are never below WHMin, so a 0 means the record has not
    // been given one since the job reset it.
    if (CurrentRecord.H == 0) CurrentRecord.H = ConfiguredApertureSize;
    if (CurrentRecord.W == 0) CurrentRecord.W = ConfiguredApertureSize;
    // Loads the registers again from the completed record, so that the mirrored case, with its
    // swap of H and W for a turned aperture, is worked out in one place.
    LoadTargets(CurrentRecord, Mirrored);
  }
  if (active == nullptr || active->Targets == nullptr) return;
  const FlashTargets t{Axes.xdes, Axes.ydes, Axes.hdes, Axes.wdes, Axes.ades};
  active->Targets(active->Context, t);
}

void OnPgError(int code, std::int32_t detail, std::string_view message) {
  if (code == DataFileError) {
    // Told once, at the end, as the file that could not be read.
    if (!dataFileFailed) dataFileCode = detail;
    // Set after the test above, so the first failure's code is kept: a later data file error in
    // the same job does not replace it.
    dataFileFailed = true;
    return;
  }
  if (active != nullptr && active->Error != nullptr) active->Error(active->Context, message);
}

// No operator answers: a wait for a key ends as ^C would end it.
void NoOperator() {}

// Builds a fresh session in the place of StartUp, without its dialogue. The resets come first
// because ResetProgramState puts job state and range values back; switches, range and offsets set
// before it would be lost.
void SetUpProgram(const CheckOptions& o) {
  host::StartScriptedConsole();
  host::ResetPc();
  host::StartTickSource(host::TickSource::Virtual);
  host::SetKeyboardBreakHandler(NoOperator);
  ResetProgramState();
  // Read errors are retried at once, and a position fault does not wait.
  SwitchQ = true;
  Switch5 = true;
  XYRangePercent = o.RangePercent;
  ComputeXYRange();
  XOffset = o.XOffset;
  YOffset = o.YOffset;
  InitFileSlot(JobLog, "KESTREL.LOG");
  InitFileSlot(DataFile, o.File.view());
  DataFile.Mode = 'I';

  // RunJob uses Regions without testing it, so the regions must exist before the job starts.
  Regions = new ScreenRegions();
  Regions->DrawFrames(7, 0);
  Regions->Select(0);  // selecting the current region would not enter it
  Regions->Select(WorkArea);
  host::ClearWindow();
}

// The machine at rest at the origin, the fast timer running, as start-up leaves it.
void StartMachine() {
  // Comes before the fast timer is started below, as StartUp also initialises its keeper first.
  TimerKeeper.Init();
  StartTickAndResetDevice();
  InitDevice();
  // At start-up the operator moves the stage to the origin by hand; here the position is simply
  // declared to be zero.
  Axes.xcur = 0;
  Axes.ycur = 0;
}

}  // namespace

// Opens the file, runs one RunJob with the hooks in place, then derives the status from what the
// hooks and counters collected. It works on program-wide state and one active output, so checks
// must run one after another, never nested or in parallel.
CheckResult RunPatternCheck(const CheckOptions& options, const CheckOutput& output) {
  CheckResult result;
  SetUpProgram(options);
  active = &output;
  dataFileFailed = false;
  dataFileCode = 0;

  OpenFileSlot(DataFile);
  if (!DataFile.IsOpen) {
    result.Status = 2;
    result.Failure = "cannot open ";
    result.Failure += options.File;
    result.Failure += ": ";
    result.Failure += DataFile.ErrorText;
  } else {
    if (options.Time) StartMachine();
    Mirrored = options.Mirror;
    JobSetup = JobMachine{};
    // Aperture and Expose follow Time together: without it records are still parsed, loaded and
    // counted, but nothing is positioned or flashed.
    JobSetup.Aperture = options.Time;
    JobSetup.Expose = options.Time;
    JobSetup.Records = false;
    JobSetup.TargetsLoaded = OnTargetsLoaded;
    host::SetScrollObserver(OnScroll);
    SetPgErrorObserver(OnPgError);

    // The job's time is a difference of two readings, so the periods spent in setting up are not
    // counted.
    const std::uint64_t start = host::TimerPeriods();
    RunJob();
    result.JobRan = true;
    result.Ticks = host::TimerPeriods() - start;
    // Rows that scrolled away have already gone out through OnScroll; these are the rest, in
    // order. It must run while active is still set, or EmitRow drops them.
    EmitRowsLeft();

    SetPgErrorObserver(nullptr);
    host::SetScrollObserver(nullptr);
    // Back to the defaults, so that a later job in this process drives the whole machine again.
    JobSetup = JobMachine{};
    if (options.Time) StopFastTimer();

    result.Exposures = Counters.ExposuresMade;
    result.FormatErrors = Counters.FormatErrors;
    // A data file error outranks format problems: the status is 2 even when FormatErrors is not 0.
    // Errors on closing count too, since RunJob reports them under the same code.
    if (dataFileFailed) {
      result.Status = 2;
      result.Failure = "cannot read ";
      result.Failure += options.File;
      result.Failure += ": ";
      result.Failure += DosErrorText(static_cast<std::uint16_t>(dataFileCode));
    } else {
      result.Status = result.FormatErrors != 0 ? 1 : 0;
    }
  }
  // After a job the slot has already been through CloseDataFile; this call also covers the path
  // where the open failed.
  CloseFileSlot(DataFile);
  host::StopTickSource();
  host::SetKeyboardBreakHandler(nullptr);
  // The output belongs to the caller and may be gone after the return; the hooks test for null.
  active = nullptr;
  return result;
}

// Rounds to the nearest second, unlike DurationText, which cuts off: 300 ticks are 750.012 ms,
// shown as 0:00:01 here and as 0:00:00 there.
Str<32> MachineTimeText(std::uint64_t ticks) {
  const long double ms = static_cast<long double>(ticks) * 2.50004L;
  // Rounded before it is split, so the seconds field never shows 60: 23840 ticks are about 59.6 s,
  // which becomes 60 and prints as 0:01:00.
  const auto seconds = static_cast<std::uint64_t>(std::llround(static_cast<double>(ms / 1000)));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  return Str<32>(buf);
}

// --- command lines -------------------------------------------------------------

namespace {

// Writes counts only on success; on failure it fills error and leaves counts as it was.
bool OffsetFromText(std::string_view text, std::int32_t& counts, Text& error) {
  long double inches = 0;
  if (!RealFromText(text, inches)) {
    error = "--offset wants X,Y in inches, not \"";
    error += text;
    error += "\"";
    return false;
  }
  const std::optional<std::int32_t> c = CountsFromInches(inches);
  if (!c) {
    error = "--offset ";
    error += text;
    error += " does not fit a count of the stage";
    return false;
  }
  counts = *c;
  return true;
}

}  // namespace

// Stops at the first bad argument with its reason in error. A repeated option overrides the
// earlier one, and --help does not end the scan, so a wrong option after it still fails.
bool ParseCheckArgs(CheckTool tool, int argc, char** argv, CheckArgs& args, Text& error) {
  args = CheckArgs{};
  bool haveFile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // Takes the next argument whatever it looks like and moves i past it, so a negative offset
    // such as -0.5,1 is not mistaken for an option.
    auto value = [&](std::string_view& v) {
      if (i + 1 >= argc) {
        error = arg;
        error += " wants a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--help" || arg == "-h") {
      args.Help = true;
    } else if (arg == "--mirror") {
      args.Options.Mirror = true;
    } else if (arg == "--offset") {
      if (!value(v)) return false;
      const std::size_t comma = v.find(',');
      if (comma == std::string_view::npos) {
        error = "--offset wants X,Y in inches, not \"";
        error += v;
        error += "\"";
        return false;
      }
      // X is converted first and a failure there skips Y, so error describes the first bad half.
      if (!OffsetFromText(v.substr(0, comma), args.Options.XOffset, error) ||
          !OffsetFromText(v.substr(comma + 1), args.Options.YOffset, error)) {
        return false;
      }
    } else if (arg == "--range") {
      if (!value(v)) return false;
      // Exactly one digit is accepted, so "05" and "10" are refused and the subtraction below
      // yields 0 to 5.
      if (v.size() != 1 || v[0] < '0' || v[0] > '5') {
        error = "--range wants a percentage 0..5, not \"";
        error += v;
        error += "\"";
        return false;
      }
      args.Options.RangePercent = static_cast<std::int16_t>(v[0] - '0');
    } else if (tool == CheckTool::Check && arg == "--records") {
      // An option of the other tool fails the test on tool and falls through to the unknown option
      // message.
      args.Records = true;
    } else if (tool == CheckTool::Check && arg == "--time") {
      args.Options.Time = true;
    } else if (tool == CheckTool::Preview && arg == "-o") {
      if (!value(v)) return false;
      args.Out = v;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short for this test and is taken as the file name.
      error = "unknown option ";
      error += arg;
      return false;
    } else if (haveFile) {
      error = "one data file only";
      return false;
    } else {
      args.Options.File = arg;
      haveFile = true;
    }
  }
  // Tested before the required arguments, so --help needs no data file.
  if (args.Help) return true;
  if (!haveFile) {
    error = "no data file given";
    return false;
  }
  if (tool == CheckTool::Preview && args.Out.empty()) {
    error = "no output file given (-o OUT.svg)";
    return false;
  }
  return true;
}

namespace {

constexpr const char* CheckUsage =
    "Usage: kestrel-check [--mirror] [--offset X,Y] [--range N] [--records] [--time] FILE\n"
    "       kestrel-check --help\n"
    "\n"
    "Checks a pattern data file before machine time: runs the program's own job\n"
    "loop on FILE with the machine left out (no aperture configuration,\n"
    "positioning, flash, job log or status file) and prints what the job writes\n"
    "into the work area: the line counter, every parser message and comment\n"
    "echo, the missing \"$\" warning and the totals, 59 columns wide as on the\n"
    "screen, without ever scrolling away. Read errors are retried at once, as\n"
    "with the Q switch.\n"
    "\n"
    "Options:\n"
    "  --mirror        the mirror image, as the I command makes it\n"
    "  --offset X,Y    X-Y offset in inches, as the ^O command sets it\n"
    "  --range N       widen the X-Y range by N percent (0..5), as the O switch\n"
    "                  and the R command do\n"
    "  --records       after the rows, a line \"--\" and one line per valid record:\n"
    "                  xdes ydes hdes wdes ades in counts, as the job loads them\n"
    "                  (X, Y, W, H in 0.00025 inch; A in sixths of a unit)\n"
    "  --time          also run the aperture configurations, positioning and\n"
    "                  flash in virtual time and print the machine time the job\n"
    "                  would take (ticks of 2.50004 ms); as with the 5 switch a\n"
    "                  position fault does not wait for a key: program errors\n"
    "                  go to standard error and the job goes on\n"
    "  --help          this text\n"
    "\n"
    "Exit status: 0 no format problem, 1 format problems found, 2 the file\n"
    "could not be opened or read (or the command line is wrong).\n";

// The context behind the three callbacks. The caller owns out and err; records is null unless
// --records was given, and KestrelCheckMain closes it.
struct CheckRun {
  std::FILE* out;
  std::FILE* err;
  std::FILE* records;  // the targets, appended after the rows
  bool recordsFailed;
};

void PrintRow(void* context, std::string_view row) {
  auto* run = static_cast<CheckRun*>(context);
  std::fwrite(row.data(), 1, row.size(), run->out);
  std::fputc('\n', run->out);
}

// Targets arrive while rows are still being printed, so they go to a separate stream and are
// copied out after the job.
void PrintTargets(void* context, const FlashTargets& t) {
  auto* run = static_cast<CheckRun*>(context);
  if (run->records == nullptr) return;
  if (std::fprintf(run->records, "%d %d %d %d %d\n", t.xdes, t.ydes, t.hdes, t.wdes, t.ades) < 0) {
    // Only noted here, so the job runs on; KestrelCheckMain turns it into exit status 2.
    run->recordsFailed = true;
  }
}

void PrintError(void* context, std::string_view message) {
  auto* run = static_cast<CheckRun*>(context);
  while (!message.empty() && message.front() == ' ') message.remove_prefix(1);
  const std::string text = host::Cp437ToUtf8(message);
  std::fprintf(run->err, "kestrel-check: %s\n", text.c_str());
}

}  // namespace

int KestrelCheckMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  CheckArgs args;
  Text error;
  if (!ParseCheckArgs(CheckTool::Check, argc, argv, args, error)) {
    std::fprintf(err, "kestrel-check: %s (try kestrel-check --help)\n", error.c_str());
    return 2;
  }
  if (args.Help) {
    std::fputs(CheckUsage, out);
    return 0;
  }
  CheckRun run{out, err, nullptr, false};
  if (args.Records) {
    // A temporary file takes a list of any length without holding it in memory, and the library
    // removes it when it is closed.
    run.records = std::tmpfile();
    if (run.records == nullptr) {
      std::fprintf(err, "kestrel-check: no room for the record list\n");
      return 2;
    }
  }
  CheckOutput output;
  output.Context = &run;
  output.Row = PrintRow;
  output.Targets = PrintTargets;
  output.Error = PrintError;
  const CheckResult result = RunPatternCheck(args.Options, output);

  if (result.JobRan) {
    if (args.Options.Time) {
      std::fprintf(out, "Machine time: %s (%llu ticks of 2.50004 ms)\n", MachineTimeText(result.Ticks).c_str(),
                   static_cast<unsigned long long>(result.Ticks));
    }
    if (run.records != nullptr) {
      std::fputs("--\n", out);
      // A stream needs repositioning between writing and reading. This also clears its error mark,
      // which is why failed writes are remembered in recordsFailed.
      std::rewind(run.records);
      char buf[65536];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, run.records)) > 0;) std::fwrite(buf, 1, n, out);
      if (std::ferror(run.records)) run.recordsFailed = true;
    }
  }
  if (run.records != nullptr) std::fclose(run.records);
  // Reached both when the open failed and when reading failed partway; in the second case the rows
  // so far have already been printed.
  if (result.Status == 2) std::fprintf(err, "kestrel-check: %s\n", result.Failure.c_str());
  // Flushed before the test, so that an error still hidden in the buffer shows. Lost output gives
  // 2 even where the check itself would return 0 or 1.
  if (std::fflush(out) != 0 || std::ferror(out) || run.recordsFailed) {
    std::fprintf(err, "kestrel-check: could not write the output\n");
    return 2;
  }
  return result.Status;
}
