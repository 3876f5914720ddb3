// console_speaker.cpp - the speaker: a BEL on the terminal, and every tone
// recorded with its length in the milliseconds the program paused for it.
#include <chrono>
#include <thread>
#include <vector>

#include "host/console.h"
#include "host/console_internal.h"
#include "host/console_testing.h"
#include "host/pc.h"
#include "host/runtime.h"

namespace host {
namespace {

// Enough for any test; a long headless run stops recording rather than grow.
constexpr std::size_t MaxTones = 4096;
std::vector<Tone> tones;
bool sounding = false;
Tone current{0, 0};

}  // namespace

void StartTone(unsigned hz) {
  StopTone();
  sounding = true;
  current = Tone{hz, 0};
  console_internal::SoundBell();
}

void StopTone() {
  if (!sounding) return;
  sounding = false;
  if (tones.capacity() == 0) tones.reserve(256);
  if (tones.size() < MaxTones) tones.push_back(current);
}

void SleepMs(unsigned ms) {
  if (sounding) current.ms += ms;
  auto m = console_internal::CurrentMode();
  // While the program ends a tone is its BEL alone: the ending's errors
  // (a record that could not be written) must not hold it up.
  if (ms == 0 || CurrentTickSource() == TickSource::Virtual ||
      m == console_internal::Mode::Headless || m == console_internal::Mode::Scripted || ProgramEnding()) {
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const std::vector<Tone>& RecordedTones() { return tones; }
void ClearRecordedTones() { tones.clear(); }

namespace console_internal {

void ResetTones() {
  sounding = false;
  tones.clear();
}

}  // namespace console_internal
}  // namespace host
