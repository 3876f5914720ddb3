// fuzz_prescan - a data file pre-scanned both ways, plain lines parsed where
// they stand in the read block and every line through the general reader and
// parser: the counts, the screen and the state left must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
#include "scratch_file.h"

namespace {

struct Outcome {
  std::int32_t exposures = 0;
  std::vector<std::string> screen;
  std::int16_t x = 0, y = 0, w = 0, h = 0, a = 0;
  bool lineDone = false, endOfData = false, endOfFile = false, clamped = false;
  std::uint64_t linesRead = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome Scan(const char* path, bool inPlace) {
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
  InitFileSlot(DataFile, path);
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
  const char* path = fuzz_support::ScratchPath("kestrel-fuzz-prescan");
  fuzz_support::WriteScratch(path, data + 1, size - 1);
  const Outcome general = Scan(path, false);
  const Outcome inPlace = Scan(path, true);
  if (!(general == inPlace)) std::abort();
  return 0;
}
