// pattern_check.h - the pattern checker for mask designers: the program's own
// job loop run on a data file with the machine left out (or, for a time
// estimate, run in virtual time), and the rows it writes into the work area
// collected as one window of the work area's width that never scrolls away.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "host/str.h"

// The desired registers of one exposure as LoadTargets set them, in counts.
struct FlashTargets {
  std::int16_t xdes = 0, ydes = 0, hdes = 0, wdes = 0, ades = 0;
  std::uint64_t Line = 0;  // the record's line in the file (counted past 32767)
  bool Clamped = false;    // a value of the record was held to the range or the aperture limits
};

struct CheckOptions {
  PathText File;
  PathText Shown;                 // the file as messages name it ("": File)
  bool Mirror = false;            // as the I command
  std::int32_t XOffset = 0;       // counts, as the ^O command
  std::int32_t YOffset = 0;
  std::int16_t RangePercent = 0;  // 0..5, as the O switch and the R command
  bool Time = false;              // aperture, positioning and flash in virtual time
};

// Where the check's findings go; any callback may be left out.
struct CheckOutput {
  void* Context = nullptr;
  // Each row of the work area in order, UTF-8, blanks at the end removed.
  void (*Row)(void* context, std::string_view row) = nullptr;
  // Each valid record's targets.
  void (*Targets)(void* context, const FlashTargets& targets) = nullptr;
  // Each program error the job reports (" ** PG Error ..."), as shown.
  void (*Error)(void* context, std::string_view message) = nullptr;
  // Each format problem with the true line of the file it was met on and its
  // text as one line (" ** Error   : ..." or " -- Warning : ..." joined).
  void (*Message)(void* context, std::uint64_t line, std::string_view text) = nullptr;
};

struct CheckResult {
  int Status = 0;  // 0 no format problem, 1 format problems, 2 not opened or not read
  bool JobRan = false;  // the file was opened and the job run (to its end or a read failure)
  std::int32_t Exposures = 0;
  std::int16_t FormatErrors = 0;
  std::uint64_t Ticks = 0;  // timer periods the job took
  std::uint64_t Lines = 0;     // lines of the file read (the job's own counter wraps)
  std::uint64_t Problems = 0;  // format problems met (the job's own count stops at 32767)
  Text Failure;             // status 2: what failed, with the DOS error text
};

// Runs one job on options.File on the scripted console in virtual time.
// Program-wide state is set up afresh, so checks can run one after another.
CheckResult RunPatternCheck(const CheckOptions& options, const CheckOutput& output);

// What a DOS code means for a file a tool could not open or read, in plain
// words ("there is no such file"), followed by the DOS text in brackets.
Text PlainFileError(std::int32_t code);

// Ticks of 2.50004 ms as h:mm:ss, rounded to the second.
Str<32> MachineTimeText(std::uint64_t ticks);
