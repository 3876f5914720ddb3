// fuzz_title - keys typed into the title dialogue: the six entry fields of
// the label settings, on the scripted console. Running out of keys ends the
// input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/job_state.h"
#include "console/regions.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "motion/range.h"
#include "title/label_settings.h"

namespace {

struct OutOfKeys {};

// Where a test's operator would stop typing: the dialogue is left here.
void NoMoreKeys() { throw OutOfKeys{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScreenRegions* regions = nullptr;
  if (size > 2048) return 0;
  host::StartScriptedConsole();
  if (regions == nullptr) regions = new ScreenRegions();
  Regions = regions;
  regions->Select(0);
  regions->Select(1);
  host::SetKeyboardBreakHandler(NoMoreKeys);
  Counters.JobNumber = 1;
  XYRangePercent = 0;
  ComputeXYRange();
  ResetLabelSettings(LabelSettings);

  host::PushKeys(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    EditLabelSettings(LabelSettings);
  } catch (const OutOfKeys&) {
  }
  const LabelSettingsRecord& s = LabelSettings;
  if (s.LabelText.size() > 40) std::abort();
  if (s.LabelPosition != 'B' && s.LabelPosition != 'T' && s.LabelPosition != 'L' &&
      s.LabelPosition != 'R') {
    std::abort();
  }
  host::SetKeyboardBreakHandler(nullptr);
  return 0;
}
