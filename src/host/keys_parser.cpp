// keys_parser.cpp - terminal bytes to PC key codes: plain bytes, escape
// sequences for the cursor and function keys, UTF-8 text as code page 437.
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

int CsiKey(const KeyParser& p, char final) {
  if (p.paramsOverflow) return UnknownExtendedKey;
  std::string_view params(p.params, static_cast<std::size_t>(p.paramCount));
  if (final == '~') {
    if (params.empty() || params.size() > 2) return UnknownExtendedKey;
    int n = 0;
    for (char c : params) {
      if (c < '0' || c > '9') return UnknownExtendedKey;  // modifiers and private forms
      n = n * 10 + (c - '0');
    }
    return TildeKey(n);
  }
  if (final == 'Z' && params.empty()) return 15;  // Shift-Tab
  // A modified arrow ("1;5A") is another key on the PC, not an arrow.
  if (!params.empty() && params != "1") return UnknownExtendedKey;
  return LetterKey(final);
}

int Ss3Key(char final) {
  if (final >= 'P' && final <= 'S') return 59 + (final - 'P');  // F1-F4
  return LetterKey(final);
}

int Ground(KeyParser& p, std::uint8_t b, int (&out)[MaxKeyCodes], int n) {
  bool afterCr = p.afterCr;
  p.afterCr = false;
  if (b == 27) {
    p.state = KeyParser::Esc;
    return n;
  }
  if (b == 13) {
    p.afterCr = true;
    out[n] = 13;
    return n + 1;
  }
  if (b == 10) {
    // Enter in a pipe or script; CR LF is one Enter.
    if (afterCr) return n;
    out[n] = 13;
    return n + 1;
  }
  if (b == 127 || b == 8) {
    out[n] = 8;
    return n + 1;
  }
  if (b < 0x80) {
    out[n] = b;
    return n + 1;
  }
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

}  // namespace

int FeedKeyByte(KeyParser& p, std::uint8_t b, int (&out)[MaxKeyCodes]) {
  switch (p.state) {
    case KeyParser::Ground:
      return Ground(p, b, out, 0);

    case KeyParser::Esc:
      if (b == '[' || b == 'O') {
        p.state = b == '[' ? KeyParser::Csi : KeyParser::Ss3;
        p.paramCount = 0;
        p.paramsOverflow = false;
        return 0;
      }
      // Alt and a key: a sequence the PC has as an extended key.
      if (b >= 0x20 && b <= 0x7E) {
        p.state = KeyParser::Ground;
        return Extended(UnknownExtendedKey, out);
      }
      // Esc followed by another control byte: Esc, then that byte on its own.
      out[0] = 27;
      p.state = KeyParser::Ground;
      return Ground(p, b, out, 1);

    case KeyParser::Csi:
      // The Linux console sends F1-F5 as "ESC [ [" and a letter A-E.
      if (b == '[' && p.paramCount == 0) {
        p.state = KeyParser::LinuxFn;
        return 0;
      }
      if (b >= 0x20 && b <= 0x3F) {
        if (p.paramCount < static_cast<int>(sizeof p.params)) {
          p.params[p.paramCount++] = static_cast<char>(b);
        } else {
          p.paramsOverflow = true;
        }
        return 0;
      }
      p.state = KeyParser::Ground;
      if (b >= 0x40 && b <= 0x7E) return Extended(CsiKey(p, static_cast<char>(b)), out);
      // A broken sequence: drop it and take the byte afresh.
      return Ground(p, b, out, Extended(UnknownExtendedKey, out));

    case KeyParser::Ss3:
      p.state = KeyParser::Ground;
      if (b >= 0x40 && b <= 0x7E) return Extended(Ss3Key(static_cast<char>(b)), out);
      return Ground(p, b, out, Extended(UnknownExtendedKey, out));

    case KeyParser::LinuxFn:
      p.state = KeyParser::Ground;
      if (b >= 'A' && b <= 'E') return Extended(59 + (b - 'A'), out);
      if (b >= 0x40 && b <= 0x7E) return Extended(UnknownExtendedKey, out);
      return Ground(p, b, out, Extended(UnknownExtendedKey, out));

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
        int ch = UnicodeToCp437(cp);
        if (ch < 0) return 0;  // code page 437 has no such character
        out[0] = ch;
        return 1;
      }
  }
  return 0;
}

int PauseKeyInput(KeyParser& p, int (&out)[MaxKeyCodes]) {
  switch (p.state) {
    case KeyParser::Esc:
      p.state = KeyParser::Ground;
      out[0] = 27;
      return 1;
    case KeyParser::LinuxFn:
      p.state = KeyParser::Ground;
      return Extended(UnknownExtendedKey, out);
    case KeyParser::Csi:
    case KeyParser::Ss3: {
      bool csi = p.state == KeyParser::Csi;
      p.state = KeyParser::Ground;
      if (p.paramCount == 0) {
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
  return p.state == KeyParser::Esc || p.state == KeyParser::Csi || p.state == KeyParser::Ss3 ||
         p.state == KeyParser::LinuxFn;
}

void ResetKeyParser(KeyParser& p) { p = KeyParser{}; }

}  // namespace host
