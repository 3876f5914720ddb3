// switches_test.cpp - command tails into switch entries, numbers, and the
// settings start-up takes from them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/switches.h"
#include "motion/range.h"
#include "state/job_state.h"

namespace {

// Parses the tail with '/' as the switch character and returns the entries as plain strings in set
// order, so a comparison checks sorting as well as content. The unique_ptr owns the parsed set and
// destroys it on return, which is why the texts are copied out.
std::vector<std::string> Entries(std::string_view tail) {
  std::unique_ptr<SwitchSet> set(ParseSwitches('/', tail));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < set->Count(); ++i) out.push_back(set->At(i).str());
  return out;
}

using V = std::vector<std::string>;

// The expected lists show that text before the first slash is dropped, a slash needs no blank in
// front of it, and only the leading letter is raised to upper case: the x after the \xe9 stays
// small. Of two entries with one letter the earlier stays, so "/O:3 /O:5" leaves O:3.
TEST(Switches, TailsGiveSortedEntriesFirstLetterWins) {
  struct Case {
    const char* tail;
    V entries;
  } cases[] = {
      {"", {}},
      {"/Y /Q", {"Q", "Y"}},
      {"/Y/Q", {"Q", "Y"}},
      {"/y /q", {"Q", "Y"}},
      {"/I:5 /P:$2F0", {"I:5", "P:$2F0"}},
      {"data.pat /Q", {"Q"}},
      {"/O:3 /O:5", {"O:3"}},
      {"/ /   /Y", {"Y"}},               // empty and blank switches add nothing
      {"/I 5  ", {"I 5"}},               // trailing blanks go, inner ones stay
      {"/5/c:14", {"5", "C:14"}},        // sorted as unsigned bytes: '5' before 'C'
      {"/\xe9x /a", {"A", "\xe9x"}},     // a byte above 127 sorts after the letters
  };
  for (const Case& c : cases) EXPECT_EQ(Entries(c.tail), c.entries) << "tail: " << c.tail;
}

TEST(Switches, EntryIsCutTo79Characters) {
  // The tail is 102 characters, below the 127 limit on the whole tail, so the cut seen here is the
  // one on a single entry: T and 78 of the x's.
  std::string tail = "/T" + std::string(100, 'x');
  V got = Entries(tail);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 79u);
}

TEST(Switches, TailIsCutTo127Characters) {
  // The Q beyond character 127 of the tail is never seen.
  std::string tail = "/Y" + std::string(124, ' ') + "/Q";
  // The /Y and 124 blanks fill 126 characters, so the second slash is character 127 and the Q is
  // 128. The cut leaves a bare slash, which adds no entry.
  EXPECT_EQ(Entries(tail), V{"Y"});
}

TEST(Switches, CollectionGrowsByFiveBeyondTen) {
  std::unique_ptr<SwitchSet> set(ParseSwitches('/', "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p"));
  EXPECT_EQ(set->Count(), 16u);
  // Sixteen entries overflow the first ten places and then fifteen, so the limit has gone 10, 15,
  // 20.
  EXPECT_EQ(set->Limit(), 20u);
  for (char c = 'A'; c <= 'P'; ++c) {
    ASSERT_NE(set->FindSwitch(c), nullptr) << c;
    EXPECT_EQ((*set->FindSwitch(c))[0], c);
  }
  EXPECT_EQ(set->FindSwitch('Z'), nullptr);
}

TEST(Switches, ValueTextSkipsLetterAndSeparator) {
  struct Case {
    const char* tail;
    char letter;
    bool numeric;
    // 2147483647 is also the answer for a missing or unreadable number. "/C:2147483647" gives the
    // same value with numeric true, so only HasNumericSwitch tells the two apart.
    std::int32_t value;
  } cases[] = {
      {"/I:5", 'I', true, 5},
      {"/I=5", 'I', true, 5},
      {"/I 5", 'I', true, 5},
      {"/I15", 'I', true, 5},          // the 1 is taken as the separator
      {"/I5", 'I', false, 2147483647},
      {"/I:", 'I', false, 2147483647},
      {"/P:$300", 'P', true, 768},
      {"/p:$2f0", 'P', true, 752},
      {"/O:2%", 'O', false, 2147483647},
      {"/I:-1", 'I', true, -1},
      {"/I:  +7", 'I', true, 7},
      {"/C:-$10", 'C', true, -16},
      {"/C:2147483647", 'C', true, 2147483647},
      {"/C:-2147483648", 'C', true, -2147483647 - 1},
      {"/C:2147483648", 'C', false, 2147483647},
      {"/C:$FFFFFFFF", 'C', true, -1},
      {"/C:$100000000", 'C', false, 2147483647},
      {"/C:$", 'C', false, 2147483647},
      {"/C:-", 'C', false, 2147483647},
      {"/C:1 2", 'C', false, 2147483647},
      {"/Q", 'I', false, 2147483647},  // missing
  };
  for (const Case& c : cases) {
    std::unique_ptr<SwitchSet> set(ParseSwitches('/', c.tail));
    EXPECT_EQ(set->HasNumericSwitch(c.letter), c.numeric) << c.tail;
    EXPECT_EQ(set->SwitchValue(c.letter), c.value) << c.tail;
  }
}

// A copy of the seven globals that start-up fills from the switches. TakeFrom initialises it by
// position, so the order of the fields must match the list there.
struct Settings {
  bool y, q, five;
  // These take the low 16 bits of the switch value: -1 becomes 0xFFFF and $12345 becomes 0x2345.
  std::uint16_t irq, port, colour;
  std::int16_t range;
};

// The settings are globals that outlive a case, so each is first put to a known value; a switch
// that is absent or refused then shows as that value unchanged. The tail must be set before
// TakeSwitchSettings reads it.
Settings TakeFrom(std::string_view tail) {
  SwitchY = false;
  SwitchQ = false;
  Switch5 = false;
  PgIrqLine = 3;
  IoPortBase = 768;
  ScreenColour = 7;
  XYRangePercent = 0;
  SetCommandTail(tail);
  TakeSwitchSettings();
  Settings s{SwitchY, SwitchQ, Switch5, PgIrqLine, IoPortBase, ScreenColour, XYRangePercent};
  // The tail and the range percentage are put back for later tests, after the copy in s has been
  // made.
  SetCommandTail("");
  XYRangePercent = 0;
  return s;
}

// Y, Q and 5 count by presence alone, so "/Y:no" still turns Y on. The others need a readable
// number: "/I5 /C:x" has none and changes nothing. The range is judged after the cut to 16 bits,
// so 65539, which is 65536 + 3, is taken as 3, while 7, 0, 257 and -1 leave it at 0.
TEST(Switches, StartUpSettings) {
  struct Case {
    const char* tail;
    Settings want;
  } cases[] = {
      {"", {false, false, false, 3, 768, 7, 0}},
      {"/Y:no /q /5", {true, true, true, 3, 768, 7, 0}},
      {"/c:14 /I:5 /P:$2F0", {false, false, false, 5, 752, 14, 0}},
      {"/I:-1", {false, false, false, 0xFFFF, 768, 7, 0}},
      {"/P:$12345", {false, false, false, 3, 0x2345, 7, 0}},  // low 16 bits
      {"/O:3 /O:5", {false, false, false, 3, 768, 7, 3}},
      {"/O:5", {false, false, false, 3, 768, 7, 5}},
      {"/O:7", {false, false, false, 3, 768, 7, 0}},
      {"/O:0", {false, false, false, 3, 768, 7, 0}},
      {"/O:257", {false, false, false, 3, 768, 7, 0}},
      {"/O:-1", {false, false, false, 3, 768, 7, 0}},
      {"/O:65539", {false, false, false, 3, 768, 7, 3}},  // low 16 bits are 3
      {"/I5 /C:x", {false, false, false, 3, 768, 7, 0}},
  };
  for (const Case& c : cases) {
    Settings got = TakeFrom(c.tail);
    EXPECT_EQ(got.y, c.want.y) << c.tail;
    EXPECT_EQ(got.q, c.want.q) << c.tail;
    EXPECT_EQ(got.five, c.want.five) << c.tail;
    EXPECT_EQ(got.irq, c.want.irq) << c.tail;
    EXPECT_EQ(got.port, c.want.port) << c.tail;
    EXPECT_EQ(got.colour, c.want.colour) << c.tail;
    EXPECT_EQ(got.range, c.want.range) << c.tail;
  }
}

}  // namespace
