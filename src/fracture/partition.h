// partition.h - exact minimum partition of an axis-parallel figure (holes
// included) into non-overlapping rectangles.
//
// The count is R - L - H + 1: R concave corners, H holes, and L the largest
// set of chords (axis-parallel segments inside the figure joining two
// concave corners) no two of which meet. Horizontal and vertical chords form
// a bipartite graph (an edge where two meet); the largest set of chords that
// do not meet is its largest independent set, which is all chords less a
// smallest vertex cover, found from a largest matching (Hopcroft-Karp) by
// Koenig's construction. The figure is cut along those chords; every concave
// corner that no chosen chord ends at is then cut once more, horizontally to
// the nearest edge or chosen vertical chord, and the faces are read off.
#pragma once

#include <cstdint>
#include <vector>

#include "fracture/geometry.h"

namespace fracture {

struct PartitionStats {
  std::int64_t concave = 0;            // R
  std::int64_t holes = 0;              // H
  std::int64_t horizontal_chords = 0;  // all chords found
  std::int64_t vertical_chords = 0;
  std::int64_t matching = 0;           // largest matching between them
  std::int64_t chosen_chords = 0;      // L = chords - matching
  std::int64_t chosen_horizontal = 0;  // of which horizontal
  std::int64_t chosen_vertical = 0;
  std::int64_t Bound() const { return concave - chosen_chords - holes + 1; }
};

// Appends the rectangles of a minimum partition of the figure (normalised or
// not; axis-parallel edges only) and returns how many it appended.
std::size_t MinimumPartition(const Figure& figure, std::vector<Rect>& out,
                             PartitionStats* stats = nullptr);

// Largest matching of a bipartite graph given as adjacency lists of the
// left vertices (right vertices 0..right_count-1), and the largest
// independent set from it: in_left[i] / in_right[j] tell which vertices of
// each side belong to it.
std::size_t MaximumIndependentSet(const std::vector<std::vector<std::uint32_t>>& adjacency,
                                  std::size_t right_count, std::vector<bool>& in_left,
                                  std::vector<bool>& in_right);

}  // namespace fracture
