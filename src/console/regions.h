// regions.h - the numbered screen regions, their frames and the message writer.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/str.h"

class TextRegion {
 public:
  virtual ~TextRegion() = default;
  std::int16_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // screen corners, inclusive; X1 = 0: undefined
  std::int16_t CursorX = 1, CursorY = 1;        // saved cursor, relative to the region
  std::int16_t Foreground = 7, Background = 0;  // low bytes used

  std::int16_t Width() const { return static_cast<std::int16_t>(X2 - X1 + 1); }
  std::int16_t Height() const { return static_cast<std::int16_t>(Y2 - Y1 + 1); }
  bool IsDefined() const { return X1 != 0; }
};

class ScreenRegions {
 public:
  ScreenRegions();  // Init: default layout, then the working layout
  virtual ~ScreenRegions() = default;  // Done
  virtual void DrawFrames(int fg, int bg);

  bool Select(std::uint8_t n);
  void RememberCurrent();
  void RestorePrevious();
  void ClearRegion(std::uint8_t n);
  void ClearLine(int row, int column, std::uint8_t n);
  std::int16_t RegionWidth(std::uint8_t n) const;
  void SetColours(int fg, int bg);
  void StampTime(std::uint8_t n, int kind);

  std::uint8_t Current = 1;
  std::uint8_t Previous = 1;
  TextRegion Region[5];
};

// The one region set, made at start-up and kept for the whole run.
extern ScreenRegions* Regions;

// Writes text into region n with the controls 3 (centre), 12 (clear to end of
// line) and 19 (same line); a trailing CR ends the line. Column/row 0: where
// the cursor stands.
void WriteMessage(int column, int row, std::uint8_t n, std::string_view text);

// A program error report is 60 characters on the 59 columns of message line
// 1: its last one goes on the first cell of message line 2, which holds only
// the blank before the data file's name (nothing there is covered). Region 2
// must be current. Whatever clears message line 1 from its first column
// takes that character away again.
void WriteMessageSpill(char c);
void ClearMessageSpill();

// The fixed region table used only while the program ends.
void SelectExitRegion(std::uint8_t n);
std::int16_t ExitRegionWidth();
// The exit regions as the program starts.
void ResetExitRegions();
// No region set (the one there was released) and the exit regions as the
// program starts, so that a whole session can run again in one process.
void ResetRegions();

extern const std::uint8_t FrameChars[81];
