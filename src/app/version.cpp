// version.cpp - the version line of the banner and the V command, and the
// designer tools' version line.
#include "app/version.h"

#include "console/format.h"
#include "state/job_state.h"
#include "state/range.h"

Line79 VersionText() {
  Line79 suffix("[ ");
  if (XYRangePercent > 0) {
    suffix += IntToText(XYRangePercent, 1);
    suffix += "% ";
  }
  if (SwitchY) suffix += "ys ";
  suffix += "]";
  if (suffix.size() <= 3) suffix.clear();
  return Line79(ReleaseText) + " " + suffix;
}

Line79 ToolVersionText(std::string_view program) {
  return Line79(program) + " (KESTREL) " + ReleaseText;
}
