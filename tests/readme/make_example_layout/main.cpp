// make-example-layout - writes the README's example layout, examples/cells.gds:
// the converter tests' three rows of standard cells, byte for byte the same
// on every run (fixed library and cell dates); and, given a second file, the
// tests' AREF bomb (examples/aref-bomb.gds).
//
//   make-example-layout FILE [BOMB-FILE]
#include <cstdio>
#include <fstream>

#include "fracture_tool/layouts.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make-example-layout FILE [BOMB-FILE]\n");
    return 2;
  }
  const std::string layouts[] = {fracture_tool_test::StandardCells(), fracture_tool_test::ArefBomb()};
  for (int i = 1; i < argc; ++i) {
    std::ofstream out(argv[i], std::ios::binary | std::ios::trunc);
    out << layouts[i - 1];
    out.close();
    if (!out) {
      std::fprintf(stderr, "make-example-layout: %s: cannot be written\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
