// kestrel_check.cpp - the kestrel-check program: its usage text, the rows,
// targets and machine time it prints, and its exit status.
#include "kestrel-check/kestrel_check.h"

#include <string>

#include "check/check_args.h"
#include "check/pattern_check.h"
#include "host/console.h"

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

void PrintTargets(void* context, const FlashTargets& t) {
  auto* run = static_cast<CheckRun*>(context);
  if (run->records == nullptr) return;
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
      std::rewind(run.records);
      char buf[65536];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, run.records)) > 0;) std::fwrite(buf, 1, n, out);
      if (std::ferror(run.records)) run.recordsFailed = true;
    }
  }
  if (run.records != nullptr) std::fclose(run.records);
  if (result.Status == 2) std::fprintf(err, "kestrel-check: %s\n", result.Failure.c_str());
  if (std::fflush(out) != 0 || std::ferror(out) || run.recordsFailed) {
    std::fprintf(err, "kestrel-check: could not write the output\n");
    return 2;
  }
  return result.Status;
}
