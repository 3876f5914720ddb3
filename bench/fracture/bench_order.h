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

// Orders the flashes of `boxes` three ways and keeps the row.
void TimeOrders(long figures, const std::vector<fracture::Rect>& boxes, std::vector<OrderRow>& rows);
void PrintOrders(const std::vector<OrderRow>& rows);
