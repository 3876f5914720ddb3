// job_state.h - the job counters, flags, switches and file slots that live
// for the whole run. Every field is written by the foreground; the tick reads
// only SwitchY.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/dos.h"
#include "host/str.h"

struct JobCounters {
  std::int32_t ExposuresMade = 0;  // exposures made in the current job
  std::int16_t FormatErrors = 0;   // format problems reported in the current job
  std::int16_t LineCount = 0;      // data-file lines taken in the current job
  std::int16_t JobNumber = 0;      // current job; names label files
};
extern JobCounters Counters;  // foreground

extern bool JobAborted;     // foreground: ^C, or Esc/^C at a machine fault
extern bool Mirrored;       // foreground: the I command's job is mirror-imaged
extern bool ExitRequested;  // foreground: the X command
extern char PresetCommand;  // foreground: command the next prompt runs without asking; 0 = ask

// Switch flags, set once by the foreground at start-up.
extern std::atomic<bool> SwitchY;  // Y settle time-out; read by the tick
extern bool SwitchQ;               // retry read errors without message or wait
extern bool Switch5;               // no pause after a position fault

extern std::uint16_t ScreenColour;  // C switch, default 7
extern std::uint16_t PgIrqLine;     // I switch, default 3
extern std::uint16_t IoPortBase;    // P switch, default 768

// One named text file with the outcome of its last operation; the operations
// on it are the data file room's.
struct FileSlot {
  char Mode = 'I';          // 'I' read, 'O' create/truncate and write, 'A' append
  host::TextFile File;
  PathText Name;               // "?" means the operator is asked
  char Buffer[2048] = {};
  bool IsOpen = false;
  std::int16_t ErrorCode = 0;  // DOS code of the last open or close
  Line79 ErrorText;            // DosErrorText of the last failing code
};

extern FileSlot DataFile;  // foreground
extern FileSlot JobLog;    // foreground
extern PathText StartDirectory;  // foreground, at start-up
extern PathText WorkDirectory;   // foreground

// Counters, flags, switches and directories to their program-start values.
// The slots keep their files: closing them is the data file room's.
void ResetJobState();
