// job_state.h - program-wide job counters, flags and settings.
#pragma once

#include <atomic>
#include <cstdint>

#include "datafile/file_slot.h"
#include "host/str.h"

struct JobCounters {
  std::int32_t ExposuresMade = 0;  // exposures made in the current job
  std::int16_t FormatErrors = 0;   // format problems reported in the current job
  std::int16_t LineCount = 0;      // data-file lines taken in the current job
  std::int16_t JobNumber = 0;      // current job; names label files
};
extern JobCounters Counters;

extern bool JobAborted;
extern bool Mirrored;
extern bool ExitRequested;
extern char PresetCommand;  // command the next prompt runs without asking; 0 = ask

// Switch flags, set once at start-up (the tick reads SwitchY).
extern std::atomic<bool> SwitchY;  // Y settle time-out
extern bool SwitchQ;               // retry read errors without message or wait
extern bool Switch5;               // no pause after a position fault

extern std::uint16_t ScreenColour;  // C switch, default 7
extern std::uint16_t PgIrqLine;     // I switch, default 3
extern std::uint16_t IoPortBase;    // P switch, default 768

extern FileSlot DataFile;
extern FileSlot JobLog;
extern PathText StartDirectory;
extern PathText WorkDirectory;
