// interrupts.h - the two interrupt controllers and the vector keeper.
#pragma once

#include <cstdint>

#include "host/pc.h"

// Non-specific end of interrupt to the slave, then the master.
void EndOfInterrupt();
// Set or clear the line's bit in the master (0..7) or slave (8..15) mask.
void MaskIrq(std::uint8_t line);
void UnmaskIrq(std::uint8_t line);
// Lines 0..7 are vectors 8..15, lines 8..15 vectors 0x70..0x77; others unchanged.
std::uint8_t IrqToVector(std::uint8_t line);

// Remembers both mask registers and every vector replaced through it, and
// puts them back: the masks first, then the vectors in ascending order.
class VectorKeeper {
 public:
  virtual ~VectorKeeper() = default;

  void Init();  // all saved vectors null; snapshot of the two masks
  void Install(std::uint8_t vector, host::InterruptHandler handler);
  void Restore(std::uint8_t vector);  // only if a handler was saved for it
  void Done();

  std::uint8_t masterMask = 0;
  std::uint8_t slaveMask = 0;
  host::InterruptHandler savedVectors[256] = {};  // null: none saved
};

// Made when the program starts, before main; holds the timer vector.
extern VectorKeeper TimerKeeper;
// Made by the first step of main; only its mask snapshot is used.
extern VectorKeeper StartupKeeper;
