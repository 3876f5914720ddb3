// job.h - start-up, the outer loop and one job.
#pragma once

#include "datafile/file_slot.h"
#include "host/str.h"
#include "state/record.h"

// Desired registers from the record, mirror-imaged when asked; each register
// is written once, in the order xdes, ydes, hdes, wdes, ades.
void LoadTargets(const FlashRecord& record, bool mirrored);


// Closes the slot; a close error is reported as PG error 8 with its code.
void CloseDataFile(FileSlot& slot);

// How much of the machine a job drives; the pattern checker leaves it out.
struct JobMachine {
  bool Aperture = true;  // initial and final aperture configuration
  bool Expose = true;    // positioning, flash and verification of each record
  bool Records = true;   // job log and status file
  bool MessageLine = true;  // message line 1 cleared before each record (the tools show no message lines)
  void (*TargetsLoaded)() = nullptr;  // after LoadTargets, for each valid record
};
extern JobMachine JobMachineUsed;

// The fast timer started with the tick controller, both stage drives stopped
// and the registers reset, as start-up does before the power-up dialogue.
void StartTickAndResetDevice();

// One job on the open data file, from the status file's start record to the
// masking of the pattern generator's interrupt line.
void RunJob();


// The main procedure: start-up, the power-up dialogue, the outer loop; ends by
// halting with code 0.
[[noreturn]] void RunProgram();

// Puts the program-wide state back to its program-start values, so that a
// whole session can run again in the same process (tests).
void ResetProgramState();
