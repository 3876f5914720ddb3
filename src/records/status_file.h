// status_file.h - the network status file: which data file the pattern
// generator is working on, how far the job is and whether it runs, published
// for other stations in two 128-byte records under byte-range locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/dos.h"
#include "host/str.h"

// The identification text fixed at build time; characters 17 to 20 name the
// status file.
constexpr std::string_view IdentificationText = "Zelvanorquemat #1600-Jun-93    ";

constexpr std::uint32_t StatusRecordSize = 128;  // bytes per record
constexpr std::uint32_t StatusFileSize = 256;    // the file never grows beyond this
constexpr std::size_t StatusNameMax = 127;       // characters of the name record 0 holds

// What the program adds in record 1's spare bytes, so that other stations
// can tell a finished job from an aborted one and a suspended one from a
// stalled one. A reader that knows only the three fields before them reads
// the file as before: they stay where they were, and the spare bytes of a
// file without these facts stay zero.
enum class StatusJobState : std::uint8_t {
  None = 0,       // no facts: a file of the plain layout
  Started = 1,    // the job start, before its first exposure
  Running = 2,
  Suspended = 3,  // held by ^S
  Ended = 4,
};
enum class StatusJobEnd : std::uint8_t {
  None = 0,
  Complete = 1,      // its data ended ("$" or the end of the file)
  Aborted = 2,       // by ^C
  Failed = 3,        // a read error for good, or an error while closing
  ProgramEnded = 4,  // the program ended during the job (EndText says how)
};
constexpr std::uint32_t StatusPeriodsUnknown = 0xFFFFFFFF;
constexpr std::size_t StatusEndTextMax = 31;

struct StatusJobFacts {
  StatusJobState State = StatusJobState::None;
  StatusJobEnd End = StatusJobEnd::None;
  std::int64_t StartMs = 0;    // wall clock at the job start, ms since 1970 UTC
  std::int64_t WrittenMs = 0;  // wall clock at this write
  std::uint32_t ElapsedPeriods = 0;  // machine time from the job start to this write, timer periods
  std::uint32_t LeftPeriods = StatusPeriodsUnknown;           // the time model's time still to come
  std::uint32_t LongestRecordPeriods = StatusPeriodsUnknown;  // the longest one record takes by it
  // The job's settings, so that a reader can draw the plate as it is written.
  std::int32_t XOffset = 0, YOffset = 0;  // counts
  std::uint8_t Mirrored = 0;
  std::uint8_t RangePercent = 0;
  std::int16_t JobNumber = 0;
  Str<StatusEndTextMax> EndText;  // for ProgramEnded: "signal 15", "terminal closed", ...
};

// The in-memory image of record 1. Written to the file by EncodeProgressRecord,
// little-endian and field by field, never by copying this struct.
struct StatusProgressRecord {
  std::int32_t ExposuresDone = 0;   // exposures made so far in the current job
  std::int32_t ExposuresTotal = 0;  // counted by the E command for this file, else 0
  std::uint8_t JobActive = 0;       // 1 after the first exposure, 0 at job start and end
  StatusJobFacts Facts;             // in the spare bytes
};
extern StatusProgressRecord StatusProgress;

// Foreground only; the tick never touches the status file.
struct StatusFileState {
  bool Active = false;         // the file is open and the last status operation succeeded
  PathText Path;               // full name of the status file
  host::RecordFile RecordFile;
  std::int16_t LastError = 5;  // DOS code of the last status operation
};
extern StatusFileState StatusFile;

// LastError when KSL_NET names a place that is not on a network file system
// (and KSL_NET_LOCAL=1 does not allow a local disk).
constexpr std::int16_t NotNetworkDrive = 300;

void OpenStatusFile(StatusFileState& sf);
void PublishJobStart(StatusFileState& sf, std::string_view dataFileName);
void PublishProgress(StatusFileState& sf, std::int32_t count);
// The machine times the next write carries: elapsed since the job start, the
// time model's time still to come and the longest a record takes by it
// (timer periods; StatusPeriodsUnknown where not known).
void NoteStatusJobTimes(std::uint32_t elapsed, std::uint32_t left, std::uint32_t longest);
// The job end, and how it ended (for ProgramEnded, `text` says how).
void PublishJobEnd(StatusFileState& sf, StatusJobEnd how = StatusJobEnd::Complete,
                   std::string_view text = {});
// The job held by ^S (true) and going on again (false): record 1 with the
// state, at those two moments.
void PublishJobHeld(StatusFileState& sf, bool held);
void ShowNetworkStatus();

// The E command's count, kept for the file it was counted for: a job start on
// that file publishes it as the total. Selecting another data file clears it.
void SetCountedTotal(std::string_view dataFileName, std::int32_t total);
void ClearCountedTotal();
// The counted total when the E command counted this file; false otherwise.
bool CountedTotalOf(std::string_view dataFileName, std::int32_t& total);

// Up to three immediate requests, and again three after each of up to eight
// timer periods; true as soon as one succeeds.
bool LockStatusRecords(host::RecordFile& file, std::uint16_t first, std::uint16_t count);
bool UnlockStatusRecords(host::RecordFile& file, std::uint16_t first, std::uint16_t count);
// One request for bytes 128 * first .. 128 * (first + count) - 1.
bool SetRecordLock(bool lock, host::RecordFile& file, std::uint16_t first, std::uint16_t count);

// --- the file's byte layout, shared with the status reader ------------------
// KSL_NET as it stands (no separator added) + "KSL_" + "1600" + ".NET", not expanded.
PathText StatusFileName();
// The same, refused with 3 (path not found) when it would be longer than 255
// characters: a cut name is a file no reader looks at.
int StatusFileName(PathText& name);
// Record 0: length byte, at most 127 characters of the name, zeros.
void EncodeNameRecord(std::string_view name, std::uint8_t (&record)[StatusRecordSize]);
// Record 1: done and total as little-endian 32-bit, the job byte; then, when
// the facts' state is not None, the facts (see status_record.cpp); zeros.
void EncodeProgressRecord(const StatusProgressRecord& progress,
                          std::uint8_t (&record)[StatusRecordSize]);
// Puts the check value over both records into record 1 when it carries the
// facts; a reader takes the records only when it matches.
void SealStatusRecords(std::uint8_t (&bytes)[StatusFileSize]);

struct StatusSnapshot {
  Str<StatusNameMax> Name;
  StatusProgressRecord Progress;
};
enum class StatusDecode {
  Ok,
  BadLength,    // the name's length byte is beyond the record
  BadSpare,     // spare bytes that are neither zero nor the facts
  BadCheck,     // facts whose check value does not match: a write cut short, or not ours
};
// Reads both records from the file's first 256 bytes, checking the name's
// zero filling, the spare bytes and, with the facts, their check value.
StatusDecode DecodeStatusRecords(const std::uint8_t (&bytes)[StatusFileSize], StatusSnapshot& snapshot);
