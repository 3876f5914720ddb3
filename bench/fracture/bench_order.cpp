// bench_order.cpp - the flash orders of the fracture bench.
#include "bench_order.h"

#include <chrono>
#include <cstdio>

#include "check/pattern_check.h"
#include "fracture/flashes.h"
#include "fracture/order.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

void TimeOrders(long figures, const std::vector<fracture::Rect>& boxes, std::vector<OrderRow>& rows) {
  std::vector<fracture::Flash> flashes;
  flashes.reserve(boxes.size());
  for (const fracture::Rect& b : boxes) flashes.push_back(fracture::FlashOf(b));
  OrderRow row;
  row.figures = figures;
  row.flashes = static_cast<long>(flashes.size());
  fracture::OrderStats s;
  auto t0 = Clock::now();
  fracture::OrderFlashes(flashes, fracture::FlashOrder::Raster, &s);
  row.rasterSeconds = Seconds(t0);
  row.raster = s.ticks;
  t0 = Clock::now();
  fracture::OrderFlashes(flashes, fracture::FlashOrder::Nearest, &s);
  row.nearestSeconds = Seconds(t0);
  row.nearest = s.ticks;
  t0 = Clock::now();
  fracture::OrderFlashes(flashes, fracture::FlashOrder::Time, &s);
  row.timeSeconds = Seconds(t0);
  row.time = s.ticks;
  rows.push_back(row);
}

void PrintOrders(const std::vector<OrderRow>& rows) {
  if (rows.empty()) return;
  std::printf("\nFlash order: machine time of the records (positioning and flash, the program's own move cost)\n");
  std::printf("%9s %9s | %10s %8s | %10s %8s %6s | %10s %8s %6s\n", "figures", "flashes", "time", "seconds",
              "raster", "seconds", "time/", "nearest", "seconds", "time/");
  for (const OrderRow& r : rows) {
    std::printf("%9ld %9ld | %10s %8.2f | %10s %8.2f %5.0f%% | %10s %8.2f %5.0f%%\n", r.figures, r.flashes,
                MachineTimeText(r.time).c_str(), r.timeSeconds, MachineTimeText(r.raster).c_str(),
                r.rasterSeconds, 100.0 * static_cast<double>(r.time) / static_cast<double>(r.raster),
                MachineTimeText(r.nearest).c_str(), r.nearestSeconds,
                100.0 * static_cast<double>(r.time) / static_cast<double>(r.nearest));
  }
  std::printf("seconds: to find the order; time/: time order's machine time as a share of that order's\n");
}
