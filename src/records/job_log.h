// job_log.h - the job log "KESTREL.LOG": one entry per job, appended across
// jobs and runs, with the job's options, its program errors and its totals.
#pragma once

#include "datafile/file_slot.h"
#include "host/dos.h"

// Opens the log for appending (creating it when that fails) and writes the
// job header (with the mirror image, a widened range and an X-Y offset when
// the job has them). A log that cannot be opened is reported once; the job runs on.
void OpenJobLog(FileSlot& log);
// The totals block, to the console or to the log.
void WriteJobTotals(host::TextFile& out);
// The job-ended lines, then the close. Nothing when the log is not open.
void CloseJobLog(FileSlot& log);
