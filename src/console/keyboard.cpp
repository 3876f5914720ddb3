// keyboard.cpp - key test, type-ahead flush, wait for a fresh key, delays and beeps.
#include "console/keyboard.h"

#include "host/console.h"
#include "host/runtime.h"

bool KeyWaiting() { return host::KeyAvailable(); }

void FlushTypeAhead() { host::FlushKeys(); }

void FlushAndWaitKey() {
  host::FlushKeys();
  int key = host::ReadKeyCode();
  // The break check applies while this waits, as it did under the disk
  // operating system: Ctrl-C is the keyboard break here.
  if (key == 3) host::Halt(255);
  // An extended key comes as 0 and its code; both are discarded.
  if (key == 0) host::ReadKeyCode();
}

int ReadPlainKey() {
  const int key = host::ReadKeyCode();
  if (key == 0) host::ReadKeyCode();
  return key;
}

int UpperKey(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

void DelayMs(std::uint16_t ms) { host::SleepMs(ms); }

void Beep(unsigned hz, std::uint16_t ms) {
  host::StartTone(hz);
  DelayMs(ms);
  host::StopTone();
}
