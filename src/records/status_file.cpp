// status_file.cpp - publishes job progress in the network status file.
//
// This program is the file's only writer (the deny-write open refuses others);
// readers on other stations lock the bytes they read. Each write holds a lock
// over exactly the records it writes, taken just before and released just
// after, so a reader never sees a half-written record. A lock that three
// immediate requests cannot get is asked for again after each of a few timer
// periods, so a reader that happens to hold it for a moment never ends the
// feature. Every failure is silent and turns the feature off for the rest of
// the run; the N command shows it.
#include "records/status_file.h"

#include "console/errors.h"
#include "records/status_file_testing.h"
#include "console/format.h"
#include "datafile/directory.h"
#include "host/pc.h"
#include "host/runtime.h"
#include "state/job_state.h"
#include "state/range.h"

StatusProgressRecord StatusProgress;
StatusFileState StatusFile;

namespace {

bool NetworkTestOverride = false;

// The E command's count and the expanded name of the file it was counted for.
bool HaveCountedTotal = false;
PathText CountedName;
std::int32_t CountedTotal = 0;

constexpr int LockAttempts = 3;
// Rounds of LockAttempts after the first, each one timer period (2.5 ms at
// the job's 400 Hz) after the last: at most 20 ms in all.
constexpr int LockRetryRounds = 8;
constexpr std::string_view FeatureText[2] = {"OFF", "ON "};

// Both records as last written: a write of record 1 alone seals it with
// record 0 as it stands in the file.
std::uint8_t Records[2][StatusRecordSize];
std::uint8_t (&Block())[StatusFileSize] { return *reinterpret_cast<std::uint8_t(*)[StatusFileSize]>(Records); }

// Record 1 from StatusProgress, stamped with the time of this write.
const void* FillProgressRecord() {
  if (StatusProgress.Facts.State != StatusJobState::None) StatusProgress.Facts.WrittenMs = host::WallClockMs();
  EncodeProgressRecord(StatusProgress, Records[1]);
  SealStatusRecords(Block());
  return Records[1];
}

// KSL_NET_LOCAL=1 lets a single station keep its status file on a local disk
// (for a shop that serves the status page from the machine's own PC).
bool LocalDiskAllowed() { return host::GetEnv("KSL_NET_LOCAL").view() == "1"; }

bool IsNetworkLocation(std::string_view path) {
  return NetworkTestOverride || LocalDiskAllowed() || IsNetworkDrive(path);
}

// Positions the file at a record; a failure turns the feature off.
bool SeekRecord(StatusFileState& sf, std::uint32_t record) {
  sf.LastError = static_cast<std::int16_t>(sf.RecordFile.Seek(record));
  sf.Active = sf.LastError == 0;
  return sf.Active;
}

// Locks the run, takes the records from fill() once the lock is held, writes
// them and unlocks. A lock or unlock that keeps failing counts as error 5.
template <typename Fill>
void LockedWrite(StatusFileState& sf, std::uint16_t first, std::uint16_t count, Fill fill) {
  if (!LockStatusRecords(sf.RecordFile, first, count)) {
    sf.LastError = host::dos::AccessDenied;
    sf.Active = false;
    return;
  }
  const void* records = fill();
  sf.LastError = static_cast<std::int16_t>(sf.RecordFile.Write(records, count));
  if (!UnlockStatusRecords(sf.RecordFile, first, count)) sf.LastError = host::dos::AccessDenied;
  sf.Active = sf.LastError == 0;
}

}  // namespace

void SetNetworkTestOverride(bool on) { NetworkTestOverride = on; }

bool SetRecordLock(bool lock, host::RecordFile& file, std::uint16_t first, std::uint16_t count) {
  const std::uint32_t start = StatusRecordSize * first;
  const std::uint32_t length = StatusRecordSize * count;
  return (lock ? file.Lock(start, length) : file.Unlock(start, length)) == 0;
}

namespace {

// One timer period: a virtual one in virtual time.
void WaitOnePeriod() {
  // After a fault the tick may be held by the code the fault interrupted.
  if (host::HandlingFault()) return;
  const std::uint64_t start = host::TimerPeriods();
  // A wait point returns at once when a tick came since the last one.
  for (int pass = 0; pass < 4 && host::TimerPeriods() == start; ++pass) host::WaitPoint();
}

bool SetWithRetry(bool lock, host::RecordFile& file, std::uint16_t first, std::uint16_t count) {
  for (int round = 0; round <= LockRetryRounds; ++round) {
    if (round > 0) WaitOnePeriod();
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
      if (SetRecordLock(lock, file, first, count)) return true;
    }
  }
  return false;
}

}  // namespace

bool LockStatusRecords(host::RecordFile& file, std::uint16_t first, std::uint16_t count) {
  return SetWithRetry(true, file, first, count);
}

bool UnlockStatusRecords(host::RecordFile& file, std::uint16_t first, std::uint16_t count) {
  return SetWithRetry(false, file, first, count);
}

void OpenStatusFile(StatusFileState& sf) {
  if (sf.RecordFile.IsOpen()) sf.RecordFile.Close();
  sf.Active = false;
  sf.LastError = host::dos::AccessDenied;
  PathText name;
  int refused = StatusFileName(name);
  if (refused == 0) refused = host::ExpandPath(name, sf.Path);
  if (refused != 0) {
    // Too long to hold: the feature stays off, and N shows why.
    sf.Path.clear();
    sf.LastError = static_cast<std::int16_t>(refused);
    return;
  }
  if (!IsNetworkLocation(sf.Path)) {
    // The code the message table has for exactly this. Without KSL_NET the
    // feature is simply not set up: 5 stays, the value before any open.
    if (!host::GetEnv("KSL_NET").empty()) sf.LastError = NotNetworkDrive;
    return;
  }

  int code = sf.RecordFile.OpenDenyWrite(sf.Path, StatusRecordSize);
  if (code != 0) {
    // Usually the first run: the file does not exist yet. Another writer
    // holding it makes the create fail too, so its file is never truncated.
    code = sf.RecordFile.Create(sf.Path);
    if (code == 0) code = sf.RecordFile.OpenDenyWrite(sf.Path, StatusRecordSize);
  }
  sf.LastError = static_cast<std::int16_t>(code);
  sf.Active = code == 0;
}

void PublishJobStart(StatusFileState& sf, std::string_view dataFileName) {
  const PathText name = dataFileName;
  if (!sf.Active) return;

  StatusProgress = StatusProgressRecord{};
  const PathText full = host::ExpandPath(name);
  if (HaveCountedTotal && full == CountedName) StatusProgress.ExposuresTotal = CountedTotal;
  StatusJobFacts& facts = StatusProgress.Facts;
  facts.State = StatusJobState::Started;
  facts.StartMs = host::WallClockMs();
  facts.Mirrored = Mirrored ? 1 : 0;
  facts.XOffset = XOffset;
  facts.YOffset = YOffset;
  facts.RangePercent = static_cast<std::uint8_t>(XYRangePercent);
  facts.JobNumber = Counters.JobNumber;
  // Other stations read the name in the PC character set, as the screen shows it.
  EncodeNameRecord(ScreenName(full), Records[0]);

  if (!SeekRecord(sf, 0)) return;
  LockedWrite(sf, 0, 2, [] {
    FillProgressRecord();
    return static_cast<const void*>(Records);
  });
}

void NoteStatusJobTimes(std::uint32_t elapsed, std::uint32_t left, std::uint32_t longest) {
  StatusProgress.Facts.ElapsedPeriods = elapsed;
  StatusProgress.Facts.LeftPeriods = left;
  StatusProgress.Facts.LongestRecordPeriods = longest;
}

void PublishProgress(StatusFileState& sf, std::int32_t count) {
  // The job loop calls this only while the feature is on; a call after a
  // failure must not let a good seek turn the feature back on.
  if (!sf.Active) return;
  if (count == StatusProgress.ExposuresDone) return;
  StatusProgress.ExposuresDone = count;
  StatusProgress.JobActive = 1;
  StatusProgress.Facts.State = StatusJobState::Running;

  if (!SeekRecord(sf, 1)) return;
  LockedWrite(sf, 1, 1, FillProgressRecord);
}

void PublishJobHeld(StatusFileState& sf, bool held) {
  if (!sf.Active) return;
  const bool going = StatusProgress.JobActive != 0;
  StatusProgress.Facts.State =
      held ? StatusJobState::Suspended : (going ? StatusJobState::Running : StatusJobState::Started);
  if (!SeekRecord(sf, 1)) return;
  LockedWrite(sf, 1, 1, FillProgressRecord);
}

void PublishJobEnd(StatusFileState& sf, StatusJobEnd how, std::string_view text) {
  if (!sf.Active) return;
  if (!SeekRecord(sf, 1)) return;
  StatusJobFacts& facts = StatusProgress.Facts;
  facts.State = StatusJobState::Ended;
  facts.End = how;
  facts.EndText = text.substr(0, StatusEndTextMax);
  facts.LeftPeriods = 0;
  LockedWrite(sf, 1, 1, [] {
    StatusProgress.JobActive = 0;
    return FillProgressRecord();
  });
}

void SetCountedTotal(std::string_view dataFileName, std::int32_t total) {
  CountedName = host::ExpandPath(dataFileName);
  CountedTotal = total;
  HaveCountedTotal = true;
  StatusProgress.ExposuresTotal = total;
}

void ClearCountedTotal() {
  HaveCountedTotal = false;
  CountedName.clear();
  CountedTotal = 0;
}

bool CountedTotalOf(std::string_view dataFileName, std::int32_t& total) {
  if (!HaveCountedTotal || host::ExpandPath(dataFileName) != CountedName) return false;
  total = CountedTotal;
  return true;
}

void ShowNetworkStatus() {
  host::TextFile& out = host::ConsoleOutput();
  // KSL_NET as it stands: on this system an upper-cased path names another directory.
  PathText net;
  if (host::GetEnv("KSL_NET", net) != 0) {
    out.WriteLn("   Network path   : (longer than 255 characters)");
  } else {
    out.WriteLn(Text("   Network path   : ") + ScreenName(net));
  }
  out.WriteLn(Text("   Status file    : ") + ScreenName(StatusFile.Path));
  out.WriteLn(Text("   Status feature : ") + FeatureText[StatusFile.Active ? 1 : 0]);
  const auto code = static_cast<std::uint16_t>(StatusFile.LastError);
  out.WriteLn(Text("   Last DOS error : ") + IntToText(StatusFile.LastError, 0) + " [" +
              DosErrorText(code) + "]");
  out.TakeResult();
}
