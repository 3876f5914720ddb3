// job_checks.cpp - the suspend/abort check after each record and the
// "Press 'C' to continue" question after a machine fault.
#include "console/job_checks.h"

#include <cstdint>
#include <string_view>

#include "console/keyboard.h"
#include "console/regions.h"
#include "host/console.h"

namespace {

constexpr int CtrlC = 3;
constexpr int CtrlS = 19;
constexpr int Esc = 27;
constexpr std::uint8_t BlinkBright = 0x88;  // attribute bits 7 and 3

// --- the notice of a job key --------------------------------------------------
// ^C and ^S act at the end of the record, which can be seconds away on a long
// move; the key is noted at once where the screen has room: the line below
// the screen on a taller terminal, else message line 1 when it is empty.
constexpr std::string_view CtrlCNotice = " ^C noted - the job ends after this record";
constexpr std::string_view CtrlSNotice = " ^S noted - the job is suspended after this record";

// While a job is suspended: how to go on. ^C typed meanwhile is discarded,
// so aborting takes the resuming ^S first, and the job ends after the record
// that follows.
constexpr std::string_view SuspendedNotice =
    " Job suspended: ^S resumes it; ^S then ^C aborts it after one more record";
constexpr std::string_view SuspendedOnMessageLine = " Suspended: ^S resumes; ^S then ^C aborts 1 record later";

bool noticeOpen = false;      // a job runs its records: keys are noted
int noticedKey = 0;           // the key the notice shows, 0: none
bool onMessageLine = false;   // the notice stands on message line 1

// Message line 1 as the screen shows it (code page 437, blanks at the end removed).
Str<80> MessageLineText() {
  Str<80> text;
  if (Regions == nullptr || !Regions->Region[2].IsDefined()) return text;
  const TextRegion& r = Regions->Region[2];
  for (int c = r.X1; c <= r.X2; ++c) text.push_back(static_cast<char>(host::CellAt(c, r.Y1).ch));
  while (!text.empty() && text.view().back() == ' ') text.pop_back();
  return text;
}

void ShowKeyNotice(int key) {
  const std::string_view notice = key == CtrlC ? CtrlCNotice : CtrlSNotice;
  if (host::StatusLinesShown() >= KeyNoticeLine) {
    host::SetStatusLine(KeyNoticeLine, notice);
  } else if (MessageLineText().empty() || onMessageLine) {
    WriteMessage(1, 1, 2, "\x0c");
    WriteMessage(1, 1, 2, notice);
    onMessageLine = true;
  } else {
    return;  // no free place: the key still acts at the record's end
  }
  noticedKey = key;
}

void ClearKeyNotice() {
  if (noticedKey == 0) return;
  host::SetStatusLine(KeyNoticeLine, "");
  // Only the notice goes; a report written over it since stays.
  const std::string_view notice = noticedKey == CtrlC ? CtrlCNotice : CtrlSNotice;
  if (onMessageLine && MessageLineText().view() == notice) WriteMessage(1, 1, 2, "\x0c");
  onMessageLine = false;
  noticedKey = 0;
}

// Shown for as long as the job is suspended, where a key notice would stand;
// on message line 1 only when that is empty.
bool ShowSuspendedNotice() {
  if (host::StatusLinesShown() >= KeyNoticeLine) {
    host::SetStatusLine(KeyNoticeLine, SuspendedNotice);
  } else if (MessageLineText().empty()) {
    WriteMessage(1, 1, 2, SuspendedOnMessageLine);
  } else {
    return false;
  }
  return true;
}

void ClearSuspendedNotice() {
  host::SetStatusLine(KeyNoticeLine, "");
  if (MessageLineText().view() == SuspendedOnMessageLine) WriteMessage(1, 1, 2, "\x0c");
}

void NoteJobKey(int code) {
  if (!noticeOpen) return;
  // ^C ends the job whatever else is waiting; ^S only when nothing is noted.
  if (code == CtrlC && noticedKey != CtrlC) ShowKeyNotice(CtrlC);
  if (code == CtrlS && noticedKey == 0) ShowKeyNotice(CtrlS);
  // The next record clears message line 1 while the key may still wait
  // behind others: noted there again.
  if (code == noticedKey && onMessageLine && MessageLineText().empty()) ShowKeyNotice(code);
}

}  // namespace

void OpenKeyNotice() {
  noticeOpen = true;
  noticedKey = 0;
  onMessageLine = false;
  host::SetKeyNoticeHandler(NoteJobKey);
}

void CloseKeyNotice() {
  host::SetKeyNoticeHandler(nullptr);
  ClearKeyNotice();
  noticeOpen = false;
}

namespace {

void (*suspendObserver)(bool held) = nullptr;

}  // namespace

void SetSuspendObserver(void (*observer)(bool held)) { suspendObserver = observer; }

void SuspendCheck(bool& aborted) {
  if (!KeyWaiting()) {
    ClearKeyNotice();  // the key noted was taken away meanwhile
    return;
  }
  const int key = ReadPlainKey();
  if (key == CtrlC || key == CtrlS) ClearKeyNotice();
  if (key == CtrlC) {
    aborted = true;
  } else if (key == CtrlS) {
    // The second ^S resumes the job; it is no key to note.
    const bool wasOpen = noticeOpen;
    noticeOpen = false;
    const std::uint8_t attr = host::TextAttr();
    host::SetTextAttr(static_cast<std::uint8_t>(attr | BlinkBright));
    host::WriteText(" --- Current job suspended --- ");
    host::SetTextAttr(attr);
    const bool shown = ShowSuspendedNotice();
    if (suspendObserver) suspendObserver(true);
    // Only a second ^S resumes; ^C and everything else is discarded here.
    while (ReadPlainKey() != CtrlS) {
    }
    if (suspendObserver) suspendObserver(false);
    FlushTypeAhead();
    if (shown) ClearSuspendedNotice();
    host::MoveCursor(8, host::CursorRow());
    host::ClearToEndOfLine();
    noticeOpen = wasOpen;
  }
}

void AskContinue(bool& aborted) {
  // The question takes its own keys; one noted before is flushed with the rest.
  const bool wasOpen = noticeOpen;
  noticeOpen = false;
  ClearKeyNotice();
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
  noticeOpen = wasOpen;
}
