// axis_registers_internal.h - the stage model and the drive commands over
// either storage of the registers, and the plain storage the move cost
// prices moves on.
#pragma once

#include <atomic>
#include <cstdint>

#include "motion/axis_registers.h"

// One register or flag as a plain value, read and written as the atomics are
// (load, store, conversion, assignment), so code over the registers runs on
// either storage.
template <class T>
struct PlainCell {
  T value;
  explicit constexpr PlainCell(T v = T{}) : value(v) {}
  T load() const { return value; }
  void store(T v) { value = v; }
  operator T() const { return value; }
  PlainCell& operator=(T v) {
    value = v;
    return *this;
  }
};

using PlainRegisters = AxisRegisterSet<PlainCell>;

// One counter's step. On the machine it is a single atomic read-modify-write,
// so that the stage tests need not shut the tick out: the tick's step and a
// test's step may then come in either order and neither is lost. Returns the
// new count.
inline std::int16_t StepCounter(Reg16& counter, const Reg16& velocity) {
  const std::int16_t v = velocity.load(std::memory_order_relaxed);
  std::int16_t old = counter.load(std::memory_order_relaxed);
  if (v == 0) return old;
  while (!counter.compare_exchange_weak(old, Wrap16(old + v), std::memory_order_relaxed)) {
  }
  return Wrap16(old + v);
}

inline std::int16_t StepCounter(PlainCell<std::int16_t>& counter, const PlainCell<std::int16_t>& velocity) {
  counter = Wrap16(counter + velocity);
  return counter;
}

// One integration step: no inertia, no limits.
template <class Regs>
void AdvanceStage(Regs& r) {
  StepCounter(r.xcur, r.xvel);
  StepCounter(r.ycur, r.yvel);
}

// Each test is also a step of the stage model, as the polling loops rely on.
// Step and comparison are one unit with respect to the tick without the
// interrupt flag: the tick only adds to the counters, and the comparison uses
// the count this test's own step made, so the test reads as if it had run
// wholly before a tick that overlapped it.
template <class Regs>
bool XReached(Regs& r, std::int16_t k) {
  const std::int16_t x = StepCounter(r.xcur, r.xvel);
  StepCounter(r.ycur, r.yvel);
  return Wrap16(x + k - r.xdes) >= 0;
}

template <class Regs>
bool YReached(Regs& r, std::int16_t k) {
  StepCounter(r.xcur, r.xvel);
  const std::int16_t y = StepCounter(r.ycur, r.yvel);
  return Wrap16(y + k - r.ydes) >= 0;
}

// The velocity a drive command sets, counts per stage step; a command not in
// the table leaves it as it was.
template <class Cell>
void SetXVelocity(Cell& xvel, std::uint8_t command) {
  switch (command) {
    case 0xDF: xvel = 2; break;   // fast forward
    case 0xD7: xvel = 1; break;   // slow forward, the flash pass
    case 0xEF: xvel = -1; break;  // reverse
    case 0xFF: xvel = 0; break;   // stop
    default: break;
  }
}

template <class Cell>
void SetYVelocity(Cell& yvel, std::uint8_t command) {
  switch (command) {
    case 0xF7: yvel = 2; break;   // fast forward
    case 0xEF: yvel = 1; break;   // slow forward
    case 0xFB: yvel = -1; break;  // reverse
    case 0xCF:                    // stop after an approach
    case 0xFF: yvel = 0; break;   // stop
    default: break;
  }
}
