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
  line.set_size(left);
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

// The digits at p, at most 5 and before `end`: how many, with their number in
// v; 0 when there is none or a sixth follows (not plain). Eight characters at
// a time where they are there to read: the field's length varies from record
// to record and a loop on it mispredicts.
inline std::size_t PlainField(const char* p, const char* end, std::int32_t& v) {
  if (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    // Nonzero in each byte that is not a digit ('0' is 0x30, '9' is 0x39); a
    // carry spoils only bytes after the first such byte.
    const std::uint64_t other =
        ((word & (0xF0 * Ones)) ^ (0x30 * Ones)) | (((word + 0x06 * Ones) & (0xF0 * Ones)) ^ (0x30 * Ones));
    const std::size_t digits = other == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(other)) / 8;
    if (digits == 0 || digits > FieldMax) return 0;
    // The digits to the top bytes, the first the most significant, then
    // combined in pairs, fours and eights.
    std::uint64_t n = (word << (8 * (8 - digits))) & (0x0F * Ones);
    n = (n * 2561) >> 8;
    n = ((n & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    n = ((n & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
    v = static_cast<std::int32_t>(n);
    return digits;
  }
  std::size_t digits = 0;
  std::int32_t n = 0;
  for (; p + digits < end && p[digits] >= '0' && p[digits] <= '9'; ++digits) {
    if (digits == FieldMax) return 0;  // a sixth digit
    n = n * 10 + (p[digits] - '0');
  }
  v = n;
  return digits;
}

}  // namespace

PlainLines TakePlainLines(std::string_view block, std::int32_t maxLines) {
  // The mapped resolution digit, -1 where ParseRecord would report it.
  static constexpr std::int8_t Resolution[10] = {0, -1, 1, -1, -1, 2, -1, 3, -1, -1};
  // Kept in scalars, not an array: a stored element read back as a group
  // stalls the loop on every line.
  std::int32_t x = CurrentRecord.X, y = CurrentRecord.Y, w = CurrentRecord.W, h = CurrentRecord.H,
               a = CurrentRecord.A;
  // A field inside the window once its offset is added: the sum is checked
  // in 64 bits, where AddOffset's holding at the 32-bit limits never matters
  // (a held sum lies outside the window).
  const std::int64_t xLo = std::int64_t{XYMin} - XOffset, xHi = std::int64_t{XYMax} - XOffset;
  const std::int64_t yLo = std::int64_t{XYMin} - YOffset, yHi = std::int64_t{XYMax} - YOffset;
  const std::int32_t xOffset = XOffset, yOffset = YOffset;
  PlainLines taken;
  const char* const first = block.data();
  const char* const blockEnd = first + block.size();
  const char* lineStart = first;  // of the line being scanned
  std::int32_t lineRecords = 0;
  while (taken.lines < maxLines && lineStart < blockEnd) {
    // A line of more than 255 characters is cut by the reader: never plain.
    const char* const end = blockEnd - lineStart > 255 ? lineStart + 256 : blockEnd;
    const char* p = lineStart;
    std::int32_t lx = x, ly = y, lw = w, lh = h, la = a;  // the line's, kept when it is plain
    lineRecords = 0;
    bool plain = true;
    while (p < end && IsDesignator(*p)) {
      char c = *p;
      do {
        ++p;
        std::int32_t v = 0;
        const std::size_t digits = PlainField(p, end, v);
        p += digits;
        // No field, a sign, a sixth digit, or the end of the text: not plain.
        // (What follows the digits is no digit.)
        if (digits == 0 || p == end || *p == '+' || *p == '-') {
          plain = false;
          break;
        }
        if (c == 'A') {
          la = v * 6;
          if (la > AMax) plain = false;
        } else {
          const std::int32_t q = Resolution[p[-1] - '0'];
          std::int32_t value = v / 10 * 4 + q;
          if (q < 0) {
            plain = false;
          } else if (c == 'X') {
            if (value < xLo || value > xHi) plain = false;
            lx = static_cast<std::int32_t>(std::int64_t{value} + xOffset);
          } else if (c == 'Y') {
            if (value < yLo || value > yHi) plain = false;
            ly = static_cast<std::int32_t>(std::int64_t{value} + yOffset);
          } else {
            if (value < WHMin || value > WHMax) plain = false;
            (c == 'W' ? lw : lh) = value;
          }
        }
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
    if (!plain || p == end) break;
    // The line end: LF, CR LF, or a CR and then anything but LF. A CR last in
    // the block may have its LF in the next one: left to the reader.
    if (*p == '\n') {
      ++p;
    } else if (*p == '\r' && p + 1 < blockEnd) {
      p += p[1] == '\n' ? 2 : 1;
    } else {
      break;
    }
    x = lx;
    y = ly;
    w = lw;
    h = lh;
    a = la;
    taken.records += lineRecords;
    ++taken.lines;
    lineStart = p;
  }
  taken.bytes = static_cast<std::size_t>(lineStart - first);
  if (taken.lines > 0) {
    CurrentRecord.X = static_cast<std::int16_t>(x);
    CurrentRecord.Y = static_cast<std::int16_t>(y);
    CurrentRecord.W = static_cast<std::int16_t>(w);
    CurrentRecord.H = static_cast<std::int16_t>(h);
    CurrentRecord.A = static_cast<std::int16_t>(a);
    // As the last ParseRecord call of a line leaves them: it found the line empty.
    recordClamped = false;
    EndOfData = false;
    LineDone = true;
  }
  return taken;
}
