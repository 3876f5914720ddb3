// pc_testing.h - what tests see of the emulated PC beyond what the program uses.
#pragma once

#include <cstdint>
#include <vector>

#include "host/pc.h"

namespace host {

// Virtual time: delivers n timer periods now.
void DeliverPeriods(std::uint64_t n);

std::uint64_t BiosClockTicks();   // counted by the emulated BIOS clock handler
std::uint32_t TimerDivisor();     // as programmed (65536 for 0)
std::uint8_t MasterMask();
std::uint8_t SlaveMask();

// Interrupts delivered to the vector 8 handler, and how many of them the
// handler acknowledged at the master controller exactly once.
std::uint64_t InterruptsDelivered();
std::uint64_t InterruptsAcknowledged();
bool Irq0InService();

// Port write trace: StartPortTrace clears and starts recording (up to
// 4096 writes); PortTrace returns what was recorded. Vector table writes are
// recorded in the same sequence with `vector` set and the vector in `port`.
struct PortWrite {
  std::uint16_t port;
  std::uint8_t value;
  bool vector = false;
  friend bool operator==(const PortWrite&, const PortWrite&) = default;
};
void StartPortTrace();
void StopPortTrace();
std::vector<PortWrite> PortTrace();

}  // namespace host
