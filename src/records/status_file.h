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

// The in-memory image of record 1. Written to the file by EncodeProgressRecord,
// little-endian and field by field, never by copying this struct.
struct StatusProgressRecord {
  std::int32_t ExposuresDone = 0;   // exposures made so far in the current job
  std::int32_t ExposuresTotal = 0;  // counted by the E command for this file, else 0
  std::uint8_t JobActive = 0;       // 1 after the first exposure, 0 at job start and end
  std::uint8_t Spare[119] = {};     // zero in the file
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
void PublishJobEnd(StatusFileState& sf);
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
// Record 1: done and total as little-endian 32-bit, the job byte, zeros.
void EncodeProgressRecord(const StatusProgressRecord& progress,
                          std::uint8_t (&record)[StatusRecordSize]);

struct StatusSnapshot {
  Str<StatusNameMax> Name;
  StatusProgressRecord Progress;
};
// Reads both records from the file's first 256 bytes; false when the name's
// length byte is out of range (not a status file).
bool DecodeStatusRecords(const std::uint8_t (&bytes)[StatusFileSize], StatusSnapshot& snapshot);
