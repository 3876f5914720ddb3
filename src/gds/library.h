// library.h - a GDSII stream read into memory: cells, their figures and references,
// and the whole-library checks (undefined cells, cycles, array and size limits).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gds {

// A point in database units. The stream holds 32-bit coordinates; in memory
// they are 64-bit so that placed and magnified copies cannot overflow.
struct Point {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A GDSII layer and datatype (for a BOX, its box type). The stream stores
// both as 16-bit words; they are read unsigned (0..65535).
struct LayerKey {
  std::uint16_t layer = 0;
  std::uint16_t datatype = 0;
  friend auto operator<=>(const LayerKey&, const LayerKey&) = default;
};

// The twelve words of BGNLIB and BGNSTR: modification then access time, each
// year, month, day, hour, minute, second as the writer stored them.
struct Timestamps {
  std::int16_t words[12] = {};
  friend bool operator==(const Timestamps&, const Timestamps&) = default;
};

enum class ShapeKind : std::uint8_t { Boundary, Box, Path };

// BOUNDARY, BOX or PATH. Its points are points[first .. first + count) of the
// library. A boundary's closing point (equal to its first) is not stored; a
// box is stored as the four corners of the bounding box of its XY points.
struct Shape {
  ShapeKind kind = ShapeKind::Boundary;
  LayerKey layer;
  std::int16_t pathtype = 0;    // PATH only: 0 flush, 1 round, 2 half-width extension, 4 custom
  std::int32_t width = 0;       // PATH only, database units; negative = absolute (not magnified)
  std::int32_t bgnextn = 0;     // PATH type 4 only, database units along the path
  std::int32_t endextn = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint64_t offset = 0;     // byte offset of the element's first record
  friend bool operator==(const Shape&, const Shape&) = default;
};

// SREF (cols = rows = 1) or AREF. The placement maps a point p of the
// referenced cell to the parent as: reflect about X (y -> -y) when `reflect`,
// magnify by `mag`, turn by `angle` degrees counter-clockwise, then move by
// the instance's origin. An AREF's instance (c, r) has the origin
// origin + c*(col_point-origin)/cols + r*(row_point-origin)/rows; all three
// points are in the parent's coordinates.
struct Ref {
  std::uint32_t cell = 0;       // index into Library::cells
  bool is_array = false;
  bool reflect = false;
  bool absolute_mag = false;    // stored flags; placed as relative, see Library::warnings
  bool absolute_angle = false;
  double mag = 1.0;             // > 0
  double angle = 0.0;           // degrees
  std::int32_t cols = 1;        // 1..MaxArrayCount
  std::int32_t rows = 1;
  Point origin;
  Point col_point;              // AREF only
  Point row_point;              // AREF only
  std::uint64_t offset = 0;     // byte offset of the element's first record
  friend bool operator==(const Ref&, const Ref&) = default;
};

// Figures per layer in a cell's flattened contents (each BOUNDARY, BOX or PATH
// of the cell and of every placed instance of its subcells counts once), and
// at most how many rings and vertices flattening makes of them (a PATH gives
// a ring per segment and per join, see flatten.h), known before flattening.
struct LayerCount {
  LayerKey key;
  std::uint64_t figures = 0;
  std::uint64_t rings = 0;
  std::uint64_t vertices = 0;
  friend bool operator==(const LayerCount&, const LayerCount&) = default;
};

struct Cell {
  std::string name;
  Timestamps times;
  std::vector<Shape> shapes;
  std::vector<Ref> refs;
  std::uint64_t offset = 0;         // byte offset of BGNSTR
  // Filled by the reader from the whole hierarchy:
  bool referenced = false;          // placed by some other cell
  std::uint64_t flat_figures = 0;   // figures of the flattened cell, all layers
  std::uint32_t depth = 0;          // 0 for a cell without references
  std::vector<LayerCount> layers;   // sorted by key, only layers with figures
  std::vector<LayerKey> text_layers; // of its own TEXT elements (LAYER/TEXTTYPE), sorted
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Limits that make an absurd stream an error rather than an endless flatten.
inline constexpr std::int32_t MaxArrayCount = 32767;               // AREF columns or rows
inline constexpr std::uint64_t MaxFlatFigures = 100'000'000;       // figures of one flattened cell
inline constexpr std::uint32_t MaxDepth = 1000;                    // nesting of references

struct Library {
  std::int16_t version = 600;       // HEADER
  Timestamps times;                 // BGNLIB
  std::string name;                 // LIBNAME
  double user_units_per_db = 0.001; // UNITS, first value
  double meters_per_db = 1e-9;      // UNITS, second value
  std::vector<Cell> cells;          // in stream order
  std::vector<Point> points;        // all shapes' points
  // Things read but not placed exactly as the stream says, each naming its
  // offset (absolute magnification or angle flags are placed as relative).
  std::vector<std::string> warnings;
  std::uint64_t skipped_elements = 0;  // TEXT and NODE elements
  std::uint64_t skipped_records = 0;   // other records read over by their length

  std::span<const Point> PointsOf(const Shape& s) const { return {points.data() + s.first, s.count}; }
  std::optional<std::uint32_t> FindCell(std::string_view name) const;
  std::vector<std::uint32_t> TopCells() const;  // cells no other cell places, in stream order
  // The cell of that name, or else the one whose name as PrintableName shows
  // it is `shown` (so a name listed escaped can be given back as listed).
  std::optional<std::uint32_t> FindCellShown(std::string_view shown) const;
  friend bool operator==(const Library&, const Library&) = default;
};

// A name from the stream as messages and files show it: bytes outside
// printable ASCII, and the backslash, as \xNN, so no control character of a
// layout reaches a terminal or starts a line of a written file.
std::string PrintableName(std::string_view name);

// A failure as a value. `message` names the byte offset and the record, as in
// "offset 1234: XY record: odd coordinate count".
struct Status {
  bool ok = true;
  std::string message;
  static Status Ok() { return {}; }
  static Status Fail(std::string m) { return {false, std::move(m)}; }
  explicit operator bool() const { return ok; }
};

// Whether bytes can begin a stream: its first record is HEADER with a 2-byte
// integer (4 bytes are enough to tell). A look before a whole file is read.
bool CouldBeStream(const std::uint8_t* bytes, std::size_t size);

// The part of a long piece of work done, 0 to 1, for a progress line.
using Progress = std::function<void(double done)>;

// Reads a whole stream. On failure `out` holds no usable library.
Status ReadLibrary(std::span<const std::uint8_t> bytes, Library& out, const Progress& progress = {});
Status ReadLibrary(std::string_view bytes, Library& out);
// Reads a file; a file that cannot be opened gives a message naming it.
Status ReadLibraryFile(const std::string& path, Library& out);

}  // namespace gds
