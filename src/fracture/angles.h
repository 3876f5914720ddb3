// angles.h - a figure with slanted or curved edges written with turned
// flashes along those edges and upright ones inside.
//
// The outline is walked run by run (a run: consecutive slanted edges with no
// sharp corner between them) and cut into pieces, each written by one flash
// turned to a whole degree near the piece's direction, its outer side on
// the line that splits the piece's deviation evenly (so a straight edge
// lies on it and an arc bulges across it by half its sagitta). A piece ends
// where its half deviation, with the direction rounded, would pass the
// budget, or the flash would pass the aperture. Where the figure is a strip
// no thicker than the aperture whose far side runs parallel (a waveguide,
// a turned bar), the flash spans the strip; elsewhere it reaches a band
// deep enough to meet the inside. Each centre is the whole count that
// keeps the sides nearest their lines.
//
// The inside is what remains on the even-count grid: the 2-count cells
// wholly inside the figure, less the coarser cells (of the band's grid)
// that the turned flashes already cover completely, so the inside meets the
// turned flashes in coarse steps and its partition makes no slivers. The
// two overlap only along that seam.
#pragma once

#include <cstdint>
#include <vector>

#include "fracture/flashes.h"
#include "fracture/geometry.h"

namespace fracture {

// The grid the slanted geometry is handled on: 1/32 count.
inline constexpr std::int64_t kAngleFine = 32;

struct AngleOptions {
  double tolerance = 1;        // counts: the outline budget
  std::int64_t min_flash = 8;  // counts
  std::int64_t max_aperture = kMaxAperture;
};

struct AngleCover {
  std::vector<Flash> turned;  // along the slanted runs (some may come out upright)
  std::vector<Rect> inside;   // the rest, boxes on even counts, not overlapping each other
};

// Covers one figure given on the fine grid (outer counter-clockwise, holes
// clockwise). Appends to out.
void CoverSlantedFigure(const Figure& fine, const AngleOptions& options, AngleCover& out);

// The flash's corners on the fine grid, as a ring.
Ring FlashRingFine(const Flash& flash);

}  // namespace fracture
