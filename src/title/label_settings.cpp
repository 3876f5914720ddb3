// label_settings.cpp - the title's settings, their dialog and the entry fields.
#include "title/label_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>

#include "console/format.h"
#include "console/keyboard.h"
#include "host/console.h"
#include "motion/axis_registers.h"
#include "motion/range.h"
#include "state/units.h"

LabelSettingsRecord LabelSettings;

const std::string_view YesNoTexts[2] = {"No ", "Yes"};

namespace {

constexpr int KeyEnter = 13;
constexpr int KeyBackspace = 8;
constexpr long double InchesPerPitch = 0.004L;  // a character is 16 pitches high

bool IsNumberKey(int key) {
  return (key >= '0' && key <= '9') || key == '+' || key == '-' || key == '.';
}

// The one line editor behind both text fields: the first accepted key wipes
// the default shown after the cursor; Backspace redraws the buffer from the
// field's start. A key beyond the capacity is echoed but not kept.
template <std::size_t N>
Str<N> EditLine(bool (*accepts)(int)) {
  const int column = host::CursorColumn();
  const int row = host::CursorRow();
  Str<N> buffer;
  bool typed = false;
  for (;;) {
    const int key = ReadPlainKey();
    if (key == 0) continue;
    if (key == KeyEnter) return buffer;
    if (key == KeyBackspace) {
      buffer.pop_back();
      host::MoveCursor(column, row);
      host::ClearToEndOfLine();
      host::WriteText(buffer);
      continue;
    }
    if (!accepts(key)) continue;
    if (!typed) {
      host::ClearToEndOfLine();
      typed = true;
    }
    buffer.push_back(static_cast<char>(key));
    host::WriteChar(static_cast<char>(key));
  }
}

bool AnyKey(int) { return true; }

// A sign, then digits with at most one point; nothing else.
bool ConvertReal(std::string_view text, float& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text[0] == '+' || text[0] == '-') return false;
  float v = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || stop != end) return false;
  value = negative ? -v : v;
  return true;
}

// The default handed back to the conversion: nine significant digits give
// every single-precision value back exactly.
Str<40> DefaultText(float def) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.9e", static_cast<double>(def));
  return Str<40>(buf);
}

// ReadReal with a further test: an entry the test refuses is entered again,
// like one that does not convert.
float ReadRealField(float def, bool (*fits)(float)) {
  const int column = host::CursorColumn();
  const int row = host::CursorRow();
  for (;;) {
    host::MoveCursor(column, row);
    Str<40> text = ReadNumberText();
    if (text.empty()) text = DefaultText(def);
    float value = 0;
    // The default is always taken back, so Enter never loops.
    if (ConvertReal(text, value) && (fits == nullptr || value == def || fits(value))) {
      host::EndLine();
      return value;
    }
  }
}

// Text height in inches to the pitch, nearest with ties to even; empty when
// it does not fit 32 bits.
std::optional<std::int32_t> PitchFromInches(float inches) {
  const long double pitch = static_cast<long double>(inches) / InchesPerPitch;
  if (!std::isfinite(pitch)) return std::nullopt;
  const long double rounded = std::nearbyintl(pitch);
  if (rounded < -2147483648.0L || rounded > 2147483647.0L) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

bool HeightFits(float inches) { return PitchFromInches(inches).has_value(); }
bool OffsetFits(float inches) { return CountsFromInches(inches).has_value(); }

// Writes a field's label and value and leaves the cursor at the value's start.
void ShowField(std::string_view label, std::string_view value, int& column, int& row) {
  host::WriteText(label);
  column = host::CursorColumn();
  row = host::CursorRow();
  host::WriteText(value);
  host::MoveCursor(column, row);
}

}  // namespace

void ResetLabelSettings(LabelSettingsRecord& s) {
  s.TitleOn = false;
  s.Title = "Job #1";
  s.LabelText.clear();
  s.AddDateTime = false;
  s.CellX = 0;
  s.LabelYOffset = -500;
  s.DotPitch = 20;
  s.LabelPosition = 'B';
  s.Reflect = false;
  s.LabelExposures = 0;
  if (s.LabelFile.IsOpen()) s.LabelFile.Close();
  s.LabelFileName = "JOB_0000.LBL";
  s.OversizePercent = 0;
  s.FitPercent = 0;
}

std::string_view PositionName(char& letter) {
  switch (letter) {
    case 'T': return "Top   ";
    case 'L': return "Left  ";
    case 'R': return "Right ";
    case 'B': return "Bottom";
    default:
      letter = 'B';
      return "Bottom";
  }
}

Str<79> ReadNumberText() { return EditLine<79>(IsNumberKey); }

Text ReadText() { return EditLine<255>(AnyKey); }

float ReadReal(float def) { return ReadRealField(def, nullptr); }

void EditLabelSettings(LabelSettingsRecord& s) {
  int column = 0;
  int row = 0;

  ShowField("Title           : ", s.Title, column, row);
  Text title = ReadText();
  if (!title.empty()) s.Title = title;
  host::EndLine();

  ShowField("   Add date & time : ", YesNoTexts[s.AddDateTime], column, row);
  int key = UpperKey(host::ReadKeyCode());
  if (key != KeyEnter) s.AddDateTime = key == 'Y';
  FlushTypeAhead();
  host::MoveCursor(column, row);
  host::WriteText(YesNoTexts[s.AddDateTime]);
  host::EndLine();

  s.LabelText = s.Title;
  if (s.AddDateTime) {
    s.LabelText += " ";
    s.LabelText += DateText();
    s.LabelText += " ";
    s.LabelText += TimeText();
  }

  char height[48];
  std::snprintf(height, sizeof height, "%.2f", s.DotPitch * 0.004);
  const float heightDefault = static_cast<float>(s.DotPitch * InchesPerPitch);
  ShowField("   Text height (in): ", height, column, row);
  const float inches = ReadRealField(heightDefault, HeightFits);
  // Enter hands the default back; the pitch it came from stays exactly.
  if (inches != heightDefault) s.DotPitch = Wrap16(*PitchFromInches(inches));

  ShowField("   Position [LRTB] : ", PositionName(s.LabelPosition), column, row);
  key = UpperKey(host::ReadKeyCode());
  if (key != KeyEnter) {
    s.LabelPosition = static_cast<char>(key);
    PositionName(s.LabelPosition);  // anything but L, R, T becomes B
    FlushTypeAhead();
    host::MoveCursor(column, row);
    host::WriteText(PositionName(s.LabelPosition));
  }
  host::EndLine();

  s.CellX = XYBaseMax / 2;

  const float offsetDefault = static_cast<float>(s.LabelYOffset * InchesPerCount);
  ShowField("   Y Offset (in)   : ", InchesText(s.LabelYOffset), column, row);
  const float offset = ReadRealField(offsetDefault, OffsetFits);
  if (offset != offsetDefault) s.LabelYOffset = *CountsFromInches(offset);

  ShowField("   Reflect label   : ", YesNoTexts[s.Reflect], column, row);
  key = UpperKey(host::ReadKeyCode());
  if (key != KeyEnter) s.Reflect = key == 'Y';
  host::MoveCursor(column, row);
  host::WriteText(YesNoTexts[s.Reflect]);
  host::EndLine();
}
