// pattern_check.cpp - the pattern checker: one job of the program's own job
// loop on a data file, on the scripted console in virtual time, with the work
// area's rows kept as they scroll away.
#include "check/pattern_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/job.h"
#include "console/errors.h"
#include "console/regions.h"
#include "datafile/file_slot.h"
#include "datafile/parser.h"
#include "datafile/reader.h"
#include "host/console.h"
#include "host/pc.h"
#include "motion/aperture.h"
#include "motion/axis_registers.h"
#include "motion/interrupts.h"
#include "motion/range.h"
#include "motion/status_panel.h"
#include "motion/tick.h"
#include "state/job_state.h"
#include "state/record.h"

namespace {

constexpr std::uint8_t WorkArea = 1;

// The check under way; the hooks have no context of their own.
const CheckOutput* active = nullptr;
bool dataFileFailed = false;
std::int32_t dataFileCode = 0;
std::uint64_t problems = 0;

std::string rowText;

void EmitRow(int screenRow, int x1, int x2) {
  if (active == nullptr || active->Row == nullptr) return;
  rowText.clear();
  for (int c = x1; c <= x2; ++c) rowText += host::Cp437ToUtf8(host::CellAt(c, screenRow).ch);
  const std::size_t end = rowText.find_last_not_of(' ');
  rowText.resize(end == std::string::npos ? 0 : end + 1);
  active->Row(active->Context, rowText);
}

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
  Regions->Select(WorkArea);
  int x1, y1, x2, y2;
  host::GetWindow(x1, y1, x2, y2);
  int last = host::CursorColumn() > 1 ? host::CursorRow() : host::CursorRow() - 1;
  for (int r = y1; r <= y2; ++r) {
    for (int c = x1; c <= x2; ++c) {
      if (host::CellAt(c, r).ch != ' ') {
        last = std::max(last, r - y1 + 1);
        break;
      }
    }
  }
  for (int r = 0; r < last; ++r) EmitRow(y1 + r, x1, x2);
}

void OnTargetsLoaded() {
  if (!JobMachineUsed.Aperture && (CurrentRecord.H == 0 || CurrentRecord.W == 0)) {
    // The configuration was left out; the record takes what it would have set.
    // Parsed values are never below WHMin, so a 0 means the record has not
    // been given one since the job reset it.
    if (CurrentRecord.H == 0) CurrentRecord.H = ConfiguredApertureSize;
    if (CurrentRecord.W == 0) CurrentRecord.W = ConfiguredApertureSize;
    LoadTargets(CurrentRecord, Mirrored);
  }
  if (active == nullptr || active->Targets == nullptr) return;
  const FlashTargets t{Axes.xdes, Axes.ydes, Axes.hdes, Axes.wdes, Axes.ades, DataLinesRead(),
                       LastRecordClamped()};
  active->Targets(active->Context, t);
}

void OnFormatProblem(int, std::string_view text) {
  ++problems;
  if (active != nullptr && active->Message != nullptr) active->Message(active->Context, DataLinesRead(), text);
}

void OnPgError(PgError code, std::int32_t detail, std::string_view message) {
  if (code == PgError::DataFile) {
    // Told once, at the end, as the file that could not be read.
    if (!dataFileFailed) dataFileCode = detail;
    dataFileFailed = true;
    return;
  }
  if (active != nullptr && active->Error != nullptr) active->Error(active->Context, message);
}

// No operator answers: a wait for a key ends as ^C would end it.
void NoOperator() {}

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

  Regions = new ScreenRegions();
  Regions->DrawFrames(7, 0);
  Regions->Select(0);  // selecting the current region would not enter it
  Regions->Select(WorkArea);
  host::ClearWindow();
}

// The machine at rest at the origin, the fast timer running, as start-up
// leaves it and as a job finds it: the tick has run while the operator gave
// the commands, so the aperture has settled and the A ramp is armed. (Two
// quiet ticks do that; a job started at once would skip the ramp's holds in
// the first aperture setting, about 67 ticks no real job saves.)
void StartMachine() {
  TimerKeeper.Init();
  StartTickAndResetDevice();
  InitDevice();
  Axes.xcur = 0;
  Axes.ycur = 0;
  WaitTicks(2);
}

}  // namespace

CheckResult RunPatternCheck(const CheckOptions& options, const CheckOutput& output) {
  CheckResult result;
  SetUpProgram(options);
  // Only the work area's rows are ever shown, and nobody watches the pace.
  SetPanelShown(false);
  UseRestingTicks(true);
  active = &output;
  dataFileFailed = false;
  dataFileCode = 0;
  problems = 0;
  ResetDataLinesRead();

  OpenFileSlot(DataFile);
  if (!DataFile.IsOpen) {
    result.Status = 2;
    result.Failure = "cannot open ";
    result.Failure += options.Shown.empty() ? options.File : options.Shown;
    result.Failure += ": ";
    result.Failure += PlainFileError(DataFile.ErrorCode);
  } else {
    if (options.Time) StartMachine();
    Mirrored = options.Mirror;
    JobMachineUsed = JobMachine{};
    JobMachineUsed.Aperture = options.Time;
    JobMachineUsed.Expose = options.Time;
    JobMachineUsed.Records = false;
    JobMachineUsed.MessageLine = false;  // only the work area is ever shown
    JobMachineUsed.TargetsLoaded = OnTargetsLoaded;
    host::SetScrollObserver(OnScroll);
    SetPgErrorObserver(OnPgError);
    SetFormatProblemObserver(OnFormatProblem);

    const std::uint64_t start = host::TimerPeriods();
    RunJob();
    result.JobRan = true;
    result.Ticks = host::TimerPeriods() - start;
    EmitRowsLeft();

    SetPgErrorObserver(nullptr);
    SetFormatProblemObserver(nullptr);
    host::SetScrollObserver(nullptr);
    JobMachineUsed = JobMachine{};
    if (options.Time) StopFastTimer();

    result.Exposures = Counters.ExposuresMade;
    result.FormatErrors = Counters.FormatErrors;
    result.Lines = DataLinesRead();
    result.Problems = problems;
    if (dataFileFailed) {
      result.Status = 2;
      result.Failure = "cannot read ";
      result.Failure += options.Shown.empty() ? options.File : options.Shown;
      result.Failure += ": ";
      result.Failure += PlainFileError(dataFileCode);
    } else {
      result.Status = result.FormatErrors != 0 ? 1 : 0;
    }
  }
  CloseFileSlot(DataFile);
  host::StopTickSource();
  SetPanelShown(true);
  UseRestingTicks(false);
  host::SetKeyboardBreakHandler(nullptr);
  active = nullptr;
  return result;
}

Text PlainFileError(std::int32_t code) {
  Text text;
  switch (code) {
    case 2: text = "there is no such file"; break;
    case 3: text = "a directory on its path does not exist"; break;
    case 4: text = "too many files are open"; break;
    case 5: text = "it may not be read (no permission, or it is a directory)"; break;
    case 29:
    case 30: text = "the disk could not be read"; break;
    default: text = "the operating system refused"; break;
  }
  text += " (";
  text += DosErrorText(static_cast<std::uint16_t>(code));
  text += ")";
  return text;
}

Str<32> MachineTimeText(std::uint64_t ticks) {
  const long double ms = static_cast<long double>(ticks) * 2.50004L;
  const auto seconds = static_cast<std::uint64_t>(std::llround(static_cast<double>(ms / 1000)));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  return Str<32>(buf);
}
