// terminfo.cpp - smacs, rmacs, enacs and acsc of the terminal, through the
// terminfo library (every place it looks: $TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS and the system's directories).
#include "host/terminfo.h"

#include <cstring>

// Last: term.h defines every capability's name as a macro.
#include <term.h>

namespace host::terminfo {
namespace {

// Copies the string capability when present, 7-bit and fitting.
void Take(const char* name, char* to, std::size_t toSize) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;  // absent, or not a string
  const std::size_t len = std::strlen(s);
  if (len >= toSize) return;
  for (std::size_t i = 0; i < len; ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return;
  }
  std::memcpy(to, s, len + 1);
}

}  // namespace

LineDrawing ReadLineDrawing(const char* term) {
  LineDrawing ld;
  for (int c = 0x5F; c <= 0x7E; ++c) ld.map[c] = static_cast<char>(c);
  if (term == nullptr || term[0] == 0 || std::strchr(term, '/') != nullptr) return ld;
  // With a place for the error the library neither prints nor exits (1 there
  // is an entry found); no descriptor, so it does not look at the terminal.
  int found = 0;
  if (setupterm(term, -1, &found) != 0 || found != 1) return ld;
  LineDrawing got = ld;
  got.enter[0] = got.exit[0] = 0;
  char acsc[256] = "";
  Take("smacs", got.enter, sizeof got.enter);
  Take("rmacs", got.exit, sizeof got.exit);
  Take("enacs", got.enable, sizeof got.enable);
  Take("acsc", acsc, sizeof acsc);
  del_curterm(cur_term);
  if (got.enter[0] == 0 || got.exit[0] == 0 || acsc[0] == 0) return ld;  // keep the standard set
  std::memset(got.map, 0, sizeof got.map);
  for (std::size_t i = 0; acsc[i] != 0 && acsc[i + 1] != 0; i += 2) {
    got.map[static_cast<unsigned char>(acsc[i]) & 0x7F] = acsc[i + 1];
  }
  return got;
}

}  // namespace host::terminfo
