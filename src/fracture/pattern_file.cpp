// pattern_file.cpp - the pattern file writer and the read-back through the
// job loop.
#include "fracture/pattern_file.h"

#include <cmath>

#include "fracture/verify.h"
#include "state/units.h"

namespace fracture {

namespace {

// Converts flashes in whole counts to the text records of a pattern file, and gets flashes back by
// running the job loop over such a file. The writer checks each flash it is about to emit before
// the first byte goes out, then sends header, records and end mark through one helper that reports
// short writes. Reading works by callback: the loop hands over one set of targets at a time and
// they collect in the result's vector.
constexpr char ResolutionDigit[4] = {'0', '2', '5', '7'};

bool Put(std::FILE* out, const std::string& s) { return std::fwrite(s.data(), 1, s.size(), out) == s.size(); }

// The angle has to be a multiple of 6 because AngleField divides by 6 and would drop a remainder.
bool FitsMachine(const Flash& f) {
  return f.x >= XYBaseMin && f.x <= XYBaseMax && f.y >= XYBaseMin && f.y <= XYBaseMax && f.w >= WHMin &&
         f.w <= WHMax && f.h >= WHMin && f.h <= WHMax && f.a >= AMin && f.a <= AMax && f.a % 6 == 0;
}

// The context must be the flash vector that ReadPatternFlashes sets; the cast does not check it.
void CollectTargets(void* context, const FlashTargets& t) {
  static_cast<std::vector<Flash>*>(context)->push_back({t.xdes, t.ydes, t.wdes, t.hdes, t.ades});
}

}  // namespace

// The quarter digit is written even when it is 0, so 8 counts give "20", 7 give "17" and 0 gives
// "0". A zero whole part is left out: 2 counts give "5".
std::string CountField(std::int64_t counts) {
  const std::int64_t magnitude = counts < 0 ? -counts : counts;
  std::string s = counts < 0 ? "-" : "";
  if (magnitude / 4 != 0) s += std::to_string(magnitude / 4);
  s += ResolutionDigit[magnitude % 4];
  return s;
}

std::string AngleField(std::int64_t counts) { return std::to_string(counts / 6); }

bool WritePatternFile(std::FILE* out, const PatternHeader& header, const std::vector<Flash>& flashes,
                      const std::vector<std::uint32_t>& order, std::string& error) {
  for (std::uint32_t i : order) {
    if (!FitsMachine(flashes[i])) {
      const Flash& f = flashes[i];
      error = "flash at " + std::to_string(f.x) + "," + std::to_string(f.y) + " size " + std::to_string(f.w) +
              "x" + std::to_string(f.h) + " counts is outside the stage or the aperture";
      return false;
    }
  }
  std::string line;
  for (const std::string& text : header.lines) {
    line = "\"";
    line.append(text, 0, kHeaderLineMax);
    line += "\r\n";
    if (!Put(out, line)) {
      error = "write failed";
      return false;
    }
  }
  Flash last;
  bool first = true;
  for (std::uint32_t i : order) {
    const Flash& f = flashes[i];
    line.clear();
    if (first || f.x != last.x) line += "X" + CountField(f.x);
    if (first || f.y != last.y) line += "Y" + CountField(f.y);
    if (first || f.w != last.w) line += "W" + CountField(f.w);
    if (first || f.h != last.h) line += "H" + CountField(f.h);
    if (first || f.a != last.a) line += "A" + AngleField(f.a);
    // With all five fields unchanged the record would be empty, so X is repeated to keep one
    // record per flash.
    if (line.empty()) line = "X" + CountField(f.x);  // the same flash again
    line += ";\r\n";
    if (!Put(out, line)) {
      error = "write failed";
      return false;
    }
    // Fields are compared with the record just written, so this must follow the write; after
    // X20Y20W10H10A0 a flash 4 counts to the right is just X30.
    last = f;
    first = false;
  }
  if (!Put(out, "$\r\n")) {
    error = "write failed";
    return false;
  }
  return true;
}

PatternRead ReadPatternFlashes(std::string_view path) {
  PatternRead read;
  CheckOptions options;
  options.File = path;
  CheckOutput output;
  output.Context = &read.flashes;
  output.Targets = CollectTargets;
  read.check = RunPatternCheck(options, output);
  return read;
}

Ring FlashRing(const Flash& f) {
  if (f.a == 0) return FlashRingHalfCounts(f);
  constexpr double Pi = 3.14159265358979323846;
  const double turn = static_cast<double>(f.a) / 6.0 * Pi / 180.0;
  const double c = std::cos(turn), s = std::sin(turn);
  const double hw = static_cast<double>(f.w), hh = static_cast<double>(f.h);  // half sizes in half counts
  const double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  Ring ring;
  for (const auto& k : corners) {
    ring.push_back({2 * f.x + std::llround(k[0] * c - k[1] * s), 2 * f.y + std::llround(k[0] * s + k[1] * c)});
  }
  return ring;
}

}  // namespace fracture
