// records.cpp - record names for messages, and the excess-64 8-byte real.
#include "gds/records.h"

#include <cmath>
#include <cstdio>

namespace gds {

std::string RecordName(std::uint8_t type) {
  static const char* const Names[] = {
      "HEADER", "BGNLIB", "LIBNAME", "UNITS", "ENDLIB", "BGNSTR", "STRNAME", "ENDSTR",
      "BOUNDARY", "PATH", "SREF", "AREF", "TEXT", "LAYER", "DATATYPE", "WIDTH",
      "XY", "ENDEL", "SNAME", "COLROW", "TEXTNODE", "NODE", "TEXTTYPE", "PRESENTATION",
      "SPACING", "STRING", "STRANS", "MAG", "ANGLE", "UINTEGER", "USTRING", "REFLIBS",
      "FONTS", "PATHTYPE", "GENERATIONS", "ATTRTABLE", "STYPTABLE", "STRTYPE", "ELFLAGS", "ELKEY",
      "LINKTYPE", "LINKKEYS", "NODETYPE", "PROPATTR", "PROPVALUE", "BOX", "BOXTYPE", "PLEX",
      "BGNEXTN", "ENDEXTN", "TAPENUM", "TAPECODE", "STRCLASS", "RESERVED", "FORMAT", "MASK",
      "ENDMASKS", "LIBDIRSIZE", "SRFNAME", "LIBSECUR",
  };
  if (type < sizeof Names / sizeof Names[0]) return Names[type];
  char s[8];
  std::snprintf(s, sizeof s, "0x%02x", type);
  return s;
}

double DecodeReal8(const std::uint8_t* b) {
  bool negative = (b[0] & 0x80) != 0;
  int exponent = (b[0] & 0x7f) - 64;
  std::uint64_t fraction = 0;
  // Bytes 41 10 00 .. 00 give exponent 1 and fraction 2^52, hence 2^52 * 2^(4 - 56) = 1.0.
  for (int i = 1; i < 8; ++i) fraction = (fraction << 8) | b[i];
  // value = fraction / 2^56 * 16^exponent
  double v = std::ldexp(static_cast<double>(fraction), 4 * exponent - 56);
  return negative ? -v : v;
}

bool EncodeReal8(double v, std::uint8_t* b) {
  for (int i = 0; i < 8; ++i) b[i] = 0;
  if (v == 0.0) return true;
  if (!std::isfinite(v)) return false;
  bool negative = v < 0;
  double a = std::fabs(v);
  int exp2 = 0;
  // For 1.0, f is 0.5 and exp2 is 1, so k = 1, e = 65 and m = 0.5 * 2^53 = 2^52.
  double f = std::frexp(a, &exp2);          // a = f * 2^exp2, f in [0.5, 1)
  // a = m * 16^k with m in [1/16, 1): k = ceil(exp2 / 4).
  int k = exp2 >= 0 ? (exp2 + 3) / 4 : -((-exp2) / 4);
  int e = k + 64;
  // The biased exponent has seven bits, so k must lie in -64..63. Out-of-range values are refused,
  // not clamped, with b still all zeros.
  if (e < 0 || e > 127) return false;
  int shift = exp2 - 4 * k + 56;            // 53..56: f * 2^shift is a whole number
  double m = std::ldexp(f, shift);
  if (m >= 72057594037927936.0) return false;  // 2^56; cannot happen with the k above
  std::uint64_t fraction = static_cast<std::uint64_t>(m);
  if (static_cast<double>(fraction) != m) return false;  // a subnormal-sized rest
  b[0] = static_cast<std::uint8_t>((negative ? 0x80 : 0) | e);
  for (int i = 7; i >= 1; --i) {
    b[i] = static_cast<std::uint8_t>(fraction & 0xff);
    fraction >>= 8;
  }
  return true;
}

}  // namespace gds
