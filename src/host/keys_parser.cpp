// keys_parser.cpp - terminal bytes to PC key codes: plain bytes, escape
// sequences for the cursor and function keys, text (UTF-8 or an 8-bit
// codeset) as code page 437; terminal reports and strings are dropped.
#include <cstdint>
#include <string_view>

#include "host/console.h"
#include "host/keys_parser.h"

namespace host {
namespace {

int Extended(int code, int (&out)[MaxKeyCodes], int n = 0) {
  out[n] = 0;
  out[n + 1] = code;
  return n + 2;
}

// The PC code of "ESC [ n ~".
int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return 71;   // Home
    case 4: case 8: return 79;   // End
    case 2: return 82;           // Insert
    case 3: return 83;           // Delete
    case 5: return 73;           // Page Up
    case 6: return 81;           // Page Down
    case 11: case 12: case 13: case 14: case 15: return 59 + (n - 11);  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return 64 + (n - 17);  // F6-F10
    case 23: return 133;         // F11
    case 24: return 134;         // F12
    default: return UnknownExtendedKey;
  }
}

int LetterKey(char final) {
  switch (final) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'H': return 71;
    case 'F': return 79;
    default: return UnknownExtendedKey;
  }
}

// What a complete CSI sequence is: a key (its PC code, or UnknownExtendedKey)
// or a terminal report (-1: no key at all).
constexpr int Report = -1;

bool IsPrivateMarker(char c) { return c == '<' || c == '=' || c == '>' || c == '?'; }

int CsiKey(const KeyParser& p, char final) {
  // Keys are short, plain and have no private marker or intermediate; device
  // attributes, mode reports and the like always have one of these.
  if (p.paramsOverflow || p.intermediate) return Report;
  std::string_view params(p.params, static_cast<std::size_t>(p.paramCount));
  if (!params.empty() && IsPrivateMarker(params[0])) return Report;
  switch (final) {
    case '~': {
      if (params.empty() || params.size() > 2) {
        // Modified keys ("5;3~") are keys the PC lacks; paste markers are not keys.
        if (params == "200" || params == "201") return Report;
        return UnknownExtendedKey;
      }
      int n = 0;
      for (char c : params) {
        if (c < '0' || c > '9') return UnknownExtendedKey;  // modifiers
        n = n * 10 + (c - '0');
      }
      return TildeKey(n);
    }
    case 'Z':
      return params.empty() ? 15 : UnknownExtendedKey;  // Shift-Tab
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
      // A modified arrow ("1;5A") is another key on the PC, not an arrow.
      if (!params.empty() && params != "1") return UnknownExtendedKey;
      return LetterKey(final);
    case 'E': case 'G': case 'P': case 'Q': case 'S': case 'u':
      // The keypad's middle key, modified F1, F2, F4, and keys sent as "n u".
      return UnknownExtendedKey;
    default:
      // R a cursor position report, I and O focus, M and m mouse, c device
      // attributes, n status, t window, x parameters, y modes, and the rest.
      return Report;
  }
}

int Ss3Key(char final) {
  if (final >= 'P' && final <= 'S') return 59 + (final - 'P');  // F1-F4
  return LetterKey(final);
}

int Code(int code, int (&out)[MaxKeyCodes], int n) {
  out[n] = code;
  return n + 1;
}

// A code page 437 character typed as text: its code, unless that code would
// act as a control key.
int TypedCharacter(int ch, int (&out)[MaxKeyCodes], int n) {
  if (ch < 0) return n;  // the code page has no such character
  if (ch < 0x20 || ch == 0x7F) return Code(RejectedKey, out, n);
  return Code(ch, out, n);
}

void BeginString(KeyParser& p, bool fromC1) {
  if (!fromC1) p.rawC1 = false;
  p.state = KeyParser::String;
  p.fromC1 = fromC1;
  p.stringContent = fromC1;  // an 8-bit introducer is never a typed key
  p.lastByte = 0;
}

void BeginCsi(KeyParser& p, bool fromC1) {
  p.state = KeyParser::Csi;
  p.fromC1 = fromC1;
  p.paramCount = 0;
  p.paramsOverflow = false;
  p.intermediate = false;
}

// An 8-bit control (C1), as a byte or as a UTF-8 character: the introducers
// of terminal reports begin them; every other C1 control is dropped.
int C1Control(KeyParser& p, std::uint32_t c, int n, bool raw) {
  p.rawC1 = raw;
  switch (c) {
    case 0x9B: BeginCsi(p, true); break;
    case 0x8F:
      p.state = KeyParser::Ss3;
      p.fromC1 = true;
      break;
    case 0x90: case 0x98: case 0x9D: case 0x9E: case 0x9F: BeginString(p, true); break;
    default: p.state = KeyParser::Ground; break;
  }
  return n;
}

int Ground(KeyParser& p, std::uint8_t b, int (&out)[MaxKeyCodes], int n) {
  bool afterCr = p.afterCr;
  p.afterCr = false;
  if (b == 27) {
    p.state = KeyParser::Esc;
    p.fromC1 = false;
    return n;
  }
  // A lone NUL (Ctrl-@) is no key: 0 would start an extended key.
  if (b == 0) return Code(RejectedKey, out, n);
  if (b == 13) {
    p.afterCr = true;
    return Code(13, out, n);
  }
  if (b == 10) {
    // Enter in a pipe or script; CR LF is one Enter.
    if (afterCr) return n;
    return Code(13, out, n);
  }
  if (b == 127 || b == 8) return Code(8, out, n);
  if (b < 0x80) return Code(b, out, n);
  // No character starts with 0x80-0x9F, in UTF-8 or an 8-bit codeset: these
  // are the 8-bit controls.
  if (b < 0xA0) return C1Control(p, b, n, true);
  if (p.highBytes != nullptr) return TypedCharacter(p.highBytes[b - 0xA0], out, n);
  // UTF-8 lead bytes; anything else cannot start a character and is dropped.
  if (b >= 0xC2 && b <= 0xDF) {
    p.codePoint = b & 0x1F;
    p.needed = 1;
    p.minimum = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    p.codePoint = b & 0x0F;
    p.needed = 2;
    p.minimum = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    p.codePoint = b & 0x07;
    p.needed = 3;
    p.minimum = 0x10000;
  } else {
    return n;
  }
  p.state = KeyParser::Utf8;
  return n;
}

// A sequence cut by a byte that cannot belong to it: an extended key the
// program ignores, then the byte taken afresh.
int Broken(KeyParser& p, std::uint8_t b, int (&out)[MaxKeyCodes]) {
  p.state = KeyParser::Ground;
  return Ground(p, b, out, Extended(UnknownExtendedKey, out));
}

int StringByte(KeyParser& p, std::uint8_t b) {
  std::uint8_t before = p.lastByte;
  p.lastByte = b;
  // In UTF-8 a raw 0x9C may be part of a character; it ends a string begun
  // by a raw 8-bit control, and after 0xC2 it is ST written in UTF-8.
  bool st = b == 0x9C && (p.highBytes != nullptr || p.rawC1 || before == 0xC2);
  if (b == 0x07 || st || b == 0x18 || b == 0x1A) {
    p.state = KeyParser::Ground;  // BEL or ST ends it; CAN and SUB cancel it
  } else if (b == 0x1B) {
    p.state = KeyParser::StringEsc;
  } else {
    p.stringContent = true;
  }
  return 0;
}

// The byte after an Esc.
int EscByte(KeyParser& p, std::uint8_t b, int (&out)[MaxKeyCodes]) {
  if (b == '[') {
    BeginCsi(p, false);
    return 0;
  }
  if (b == 'O') {
    p.state = KeyParser::Ss3;
    p.paramCount = 0;
    return 0;
  }
  if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
    BeginString(p, false);
    return 0;
  }
  if (b >= 0x20 && b <= 0x2F) {
    p.state = KeyParser::EscIntermediate;  // "ESC / Z" and the like
    return 0;
  }
  // Alt and a key: a sequence the PC has as an extended key.
  if (b >= 0x30 && b <= 0x7E) {
    p.state = KeyParser::Ground;
    return Extended(UnknownExtendedKey, out);
  }
  // Esc followed by another byte: Esc, then that byte on its own.
  out[0] = 27;
  p.state = KeyParser::Ground;
  return Ground(p, b, out, 1);
}

// A byte of a control sequence, after "ESC [".
int CsiByte(KeyParser& p, std::uint8_t b, int (&out)[MaxKeyCodes]) {
  // The Linux console sends F1-F5 as "ESC [ [" and a letter A-E.
  if (b == '[' && p.paramCount == 0 && !p.intermediate) {
    p.state = KeyParser::LinuxFn;
    return 0;
  }
  if (b >= 0x30 && b <= 0x3F && !p.intermediate) {
    if (p.paramCount < static_cast<int>(sizeof p.params)) {
      p.params[p.paramCount++] = static_cast<char>(b);
    } else {
      p.paramsOverflow = true;
    }
    return 0;
  }
  if (b >= 0x20 && b <= 0x2F) {
    p.intermediate = true;
    return 0;
  }
  if (b >= 0x40 && b <= 0x7E) {
    p.state = KeyParser::Ground;
    if (b == 'M' && p.paramCount == 0 && !p.intermediate) {
      p.state = KeyParser::Mouse;  // X10 mouse: three raw bytes follow
      p.mouseLeft = 3;
      return 0;
    }
    int key = CsiKey(p, static_cast<char>(b));
    return key == Report ? 0 : Extended(key, out);
  }
  return Broken(p, b, out);
}

}  // namespace

int FeedKeyByte(KeyParser& p, std::uint8_t b, int (&out)[MaxKeyCodes]) {
  switch (p.state) {
    case KeyParser::Ground:
      return Ground(p, b, out, 0);

    case KeyParser::Esc:
      return EscByte(p, b, out);

    case KeyParser::EscIntermediate:
      if (b >= 0x20 && b <= 0x2F) return 0;
      if (b >= 0x30 && b <= 0x7E) {
        p.state = KeyParser::Ground;
        return 0;
      }
      return Broken(p, b, out);

    case KeyParser::Csi:
      return CsiByte(p, b, out);

    case KeyParser::Ss3:
      p.state = KeyParser::Ground;
      if (b >= 0x40 && b <= 0x7E) return Extended(Ss3Key(static_cast<char>(b)), out);
      return Broken(p, b, out);

    case KeyParser::LinuxFn:
      p.state = KeyParser::Ground;
      if (b >= 'A' && b <= 'E') return Extended(59 + (b - 'A'), out);
      if (b >= 0x40 && b <= 0x7E) return Extended(UnknownExtendedKey, out);
      return Broken(p, b, out);

    case KeyParser::Mouse:
      if (--p.mouseLeft == 0) p.state = KeyParser::Ground;
      return 0;

    case KeyParser::String:
      return StringByte(p, b);

    case KeyParser::StringEsc:
      if (b == '\\') {
        p.state = KeyParser::Ground;
        return 0;
      }
      // An Esc inside a string ends it and begins a new sequence.
      p.state = KeyParser::Esc;
      p.fromC1 = false;
      return FeedKeyByte(p, b, out);

    case KeyParser::Utf8:
      if ((b & 0xC0) != 0x80) {
        // Not a continuation: the character is broken; take the byte afresh.
        p.state = KeyParser::Ground;
        return Ground(p, b, out, 0);
      }
      p.codePoint = (p.codePoint << 6) | (b & 0x3F);
      if (--p.needed > 0) return 0;
      p.state = KeyParser::Ground;
      {
        char32_t cp = p.codePoint;
        if (cp < p.minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        if (cp < 0xA0) return C1Control(p, cp, 0, false);  // an 8-bit control sent as UTF-8
        return TypedCharacter(UnicodeToCp437(cp), out, 0);
      }
  }
  return 0;
}

int PauseKeyInput(KeyParser& p, int (&out)[MaxKeyCodes]) {
  KeyParser::State s = p.state;
  bool typed = !p.fromC1;
  switch (s) {
    case KeyParser::Esc:
      p.state = KeyParser::Ground;
      out[0] = 27;
      return 1;
    case KeyParser::LinuxFn:
      p.state = KeyParser::Ground;
      return Extended(UnknownExtendedKey, out);
    case KeyParser::EscIntermediate:
      // Alt and a punctuation key.
      p.state = KeyParser::Ground;
      return Extended(UnknownExtendedKey, out);
    case KeyParser::String:
    case KeyParser::StringEsc:
      // Alt and P, X, ], ^ or _ typed alone; a string cut off is dropped.
      p.state = KeyParser::Ground;
      if (!p.stringContent && s == KeyParser::String) return Extended(UnknownExtendedKey, out);
      return 0;
    case KeyParser::Mouse:
      p.state = KeyParser::Ground;
      return 0;
    case KeyParser::Csi:
    case KeyParser::Ss3: {
      bool csi = s == KeyParser::Csi;
      p.state = KeyParser::Ground;
      if (!typed) return 0;
      if (p.paramCount == 0 && !(csi && p.intermediate)) {
        // Esc then "[" or "O" typed by hand.
        out[0] = 27;
        out[1] = csi ? '[' : 'O';
        return 2;
      }
      return Extended(UnknownExtendedKey, out);
    }
    default:
      // A UTF-8 character split over two reads is still coming.
      return 0;
  }
}

bool EscapePending(const KeyParser& p) {
  switch (p.state) {
    case KeyParser::Esc: case KeyParser::EscIntermediate: case KeyParser::Csi:
    case KeyParser::Ss3: case KeyParser::LinuxFn: case KeyParser::String:
    case KeyParser::StringEsc: case KeyParser::Mouse:
      return true;
    default:
      return false;
  }
}

bool ReportPending(const KeyParser& p) {
  return p.state == KeyParser::Mouse || p.state == KeyParser::StringEsc ||
         (p.state == KeyParser::String && p.stringContent);
}

void ResetKeyParser(KeyParser& p) {
  const std::int16_t* highBytes = p.highBytes;
  p = KeyParser{};
  p.highBytes = highBytes;
}

}  // namespace host
