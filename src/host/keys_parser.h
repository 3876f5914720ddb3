// keys_parser.h - turns the bytes a terminal sends into PC key codes.
//
// Only keys come out: the replies and reports a terminal sends (device
// attributes, cursor position, focus, mouse, paste markers, OSC/DCS/APC/PM/SOS
// strings, in their 7-bit and 8-bit forms) are recognised and dropped.
#pragma once

#include <cstdint>

namespace host {

// PC extended key codes (the code after the 0).
constexpr int KeyUp = 72, KeyDown = 80, KeyRight = 77, KeyLeft = 75;
// Second code of an extended key with no PC equivalent here; callers ignore
// extended keys they do not know.
constexpr int UnknownExtendedKey = 0xFF;
// Not a key code: a character that would stand for a control key (a typed
// glyph of a control code, or a lone NUL) was dropped; the keyboard beeps.
constexpr int RejectedKey = -1;

constexpr int MaxKeyCodes = 4;  // the most one byte (or a pause) completes

struct KeyParser {
  enum State : std::uint8_t {
    Ground, Esc, EscIntermediate, Csi, Ss3, LinuxFn, Utf8, String, StringEsc, Mouse
  };  // LinuxFn: after "ESC [ ["
  State state = Ground;
  bool afterCr = false;     // an LF right after a CR ends the same line
  bool fromC1 = false;      // the sequence began with an 8-bit control, not a typed Esc
  bool rawC1 = false;       // ... and that control came as a raw byte, not as UTF-8
  bool stringContent = false;  // a string has more than its introducer
  std::uint8_t lastByte = 0;   // the byte before, inside a string
  char params[16] = {};     // parameter bytes of a CSI sequence
  int paramCount = 0;
  bool paramsOverflow = false;
  bool intermediate = false;  // a CSI sequence has intermediate bytes
  int mouseLeft = 0;        // bytes of an X10 mouse report still to come
  char32_t codePoint = 0;   // UTF-8 being decoded
  int needed = 0;           // continuation bytes still to come
  char32_t minimum = 0;     // smallest code point the lead byte allows
  // The terminal's codeset: nullptr for UTF-8; otherwise an 8-bit codeset,
  // the code page 437 code of each byte 0xA0-0xFF (-1: none).
  const std::int16_t* highBytes = nullptr;
};

// Gives the key codes that byte b completes; an extended key is two codes, 0
// and its code. Result: how many codes were stored in out.
int FeedKeyByte(KeyParser& p, std::uint8_t b, int (&out)[MaxKeyCodes]);
// No byte came for a while: a lone Esc is now a key of its own.
int PauseKeyInput(KeyParser& p, int (&out)[MaxKeyCodes]);
// True while an escape sequence is incomplete, so waiting decides it.
bool EscapePending(const KeyParser& p);
// True while a terminal string or report is incomplete: worth a longer wait
// than a lone Esc, since its rest belongs to it and is no key.
bool ReportPending(const KeyParser& p);
// Empties the parser; the codeset stays.
void ResetKeyParser(KeyParser& p);

}  // namespace host
