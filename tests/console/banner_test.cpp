// banner_test.cpp - the start-up banner as rows of the work area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/banner.h"
#include "host/console.h"
#include "support/repeat.h"

namespace {

using test_support::Repeat;

int Columns(const std::string& utf8) {
  int n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// A screen row of the work area (window from column 2) holding `text` after
// `indent` blanks.
std::string AreaRow(int indent, const std::string& text) {
  std::string row = " " + std::string(indent, ' ') + text;
  return row + std::string(80 - Columns(row), ' ');
}

std::string Framed(const std::string& inner) { return "║" + inner + "║"; }

class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::StartScriptedConsole();
    host::SetWindow(2, 2, 60, 20);  // the work area
    host::MoveCursor(1, 1);
  }
  // Rows 2.. of the screen, from the window's first row down.
  void ExpectRows(const std::vector<std::string>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i + 2);
      EXPECT_EQ(host::RowText(static_cast<int>(i) + 2), rows[i]);
    }
  }
};

TEST_F(BannerTest, StartUpBanner) {
  ShowBanner("        English [inches] system ", "Ver 3.2D Mar 1997 ",
             " Mann 1600A Pattern Generator Control Program ", "", 58);

  const std::string rule = Repeat("═", 46);
  const std::string blank(46, ' ');
  ExpectRows({
      AreaRow(0, ""),
      AreaRow(4, "╔" + rule + "╗"),
      AreaRow(4, Framed(" Mann 1600A Pattern Generator Control Program ")),
      AreaRow(4, "╠" + rule + "╣"),
      AreaRow(4, Framed(std::string(14, ' ') + "Ver 3.2D Mar 1997 " + std::string(14, ' '))),
      AreaRow(4, "╠" + rule + "╣"),
      AreaRow(4, Framed(blank)),
      AreaRow(4, Framed(std::string(7, ' ') + "        English [inches] system " + std::string(7, ' '))),
      AreaRow(4, Framed(std::string(15, ' ') + "Zelvanorquemat Systems Ltd.    ")),
      AreaRow(4, Framed(std::string(15, ' ') + "Optical Pattern Generators     ")),
      AreaRow(4, Framed(std::string(15, ' ') + "Photomask Control Software     ")),
      AreaRow(4, Framed(blank)),
      AreaRow(4, "╚" + rule + "╝"),
      AreaRow(0, ""),
      AreaRow(0, ""),
  });
  // The cursor stands below the empty line that follows the box.
  EXPECT_EQ(host::CursorColumn(), 1);
  EXPECT_EQ(host::CursorRow(), 15);
}

TEST_F(BannerTest, ShortTitleLongVersionAndExtraLine) {
  // Title of 8 characters: the inner width stays 35, the box 37 wide, centred
  // in 56 columns with the odd blank on the right (9 before, 10 after).
  const std::string version = "Version text that is longer than the box inner";
  ShowBanner("units", version, "KESTRELS", "extra", 58);

  const std::string rule = Repeat("═", 35);
  ExpectRows({
      AreaRow(0, ""),
      AreaRow(9, "╔" + rule + "╗"),
      AreaRow(9, Framed(std::string(13, ' ') + "KESTRELS" + std::string(14, ' '))),
      AreaRow(9, Framed(std::string(15, ' ') + "extra" + std::string(15, ' '))),
      AreaRow(9, "╠" + rule + "╣"),
      AreaRow(9, Framed(version.substr(0, 35))),
      AreaRow(9, "╠" + rule + "╣"),
      AreaRow(9, Framed(std::string(35, ' '))),
      AreaRow(9, Framed(std::string(15, ' ') + "units" + std::string(15, ' '))),
      AreaRow(9, Framed(std::string(4, ' ') + "Zelvanorquemat Systems Ltd.    ")),
  });
  EXPECT_EQ(host::RowText(15), AreaRow(9, "╚" + rule + "╝"));
  EXPECT_EQ(host::RowText(16), AreaRow(0, ""));
}

}  // namespace
