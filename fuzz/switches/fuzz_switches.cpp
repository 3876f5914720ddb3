// fuzz_switches - a command tail through the switch parser and every query,
// and the switch number reader on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/switches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SetCommandTail(text);
  if (CommandTail().size() > 127) std::abort();

  SwitchSet* set = ParseSwitches('/', text);
  if (set == nullptr) std::abort();
  if (set->Count() > set->Limit()) std::abort();
  for (std::size_t i = 0; i + 1 < set->Count(); ++i) {
    // Sorted by letter, one entry per letter.
    const auto a = static_cast<unsigned char>(set->At(i).view().empty() ? 0 : set->At(i)[0]);
    const auto b = static_cast<unsigned char>(set->At(i + 1).view().empty() ? 0 : set->At(i + 1)[0]);
    if (a >= b) std::abort();
  }
  for (int letter = 0; letter < 256; ++letter) {
    const char c = static_cast<char>(letter);
    const Line79* found = set->FindSwitch(c);
    const bool numeric = set->HasNumericSwitch(c);
    const std::int32_t value = set->SwitchValue(c);
    if (numeric && found == nullptr) std::abort();
    if (!numeric && value != 2147483647) std::abort();
  }
  delete set;

  std::int32_t value = 0;
  SwitchNumber(text, value);
  return 0;
}
