// layouts.h - small layouts for the converter's tests, written with the
// project's own GDSII writer: rows of standard cells, a hierarchy of arrays
// with holes, and the odd ones out (several top cells, a slanted edge).
//
// Database unit 1 nm, user unit 1 um. At the magnification OnGrid (2540) a
// nanometre is 0.4 count, so every coordinate on the 5 nm grid lands on an
// even count and nothing snaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gds/writer.h"

namespace fracture_tool_test {

inline constexpr const char* OnGrid = "2540";

inline const gds::Timestamps Times = gds::TimestampsOf(2026, 12, 22, 11, 0, 0);

template <typename Body>
std::string Stream(Body body, double user_units_per_db = 0.001, double meters_per_db = 1e-9) {
  std::string bytes;
  gds::Writer w(bytes);
  w.BeginLibrary("TESTLIB", user_units_per_db, meters_per_db, Times);
  body(w);
  w.EndLibrary();
  return bytes;
}

inline std::vector<gds::Point> Box(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Rows of a NAND-like cell, every second row mirrored so that the supply
// rails of two rows lie on one another: diffusion (1/0), poly bars and a
// path (2/0), metal with rails, L-shaped straps and overlapping contacts
// (3/0). Rows of cells 2.5 x 5 um each.
inline std::string StandardCells(int rows = 3, int cols = 6) {
  return Stream([=](gds::Writer& w) {
    w.BeginCell("NAND2", Times);
    w.Boundary({1, 0}, Box(250, 500, 2250, 1750));
    w.Boundary({1, 0}, Box(250, 3000, 2250, 4500));
    w.Box({2, 0}, {700, 250}, {900, 4750});
    w.Path({2, 0}, std::vector<gds::Point>{{1600, 250}, {1600, 2500}, {2000, 2500}}, 200, 2);
    w.Boundary({3, 0}, Box(0, -300, 2500, 300));     // ground rail
    w.Boundary({3, 0}, Box(0, 4700, 2500, 5300));    // supply rail
    w.Boundary({3, 0}, std::vector<gds::Point>{{300, 1000}, {1200, 1000}, {1200, 3500}, {1000, 3500},
                                               {1000, 1200}, {300, 1200}});
    w.Boundary({3, 0}, Box(1100, 3300, 1400, 3700));  // a contact over the strap
    w.EndCell();
    w.BeginCell("ROWS", Times);
    for (int row = 0; row < rows; ++row) {
      for (int col = 0; col < cols; ++col) {
        const bool mirrored = row % 2 == 1;
        w.Sref("NAND2", {mirrored, 1.0, 0.0, false, false}, {2500 * col, row * 5000 + (mirrored ? 5000 : 0)});
      }
    }
    w.EndCell();
  });
}

// A pad ring cell (a square with a square hole, written as one keyhole
// boundary), a via cell placed as arrays inside and outside the hole, a pad
// turned by 90 degrees, and a BOX: hierarchy three deep.
inline std::string ArraysWithHoles() {
  return Stream([](gds::Writer& w) {
    w.BeginCell("VIA", Times);
    w.Boundary({2, 0}, Box(0, 0, 400, 400));
    w.EndCell();
    w.BeginCell("PAD", Times);
    // Outer 0..6000, hole 1500..4500, joined by a cut at x = 1500 from y = 0.
    w.Boundary({1, 0}, std::vector<gds::Point>{{1500, 0}, {6000, 0}, {6000, 6000}, {0, 6000}, {0, 0},
                                               {1500, 0}, {1500, 1500}, {1500, 4500}, {4500, 4500},
                                               {4500, 1500}, {1500, 1500}});
    w.Aref("VIA", {}, 4, 4, {1800, 1800}, {1800 + 4 * 700, 1800}, {1800, 1800 + 4 * 700});
    w.EndCell();
    w.BeginCell("BLOCK", Times);
    w.Aref("PAD", {}, 3, 2, {0, 0}, {3 * 7000, 0}, {0, 2 * 7000});
    w.Sref("PAD", {false, 1.0, 90.0, false, false}, {27000, 0});
    w.Box({1, 0}, {0, 15000}, {27000, 16000});
    w.Aref("VIA", {}, 20, 1, {0, 17000}, {20 * 1000, 17000}, {0, 17500});
    w.EndCell();
  });
}

// Two cells that nobody places.
inline std::string TwoTopCells() {
  return Stream([](gds::Writer& w) {
    w.BeginCell("ALPHA", Times);
    w.Boundary({1, 0}, Box(0, 0, 1000, 1000));
    w.EndCell();
    w.BeginCell("BETA", Times);
    w.Boundary({1, 0}, Box(0, 0, 2000, 500));
    w.EndCell();
  });
}

// A rectangle and a triangle with a slanted edge from (0, 0) to (2, 2) um.
inline std::string Slanted() {
  return Stream([](gds::Writer& w) {
    w.BeginCell("WEDGE", Times);
    w.Boundary({1, 0}, Box(5000, 0, 7000, 2000));
    w.Boundary({1, 0}, std::vector<gds::Point>{{0, 0}, {2000, 0}, {2000, 2000}});
    w.EndCell();
  });
}

// A comb of fingers, some only 5 nm wide: fine on grid, too narrow for the
// flash grid at a magnification that puts them below two counts.
inline std::string Comb() {
  return Stream([](gds::Writer& w) {
    w.BeginCell("COMB", Times);
    w.Boundary({1, 0}, Box(0, 0, 3000, 500));
    for (int i = 0; i < 6; ++i) w.Boundary({1, 0}, Box(500 * i, 500, 500 * i + 5 + 100 * (i % 3), 2000));
    w.EndCell();
  });
}

// --- hostile layouts -------------------------------------------------------

// 262 bytes that flatten to 99 990 000 squares: one AREF of 10000 x 9999.
inline std::string ArefBomb() {
  return Stream([](gds::Writer& w) {
    w.BeginCell("A", Times);
    w.Boundary({1, 0}, Box(0, 0, 10, 10));
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Aref("A", {}, 10000, 9999, {0, 0}, {200000, 0}, {0, 199980});
    w.EndCell();
  });
}

// A staircase of 8190 vertices, the most one boundary holds, in a 100 x 100
// array: few figures, many vertices.
inline std::string BigPolygonArray() {
  return Stream([](gds::Writer& w) {
    std::vector<gds::Point> stairs = {{0, 0}};
    for (int k = 0; k < 4094; ++k) {
      stairs.push_back({(k + 1) * 10, k * 10});
      stairs.push_back({(k + 1) * 10, (k + 1) * 10});
    }
    stairs.push_back({0, 40940});
    w.BeginCell("STAIRS", Times);
    w.Boundary({1, 0}, stairs);
    w.EndCell();
    w.BeginCell("TOP", Times);
    w.Aref("STAIRS", {}, 100, 100, {0, 0}, {4200000, 0}, {0, 4200000});
    w.EndCell();
  });
}

// A square spanning the whole 32-bit range of coordinates.
inline std::string FullRangeSquare() {
  return Stream([](gds::Writer& w) {
    w.BeginCell("SPAN", Times);
    w.Boundary({1, 0}, Box(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    w.EndCell();
  });
}

// A triangle over the whole 32-bit range: its long edge is slanted.
inline std::string FullRangeTriangle() {
  return Stream([](gds::Writer& w) {
    w.BeginCell("SPAN", Times);
    w.Boundary({1, 0}, std::vector<gds::Point>{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}});
    w.EndCell();
  });
}

// A database unit of 1e70 m.
inline std::string HugeUnits() {
  return Stream(
      [](gds::Writer& w) {
        w.BeginCell("TOP", Times);
        w.Boundary({1, 0}, Box(0, 0, 10, 10));
        w.EndCell();
      },
      1.0, 1e70);
}

// A square of one database unit (0.1 m, some 15748 counts) placed 2^51
// units from the origin: it fits the stage, but the origin would land 2^65
// counts away. The placement magnifies by 2^-20 and then by 2^20, so the
// square keeps its size while its offset grows.
inline std::string FarFromOrigin() {
  return Stream(
      [](gds::Writer& w) {
        w.BeginCell("UNIT", Times);
        w.Boundary({1, 0}, Box(0, 0, 1, 1));
        w.EndCell();
        w.BeginCell("SMALL", Times);
        w.Sref("UNIT", {false, 1.0 / 1048576, 0.0, false, false}, {INT32_MAX, INT32_MAX});
        w.EndCell();
        w.BeginCell("TOP", Times);
        w.Sref("SMALL", {false, 1048576.0, 0.0, false, false}, {0, 0});
        w.EndCell();
      },
      1.0, 0.1);
}

// Cells named with control characters (an escape sequence, and a line end
// followed by a record), holding the standard cells' metal.
inline std::string HostileNames(const std::string& top) {
  return Stream([&](gds::Writer& w) {
    w.BeginCell("LEAF\x1b[31m", Times);
    w.Boundary({1, 0}, Box(0, 0, 1000, 1000));
    w.Boundary({1, 0}, Box(2000, 0, 3000, 500));
    w.EndCell();
    w.BeginCell(top, Times);
    w.Sref("LEAF\x1b[31m", {}, {0, 0});
    w.EndCell();
    w.BeginCell("OTHER\x07", Times);
    w.Boundary({1, 0}, Box(0, 0, 1000, 1000));
    w.EndCell();
  });
}

// Two boxes 100 counts square at magnification 6.35 (a count is 1000 nm)
// with a slit between them from 101.2 counts, `slit` nm wide.
inline std::string Slit(std::int64_t slit) {
  return Stream([slit](gds::Writer& w) {
    w.BeginCell("SLIT", Times);
    w.Boundary({1, 0}, Box(0, 0, 101200, 100000));
    w.Boundary({1, 0}, Box(101200 + slit, 0, 201200 + slit, 100000));
    w.EndCell();
  });
}

}  // namespace fracture_tool_test
