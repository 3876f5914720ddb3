// layout_frame.h - the frame of the layout a pattern file was converted
// from, as kestrel-fracture records it in the file's header, and the map of
// a stage position back into that layout's database units.
//
// The converter puts the layout's origin at a whole count of the stage and
// scales by an exact number of counts per database unit; it neither turns
// nor mirrors the layout. So a stage point c (counts) is the layout point
// (c - origin) / (counts per unit), on both axes alike, and a flash turned
// on the stage is turned by the same angle in the layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LayoutFrame {
  double MetersPerDb = 1e-9;      // the layout's UNITS: metres per database unit
  double UserUnitsPerDb = 0.001;  // and user units per database unit
  // Counts per database unit at the converter's magnification, exactly:
  // CountsNum / CountsDen, both positive.
  std::int64_t CountsNum = 1, CountsDen = 1;
  std::int64_t OriginX = 0, OriginY = 0;  // counts: the stage position of the layout's (0, 0)
};

// The header line naming the layout's unit (after the comment's double
// quote): " Database unit: 1e-09 m = 2/5 count (0.001 user unit)". The
// metres and user units are written so that they read back as the same
// doubles.
std::string DatabaseUnitLine(double metersPerDb, double userUnitsPerDb, std::int64_t countsNum,
                             std::int64_t countsDen);

enum class FrameFound {
  Found,
  NotConverted,  // no header of kestrel-fracture
  NoUnit,        // a header of kestrel-fracture without the database unit (written before it was recorded)
  Unreadable,    // a header whose unit or placement lines do not read as kestrel-fracture writes them
};

struct FrameRead {
  FrameFound Found = FrameFound::NotConverted;
  LayoutFrame Frame;  // Found
  std::string Why;    // otherwise why not, after the file's name ("has no header of kestrel-fracture")
};

// The frame from a pattern file's comment lines as they stand in it (each
// starting with the double quote, without its line end).
FrameRead LayoutFrameOf(const std::vector<std::string>& headerLines);

// The frame from the comment lines at the top of the file `path`. Only a
// regular file is read (a FIFO would lose what the job then reads).
FrameRead ReadLayoutFrame(std::string_view path);

// A stage coordinate `v` in 1/grid count (grid 2: the half counts of a
// flash's corners) on the axis whose origin is `origin`, in database units
// of the layout, to the nearest unit, a coordinate half way going up. False
// when it lies beyond the 32 bits of a GDSII coordinate. grid is 1 .. 2^16.
bool LayoutCoordinate(const LayoutFrame& frame, std::int64_t v, std::int64_t origin, std::int64_t grid,
                      std::int32_t& out);
