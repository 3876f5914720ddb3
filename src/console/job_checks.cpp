// job_checks.cpp - the suspend/abort check after each record and the
// "Press 'C' to continue" question after a machine fault.
#include "console/job_checks.h"

#include <cstdint>

#include "console/keyboard.h"
#include "console/regions.h"
#include "host/console.h"

namespace {

constexpr int CtrlC = 3;
constexpr int CtrlS = 19;
constexpr int Esc = 27;
constexpr std::uint8_t BlinkBright = 0x88;  // attribute bits 7 and 3

}  // namespace

void SuspendCheck(bool& aborted) {
  if (!KeyWaiting()) return;
  const int key = ReadPlainKey();
  if (key == CtrlC) {
    aborted = true;
  } else if (key == CtrlS) {
    const std::uint8_t attr = host::TextAttr();
    host::SetTextAttr(static_cast<std::uint8_t>(attr | BlinkBright));
    host::WriteText(" --- Current job suspended --- ");
    host::SetTextAttr(attr);
    // Only a second ^S resumes; ^C and everything else is discarded here.
    while (ReadPlainKey() != CtrlS) {
    }
    FlushTypeAhead();
    host::MoveCursor(8, host::CursorRow());
    host::ClearToEndOfLine();
  }
}

void AskContinue(bool& aborted) {
  WriteMessage(0, 0, 1, "\r");
  host::StopTone();
  Beep(1000, 300);
  WriteMessage(0, 0, 1, "* Press 'C' to continue > ");
  FlushTypeAhead();
  int key;
  do {
    key = UpperKey(ReadPlainKey());
  } while (key != 'C' && key != CtrlC && key != Esc);
  WriteMessage(1, 0, 1, "\x0c");
  WriteMessage(1, 1, 2, "\x0c");
  aborted = key == CtrlC || key == Esc;
}
