// memory_budget.cpp - the default budget from the process's limits, sizes
// read and shown, and the cost model.
#include "kestrel-fracture/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "fracture/order.h"

MemoryBudget DefaultMemoryBudget() {
  MemoryBudget b{DefaultMemoryBytes, "the default"};
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur / 2 < b.bytes) {
    b = {static_cast<std::uint64_t>(limit.rlim_cur / 2), "half of the address-space limit, ulimit -v"};
  }
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) {
    const std::uint64_t half = static_cast<std::uint64_t>(pages) / 2 * static_cast<std::uint64_t>(page);
    if (half < b.bytes) b = {half, "half of this machine's memory"};
  }
  return b;
}

bool ParseMemorySize(std::string_view text, std::uint64_t& bytes) {
  std::size_t i = 0;
  long double whole = 0, scale = 1;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (point) scale /= 10;
      whole = whole * 10 + (c - '0');
    } else {
      break;
    }
  }
  if (!digits || i > 24) return false;
  std::string_view unit = text.substr(i);
  long double factor = 1;
  if (!unit.empty()) {
    const char* units = "KMGT";
    std::size_t k = 0;
    while (units[k] != '\0' && units[k] != (unit[0] & ~0x20)) ++k;
    if (units[k] == '\0') {
      if (unit != "B" && unit != "b") return false;
    } else {
      for (std::size_t p = 0; p <= k; ++p) factor *= 1024;
      unit.remove_prefix(1);
      if (!(unit.empty() || unit == "B" || unit == "b" || unit == "iB" || unit == "ib")) return false;
    }
  }
  const long double value = whole * scale * factor;
  if (!(value >= 1) || value > 1e18L) return false;
  bytes = static_cast<std::uint64_t>(value);
  return true;
}

std::string MemoryText(std::uint64_t bytes) {
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double v = static_cast<double>(bytes) / 1024;
  int u = 0;
  while (v >= 1024 && u < 3) {
    v /= 1024;
    ++u;
  }
  char s[32];
  std::snprintf(s, sizeof s, v < 10 && v != static_cast<double>(static_cast<int>(v)) ? "%.1f %s" : "%.0f %s", v,
                units[u]);
  return s;
}

std::uint64_t ReadingCost(std::uint64_t stream_bytes) { return BaseBytes + BytesPerStreamByte * stream_bytes; }

std::uint64_t LargestStream(std::uint64_t budget) {
  return budget > BaseBytes ? (budget - BaseBytes) / BytesPerStreamByte : 0;
}

std::uint64_t ConvertingCost(const gds::FlatSize& flat, std::uint64_t library_points, bool time_order) {
  // At most 2^45 vertices and 2^27 rings per figure of 10^8: no overflow.
  return BaseBytes + sizeof(gds::Point) * library_points + BytesPerVertex * flat.vertices +
         BytesPerRing * flat.rings + (time_order ? OrderCacheBytes : 0);
}

SlantedSize SlantedOf(const gds::Polygons& polygons) {
  SlantedSize s;
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const std::span<const gds::Point> ring = polygons.ring(i);
    double length = 0;
    bool slanted = false;
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const gds::Point& from = ring[k];
      const gds::Point& to = ring[(k + 1) % ring.size()];
      slanted = slanted || (from.x != to.x && from.y != to.y);
      length += std::fabs(static_cast<double>(to.x - from.x)) + std::fabs(static_cast<double>(to.y - from.y));
    }
    if (!slanted) continue;
    ++s.polygons;
    s.vertices += ring.size();
    s.outline += length;
  }
  return s;
}

std::uint64_t SlantedCost(std::uint64_t slanted_vertices, double outline_counts, std::int64_t stair_step) {
  const double steps = stair_step > 0 ? outline_counts / static_cast<double>(stair_step) : 0;
  const double bytes = static_cast<double>(BytesPerSlantedVertex) * static_cast<double>(slanted_vertices) +
                       static_cast<double>(BytesPerStairStep) * steps;
  return bytes >= 1e18 ? UINT64_MAX / 2 : static_cast<std::uint64_t>(bytes);
}

std::uint64_t OrderingCost(std::uint64_t flashes, bool time_order) {
  std::uint64_t bytes = BaseBytes + BytesPerHeldFlash * flashes;
  if (time_order) {
    bytes += OrderCacheBytes + BytesPerOrderedFlash * flashes;
    if (flashes <= fracture::BoundFlashes) bytes += BoundBytesPerFlash * flashes;
  }
  return bytes;
}
