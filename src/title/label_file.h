// label_file.h - the label file: the title rendered dot by dot into exposure
// records of the pattern data format, run as a job of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "title/label_settings.h"

// 256 glyphs of 8 rows in code page 437 order; row 0 at the top, bit 7 the
// leftmost column, a set bit one dot.
extern const std::uint8_t LabelFont[256 * 8];

// Names the file after JobNumber, runs the dialog, writes the file and says
// what it holds. TitleOn is true afterwards only if nothing failed. The file
// is written as "JOB_nnnn.$$$" beside it and renamed to its name when whole;
// one whose writing failed is removed and claims nothing.
void CreateLabelFile(LabelSettingsRecord& s);
// The program ends while a label is being written (in the dialogue): the
// unfinished file is removed, so an earlier label of that name stays.
void DiscardUnfinishedLabel(LabelSettingsRecord& s);
// The label is claimed from its writing until its title job has run or the
// title is turned off: another program in the directory can neither write
// it nor replace it meanwhile (CreateLabelFile refuses it there with error
// 9 and a sharing violation). This lets it go.
void ReleaseArmedLabel();

// Writes the exposure records of LabelText to the open LabelFile, advancing
// CellX and setting LabelExposures and OversizePercent; reports a write error
// or a value the data format cannot hold.
void RenderLabel(LabelSettingsRecord& s);

// OversizePercent from the extremes of the placed dots (counts): the X-Y
// widening, in whole percent rounded up to even, that brings every dot inside
// the range. Placed at the top or side a label lies beyond the upper end, so
// both ends count.
void ComputeOversize(LabelSettingsRecord& s, std::int64_t minX, std::int64_t minY,
                     std::int64_t maxX, std::int64_t maxY);

// Whether the name is a label file's: base name beginning "JOB_", extension ".LBL".
bool IsLabelFileName(std::string_view name);
