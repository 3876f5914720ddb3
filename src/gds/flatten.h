// flatten.h - a cell's figures placed into its own frame: every reference
// expanded, paths turned into polygons, coordinates in database units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "gds/library.h"

namespace gds {

// Which layers to flatten: all, or the listed layer/datatype pairs.
struct LayerFilter {
  bool all = false;
  std::vector<LayerKey> keys;
  static LayerFilter All() { return {true, {}}; }
  bool Has(LayerKey k) const;
};

// Full circles of round path ends and joins are drawn with this many
// vertices on the circle (a round path is never Manhattan).
inline constexpr int RoundPathVertices = 32;

// One polygon of the flattened cell: a closed ring whose last point is not
// repeated, orientation not normalised.
//
// BOUNDARY and BOX give one ring each. A PATH gives one rectangle (or, off
// the axes, a quadrilateral) per segment, flush at inner vertices, with its
// end extensions (type 0 none, 2 half the width, 4 BGNEXTN/ENDEXTN); at each
// turn of at most 90 degrees a miter piece fills the outside corner, and at a
// sharper turn both segments are extended by half the width instead. A
// Manhattan path on whole units with an even width so gives exact Manhattan
// rectangles; the pieces overlap and are meant to be merged. A round path
// (type 1) gives flush segments and a disc of RoundPathVertices at every
// vertex. Paths of zero width or of one distinct point give nothing.
//
// Placement is computed in double and each coordinate rounded to the nearest
// database unit, halves upward. With angles that are multiples of 90 degrees,
// whole magnifications and whole array pitches every value is exact and
// nothing is rounded; otherwise `rounded` says that some coordinate of this
// ring was not a whole unit before rounding.
struct Ring {
  LayerKey layer;
  ShapeKind kind = ShapeKind::Boundary;
  std::int16_t pathtype = 0;
  bool rounded = false;
  std::uint32_t cell = 0;        // the cell whose element this is
  std::uint64_t offset = 0;      // the element's byte offset in the stream
  std::span<const Point> points;
};

// All rings of a flattened cell in one flat array.
struct Polygons {
  std::vector<Point> points;
  std::vector<std::size_t> starts{0};  // ring i is points[starts[i] .. starts[i + 1])
  std::vector<LayerKey> layers;        // per ring
  std::vector<std::uint32_t> cells;    // per ring: the cell whose element it came from
  std::uint64_t rounded_rings = 0;     // rings with a rounded coordinate
  std::uint64_t round_path_rings = 0;  // rings from round-ended paths

  std::size_t size() const { return layers.size(); }
  std::span<const Point> ring(std::size_t i) const {
    return {points.data() + starts[i], starts[i + 1] - starts[i]};
  }
  void clear();
};

// Calls `sink` for every ring of `cell` on the chosen layers, without keeping
// them; `ring.points` is valid only during the call. Fails (message naming
// the element's offset and record) when a placed coordinate exceeds 2^52.
Status FlattenEach(const Library& lib, std::uint32_t cell, const LayerFilter& layers,
                   const std::function<void(const Ring&)>& sink);

// The same rings collected; `out` is cleared first.
Status Flatten(const Library& lib, std::uint32_t cell, const LayerFilter& layers, Polygons& out,
               const Progress& progress = {});

// The figures of the flattened `cell` on the chosen layers, and at most how
// many rings and vertices flattening makes of them: of one shape (a
// boundary or box one ring; a path a ring per segment, two per join, and a
// disc per vertex when round), and of the flattened `cell` on the chosen
// layers (from Cell::layers, before anything is flattened).
struct FlatSize {
  std::uint64_t figures = 0, rings = 0, vertices = 0;
};
FlatSize MostFlattenedOf(const Shape& shape);
FlatSize MostFlattened(const Library& lib, std::uint32_t cell, const LayerFilter& layers);

}  // namespace gds
