// shutdown.cpp - the two exit procedures that put the machine back: the
// stage stopped first, everything start-up changed undone last.
#include "app/shutdown.h"

#include "app/job_time.h"

#include "app/exit_chain.h"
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
  // A share that stopped answering gets a second, then every call on it fails.
  host::LimitBlockingCalls(1000);
  if (JobLog.IsOpen) {
    WriteJobTotals(JobLog.File);
    JobLog.File.WriteLn(Text("   Job ended by : ") + EndingReason());
    CloseJobLog(JobLog);
  }
  NoteJobTimesForStatus();
  if (StatusFile.Active) PublishProgress(StatusFile, Counters.ExposuresMade);
  PublishJobEnd(StatusFile, StatusJobEnd::ProgramEnded, EndingReason().view());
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
