// keys.cpp - the keyboard: type-ahead buffer, key reading, line input, keys
// from a script, and the keyboard break at the end of key input.
//
// A terminal's bytes go into the type-ahead as soon as they are read, so the
// flush services discard what the operator typed ahead: what came before the
// terminal showed the screen as it stands at the flush. Scripted and piped
// keys are different: they stand for keys the operator types when the program
// asks, so they move into the type-ahead one key at a time, only when it is
// empty, and a flush never eats the rest of the script.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/console.h"
#include "host/console_internal.h"
#include "host/console_testing.h"
#include "host/keys_parser.h"
#include "host/pc.h"
#include "host/runtime.h"

namespace host {
namespace {

using console_internal::CurrentMode;
using console_internal::Mode;

// --- type-ahead (as the PC keyboard buffer: small; a key that does not fit is lost)
constexpr int TypeAheadSize = 64;
constexpr unsigned RejectHz = 300;  // the prompt's tone for a key it does not accept
std::uint8_t typeAhead[TypeAheadSize];
// Terminal: each code's place in the typed input (that of its last byte).
std::uint64_t typedAt[TypeAheadSize];
int typeHead = 0;
int typeCount = 0;
// Terminal: the place of the byte the parser is given now.
std::uint64_t feedAt = 0;

// Characters dropped because they would act as control keys, to beep for
// once the bytes at hand are fed.
int rejected = 0;

void PutCodes(int* codes, int n) {
  for (int i = 0; i < n; ++i) {
    if (codes[i] == RejectedKey) {
      ++rejected;
      // Keep the rest: a key before or after the dropped character is a key.
      for (int j = i; j + 1 < n; ++j) codes[j] = codes[j + 1];
      --n;
      --i;
    }
  }
  if (n <= 0 || typeCount + n > TypeAheadSize) return;  // an extended pair stays whole
  for (int i = 0; i < n; ++i) {
    const int at = (typeHead + typeCount) % TypeAheadSize;
    typeAhead[at] = static_cast<std::uint8_t>(codes[i]);
    typedAt[at] = feedAt;
    ++typeCount;
  }
}

// The beep of a key the program does not accept, for each dropped character.
void BeepForRejected() {
  while (rejected > 0) {
    --rejected;
    StartTone(RejectHz);
    StopTone();
  }
}

int TakeCode() {
  int code = typeAhead[typeHead];
  typeHead = (typeHead + 1) % TypeAheadSize;
  --typeCount;
  return code;
}

// --- the script: bytes still to be typed, -1 marks a pause between pushes
constexpr int ScriptSize = 32768;
constexpr std::int16_t Pause = -1;
std::int16_t script[ScriptSize];
int scriptHead = 0;
int scriptCount = 0;

void ScriptPut(std::int16_t v) {
  if (scriptCount == ScriptSize) return;
  script[(scriptHead + scriptCount) % ScriptSize] = v;
  ++scriptCount;
}

void ScriptPush(std::string_view bytes) {
  for (char c : bytes) ScriptPut(static_cast<std::uint8_t>(c));
  ScriptPut(Pause);
}

// --- keys typed later, in virtual time
constexpr int LaterSlots = 32;
struct LaterKeys {
  bool used = false;
  std::uint64_t periods = 0;
  std::uint32_t order = 0;  // same periods: in the order they were pushed
  Str<255> bytes;
};
LaterKeys later[LaterSlots];
std::uint32_t laterOrder = 0;
int laterCount = 0;

void ReleaseLaterKeys() {
  if (laterCount == 0) return;
  std::uint64_t now = TimerPeriods();
  for (;;) {
    LaterKeys* next = nullptr;
    for (LaterKeys& k : later) {
      if (!k.used || k.periods > now) continue;
      if (!next || k.periods < next->periods ||
          (k.periods == next->periods && k.order < next->order)) {
        next = &k;
      }
    }
    if (!next) return;
    ScriptPush(next->bytes.view());
    next->used = false;
    --laterCount;
  }
}

KeyParser parser;
KeyboardBreakHandler breakHandler = nullptr;

// Terminal: when the last byte came, to tell a lone Esc from a sequence.
using Clock = std::chrono::steady_clock;
Clock::time_point lastByte{};
constexpr auto EscapeWait = std::chrono::milliseconds(30);
// A terminal report or string already begun: its rest may be a little later.
constexpr auto ReportWait = std::chrono::milliseconds(250);
std::chrono::milliseconds escapeWait = EscapeWait;
std::chrono::milliseconds reportWait = ReportWait;

void FeedByte(std::uint8_t b) {
  int codes[MaxKeyCodes];
  PutCodes(codes, FeedKeyByte(parser, b, codes));
}

void FeedPause() {
  int codes[MaxKeyCodes];
  PutCodes(codes, PauseKeyInput(parser, codes));
}

// Scripted and piped keys: move script bytes into the type-ahead until it
// holds a key or the script runs dry.
void TypeFromScript() {
  while (typeCount == 0 && scriptCount > 0) {
    std::int16_t v = script[scriptHead];
    scriptHead = (scriptHead + 1) % ScriptSize;
    --scriptCount;
    if (v == Pause) {
      FeedPause();
    } else {
      FeedByte(static_cast<std::uint8_t>(v));
    }
  }
}

bool inputEnded = false;  // standard input reached its end

// Piped keys: refill the script from standard input when it runs dry.
void ReadPipedKeys(int timeoutMs) {
  if (inputEnded || scriptCount > 0) return;
  char buf[256];
  int n = console_internal::ReadInput(buf, sizeof buf, timeoutMs);
  if (n < 0) {
    inputEnded = true;
    ScriptPut(Pause);
    return;
  }
  for (int i = 0; i < n; ++i) ScriptPut(static_cast<std::uint8_t>(buf[i]));
  // A pipe has no timing; a sequence cut by the end of what was read is
  // decided by whether more comes at once.
  if (n > 0 && EscapePending(parser)) {
    n = console_internal::ReadInput(buf, sizeof buf, 30);
    for (int i = 0; i < n; ++i) ScriptPut(static_cast<std::uint8_t>(buf[i]));
    if (n <= 0) ScriptPut(Pause);
    if (n < 0) inputEnded = true;
  }
}

// Terminal: bytes read but not yet parsed. The terminal is read only when
// this is empty, and bytes are parsed only while the type-ahead has room for
// what one byte can give, so a long paste waits in the kernel's buffer
// instead of being cut.
char pending[256];
int pendingHead = 0;
int pendingCount = 0;

// The place in the typed input of the first byte read and not yet parsed.
std::uint64_t FirstPendingAt() {
  return console_internal::InputTaken() - static_cast<std::uint64_t>(pendingCount);
}

void FeedPending() {
  while (pendingCount > 0 && typeCount + MaxKeyCodes <= TypeAheadSize) {
    feedAt = FirstPendingAt();
    FeedByte(static_cast<std::uint8_t>(pending[pendingHead]));
    ++pendingHead;
    --pendingCount;
  }
}

// Terminal: discards what was typed before place `before` in the typed input
// (UINT64_MAX: everything), wherever it waits: in the type-ahead, read and
// not yet parsed, or still in the terminal.
void DiscardTerminalInput(std::uint64_t before) {
  while (typeCount > 0 && typedAt[typeHead] < before) TakeCode();  // an extended pair shares its place
  if (typeCount == 0) typeHead = 0;
  const std::uint64_t firstPending = FirstPendingAt();
  if (before > firstPending) {
    const int drop = before - firstPending < static_cast<std::uint64_t>(pendingCount)
                         ? static_cast<int>(before - firstPending)
                         : pendingCount;
    pendingHead += drop;
    pendingCount -= drop;
  }
  if (pendingCount == 0) pendingHead = 0;
  // A sequence begun only by discarded bytes goes with them.
  if (FirstPendingAt() <= before) ResetKeyParser(parser);
  console_internal::DiscardInput(before);
}

// Terminal: take what the terminal has sent, waiting up to timeoutMs.
void ReadTerminalKeys(int timeoutMs) {
  // Nothing typed while the screen cannot be seen is acted on; a key typed
  // once it is back (repainted) is kept.
  if (!console_internal::ScreenVisibleForKeys()) {
    const std::uint64_t before = console_internal::InputTypedWhenShown();
    if (before == UINT64_MAX) {
      char buf[256];
      console_internal::ReadInput(buf, sizeof buf, timeoutMs);
    }
    DiscardTerminalInput(before);
    return;
  }
  FeedPending();
  if (pendingCount > 0) return;
  if (typeCount + MaxKeyCodes > TypeAheadSize) return;  // full: leave the rest unread
  int n = console_internal::ReadInput(pending, sizeof pending, typeCount > 0 ? 0 : timeoutMs);
  if (n < 0) {
    inputEnded = true;
    FeedPause();
    return;
  }
  if (n > 0) {
    pendingHead = 0;
    pendingCount = n;
    lastByte = Clock::now();
    FeedPending();
  } else if (EscapePending(parser) && pendingCount == 0) {
    auto wait = ReportPending(parser) ? reportWait : escapeWait;
    if (Clock::now() - lastByte >= wait) FeedPause();
  }
}

// Brings in what input there is; waits up to timeoutMs where input is real.
void Pump(int timeoutMs) {
  ReleaseLaterKeys();
  switch (CurrentMode()) {
    case Mode::Terminal:
      ReadTerminalKeys(timeoutMs);
      break;
    case Mode::Headless:
      TypeFromScript();
      if (typeCount == 0) {
        ReadPipedKeys(timeoutMs);
        TypeFromScript();
      }
      break;
    case Mode::Scripted:
    case Mode::Idle:
      TypeFromScript();
      break;
  }
  BeepForRejected();
}

// Whether any key can still come.
bool InputLeft() {
  if (typeCount > 0 || scriptCount > 0 || laterCount > 0 || pendingCount > 0) return true;
  Mode m = CurrentMode();
  if (m == Mode::Terminal || m == Mode::Headless) return !inputEnded;
  return false;
}

}  // namespace

void console_internal::KeyboardBreak() {
  if (breakHandler) {
    breakHandler();
  } else {
    Halt(255);
  }
}

// Terminal: false while the screen cannot be seen (the size notice); the
// keys typed ahead are thrown away then.
bool KeysVisible() {
  if (CurrentMode() != Mode::Terminal) return true;
  if (console_internal::ScreenVisibleForKeys()) return true;
  DiscardTerminalInput(console_internal::InputTypedWhenShown());
  return false;
}

bool KeyAvailable() {
  console_internal::PresentIfDue();
  TakePendingSignal();
  if (!KeysVisible()) return false;
  if (typeCount == 0) Pump(0);
  return typeCount > 0;
}

void FlushKeys() {
  if (CurrentMode() == Mode::Terminal) {
    // Typed ahead is what came before the terminal showed the screen as it
    // stands: a frame sent at a write before the flush may already have shown
    // the question, and a key typed after it answers it.
    DiscardTerminalInput(console_internal::InputTypedWhenShown());
    return;
  }
  typeHead = 0;
  typeCount = 0;
}

void KeyIdle() {
  console_internal::PresentIfDue();
  TakePendingSignal();
  Mode m = CurrentMode();
  if (m == Mode::Terminal) console_internal::NoteKeyWait();
  if (typeCount > 0 && KeysVisible()) return;
  // The operator sees everything before the program waits: no frame cap here.
  if (m == Mode::Terminal) Present(true);
  Pump(1);
  if (typeCount > 0) return;
  if (!InputLeft()) {
    console_internal::KeyboardBreak();
    return;
  }
  // Keys promised for later come only as time passes; in virtual time the
  // wait point is what moves it on.
  if (laterCount > 0 && scriptCount == 0 && (m == Mode::Scripted || m == Mode::Idle)) WaitPoint();
}

int ReadKeyCode() {
  for (;;) {
    if (typeCount == 0 || !KeysVisible()) Pump(0);
    if (typeCount > 0 && KeysVisible()) return TakeCode();
    bool left = InputLeft();
    KeyIdle();
    // A break handler that returns (tests) leaves the wait with ^C.
    if (!left && typeCount == 0) return 3;
  }
}

void PushKeys(std::string_view bytes) { ScriptPush(bytes); }

void PushKeysAfter(std::uint64_t periods, std::string_view bytes) {
  for (LaterKeys& k : later) {
    if (k.used) continue;
    k.used = true;
    k.periods = periods;
    k.order = laterOrder++;
    k.bytes = bytes;
    ++laterCount;
    return;
  }
}

Text ReadLine(std::size_t max) {
  Text line;
  if (max > Text::Capacity) max = Text::Capacity;
  for (;;) {
    int key = ReadKeyCode();
    if (key == 0) {
      ReadKeyCode();  // extended keys do not edit a line
      continue;
    }
    if (key == 13) {
      EndLine();
      return line;
    }
    if (key == 8) {
      if (line.empty()) continue;
      line.pop_back();
      int column = CursorColumn();
      int row = CursorRow();
      int x1, y1, x2, y2;
      GetWindow(x1, y1, x2, y2);
      if (column > 1) {
        --column;
      } else if (row > 1) {
        --row;
        column = x2 - x1 + 1;
      }
      MoveCursor(column, row);
      console_internal::BlankAtCursor();
      continue;
    }
    if (key < 32) continue;  // other control keys are not text
    if (line.size() >= max) continue;
    line.push_back(static_cast<char>(key));
    WriteChar(static_cast<char>(key));
  }
}

void SetKeyboardBreakHandler(KeyboardBreakHandler h) { breakHandler = h; }

// --- noticing job keys --------------------------------------------------------
// While a job waits inside a record, the keys it acts on at the record's end
// are noticed at once: what input there is comes in as it would at a key
// poll, and the keys waiting are looked at, never taken. Scripted and piped
// keys are looked at where they wait (up to the end of what was typed at
// once), so noticing does not move them into the type-ahead early.
namespace {

KeyNoticeHandler noticeHandler = nullptr;
unsigned noticePasses = 0;
constexpr unsigned NoticeEvery = 4;  // wait passes between looks (10 ms at 400 Hz)
constexpr int ScriptLook = 32;       // script entries looked at

}  // namespace

void SetKeyNoticeHandler(KeyNoticeHandler h) { noticeHandler = h; }

namespace {

// Each key typed and not yet read, as the notice and the break check look
// at them: what input there is comes in first, scripted and piped keys are
// looked at where they wait. Nothing is taken.
template <typename Look>
void LookAtKeysWaiting(Look look) {
  ReleaseLaterKeys();
  const Mode m = CurrentMode();
  if (m == Mode::Terminal) ReadTerminalKeys(0);
  if (m == Mode::Headless) ReadPipedKeys(0);
  for (int i = 0; i < typeCount; ++i) {
    const int code = typeAhead[(typeHead + i) % TypeAheadSize];
    if (code == 0) {
      ++i;  // the second code of an extended key is no key of its own
      continue;
    }
    look(code);
  }
  bool keySeen = false;
  for (int i = 0; i < scriptCount && i < ScriptLook; ++i) {
    const std::int16_t v = script[(scriptHead + i) % ScriptSize];
    if (v == Pause) {
      if (keySeen) break;  // what follows was typed later
      continue;            // the end of keys already read
    }
    if (v == 0x1B) break;  // a sequence the parser has yet to read
    keySeen = true;
    look(v);
  }
}

}  // namespace

void console_internal::NoticeKeys() {
  if (noticeHandler == nullptr || ++noticePasses % NoticeEvery != 0) return;
  LookAtKeysWaiting(noticeHandler);
}

bool console_internal::BreakKeyWaiting() {
  if (!KeysVisible()) return false;
  bool seen = false;
  LookAtKeysWaiting([&seen](int code) { seen = seen || code == 3; });
  return seen;
}

namespace console_internal {

void ResetKeys() {
  typeHead = 0;
  typeCount = 0;
  scriptHead = 0;
  scriptCount = 0;
  for (LaterKeys& k : later) k.used = false;
  laterCount = 0;
  inputEnded = false;
  pendingHead = 0;
  pendingCount = 0;
  rejected = 0;
  parser = KeyParser{};  // UTF-8 until a terminal says otherwise
  noticeHandler = nullptr;
}

void SetEscapeWaits(int escapeMs, int reportMs) {
  escapeWait = escapeMs > 0 ? std::chrono::milliseconds(escapeMs) : EscapeWait;
  reportWait = reportMs > 0 ? std::chrono::milliseconds(reportMs) : ReportWait;
}

void UseKeyCodeset(const std::int16_t* highBytes) {
  ResetKeyParser(parser);
  parser.highBytes = highBytes;
}

}  // namespace console_internal
}  // namespace host
