// bench_order.h - the flash orders of the fracture bench: the machine time
// of time order beside the order kestrel-fracture wrote before (time-v1),
// raster order and the proved lower bound of any order, and the seconds
// each takes to find; on the generated plates and, per layer, on the
// layouts the tests write and the public samples installed here.
#pragma once

#include <string>
#include <vector>

#include "fracture/geometry.h"
#include "fracture/order.h"

struct OrderRow {
  std::string name;  // the layout: figures generated, or a sample and its layer
  long flashes = 0;
  unsigned long long time = 0, v1 = 0, raster = 0, bound = 0;  // ticks of the records
  double timeSeconds = 0, v1Seconds = 0, rasterSeconds = 0, boundSeconds = 0;
  bool bounded = false;
  unsigned long long kicks = 0;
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

// Orders the flashes of `boxes` every way, works out the bound, and keeps
// the row.
void TimeOrders(const std::string& name, const std::vector<fracture::Flash>& flashes,
                const fracture::OrderOptions& options, std::vector<OrderRow>& rows);
void TimeOrders(long figures, const std::vector<fracture::Rect>& boxes, const fracture::OrderOptions& options,
                std::vector<OrderRow>& rows);

// The same for every layer of the test layouts (standard-cell rows, the
// three-level hierarchy of arrays, the comb, the stepped wedge) and the
// samples of gdsiiconvert (the bend) and gdspy-doc (text, photonics), each
// converted by kestrel-fracture as the tests convert it.
void TimeSampleOrders(const fracture::OrderOptions& options, std::vector<OrderRow>& rows);

void PrintOrders(const char* title, const std::vector<OrderRow>& rows, const fracture::OrderOptions& options);
