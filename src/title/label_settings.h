// label_settings.h - the title's settings, the dialog that reviews them, and
// the three line-entry fields (number text, real number, free text).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/dos.h"
#include "host/str.h"

// Lengths are counts of the X-Y stage (0.00025 inch). Lives for the whole run;
// only the foreground touches it.
struct LabelSettingsRecord {
  bool TitleOn = false;         // armed: the label file runs after the current job
  Str<40> Title;                // the operator's title
  Str<40> LabelText;            // what is rendered: Title, or Title with date and time
  bool AddDateTime = false;
  std::int32_t CellX = 0;       // counts: X centre of the character cell being rendered
  std::int32_t LabelYOffset = 0;  // counts: Y centre of the label's row
  std::int16_t DotPitch = 0;    // counts: half the spacing of neighbouring dots
  char LabelPosition = 'B';     // 'B' bottom, 'T' top, 'L' left, 'R' right
  bool Reflect = false;         // mirror-reversed in X
  std::int16_t LabelExposures = 0;  // records in the label file last written
  host::TextFile LabelFile;     // open only while CreateLabelFile writes it
  PathText LabelFileName;
  std::int16_t OversizePercent = 0;  // X-Y widening the last label needs
  // The least range percentage (0..5, as the R command takes) whose X-Y window
  // holds every dot of the last label; 6 when none does.
  std::int16_t FitPercent = 0;
};

extern LabelSettingsRecord LabelSettings;

// Indexed by a boolean; "No " keeps its blank so both are three wide.
extern const std::string_view YesNoTexts[2];

// The start-up values.
void ResetLabelSettings(LabelSettingsRecord& s);
// The six-line dialog, starting at the cursor on the command prompt's line.
void EditLabelSettings(LabelSettingsRecord& s);
// The six-character placement text; a letter other than B, L, R or T becomes 'B'.
std::string_view PositionName(char& letter);

// Line entry at the cursor. ReadNumberText takes only "+-." and digits;
// ReadText every key but the extended ones. Enter ends; no line end is written.
Str<79> ReadNumberText();
Text ReadText();
// A number entered at the cursor, `def` when left empty; asked again in the
// same place until it converts. Ends the line.
float ReadReal(float def);
