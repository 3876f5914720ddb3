// switches.cpp - the command-line switches and the settings start-up takes from them.
#include "app/switches.h"

#include <cstring>

#include "motion/range.h"
#include "state/job_state.h"

namespace {

// Holds the tail between SetCommandTail and later calls, so the one-argument ParseSwitches can
// parse it again at any time.
CommandTailText tail_;

constexpr std::size_t InitialRoom = 10;
constexpr std::size_t GrowBy = 5;
constexpr std::int32_t NoNumber = 2147483647;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Takes both cases because ParseSwitches raises only the first character of an entry; the digits
// of "P=$2f" arrive as typed. The -1 doubles as the stop signal for SwitchNumber.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value part: the letter and the separator after it are skipped, whatever it is.
std::string_view ValueText(const Line79& entry) {
  // "I=7" gives "7". "I7" has no separator and gives an empty value, which SwitchNumber refuses,
  // so the entry counts as a flag without a number.
  return entry.size() > 2 ? entry.view().substr(2) : std::string_view{};
}

}  // namespace

void SetCommandTail(std::string_view tail) { tail_ = tail; }
const CommandTailText& CommandTail() { return tail_; }

SwitchSet::SwitchSet() : items_(new Line79*[InitialRoom]), limit_(InitialRoom) {}

// The set owns its entries as well as the pointer array, so pointers from FindSwitch and
// references from At end with it.
SwitchSet::~SwitchSet() {
  for (std::size_t i = 0; i < count_; ++i) delete items_[i];
  delete[] items_;
}

// With entries C, I, P a search for O looks at I, then P, and returns 2 with found false: the
// index where O belongs. Add relies on that to keep the order the search itself needs.
std::size_t SwitchSet::Search(unsigned char letter, bool& found) const {
  std::size_t lo = 0;
  std::size_t hi = count_;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    unsigned char c = static_cast<unsigned char>((*items_[mid])[0]);
    if (c == letter) {
      found = true;
      return mid;
    }
    if (c < letter) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  found = false;
  return lo;
}

// Empty entries are refused because Search reads the first character of each stored one. After
// "I=5", a second "I=7" is dropped.
void SwitchSet::Add(std::string_view entry) {
  if (entry.empty()) return;
  bool found = false;
  std::size_t at = Search(static_cast<unsigned char>(entry[0]), found);
  if (found) return;
  if (count_ == limit_) {
    Line79** grown = new Line79*[limit_ + GrowBy];
    // Only the pointers are copied; the entries stay where they are, so growing does not
    // invalidate a pointer handed out earlier.
    std::memcpy(grown, items_, count_ * sizeof(Line79*));
    delete[] items_;
    items_ = grown;
    limit_ += GrowBy;
  }
  // Runs from the end downwards so that no pointer is overwritten before it has been moved.
  for (std::size_t i = count_; i > at; --i) items_[i] = items_[i - 1];
  items_[at] = new Line79(entry);
  ++count_;
}

const Line79* SwitchSet::FindSwitch(char letter) const {
  bool found = false;
  std::size_t at = Search(static_cast<unsigned char>(letter), found);
  return found ? items_[at] : nullptr;
}

bool SwitchSet::HasNumericSwitch(char letter) const {
  const Line79* entry = FindSwitch(letter);
  std::int32_t value = 0;
  return entry != nullptr && SwitchNumber(ValueText(*entry), value);
}

// 2147483647 is also a value a user can type, so callers that must tell it from a missing number
// ask HasNumericSwitch first.
std::int32_t SwitchSet::SwitchValue(char letter) const {
  const Line79* entry = FindSwitch(letter);
  std::int32_t value = 0;
  if (entry == nullptr || !SwitchNumber(ValueText(*entry), value)) return NoNumber;
  return value;
}

bool SwitchNumber(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // A lone sign or "$" has no digits and is not a number.
  if (i == text.size()) return false;

  // Decimal must fit the signed range; hexadecimal may use all 32 bits.
  const std::uint64_t limit = hex ? 0xFFFFFFFFull
                                  : (negative ? 2147483648ull : 2147483647ull);
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    // Checking after each digit keeps the magnitude within 32 bits before the next multiplication,
    // so the 64-bit sum cannot overflow however long the text is.
    if (magnitude > limit) return false;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  // Negating as unsigned also covers the lowest value: "-2147483648" keeps the bits 80000000 hex.
  // Without a sign, "$FFFFFFFF" comes out as -1.
  if (negative) bits = 0u - bits;
  value = static_cast<std::int32_t>(bits);
  return true;
}

// The caller owns the returned set and must delete it. " /i=7 /Q" yields the entries "I=7" and
// "Q".
SwitchSet* ParseSwitches(char prefix, std::string_view tail) {
  CommandTailText copy(tail);
  std::string_view rest = copy.view();
  auto* set = new SwitchSet();
  std::size_t at = rest.find(prefix);
  while (at != std::string_view::npos) {
    rest.remove_prefix(at + 1);
    std::size_t next = rest.find(prefix);
    // When no further prefix follows, next is npos and the entry takes the rest of the tail.
    Line79 entry(rest.substr(0, next));
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    if (!entry.empty()) {
      entry[0] = Upper(entry[0]);
      set->Add(entry);
    }
    at = next;
  }
  return set;
}

SwitchSet* ParseSwitches(char prefix) { return ParseSwitches(prefix, tail_); }

void TakeSwitchSettings() {
  SwitchSet* set = ParseSwitches('/');
  SwitchY = set->FindSwitch('Y') != nullptr;
  SwitchQ = set->FindSwitch('Q') != nullptr;
  Switch5 = set->FindSwitch('5') != nullptr;
  // The numbers are 16-bit settings: the low 16 bits of the parsed value.
  auto low16 = [](std::int32_t v) { return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)); };
  if (set->HasNumericSwitch('I')) PgIrqLine = low16(set->SwitchValue('I'));
  if (set->HasNumericSwitch('P')) IoPortBase = low16(set->SwitchValue('P'));
  if (set->HasNumericSwitch('C')) ScreenColour = low16(set->SwitchValue('C'));
  if (set->HasNumericSwitch('O')) {
    XYRangePercent = static_cast<std::int16_t>(low16(set->SwitchValue('O')));
  }
  // Released only after the last lookup, since the lookups read entries inside the set.
  delete set;
  // Runs with or without an O switch, so an earlier setting outside the range is cleared too.
  if (XYRangePercent < 1 || XYRangePercent > 5) XYRangePercent = 0;
}
