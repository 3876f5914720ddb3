// gds_fuzz.cpp - libFuzzer target for the GDSII reader: any bytes read or fail
// with a message naming an offset; what reads flattens within the rings and
// vertices the reader said it would make (the bound the converter's memory
// budget rests on), and writes back to a stream that reads as the same
// library. fuzz/run.sh runs it under a memory limit, seeded with AREF bombs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gds/flatten.h"
#include "gds/library.h"
#include "gds/writer.h"

namespace {

// Flatten only cells the reader says are this small (the converter refuses
// a cell past its budget the same way, before flattening), so one input
// stays fast and within the memory limit.
constexpr std::uint64_t FlattenVertexLimit = 200000;

[[noreturn]] void Die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

bool NamesOffset(const std::string& m) {
  if (m.rfind("offset ", 0) != 0) return false;
  std::size_t i = 7;
  while (i < m.size() && m[i] >= '0' && m[i] <= '9') ++i;
  return i > 7 && m.compare(i, 2, ": ") == 0 && m.size() > i + 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gds::Library lib;
  gds::Status st = gds::ReadLibrary(std::span<const std::uint8_t>(data, size), lib);
  if (!st) {
    if (!NamesOffset(st.message)) Die("message without an offset", st.message);
    if (!lib.cells.empty() || !lib.points.empty()) Die("half-read library kept", st.message);
    return 0;
  }
  gds::Polygons p;
  for (std::uint32_t c = 0; c < lib.cells.size(); ++c) {
    const gds::FlatSize most = gds::MostFlattened(lib, c, gds::LayerFilter::All());
    if (most.vertices > FlattenVertexLimit) continue;
    gds::Status fs = gds::Flatten(lib, c, gds::LayerFilter::All(), p);
    if (!fs && !NamesOffset(fs.message)) Die("flatten message without an offset", fs.message);
    if (fs && (p.size() > most.rings || p.points.size() > most.vertices)) {
      Die("flattened past the reader's count", lib.cells[c].name);
    }
    std::uint64_t rings = 0;
    gds::FlattenEach(lib, c, gds::LayerFilter::All(), [&](const gds::Ring&) { ++rings; });
    if (fs && rings != p.size()) Die("streamed and collected rings differ", lib.cells[c].name);
  }
  std::string once;
  if (!gds::WriteLibrary(lib, once)) return 0;  // e.g. a real beyond what the writer accepts
  gds::Library again;
  gds::Status rs = gds::ReadLibrary(once, again);
  if (!rs) Die("written library does not read", rs.message);
  std::string twice;
  if (!gds::WriteLibrary(again, twice) || twice != once) Die("round trip differs", lib.name);
  if (again.cells.size() != lib.cells.size() || again.points != lib.points) Die("round trip lost figures", lib.name);
  for (std::size_t c = 0; c < lib.cells.size(); ++c) {
    if (again.cells[c].layers != lib.cells[c].layers) Die("round trip changed layers", lib.cells[c].name);
  }
  return 0;
}
