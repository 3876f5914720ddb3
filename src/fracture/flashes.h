// flashes.h - from a figure to its flashes: boxes no larger than the
// largest aperture, the fewest of the three ways of cutting it, and the
// lower bounds that show how far from the best possible that is.
#pragma once

#include <cstdint>
#include <vector>

#include "fracture/geometry.h"

namespace fracture {

// The largest aperture width and height, counts (WHMax).
inline constexpr std::int64_t MaxAperture = 480;

// Fewest pieces a length splits into with none longer than max_size.
inline std::int64_t PiecesFor(std::int64_t length, std::int64_t max_size) {
  return length <= max_size ? 1 : (length + max_size - 1) / max_size;
}

// Fewest pieces a box splits into within the aperture.
inline std::int64_t SplitCount(const Rect& r, std::int64_t max_size) {
  return PiecesFor(r.Width(), max_size) * PiecesFor(r.Height(), max_size);
}

// Splits a box into that many pieces of near-equal size: along each axis
// the pieces differ by at most 2 counts and, when the box's sides are even,
// every piece's side is even too (so every cut lies on an even count and
// no sliver is made). Pieces are appended row by row from the lower left.
void SplitBox(const Rect& r, std::int64_t max_size, std::vector<Rect>& out);

enum class FlashMethod { Partition, SliceX, SliceY };

struct FigureFlashes {
  FlashMethod method = FlashMethod::Partition;
  std::int64_t partition = 0;  // rectangles of the exact partition (the proved minimum)
  // Flashes each method gives after splitting, by FlashMethod; -1 for a
  // slicing not tried because no box of the partition needed splitting.
  std::int64_t after_split[3] = {0, 0, 0};
  std::int64_t area_bound = 0;              // ceil(area / max_size^2)
  std::int64_t written = 0;                 // flashes appended
  std::int64_t LowerBound() const { return partition > area_bound ? partition : area_bound; }
};

// Appends the flashes of one figure as boxes: of the exact partition and the
// two slicings, each split to the aperture, the one with the fewest pieces;
// on a tie the one whose narrowest box is widest, then the partition. The
// slicings are tried when splitting added pieces or a box of the partition
// is narrower than min_flash. The boxes never overlap and cover the figure.
FigureFlashes FlashFigure(const Figure& figure, std::int64_t max_size, std::vector<Rect>& out,
                          std::int64_t min_flash = 0);

// One flash as the machine takes it: the stage position of its centre and
// the aperture width and height, counts; the angle in angle counts (0 for
// an upright box; room for turned flashes later).
struct Flash {
  std::int64_t x = 0, y = 0, w = 0, h = 0;
  std::int64_t a = 0;
};

// A box with even sides on even counts has its centre on a whole count.
inline Flash FlashOf(const Rect& r) {
  return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, r.Width(), r.Height(), 0};
}

}  // namespace fracture
