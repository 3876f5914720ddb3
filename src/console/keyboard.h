// keyboard.h - key test, type-ahead flush, wait for a key, millisecond delay.
#pragma once

#include <cstdint>

bool KeyWaiting();
void FlushTypeAhead();
void FlushAndWaitKey();
void DelayMs(std::uint16_t ms);
// Sounds the speaker at hz for ms milliseconds, then silences it.
void Beep(unsigned hz, std::uint16_t ms);

// One key; an extended key comes as 0 and its code, which is taken and
// returned as 0 so that its code is never mistaken for a character.
int ReadPlainKey();
// Letters a..z as A..Z; every other key as it is.
int UpperKey(int key);
