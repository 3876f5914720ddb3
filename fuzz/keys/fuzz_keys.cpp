// fuzz_keys - what a terminal may send, byte by byte with pauses, through the
// key parser: every key is one code or an extended pair (0 and a non-zero
// code), so a NUL byte from the terminal never starts a pair of its own (the
// NUL rule; KESTREL_FUZZ_NUL=0 in the environment leaves that check out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/keys_parser.h"

namespace {

// Checks the codes of one step and the pairing across steps.
bool CheckNul() {
  static const bool check = [] {
    const char* v = std::getenv("KESTREL_FUZZ_NUL");
    return v == nullptr || v[0] != '0';
  }();
  return check;
}

void Take(const int* codes, int n, bool& pairOpen) {
  if (n < 0 || n > host::MaxKeyCodes) std::abort();
  for (int i = 0; i < n; ++i) {
    const int c = codes[i];
    if (c < 0 || c > 255) std::abort();
    if (pairOpen) {
      if (c == 0) std::abort();  // an extended key's code is never 0
      pairOpen = false;
    } else if (c == 0) {
      pairOpen = true;
    }
  }
  // A pair is completed by the same byte (or pause) that began it.
  if (pairOpen && CheckNul()) std::abort();
  pairOpen = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::KeyParser p;
  int codes[host::MaxKeyCodes];
  bool pairOpen = false;
  for (std::size_t i = 0; i < size; ++i) {
    // 0xFE followed by 0xFE is a pause between bursts (a time-out decides).
    if (data[i] == 0xFE && i + 1 < size && data[i + 1] == 0xFE) {
      ++i;
      Take(codes, host::PauseKeyInput(p, codes), pairOpen);
      continue;
    }
    Take(codes, host::FeedKeyByte(p, data[i], codes), pairOpen);
  }
  Take(codes, host::PauseKeyInput(p, codes), pairOpen);
  if (host::EscapePending(p)) std::abort();  // a pause decides every sequence
  return 0;
}
