// label_file.cpp - writes the title as a pattern data file: one exposure
// record per dot of the 8x8 font, framed by comment lines.
#include "title/label_file.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/errors.h"
#include "console/format.h"
#include "host/console.h"
#include "host/dos.h"
#include "motion/axis_registers.h"
#include "motion/range.h"
#include "state/job_state.h"
#include "state/units.h"

namespace {

constexpr int InvalidData = 13;    // DOS code shown when a dot does not fit its field

// The largest and smallest values a 5-character numeric field can hold, in
// data units of 0.0001 inch.
constexpr std::int64_t FieldMax = 99999;
constexpr std::int64_t FieldMin = -9999;

char LabelBuffer[2048];
bool RenderFailed = false;      // RenderLabel's check found an error
bool RenderWriteFailed = false;  // of which a write error: the file is not whole

// The label is written under this name and renamed to its own only when
// whole, so an ending or a failure never leaves a cut label in its place.
PathText PartName;

// Programs on other boards may share this directory and count their jobs
// alike. The label being written is claimed, and the claim goes with it to
// its own name and holds it until its title job has run or the title is
// turned off, so another program neither writes into it nor replaces it.
host::FileClaim LabelClaim;

PathText PartNameOf(std::string_view labelName) {
  PathText dir, base, ext;
  host::SplitPath(labelName, dir, base, ext);
  return dir + base + ".$$$";
}

// Counts to data units (2.5 per count), truncated toward zero.
std::int64_t DataUnits(std::int64_t counts) { return counts * 5 / 2; }

bool FitsField(std::int64_t units) { return units >= FieldMin && units <= FieldMax; }

// A control code in the comment line would end it early (CR, LF) or end the
// file (Ctrl-Z) when the label is read back; the dots keep the real codes.
Str<40> HeaderText(std::string_view text) {
  Str<40> shown;
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    shown.push_back(code < 32 || code == 127 ? '?' : c);
  }
  return shown;
}

// Placement on the mask; the label is first laid out along the bottom edge.
void Place(char position, std::int64_t& x, std::int64_t& y) {
  const std::int64_t r = XYBaseMax;
  const std::int64_t x0 = x;
  const std::int64_t y0 = y;
  switch (position) {
    case 'R': x = y0; y = r - x0; break;
    case 'T': x = r - x0; y = r - y0; break;
    case 'L': x = r - y0; y = x0; break;
    default: break;
  }
}

void WriteDot(LabelSettingsRecord& s, std::int64_t x, std::int64_t y) {
  char record[80];
  if (s.LabelExposures == 0) {
    // The first record sets a square aperture one dot spacing wide, angle 0.
    const std::int32_t h = std::abs(std::int32_t{s.DotPitch}) * 10 / 2;
    std::snprintf(record, sizeof record, "X%" PRId64 "Y%" PRId64 "H%" PRId32 "W%" PRId32 "A0;",
                  DataUnits(x), DataUnits(y), h, h);
  } else {
    std::snprintf(record, sizeof record, "X%" PRId64 "Y%" PRId64 ";", DataUnits(x), DataUnits(y));
  }
  s.LabelFile.Write(record);
}

Str<48> InchesTwoDecimals(std::int16_t pitch) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", pitch * 0.004);
  return Str<48>(buf);
}

// Under the oversize note, what to do about it before the title is armed:
// the R command's percentage that holds every dot, if there is one.
void ShowFitAdvice(const LabelSettingsRecord& s) {
  Text advice;
  if (s.FitPercent > 5) {
    advice = "   ** R allows 5% at most: move or shrink the title";
  } else if (s.FitPercent > XYRangePercent) {
    advice = "   ** To fit it: R then ";
    advice += IntToText(s.FitPercent, 0);
    advice += " (X-Y range now \xF1";
    advice += IntToText(XYRangePercent, 0);
    advice += "%)";
  } else {
    advice = "   ** The X-Y range of \xF1";
    advice += IntToText(XYRangePercent, 0);
    advice += "% holds it";
  }
  host::WriteText(advice);
  host::EndLine();
}

}  // namespace

void ComputeOversize(LabelSettingsRecord& s, std::int64_t minX, std::int64_t minY,
                     std::int64_t maxX, std::int64_t maxY) {
  const std::int64_t r = XYBaseMax;
  // The minima start at XYMin and the maxima at XYMax, so m >= 0.
  const std::int64_t m = std::max({-minX, -minY, maxX - r, maxY - r, std::int64_t{0}});
  const std::int64_t q = m * 100 / r;
  // q + 0.5 rounded with ties to even: an odd q goes up by one.
  const std::int64_t percent = q + (q & 1);
  s.OversizePercent = static_cast<std::int16_t>(std::min<std::int64_t>(percent, INT16_MAX));
}

void RenderLabel(LabelSettingsRecord& s) {
  const std::int64_t r = XYBaseMax;
  const std::int16_t p = s.DotPitch;
  std::int64_t minX = XYMin;
  std::int64_t minY = XYMin;
  std::int64_t maxX = XYMax;
  std::int64_t maxY = XYMax;
  bool unwritable = false;
  s.LabelExposures = 0;
  // The dots alone, for the range that holds them (the note's minima start
  // at the window's ends).
  std::int64_t dotMin = 0;
  std::int64_t dotMax = 0;

  s.CellX = static_cast<std::int32_t>(s.CellX + static_cast<std::int64_t>(s.LabelText.size()) * 8 * p);
  for (char ch : s.LabelText) {
    const std::uint8_t* glyph = &LabelFont[static_cast<unsigned char>(ch) * 8];
    for (int j = 0; j < 8; ++j) {
      const std::int16_t before = s.LabelExposures;
      for (int k = 0; k < 8; ++k) {
        if ((glyph[j] & (0x80 >> k)) == 0) continue;
        // Offsets from the cell centre are 16-bit products, as the machine's
        // own arithmetic formed them; a huge pitch wraps.
        std::int64_t x = s.CellX + std::int64_t{Wrap16((7 - 2 * k) * p)};
        std::int64_t y = s.LabelYOffset + std::int64_t{Wrap16((7 - 2 * j) * p)};
        if (s.Reflect) x = r - x;
        Place(s.LabelPosition, x, y);
        if (!FitsField(DataUnits(x)) || !FitsField(DataUnits(y))) unwritable = true;
        WriteDot(s, x, y);
        s.LabelExposures = Wrap16(s.LabelExposures + 1);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        dotMin = std::min({dotMin, x, y});
        dotMax = std::max({dotMax, x - r, y - r});
      }
      if (s.LabelExposures != before) s.LabelFile.WriteLn();
    }
    s.CellX = static_cast<std::int32_t>(std::int64_t{s.CellX} - Wrap16(16 * p));
  }

  const int code = s.LabelFile.TakeResult();
  RenderFailed = code != 0 || unwritable;
  RenderWriteFailed = code != 0;
  if (code != 0) {
    ReportPgError(PgError::TitleFile, code);
  } else if (unwritable) {
    // Written, but a field would be cut when read back: not to be run.
    ReportPgError(PgError::TitleFile, InvalidData);
  }
  ComputeOversize(s, minX, minY, maxX, maxY);
  s.FitPercent = 6;
  for (std::int16_t percent = 0; percent <= 5; ++percent) {
    const std::int64_t widen = std::int64_t{XYBaseMax} * percent / 100;
    if (-dotMin <= widen && dotMax <= widen) {
      s.FitPercent = percent;
      break;
    }
  }
}

bool IsLabelFileName(std::string_view name) {
  PathText dir;
  PathText base;
  PathText ext;
  host::SplitPath(PathText(name).view(), dir, base, ext);
  base.cut(4);
  return base + ext == "JOB_.LBL";
}

void DiscardUnfinishedLabel(LabelSettingsRecord& s) {
  if (!s.LabelFile.IsOpen()) return;
  s.LabelFile.Close();
  host::EraseFile(PartName);
  LabelClaim.Release();
  s.TitleOn = false;
}

void ReleaseArmedLabel() { LabelClaim.Release(); }

void CreateLabelFile(LabelSettingsRecord& s) {
  PathText dir;
  PathText base;
  PathText ext;
  host::SplitPath(s.LabelFileName.view(), dir, base, ext);
  base.cut(base.size() >= 4 ? base.size() - 4 : 0);
  base += IntToZeroText(Counters.JobNumber, 4);
  s.LabelFileName = dir + base + ext;
  PartName = PartNameOf(s.LabelFileName);

  LabelClaim.Release();  // an earlier label of this program's own
  int code = LabelClaim.Take(PartName);
  const bool theirs = code == host::dos::SharingViolation;
  if (code == 0 && host::ClaimedElsewhere(s.LabelFileName)) {
    // Armed by another program: its title job is still to run.
    host::EraseFile(PartName);
    LabelClaim.Release();
    code = host::dos::SharingViolation;
  }
  if (code == 0) {
    s.LabelFile.Assign(PartName);
    s.LabelFile.SetBuffer(LabelBuffer, sizeof LabelBuffer);
    code = s.LabelFile.Rewrite();
    if (code != 0) {
      host::EraseFile(PartName);
      LabelClaim.Release();
    }
  }
  if (code != 0) {
    ReportPgError(PgError::TitleFile, code);
    if (code == host::dos::SharingViolation) {
      host::WriteText(theirs ? "Another program is writing " : "Another program's title waits in ");
      host::WriteText(s.LabelFileName);
      host::EndLine();
    }
    s.TitleOn = false;
    return;
  }

  s.Title = Str<40>("Job #") + IntToText(Counters.JobNumber, 0);
  EditLabelSettings(s);

  host::WriteText("   Creating label file ");
  host::WriteText(s.LabelFileName);
  host::WriteText(" ... ");

  host::TextFile& f = s.LabelFile;
  f.WriteLn("\"**** Photomask Label File ****");
  f.WriteLn(Text("\"++ Label          : ") + HeaderText(s.LabelText));
  f.WriteLn(Text("\"++ Height (in)    : ") + InchesTwoDecimals(s.DotPitch));
  f.WriteLn(Text("\"++ Y Offset (in)  : ") + InchesText(s.LabelYOffset));
  f.WriteLn(Text("\"++ Position       : ") + PositionName(s.LabelPosition));
  f.WriteLn(Text("\"++ Reflect label  : ") + YesNoTexts[s.Reflect]);
  f.WriteLn("\"");
  // A failure of the header is held and met by the render's check.
  RenderLabel(s);
  const bool renderFailed = RenderFailed;
  const bool notWhole = RenderWriteFailed;

  f.WriteLn("\"");
  f.WriteLn(Text("\"++ Exposure count : ") + IntToText(s.LabelExposures, 0));
  f.WriteLn("$");
  code = f.TakeResult();
  const int closed = f.Close();
  if (code == 0) code = closed;
  if (code == 0 && !notWhole) code = host::RenameFile(PartName, s.LabelFileName);

  if (code != 0 || notWhole) {
    // Not whole: nothing of it stays, and any earlier label of that name is
    // untouched. The render reported its own failure already.
    host::EraseFile(PartName);
    LabelClaim.Release();
    if (code != 0) ReportPgError(PgError::TitleFile, code);
    host::EndLine();
    s.TitleOn = false;
    return;
  }
  host::WriteText("done");
  host::EndLine();
  host::WriteText("   File contains ");
  host::WriteText(IntToText(s.LabelExposures, 0));
  host::WriteText(" exposures");
  host::EndLine();
  if (s.OversizePercent > 0) {
    host::EndLine();
    host::WriteText("   ** Note : Title requires ");
    host::WriteText(IntToText(s.OversizePercent, 0));
    host::WriteText("% oversizing in X and Y");
    host::EndLine();
    ShowFitAdvice(s);
  }
  s.TitleOn = !renderFailed;
  if (!s.TitleOn) LabelClaim.Release();
}
