// format.cpp - fixed-width texts for the screen, the log and the label file.
#include "console/format.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/dos.h"
#include "state/units.h"

namespace {

// Plain decimal digits of value with a leading "-" when negative.
Str<32> DecimalText(std::int32_t value) {
  char digits[12];
  int n = 0;
  // Widened so that the most negative value has a magnitude.
  std::int64_t v = value;
  bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  Str<32> out;
  if (negative) out.push_back('-');
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

// Padding that keeps a result within 32 characters without cutting the digits.
std::size_t PadFor(std::size_t length, std::int16_t width) {
  std::size_t want = static_cast<std::size_t>(std::clamp<int>(width, 0, 32));
  return want > length ? want - length : 0;
}

constexpr const char* MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

Str<32> IntToText(std::int32_t value, std::int16_t width) {
  Str<32> digits = DecimalText(value);
  Str<32> out;
  out.append(PadFor(digits.size(), width), ' ');
  out += digits;
  return out;
}

Str<32> IntToZeroText(std::int32_t value, std::int16_t width) {
  Str<32> digits = DecimalText(value);
  Str<32> out;
  std::string_view body = digits.view();
  if (!body.empty() && body.front() == '-') {
    out.push_back('-');
    body.remove_prefix(1);
  }
  out.append(PadFor(digits.size(), width), '0');
  out += body;
  return out;
}

Str<32> HexText(std::uint32_t value, std::uint16_t digits) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  Str<32> out;
  std::size_t n = std::min<std::size_t>(digits, Str<32>::Capacity);
  for (std::size_t i = n; i > 0; --i) {
    std::size_t shift = (i - 1) * 4;
    // Nibbles above the 32 bits of value are zeros.
    out.push_back(shift < 32 ? Hex[(value >> shift) & 0xF] : '0');
  }
  return out;
}

Str<255> RepeatChar(std::uint8_t count, char ch) {
  Str<255> out;
  out.append(count, ch);
  return out;
}

Str<255> CentreText(std::string_view text, std::uint16_t width) {
  std::size_t w = std::min<std::size_t>(width, Str<255>::Capacity);
  if (text.size() > w) text = text.substr(0, w);
  std::size_t before = (w - text.size()) / 2;
  Str<255> out;
  out.append(before, ' ');
  out += text;
  out.append(w - text.size() - before, ' ');
  return out;
}

Str<255> RightAlignText(std::string_view text, std::int16_t width) {
  Str<255> out;
  if (width > 0 && text.size() < static_cast<std::size_t>(width))
    out.append(static_cast<std::size_t>(width) - text.size(), ' ');
  out += text;
  return out;
}

Str<255> UpperText(std::string_view text) {
  Str<255> out;
  for (char c : text) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return out;
}

Str<8> TimeText() {
  host::DateTime now = host::Now();
  Str<8> out;
  out += IntToZeroText(now.hour, 2);
  out += ':';
  out += IntToZeroText(now.minute, 2);
  out += ':';
  out += IntToZeroText(now.second, 2);
  return out;
}

Str<11> DateText() {
  host::DateTime now = host::Now();
  Str<11> out;
  out += IntToZeroText(now.year / 100, 2);
  out += IntToZeroText(now.year % 100, 2);
  out += '-';
  out += (now.month >= 1 && now.month <= 12) ? MonthNames[now.month - 1] : "???";
  out += '-';
  out += IntToZeroText(now.day, 2);
  return out;
}

std::optional<std::int32_t> CountsFromInches(long double inches) {
  const long double counts = inches / InchesPerCount;
  if (!std::isfinite(counts)) return std::nullopt;
  // nearbyint rounds ties to even in the default rounding mode.
  const long double rounded = std::nearbyintl(counts);
  if (rounded < -2147483648.0L || rounded > 2147483647.0L) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

// A count is 25 hundred-thousandths of an inch, so the text is exact in
// integers: the same as "%8.5Lf" of counts x 0.00025, without the floating
// point formatting (the panel shows five of these per refresh).
Str<32> InchesText(std::int32_t counts) {
  const std::int64_t v = std::int64_t{counts} * 25;
  std::uint64_t a = static_cast<std::uint64_t>(v < 0 ? -v : v);
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  for (int i = 0; i < 5; ++i) {
    *--p = static_cast<char>('0' + a % 10);
    a /= 10;
  }
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + a % 10);
    a /= 10;
  } while (a != 0);
  if (v < 0) *--p = '-';
  while (end - p < 8) *--p = ' ';
  return Str<32>(std::string_view(p, static_cast<std::size_t>(end - p)));
}

bool RealFromText(std::string_view text, long double& value) {
  if (text.size() > Text::Capacity) return false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digit = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digit = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  const Text copy(text);
  value = std::strtold(copy.c_str(), nullptr);
  return true;
}
