// aperture.cpp - the aperture configuration sequences that frame every job.
#include "motion/aperture.h"

#include "host/console.h"
#include "motion/axis_registers.h"
#include "motion/positioning.h"
#include "state/record.h"
#include "state/units.h"

namespace {

constexpr std::int16_t RecordBias = -4;       // final H and W approaches from above

// One setting: targets, the wait for the tick controller, and the status read
// a connected machine would make (the value is not used).
void ApertureSetting(std::int16_t a, std::int16_t size) {
  SetApertureTargets(a, size);
  (void)ReadDeviceStatus();
}

}  // namespace

// A starts from 541 so that A runs down over its whole range to 0 under the
// ramp (about 1250 ticks); H and W start from 0.
void ConfigureInitialAperture() {
  host::EndLine();
  host::WriteText(" -- Configuring initial aperture setting..");
  Axes.acur = static_cast<std::int16_t>(AMax + 6);
  Axes.hcur = 0;
  Axes.wcur = 0;
  ApertureSetting(0, 497);
  ApertureSetting(1, 496);
  ApertureSetting(4, ConfiguredApertureSize);
  Axes.approachBias = RecordBias;
  // Records that give no H or W are exposed with the configured aperture.
  CurrentRecord.H = ConfiguredApertureSize;
  CurrentRecord.W = ConfiguredApertureSize;
  host::WriteText("..done");
  host::EndLine();
  host::EndLine();
}

void ConfigureFinalAperture() {
  host::EndLine();
  host::WriteText(" -- Configuring final aperture setting..");
  Axes.approachBias = 0;
  for (const ApertureSettingStep& s : FinalApertureSettings) ApertureSetting(s.a, s.size);
  host::WriteText("..done");
  host::EndLine();
  host::EndLine();
}
