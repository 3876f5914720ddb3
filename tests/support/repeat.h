// repeat.h - a text written n times over, as the rules and frame lines of a
// screen row are.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

inline std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace test_support
