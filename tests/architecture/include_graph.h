// include_graph.h - the rule of the house read from the #include lines of a
// source tree: every room of src/ includes only rooms on lower floors, no
// two files include each other round a circle, and only src/host includes
// the operating system's headers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace arch {

// One broken rule, as "file: what is wrong".
using Findings = std::vector<std::string>;

// Checks the tree under root (its src/ and tools/).
Findings CheckIncludeGraph(const std::filesystem::path& root);

}  // namespace arch
