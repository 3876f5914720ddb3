// status_record.cpp - the status file's name and byte layout, shared by the
// writer and the status reader.
//
// Record 1 beyond its three fields (offsets within the record):
//    9      layout of the facts: 0 none (every spare byte zero), 1 these
//   10      state (StatusJobState)        11      end (StatusJobEnd)
//   12      mirrored (0 or 1)             13      range percent (0..5)
//   14..15  job number                    16..23  start, ms since 1970 UTC
//   24..31  this write, ms since 1970     32..35  elapsed, timer periods
//   36..39  time left, timer periods      40..43  longest record, timer periods
//   44..47  X offset, counts              48..51  Y offset, counts
//   52      length of the end text        53..83  the end text (ASCII)
//   84..123 zero                          124..127 CRC-32 of file bytes 0..251
// All little-endian; periods of 0xFFFFFFFF are unknown. The check value
// covers both records, so a reader never takes one job's name with another
// job's counts.
#include <cstring>

#include "records/status_file.h"

namespace {

// Shifting the unsigned copy gives the same little-endian bytes on any host, negative values
// included: -2 is stored as FE FF FF FF.
void PutInt32(std::uint8_t* at, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  at[0] = static_cast<std::uint8_t>(u);
  at[1] = static_cast<std::uint8_t>(u >> 8);
  at[2] = static_cast<std::uint8_t>(u >> 16);
  at[3] = static_cast<std::uint8_t>(u >> 24);
}

std::uint32_t GetUint32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::int32_t GetInt32(const std::uint8_t* at) { return static_cast<std::int32_t>(GetUint32(at)); }

void PutInt64(std::uint8_t* at, std::int64_t value) {
  const auto u = static_cast<std::uint64_t>(value);
  PutInt32(at, static_cast<std::int32_t>(static_cast<std::uint32_t>(u)));
  PutInt32(at + 4, static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32)));
}

std::int64_t GetInt64(const std::uint8_t* at) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(GetUint32(at)) |
                                   (static_cast<std::uint64_t>(GetUint32(at + 4)) << 32));
}

constexpr std::uint8_t FactsLayout = 1;
constexpr std::size_t FactsAt = 9;        // in record 1
constexpr std::size_t EndTextAt = 52;
constexpr std::size_t CheckAt = 124;      // in record 1
constexpr std::size_t CheckedBytes = StatusRecordSize + CheckAt;

// CRC-32 (the IEEE polynomial, as zlib's), bit by bit: 252 bytes a write.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void EncodeFacts(const StatusJobFacts& f, std::uint8_t* r) {
  r[FactsAt] = FactsLayout;
  r[10] = static_cast<std::uint8_t>(f.State);
  r[11] = static_cast<std::uint8_t>(f.End);
  r[12] = f.Mirrored;
  r[13] = f.RangePercent;
  r[14] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(f.JobNumber));
  r[15] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(f.JobNumber) >> 8);
  PutInt64(r + 16, f.StartMs);
  PutInt64(r + 24, f.WrittenMs);
  PutInt32(r + 32, static_cast<std::int32_t>(f.ElapsedPeriods));
  PutInt32(r + 36, static_cast<std::int32_t>(f.LeftPeriods));
  PutInt32(r + 40, static_cast<std::int32_t>(f.LongestRecordPeriods));
  PutInt32(r + 44, f.XOffset);
  PutInt32(r + 48, f.YOffset);
  r[EndTextAt] = static_cast<std::uint8_t>(f.EndText.size());
  std::memcpy(r + EndTextAt + 1, f.EndText.data(), f.EndText.size());
}

// False when the bytes are not facts this program writes.
bool DecodeFacts(const std::uint8_t* r, StatusJobFacts& f) {
  f = StatusJobFacts{};
  if (r[10] > static_cast<std::uint8_t>(StatusJobState::Ended) || r[10] == 0) return false;
  if (r[11] > static_cast<std::uint8_t>(StatusJobEnd::ProgramEnded)) return false;
  if (r[12] > 1 || r[13] > 5 || r[EndTextAt] > StatusEndTextMax) return false;
  f.State = static_cast<StatusJobState>(r[10]);
  f.End = static_cast<StatusJobEnd>(r[11]);
  f.Mirrored = r[12];
  f.RangePercent = r[13];
  f.JobNumber = static_cast<std::int16_t>(static_cast<std::uint16_t>(r[14] | (r[15] << 8)));
  f.StartMs = GetInt64(r + 16);
  f.WrittenMs = GetInt64(r + 24);
  f.ElapsedPeriods = GetUint32(r + 32);
  f.LeftPeriods = GetUint32(r + 36);
  f.LongestRecordPeriods = GetUint32(r + 40);
  f.XOffset = GetInt32(r + 44);
  f.YOffset = GetInt32(r + 48);
  const std::size_t n = r[EndTextAt];
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = r[EndTextAt + 1 + i];
    if (c < 0x20 || c > 0x7E) return false;
  }
  f.EndText.assign(std::string_view(reinterpret_cast<const char*>(r + EndTextAt + 1), n));
  for (std::size_t i = EndTextAt + 1 + n; i < CheckAt; ++i) {
    if (r[i] != 0) return false;
  }
  return true;
}

}  // namespace

int StatusFileName(PathText& name) {
  PathText dir;
  int code = host::GetEnv("KSL_NET", dir);
  constexpr std::size_t FileNameLength = 12;  // "KSL_" + "1600" + ".NET"
  // A 243-character directory still fits, since 243 + 12 = 255; one of 244 is refused. On either
  // failure name comes back empty.
  if (code == 0 && dir.size() + FileNameLength > PathText::Capacity) code = host::dos::PathNotFound;
  name.clear();
  if (code != 0) return code;
  name = dir;
  name += "KSL_";
  name += IdentificationText.substr(16, 4);
  name += ".NET";
  return 0;
}

PathText StatusFileName() {
  PathText name;
  // The code is dropped here, so a failure shows only as an empty name.
  StatusFileName(name);
  return name;
}

void EncodeNameRecord(std::string_view name, std::uint8_t (&record)[StatusRecordSize]) {
  std::memset(record, 0, sizeof record);
  // A 200-character name is cut to 127, which with the length byte fills the record exactly.
  const std::size_t n = name.size() < StatusNameMax ? name.size() : StatusNameMax;
  record[0] = static_cast<std::uint8_t>(n);
  std::memcpy(record + 1, name.data(), n);
}

void EncodeProgressRecord(const StatusProgressRecord& progress,
                          std::uint8_t (&record)[StatusRecordSize]) {
  std::memset(record, 0, sizeof record);
  PutInt32(record + 0, progress.ExposuresDone);
  PutInt32(record + 4, progress.ExposuresTotal);
  record[8] = progress.JobActive;
  if (progress.Facts.State != StatusJobState::None) EncodeFacts(progress.Facts, record);
}

void SealStatusRecords(std::uint8_t (&bytes)[StatusFileSize]) {
  std::uint8_t* record1 = bytes + StatusRecordSize;
  if (record1[FactsAt] == 0) return;
  PutInt32(record1 + CheckAt, static_cast<std::int32_t>(Crc32(bytes, CheckedBytes)));
}

StatusDecode DecodeStatusRecords(const std::uint8_t (&bytes)[StatusFileSize], StatusSnapshot& snapshot) {
  const std::size_t n = bytes[0];
  if (n > StatusNameMax) return StatusDecode::BadLength;
  snapshot.Name.assign(std::string_view(reinterpret_cast<const char*>(bytes + 1), n));
  for (std::size_t i = 1 + n; i < StatusRecordSize; ++i) {
    if (bytes[i] != 0) return StatusDecode::BadSpare;
  }
  const std::uint8_t* progress = bytes + StatusRecordSize;
  snapshot.Progress = StatusProgressRecord{};
  snapshot.Progress.ExposuresDone = GetInt32(progress + 0);
  snapshot.Progress.ExposuresTotal = GetInt32(progress + 4);
  snapshot.Progress.JobActive = progress[8];
  if (progress[FactsAt] == 0) {
    for (std::size_t i = FactsAt + 1; i < StatusRecordSize; ++i) {
      if (progress[i] != 0) return StatusDecode::BadSpare;
    }
    return StatusDecode::Ok;
  }
  if (progress[FactsAt] != FactsLayout) return StatusDecode::BadSpare;
  if (GetUint32(progress + CheckAt) != Crc32(bytes, CheckedBytes)) return StatusDecode::BadCheck;
  if (!DecodeFacts(progress, snapshot.Progress.Facts)) return StatusDecode::BadSpare;
  return StatusDecode::Ok;
}
