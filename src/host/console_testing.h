// console_testing.h - keys typed by a test script and the tones the speaker sounded.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/console.h"

namespace host {

// Pushes raw key bytes as a terminal would send them ("\x1b[A" is an up arrow).
void PushKeys(std::string_view bytes);

// Scripted: the bytes become available once TimerPeriods() reaches `periods`,
// so a test can type during a job in virtual time.
void PushKeysAfter(std::uint64_t periods, std::string_view bytes);

// The scripted and headless console behave as a terminal of this many rows
// for the lines below the screen (25: none shown). StartScriptedConsole
// puts it back to 25.
void SetHeadlessTerminalRows(int rows);

struct Tone {
  unsigned hz;
  unsigned ms;  // how long it sounded, in virtual milliseconds (SleepMs calls)
};
const std::vector<Tone>& RecordedTones();
void ClearRecordedTones();

}  // namespace host
