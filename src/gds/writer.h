// writer.h - a small GDSII stream writer: test fixtures, and flashes written
// back as a layout.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "gds/library.h"

namespace gds {

// Both times of BGNLIB/BGNSTR set to one moment.
Timestamps TimestampsOf(int year, int month, int day, int hour, int minute, int second);
Timestamps TimestampsNow();  // UTC

// How a reference is placed (see Ref).
struct Placement {
  bool reflect = false;
  double mag = 1.0;
  double angle = 0.0;
  bool absolute_mag = false;
  bool absolute_angle = false;
};

// Appends records to `out` in the order called; the caller keeps the frame
// (BeginLibrary, cells each with BeginCell .. EndCell, EndLibrary). The first
// value that a stream cannot hold (a coordinate beyond 32 bits, more than
// 8191 points in one XY record, a name too long for a record, a real out of
// range) stops writing and stays in status().
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void BeginLibrary(std::string_view name, double user_units_per_db, double meters_per_db,
                    const Timestamps& times, std::int16_t version = 600);
  void BeginCell(std::string_view name, const Timestamps& times);
  // `ring` without its closing point; the writer repeats the first point.
  void Boundary(LayerKey layer, std::span<const Point> ring);
  void Box(LayerKey layer, Point lo, Point hi);  // layer.datatype is the box type
  void Path(LayerKey layer, std::span<const Point> spine, std::int32_t width, std::int16_t pathtype = 0,
            std::int32_t bgnextn = 0, std::int32_t endextn = 0);
  // A label: read back only as its cell's text layer (LAYER/TEXTTYPE).
  void Text(LayerKey layer, Point at, std::string_view text);
  void Sref(std::string_view cell, const Placement& place, Point at);
  void Aref(std::string_view cell, const Placement& place, std::int32_t cols, std::int32_t rows, Point origin,
            Point col_point, Point row_point);
  void EndCell();
  void EndLibrary();

  const Status& status() const { return status_; }

 private:
  void Record(std::uint8_t type, std::uint8_t dtype, const std::uint8_t* data, std::size_t size);
  void NoData(std::uint8_t type);
  void Int16s(std::uint8_t type, std::initializer_list<std::int32_t> values);
  void Int32(std::uint8_t type, std::int32_t v);
  void Real8(std::uint8_t type, double v);
  void Ascii(std::uint8_t type, std::string_view s);
  void Times(std::uint8_t type, const Timestamps& t);
  void Xy(std::span<const Point> pts, bool close);
  void Strans(const Placement& place);
  bool Fail(std::string m);

  std::string& out_;
  Status status_;
  std::string scratch_;
};

// The whole library as a stream: each cell's shapes, then its references.
// Reading the result gives back the same cells, shapes and references (byte
// offsets, skipped-record counts and text layers aside: no text is kept).
Status WriteLibrary(const Library& lib, std::string& out);

}  // namespace gds
