// pattern_file.cpp - the pattern file writer and the read-back through the
// job loop.
#include "kestrel-fracture/pattern_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "fracture/verify.h"
#include "motion/flash_outline.h"
#include "state/units.h"

namespace fracture {

namespace {

constexpr char ResolutionDigit[4] = {'0', '2', '5', '7'};

bool Put(std::FILE* out, const std::string& s, std::string& error) {
  errno = 0;
  if (std::fwrite(s.data(), 1, s.size(), out) == s.size()) return true;
  error = errno != 0 ? std::strerror(errno) : "write failed";
  return false;
}

bool FitsMachine(const Flash& f) {
  return f.x >= XYBaseMin && f.x <= XYBaseMax && f.y >= XYBaseMin && f.y <= XYBaseMax && f.w >= WHMin &&
         f.w <= WHMax && f.h >= WHMin && f.h <= WHMax && f.a >= AMin && f.a <= AMax && f.a % 6 == 0;
}

struct Collected {
  PatternRead* read;
  std::size_t max;
};

void CollectTargets(void* context, const FlashTargets& t) {
  Collected& c = *static_cast<Collected*>(context);
  if (c.read->flashes.size() < c.max) {
    c.read->flashes.push_back({t.xdes, t.ydes, t.wdes, t.hdes, t.ades});
  } else {
    c.read->too_many = true;
  }
}

}  // namespace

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
    line.append(text, 0, HeaderLineMax);
    line += "\r\n";
    if (!Put(out, line, error)) return false;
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
    if (line.empty()) line = "X" + CountField(f.x);  // the same flash again
    line += ";\r\n";
    if (!Put(out, line, error)) return false;
    last = f;
    first = false;
  }
  if (!Put(out, "$\r\n", error)) return false;
  return true;
}

PatternRead ReadPatternFlashes(std::string_view path, std::size_t max_flashes) {
  PatternRead read;
  Collected collected{&read, max_flashes};
  CheckOptions options;
  options.File = path;
  CheckOutput output;
  output.Context = &collected;
  output.Targets = CollectTargets;
  read.check = RunPatternCheck(options, output);
  return read;
}

Ring FlashRing(const Flash& f) {
  FlashCorner corners[4];
  FlashOutline(f.x, f.y, f.w, f.h, f.a, corners);
  Ring ring;
  for (const FlashCorner& k : corners) ring.push_back({k.x, k.y});
  return ring;
}

}  // namespace fracture
