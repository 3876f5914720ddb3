// errors.h - the program's error reports and the DOS error texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/str.h"

// The program's own error codes; their texts are the table in errors.cpp.
enum class PgError : int {
  None = 0,
  BoardNotFound = 1,     // "DIO-12 board not found at address"
  FlashNotDetected = 2,  // "Flash not detected"
  LogFile = 3,           // "Log file"
  YMovedDuringX = 4,     // "Y-axis moved during X-axis positioning"
  AxesNotSet = 5,        // "One or more axes not properly set"
  Dos = 6,               // "DOS error"
  JobAborted = 7,        // "Job aborted by user <^C>"
  DataFile = 8,          // "Data file"
  TitleFile = 9,         // "Title file"
  ClockMissing = 10,     // "Required real-time clock missing"
};

// " ** PG Error " + code + " : " + text (+ detail), cut to 60, on message line 1,
// a 300 Hz tone of 300 ms, and a copy in the job log when it is open.
// PgError::None only clears the line.
void ReportPgError(PgError code, std::int32_t detail);
// Tools that run a job without an operator: called with every report after it
// is shown, with the whole message (nullptr: none).
using PgErrorObserver = void (*)(PgError code, std::int32_t detail, std::string_view message);
void SetPgErrorObserver(PgErrorObserver observer);
// "[" + code + "] " + description, cut to 79.
Line79 DosErrorText(std::uint16_t code);

// Counts the reports made so far, so a caller can tell whether one came
// since a point it noted.
std::uint32_t PgErrorSerial();
// A failed or aborted job leaves its last report on message line 1 after its
// end has cleared the line (no tone, no second copy in the log), until the
// operator's next command takes it away with ClearPgErrorTrace.
void ShowPgErrorTrace();
void ClearPgErrorTrace();
// No report made yet and no trace shown (a new session in the same process).
void ResetPgErrorTrace();
