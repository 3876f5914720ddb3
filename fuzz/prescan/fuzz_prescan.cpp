// fuzz_prescan - a data file pre-scanned both ways, plain lines parsed where
// they stand in the read block and every line through the general reader and
// parser: the counts, the screen and the state left must be the same.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/regions.h"
#include "datafile/file_slot.h"
#include "datafile/parser.h"
#include "datafile/reader.h"
#include "datafile/reader_testing.h"
#include "host/console.h"
#include "motion/range.h"
#include "state/job_state.h"
#include "state/range.h"
#include "state/record.h"

namespace {

// One scratch file for every input, made in the temporary directory.
const std::string& DataPath() {
  static std::string path;
  if (path.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-fuzz-prescan-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    path = pattern;
  }
  return path;
}

struct Outcome {
  std::int32_t exposures = 0;
  std::vector<std::string> screen;
  std::int16_t x = 0, y = 0, w = 0, h = 0, a = 0;
  bool lineDone = false, endOfData = false, endOfFile = false, clamped = false;
  std::uint64_t linesRead = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome Scan(bool inPlace) {
  static ScreenRegions regions;
  host::StartScriptedConsole();
  Regions = &regions;
  regions.Select(0);
  regions.Select(1);
  CurrentRecord = FlashRecord{7, 8, 481, 481, 3};
  LineDone = EndOfData = true;  // as a job that ended at "$" leaves them
  EndOfFile = false;
  Counters = JobCounters{};
  ResetDataLinesRead();
  SetPlainLinesInPlace(inPlace);
  InitFileSlot(DataFile, DataPath());
  DataFile.Mode = 'I';
  OpenFileSlot(DataFile);
  if (!DataFile.IsOpen) std::abort();
  Outcome o;
  PrescanDataFile(o.exposures);
  for (int row = 1; row <= host::ScreenRows; ++row) o.screen.push_back(host::RowText(row));
  o.x = CurrentRecord.X;
  o.y = CurrentRecord.Y;
  o.w = CurrentRecord.W;
  o.h = CurrentRecord.H;
  o.a = CurrentRecord.A;
  o.lineDone = LineDone;
  o.endOfData = EndOfData;
  o.endOfFile = EndOfFile;
  o.clamped = LastRecordClamped();
  o.linesRead = DataLinesRead();
  CloseFileSlot(DataFile);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the range widening and the offsets the file is read with.
  const std::uint8_t knobs = data[0];
  XYRangePercent = static_cast<std::int16_t>(knobs % 6);
  ComputeXYRange();
  XOffset = (knobs & 0x08) ? -400 : (knobs & 0x40) ? 2147483000 : 0;
  YOffset = (knobs & 0x10) ? 900 : (knobs & 0x80) ? -2147483000 : 0;
  const int fd = open(DataPath().c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) std::abort();
  for (std::size_t done = 1; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  const Outcome general = Scan(false);
  const Outcome inPlace = Scan(true);
  if (!(general == inPlace)) std::abort();
  return 0;
}
