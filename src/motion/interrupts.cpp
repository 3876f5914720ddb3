// interrupts.cpp - acknowledge, mask and unmask lines of the two cascaded
// interrupt controllers, and keep the vectors and masks the program replaces.
#include "motion/interrupts.h"

namespace {

constexpr std::uint16_t MasterCommand = 0x20;
constexpr std::uint16_t MasterMaskPort = 0x21;
constexpr std::uint16_t SlaveCommand = 0xA0;
constexpr std::uint16_t SlaveMaskPort = 0xA1;
constexpr std::uint8_t NonSpecificEoi = 0x20;

std::uint16_t MaskPortOf(std::uint8_t line) { return line < 8 ? MasterMaskPort : SlaveMaskPort; }

std::uint8_t BitOf(std::uint8_t line) { return static_cast<std::uint8_t>(1u << (line % 8)); }

}  // namespace

VectorKeeper TimerKeeper;
VectorKeeper StartupKeeper;

namespace {
// The timer's keeper is made during program start, before main runs.
[[maybe_unused]] const bool timerKeeperMade = (TimerKeeper.Init(), true);
}  // namespace

void EndOfInterrupt() {
  host::PortOut(SlaveCommand, NonSpecificEoi);
  host::IoDelay();
  host::PortOut(MasterCommand, NonSpecificEoi);
}

// Foreground only, and no handler touches the masks, so no lock is needed.
void MaskIrq(std::uint8_t line) {
  const std::uint16_t port = MaskPortOf(line);
  host::PortOut(port, static_cast<std::uint8_t>(host::PortIn(port) | BitOf(line)));
}

void UnmaskIrq(std::uint8_t line) {
  const std::uint16_t port = MaskPortOf(line);
  host::PortOut(port, static_cast<std::uint8_t>(host::PortIn(port) & ~BitOf(line)));
}

std::uint8_t IrqToVector(std::uint8_t line) {
  if (line < 8) return static_cast<std::uint8_t>(line + 8);
  if (line < 16) return static_cast<std::uint8_t>(line + 0x68);
  return line;
}

void VectorKeeper::Init() {
  masterMask = 0;
  slaveMask = 0;
  for (auto& v : savedVectors) v = nullptr;
  host::DisableInterrupts();
  masterMask = host::PortIn(MasterMaskPort);
  host::IoDelay();
  slaveMask = host::PortIn(SlaveMaskPort);
  host::EnableInterrupts();
}

// Always saves what is there now: a second install through the same keeper
// would make the first replacement the one restored.
void VectorKeeper::Install(std::uint8_t vector, host::InterruptHandler handler) {
  savedVectors[vector] = host::GetVector(vector);
  host::DisableInterrupts();
  host::SetVector(vector, handler);
  host::EnableInterrupts();
}

void VectorKeeper::Restore(std::uint8_t vector) {
  if (savedVectors[vector] == nullptr) return;
  host::DisableInterrupts();
  host::SetVector(vector, savedVectors[vector]);
  savedVectors[vector] = nullptr;
  host::EnableInterrupts();
}

void VectorKeeper::Done() {
  host::DisableInterrupts();
  host::PortOut(MasterMaskPort, masterMask);
  host::IoDelay();
  host::PortOut(SlaveMaskPort, slaveMask);
  host::EnableInterrupts();
  for (int v = 0; v < 256; ++v) Restore(static_cast<std::uint8_t>(v));
}
