// shutdown.cpp - the two exit procedures that put the machine back: the
// stage stopped first, everything start-up changed undone last.
#include "app/shutdown.h"

#include "app/exit_chain.h"
#include "console/regions.h"
#include "datafile/directory.h"
#include "datafile/file_slot.h"
#include "host/console.h"
#include "host/runtime.h"
#include "motion/axis_registers.h"
#include "motion/interrupts.h"
#include "motion/tick.h"
#include "records/status_file.h"
#include "state/job_state.h"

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
