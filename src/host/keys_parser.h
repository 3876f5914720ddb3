// keys_parser.h - turns the bytes a terminal sends into PC key codes.
#pragma once

#include <cstdint>

namespace host {

// PC extended key codes (the code after the 0).
constexpr int KeyUp = 72, KeyDown = 80, KeyRight = 77, KeyLeft = 75;
// Second code of an extended key with no PC equivalent here; callers ignore
// extended keys they do not know.
constexpr int UnknownExtendedKey = 0xFF;

constexpr int MaxKeyCodes = 4;  // the most one byte (or a pause) completes

struct KeyParser {
  enum State : std::uint8_t { Ground, Esc, Csi, Ss3, LinuxFn, Utf8 };  // LinuxFn: after "ESC [ ["
  State state = Ground;
  bool afterCr = false;     // an LF right after a CR ends the same line
  char params[16] = {};     // parameter bytes of a CSI sequence
  int paramCount = 0;
  bool paramsOverflow = false;
  char32_t codePoint = 0;   // UTF-8 being decoded
  int needed = 0;           // continuation bytes still to come
  char32_t minimum = 0;     // smallest code point the lead byte allows
};

// Gives the key codes that byte b completes; an extended key is two codes, 0
// and its code. Result: how many codes were stored in out.
int FeedKeyByte(KeyParser& p, std::uint8_t b, int (&out)[MaxKeyCodes]);
// No byte came for a while: a lone Esc is now a key of its own.
int PauseKeyInput(KeyParser& p, int (&out)[MaxKeyCodes]);
// True while an escape sequence is incomplete, so waiting decides it.
bool EscapePending(const KeyParser& p);
void ResetKeyParser(KeyParser& p);

}  // namespace host
