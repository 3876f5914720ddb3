// parser.cpp - the pattern data record parser, its field conversion, axis
// limits and the format-problem messages.
#include "datafile/parser.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "console/format.h"
#include "datafile/parser_internal.h"
#include "host/console.h"
#include "state/job_state.h"
#include "state/range.h"
#include "state/record.h"
#include "state/units.h"

namespace {

constexpr std::size_t FieldMax = 5;  // characters of a numeric field
constexpr std::string_view Continuation = "                    ";  // under the text after " ** Error   : "

bool IsFieldChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

constexpr bool IsDesignatorChar(char c) { return c == 'A' || c == 'H' || c == 'W' || c == 'X' || c == 'Y'; }

constexpr bool IsStopChar(char c) {
  return c == ';' || c == '"' || c == '@' || c == '$' || c == 'A' || c == 'H' || c == 'W' || c == 'X' || c == 'Y';
}

// One look-up per character in the scan for the next field.
constexpr auto StopTable = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = IsStopChar(static_cast<char>(c));
  return t;
}();

bool IsStop(char c) { return StopTable[static_cast<unsigned char>(c)]; }

constexpr auto DesignatorTable = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = IsDesignatorChar(static_cast<char>(c));
  return t;
}();

bool IsDesignator(char c) { return DesignatorTable[static_cast<unsigned char>(c)]; }

// Drops the first n characters of the line.
void DropFront(Text& line, std::size_t n) {
  const std::size_t left = n < line.size() ? line.size() - n : 0;
  std::memmove(line.data(), line.data() + (line.size() - left), left);
  line.SetSize(left);
}

// The leading part of a field: an optional sign, then digits. Anything else
// (a lone sign, a sign after a digit) counts as 0.
std::int32_t LeadingPart(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return 0;
  std::int32_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');  // at most 4 digits: no overflow
  }
  return negative ? -v : v;
}

std::int16_t* AxisOf(char axis) {
  switch (axis) {
    case 'X': return &CurrentRecord.X;
    case 'Y': return &CurrentRecord.Y;
    case 'W': return &CurrentRecord.W;
    case 'H': return &CurrentRecord.H;
    case 'A': return &CurrentRecord.A;
    default: return nullptr;
  }
}

// value + offset, held to the 32-bit range: an offset near the 32-bit limit
// must still clamp to the range end instead of wrapping to the other side.
std::int32_t AddOffset(std::int32_t value, std::int32_t offset) {
  const std::int64_t sum = std::int64_t{value} + offset;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

Str<32> AngleText(std::int32_t counts) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%8.1f", static_cast<double>(counts) / 6.0);
  return Str<32>(buf);
}

FormatProblemObserver formatObserver = nullptr;
bool recordClamped = false;  // a value of the last record was held to its axis's range

}  // namespace

void SetFormatProblemObserver(FormatProblemObserver observer) { formatObserver = observer; }

bool LastRecordClamped() { return recordClamped; }

void ReportFormatProblem(int kind, std::int32_t value, char axis, host::TextFile& out) {
  // The count is 16-bit; it stops at its top instead of turning negative.
  if (Counters.FormatErrors < std::numeric_limits<std::int16_t>::max()) {
    Counters.FormatErrors = static_cast<std::int16_t>(Counters.FormatErrors + 1);
  }
  // Beside the line number the job loop wrote in columns 1 to 6.
  if (out.kind() == host::TextFile::Kind::Console) out.Flush();
  host::MoveCursor(7, host::CursorRow());

  // What is written, its lines joined, for an observer (a tool's summary).
  static Text joined;
  joined.clear();
  auto put = [&out](std::string_view text) {
    out.WriteLn(text);
    if (formatObserver == nullptr) return;
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (!joined.empty()) joined += ' ';
    joined += text;
  };

  const char letter[2] = {axis, '\0'};
  const std::string_view a(letter, 1);
  Text t;
  switch (kind) {
    case OutOfRange:
      t = " ** Error   : ";
      t += a;
      t += "-axis data ";
      t += axis == 'A' ? AngleText(value).view() : InchesText(value).view();
      t += " out of range.";
      put(t);
      t = Continuation;
      t += "Max/min assumed ";
      put(t);
      break;
    case NoData:
      t = " -- Warning : No data for ";
      t += a;
      t += "-axis designator.";
      put(t);
      t = Continuation;
      t += "Axis ignored ";
      put(t);
      break;
    case BadResolution:
      t = " ** Error   : ";
      t += a;
      t += "-axis resolution invalid.";
      put(t);
      t = Continuation;
      t += "Nearest resolution assumed";
      put(t);
      break;
    case FieldTooLong:
      put(" ** Error   : Numeric field too long or ");
      t = Continuation;
      t += "missing axis designator.";
      put(t);
      t = Continuation;
      t += "Field truncated ";
      put(t);
      break;
    case UndefinedCharacters:
      put(" ** Error   : One or more undefined characters found ");
      break;
    case NoValidCharacters:
      put(" -- Warning : no valid characters found in line");
      break;
    case NoEndMark:
      put(" -- Warning : end-of-file character '$' not found ");
      break;
    case NoSemicolon:
      put(" -- Warning : ';' not found before end of line ");
      break;
    case LineTooLong:
      t = " ** Error   : Line ";
      t += IntToText(value, 1);
      t += " is over 1 MiB long.";
      put(t);
      t = Continuation;
      t += "Rest of the file not read";
      put(t);
      break;
    default:
      break;  // counted, nothing written
  }
  if (formatObserver != nullptr) formatObserver(kind, joined.view());
}

bool ConvertField(std::string_view field, std::int32_t& value, char axis, host::TextFile& out) {
  if (field.empty()) {
    ReportFormatProblem(NoData, 0, axis, out);
    return false;
  }
  if (field.size() > FieldMax) field = field.substr(0, FieldMax);
  const char last = field.back();
  const std::int32_t d = (last >= '0' && last <= '9') ? last - '0' : 0;  // a sign counts as 0
  std::int32_t lead = LeadingPart(field.substr(0, field.size() - 1));
  if (lead < 0) lead = -lead;
  const bool negative = field.front() == '-';

  std::int32_t magnitude;
  if (axis == 'A') {
    magnitude = (lead * 10 + d) * 6;
  } else {
    if (d != 0 && d != 2 && d != 5 && d != 7) ReportFormatProblem(BadResolution, 0, axis, out);
    // Tenths of a thousandth to quarter thousandths: 1-3 -> 1, 4-6 -> 2, 7-9 -> 3.
    static constexpr std::int32_t Quarter[10] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    magnitude = lead * 4 + Quarter[d];
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

void ClampAxisValue(char axis, std::int32_t& value, bool report, host::TextFile& out) {
  std::int32_t lo, hi;
  switch (axis) {
    case 'X':
    case 'Y': lo = XYMin; hi = XYMax; break;
    case 'W':
    case 'H': lo = WHMin; hi = WHMax; break;
    case 'A': lo = AMin; hi = AMax; break;
    default: return;
  }
  const std::int32_t before = value;
  if (value > hi) {
    value = hi;
  } else if (value < lo) {
    value = lo;
  }
  if (value != before) recordClamped = true;
  if (value != before && report) ReportFormatProblem(OutOfRange, before, axis, out);
}

void ParseRecord(Text& line, bool& recordValid, host::TextFile& out) {
  recordValid = false;
  recordClamped = false;
  EndOfData = false;
  LineDone = false;
  bool done = false;
  // The fields taken are dropped from the front of the line once, at the end.
  std::size_t taken = 0;

  while (!done && !LineDone && !EndOfData) {
    const std::string_view rest = line.view().substr(taken);
    const std::size_t n = rest.size();
    if (n == 0) {
      LineDone = true;
      break;
    }
    std::size_t i = 0;
    bool digitsSeen = false;
    bool undefinedSeen = false;
    for (; i < n && !IsStop(rest[i]); ++i) {
      const char c = rest[i];
      if (IsFieldChar(c)) {
        digitsSeen = true;
      } else if (c != ' ' && c != '\0') {
        undefinedSeen = true;
      }
    }
    if (i == n) {
      ReportFormatProblem(NoValidCharacters, 0, ' ', out);
      LineDone = true;
      break;
    }
    if (digitsSeen) ReportFormatProblem(FieldTooLong, 0, ' ', out);
    if (undefinedSeen) ReportFormatProblem(UndefinedCharacters, 0, ' ', out);

    const char c = rest[i];
    std::string_view field;
    if (IsDesignator(c)) {
      recordValid = true;
      const std::size_t start = ++i;
      while (i < n && i - start < FieldMax && IsFieldChar(rest[i])) ++i;
      field = rest.substr(start, i - start);
      if (i == n) {
        ReportFormatProblem(NoSemicolon, 0, ' ', out);
        LineDone = true;
        done = true;
      }
    }

    std::int32_t value = 0;
    switch (c) {
      case '"':
        out.Write("  ");
        out.WriteLn(rest);
        LineDone = true;
        break;
      case '$':
        out.WriteLn(" -- End of data file ");
        EndOfData = true;
        break;
      case ';':
        done = true;
        ++i;  // the semicolon goes with the record
        break;
      case '@':
        out.WriteLn(" -- Checksum data ignored");
        LineDone = true;
        break;
      default:  // a designator
        if (ConvertField(field, value, c, out)) {
          if (c == 'X') value = AddOffset(value, XOffset);
          if (c == 'Y') value = AddOffset(value, YOffset);
          ClampAxisValue(c, value, true, out);
          *AxisOf(c) = static_cast<std::int16_t>(value);
        }
        break;
    }
    taken += i;
  }
  DropFront(line, taken);
}

namespace {

constexpr std::uint64_t Ones = 0x0101010101010101u;

// The number of the k digits (1 to 8) at the front of `word`, the first the
// most significant: moved to the top bytes, then combined in pairs, fours and
// eights.
inline std::int32_t DigitsValue(std::uint64_t word, std::size_t k) {
  std::uint64_t n = (word << (8 * (8 - k))) & (0x0F * Ones);
  n = (n * 2561) >> 8;
  n = ((n & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  n = ((n & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
  return static_cast<std::int32_t>(n);
}

// The digits at p, at most 5 and before `end`, with a character after them:
// how many, with their number in v; 0 when there is none, a sixth follows or
// the text ends (not plain). Eight characters at a time where they are there
// to read: the field's length varies from record to record and a loop on it
// mispredicts.
inline std::size_t PlainField(const char* p, const char* end, std::int32_t& v) {
  if (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    // Nonzero in each byte that is not a digit ('0' is 0x30, '9' is 0x39); a
    // carry spoils only bytes after the first such byte.
    const std::uint64_t other =
        ((word & (0xF0 * Ones)) ^ (0x30 * Ones)) | (((word + 0x06 * Ones) & (0xF0 * Ones)) ^ (0x30 * Ones));
    const std::size_t digits = other == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(other)) / 8;
    if (digits == 0 || digits > FieldMax) return 0;
    v = DigitsValue(word, digits);
    return digits;
  }
  std::size_t digits = 0;
  std::int32_t n = 0;
  for (; p + digits < end && p[digits] >= '0' && p[digits] <= '9'; ++digits) {
    if (digits == FieldMax) return 0;  // a sixth digit
    n = n * 10 + (p[digits] - '0');
  }
  if (p + digits == end) return 0;  // the text ends in the field
  v = n;
  return digits;
}

// p + n, by a branch on n rather than an add: predicted (a file's fields
// mostly keep their length from record to record), the next field's read
// starts before this one's digits are counted, where an add would make every
// field wait for the one before. The empty asm keeps the branches apart.
inline const char* Advance(const char* p, std::size_t n) {
  if (n == 5) {
    asm("" : "+r"(p));
    return p + 5;
  }
  if (n == 4) {
    asm("" : "+r"(p));
    return p + 4;
  }
  if (n == 3) {
    asm("" : "+r"(p));
    return p + 3;
  }
  if (n == 2) {
    asm("" : "+r"(p));
    return p + 2;
  }
  asm("" : "+r"(p));
  return p + n;
}

// The axis values plain lines leave, X and Y before their offsets.
struct PlainValues {
  std::int64_t x, y;
  std::int32_t w, h, a;
};

// Takes up to maxLines plain lines starting before linesEnd from the front of
// [first, blockEnd) into `taken` and `v`. True when it stopped at a line
// start; false when it stopped inside a line, whose fields may be in `v` by
// then. The values of the lines taken are not kept apart from those of the
// line being scanned: that would cost every line, and a line that stops the
// scan part way is rare.
bool ScanPlainLines(const char* first, const char* linesEnd, const char* blockEnd, std::int32_t maxLines,
                    PlainLines& taken, PlainValues& v) {
  // The mapped resolution digit, -1 where ParseRecord would report it.
  static constexpr std::int8_t Resolution[10] = {0, -1, 1, -1, -1, 2, -1, 3, -1, -1};
  // A field inside the window once its offset is added: the sum is checked
  // in 64 bits, where AddOffset's holding at the 32-bit limits never matters
  // (a held sum lies outside the window).
  const std::int64_t xLo = std::int64_t{XYMin} - XOffset, yLo = std::int64_t{XYMin} - YOffset;
  const std::uint64_t xySpan = static_cast<std::uint64_t>(std::int64_t{XYMax} - XYMin);
  // X and Y in registers; W, H and A, rarely in a record, stay in `v`.
  std::int64_t x = v.x, y = v.y;
  // One field of designator c, number n and last digit `last` into the
  // values; false where ParseRecord would report it.
  auto takeField = [&](char c, std::int32_t n, char last) {
    if (c == 'A') {
      v.a = n * 6;
      return n * 6 <= AMax;
    }
    const std::int32_t q = Resolution[last - '0'];
    const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) / 10 * 4) + q;
    if (c == 'X') {
      x = value;
      return q >= 0 && static_cast<std::uint64_t>(value - xLo) <= xySpan;
    }
    if (c == 'Y') {
      y = value;
      return q >= 0 && static_cast<std::uint64_t>(value - yLo) <= xySpan;
    }
    (c == 'W' ? v.w : v.h) = value;
    return q >= 0 && static_cast<std::uint32_t>(value - WHMin) <= static_cast<std::uint32_t>(WHMax - WHMin);
  };
  const char* lineStart = first;  // of the line being scanned
  bool atLineEnd = true;
  while (taken.lines < maxLines && lineStart < linesEnd) {
    const char* p = lineStart;
    std::int32_t lineRecords = 0;
    bool plain = true;
    while (p < blockEnd && IsDesignator(*p)) {
      char c = *p;
      do {
        ++p;
        std::int32_t n = 0;
        const std::size_t digits = PlainField(p, blockEnd, n);
        // No field, a sixth digit, or the text ends in it: not plain. A sign
        // or anything else after the digits ends the record below.
        if (digits == 0) {
          plain = false;
          break;
        }
        p = Advance(p, digits);
        plain = takeField(c, n, p[-1]);
        if (!plain) break;
        c = *p;
      } while (IsDesignator(c));
      if (!plain || c != ';') {
        plain = false;
        break;
      }
      ++p;
      ++lineRecords;
    }
    atLineEnd = p == lineStart;  // nothing of the line taken into the values
    // The line end: LF, CR LF, or a CR and then anything but LF, with at most
    // 255 characters before it (a longer line is cut by the reader). A CR last
    // in the block may have its LF in the next one: left to the reader.
    if (!plain || p == blockEnd || p - lineStart > 255) break;
    if (*p == '\n') {
      ++p;
    } else if (*p == '\r' && p + 1 < blockEnd) {
      p = Advance(p, p[1] == '\n' ? 2 : 1);
    } else {
      break;
    }
    atLineEnd = true;
    taken.records += lineRecords;
    ++taken.lines;
    lineStart = p;
  }
  taken.bytes = static_cast<std::size_t>(lineStart - first);
  v.x = x;
  v.y = y;
  return atLineEnd;
}

}  // namespace

PlainLines TakePlainLines(std::string_view block, std::int32_t maxLines) {
  const PlainValues start = {std::int64_t{CurrentRecord.X} - XOffset, std::int64_t{CurrentRecord.Y} - YOffset,
                             CurrentRecord.W, CurrentRecord.H, CurrentRecord.A};
  PlainValues v = start;
  PlainLines taken;
  const char* const first = block.data();
  const char* const blockEnd = first + block.size();
  // Only lines whose end is in the block: after the last LF, or the last CR
  // with a byte after it.
  const char* linesEnd = blockEnd;
  while (linesEnd > first && ((linesEnd[-1] != '\n' && linesEnd[-1] != '\r') ||
                              (linesEnd[-1] == '\r' && linesEnd == blockEnd))) {
    --linesEnd;
  }
  if (!ScanPlainLines(first, linesEnd, blockEnd, maxLines, taken, v)) {
    // Stopped inside a line that is not plain, with fields of it taken: the
    // values again from the lines before it alone.
    v = start;
    const std::int32_t lines = taken.lines;
    taken = {};
    if (lines > 0) ScanPlainLines(first, linesEnd, blockEnd, lines, taken, v);
  }
  if (taken.lines > 0) {
    // As AddOffset leaves a plain field: the sum, inside the window.
    CurrentRecord.X = static_cast<std::int16_t>(v.x + XOffset);
    CurrentRecord.Y = static_cast<std::int16_t>(v.y + YOffset);
    CurrentRecord.W = static_cast<std::int16_t>(v.w);
    CurrentRecord.H = static_cast<std::int16_t>(v.h);
    CurrentRecord.A = static_cast<std::int16_t>(v.a);
    // As the last ParseRecord call of a line leaves them: it found the line empty.
    recordClamped = false;
    EndOfData = false;
    LineDone = true;
  }
  return taken;
}
