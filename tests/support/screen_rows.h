// screen_rows.h - the working screen on the scripted console, the rows of its
// work area and message lines, and the texts they are compared with.
#pragma once

#include <cstddef>
#include <string>

#include "console/regions.h"
#include "host/console.h"
#include "host/console_testing.h"

namespace test_support {

// A blank scripted console with no tones recorded, `regions` the program's
// regions, and the work area current in its window.
inline void StartWorkingScreen(ScreenRegions& regions) {
  host::StartScriptedConsole();
  host::ClearRecordedTones();
  Regions = &regions;
  regions.Select(0);  // selecting the current region would not set the window
  regions.Select(1);
}

// `s` without its trailing blanks.
inline std::string TrimRight(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// `s` filled with blanks to `width`, a row of the work area or the message
// lines by default.
inline std::string Padded(std::string s, std::size_t width = 59) {
  return s.append(width - s.size(), ' ');
}

// Row r (from 1) of the work area: screen row r + 1, columns 2 to 60.
inline std::string WorkAreaRow(int r) { return host::RowText(r + 1).substr(1, 59); }

// Message line r (from 1; line 1 is where errors appear): screen row r + 21,
// columns 2 to 60.
inline std::string MessageLine(int r = 1) { return host::RowText(r + 21).substr(1, 59); }

}  // namespace test_support
