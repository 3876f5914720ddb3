// job_time_model.h - the machine time still to come of a job, from the
// program's own time model run on its data file where this station can read
// it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/str.h"

// The machine time still to come of a job, from the program's own time model
// run on its data file: the timer periods at the start of each exposure.
struct JobTimeModel {
  PathText File;                     // the data file modelled ("" none)
  bool Readable = false;             // the file could be read and run
  std::vector<std::uint64_t> Start;  // periods from the job's start to exposure k's targets
  std::uint64_t Total = 0;           // periods the whole job takes
};
// Models `file` (kept when it is the file already modelled).
void ModelJobTime(std::string_view file, JobTimeModel& model);
// Timer periods still to come after `made` exposures; false when unknown.
bool RemainingPeriods(const JobTimeModel& model, std::int32_t made, std::uint64_t& periods);
