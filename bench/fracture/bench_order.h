// bench_order.h - the flash orders of the fracture bench: machine time of
// time order against raster and plain nearest-neighbour order, and the
// seconds each takes to find.
#pragma once

#include <vector>

#include "fracture/geometry.h"

struct OrderRow {
  long figures = 0, flashes = 0;
  unsigned long long time = 0, raster = 0, nearest = 0;  // ticks of the records
  double timeSeconds = 0, rasterSeconds = 0, nearestSeconds = 0;
};

// The whole program on the same layout written as a GDSII file (read,
// flatten, merge, snap, partition, write; input order, so no ordering).
struct ToolRow {
  long figures = 0;
  double seconds = 0;
  long peakKb = 0;
  bool ok = false;
};
void TimeTool(long figures, const std::vector<fracture::Ring>& rings, std::vector<ToolRow>& rows);
void PrintTools(const std::vector<ToolRow>& rows);

// Orders the flashes of `boxes` three ways and keeps the row.
void TimeOrders(long figures, const std::vector<fracture::Rect>& boxes, std::vector<OrderRow>& rows);
void PrintOrders(const std::vector<OrderRow>& rows);
