// layout_frame.cpp - the layout's frame read from the converter's header,
// and a stage coordinate mapped back into the layout's units.
#include "check/layout_frame.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The lines kestrel-fracture writes, as they stand in the file.
constexpr std::string_view ConverterLine = "\" Pattern data written by kestrel-fracture";
constexpr std::string_view UnitPrefix = "\" Database unit: ";
constexpr std::string_view PlacementPrefix = "\" Placement: layout origin at X ";

// Past these the map below could leave 128 bits; the converter writes
// nothing near them (its scale's denominator stays within 2^36).
constexpr std::int64_t MaxCountsNum = std::int64_t{1} << 62;
constexpr std::int64_t MaxCountsDen = std::int64_t{1} << 40;
// A placement printed in inches is exact only while it is exact as a double.
constexpr std::int64_t MaxOrigin = std::int64_t{1} << 53;

// A header is a few lines; a file that starts otherwise is not one.
constexpr std::size_t MaxHeaderLines = 64;
constexpr std::size_t MaxHeaderLine = 255;

std::string ShortestText(double v) {
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Takes `word` off the front of `s`.
bool Take(std::string_view& s, std::string_view word) {
  if (s.substr(0, word.size()) != word) return false;
  s.remove_prefix(word.size());
  return true;
}

bool TakeInt(std::string_view& s, std::int64_t& v) {
  const std::from_chars_result r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr == s.data()) return false;
  s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()));
  return true;
}

bool TakePositive(std::string_view& s, double& v) {
  const std::from_chars_result r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr == s.data() || !std::isfinite(v) || !(v > 0)) return false;
  s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()));
  return true;
}

// "1.25000" inches as whole counts; false unless exactly a whole count.
bool TakeInchesAsCounts(std::string_view& s, std::int64_t& counts) {
  const bool negative = Take(s, "-");
  std::int64_t whole = 0;
  if (s.empty() || s.front() < '0' || s.front() > '9' || !TakeInt(s, whole)) return false;
  if (whole > MaxOrigin || !Take(s, ".")) return false;
  std::int64_t hundredThousandths = whole * 100000;
  int digits = 0;
  for (; digits < 5 && !s.empty() && s.front() >= '0' && s.front() <= '9'; ++digits) {
    static constexpr std::int64_t Place[5] = {10000, 1000, 100, 10, 1};
    hundredThousandths += (s.front() - '0') * Place[digits];
    s.remove_prefix(1);
  }
  // 0.00001 inch is 1/25 count.
  if (digits != 5 || hundredThousandths % 25 != 0) return false;
  counts = hundredThousandths / 25 * (negative ? -1 : 1);
  return counts >= -MaxOrigin && counts <= MaxOrigin;
}

bool ReadUnitLine(std::string_view s, LayoutFrame& f) {
  return Take(s, UnitPrefix) && TakePositive(s, f.MetersPerDb) && Take(s, " m = ") && TakeInt(s, f.CountsNum) &&
         Take(s, "/") && TakeInt(s, f.CountsDen) && Take(s, " count (") && TakePositive(s, f.UserUnitsPerDb) &&
         Take(s, " user unit)") && s.empty() && f.CountsNum > 0 && f.CountsNum <= MaxCountsNum &&
         f.CountsDen > 0 && f.CountsDen <= MaxCountsDen;
}

bool ReadPlacementLine(std::string_view s, LayoutFrame& f) {
  return Take(s, PlacementPrefix) && TakeInchesAsCounts(s, f.OriginX) && Take(s, ", Y ") &&
         TakeInchesAsCounts(s, f.OriginY) && Take(s, " inch") && (s.empty() || s == " (centred)");
}

__int128 FloorDiv(__int128 a, __int128 b) {
  __int128 q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

}  // namespace

std::string DatabaseUnitLine(double metersPerDb, double userUnitsPerDb, std::int64_t countsNum,
                             std::int64_t countsDen) {
  return std::string(UnitPrefix.substr(1)) + ShortestText(metersPerDb) + " m = " + std::to_string(countsNum) + "/" +
         std::to_string(countsDen) + " count (" + ShortestText(userUnitsPerDb) + " user unit)";
}

FrameRead LayoutFrameOf(const std::vector<std::string>& headerLines) {
  FrameRead read;
  if (headerLines.empty() || headerLines.front() != ConverterLine) {
    read.Why = "has no header of kestrel-fracture";
    return read;
  }
  const std::string* unit = nullptr;
  const std::string* placement = nullptr;
  for (const std::string& line : headerLines) {
    if (line.starts_with(UnitPrefix)) unit = &line;
    if (line.starts_with(PlacementPrefix)) placement = &line;
  }
  if (unit == nullptr) {
    read.Found = FrameFound::NoUnit;
    read.Why = "names no database unit in its header (an older kestrel-fracture wrote it: convert the layout again)";
    return read;
  }
  read.Found = FrameFound::Unreadable;
  if (!ReadUnitLine(*unit, read.Frame)) {
    read.Why = "has a database unit in its header that does not read as kestrel-fracture writes it";
    return read;
  }
  if (placement == nullptr || !ReadPlacementLine(*placement, read.Frame)) {
    read.Why = "has no placement in its header that reads back exactly as a whole count";
    return read;
  }
  read.Found = FrameFound::Found;
  return read;
}

FrameRead ReadLayoutFrame(std::string_view path) {
  const std::string name(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) {
    FrameRead read;
    read.Why = "is not a regular file, so its header is not read ahead of the job";
    return read;
  }
  std::vector<std::string> lines;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    std::string line;
    for (int c = std::fgetc(f); c != EOF && lines.size() < MaxHeaderLines; c = std::fgetc(f)) {
      if (c != '\n') {
        if (line.size() > MaxHeaderLine) break;
        line += static_cast<char>(c);
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.starts_with('"')) break;
      lines.push_back(line);
      line.clear();
    }
    std::fclose(f);
  }
  return LayoutFrameOf(lines);
}

bool LayoutCoordinate(const LayoutFrame& frame, std::int64_t v, std::int64_t origin, std::int64_t grid,
                      std::int32_t& out) {
  // (v / grid - origin) * den / num, rounded: floor((2n + q) / 2q) with
  // n = (v - origin * grid) * den and q = grid * num.
  const __int128 n = (static_cast<__int128>(v) - static_cast<__int128>(origin) * grid) * frame.CountsDen;
  const __int128 q = static_cast<__int128>(grid) * frame.CountsNum;
  const __int128 d = FloorDiv(2 * n + q, 2 * q);
  if (d < INT32_MIN || d > INT32_MAX) return false;
  out = static_cast<std::int32_t>(d);
  return true;
}
