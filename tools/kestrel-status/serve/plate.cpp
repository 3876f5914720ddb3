// plate.cpp - the plate picture: the stage, every flash outlined, the flashes
// made filled, the last one marked.
#include "kestrel-status/serve/plate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "motion/flash_outline.h"
#include "state/units.h"

namespace {

constexpr double Margin = 400;  // counts around the stage: a tenth of an inch
constexpr const char* MadeColour = "#1f4e9c";
constexpr const char* ToComeColour = "#9aa5b1";
constexpr const char* LastColour = "#d62728";

void AppendNumber(std::string& s, double v) {
  char buf[32];
  const double tenths = std::round(v * 10) / 10;
  if (tenths == std::floor(tenths)) {
    std::snprintf(buf, sizeof buf, "%.0f", tenths);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f", tenths);
  }
  s += buf;
}

// One flash as the one flash model draws it; an upright one in the short
// form.
void AppendFlash(std::string& s, const FlashTargets& f) {
  const double hw = f.wdes / 2.0, hh = f.hdes / 2.0;
  if (f.ades == 0) {
    s += 'M';
    AppendNumber(s, f.xdes - hw);
    s += ' ';
    AppendNumber(s, f.ydes - hh);
    s += 'h';
    AppendNumber(s, f.wdes);
    s += 'v';
    AppendNumber(s, f.hdes);
    s += 'h';
    AppendNumber(s, -f.wdes);
    s += 'z';
    return;
  }
  FlashPoint corners[4];
  FlashCorners(f.xdes, f.ydes, f.wdes, f.hdes, f.ades, corners);
  for (int i = 0; i < 4; ++i) {
    s += i == 0 ? 'M' : 'L';
    AppendNumber(s, corners[i].x);
    s += ' ';
    AppendNumber(s, corners[i].y);
  }
  s += 'z';
}

void OnFlash(void* context, const FlashTargets& f) {
  Plate& p = *static_cast<Plate*>(context);
  p.at.push_back(static_cast<std::uint32_t>(p.paths.size()));
  AppendFlash(p.paths, f);
  p.centres.push_back(f.xdes);
  p.centres.push_back(f.ydes);
}

}  // namespace

bool BuildPlate(const std::string& file, const CheckOptions& options, Plate& plate, std::string& why) {
  plate = Plate{};
  plate.file = file;
  plate.options = options;
  plate.options.File = file;
  plate.options.Time = false;
  CheckOutput out;
  out.Context = &plate;
  out.Targets = OnFlash;
  const CheckResult r = RunPatternCheck(plate.options, out);
  if (!r.JobRan) {
    why = r.Failure.empty() ? std::string("the data file cannot be read here") : r.Failure.str();
    plate = Plate{};
    return false;
  }
  plate.flashes = static_cast<std::int32_t>(plate.at.size());
  plate.at.push_back(static_cast<std::uint32_t>(plate.paths.size()));

  // The stage, and whatever the flashes reach beyond it.
  double minX = XYBaseMin, maxX = XYBaseMax, minY = XYBaseMin, maxY = XYBaseMax;
  for (std::size_t i = 0; i + 1 < plate.centres.size(); i += 2) {
    minX = std::min<double>(minX, plate.centres[i]);
    maxX = std::max<double>(maxX, plate.centres[i]);
    minY = std::min<double>(minY, plate.centres[i + 1]);
    maxY = std::max<double>(maxY, plate.centres[i + 1]);
  }
  minX -= Margin;
  minY -= Margin;
  maxX += Margin;
  maxY += Margin;
  const double stroke = (maxX - minX) / 800;
  std::string& s = plate.outline;
  s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"";
  AppendNumber(s, minX);
  s += ' ';
  AppendNumber(s, -maxY);
  s += ' ';
  AppendNumber(s, maxX - minX);
  s += ' ';
  AppendNumber(s, maxY - minY);
  s += "\" preserveAspectRatio=\"xMidYMid meet\" role=\"img\">\n<g transform=\"scale(1 -1)\">\n";
  s += "<rect x=\"0\" y=\"0\" width=\"";
  AppendNumber(s, XYBaseMax);
  s += "\" height=\"";
  AppendNumber(s, XYBaseMax);
  s += "\" fill=\"#fff\" stroke=\"#000\" stroke-width=\"";
  AppendNumber(s, stroke);
  s += "\"/>\n<path class=\"to-come\" fill=\"none\" stroke=\"";
  s += ToComeColour;
  s += "\" stroke-width=\"";
  AppendNumber(s, stroke);
  s += "\" d=\"";
  s += plate.paths;
  s += "\"/>\n<g class=\"made\" fill=\"";
  s += MadeColour;
  s += "\" fill-opacity=\"0.85\">\n";
  return true;
}

std::string_view PlatePaths(const Plate& plate, std::int32_t from, std::int32_t to) {
  from = std::clamp(from, 0, plate.flashes);
  to = std::clamp(to, from, plate.flashes);
  return std::string_view(plate.paths).substr(plate.at[static_cast<std::size_t>(from)],
                                              plate.at[static_cast<std::size_t>(to)] -
                                                  plate.at[static_cast<std::size_t>(from)]);
}

std::string PlateSvg(const Plate& plate, std::int32_t made) {
  made = std::clamp(made, 0, plate.flashes);
  std::string s = plate.outline;
  if (made > 0) {
    s += "<path d=\"";
    s += PlatePaths(plate, 0, made);
    s += "\"/>\n";
  }
  s += "</g>\n";
  // The stage's last flash: a ring about its centre.
  const bool marked = made > 0;
  const double x = marked ? plate.centres[2 * static_cast<std::size_t>(made - 1)] : 0;
  const double y = marked ? plate.centres[2 * static_cast<std::size_t>(made - 1) + 1] : 0;
  s += "<circle class=\"last\" cx=\"";
  AppendNumber(s, x);
  s += "\" cy=\"";
  AppendNumber(s, y);
  s += "\" r=\"160\" fill=\"none\" stroke=\"";
  s += LastColour;
  s += "\" stroke-width=\"40\"";
  if (!marked) s += " visibility=\"hidden\"";
  s += "/>\n</g>\n</svg>\n";
  return s;
}
