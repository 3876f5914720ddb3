// keyboard.h - key test, type-ahead flush, wait for a key, millisecond delay.
#pragma once

#include <cstdint>

bool KeyWaiting();
void FlushTypeAhead();
void FlushAndWaitKey();
void DelayMs(std::uint16_t ms);
// Sounds the speaker at hz for ms milliseconds, then silences it.
void Beep(unsigned hz, std::uint16_t ms);
