// pattern_file.h - flashes written as a pattern data file, and read back
// through the program's own job loop.
//
// The file is the machine's ordinary input: a header of comment lines, one
// record per line with only the fields that change (the first record sets
// X, Y, W, H and A), "$" at the end, CR LF line ends. Every value is a whole
// count, so every field is exact: a count c is the field of c div 4
// thousandths followed by the digit 0, 2, 5 or 7 for c mod 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check/pattern_check.h"
#include "fracture/flashes.h"
#include "fracture/geometry.h"

namespace fracture {

// The numeric field of a count of X, Y, W or H (0 .. 99999 counts / 2.5).
std::string CountField(std::int64_t counts);

// The numeric field of an angle in counts (a multiple of 6).
std::string AngleField(std::int64_t counts);

// Comment lines at the top of the file, each written after a double quote;
// a line longer than the limit is cut.
struct PatternHeader {
  std::vector<std::string> lines;
};

// Largest text of one header line (the data line limit is 255).
inline constexpr std::size_t HeaderLineMax = 120;

// False when a flash lies outside the stage (0 .. 16000 counts) or the
// aperture (1 .. 480 counts, angle 0 .. 535 in steps of 6), with nothing
// written; or when out fails.
bool WritePatternFile(std::FILE* out, const PatternHeader& header, const std::vector<Flash>& flashes,
                      const std::vector<std::uint32_t>& order, std::string& error);

// The flashes of a pattern file as the job loads them, read by the job loop
// with the machine left out (as kestrel-check --records).
// At most `max_flashes` are kept; past them too_many is set and the rest are
// read but not kept.
struct PatternRead {
  CheckResult check;
  std::vector<Flash> flashes;
  bool too_many = false;
};
PatternRead ReadPatternFlashes(std::string_view path, std::size_t max_flashes = SIZE_MAX);

// A flash as a ring in half counts (a flash of odd width has its edges half
// way between counts): upright, or turned counter-clockwise about its centre
// by A / 6 degrees, corners rounded to the nearest half count.
Ring FlashRing(const Flash& flash);

}  // namespace fracture
