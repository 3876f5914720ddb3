// job_view.h - what a status file says about the machine's job, in the words
// and figures other stations show: kestrel-status's line, the page and the
// JSON of kestrel-status --serve.
#pragma once

#include <cstdint>
#include <string>

#include "kestrel-status/job_time_model.h"
#include "records/status_file.h"

struct JobView {
  std::string file;        // the data file, as UTF-8 with control codes as "?" ("" none)
  std::int32_t done = 0;
  std::int32_t total = 0;  // 0: not counted
  // "started", "running", "suspended", "ended", or for a file of the plain
  // layout "running" and "not running".
  std::string state;
  std::string end;         // when ended: "complete", "aborted", "error", "program ended"; else ""
  std::string endText;     // for "program ended": how ("signal 15", ...)
  bool facts = false;      // the file carries the job's facts (start, end, times)
  std::int64_t startMs = 0, changedMs = 0;  // wall clock, ms since 1970
  bool haveElapsed = false;
  std::uint64_t elapsedPeriods = 0;  // machine time since the job's start, now
  bool haveLeft = false;
  std::uint64_t leftPeriods = 0;     // the time model's time still to come, now
  bool stalled = false;    // running with no change for longer than a record takes
  bool mirrored = false;
  std::int32_t xOffset = 0, yOffset = 0;  // counts
  std::uint8_t rangePercent = 0;
};

// The view at `nowMs`: between writes a running job's elapsed time grows
// and its time left shrinks by the wall time since the last write. `model`
// (the reader's own run of the data file) gives the time left of a file
// without the facts, when it is readable here.
JobView ViewOf(const StatusSnapshot& s, const JobTimeModel& model, std::int64_t nowMs);

// The data file the status file names, shown: UTF-8, control codes as "?".
std::string ShownFileName(const StatusSnapshot& s);
// The same as a name this system opens.
std::string OpenableFileName(const StatusSnapshot& s);

// "14:02:11", or "2024-03-05 14:02:11" on another day than `nowMs`'s.
std::string StampText(std::int64_t ms, std::int64_t nowMs);
// "running since 14:02:11", "ended: complete at ...", "ended by ^C at ...".
std::string StateText(const JobView& v, std::int64_t nowMs);
