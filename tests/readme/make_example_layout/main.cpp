// make-example-layout - writes the README's example layout, examples/cells.gds:
// the converter tests' three rows of standard cells, byte for byte the same
// on every run (fixed library and cell dates).
//
//   make-example-layout FILE
#include <cstdio>
#include <fstream>

#include "fracture_tool/layouts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-example-layout FILE\n");
    return 2;
  }
  const std::string bytes = fracture_tool_test::StandardCells();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) {
    std::fprintf(stderr, "make-example-layout: %s: cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
