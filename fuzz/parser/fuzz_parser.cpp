// fuzz_parser - one data line through the record parser, record after record
// as the job loop takes them, with every check of the format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/job_state.h"
#include "datafile/parser.h"
#include "state/range.h"
#include "state/record.h"
#include "host/console.h"
#include "host/dos.h"
#include "motion/range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool started = false;
  if (!started) {
    host::StartScriptedConsole();
    started = true;
  }
  if (size == 0) return 0;
  // The first byte sets the range widening and the offsets the line is read with.
  const std::uint8_t knobs = data[0];
  XYRangePercent = static_cast<std::int16_t>(knobs % 6);
  ComputeXYRange();
  XOffset = (knobs & 0x08) ? 40000 : 0;
  YOffset = (knobs & 0x10) ? -40000 : 0;
  CurrentRecord = FlashRecord{};
  Counters.FormatErrors = 0;
  LineDone = false;
  EndOfData = false;

  Text line(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::size_t length = line.size();
  host::TextFile& out = host::NullOutput();
  // Each call takes something from the line or ends it: the loop is bounded.
  std::size_t calls = 0;
  do {
    bool valid = false;
    ParseRecord(line, valid, out);
    if (++calls > length + 2) std::abort();
    if (valid) {
      if (CurrentRecord.X < XYMin || CurrentRecord.X > XYMax) std::abort();
      if (CurrentRecord.Y < XYMin || CurrentRecord.Y > XYMax) std::abort();
    }
  } while (!LineDone && !EndOfData);
  return 0;
}
