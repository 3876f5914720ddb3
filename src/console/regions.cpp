// regions.cpp - the numbered screen regions, their frames, the job stamps and
// the message writer; also the fixed region table used while the program ends.
#include "console/regions.h"

#include <algorithm>

#include "console/format.h"
#include "host/console.h"

ScreenRegions* Regions = nullptr;

namespace {

// Message line 2's first cell holds the last character of a report.
bool spillShown = false;

// Called with region n current and the cursor where a clear starts.
void ClearSpillWithLine1(std::uint8_t n) {
  if (n == 2 && host::CursorRow() == 1 && host::CursorColumn() == 1) ClearMessageSpill();
}

}  // namespace

// Indexed by up*27 + left*9 + down*3 + right, each the number of lines (0..2)
// reaching the cell from that side. Combinations the character set cannot
// draw hold stray letters; frames made of rectangles never ask for them.
const std::uint8_t FrameChars[81] = {
    0x20, 0x20, 0x20, 0x20, 0xDA, 0x36, 0x20, 0x38, 0x39,  // up 0, left 0
    0x20, 0xC4, 0xC4, 0xBF, 0x65, 0xD1, 0x67, 0xD2, 0x69,  // up 0, left 1
    0x20, 0xC4, 0xCD, 0xB8, 0xD1, 0x6F, 0x70, 0x71, 0xCB,  // up 0, left 2
    0x20, 0xC0, 0x75, 0xB3, 0x77, 0xC6, 0xB3, 0x7A, 0x7E,  // up 1, left 0
    0xD9, 0xC1, 0x43, 0x44, 0xC2, 0x46, 0xB4, 0x48, 0x49,  // up 1, left 1
    0xBE, 0xCF, 0x4C, 0xB5, 0x4E, 0xD8, 0x50, 0x51, 0x52,  // up 1, left 2
    0x53, 0x54, 0x55, 0xB3, 0x57, 0x58, 0xBA, 0x5A, 0xCC,  // up 2, left 0
    0x21, 0xD0, 0x23, 0xB4, 0x25, 0x5E, 0x26, 0xD7, 0x28,  // up 2, left 1
    0x29, 0x5F, 0xCA, 0x7C, 0x5B, 0x5D, 0xB9, 0x22, 0x3C,  // up 2, left 2
};

namespace {

struct RegionLayout {
  std::int16_t x1, y1, x2, y2, fg, bg;
};

constexpr RegionLayout DefaultLayout[5] = {
    {1, 1, 80, 25, 15, 0}, {16, 5, 78, 22, 3, 0}, {16, 24, 78, 24, 4, 0},
    {2, 5, 14, 24, 2, 0},  {2, 2, 78, 3, 15, 0},
};

constexpr RegionLayout WorkingLayout[5] = {
    {1, 1, 80, 25, 7, 0},  // whole screen
    {2, 2, 60, 20, 7, 0},  // work area
    {2, 22, 60, 24, 7, 0}, // message lines
    {62, 2, 78, 24, 7, 0}, // side panel
    {0, 0, 78, 2, 7, 0},   // undefined
};

void Establish(TextRegion& r, const RegionLayout& l) {
  r.X1 = l.x1;
  r.Y1 = l.y1;
  r.X2 = l.x2;
  r.Y2 = l.y2;
  r.CursorX = 1;
  r.CursorY = 1;
  r.Foreground = l.fg;
  r.Background = l.bg;
}

// Window, saved cursor and colours of a region onto the console.
void Enter(const TextRegion& r) {
  host::SetWindow(r.X1, r.Y1, r.X2, r.Y2);
  host::MoveCursor(r.CursorX, r.CursorY);
  host::SetTextColour(r.Foreground & 0xFF);
  host::SetBackground(r.Background & 0xFF);
}

void SaveCursor(TextRegion& r) {
  r.CursorX = static_cast<std::int16_t>(host::CursorColumn());
  r.CursorY = static_cast<std::int16_t>(host::CursorRow());
}

// The termination message's own regions: the default layout, set at load time
// so that it works however the program ends.
struct ExitRegion {
  std::int16_t X1, Y1, X2, Y2, CursorX, CursorY, Foreground, Background;
};
ExitRegion ExitRegions[5] = {
    {1, 1, 80, 25, 1, 1, 15, 0}, {16, 5, 78, 22, 1, 1, 3, 0}, {16, 24, 78, 24, 1, 1, 4, 0},
    {2, 5, 14, 24, 1, 1, 2, 0},  {2, 2, 78, 3, 1, 1, 15, 0},
};
std::uint8_t ExitCurrent = 0;

}  // namespace

ScreenRegions::ScreenRegions() {
  for (int i = 0; i < 5; ++i) Establish(Region[i], DefaultLayout[i]);
  Current = 1;
  Previous = 1;
  for (int i = 0; i < 5; ++i) Establish(Region[i], WorkingLayout[i]);
}

bool ScreenRegions::Select(std::uint8_t n) {
  if (n > 4 || !Region[n].IsDefined()) return false;
  if (n == Current) return true;
  if (Current <= 4) SaveCursor(Region[Current]);
  Enter(Region[n]);
  Current = n;
  return true;
}

void ScreenRegions::RememberCurrent() { Previous = Current; }

void ScreenRegions::RestorePrevious() { Select(Previous); }

void ScreenRegions::ClearRegion(std::uint8_t n) {
  RememberCurrent();
  if (Select(n)) host::ClearWindow();
  RestorePrevious();
}

void ScreenRegions::ClearLine(int row, int column, std::uint8_t n) {
  RememberCurrent();
  if (Select(n)) {
    host::MoveCursor(column, row);
    ClearSpillWithLine1(n);
    host::ClearToEndOfLine();
  }
  RestorePrevious();
}

std::int16_t ScreenRegions::RegionWidth(std::uint8_t n) const {
  return n <= 4 ? Region[n].Width() : 0;
}

void ScreenRegions::SetColours(int fg, int bg) {
  for (TextRegion& r : Region) {
    r.Foreground = static_cast<std::int16_t>(fg);
    r.Background = static_cast<std::int16_t>(bg);
  }
}

void ScreenRegions::StampTime(std::uint8_t n, int kind) {
  RememberCurrent();
  if (!Select(n)) return;
  host::MoveCursor(1, kind + 20);
  if (kind == 0) {
    host::WriteText("start..");
    host::WriteText(TimeText());
    host::EndLine();
    host::ClearToEndOfLine();  // the previous job's end stamp
  } else if (kind == 1) {
    host::WriteText("end....");
    host::WriteText(TimeText());
    host::EndLine();
  }
  RestorePrevious();
}

void ScreenRegions::DrawFrames(int fg, int bg) {
  // Line counts per cell, one cell of margin round the screen on every side.
  struct Counts {
    std::uint8_t vertical = 0, horizontal = 0;
  };
  static Counts grid[82][27];
  for (auto& column : grid)
    for (Counts& c : column) c = Counts{};

  auto addVertical = [](int c, int r) {
    if (c >= 0 && c <= 81 && r >= 0 && r <= 26 && grid[c][r].vertical < 2) ++grid[c][r].vertical;
  };
  auto addHorizontal = [](int c, int r) {
    if (c >= 0 && c <= 81 && r >= 0 && r <= 26 && grid[c][r].horizontal < 2)
      ++grid[c][r].horizontal;
  };
  for (int i = 1; i <= 4; ++i) {
    const TextRegion& g = Region[i];
    if (g.X1 == 0 || g.Y1 == 0) continue;
    for (int r = g.Y1 - 1; r <= g.Y2 + 1; ++r) {
      addVertical(g.X1 - 1, r);
      addVertical(g.X2 + 1, r);
    }
    for (int c = g.X1 - 1; c <= g.X2 + 1; ++c) {
      addHorizontal(c, g.Y1 - 1);
      addHorizontal(c, g.Y2 + 1);
    }
  }

  // Region 0 without saving the cursor of the region that was current.
  Current = 0;
  host::SetWindow(Region[0].X1, Region[0].Y1, Region[0].X2, Region[0].Y2);
  host::MoveCursor(1, 1);
  host::ClearWindow();
  host::SetTextColour(fg);
  host::SetBackground(bg);

  for (int j = 1; j <= 25; ++j) {
    Str<80> row;
    for (int k = 1; k <= 80; ++k) {
      int up = grid[k][j - 1].vertical;
      int left = grid[k - 1][j].horizontal;
      int down = grid[k][j + 1].vertical;
      int right = grid[k + 1][j].horizontal;
      row.push_back(static_cast<char>(FrameChars[up * 27 + left * 9 + down * 3 + right]));
    }
    host::MoveCursor(1, j);
    // Column 80 stays unwritten so the last row never scrolls the screen.
    host::WriteText(row.view().substr(0, 79));
  }

  for (std::uint8_t i = 1; i <= 4; ++i) ClearRegion(i);
}

void WriteMessage(int column, int row, std::uint8_t n, std::string_view text) {
  if (Regions == nullptr) return;
  ScreenRegions& regions = *Regions;
  regions.RememberCurrent();
  if (!regions.Select(n)) return;
  if (row == 0) row = host::CursorRow();

  std::string_view body = text.substr(0, Text::Capacity);
  bool endLine = false;
  if (!body.empty() && body.back() == '\r') {
    body.remove_suffix(1);
    endLine = true;
  }

  char first = body.empty() ? '\0' : body.front();
  if (first == 3 || first == 12 || first == 19) body.remove_prefix(1);
  Text message(body);
  switch (first) {
    case 3:  // centre in the region
      if (column != 0) host::MoveCursor(1, row);
      message = CentreText(body, static_cast<std::uint16_t>(std::max(0, regions.RegionWidth(n) - 1)));
      break;
    case 12:  // clear to the end of the line
      if (column != 0) host::MoveCursor(column, row);
      ClearSpillWithLine1(n);
      host::ClearToEndOfLine();
      break;
    case 19:  // stay on the cursor's line
      if (column != 0) host::MoveCursor(column, host::CursorRow());
      break;
    default:
      if (column != 0) host::MoveCursor(column, row);
      break;
  }

  host::WriteText(message);
  if (endLine) host::EndLine();
  regions.RestorePrevious();
}

void SelectExitRegion(std::uint8_t n) {
  if (n > 4 || n == ExitCurrent || ExitRegions[n].X1 == 0) return;
  ExitRegion& from = ExitRegions[ExitCurrent];
  from.CursorX = static_cast<std::int16_t>(host::CursorColumn());
  from.CursorY = static_cast<std::int16_t>(host::CursorRow());
  const ExitRegion& to = ExitRegions[n];
  host::SetWindow(to.X1, to.Y1, to.X2, to.Y2);
  host::MoveCursor(to.CursorX, to.CursorY);
  host::SetTextColour(to.Foreground & 0xFF);
  host::SetBackground(to.Background & 0xFF);
  ExitCurrent = n;
}

std::int16_t ExitRegionWidth() {
  const ExitRegion& r = ExitRegions[ExitCurrent];
  return static_cast<std::int16_t>(r.X2 - r.X1 + 1);
}

void ResetRegions() {
  delete Regions;
  Regions = nullptr;
  spillShown = false;
  ResetExitRegions();
}

void ResetExitRegions() {
  for (ExitRegion& r : ExitRegions) {
    r.CursorX = 1;
    r.CursorY = 1;
  }
  ExitCurrent = 0;
}

void ClearMessageSpill() {
  if (!spillShown || Regions == nullptr || Regions->Current != 2) return;
  spillShown = false;
  const int column = host::CursorColumn();
  const int row = host::CursorRow();
  host::MoveCursor(1, 2);
  host::WriteChar(' ');
  host::MoveCursor(column, row);
}

void WriteMessageSpill(char c) {
  if (Regions == nullptr || Regions->Current != 2) return;
  const TextRegion& r = Regions->Region[2];
  if (r.Height() < 2) return;
  const host::Cell cell = host::CellAt(r.X1, r.Y1 + 1);
  if (cell.ch != ' ' && cell.ch != 0) return;  // never over something written there
  host::MoveCursor(1, 2);
  host::WriteChar(c);
  spillShown = true;
}
