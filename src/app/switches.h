// switches.h - the command-line switches: parsed into a SwitchSet at start-up,
// asked, and released again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/str.h"

// The command tail as the operating system passes it: the characters after the
// program name, at most 127. The program entry sets it from the arguments.
using CommandTailText = Str<127>;
void SetCommandTail(std::string_view tail);
const CommandTailText& CommandTail();

// The switch collection: entries "letter + value part", sorted by the letter as
// an unsigned byte, at most one per letter (the first one added wins).
class SwitchSet {
 public:
  SwitchSet();
  virtual ~SwitchSet();  // frees the collection and every entry
  SwitchSet(const SwitchSet&) = delete;
  SwitchSet& operator=(const SwitchSet&) = delete;

  void Add(std::string_view entry);
  const Line79* FindSwitch(char letter) const;
  bool HasNumericSwitch(char letter) const;
  // The entry's number; 2147483647 when missing or not a valid number.
  std::int32_t SwitchValue(char letter) const;

  std::size_t Count() const { return count_; }
  std::size_t Limit() const { return limit_; }
  const Line79& At(std::size_t i) const { return *items_[i]; }

 private:
  // Binary search on the first character: the index of the entry with that
  // letter, or where it would be inserted (found tells which).
  std::size_t Search(unsigned char letter, bool& found) const;

  Line79** items_ = nullptr;
  std::size_t count_ = 0;
  std::size_t limit_ = 0;
};

// Builds a SwitchSet from a command tail (the given one, or CommandTail()).
// Only the prefix separates switches; text before the first prefix is ignored.
SwitchSet* ParseSwitches(char prefix, std::string_view tail);
SwitchSet* ParseSwitches(char prefix);

// The value text converted as a whole: blanks, optional sign, then decimal
// digits or "$" and hexadecimal digits. False when empty, malformed, trailing
// text or not fitting 32 bits.
bool SwitchNumber(std::string_view text, std::int32_t& value);

// Start-up: builds the set with prefix "/", stores the flags and the low 16
// bits of the numbers in the program-wide settings, releases the set, and puts
// a range widening outside 1..5 back to 0.
void TakeSwitchSettings();
