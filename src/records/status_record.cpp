// status_record.cpp - the status file's name and byte layout, shared by the
// writer and the status reader.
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

// Each byte is widened before its shift: left as a promoted int, a top byte of 0x80 or more would
// not fit after the shift by 24.
std::int32_t GetInt32(const std::uint8_t* at) {
  const std::uint32_t u = static_cast<std::uint32_t>(at[0]) |
                          (static_cast<std::uint32_t>(at[1]) << 8) |
                          (static_cast<std::uint32_t>(at[2]) << 16) |
                          (static_cast<std::uint32_t>(at[3]) << 24);
  return static_cast<std::int32_t>(u);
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
  // DecodeStatusRecords reads these same offsets, so the two must change together.
  PutInt32(record + 0, progress.ExposuresDone);
  PutInt32(record + 4, progress.ExposuresTotal);
  record[8] = progress.JobActive;
}

bool DecodeStatusRecords(const std::uint8_t (&bytes)[StatusFileSize], StatusSnapshot& snapshot) {
  const std::size_t n = bytes[0];
  // A length of 128 or more would run the name into record 1; snapshot is left unchanged on
  // refusal.
  if (n > StatusNameMax) return false;
  snapshot.Name.assign(std::string_view(reinterpret_cast<const char*>(bytes + 1), n));
  const std::uint8_t* progress = bytes + StatusRecordSize;
  snapshot.Progress = StatusProgressRecord{};
  snapshot.Progress.ExposuresDone = GetInt32(progress + 0);
  snapshot.Progress.ExposuresTotal = GetInt32(progress + 4);
  snapshot.Progress.JobActive = progress[8];
  return true;
}
