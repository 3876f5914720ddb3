// kestrel_check.cpp - the kestrel-check program: its usage text, the rows,
// targets and machine time it prints, and its exit status.
#include "kestrel-check/kestrel_check.h"

#include <string>

#include "app/usage.h"
#include "app/version.h"
#include "check/check_args.h"
#include "check/pattern_check.h"
#include "host/console.h"

namespace {

constexpr const char* CheckUsage =
    "Usage: kestrel-check [--mirror] [--offset X,Y] [--range N] [--records] [--time]\n"
    "                     [--summary] FILE...\n"
    "       kestrel-check --help | --version\n"
    "\n"
    "Checks a pattern data file before machine time: runs the program's own job\n"
    "loop on FILE with the machine left out (no aperture configuration,\n"
    "positioning, flash, job log or status file) and prints what the job writes\n"
    "into the work area: the line counter, every parser message and comment\n"
    "echo, the missing \"$\" warning and the totals, 59 columns wide as on the\n"
    "screen, without ever scrolling away. Read errors are retried at once, as\n"
    "with the Q switch. A FILE of - is standard input.\n"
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
    "  --summary       instead of the rows, one line per message,\n"
    "                  FILE:LINE: error|warning: text, with the true line of the\n"
    "                  file (the rows show the job's own counter, which wraps\n"
    "                  after 32767), then FILE: lines, exposures and format\n"
    "                  errors, counted in full\n"
    "  --help          this text\n"
    "  --version       the version line\n"
    "\n"
    "Options take their value as --opt VALUE or --opt=VALUE. With several files\n"
    "each gets a header line \"==> FILE <==\" and its own check, one after another.\n"
    "\n"
    "Exit status: the worst of the files: 0 no format problem, 1 format problems\n"
    "found, 2 a file could not be opened or read (or the command line is wrong).\n";

struct CheckRun {
  std::FILE* out;
  std::FILE* err;
  std::FILE* records;  // the targets, appended after the rows
  bool recordsFailed;
  const char* file;    // the data file, as messages name it
};

// A string_view need not end in a zero byte, so the row is written by its length.
void PrintRow(void* context, std::string_view row) {
  auto* run = static_cast<CheckRun*>(context);
  std::fwrite(row.data(), 1, row.size(), run->out);
  std::fputc('\n', run->out);
}

// " ** Error   : X-axis data  5.00000 out of range. Max/min assumed" as
// "FILE:LINE: error: X-axis data 5.00000 out of range. Max/min assumed".
void PrintMessage(void* context, std::uint64_t line, std::string_view text) {
  auto* run = static_cast<CheckRun*>(context);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // The kind comes from the marker at the start of the trimmed text; a message with neither marker
  // stays a note.
  const char* kind = "note";
  if (text.rfind("**", 0) == 0) kind = "error";
  if (text.rfind("--", 0) == 0) kind = "warning";
  // Only a separator near the start ends a label. In "** Error   : X-axis data" it is found at 10,
  // so 13 characters go and "X-axis data" is left. One at 12 or later belongs to the message and
  // stays.
  const std::size_t colon = text.find(" : ");
  if (colon != std::string_view::npos && colon < 12) text.remove_prefix(colon + 3);
  std::string shown;
  // Runs of blanks that line up the columns on the screen shrink to one. Doing this after the
  // conversion is harmless, as no byte of a multi-byte UTF-8 character equals a space.
  for (char c : host::Cp437ToUtf8(text)) {
    if (c == ' ' && !shown.empty() && shown.back() == ' ') continue;
    shown += c;
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  std::fprintf(run->out, "%s:%llu: %s: %s\n", run->file, static_cast<unsigned long long>(line), kind,
               shown.c_str());
}

void PrintTargets(void* context, const FlashTargets& t) {
  auto* run = static_cast<CheckRun*>(context);
  // The callback is installed for every run, so without --records it has to drop the targets here.
  if (run->records == nullptr) return;
  // The callback has no return value, so a failed write is noted in the run and CheckFile turns it
  // into -1 at the end.
  if (std::fprintf(run->records, "%d %d %d %d %d\n", t.xdes, t.ydes, t.hdes, t.wdes, t.ades) < 0) {
    run->recordsFailed = true;
  }
}

void PrintError(void* context, std::string_view message) {
  auto* run = static_cast<CheckRun*>(context);
  while (!message.empty() && message.front() == ' ') message.remove_prefix(1);
  const std::string text = host::Cp437ToUtf8(message);
  std::fprintf(run->err, "kestrel-check: %s\n", text.c_str());
}

// One file's check, as the options ask. Returns its exit status, or -1 when
// the output could not be written.
int CheckFile(const CheckArgs& args, std::FILE* out, std::FILE* err) {
  CheckRun run{out, err, nullptr, false, args.Options.Shown.c_str()};
  if (args.Records) {
    run.records = std::tmpfile();
    if (run.records == nullptr) {
      std::fprintf(err, "kestrel-check: no room for the record list\n");
      return 2;
    }
  }
  CheckOutput output;
  output.Context = &run;
  output.Row = args.Summary ? nullptr : PrintRow;
  output.Message = args.Summary ? PrintMessage : nullptr;
  output.Targets = PrintTargets;
  output.Error = PrintError;
  const CheckResult result = RunPatternCheck(args.Options, output);

  if (result.JobRan) {
    if (args.Summary) {
      std::fprintf(out, "%s: %llu lines, %ld exposures, %llu format errors\n", run.file,
                   static_cast<unsigned long long>(result.Lines), static_cast<long>(result.Exposures),
                   static_cast<unsigned long long>(result.Problems));
    }
    if (args.Options.Time) {
      std::fprintf(out, "Machine time: %s (%llu ticks of 2.50004 ms)\n", MachineTimeText(result.Ticks).c_str(),
                   static_cast<unsigned long long>(result.Ticks));
    }
    if (run.records != nullptr) {
      std::fputs("--\n", out);
      std::rewind(run.records);
      char buf[65536];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, run.records)) > 0;) std::fwrite(buf, 1, n, out);
      if (std::ferror(run.records)) run.recordsFailed = true;
    }
  }
  if (run.records != nullptr) std::fclose(run.records);
  if (result.Status == 2) std::fprintf(err, "kestrel-check: %s\n", result.Failure.c_str());
  if (std::fflush(out) != 0 || std::ferror(out) || run.recordsFailed) return -1;
  return result.Status;
}

}  // namespace

int KestrelCheckMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  constexpr std::string_view Program = "kestrel-check";
  CheckArgs args;
  Text error;
  if (!ParseCheckArgs(CheckTool::Check, argc, argv, args, error)) return UsageError(err, Program, CheckUsage, error);
  if (args.Help) return ShowHelp(out, err, Program, CheckUsage);
  if (args.Version) return ShowVersion(out, err, Program, ToolVersionText(Program).view());
  const bool several = args.Files.size() > 1;
  int worst = 0;
  for (std::size_t i = 0; i < args.Files.size(); ++i) {
    if (several) {
      const std::string_view shown = ShownDataFile(args.Files[i]);
      std::fprintf(out, "%s==> %.*s <==\n", i > 0 ? "\n" : "", static_cast<int>(shown.size()), shown.data());
    }
    if (!UseDataFile(args.Files[i], args.Options, error)) {
      std::fprintf(err, "kestrel-check: %s\n", error.c_str());
      worst = 2;
      continue;
    }
    const int status = CheckFile(args, out, err);
    if (status < 0) {
      std::fprintf(err, "kestrel-check: could not write the output\n");
      return 2;
    }
    if (status > worst) worst = status;
  }
  return worst;
}
