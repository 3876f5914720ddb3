// angles.h - a figure with slanted or curved edges written with turned
// flashes along those edges and upright ones for the rest.
//
// The outline is walked run by run (a run: consecutive slanted edges with no
// sharp corner between them) and cut into pieces, each written by one flash
// turned to a whole degree, its outer side on the line that splits the
// piece's deviation evenly (a straight edge lies on it, an arc bulges across
// it by half its sagitta). A piece ends where that half deviation would pass
// the budget, or the flash would pass the aperture.
//
// How deep a flash reaches depends on what lies behind its piece:
// - a strip no thicker than the aperture whose far side runs parallel (a
//   waveguide, a ring, a turned bar) is spanned: the flash's inner side lies
//   on the far side, which then needs no flash of its own;
// - a strip whose sides diverge (a taper) gets a lane from each side, each
//   reaching past the middle;
// - a wide figure gets a band, and the rest of it (the figure less the
//   turned flashes, exactly) is written with upright flashes: each piece of
//   it in rows or in columns, cut to the figure, and each part of that cut
//   the way (exact partition, either slicing, or the pieces' own rows) that
//   leaves no flash thinner than the minimum where the figure has room for
//   one that is not; a thin one left grows to the minimum into the turned
//   flashes.
// What the flashes still leave further than the tolerance from what they
// expose (a notch where a corner's short flashes meet the rest) gets one
// short flash along the nearest edge.
// Consecutive flashes on a curve overlap in the wedge their turn leaves,
// lanes where they pass the middle, and the upright cells reach into the
// band by less than a cell: nothing else is exposed twice.
//
// At a sharp outer corner a flash's square end would cross the next edge:
// the flashes shorten and grow shallower towards the corner, so each stays
// within the tolerance; a short edge between two near-square corners (the
// end of a taper) is closed by one flash aligned with it.
#pragma once

#include <cstdint>
#include <vector>

#include "fracture/flashes.h"
#include "fracture/geometry.h"

namespace fracture {

// The grid the slanted geometry is handled on: 1/32 count.
inline constexpr std::int64_t AngleFine = 32;

struct AngleOptions {
  double tolerance = 1;        // counts: the outline budget
  std::int64_t min_flash = 8;  // counts
  std::int64_t max_aperture = MaxAperture;
};

struct AngleCover {
  std::vector<Flash> turned;  // along the slanted runs (some may come out upright)
  std::vector<Rect> inside;   // the rest, boxes on even counts, each a flash as it stands
};

// Covers one figure given on the fine grid (outer counter-clockwise, holes
// clockwise). Appends to out.
void CoverSlantedFigure(const Figure& fine, const AngleOptions& options, AngleCover& out);

// The flash's corners on the fine grid, as a ring.
Ring FlashRingFine(const Flash& flash);

}  // namespace fracture
