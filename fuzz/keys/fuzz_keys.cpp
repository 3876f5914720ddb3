// fuzz_keys - what a terminal may send, byte by byte with pauses, through the
// key parser. Every key is one code or an extended pair (0 and a non-zero
// code); the NUL rule: a NUL byte never starts a pair of its own. Control
// keys come only from control bytes: no byte of a UTF-8 character gives a
// code below 32 (other than the Esc a sequence cut short leaves) or 127.
// RejectedKey stands for a dropped glyph and is no key. KESTREL_FUZZ_NUL=0
// in the environment leaves the two rules out, for a parser without them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/keys_parser.h"

namespace {

// The NUL and control-byte rules, unless KESTREL_FUZZ_NUL=0.
bool CheckRules() {
  static const bool check = [] {
    const char* v = std::getenv("KESTREL_FUZZ_NUL");
    return v == nullptr || v[0] != '0';
  }();
  return check;
}

// Checks the codes one byte (b, or -1 for a pause) completed.
void Take(int b, const int* codes, int n) {
  if (n < 0 || n > host::MaxKeyCodes) std::abort();
  bool pairOpen = false;
  for (int i = 0; i < n; ++i) {
    const int c = codes[i];
    if (c == host::RejectedKey) {
      if (pairOpen) std::abort();
      continue;
    }
    if (c < 0 || c > 255) std::abort();
    if (pairOpen) {
      if (c == 0) std::abort();  // an extended key's code is never 0
      pairOpen = false;
      continue;
    }
    if (c == 0) {
      pairOpen = true;
      continue;
    }
    const bool control = c < 32 || c == 127;
    if (CheckRules() && control && c != 27 && b >= 0x80) std::abort();
  }
  // A pair is completed by the same byte (or pause) that began it.
  if (pairOpen && CheckRules()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::KeyParser p;
  int codes[host::MaxKeyCodes];
  for (std::size_t i = 0; i < size; ++i) {
    // 0xFE followed by 0xFE is a pause between bursts (a time-out decides).
    if (data[i] == 0xFE && i + 1 < size && data[i + 1] == 0xFE) {
      ++i;
      Take(-1, codes, host::PauseKeyInput(p, codes));
      continue;
    }
    Take(data[i], codes, host::FeedKeyByte(p, data[i], codes));
  }
  Take(-1, codes, host::PauseKeyInput(p, codes));
  if (host::EscapePending(p)) std::abort();  // a pause decides every sequence
  return 0;
}
