// terminfo.h - the terminal's line-drawing set, from its terminfo entry.
#pragma once

namespace host::terminfo {

struct LineDrawing {
  char enter[16] = "\x1b(0";  // smacs
  char exit[16] = "\x1b(B";   // rmacs
  char enable[24] = "";       // enacs: sent once before the set is used
  // acsc: the terminal's byte for each VT100 line-drawing character (0: none).
  char map[128] = {};
};

// The standard VT100 set (ESC ( 0 and ESC ( B, every character as itself),
// then what the entry of `term` says, where the terminfo library finds one
// that has smacs, rmacs and acsc. Capabilities that hold 8-bit bytes are not
// taken.
LineDrawing ReadLineDrawing(const char* term);

}  // namespace host::terminfo
