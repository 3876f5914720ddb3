// preview_svg.h - the flash preview: every exposure of a job drawn as its
// aperture rectangle at its stage position, written as SVG.
//
// The flashes are grouped by aperture (W, H, A) and by whether their record
// was clamped (drawn in a colour of their own); each group becomes one path,
// turned by its angle, whose data is a run of relative moves, each followed
// by the group's closed upright rectangle: about 20 bytes a flash. The flashes of a group are spread over
// the whole job, so while the job runs they are spilled in chunks to one
// temporary file, each chunk linked to the group's previous one; memory
// holds the group table and at most one chunk per group.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/pattern_check.h"

struct PreviewGroup {
  std::int16_t W = 0, H = 0, A = 0;  // counts as loaded: wdes, hdes, ades
  bool Clamped = false;              // flashes of records held to the range or the aperture limits
  double HalfX = 0, HalfY = 0;       // half the turned rectangle's bounding box, counts
  std::uint64_t Count = 0;
  long LastChunk = -1;               // offset of the group's last spilled chunk, -1: none
  std::vector<std::int16_t> Pending;  // x, y of flashes not spilled yet
};

// One flash kept for a drawing of its own (with its tooltip).
struct TitledFlash {
  std::int16_t X = 0, Y = 0;
  std::uint32_t Group = 0;
  std::uint64_t Line = 0;
};

struct PreviewData {
  // What to keep besides the groups; set before the first flash.
  bool KeepOrder = false;   // the centres in job order, for the order path
  bool KeepTitles = false;  // every flash on its own, with its record's line
  std::vector<PreviewGroup> Groups;  // in the order of first use
  std::unordered_map<std::uint64_t, std::uint32_t> Index;  // (W, H, A) to its group
  std::FILE* Spill = nullptr;
  long SpillSize = 0;
  bool SpillFailed = false;
  std::uint64_t Flashes = 0;
  std::uint64_t ClampedFlashes = 0;
  std::vector<std::int16_t> Order;  // x, y of every flash in job order (KeepOrder)
  std::vector<TitledFlash> Titled;  // KeepTitles
  // Extents in counts: the stage positions, and what the rectangles cover.
  std::int32_t MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
  double AreaMinX = 0, AreaMaxX = 0, AreaMinY = 0, AreaMaxY = 0;
};

// What the legend says besides the flashes themselves.
struct PreviewLegend {
  std::string_view FileName;
  std::int32_t Exposures = 0;
  std::int32_t FormatErrors = 0;
  std::int16_t RangePercent = 0;  // the widened window is drawn dashed when not 0
  std::int32_t XYMin = 0, XYMax = 16000;
  bool Fit = false;  // the view is the exposed area, not the whole stage
};

// False when the temporary file cannot be made.
bool StartPreview(PreviewData& p);
void AddPreviewFlash(PreviewData& p, const FlashTargets& f);
// Streams the drawing to out; false when the spill file or out failed.
bool WritePreviewSvg(PreviewData& p, const PreviewLegend& legend, std::FILE* out);
void EndPreview(PreviewData& p);
