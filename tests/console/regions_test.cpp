// regions_test.cpp - region selection, frames, stamps and the message writer,
// checked as rows of the virtual screen.
#include <gtest/gtest.h>

#include <string>

#include "console/regions.h"
#include "host/console.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "support/repeat.h"

namespace {

using test_support::Repeat;

// Screen columns a..b of a row, as UTF-8.
std::string Columns(int row, int a, int b) {
  std::string out;
  // CellAt takes the column first, while this helper takes the row first. One cell can become
  // several UTF-8 bytes, so the result may be longer than the number of columns.
  for (int c = a; c <= b; ++c) out += host::Cp437ToUtf8(host::CellAt(c, row).ch);
  return out;
}

class RegionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::StartScriptedConsole();
    Regions = &regions_;
  }
  void TearDown() override {
    // The fixture owns the layout object, so the shared pointer must be cleared before that object
    // is destroyed.
    Regions = nullptr;
    host::SetFixedClock(nullptr);
  }
  // The program's own order at start-up: frames, then the work area.
  void DrawAndEnterWorkArea() {
    regions_.DrawFrames(7, 0);
    regions_.Select(1);
  }
  void FixClock(int h, int m, int s) {
    clock_ = {1997, 3, 5, h, m, s};
    host::SetFixedClock(&clock_);
  }
  ScreenRegions regions_;
  host::DateTime clock_{};
};

TEST_F(RegionsTest, InitGivesTheWorkingLayout) {
  EXPECT_EQ(regions_.Current, 1);
  EXPECT_EQ(regions_.Previous, 1);
  // X1, Y1, X2, Y2 of regions 0 to 4. Column 61 lies between regions 1 and 3, and row 21 between
  // regions 1 and 2, which leaves room for the shared frame lines.
  const std::int16_t corners[5][4] = {
      {1, 1, 80, 25}, {2, 2, 60, 20}, {2, 22, 60, 24}, {62, 2, 78, 24}, {0, 0, 78, 2}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TextRegion& r = regions_.Region[i];
    EXPECT_EQ(r.X1, corners[i][0]);
    EXPECT_EQ(r.Y1, corners[i][1]);
    EXPECT_EQ(r.X2, corners[i][2]);
    EXPECT_EQ(r.Y2, corners[i][3]);
    EXPECT_EQ(r.CursorX, 1);
    EXPECT_EQ(r.CursorY, 1);
    EXPECT_EQ(r.Foreground, 7);
    EXPECT_EQ(r.Background, 0);
  }
  EXPECT_FALSE(regions_.Region[4].IsDefined());
  // Both ends count: 60 - 2 + 1 = 59 columns here, and 24 - 2 + 1 = 23 rows for region 3 below.
  EXPECT_EQ(regions_.RegionWidth(2), 59);
  EXPECT_EQ(regions_.Region[3].Height(), 23);
}

TEST(FrameCharsTable, SampleCells) {
  struct Case {
    int up, left, down, right;
    std::uint8_t ch;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0x20}, {1, 0, 1, 0, 0xB3}, {2, 0, 2, 0, 0xBA}, {0, 1, 1, 0, 0xBF},
      {0, 0, 1, 1, 0xDA}, {0, 2, 0, 2, 0xCD}, {0, 1, 0, 1, 0xC4}, {1, 0, 1, 2, 0xC6},
      {2, 2, 2, 0, 0xB9}, {2, 1, 0, 1, 0xD0}, {0, 1, 2, 1, 0xD2}, {1, 1, 0, 0, 0xD9},
      {1, 0, 0, 1, 0xC0}, {2, 1, 2, 1, 0xD7}, {1, 2, 1, 2, 0xD8}, {2, 2, 2, 2, 0x3C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.up << c.left << c.down << c.right);
    // The four arms form a base-3 number with up as the highest digit. Up 1, left 0, down 1, right
    // 2 gives 27 + 0 + 3 + 2 = 32, the cell holding 0xC6. Arms of 0 to 2 keep the index within 0
    // to 80.
    EXPECT_EQ(FrameChars[c.up * 27 + c.left * 9 + c.down * 3 + c.right], c.ch);
  }
}

TEST_F(RegionsTest, WorkingFramesDoubleWhereRegionsMeet) {
  // Left-overs from a shell session in the work area must go.
  regions_.Select(0);
  regions_.Select(1);
  host::WriteText("stray text");
  host::MoveCursor(3, 7);

  regions_.DrawFrames(7, 0);

  const std::string top = "┌" + Repeat("─", 59) + "╥" + Repeat("─", 17) + "┐ ";
  const std::string side = "│" + Repeat(" ", 59) + "║" + Repeat(" ", 17) + "│ ";
  const std::string divider = "╞" + Repeat("═", 59) + "╣" + Repeat(" ", 17) + "│ ";
  const std::string bottom = "└" + Repeat("─", 59) + "╨" + Repeat("─", 17) + "┘ ";
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    const std::string& want = row == 1 ? top : row == 21 ? divider : row == 25 ? bottom : side;
    EXPECT_EQ(host::RowText(row), want);
  }
  EXPECT_EQ(regions_.Current, 0);
  int x1, y1, x2, y2;
  host::GetWindow(x1, y1, x2, y2);
  EXPECT_EQ(x1, 1);
  EXPECT_EQ(y1, 1);
  EXPECT_EQ(x2, 80);
  EXPECT_EQ(y2, 25);
}

TEST_F(RegionsTest, SelectKeepsEachRegionsCursorAndColours) {
  DrawAndEnterWorkArea();
  host::WriteText("abc");
  ASSERT_TRUE(regions_.Select(2));
  EXPECT_EQ(host::CursorColumn(), 1);
  EXPECT_EQ(host::CursorRow(), 1);
  host::WriteText("message");
  ASSERT_TRUE(regions_.Select(1));
  // Writing "abc" left the cursor in column 4; the trip through region 2 must bring it back there,
  // so that "d" follows "c".
  EXPECT_EQ(host::CursorColumn(), 4);
  EXPECT_EQ(host::CursorRow(), 1);
  host::WriteText("d");
  EXPECT_EQ(Columns(2, 2, 6), "abcd ");
  EXPECT_EQ(Columns(22, 2, 9), "message ");

  // Selecting the current region touches nothing.
  host::MoveCursor(9, 5);
  ASSERT_TRUE(regions_.Select(1));
  EXPECT_EQ(host::CursorColumn(), 9);
  EXPECT_EQ(host::CursorRow(), 5);

  // New colours apply from the next selection.
  regions_.SetColours(14, 1);
  regions_.Select(3);
  host::WriteText("x");
  EXPECT_EQ(host::CellAt(62, 2).ch, 'x');
  // The attribute is background * 16 + foreground: 1 * 16 + 14 = 0x1E. Region 3 started as 7 on 0,
  // so colours set while region 1 was current reach the region selected next.
  EXPECT_EQ(host::CellAt(62, 2).attr, 0x1E);
}

TEST_F(RegionsTest, UndefinedRegionsCannotBeSelected) {
  DrawAndEnterWorkArea();
  host::MoveCursor(5, 3);
  const std::string before = host::ScreenText();
  // Region 4 is in the table but has zeros for its top left corner; 5 and 255 lie past the five
  // entries checked above.
  for (std::uint8_t n : {std::uint8_t{4}, std::uint8_t{5}, std::uint8_t{255}}) {
    SCOPED_TRACE(int{n});
    EXPECT_FALSE(regions_.Select(n));
    EXPECT_EQ(regions_.Current, 1);
    EXPECT_EQ(host::CursorColumn(), 5);
    EXPECT_EQ(host::CursorRow(), 3);
    // Each of these calls must do nothing when its region is refused; carrying on would put the
    // output into region 1, which is still current.
    WriteMessage(1, 1, n, "lost");
    regions_.ClearRegion(n);
    regions_.ClearLine(1, 1, n);
    regions_.StampTime(n, 0);
  }
  EXPECT_EQ(host::ScreenText(), before);
  int x1, y1, x2, y2;
  host::GetWindow(x1, y1, x2, y2);
  EXPECT_EQ(x1, 2);
  EXPECT_EQ(y2, 20);
}

TEST_F(RegionsTest, MessageAtTheCursorAndLineEnd) {
  DrawAndEnterWorkArea();
  host::WriteText("*> ");
  WriteMessage(0, 0, 1, "dir");
  EXPECT_EQ(host::CursorColumn(), 7);
  EXPECT_EQ(host::CursorRow(), 1);
  WriteMessage(0, 0, 1, "*> Returned from DOS\r");
  // 3 + 3 + 20 characters fill screen columns 2 to 27. The closing CR alone then moves to the
  // start of the next row.
  EXPECT_EQ(Columns(2, 2, 27), "*> dir*> Returned from DOS");
  EXPECT_EQ(host::CursorColumn(), 1);
  EXPECT_EQ(host::CursorRow(), 2);
  EXPECT_EQ(regions_.Current, 1);
}

TEST_F(RegionsTest, MessageControls) {
  DrawAndEnterWorkArea();
  // Message line 1 is screen row 22, columns 2..60.
  WriteMessage(1, 1, 2, "0123456789012345678901234567890123456789");

  WriteMessage(11, 1, 2, "\x0c");  // clear from column 11 on, write nothing
  // Ten digits stay and the other 59 - 10 = 49 columns of the region go blank.
  EXPECT_EQ(Columns(22, 2, 60), "0123456789" + std::string(49, ' '));

  WriteMessage(4, 1, 2, "\x0cXY");  // clear, then the rest of the text
  EXPECT_EQ(Columns(22, 2, 60), "012XY" + std::string(54, ' '));

  // Centred in 58 columns from column 1, whatever non-zero column is given.
  WriteMessage(30, 2, 2, "\x03" "abcd");
  // (58 - 4) / 2 = 27 blanks come before the text.
  EXPECT_EQ(Columns(23, 2, 60), std::string(27, ' ') + "abcd" + std::string(28, ' '));

  // Same line: the row argument is not used.
  regions_.Select(2);
  host::MoveCursor(1, 3);
  regions_.Select(1);
  // The literal is split because the hex escape would otherwise take in the "d" of "dir". Row 3
  // comes from the cursor just saved for region 2, so the text lands on screen row 22 + 3 - 1 =
  // 24.
  WriteMessage(20, 1, 2, "\x13" "dir");
  EXPECT_EQ(Columns(24, 21, 24), "dir ");
  EXPECT_EQ(Columns(22, 2, 7), "012XY ");

  // Column 0 leaves the cursor alone for every control.
  WriteMessage(0, 0, 2, "\x13" "/x");
  EXPECT_EQ(Columns(24, 21, 26), "dir/x ");

  // The caller's region and cursor come back.
  EXPECT_EQ(regions_.Current, 1);
  EXPECT_EQ(host::CursorColumn(), 1);
  EXPECT_EQ(host::CursorRow(), 1);
}

TEST_F(RegionsTest, ClearLineAndClearRegion) {
  DrawAndEnterWorkArea();
  WriteMessage(1, 1, 3, "abcdefghijklmnopq");
  WriteMessage(1, 2, 3, "second");
  // ClearLine takes the row before the column, the reverse of WriteMessage: row 1 from column 5
  // keeps four letters and blanks 13.
  regions_.ClearLine(1, 5, 3);
  EXPECT_EQ(Columns(2, 62, 78), "abcd" + std::string(13, ' '));
  regions_.ClearRegion(3);
  EXPECT_EQ(Columns(3, 62, 78), std::string(17, ' '));
  EXPECT_EQ(Columns(3, 61, 61), "║");  // the frame is left standing
  EXPECT_EQ(regions_.Current, 1);
}

TEST_F(RegionsTest, StartStampRemovesTheEndStamp) {
  DrawAndEnterWorkArea();
  host::WriteText("*> ");
  // Side panel rows 20 and 21 are screen rows 21 and 22, columns 62..78.
  FixClock(9, 5, 7);
  regions_.StampTime(3, 0);
  FixClock(10, 0, 0);
  regions_.StampTime(3, 1);
  EXPECT_EQ(Columns(21, 62, 78), "start..09:05:07  ");
  EXPECT_EQ(Columns(22, 62, 78), "end....10:00:00  ");

  FixClock(11, 30, 59);
  // Kind 0 also blanks the end row, so a new start never stands beside an old end time. The repeat
  // must give the same picture.
  regions_.StampTime(3, 0);
  regions_.StampTime(3, 0);
  EXPECT_EQ(Columns(21, 62, 78), "start..11:30:59  ");
  EXPECT_EQ(Columns(22, 62, 78), std::string(17, ' '));

  regions_.StampTime(3, 2);  // other kinds write nothing
  EXPECT_EQ(Columns(22, 62, 78), std::string(17, ' '));
  EXPECT_EQ(regions_.Current, 1);
  EXPECT_EQ(host::CursorColumn(), 4);
}

TEST_F(RegionsTest, ExitRegionsUseTheDefaultLayout) {
  SelectExitRegion(1);
  EXPECT_EQ(ExitRegionWidth(), 63);
  host::WriteText("ended");
  // The text starts at screen column 16, row 5, not at column 2, row 2, so the exit region does
  // not take its place from the fixture's layout.
  EXPECT_EQ(Columns(5, 16, 21), "ended ");
  EXPECT_EQ(host::CellAt(16, 5).attr, 0x03);
  SelectExitRegion(1);  // already current: the cursor stays
  EXPECT_EQ(host::CursorColumn(), 6);
  SelectExitRegion(0);
  EXPECT_EQ(ExitRegionWidth(), 80);
  SelectExitRegion(1);  // its own cursor comes back
  EXPECT_EQ(host::CursorColumn(), 6);
  // The exit selection is not held in the fixture, so region 0 is made current again before the
  // test ends.
  SelectExitRegion(0);
}

}  // namespace
