// errors.cpp - the program's error report on the message line, and the texts
// of the operating system's error codes.
#include "console/errors.h"

#include <algorithm>
#include <string_view>

#include "console/format.h"
#include "console/keyboard.h"
#include "console/regions.h"
#include "host/console.h"
#include "state/job_state.h"

namespace {

// The texts of PgError, by code.
constexpr std::string_view PgErrorText[11] = {
    "No error",
    "DIO-12 board not found at address",
    "Flash not detected",
    "Log file",
    "Y-axis moved during X-axis positioning",
    "One or more axes not properly set",
    "DOS error",
    "Job aborted by user <^C>",
    "Data file",
    "Title file",
    "Required real-time clock missing",
};

// A code no caller should pass still gets a readable report, never a read
// outside the table.
constexpr std::string_view UnknownPgErrorText = "Undefined program error";

PgErrorObserver pgErrorObserver = nullptr;

// The last report, kept so that the job can show it again after its end
// clears the message line; the serial tells whether one came since a point.
Str<60> lastReport;
std::uint32_t reportSerial = 0;
bool traceShown = false;  // message line 1 holds a job's trace

// Message line 1 holds 59 characters of a report; the 60th goes where the
// console's wrap puts it, on the first cell of message line 2.
void WriteOnMessageLine(std::string_view message) {
  if (Regions == nullptr || Regions->Current != 2) return;
  const auto room = static_cast<std::size_t>(std::max(Regions->RegionWidth(2) - (host::CursorColumn() - 1), 0));
  host::WriteText(message.substr(0, room));
  if (message.size() == room + 1) WriteMessageSpill(message.back());
}

struct DosErrorRange {
  std::uint16_t first, last;
  std::string_view text;
};

constexpr DosErrorRange DosErrors[] = {
    {0, 0, "No errors"},
    {1, 1, "Invalid function number"},
    {2, 2, "File not found"},
    {3, 3, "Path not found"},
    {4, 4, "Too many open files or no handles left"},
    {5, 5, "File access denied"},
    {6, 6, "Invalid handle"},
    {7, 7, "Memory control blocks destroyed"},
    {8, 8, "Insufficient memory"},
    {9, 9, "Invalid memory block address"},
    {10, 10, "Invalid environment"},
    {11, 11, "Invalid format"},
    {12, 12, "Invalid access code"},
    {13, 13, "Invalid data"},
    {14, 14, "General failure"},
    {15, 15, "Invalid drive specified"},
    {16, 16, "Attempt to remove current directory"},
    {17, 17, "Not same device"},
    {18, 18, "No more files"},
    {19, 19, "Disk write-protected"},
    {20, 20, "Unknown unit"},
    {21, 21, "Drive not ready"},
    {22, 22, "Unknown command"},
    {23, 23, "Data CRC error"},
    {24, 24, "Bad request structure length"},
    {25, 25, "Seek error"},
    {26, 26, "Unknown media"},
    {27, 27, "Sector not found"},
    {28, 28, "No paper"},
    {29, 29, "Write fault"},
    {30, 30, "Read fault"},
    {31, 31, "General failure"},
    {32, 32, "Sharing violation"},
    {33, 33, "Lock violation"},
    {34, 34, "Invalid disk change"},
    {35, 35, "FCB unavailable"},
    {36, 36, "Sharing buffer overflow"},
    {37, 37, "General failure"},
    {38, 38, "Cannot complete file operation"},
    {39, 49, "General failure"},
    {50, 52, "Network error"},
    {53, 53, "Bad network path"},
    {54, 78, "Network error"},
    {79, 79, "General failure"},
    {80, 80, "The file already exists"},
    {81, 81, "General failure"},
    {82, 82, "Cannot make directory entry"},
    {83, 83, "Failure on critical error"},
    {84, 86, "Network error"},
    {87, 87, "Invalid parameter"},
    {88, 88, "Network data fault"},
    {89, 89, "Network error"},
    {90, 90, "Required system component not installed"},
    {95, 95, "System call interrupted"},
    {100, 100, "Disk read error (eof)"},
    {101, 101, "Disk write error (full)"},
    {102, 105, "File not assigned or not open"},
    {106, 106, "Invalid numeric format"},
    {109, 109, "Pipe closed"},
    {121, 121, "ReadMailSlot timed out"},
    {123, 123, "Invalid mailslot name"},
    {150, 150, "Disk is write protected"},
    {151, 151, "Unknown unit"},
    {152, 152, "Drive not ready"},
    {153, 158, "Disk error"},
    {159, 159, "Printer out of paper"},
    {160, 160, "Device write fault"},
    {161, 161, "Device read fault"},
    {162, 162, "Hardware failure"},
    {183, 183, "Mailslot already exists"},
    {300, 300, "Not a network drive"},
    {301, 301, "SHARE not memory resident"},
};

std::string_view DosErrorDescription(std::uint16_t code) {
  for (const DosErrorRange& r : DosErrors)
    if (code >= r.first && code <= r.last) return r.text;
  return "Undefined (see DOS guide)";
}

}  // namespace

Line79 DosErrorText(std::uint16_t code) {
  Line79 out("[");
  out += IntToText(code, 1);
  out += "] ";
  out += DosErrorDescription(code);
  return out;
}

void SetPgErrorObserver(PgErrorObserver observer) { pgErrorObserver = observer; }

void ReportPgError(PgError error, std::int32_t detail) {
  const int code = static_cast<int>(error);
  // Before start-up has made the regions there is no message line to write on.
  if (Regions != nullptr) {
    Regions->RememberCurrent();
    if (Regions->Select(2)) {
      host::MoveCursor(1, 1);
      ClearMessageSpill();
      host::ClearToEndOfLine();
    }
  }
  if (error != PgError::None) {
    // Every step cuts the message at 60 characters.
    Str<60> message(" ** PG Error ");
    message += IntToText(code, 1);
    message += " : ";
    message += (code >= 0 && code <= 10) ? PgErrorText[code] : UnknownPgErrorText;
    switch (error) {
      case PgError::BoardNotFound:
        message += " $";
        message += HexText(static_cast<std::uint32_t>(detail), 4);
        break;
      case PgError::LogFile:
      case PgError::Dos:
      case PgError::DataFile:
      case PgError::TitleFile:
        message += " [";
        message += DosErrorText(static_cast<std::uint16_t>(detail));
        message += "]";
        break;
      default:
        break;
    }
    WriteOnMessageLine(message.view());
    lastReport = message;
    ++reportSerial;
    traceShown = false;
    Beep(300, 300);
    if (JobLog.IsOpen) JobLog.File.WriteLn(message);
    if (pgErrorObserver != nullptr) pgErrorObserver(error, detail, message);
  }
  if (Regions != nullptr) Regions->RestorePrevious();
}

std::uint32_t PgErrorSerial() { return reportSerial; }

void ShowPgErrorTrace() {
  if (Regions == nullptr || reportSerial == 0) return;
  Regions->RememberCurrent();
  if (Regions->Select(2)) {
    host::MoveCursor(1, 1);
    ClearMessageSpill();
    host::ClearToEndOfLine();
    WriteOnMessageLine(lastReport.view());
    traceShown = true;
  }
  Regions->RestorePrevious();
}

void ClearPgErrorTrace() {
  if (!traceShown) return;
  traceShown = false;
  WriteMessage(1, 1, 2, "\x0c");
}

void ResetPgErrorTrace() {
  lastReport.clear();
  reportSerial = 0;
  traceShown = false;
}
