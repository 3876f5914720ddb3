// plate.h - the plate picture of kestrel-status --serve: a job's flashes as
// kestrel-preview draws them (each its aperture rectangle, W along X and H
// along Y, turned about its centre by its angle, at its stage position, Y
// up, inside the stage's outline), in job order, so that the exposures made
// so far are a prefix: drawn filled over the outline of every flash.
//
// Drawn once per data file: each flash's path data is made once, and a
// picture or an update is a slice of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/pattern_check.h"

struct Plate {
  std::string file;             // the data file drawn
  CheckOptions options;         // as the job ran it: mirror, offset, range
  std::uint64_t fileSize = 0;   // the data file as it was drawn, to see it change
  std::int64_t fileModifiedNs = 0;
  std::int32_t flashes = 0;
  std::string paths;               // every flash's subpath, in job order
  std::vector<std::uint32_t> at;   // flash k's subpath starts at at[k]; at[flashes] ends the last
  std::vector<std::int16_t> centres;  // x, y of each flash, counts
  std::string outline;          // the picture up to the layer of the flashes made
};

// Runs the checker's job on the file with the job's options (virtual time,
// the machine left out) and draws it. False, with `why` in words, when the
// file cannot be read.
bool BuildPlate(const std::string& file, const CheckOptions& options, Plate& plate, std::string& why);

// The picture with the first `made` flashes filled and the last of them marked.
std::string PlateSvg(const Plate& plate, std::int32_t made);
// Path data of flashes [from, to), to add to the filled layer.
std::string_view PlatePaths(const Plate& plate, std::int32_t from, std::int32_t to);
