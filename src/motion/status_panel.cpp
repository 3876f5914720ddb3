// status_panel.cpp - the side panel's live values, repainted only where they changed.
#include "motion/status_panel.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "console/format.h"
#include "console/regions.h"
#include "host/console.h"
#include "motion/axis_registers.h"
#include "motion/range.h"
#include "state/job_state.h"

namespace {

constexpr std::uint8_t PanelRegion = 3;
constexpr std::uint8_t WorkRegion = 1;

enum class Format { Count, Inches, Angle };

struct PanelField {
  std::string_view label;
  int row;
  int column;  // where the value starts
  Format format;
};

// In cache order: the exposure count, then cur and des of X, Y, H, W and A.
enum Field { Exposure, Xcur, Xdes, Ycur, Ydes, Hcur, Hdes, Wcur, Wdes, Acur, Ades, FieldCount };

constexpr PanelField Fields[FieldCount] = {
    {"exposure:", 1, 10, Format::Count},  {"xcur:", 3, 6, Format::Inches},
    {"xdes:", 4, 6, Format::Inches},      {"ycur:", 6, 6, Format::Inches},
    {"ydes:", 7, 6, Format::Inches},      {"hcur:", 9, 6, Format::Inches},
    {"hdes:", 10, 6, Format::Inches},     {"wcur:", 12, 6, Format::Inches},
    {"wdes:", 13, 6, Format::Inches},     {"acur:  ", 15, 8, Format::Angle},
    {"ades:  ", 16, 8, Format::Angle},
};

std::int16_t cache[FieldCount] = {};  // the values last shown; 16-bit
bool panelShown = true;

Str<32> ValueText(Format format, std::int32_t value) {
  switch (format) {
    case Format::Count:
      return IntToText(value, 5);
    case Format::Inches:
      return InchesText(value);
    case Format::Angle:
    default:
      // Sixths of a unit to whole units, halfway to even; the quotient is
      // exact at every halfway point, so nearbyint sees true ties.
      return IntToText(static_cast<std::int32_t>(std::nearbyint(value / 6.0L)), 3);
  }
}

void Refresh(Field f, std::int32_t value, bool force) {
  const std::int16_t shown = Wrap16(value);
  if (!force && shown == cache[f]) return;
  Regions->Select(PanelRegion);
  host::MoveCursor(Fields[f].column, Fields[f].row);
  host::WriteText(ValueText(Fields[f].format, value));
  host::EndLine();
  cache[f] = shown;
}

}  // namespace

void ResetPanelCache() {
  for (auto& c : cache) c = 32767;
}

void SetPanelShown(bool shown) { panelShown = shown; }
bool PanelShown() { return panelShown; }

void DrawStatusPanel() {
  if (Regions == nullptr || !panelShown) return;
  Regions->Select(PanelRegion);
  for (const PanelField& f : Fields) {
    host::MoveCursor(1, f.row);
    host::WriteText(f.label);
    host::WriteText(ValueText(f.format, 0));
    host::EndLine();
  }
  Regions->Select(WorkRegion);
}

void ShowCurrent(bool force) {
  if (Regions == nullptr || !panelShown) return;
  Refresh(Exposure, Counters.ExposuresMade, force);
  Refresh(Xcur, Axes.xcur, force);
  Refresh(Ycur, Axes.ycur, force);
  Refresh(Hcur, Axes.hcur, force);
  Refresh(Wcur, Axes.wcur, force);
  Refresh(Acur, Axes.acur, force);
  Regions->Select(WorkRegion);
}

void ShowDesired(bool force) {
  if (Regions == nullptr || !panelShown) return;
  Refresh(Xdes, Axes.xdes, force);
  Refresh(Ydes, Axes.ydes, force);
  Refresh(Hdes, Axes.hdes, force);
  Refresh(Wdes, Axes.wdes, force);
  Refresh(Ades, Axes.ades, force);
  Regions->Select(WorkRegion);
}
