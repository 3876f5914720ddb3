// gds_fixture.h - small streams for the GDSII tests: written with the
// library's own writer, plus raw records for what a writer would never write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gds/flatten.h"
#include "gds/library.h"
#include "gds/records.h"
#include "gds/writer.h"

namespace gds_test {

using gds::LayerKey;
using gds::Point;

inline const gds::Timestamps Times = gds::TimestampsOf(2026, 12, 22, 10, 30, 0);

// One raw record.
inline std::string Rec(gds::RecordType type, gds::DataType dtype, std::string_view data = {}) {
  // The length counts its own four header bytes and goes out high byte first: two data bytes give
  // 00 06. It has 16 bits, so data may be at most 65531 bytes. Nothing is padded or checked, which
  // lets tests build malformed records.
  std::size_t len = 4 + data.size();
  std::string r;
  r.push_back(static_cast<char>(len >> 8));
  r.push_back(static_cast<char>(len & 0xff));
  r.push_back(static_cast<char>(type));
  r.push_back(static_cast<char>(dtype));
  r.append(data);
  return r;
}
// Big-endian 16-bit integers, negatives in two's complement: 258 gives 01 02 and -1 gives ff ff.
// Higher bits are dropped silently.
inline std::string Be16s(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) {
    s.push_back(static_cast<char>((x >> 8) & 0xff));
    s.push_back(static_cast<char>(x & 0xff));
  }
  return s;
}
// Like Be16s with four bytes per value. The 64-bit parameter also accepts numbers above the signed
// 32-bit range, of which the low 32 bits are kept.
inline std::string Be32s(std::initializer_list<std::int64_t> v) {
  std::string s;
  for (std::int64_t x : v) {
    for (int sh = 24; sh >= 0; sh -= 8) s.push_back(static_cast<char>((x >> sh) & 0xff));
  }
  return s;
}
inline std::string Real8s(double v) {
  std::uint8_t b[8];
  gds::EncodeReal8(v, b);
  return std::string(reinterpret_cast<const char*>(b), 8);
}
// GDSII strings have even length, so an odd one gets a trailing null: "TOP" takes four bytes,
// "LEAF" stays as it is.
inline std::string Str(std::string_view s) {
  std::string r(s);
  if (r.size() % 2) r.push_back('\0');
  return r;
}

// HEADER .. UNITS of a library with 1 nm database units.
inline std::string Head() {
  std::string s;
  gds::Writer w(s);
  w.BeginLibrary("LIB", 0.001, 1e-9, Times);
  return s;
}
inline std::string BeginCell(std::string_view name) {
  std::string s;
  gds::Writer(s).BeginCell(name, Times);
  return s;
}
inline std::string EndCell() { return Rec(gds::RecordType::ENDSTR, gds::DataType::None); }
inline std::string EndLib() { return Rec(gds::RecordType::ENDLIB, gds::DataType::None); }

inline std::string BoxBoundary(LayerKey l, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  std::string s;
  // Counter-clockwise from (x0, y0) when x0 < x1 and y0 < y1; the first corner is not repeated.
  const Point ring[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  gds::Writer(s).Boundary(l, ring);
  return s;
}

// A library written by a writer callback: Head() .. EndLib() around it.
template <class F>
std::string Stream(F&& body) {
  std::string s;
  gds::Writer w(s);
  w.BeginLibrary("LIB", 0.001, 1e-9, Times);
  body(w);
  w.EndLibrary();
  return s;
}

inline gds::Library MustRead(std::string_view bytes) {
  gds::Library lib;
  gds::Status st = gds::ReadLibrary(bytes, lib);
  // ASSERT macros need a function that returns void, so helpers that return a value throw instead,
  // and the test fails with the reader's message.
  if (!st) throw std::runtime_error(st.message);
  return lib;
}

inline gds::Polygons MustFlatten(const gds::Library& lib, std::string_view cell,
                                 const gds::LayerFilter& f = gds::LayerFilter::All()) {
  auto ci = lib.FindCell(cell);
  // An unknown cell name gets its own message, apart from errors in flattening.
  if (!ci) throw std::runtime_error("no cell " + std::string(cell));
  gds::Polygons p;
  gds::Status st = gds::Flatten(lib, *ci, f, p);
  if (!st) throw std::runtime_error(st.message);
  return p;
}

// Ordering compares x0, then y0, x1 and y1, which is how sorted lists in the tests are laid out.
struct Box {
  std::int64_t x0, y0, x1, y1;
  friend bool operator==(const Box&, const Box&) = default;
  friend auto operator<=>(const Box&, const Box&) = default;
};
inline Box BBox(std::span<const Point> ring) {
  // Starts from the first point, so the ring must not be empty.
  Box b{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
  for (const Point& p : ring) {
    b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
  }
  return b;
}
// Every ring's bounding box, sorted.
inline std::vector<Box> BBoxes(const gds::Polygons& p) {
  std::vector<Box> v;
  for (std::size_t i = 0; i < p.size(); ++i) v.push_back(BBox(p.ring(i)));
  std::sort(v.begin(), v.end());
  return v;
}

// Even-odd inside test of (x, y), a point on no edge.
inline bool Inside(std::span<const Point> ring, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    double xi = ring[i].x, yi = ring[i].y, xj = ring[j].x, yj = ring[j].y;
    // Casts a ray to the right and flips at each edge it crosses. The uneven comparison counts a
    // shared vertex once and skips horizontal edges, so yj - yi is never zero in the division.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// Area of the union of Manhattan rings (of the chosen rings, by layer when
// given), by cells between all their coordinates: a slow oracle for small shapes.
inline double UnionArea(const gds::Polygons& p, const LayerKey* only = nullptr) {
  // The distinct coordinates cut the plane into cells, and no Manhattan edge passes through the
  // inside of one, so testing its midpoint settles the whole cell. The midpoint is never on an
  // edge, as Inside requires. Boxes 0..10 and 5..15 of height 10 give three cells of 50, so 150
  // and not 200.
  std::set<std::int64_t> xs, ys;
  std::vector<std::size_t> use;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (only && p.layers[i] != *only) continue;
    use.push_back(i);
    for (const Point& q : p.ring(i)) {
      xs.insert(q.x);
      ys.insert(q.y);
    }
  }
  std::vector<std::int64_t> X(xs.begin(), xs.end()), Y(ys.begin(), ys.end());
  double area = 0;
  for (std::size_t a = 0; a + 1 < X.size(); ++a) {
    for (std::size_t b = 0; b + 1 < Y.size(); ++b) {
      double cx = (X[a] + X[a + 1]) / 2.0, cy = (Y[b] + Y[b + 1]) / 2.0;
      for (std::size_t i : use) {
        if (Inside(p.ring(i), cx, cy)) {
          area += double(X[a + 1] - X[a]) * double(Y[b + 1] - Y[b]);
          // Stopping at the first ring that covers the cell is what makes this a union instead of
          // a sum.
          break;
        }
      }
    }
  }
  return area;
}

inline bool IsManhattan(std::span<const Point> ring) {
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point& a = ring[i];
    // The modulo brings in the closing edge from the last vertex to the first.
    const Point& b = ring[(i + 1) % ring.size()];
    if (a.x != b.x && a.y != b.y) return false;
  }
  return true;
}

}  // namespace gds_test
