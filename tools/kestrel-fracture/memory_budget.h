// memory_budget.h - what a conversion costs in memory, reckoned before the
// work from the sizes the reader knows, and the budget it must stay within.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gds/flatten.h"

inline constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
// Fits a 24 GB machine with room to spare.
inline constexpr std::uint64_t DefaultMemoryBytes = 8 * GiB;

struct MemoryBudget {
  std::uint64_t bytes = 0;
  std::string source;  // where the figure comes from, for the messages
};

// DefaultMemoryBytes, or half of what this process may have when that is
// less: the address-space limit (ulimit -v) or the machine's memory.
MemoryBudget DefaultMemoryBudget();

// A size as "8G", "1.5GiB", "512M", "300000000" (K, M, G and T are powers of
// 1024; a trailing B or iB is allowed). False for anything else and for 0.
bool ParseMemorySize(std::string_view text, std::uint64_t& bytes);

// "8 GiB", "1.5 GiB", "300 MiB", "4096 bytes".
std::string MemoryText(std::uint64_t bytes);

// The cost model (bench_fracture_memory prints it beside the peak a run
// reaches, for layouts of every kind): a base for the program, its threads
// and the job loop; the stream held while it is read into the library; and
// per flattened vertex and ring what the geometry holds at its peak (the
// rings, their merged and snapped copies, the figures, the flashes and
// their order).
inline constexpr std::uint64_t BaseBytes = std::uint64_t{96} << 20;
inline constexpr std::uint64_t BytesPerStreamByte = 4;
inline constexpr std::uint64_t BytesPerVertex = 400;
inline constexpr std::uint64_t BytesPerRing = 400;
// Per flash of a pattern read back by --verify: the flash, its ring and its
// part of the XOR.
inline constexpr std::uint64_t BytesPerReadFlash = 600;
// The time order: its caches of prices (whatever the flash count), per
// flash its model, candidate moves and tour, and the lower bound proved up
// to BoundFlashes flashes. Raster order takes next to nothing. While it
// runs the geometry's figures and flashes are still held.
inline constexpr std::uint64_t OrderCacheBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t BytesPerOrderedFlash = 400;
inline constexpr std::uint64_t BoundBytesPerFlash = 2000;
inline constexpr std::uint64_t BytesPerHeldFlash = 200;
// Turned flashes (--angles) and stairs (--staircase): per vertex of a
// polygon with slanted or curved edges the fine-grid union and its cover,
// and per step along its outline the stand-ins of a staircase of STEP
// counts (--angles reports one of 2 counts beside its own), their figures
// and flashes.
inline constexpr std::uint64_t BytesPerSlantedVertex = 2000;
inline constexpr std::uint64_t BytesPerStairStep = 1500;

// Reading a layout of that many bytes.
std::uint64_t ReadingCost(std::uint64_t stream_bytes);
// The largest layout file a budget reads.
std::uint64_t LargestStream(std::uint64_t budget);
// Converting a cell that flattens to `flat`, the library of `library_points`
// points still held; with `time_order` the order's caches too.
std::uint64_t ConvertingCost(const gds::FlatSize& flat, std::uint64_t library_points, bool time_order = false);
// The polygons of a flattened cell with an edge neither horizontal nor
// vertical: how many, their vertices and their outline (database units,
// |dx| + |dy| along each edge).
struct SlantedSize {
  std::uint64_t polygons = 0, vertices = 0;
  double outline = 0;
};
SlantedSize SlantedOf(const gds::Polygons& polygons);
// Their own work, known once flattened: by their vertices, and by their
// outline in counts over the step of the stairs made of them (0: none).
std::uint64_t SlantedCost(std::uint64_t slanted_vertices, double outline_counts, std::int64_t stair_step);
// Ordering `flashes` (time or raster order), what the geometry holds then
// included.
std::uint64_t OrderingCost(std::uint64_t flashes, bool time_order);
