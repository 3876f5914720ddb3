// job_time.h - the machine time still to come of the running job: the
// program's own time model of the records still to come (the ticks each
// PositionAndFlash costs, motion/move_cost), corrected by how the job has run
// so far. The rows below the screen and the status file carry this one figure.
#pragma once

#include <cstdint>

#include "motion/move_cost.h"
#include "state/record.h"

// The desired registers LoadTargets sets from a record, mirror-imaged when asked.
MoveTarget TargetsOf(const FlashRecord& record, bool mirrored);

// At the job's start.
void StartJobTime();
// After the initial aperture: models every record of the data file from the
// machine's state now, with the job's mirror, offset and range, and starts
// timing the records from here.
void ModelJobRecords();
// After each exposure, with its targets still loaded: its share of the model.
void TimeExposure();
// ^S holds the job (true) and lets it go on (false): held time is no pace.
void HoldJobTime(bool held);

// Timer periods still to come; false while not known (the file could not be
// modelled, or no exposure has been made yet to correct the model by).
bool JobTimeLeft(std::uint64_t& periods);
// The longest one record takes by the corrected model; false when not known.
bool LongestRecordTime(std::uint64_t& periods);
// The status file's next write carries the elapsed machine time, the time
// left and the longest record.
void NoteJobTimesForStatus();
