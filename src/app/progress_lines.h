// progress_lines.h - the lines a taller terminal shows below the 80x25 screen:
// how far the job is, its data file, and the state that changes the mask.
// The screen itself stays as it is; with 25 rows none of this shows.
#pragma once

#include <cstdint>

#include "host/str.h"

// At the prompt: the data file, whether its exposures are counted, the
// offset, range and title state the next job will use, and the last job.
void ShowPromptLines();

// A job: started (at its start stamp), its records about to run (after the
// initial aperture), one update after each exposure, and its end.
void StartJobLines();
void JobRecordsBegin();
void ShowJobLines();
void EndJobLines(bool aborted);
// No job has run yet (a new session in the same process).
void ResetJobLines();

// Timer periods of the 400 Hz tick as a duration h:mm:ss.
Str<16> DurationText(std::uint64_t periods);
