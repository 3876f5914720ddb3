// label_font_test.cpp - the label font: the glyphs an operator types into a
// title exactly as the machine's font has them, and the drawn rest within the
// font's conventions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "title/label_file.h"

namespace {

std::string GlyphHex(int c) {
  std::string hex;
  for (int j = 0; j < 8; ++j) {
    char b[4];
    std::snprintf(b, sizeof b, j ? " %02X" : "%02X", LabelFont[c * 8 + j]);
    hex += b;
  }
  return hex;
}

bool Empty(int c) {
  for (int j = 0; j < 8; ++j) {
    if (LabelFont[c * 8 + j] != 0) return false;
  }
  return true;
}

TEST(LabelFont, PrintableGlyphsAreTheMachineFont) {
  const char* const printable[] = {
      "00 00 00 00 00 00 00 00",  // 0x20
      "18 3C 3C 18 18 00 18 00",  // 0x21
      "6C 6C 6C 00 00 00 00 00",  // 0x22
      "6C 6C FE 6C FE 6C 6C 00",  // 0x23
      "18 7E C0 7C 06 FC 18 00",  // 0x24
      "00 C6 CC 18 30 66 C6 00",  // 0x25
      "38 6C 38 76 DC CC 76 00",  // 0x26
      "30 30 60 00 00 00 00 00",  // 0x27
      "18 30 60 60 60 30 18 00",  // 0x28
      "60 30 18 18 18 30 60 00",  // 0x29
      "00 66 3C FF 3C 66 00 00",  // 0x2A
      "00 18 18 7E 18 18 00 00",  // 0x2B
      "00 00 00 00 00 18 18 30",  // 0x2C
      "00 00 00 7E 00 00 00 00",  // 0x2D
      "00 00 00 00 00 18 18 00",  // 0x2E
      "06 0C 18 30 60 C0 80 00",  // 0x2F
      "7C C6 C6 C6 C6 C6 7C 00",  // 0x30
      "30 70 30 30 30 30 FC 00",  // 0x31
      "78 CC 0C 38 60 CC FC 00",  // 0x32
      "78 CC 0C 38 0C CC 78 00",  // 0x33
      "1C 3C 6C CC FE 0C 1E 00",  // 0x34
      "FC C0 F8 0C 0C CC 78 00",  // 0x35
      "38 60 C0 F8 CC CC 78 00",  // 0x36
      "FC CC 0C 18 30 30 30 00",  // 0x37
      "78 CC CC 78 CC CC 78 00",  // 0x38
      "78 CC CC 7C 0C 18 70 00",  // 0x39
      "00 18 18 00 00 18 18 00",  // 0x3A
      "00 18 18 00 00 18 18 30",  // 0x3B
      "18 30 60 C0 60 30 18 00",  // 0x3C
      "00 00 7E 00 7E 00 00 00",  // 0x3D
      "60 30 18 0C 18 30 60 00",  // 0x3E
      "3C 66 0C 18 18 00 18 00",  // 0x3F
      "7C C6 DE DE DC C0 7C 00",  // 0x40
      "38 6C C6 C6 FE C6 C6 00",  // 0x41
      "FC C6 C6 FC C6 C6 FC 00",  // 0x42
      "7C C6 C6 C0 C0 C6 7C 00",  // 0x43
      "F8 CC C6 C6 C6 CC F8 00",  // 0x44
      "FE C0 C0 FC C0 C0 FE 00",  // 0x45
      "FE C0 C0 FC C0 C0 C0 00",  // 0x46
      "7C C6 C0 CE C6 C6 7E 00",  // 0x47
      "C6 C6 C6 FE C6 C6 C6 00",  // 0x48
      "78 30 30 30 30 30 78 00",  // 0x49
      "1E 06 06 06 C6 C6 7C 00",  // 0x4A
      "C6 CC D8 F0 D8 CC C6 00",  // 0x4B
      "C0 C0 C0 C0 C0 C0 FE 00",  // 0x4C
      "C6 EE FE D6 C6 C6 C6 00",  // 0x4D
      "C6 E6 F6 DE CE C6 C6 00",  // 0x4E
      "7C C6 C6 C6 C6 C6 7C 00",  // 0x4F
      "FC C6 C6 FC C0 C0 C0 00",  // 0x50
      "7C C6 C6 C6 C6 C6 7C 06",  // 0x51
      "FC C6 C6 FC C6 C6 C6 00",  // 0x52
      "78 CC 60 30 18 CC 78 00",  // 0x53
      "FC 30 30 30 30 30 30 00",  // 0x54
      "C6 C6 C6 C6 C6 C6 7C 00",  // 0x55
      "C6 C6 C6 C6 C6 6C 38 00",  // 0x56
      "C6 C6 C6 D6 FE EE C6 00",  // 0x57
      "C6 C6 6C 38 6C C6 C6 00",  // 0x58
      "C3 C3 66 3C 18 18 18 00",  // 0x59
      "FE 0C 18 30 60 C0 FE 00",  // 0x5A
      "3C 30 30 30 30 30 3C 00",  // 0x5B
      "C0 60 30 18 0C 06 03 00",  // 0x5C
      "3C 0C 0C 0C 0C 0C 3C 00",  // 0x5D
      "00 38 6C C6 00 00 00 00",  // 0x5E
      "00 00 00 00 00 00 00 FF",  // 0x5F
      "30 30 18 00 00 00 00 00",  // 0x60
      "00 00 7C 06 7E C6 7E 00",  // 0x61
      "C0 C0 FC C6 C6 E6 DC 00",  // 0x62
      "00 00 7C C6 C0 C0 7E 00",  // 0x63
      "06 06 7E C6 C6 CE 76 00",  // 0x64
      "00 00 7C C6 FE C0 7E 00",  // 0x65
      "1E 30 7C 30 30 30 30 00",  // 0x66
      "00 00 7E C6 CE 76 06 7C",  // 0x67
      "C0 C0 FC C6 C6 C6 C6 00",  // 0x68
      "18 00 38 18 18 18 3C 00",  // 0x69
      "18 00 38 18 18 18 18 F0",  // 0x6A
      "C0 C0 CC D8 F0 D8 CC 00",  // 0x6B
      "38 18 18 18 18 18 3C 00",  // 0x6C
      "00 00 CC FE D6 C6 C6 00",  // 0x6D
      "00 00 FC C6 C6 C6 C6 00",  // 0x6E
      "00 00 7C C6 C6 C6 7C 00",  // 0x6F
      "00 00 FC C6 C6 E6 DC C0",  // 0x70
      "00 00 7E C6 C6 CE 76 06",  // 0x71
      "00 00 6E 70 60 60 60 00",  // 0x72
      "00 00 7C C0 7C 06 FC 00",  // 0x73
      "30 30 7C 30 30 30 1C 00",  // 0x74
      "00 00 C6 C6 C6 C6 7E 00",  // 0x75
      "00 00 C6 C6 C6 6C 38 00",  // 0x76
      "00 00 C6 C6 D6 FE 6C 00",  // 0x77
      "00 00 C6 6C 38 6C C6 00",  // 0x78
      "00 00 C6 C6 CE 76 06 7C",  // 0x79
      "00 00 FC 18 30 60 FC 00",  // 0x7A
      "1C 30 30 E0 30 30 1C 00",  // 0x7B
      "18 18 18 00 18 18 18 00",  // 0x7C
      "E0 30 30 1C 30 30 E0 00",  // 0x7D
      "76 DC 00 00 00 00 00 00",  // 0x7E
  };
  for (int c = 0x20; c <= 0x7E; ++c) EXPECT_EQ(GlyphHex(c), printable[c - 0x20]) << "glyph " << c;
  EXPECT_EQ(GlyphHex(0x01), "7E 81 A5 81 BD 99 81 7E");
  EXPECT_EQ(GlyphHex(0xDB), "FF FF FF FF FF FF FF FF");
}

TEST(LabelFont, OnlyNulBlankAndFfAreEmpty) {
  for (int c = 0; c < 256; ++c) EXPECT_EQ(Empty(c), c == 0x00 || c == 0x20 || c == 0xFF) << "glyph " << c;
}

// Accented letters, currency, Greek and signs keep clear of the rightmost
// column like the printable glyphs; the pictures of the control range and the
// box, shade and block glyphs fill the cell, and the top of the integral
// hooks over to join its lower half.
TEST(LabelFont, LettersAndSignsLeaveTheRightColumnEmpty) {
  for (int c = 0x7F; c <= 0xFE; ++c) {
    if ((c >= 0xB0 && c <= 0xDF) || c == 0xF4) continue;
    for (int j = 0; j < 8; ++j) EXPECT_EQ(LabelFont[c * 8 + j] & 1, 0) << "glyph " << c << " row " << j;
  }
}

// Box glyphs join their neighbours: a line leaving one cell's edge enters the
// next cell at the same place.
TEST(LabelFont, BoxLinesMeetAcrossCells) {
  auto row = [](int c, int j) { return LabelFont[c * 8 + j]; };
  auto column = [](int c, int k) {
    int bits = 0;
    for (int j = 0; j < 8; ++j) bits = (bits << 1) | ((LabelFont[c * 8 + j] >> (7 - k)) & 1);
    return bits;
  };
  // vertical: bottom row of the upper glyph, top row of the lower one
  const int vertical[][2] = {{0xDA, 0xB3}, {0xB3, 0xC0}, {0xC9, 0xBA}, {0xBA, 0xC8}, {0xCB, 0xCA},
                             {0xD5, 0xD4}, {0xD6, 0xD3}, {0xC5, 0xC1}, {0xCE, 0xCA}, {0xD8, 0xCF}};
  for (auto& v : vertical) EXPECT_EQ(row(v[0], 7), row(v[1], 0)) << v[0] << " over " << v[1];
  // horizontal: right column of the left glyph, left column of the right one
  const int horizontal[][2] = {{0xDA, 0xC4}, {0xC4, 0xBF}, {0xC9, 0xCD}, {0xCD, 0xBB}, {0xCC, 0xB9},
                               {0xD6, 0xB7}, {0xD5, 0xB8}, {0xC3, 0xB4}, {0xC6, 0xB5}, {0xC7, 0xB6}};
  for (auto& h : horizontal) EXPECT_EQ(column(h[0], 7), column(h[1], 0)) << h[0] << " left of " << h[1];
}

}  // namespace
