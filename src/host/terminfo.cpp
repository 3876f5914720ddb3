// terminfo.cpp - smacs, rmacs, enacs and acsc from a compiled terminfo entry.
#include "host/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::terminfo {
namespace {

// Indices of the string capabilities in the compiled format.
constexpr int kSmacs = 25, kRmacs = 38, kAcsc = 146, kEnacs = 155;

// Reads a little-endian signed 16-bit value: FF FF gives -1, the format's mark for an absent
// string, which the callers reject as negative.
int Short(const unsigned char* p) {
  int v = p[0] | (p[1] << 8);
  return v >= 0x8000 ? v - 0x10000 : v;
}

// Reads the entry into buf; its size, or 0.
std::size_t ReadEntry(const char* dir, const char* term, unsigned char* buf, std::size_t size) {
  char path[512];
  // Tries the directory named by the first letter, then the one named by its hex code: x/xterm,
  // then 78/xterm.
  for (int hex = 0; hex < 2; ++hex) {
    int n = hex ? std::snprintf(path, sizeof path, "%s/%02x/%s", dir, static_cast<unsigned char>(term[0]), term)
                : std::snprintf(path, sizeof path, "%s/%c/%s", dir, term[0], term);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) continue;
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    std::size_t got = 0;
    for (;;) {
      ssize_t r = read(fd, buf + got, size - got);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
      if (got == size) break;
    }
    close(fd);
    // More than 12 bytes means the whole header is there, so Parse can read its six values without
    // checking size first.
    if (got > 12) return got;
  }
  return 0;
}

// Copies string capability i when present, 7-bit and fitting.
void Take(const unsigned char* offsets, int count, const unsigned char* table, std::size_t tableSize,
          int i, char* to, std::size_t toSize) {
  // An entry may store fewer offsets than the format defines. On this and every other early return
  // `to` keeps what it held.
  if (i >= count) return;
  int off = Short(offsets + 2 * i);
  if (off < 0 || static_cast<std::size_t>(off) >= tableSize) return;
  const unsigned char* s = table + off;
  std::size_t len = 0;
  // The terminating zero must lie inside the table; a string that runs to the table's end is
  // dropped, not cut short.
  while (static_cast<std::size_t>(off) + len < tableSize && s[len] != 0) {
    if (s[len] >= 0x80) return;
    ++len;
  }
  if (static_cast<std::size_t>(off) + len >= tableSize || len >= toSize) return;
  std::memcpy(to, s, len);
  to[len] = 0;
}

bool Parse(const unsigned char* b, std::size_t size, LineDrawing& ld) {
  int magic = Short(b);
  // The two formats differ here only in the width of the numbers section, which is skipped.
  int numberSize = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
  if (numberSize == 0) return false;
  int names = Short(b + 2), bools = Short(b + 4), nums = Short(b + 6), strs = Short(b + 8),
      tableSize = Short(b + 10);
  if (names < 0 || bools < 0 || nums < 0 || strs < 0 || tableSize < 0) return false;
  std::size_t pos = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(bools);
  // The numbers start on an even offset: 5 name bytes and 2 booleans give 19, padded to 20.
  if (pos % 2) ++pos;
  pos += static_cast<std::size_t>(nums) * numberSize;
  const std::size_t offsets = pos;
  pos += static_cast<std::size_t>(strs) * 2;
  if (pos + static_cast<std::size_t>(tableSize) > size) return false;
  const unsigned char* table = b + pos;
  char acsc[256] = "";
  LineDrawing got = ld;
  // Emptied so that a missing smacs or rmacs shows below; work goes on in a copy, so a false
  // return leaves ld unchanged.
  got.enter[0] = got.exit[0] = 0;
  Take(b + offsets, strs, table, tableSize, kSmacs, got.enter, sizeof got.enter);
  Take(b + offsets, strs, table, tableSize, kRmacs, got.exit, sizeof got.exit);
  Take(b + offsets, strs, table, tableSize, kEnacs, got.enable, sizeof got.enable);
  Take(b + offsets, strs, table, tableSize, kAcsc, acsc, sizeof acsc);
  if (got.enter[0] == 0 || got.exit[0] == 0 || acsc[0] == 0) return false;  // keep the standard set
  std::memset(got.map, 0, sizeof got.map);
  // acsc is a list of pairs, VT100 character then terminal byte; an odd last byte is ignored.
  for (std::size_t i = 0; acsc[i] != 0 && acsc[i + 1] != 0; i += 2) {
    got.map[static_cast<unsigned char>(acsc[i]) & 0x7F] = acsc[i + 1];
  }
  ld = got;
  return true;
}

}  // namespace

LineDrawing ReadLineDrawing(const char* term) {
  LineDrawing ld;
  for (int c = 0x5F; c <= 0x7E; ++c) ld.map[c] = static_cast<char>(c);
  // A slash in the name would make the path leave the entry directories.
  if (term == nullptr || term[0] == 0 || std::strchr(term, '/') != nullptr) return ld;
  static unsigned char buf[8192];
  char home[512] = "";
  if (const char* h = std::getenv("HOME"); h != nullptr && std::strlen(h) < 400) {
    std::snprintf(home, sizeof home, "%s/.terminfo", h);
  }
  const char* dirs[] = {std::getenv("TERMINFO"), home, "/etc/terminfo", "/lib/terminfo",
                        "/usr/share/terminfo"};
  // The first entry found ends the search, even if Parse turns it down; ld then stays the standard
  // set.
  for (const char* dir : dirs) {
    if (dir == nullptr || dir[0] == 0) continue;
    std::size_t n = ReadEntry(dir, term, buf, sizeof buf);
    if (n > 0) {
      Parse(buf, n, ld);
      break;
    }
  }
  return ld;
}

}  // namespace host::terminfo
