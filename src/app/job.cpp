// job.cpp - the main procedure: start-up in its fixed order, the outer loop of
// prompt and jobs with title chaining, and one job over the data file.
#include "app/job.h"

#include "app/command_prompt.h"
#include "app/exit_chain.h"
#include "app/job_time.h"
#include "app/progress_lines.h"
#include "app/shutdown.h"
#include "app/switches.h"
#include "app/version.h"
#include "console/banner.h"
#include "console/errors.h"
#include "console/format.h"
#include "console/job_checks.h"
#include "console/keyboard.h"
#include "console/regions.h"
#include "datafile/directory.h"
#include "datafile/parser.h"
#include "datafile/reader.h"
#include "host/console.h"
#include "host/dos.h"
#include "host/runtime.h"
#include "motion/aperture.h"
#include "motion/axis_registers.h"
#include "motion/interrupts.h"
#include "motion/positioning.h"
#include "motion/range.h"
#include "motion/status_panel.h"
#include "motion/tick.h"
#include "records/job_log.h"
#include "records/status_file.h"
#include "state/job_state.h"
#include "title/label_file.h"
#include "title/label_settings.h"

namespace {

// The current data line, shared by the reader, the parser and the job loop.
Text CurrentLine;


// Texts of the work area are centred in its width less one.
constexpr std::uint16_t WorkWidth = 58;

void ClearMessageLine1() { WriteMessage(1, 1, 2, "\x0c"); }

void WriteCentredLine(std::string_view text) {
  host::WriteText(CentreText(text, WorkWidth));
  host::EndLine();
}

std::uint8_t IrqLine() { return static_cast<std::uint8_t>(PgIrqLine); }

}  // namespace

JobMachine JobMachineUsed;

void LoadTargets(const FlashRecord& record, bool mirrored) {
  const MoveTarget t = TargetsOf(record, mirrored);
  Axes.xdes = t.xdes;
  Axes.ydes = t.ydes;
  Axes.hdes = t.hdes;
  Axes.wdes = t.wdes;
  Axes.ades = t.ades;
}

void CloseDataFile(FileSlot& slot) {
  CloseFileSlot(slot);
  if (slot.ErrorCode != 0) ReportPgError(PgError::DataFile, slot.ErrorCode);
}


void StartTickAndResetDevice() {
  StartFastTimer(400, ControllerTick);
  DriveX(0xFF);
  DriveY(0xFF);
  DeviceStrobe();
  ResetTickState();
  ResetPanelCache();
  ResetAxisRegisters();
}

namespace {

// ^S holds the job and the second ^S lets it go on.
void OnJobHeld(bool held) {
  HoldJobTime(held);
  if (!JobMachineUsed.Records) return;
  NoteJobTimesForStatus();
  PublishJobHeld(StatusFile, held);
}

}  // namespace

void RunJob() {
  StartJobTime();
  SetSuspendObserver(OnJobHeld);
  if (JobMachineUsed.Records) {
    JobRecordsOpen = true;
    PublishJobStart(StatusFile, host::ExpandPath(DataFile.Name));
    OpenJobLog(JobLog);
  }
  Regions->StampTime(3, 0);
  StartJobLines();
  DeviceStrobe();
  ResetAxisRegisters();
  UnmaskIrq(IrqLine());
  // A key typed while the aperture is set acts after the first record.
  OpenKeyNotice();
  if (JobMachineUsed.Aperture) ConfigureInitialAperture();
  // Only when someone is shown the time left: the model reads the file once more.
  if (JobMachineUsed.Records && (StatusFile.Active || host::StatusLinesShown() > 0)) ModelJobRecords();
  JobRecordsBegin();
  Counters.LineCount = 0;
  ResetDataLinesRead();  // the file's true line numbers, for what reports one
  // The end mark of the previous job must not stand for this file's: an
  // empty file would end without its missing-"$" warning.
  EndOfData = false;

  do {
    Counters.LineCount = static_cast<std::int16_t>(Counters.LineCount + 1);
    host::MoveCursor(1, host::CursorRow());
    host::WriteText(IntToText(Counters.LineCount, 6));
    EndOfFile = DataFile.File.Eof();
    if (EndOfFile) continue;
    ReadDataLine(DataFile, CurrentLine);
    // A read that failed for good leaves a line that must not be parsed (it
    // could be exposed), and the parser would clear EndOfData again.
    if (EndOfFile && EndOfData) continue;
    do {
      bool recordValid = false;
      ParseRecord(CurrentLine, recordValid, host::ConsoleOutput());
      if (recordValid) {
        if (JobMachineUsed.MessageLine) ClearMessageLine1();
        ShowCurrent(false);
        LoadTargets(CurrentRecord, Mirrored);
        if (JobMachineUsed.TargetsLoaded != nullptr) JobMachineUsed.TargetsLoaded();
        ShowDesired(false);
        if (JobMachineUsed.Expose) {
          PositionAndFlash();
          VerifyAxes();
        }
        Counters.ExposuresMade += 1;
        TimeExposure();
        if (JobMachineUsed.Records && StatusFile.Active) {
          NoteJobTimesForStatus();
          PublishProgress(StatusFile, Counters.ExposuresMade);
        }
        ShowJobLines();
      }
      ShowCurrent(false);
      SuspendCheck(JobAborted);
    } while (!LineDone && !EndOfData && !JobAborted);
  } while (!EndOfFile && !EndOfData && !JobAborted);
  CloseKeyNotice();

  Regions->StampTime(3, 1);
  // A read that failed for good sets both end flags; a job that ends so, or
  // by ^C, or meets an error while it closes, must not look like a finished
  // one once its end clears the message line.
  bool failed = JobAborted || (EndOfFile && EndOfData);
  if (JobAborted) {
    ReportPgError(PgError::JobAborted, 0);
    MaskIrq(IrqLine());
    DriveX(0xFF);
    DriveY(0xFF);
  } else {
    if (!EndOfData) ReportFormatProblem(NoEndMark, 0, ' ', host::ConsoleOutput());
    if (JobMachineUsed.Aperture) ConfigureFinalAperture();
  }
  ShowCurrent(false);
  ShowDesired(false);
  EndJobLines(JobAborted);
  const std::uint32_t reportsBeforeClosing = PgErrorSerial();
  WriteJobTotals(host::ConsoleOutput());
  if (JobMachineUsed.Records && JobLog.IsOpen) WriteJobTotals(JobLog.File);
  CloseDataFile(DataFile);
  failed = failed || PgErrorSerial() != reportsBeforeClosing;
  Regions->ClearLine(1, 2, 2);
  if (failed) ShowPgErrorTrace();
  if (JobMachineUsed.Records) {
    CloseJobLog(JobLog);
    NoteJobTimesForStatus();
    if (StatusFile.Active) PublishProgress(StatusFile, Counters.ExposuresMade);
    const StatusJobEnd how = JobAborted ? StatusJobEnd::Aborted : failed ? StatusJobEnd::Failed
                                                                         : StatusJobEnd::Complete;
    PublishJobEnd(StatusFile, how);
    JobRecordsOpen = false;
  }
  SetSuspendObserver(nullptr);
  MaskIrq(IrqLine());
}


namespace {

void StartUp() {
  StartupKeeper.Init();
  host::StopTone();
  InitFileSlot(JobLog, "KESTREL.LOG");
  InitFileSlot(DataFile, "");
  ResetLabelSettings(LabelSettings);
  OpenStatusFile(StatusFile);
  CurrentDirectory(StartDirectory);
  WorkDirectory = StartDirectory;
  InstallExitChain();

  ScreenColour = 7;
  host::SetTextColour(7);
  host::ClearWindow();
  host::StopTone();

  TakeSwitchSettings();
  ComputeXYRange();

  Regions = new ScreenRegions();
  const int colour = ScreenColour & 0xFF;
  if (ScreenColour != 7 && colour <= 15) Regions->SetColours(colour, 0);
  Regions->DrawFrames(7, 0);
  Regions->Select(1);
  host::EndLine();
  ShowBanner("        English [inches] system ", VersionText(),
             " Mann 1600A Pattern Generator Control Program ", "",
             static_cast<std::int16_t>(Regions->RegionWidth(1) - 1));
  host::EndLine();

  StartTickAndResetDevice();
  Counters.ExposuresMade = 0;
  EndOfFile = false;

  // The power-up dialogue: two confirmations from the operator.
  ClearMessageLine1();
  WriteCentredLine("Enable main power and XYWHA chassis power ONLY !!");
  WriteCentredLine("Manually move X-Y staging to the ORIGIN position");
  WriteCentredLine("Press any key when done");
  FlushAndWaitKey();
  InitDevice();
  Axes.xcur = 0;
  Axes.ycur = 0;
  DrawStatusPanel();
  ShowDirectory("*.*", WorkDirectory);
  host::MoveCursor(1, host::CursorRow() - 3);
  WriteCentredLine("Enable each X,Y,W,H and A motor");
  WriteCentredLine("Enable the flash unit");
  WriteCentredLine("Press any key when done");
  FlushAndWaitKey();
  DeviceStrobe();

  Regions->ClearRegion(1);
  DrawStatusPanel();
  ShowDirectory("*.*", WorkDirectory);
  PresetCommand = '?';
  CommandPrompt(PresetCommand);
  Counters.JobNumber = 1;
  PresetCommand = 0;
  ExitRequested = false;
}

// After a job with the title armed, the label file becomes the data file and
// the next pass runs it through P without asking (so it is never mirrored).
void ChainTitle() {
  LabelSettings.TitleOn = false;
  EndOfFile = false;
  DataFile.Name = LabelSettings.LabelFileName;
  DataFile.Mode = 'I';
  SelectFileSlot(DataFile);
  ClearMessageLine1();
  ShowDataFileName(DataFile);
  if (DataFile.IsOpen) {
    PresetCommand = 'P';
    host::WriteText(CentreText("+++++ Adding title to photomask +++++", WorkWidth));
  }
}

}  // namespace

void RunProgram() {
  StartUp();
  do {
    Counters.ExposuresMade = 0;
    CommandPrompt(PresetCommand);
    ClearMessageLine1();
    if (!ExitRequested) RunJob();
    if (!IsLabelFileName(DataFile.Name)) {
      Counters.JobNumber = static_cast<std::int16_t>(Counters.JobNumber + 1);
    }
    if (LabelSettings.TitleOn) ChainTitle();
    // The title job has run, or will not: its label is no longer held.
    if (!LabelSettings.TitleOn && PresetCommand != 'P') ReleaseArmedLabel();
  } while (!ExitRequested);
  host::Halt(0);
}

// Each room puts back its own whole-run state, from the bottom floor up.
void ResetProgramState() {
  ResetJobState();
  ResetRecordState();
  ResetRangeValues();
  ResetRegions();
  ClearCountedTotal();
  ResetPgErrorTrace();
  ResetJobLines();
  ResetExitProcs();
  CurrentLine.clear();
  JobRecordsOpen = false;
}
