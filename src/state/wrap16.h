// wrap16.h - 16-bit wrapping arithmetic for the axis counters.
#pragma once

#include <cstdint>

// The low 16 bits of v as a signed counter, done on purpose through unsigned
// types (signed overflow is undefined).
inline std::int16_t Wrap16(std::int32_t v) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}
