// shutdown.cpp - the two exit procedures that put the machine back: the
// stage stopped first, everything start-up changed undone last.
#include "app/shutdown.h"

#include "app/exit_chain.h"
#include "app/job_time.h"
#include "console/errors.h"
#include "console/format.h"
#include "console/regions.h"
#include "datafile/directory.h"
#include "datafile/file_slot.h"
#include "host/console.h"
#include "host/runtime.h"
#include "motion/axis_registers.h"
#include "motion/interrupts.h"
#include "motion/tick.h"
#include "records/job_log.h"
#include "records/status_file.h"
#include "state/job_state.h"
#include "title/label_file.h"
#include "title/label_settings.h"

bool JobRecordsOpen = false;

namespace {

Str<48> EndingReason() {
  const int code = host::ExitCode();
  Str<48> reason;
  switch (host::GetEndCause()) {
    case host::EndCause::Signal:
      reason = "signal ";
      reason += IntToText(static_cast<std::int16_t>(code - 128), 1);
      break;
    case host::EndCause::TerminalClosed:
      reason = "terminal closed";
      break;
    case host::EndCause::EndOfInput:
      reason = "end of key input";
      break;
    case host::EndCause::KeyboardBreak:
      reason = "keyboard break";
      break;
    case host::EndCause::RunTimeError:
      reason = "run-time error ";
      reason += IntToText(static_cast<std::int16_t>(code), 1);
      break;
    case host::EndCause::Halt:
      if (code == 255) {
        reason = "keyboard break";
      } else {
        reason = "program halted [ code = ";
        reason += IntToText(static_cast<std::int16_t>(code), 1);
        reason += " ]";
      }
      break;
  }
  return reason;
}

}  // namespace

void CloseRecordsOfEndedJob() {
  if (!JobRecordsOpen) return;
  JobRecordsOpen = false;
  // A share that stopped answering holds each file's writes half a second
  // at most and all of them a second; a file that did not answer is left.
  host::LimitBlockingCalls(1000);
  // The status file first, so that the log can say when it was not written.
  const bool statusWasOn = StatusFile.Active;
  NoteJobTimesForStatus();
  if (StatusFile.Active) PublishProgress(StatusFile, Counters.ExposuresMade);
  PublishJobEnd(StatusFile, StatusJobEnd::ProgramEnded, EndingReason().view());
  const bool statusLost = statusWasOn && !StatusFile.Active;
  const Line79 statusError = DosErrorText(static_cast<std::uint16_t>(StatusFile.LastError));
  bool logLost = false;
  if (JobLog.IsOpen) {
    const std::uint32_t reports = PgErrorSerial();
    WriteJobTotals(JobLog.File);
    JobLog.File.WriteLn(Text("   Job ended by : ") + EndingReason());
    if (statusLost) JobLog.File.WriteLn(Text("   Not written  : the status file's job end ") + statusError);
    CloseJobLog(JobLog);
    logLost = PgErrorSerial() != reports;  // a failed group is reported
  }
  if (statusLost) WriteExitNote(Text("Status file: job end not written ") + statusError);
  if (logLost) WriteExitNote("Job log: the job's totals and end not written");
}

void InstallExitChain() {
  PushExitProc(host::GetExitProc());
  PushExitProc(RestoreMachine);
  PushExitProc(TerminationMessage);
  host::SetExitProc(StopStage);
}

void StopStage() {
  host::SetExitProc(PopExitProc());
  DriveX(0xFF);
  DriveY(0xFF);
}

void RestoreMachine() {
  host::SetExitProc(PopExitProc());
  // The records first, while the tick still runs for the status file's waits.
  CloseRecordsOfEndedJob();
  DiscardUnfinishedLabel(LabelSettings);
  host::StopTone();
  EndOfInterrupt();
  StopFastTimer();
  StartupKeeper.Done();
  CloseFileSlot(DataFile);
  CloseFileSlot(JobLog);
  if (StatusFile.RecordFile.IsOpen()) StatusFile.RecordFile.Close();
  ChangeDirectory(StartDirectory);
  // The program may end before the regions exist (a run-time error during
  // the first start-up steps): the stamp and the region need them.
  if (Regions != nullptr) Regions->StampTime(3, 1);
  host::RestoreNormalAttribute();
  if (Regions != nullptr) Regions->Select(0);
  host::MoveCursor(1, 25);
  host::EndLine();
}
