// kestrel_fracture.h - the whole kestrel-fracture program, for its main() and
// for tests, and the layout side of it that the benchmark shares.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fracture/fracture.h"
#include "gds/flatten.h"
#include "gds/library.h"

// Returns the exit status.
int KestrelFractureMain(int argc, char** argv, std::FILE* out, std::FILE* err);

// The rings of a flattened cell as the geometry takes them.
std::vector<fracture::Ring> RingsOf(const gds::Polygons& polygons);
