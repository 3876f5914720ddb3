// brute_force.h - the oracle for the exact partition: the fewest rectangles
// over the grid that a figure's own coordinates make, by exhaustive search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fracture/geometry.h"

namespace fracture_test {

// A figure drawn as rows of '#' (inside) and '.', top row first, each
// character one unit square; the union is merged into figures.
std::vector<fracture::Figure> FiguresFromArt(const std::vector<std::string>& rows);

// The fewest rectangles that partition the figure; -1 when the figure's
// grid has more than 64 cells (too big for the search).
int BruteForceMinimum(const fracture::Figure& figure);

}  // namespace fracture_test
