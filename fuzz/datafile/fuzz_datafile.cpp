// fuzz_datafile - a whole data file through the program's own job loop, as
// kestrel-check runs it: reader, parser, counts and messages, in virtual
// time; every fourth input with the machine (aperture, positioning, flash).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "check/pattern_check.h"
#include "scratch_file.h"

namespace {

void OnRow(void*, std::string_view row) {
  // A row of the work area is never wider than the area.
  if (row.size() > 59 * 4) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;  // long lines are the reader's test, not a slow job
  const char* path = fuzz_support::ScratchPath("kestrel-fuzz-data");
  // All but the last byte are the file.
  fuzz_support::WriteScratch(path, data, size > 0 ? size - 1 : 0);

  CheckOptions o;
  o.File = path;
  // The last byte picks the options, so they are fuzzed with the data.
  const std::uint8_t knobs = size > 0 ? data[size - 1] : 0;
  o.Mirror = (knobs & 1) != 0;
  o.RangePercent = static_cast<std::int16_t>((knobs >> 1) % 6);
  o.XOffset = (knobs & 0x10) ? 4000 : 0;
  o.YOffset = (knobs & 0x20) ? -4000 : 0;
  o.Time = (knobs & 0xC0) == 0xC0;
  CheckOutput out;
  out.Row = OnRow;
  const CheckResult r = RunPatternCheck(o, out);
  if (r.Status < 0 || r.Status > 2) std::abort();
  if (r.Exposures < 0) std::abort();
  if (r.Status == 0 && r.FormatErrors != 0) std::abort();
  return 0;
}
