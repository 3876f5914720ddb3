// console.cpp - the virtual 80x25 code page 437 screen: window, cursor,
// attribute, writing with the PC text console's immediate wrap and scrolling.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/console_internal.h"

namespace host {
namespace {

// Foreground only; presenters read it from the foreground too.
Cell screen[ScreenRows][ScreenColumns];
int winX1 = 1, winY1 = 1, winX2 = ScreenColumns, winY2 = ScreenRows;  // screen coordinates
int curX = 1, curY = 1;  // relative to the window
std::uint8_t attr = 0x07;
constexpr std::uint8_t NormalAttr = 0x07;  // what the PC console starts with
std::uint32_t version = 0;

int WinWidth() { return winX2 - winX1 + 1; }
int WinHeight() { return winY2 - winY1 + 1; }

Cell& At(int column, int row) { return screen[row - 1][column - 1]; }  // screen coordinates

// Both columns are inclusive. The blanks take the current attribute, so a background set earlier
// spreads into cleared and scrolled-in rows.
void BlankRow(int row, int fromColumn, int toColumn) {
  for (int c = fromColumn; c <= toColumn; ++c) At(c, row) = Cell{' ', attr};
}

ScrollObserver scrollObserver = nullptr;

// The observer runs first, while the top row still holds its text. Rows are then copied from the
// top down, so each is read before it is overwritten; a one-row window copies nothing and is just
// blanked.
void ScrollWindowUp() {
  if (scrollObserver != nullptr) scrollObserver(winY1);
  for (int r = winY1; r < winY2; ++r) {
    std::copy(&At(winX1, r + 1), &At(winX1, r + 1) + WinWidth(), &At(winX1, r));
  }
  BlankRow(winY2, winX1, winX2);
}

// Leaves the column alone: a bare LF moves straight down, and only CR or a wrap returns to column
// 1.
void LineFeed() {
  if (curY < WinHeight()) {
    ++curY;
  } else {
    ScrollWindowUp();
  }
}

// The PC console wraps as soon as the last column is written, not when the
// next character comes.
void PutGlyph(std::uint8_t ch) {
  At(winX1 + curX - 1, winY1 + curY - 1) = Cell{ch, attr};
  if (curX < WinWidth()) {
    ++curX;
  } else {
    curX = 1;
    LineFeed();
  }
}

}  // namespace

void SetWindow(int x1, int y1, int x2, int y2) {
  x1 = std::max(x1, 1);
  y1 = std::max(y1, 1);
  x2 = std::min(x2, ScreenColumns);
  y2 = std::min(y2, ScreenRows);
  // Tested after clipping: columns 70 to 90 become 70 to 80, but 81 to 90 become 81 to 80, and the
  // old window and cursor stay.
  if (x1 > x2 || y1 > y2) return;
  winX1 = x1;
  winY1 = y1;
  winX2 = x2;
  winY2 = y2;
  curX = 1;
  curY = 1;
  ++version;
}

void GetWindow(int& x1, int& y1, int& x2, int& y2) {
  x1 = winX1;
  y1 = winY1;
  x2 = winX2;
  y2 = winY2;
}

void MoveCursor(int column, int row) {
  curX = std::clamp(column, 1, WinWidth());
  curY = std::clamp(row, 1, WinHeight());
  ++version;
}

int CursorColumn() { return curX; }
int CursorRow() { return curY; }

void ClearWindow() {
  for (int r = winY1; r <= winY2; ++r) BlankRow(r, winX1, winX2);
  curX = 1;
  curY = 1;
  ++version;
}

void ClearToEndOfLine() {
  BlankRow(winY1 + curY - 1, winX1 + curX - 1, winX2);
  ++version;
}

void SetTextColour(int n) {
  auto colour = static_cast<std::uint8_t>(n);
  // Colours 16 and up blink, as on the PC.
  if (colour & 0xF0) colour = static_cast<std::uint8_t>((colour & 0x0F) | 0x80);
  // Keeps the background and replaces the old blink bit. With attr 0x17, colour 20 (0x14) first
  // becomes 0x84, and the result is 0x94.
  attr = static_cast<std::uint8_t>((attr & 0x70) | colour);
}

void SetBackground(int n) {
  // Keeps text colour and blink; only the low three bits of n count, so 9 sets background 1.
  attr = static_cast<std::uint8_t>((attr & 0x8F) | ((n & 0x07) << 4));
}

std::uint8_t TextAttr() { return attr; }
void SetTextAttr(std::uint8_t a) { attr = a; }
void RestoreNormalAttribute() { attr = NormalAttr; }

void WriteText(std::string_view cp437) {
  for (char c : cp437) {
    if (c == '\r') {
      curX = 1;
    } else if (c == '\n') {
      LineFeed();
    } else {
      PutGlyph(static_cast<std::uint8_t>(c));
    }
  }
  // One step covers the whole string, and comes before presenting so that the presenter sees a new
  // version.
  ++version;
  console_internal::PresentIfDue();
}

void SetScrollObserver(ScrollObserver observer) { scrollObserver = observer; }

void WriteChar(char c) { WriteText(std::string_view(&c, 1)); }

void EndLine() { WriteText("\r\n"); }

Cell CellAt(int column, int row) {
  if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return Cell{};
  return At(column, row);
}

std::string RowText(int row) {
  std::string out;
  if (row < 1 || row > ScreenRows) return out;
  // A glyph outside ASCII takes several UTF-8 bytes, so the string can be longer than 80 bytes.
  for (int c = 1; c <= ScreenColumns; ++c) out += Cp437ToUtf8(At(c, row).ch);
  return out;
}

std::string ScreenText() {
  std::string out;
  for (int r = 1; r <= ScreenRows; ++r) {
    out += RowText(r);
    out += '\n';
  }
  return out;
}

void ResetScreen() {
  attr = NormalAttr;
  winX1 = 1;
  winY1 = 1;
  winX2 = ScreenColumns;
  winY2 = ScreenRows;
  for (int r = 1; r <= ScreenRows; ++r) BlankRow(r, 1, ScreenColumns);
  curX = 1;
  curY = 1;
  ++version;
}

namespace console_internal {

const Cell* ScreenCells() { return &screen[0][0]; }

void CursorOnScreen(int& column, int& row) {
  column = winX1 + curX - 1;
  row = winY1 + curY - 1;
}

std::uint32_t ScreenVersion() { return version; }

void BlankAtCursor() {
  At(winX1 + curX - 1, winY1 + curY - 1) = Cell{' ', attr};
  ++version;
}

}  // namespace console_internal
}  // namespace host
