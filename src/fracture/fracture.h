// fracture.h - the layout converter's geometry from end to end: rings of a
// layer set in database units in, flashes in counts out, with everything
// the converter reports about placement, snapping and the flash count.
//
//   rings (db units) -> slanted edges refused, or stepped (staircase)
//                    -> merged (overlaps and keyhole cuts gone)
//                    -> scaled to counts and placed on the stage
//                    -> snapped to even counts and merged again
//                    -> per figure: exact partition or a slicing, split to
//                       the aperture -> boxes = flashes
//
// Snapping. A flash is centred on its stage position, so its edges lie on
// whole counts only when its width is even: every written edge lies on an
// even count. Each coordinate goes to the nearest even count, a coordinate
// exactly on an odd count (half way) to the even count above; no edge moves
// by more than one count, and the map keeps the order of coordinates.
//
// Narrow figure. Take any horizontal span across a figure from a vertical
// edge to the facing vertical edge (or a vertical span between facing
// horizontal edges). If snapping puts both ends of some span on the same
// even count, the figure has closed to zero width there: a figure narrower
// than the grid allows. (A step of less than a count in an outline is not
// one: it snaps flat.) The smallest flash is then 2 counts wide and high.
// A gap between figures that snapping closes is not an error; it shows in
// the area added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fracture/flashes.h"
#include "fracture/geometry.h"
#include "fracture/progress.h"
#include "fracture/scale.h"

namespace fracture {

// What to do with a polygon that has an edge neither horizontal nor
// vertical.
enum class SlantedEdges {
  Refuse,     // an error naming the first such edge
  Staircase,  // replaced by the stage-grid cells of a step whose centre is inside
  Angles,     // turned flashes along slanted and curved runs, upright ones inside
};

struct FractureOptions {
  Rational counts_per_db{1, 1};  // from CountsPerDbUnit (UNITS and magnification)
  // Where the layout's origin lands on the stage, counts. Without it the
  // layout's extent is centred on the stage centre.
  bool placed = false;
  std::int64_t at_x = 0, at_y = 0;
  SlantedEdges slanted = SlantedEdges::Refuse;
  std::int64_t staircase_step = 0;  // counts, even, > 0 with Staircase
  double angle_tolerance = 1;  // counts, with Angles
  std::int64_t min_flash = 8;  // counts: no flash narrower unless the figure is
  std::int64_t max_aperture = MaxAperture;
  std::int64_t stage_min = 0, stage_max = 16000;  // XYBaseMin, XYBaseMax
  std::size_t max_boxes = 5;                      // boxes kept for the messages
  // Threads for the figure-by-figure work (and, when snapping, the merge of
  // the written region beside the check); 0: the machine's, at most 8; 1:
  // everything on the caller's thread. The result does not depend on it.
  unsigned threads = 0;
  // Stages "merge", "turned flashes" and "partition" as they go.
  Progress progress;
};

enum class FractureStatus {
  Ok,
  BadOptions,    // scale, step or aperture not usable
  NoPolygons,    // nothing to write
  SlantedEdge,   // with SlantedEdges::Refuse: slanted_ring / slanted_from / slanted_to
  DoesNotFit,    // the snapped extent leaves the stage
  NarrowFigure,  // snapping closes some span of a figure, or a gap, to zero width: narrow[], gaps[]
  FusedDetail,   // steps or turned flashes would join, drop or fill in features: fused[]
  OutOfRange,    // centring would put the layout's origin past MaxOriginCounts
                 // (extent_* are then counts from the layout's own origin)
};

// How far from the stage the layout's origin may be placed, counts: beyond
// this the placement is not held in 64 bits with room for the fine grid.
inline constexpr std::int64_t MaxOriginCounts = std::int64_t{1} << 60;

struct FractureResult {
  FractureStatus status = FractureStatus::Ok;

  std::size_t rings_read = 0;
  std::size_t rings_slanted = 0;  // stepped (staircase) rings
  // The first slanted edge (SlantedEdge): ring index and its end points, db units.
  std::size_t slanted_ring = 0;
  Point slanted_from, slanted_to;

  // Placement: the layout's origin on the stage, and the extent on the stage
  // in counts before snapping (exact values rounded to double) and after.
  std::int64_t origin_x = 0, origin_y = 0;
  double extent_x0 = 0, extent_y0 = 0, extent_x1 = 0, extent_y1 = 0;
  Rect extent;  // of the written figures, counts

  // Snapping: whether any edge moved, and the area it added and removed, in
  // square counts. The exact values are area_*_fine / (den * den).
  bool snapped = false;
  double snap_added = 0, snap_removed = 0;
  __int128 snap_added_fine = 0, snap_removed_fine = 0;
  std::int64_t fine_den = 1;  // the fine grid is 1/fine_den count
  // NarrowFigure: spans that snapping closes, in counts (rounded outwards),
  // the first max_boxes of them, and how many there are.
  std::vector<Rect> narrow;
  std::size_t narrow_count = 0;
  // And gaps between figures (or within one) that snapping closes, which
  // would join what lies either side.
  std::vector<Rect> gaps;
  std::size_t gap_count = 0;
  // The narrowest span of a figure or gap, counts before snapping: spans of
  // 2 counts or more never close (NarrowFigure only).
  double narrowest_span = 0;

  // FusedDetail: where features of the layout that are apart would be
  // joined, or one dropped or a hole filled (counts, the first max_boxes).
  // With turned flashes first the places where the outline comes closer to
  // itself across a gap than the flash grid allows (boxes round the gap;
  // fused_gap_count of them, the narrowest fused_gap_width counts).
  std::vector<Rect> fused;
  std::size_t fused_count = 0;
  std::size_t fused_gap_count = 0;
  double fused_gap_width = 0;

  // Staircase: area changed by the stand-ins, square counts (to 1/16 count).
  double staircase_changed = 0;

  // The merged figures, counts, on the stage (the target of the XOR check).
  std::vector<Figure> figures;
  // The flashes as boxes, counts, figure by figure.
  std::vector<Rect> boxes;
  // Angles: the turned flashes, and every figure as the layout has it
  // (slanted edges true to 1/AngleFine count): the target of the check.
  std::vector<Flash> turned;
  std::vector<Figure> target_fine;
  // Angles: how many of target_fine are upright (the first that many of
  // figures), and the lower bound proved for those alone.
  std::size_t upright_figures = 0;
  std::int64_t bound_upright = 0, bound_upright_partition = 0, bound_upright_area = 0;
  // Proved lower bounds beside the count written: the exact partition's
  // count (no partition into rectangles has fewer, split or not), the area
  // bound ceil(area / aperture^2), and per figure the larger of the two.
  std::int64_t bound_partition = 0, bound_area = 0, bound = 0;
  std::int64_t by_method[3] = {0, 0, 0};  // figures written by each FlashMethod
};

// Square counts to square inches.
inline double SquareInches(double square_counts) {
  return square_counts / (static_cast<double>(CountsPerInch) * CountsPerInch);
}

FractureResult FractureLayout(const std::vector<Ring>& rings, const FractureOptions& options);

}  // namespace fracture
