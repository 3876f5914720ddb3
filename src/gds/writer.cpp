// writer.cpp - GDSII records out: big-endian words, even lengths, padded strings.
#include "gds/writer.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "gds/records.h"

namespace gds {

// Serialises a library into a GDSII byte stream. WriteLibrary walks the cells, their shapes and
// then their references, calling one Writer method per element; these break the element into
// records that all pass through Record, which adds the header and appends the bytes. The first
// failure is kept in the writer's status and silences later records, so callers need not check
// each step, only the final status. Calls must follow the nesting of the format: library, cell,
// elements, end of cell, end of library.
Timestamps TimestampsOf(int year, int month, int day, int hour, int minute, int second) {
  Timestamps t;
  const int v[6] = {year, month, day, hour, minute, second};
  for (int i = 0; i < 12; ++i) t.words[i] = static_cast<std::int16_t>(v[i % 6]);
  return t;
}

Timestamps TimestampsNow() {
  using namespace std::chrono;
  // The system clock counts in UTC, so the stamps are UTC, not local time. Flooring to seconds,
  // then to days, leaves the time of day as the difference.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{now - day};
  return TimestampsOf(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                      static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                      static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
}

namespace {
constexpr std::size_t MaxRecord = 65534;  // largest even length
constexpr std::size_t MaxXyPoints = (MaxRecord - 4) / 8;
std::uint8_t T(RecordType t) { return static_cast<std::uint8_t>(t); }
std::uint8_t D(DataType d) { return static_cast<std::uint8_t>(d); }
}  // namespace

// Keeps only the first failure, so the message names the root cause. It returns false in either
// case.
bool Writer::Fail(std::string m) {
  if (status_) status_ = Status::Fail(std::move(m));
  return false;
}

void Writer::Record(std::uint8_t type, std::uint8_t dtype, const std::uint8_t* data, std::size_t size) {
  if (!status_) return;
  std::size_t len = 4 + size;
  if (len > MaxRecord) {
    Fail(RecordName(type) + " record: " + std::to_string(size) + " data bytes do not fit one record");
    return;
  }
  out_.push_back(static_cast<char>(len >> 8));
  out_.push_back(static_cast<char>(len & 0xff));
  out_.push_back(static_cast<char>(type));
  out_.push_back(static_cast<char>(dtype));
  out_.append(reinterpret_cast<const char*>(data), size);
}

void Writer::NoData(std::uint8_t type) { Record(type, D(DataType::None), nullptr, 0); }

void Writer::Int16s(std::uint8_t type, std::initializer_list<std::int32_t> values) {
  // Room for twelve values, which is exactly what Times passes; a longer list would overrun the
  // buffer.
  std::uint8_t b[24];
  std::size_t n = 0;
  for (std::int32_t v : values) {
    auto u = static_cast<std::uint16_t>(v);
    b[n++] = static_cast<std::uint8_t>(u >> 8);
    b[n++] = static_cast<std::uint8_t>(u & 0xff);
  }
  Record(type, D(DataType::Int16), b, n);
}

void Writer::Int32(std::uint8_t type, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  std::uint8_t b[4] = {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                       static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
  Record(type, D(DataType::Int32), b, 4);
}

// A value the format cannot hold, such as infinity or NaN, fails the writer and emits no record.
void Writer::Real8(std::uint8_t type, double v) {
  std::uint8_t b[8];
  if (!EncodeReal8(v, b)) {
    Fail(RecordName(type) + " record: " + std::to_string(v) + " cannot be written as a GDSII real");
    return;
  }
  Record(type, D(DataType::Real8), b, 8);
}

void Writer::Ascii(std::uint8_t type, std::string_view s) {
  scratch_.assign(s);
  // Records must have even length. A five-letter name gets one zero byte, making 6 data bytes and
  // a record length of 10.
  if (scratch_.size() % 2 != 0) scratch_.push_back('\0');
  Record(type, D(DataType::Ascii), reinterpret_cast<const std::uint8_t*>(scratch_.data()), scratch_.size());
}

void Writer::Times(std::uint8_t type, const Timestamps& t) {
  const std::int16_t* w = t.words;
  Int16s(type, {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]});
}

void Writer::Xy(std::span<const Point> pts, bool close) {
  if (!status_) return;
  std::size_t n = pts.size() + (close ? 1 : 0);
  if (n > MaxXyPoints) {
    Fail("XY record: " + std::to_string(n) + " points, more than " + std::to_string(MaxXyPoints));
    return;
  }
  scratch_.clear();
  auto put = [&](std::int64_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8) scratch_.push_back(static_cast<char>((u >> s) & 0xff));
  };
  constexpr std::int64_t Lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t Highest = std::numeric_limits<std::int32_t>::max();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& p = pts[i % pts.size()];
    if (p.x < Lowest || p.x > Highest || p.y < Lowest || p.y > Highest) {
      Fail("XY record: point " + std::to_string(p.x) + "," + std::to_string(p.y) +
           " beyond the 32-bit range");
      return;
    }
    put(p.x);
    put(p.y);
  }
  Record(T(RecordType::XY), D(DataType::Int32), reinterpret_cast<const std::uint8_t*>(scratch_.data()),
         scratch_.size());
}

void Writer::BeginLibrary(std::string_view name, double user_units_per_db, double meters_per_db,
                          const Timestamps& times, std::int16_t version) {
  Int16s(T(RecordType::HEADER), {version});
  Times(T(RecordType::BGNLIB), times);
  Ascii(T(RecordType::LIBNAME), name);
  std::uint8_t b[16];
  // Both reals are encoded before anything is emitted, so UNITS is written whole or not at all.
  if (!EncodeReal8(user_units_per_db, b) || !EncodeReal8(meters_per_db, b + 8)) {
    Fail("UNITS record: units cannot be written as GDSII reals");
    return;
  }
  Record(T(RecordType::UNITS), D(DataType::Real8), b, 16);
}

void Writer::BeginCell(std::string_view name, const Timestamps& times) {
  Times(T(RecordType::BGNSTR), times);
  Ascii(T(RecordType::STRNAME), name);
}

void Writer::Boundary(LayerKey layer, std::span<const Point> ring) {
  // Xy closes the ring by wrapping its index, which would divide by zero on an empty one.
  if (ring.empty()) {
    Fail("BOUNDARY record: no points");
    return;
  }
  NoData(T(RecordType::BOUNDARY));
  Int16s(T(RecordType::LAYER), {layer.layer});
  Int16s(T(RecordType::DATATYPE), {layer.datatype});
  Xy(ring, true);
  NoData(T(RecordType::ENDEL));
}

void Writer::Box(LayerKey layer, Point lo, Point hi) {
  // Goes round from two opposite corners: (0,0) and (10,5) give (0,0), (10,0), (10,5), (0,5), and
  // Xy then repeats (0,0).
  const Point corners[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
  NoData(T(RecordType::BOX));
  Int16s(T(RecordType::LAYER), {layer.layer});
  Int16s(T(RecordType::BOXTYPE), {layer.datatype});
  Xy(corners, true);
  NoData(T(RecordType::ENDEL));
}

void Writer::Text(LayerKey layer, Point at, std::string_view text) {
  NoData(T(RecordType::TEXT));
  Int16s(T(RecordType::LAYER), {layer.layer});
  Int16s(T(RecordType::TEXTTYPE), {layer.datatype});
  const Point xy[1] = {at};
  Xy(xy, false);
  Ascii(T(RecordType::STRING), text);
  NoData(T(RecordType::ENDEL));
}

void Writer::Path(LayerKey layer, std::span<const Point> spine, std::int32_t width, std::int16_t pathtype,
                  std::int32_t bgnextn, std::int32_t endextn) {
  NoData(T(RecordType::PATH));
  Int16s(T(RecordType::LAYER), {layer.layer});
  Int16s(T(RecordType::DATATYPE), {layer.datatype});
  // A missing PATHTYPE or WIDTH reads as zero in GDSII, so zeros are left out.
  if (pathtype != 0) Int16s(T(RecordType::PATHTYPE), {pathtype});
  if (width != 0) Int32(T(RecordType::WIDTH), width);
  // The begin and end extensions apply only to path type 4; for other types the two arguments are
  // ignored.
  if (pathtype == 4) {
    Int32(T(RecordType::BGNEXTN), bgnextn);
    Int32(T(RecordType::ENDEXTN), endextn);
  }
  Xy(spine, false);
  NoData(T(RecordType::ENDEL));
}

void Writer::Strans(const Placement& place) {
  if (!place.reflect && !place.absolute_mag && !place.absolute_angle && place.mag == 1.0 && place.angle == 0.0) {
    return;
  }
  std::uint16_t bits = (place.reflect ? StransReflect : 0) | (place.absolute_mag ? StransAbsMag : 0) |
                       (place.absolute_angle ? StransAbsAngle : 0);
  std::uint8_t b[2] = {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits & 0xff)};
  Record(T(RecordType::STRANS), D(DataType::BitArray), b, 2);
  if (place.mag != 1.0) Real8(T(RecordType::MAG), place.mag);
  if (place.angle != 0.0) Real8(T(RecordType::ANGLE), place.angle);
}

void Writer::Sref(std::string_view cell, const Placement& place, Point at) {
  NoData(T(RecordType::SREF));
  Ascii(T(RecordType::SNAME), cell);
  Strans(place);
  Xy(std::span<const Point>(&at, 1), false);
  NoData(T(RecordType::ENDEL));
}

void Writer::Aref(std::string_view cell, const Placement& place, std::int32_t cols, std::int32_t rows,
                  Point origin, Point col_point, Point row_point) {
  NoData(T(RecordType::AREF));
  Ascii(T(RecordType::SNAME), cell);
  Strans(place);
  Int16s(T(RecordType::COLROW), {cols, rows});
  // The order is fixed by the format: origin, then the column point, then the row point. They are
  // written as given, with no spacing worked out here.
  const Point pts[3] = {origin, col_point, row_point};
  Xy(pts, false);
  NoData(T(RecordType::ENDEL));
}

void Writer::EndCell() { NoData(T(RecordType::ENDSTR)); }
void Writer::EndLibrary() { NoData(T(RecordType::ENDLIB)); }

Status WriteLibrary(const Library& lib, std::string& out) {
  Writer w(out);
  w.BeginLibrary(lib.name, lib.user_units_per_db, lib.meters_per_db, lib.times, lib.version);
  for (const Cell& c : lib.cells) {
    w.BeginCell(c.name, c.times);
    for (const Shape& s : c.shapes) {
      auto pts = lib.PointsOf(s);
      switch (s.kind) {
        case ShapeKind::Boundary: w.Boundary(s.layer, pts); break;
        // Box rebuilds the ring itself, so points 0 and 2 must be diagonal corners.
        case ShapeKind::Box: w.Box(s.layer, pts[0], pts[2]); break;
        case ShapeKind::Path: w.Path(s.layer, pts, s.width, s.pathtype, s.bgnextn, s.endextn); break;
      }
    }
    for (const Ref& r : c.refs) {
      Placement p{r.reflect, r.mag, r.angle, r.absolute_mag, r.absolute_angle};
      // References hold a cell's index, not its name, so r.cell must be a valid index into
      // lib.cells. The cell may come later in the list than the one that refers to it.
      const std::string& name = lib.cells[r.cell].name;
      if (r.is_array) {
        w.Aref(name, p, r.cols, r.rows, r.origin, r.col_point, r.row_point);
      } else {
        w.Sref(name, p, r.origin);
      }
    }
    w.EndCell();
  }
  w.EndLibrary();
  // The loops do not stop on a failure, so this is where it surfaces; out may then hold an
  // incomplete stream that the caller should not use.
  return w.status();
}

}  // namespace gds
