// console_screen_test.cpp - the virtual screen: window, wrap, scroll, clearing,
// attributes and the code page 437 table, checked as rows of the screen.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/console.h"

namespace {

using host::RowText;

// Row text cut to its first n columns.
std::string Left(int row, std::size_t n) {
  std::string s = RowText(row);
  // All test texts are ASCII, so bytes are columns.
  return s.substr(0, n);
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { host::StartScriptedConsole(); }
};

TEST_F(ScreenTest, WritesAtCursorRelativeToWindowAndClipsCursorMoves) {
  host::SetWindow(11, 3, 20, 6);  // 10 wide, 4 high
  host::MoveCursor(3, 2);
  host::WriteText("ab");
  EXPECT_EQ(Left(4, 15), "            ab ");
  EXPECT_EQ(host::CursorColumn(), 5);
  EXPECT_EQ(host::CursorRow(), 2);

  host::MoveCursor(99, 0);
  EXPECT_EQ(host::CursorColumn(), 10);
  EXPECT_EQ(host::CursorRow(), 1);
}

TEST_F(ScreenTest, FillingTheLastColumnWrapsAtOnce) {
  host::SetWindow(1, 1, 5, 3);
  host::WriteText("abcde");
  EXPECT_EQ(host::CursorColumn(), 1);
  EXPECT_EQ(host::CursorRow(), 2);
  // A text that exactly fills a row followed by a line end leaves an empty row.
  host::EndLine();
  host::WriteText("x");
  EXPECT_EQ(Left(1, 6), "abcde ");
  EXPECT_EQ(Left(2, 6), "      ");
  EXPECT_EQ(Left(3, 6), "x     ");
}

TEST_F(ScreenTest, LongTextContinuesOnTheNextRowsAndScrollsOnlyTheWindow) {
  host::SetWindow(1, 1, 80, 25);
  host::MoveCursor(1, 5);
  host::WriteText("outside");
  host::SetWindow(3, 2, 6, 3);  // 4 wide, 2 high
  host::WriteText("abcdefghij");
  // Rows: "abcd" scrolled away, "efgh", then "ij".
  EXPECT_EQ(Left(2, 8), "  efgh  ");
  EXPECT_EQ(Left(3, 8), "  ij    ");
  EXPECT_EQ(host::CursorColumn(), 3);
  EXPECT_EQ(host::CursorRow(), 2);
  EXPECT_EQ(Left(5, 8), "outside ");
}

TEST_F(ScreenTest, LineEndAtTheLastRowScrollsWithBlanksInTheCurrentAttribute) {
  host::SetWindow(1, 1, 4, 2);
  host::WriteText("ab\r\ncd");
  host::SetBackground(1);
  host::EndLine();
  EXPECT_EQ(Left(1, 4), "cd  ");
  EXPECT_EQ(Left(2, 4), "    ");
  EXPECT_EQ(host::CellAt(1, 2).attr, 0x17);
  EXPECT_EQ(host::CellAt(1, 1).attr, 0x07);
}

TEST_F(ScreenTest, OnlyCarriageReturnAndLineFeedAreControls) {
  host::WriteText("abc\rX");
  host::WriteText("\n");
  host::WriteText(std::string("\x07\x08\x09\x1b\x00", 5));
  EXPECT_EQ(Left(1, 4), "Xbc ");
  // A line feed keeps the column; the other controls (and 0) are glyphs.
  EXPECT_EQ(RowText(2), " •◘○←" + std::string(75, ' '));
}

TEST_F(ScreenTest, BadWindowsAreClippedOrIgnored) {
  struct Case {
    int x1, y1, x2, y2;
    int ex1, ey1, ex2, ey2;
  } cases[] = {
      {0, -3, 200, 30, 1, 1, 80, 25},  // clipped to the screen
      {70, 20, 90, 40, 70, 20, 80, 25},
      {10, 10, 9, 12, 70, 20, 80, 25},  // empty: previous window kept
      {10, 10, 12, 9, 70, 20, 80, 25},
      {81, 1, 90, 5, 70, 20, 80, 25},  // wholly outside
  };
  for (const Case& c : cases) {
    host::SetWindow(c.x1, c.y1, c.x2, c.y2);
    int x1, y1, x2, y2;
    host::GetWindow(x1, y1, x2, y2);
    EXPECT_EQ((std::array<int, 4>{x1, y1, x2, y2}), (std::array<int, 4>{c.ex1, c.ey1, c.ex2, c.ey2}))
        << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
  host::WriteText("ok");
  EXPECT_EQ(RowText(20).substr(69, 3), "ok ");
}

TEST_F(ScreenTest, ClearingUsesTheCurrentAttributeAndStaysInTheWindow) {
  host::WriteText(std::string(80 * 3, '#'));
  host::SetWindow(3, 1, 6, 2);
  host::SetBackground(4);
  host::ClearWindow();
  EXPECT_EQ(host::CursorColumn(), 1);
  EXPECT_EQ(host::CursorRow(), 1);
  EXPECT_EQ(Left(1, 8), "##    ##");
  EXPECT_EQ(Left(2, 8), "##    ##");
  EXPECT_EQ(Left(3, 8), "########");
  EXPECT_EQ(host::CellAt(3, 1).attr, 0x47);

  host::SetWindow(1, 3, 80, 3);
  host::MoveCursor(5, 1);
  host::ClearToEndOfLine();
  EXPECT_EQ(RowText(3), std::string(4, '#') + std::string(76, ' '));
  EXPECT_EQ(host::CursorColumn(), 5);
}

TEST_F(ScreenTest, ColoursBuildTheAttributeAsOnThePc) {
  EXPECT_EQ(host::TextAttr(), 0x07);
  host::SetBackground(2);
  host::SetTextColour(14);
  EXPECT_EQ(host::TextAttr(), 0x2E);
  host::SetTextColour(16 + 3);  // blinking cyan
  EXPECT_EQ(host::TextAttr(), 0xA3);
  host::SetBackground(1);  // keeps the blink
  EXPECT_EQ(host::TextAttr(), 0x93);
  host::SetTextColour(5);  // a colour below 16 stops the blink
  EXPECT_EQ(host::TextAttr(), 0x15);
  host::WriteText("c");
  EXPECT_EQ(host::CellAt(1, 1).attr, 0x15);
  host::RestoreNormalAttribute();
  EXPECT_EQ(host::TextAttr(), 0x07);
}

TEST_F(ScreenTest, ScreenTextIsTwentyFiveRowsOfEightyCharacters) {
  host::WriteText("\xC9\xCD\xBB");
  std::string all = host::ScreenText();
  EXPECT_EQ(all.substr(0, 9), "╔═╗");
  std::size_t rows = 0;
  for (char c : all) rows += c == '\n';
  EXPECT_EQ(rows, 25u);
  EXPECT_EQ(RowText(0), "");
  EXPECT_EQ(RowText(26), "");
}

TEST(Cp437, EveryByteHasOneGlyphThatMapsBack) {
  for (int ch = 1; ch < 256; ++ch) {
    std::string_view glyph = host::Cp437ToUtf8(static_cast<std::uint8_t>(ch));
    ASSERT_FALSE(glyph.empty()) << ch;
    // Decode the UTF-8 glyph and look it up again.
    char32_t cp = 0;
    auto b0 = static_cast<unsigned char>(glyph[0]);
    if (b0 < 0x80) {
      cp = b0;
    } else if (b0 < 0xE0) {
      cp = ((b0 & 0x1F) << 6) | (glyph[1] & 0x3F);
    } else {
      cp = ((b0 & 0x0F) << 12) | ((glyph[1] & 0x3F) << 6) | (glyph[2] & 0x3F);
    }
    EXPECT_EQ(host::UnicodeToCp437(cp), ch) << ch;
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t ch;
    const char* utf8;
  } cases[] = {
      {0x01, "☺"}, {0x7F, "⌂"}, {0x82, "é"}, {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"},
      {0xC5, "┼"}, {0xCD, "═"}, {0xD8, "╪"}, {0xDA, "┌"}, {0xD9, "┘"}, {0xF1, "±"},
      {0x41, "A"}, {0x00, " "},
  };
  for (const Case& c : cases) EXPECT_EQ(host::Cp437ToUtf8(c.ch), c.utf8) << int(c.ch);
  EXPECT_EQ(host::UnicodeToCp437(U'€'), -1);
  EXPECT_EQ(host::UnicodeToCp437(U' '), 0x20);
  EXPECT_EQ(host::UnicodeToCp437(U'μ'), 0xE6);  // Greek mu stands for the micro sign
}

}  // namespace
