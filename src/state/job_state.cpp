// job_state.cpp - the job state; lives for the whole run.
#include "state/job_state.h"

// Apart from the two file slots, the starting values here are repeated in ResetJobState, so a
// changed default must be changed in both.
JobCounters Counters;
bool JobAborted = false;
bool Mirrored = false;
bool ExitRequested = false;
char PresetCommand = 0;
std::atomic<bool> SwitchY{false};
bool SwitchQ = false;
bool Switch5 = false;
std::uint16_t ScreenColour = 7;
std::uint16_t PgIrqLine = 3;
std::uint16_t IoPortBase = 768;
FileSlot DataFile;
FileSlot JobLog;
PathText StartDirectory;
PathText WorkDirectory;

void ResetJobState() {
  Counters = JobCounters{};
  JobAborted = false;
  Mirrored = false;
  ExitRequested = false;
  PresetCommand = 0;
  // An atomic store, so a tick reading the flag meanwhile gets the old or the new value.
  SwitchY = false;
  SwitchQ = false;
  Switch5 = false;
  ScreenColour = 7;
  PgIrqLine = 3;
  IoPortBase = 768;
  StartDirectory.clear();
  WorkDirectory.clear();
}
