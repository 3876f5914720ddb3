// keys_test.cpp - key codes from raw terminal bytes, the type-ahead, line input
// and the keyboard break at the end of scripted input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/console.h"
#include "host/console_testing.h"
#include "host/keys_parser.h"
#include "host/pc.h"
#include "host/pc_testing.h"

namespace {

// Every code the parser gives for the bytes, each push ended by a pause.
std::vector<int> Parse(std::initializer_list<std::string> pushes) {
  host::KeyParser p;
  std::vector<int> codes;
  int out[host::MaxKeyCodes];
  for (const std::string& bytes : pushes) {
    for (char c : bytes) {
      int n = host::FeedKeyByte(p, static_cast<std::uint8_t>(c), out);
      codes.insert(codes.end(), out, out + n);
    }
    int n = host::PauseKeyInput(p, out);
    codes.insert(codes.end(), out, out + n);
  }
  return codes;
}

using Codes = std::vector<int>;

TEST(KeyParser, RawBytesToPcKeyCodes) {
  struct Case {
    const char* what;
    std::initializer_list<std::string> pushes;
    Codes codes;
  } cases[] = {
      {"printable", {"aZ9 ~"}, {'a', 'Z', '9', ' ', '~'}},
      {"Enter", {"\r"}, {13}},
      {"LF from a pipe", {"x\ny"}, {'x', 13, 'y'}},
      {"CR LF is one Enter", {"\r\n\n"}, {13, 13}},
      {"Backspace 127 and 8", {"\x7f\x08"}, {8, 8}},
      {"control keys are ordinary", {"\x03\x0f\x13"}, {3, 15, 19}},
      {"lone Esc", {"\x1b"}, {27}},
      {"Esc, a pause, then a letter", {"\x1b", "x"}, {27, 'x'}},
      // Alt and a key comes as Esc and the key at once: an extended key, not
      // an Esc (which aborts a job) followed by a command letter.
      {"Alt and a key", {"\x1bx\x1b" "E\x1b?"},
       {0, host::UnknownExtendedKey, 0, host::UnknownExtendedKey, 0, host::UnknownExtendedKey}},
      {"Esc then a control key", {"\x1b\x03"}, {27, 3}},
      {"Esc Esc", {"\x1b\x1b"}, {27, 27}},
      {"Esc then [ typed apart", {"\x1b["}, {27, '['}},
      {"arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {0, 72, 0, 80, 0, 77, 0, 75}},
      {"application-mode arrows", {"\x1bOA\x1bOD"}, {0, 72, 0, 75}},
      {"sequence split over pushes is two keys", {"\x1b", "[A"}, {27, '[', 'A'}},
      {"Delete and F1", {"\x1b[3~\x1bOP"}, {0, 83, 0, 59}},
      {"Linux console F1 and F5", {"\x1b[[A\x1b[[E"}, {0, 59, 0, 63}},
      {"unknown sequences are extended keys",
       {"\x1b[1;5A\x1b[200~\x1b[?25h"},
       {0, host::UnknownExtendedKey, 0, host::UnknownExtendedKey, 0, host::UnknownExtendedKey}},
      {"broken sequence then the byte afresh", {"\x1b[1\rq"}, {0, host::UnknownExtendedKey, 13, 'q'}},
      {"UTF-8 to code page 437", {"é±─"}, {0x82, 0xF1, 0xC4}},
      {"UTF-8 split over reads", {"\xc3", "\xa9"}, {0x82}},
      {"character the code page lacks", {"a€b"}, {'a', 'b'}},
      {"broken UTF-8 is dropped", {"\xc3z\xff\x80y"}, {'z', 'y'}},
      {"overlong UTF-8 is dropped", {"\xc0\xaf\xe0\x80\xaf!"}, {'!'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.pushes), c.codes) << c.what;
}

class KeysTest : public ::testing::Test {
 protected:
  static int breaks;
  static void CountBreak() { ++breaks; }
  void SetUp() override {
    host::StartScriptedConsole();
    breaks = 0;
    host::SetKeyboardBreakHandler(CountBreak);
  }
  void TearDown() override { host::SetKeyboardBreakHandler(nullptr); }
};
int KeysTest::breaks = 0;

TEST_F(KeysTest, ReadKeyCodeGivesExtendedKeysInTwoCallsWithoutEcho) {
  host::PushKeys("a\x1b[D");
  EXPECT_TRUE(host::KeyAvailable());
  EXPECT_TRUE(host::KeyAvailable());  // the test does not take the key
  EXPECT_EQ(host::ReadKeyCode(), 'a');
  EXPECT_TRUE(host::KeyAvailable());
  EXPECT_EQ(host::ReadKeyCode(), 0);
  EXPECT_EQ(host::ReadKeyCode(), 75);
  EXPECT_FALSE(host::KeyAvailable());
  EXPECT_EQ(host::RowText(1), std::string(80, ' '));
  EXPECT_EQ(breaks, 0);
}

TEST_F(KeysTest, FlushDiscardsKeysTypedAheadButNotTheRestOfTheScript) {
  host::PushKeys("xy");
  ASSERT_TRUE(host::KeyAvailable());  // x is now in the type-ahead
  host::FlushKeys();
  EXPECT_EQ(host::ReadKeyCode(), 'y');
}

TEST_F(KeysTest, EndOfScriptedInputIsTheKeyboardBreak) {
  host::PushKeys("k");
  EXPECT_EQ(host::ReadKeyCode(), 'k');
  EXPECT_EQ(breaks, 0);
  // The handler here returns; the wait then gives ^C instead of hanging.
  EXPECT_EQ(host::ReadKeyCode(), 3);
  EXPECT_EQ(breaks, 1);
  host::KeyIdle();
  EXPECT_EQ(breaks, 2);
}

TEST_F(KeysTest, ReadLineEchoesEditsAndEndsTheLine) {
  host::SetWindow(1, 1, 6, 5);
  host::PushKeys("ab\x7f" "cd\x1b[Ae\x03\r");
  Text line = host::ReadLine(10);
  EXPECT_EQ(line, "acde");
  EXPECT_EQ(host::RowText(1).substr(0, 7), "acde   ");
  EXPECT_EQ(host::CursorColumn(), 1);
  EXPECT_EQ(host::CursorRow(), 2);
}

TEST_F(KeysTest, ReadLineKeepsAtMostMaxAndBackspacesOverAWrap) {
  host::SetWindow(1, 1, 3, 5);
  host::PushKeys("abcdefg\b\b\b\bXY\r");
  Text line = host::ReadLine(5);
  // "abcde" kept (f and g ignored), then back to "a" across the wrap.
  EXPECT_EQ(line, "aXY");
  EXPECT_EQ(host::RowText(1).substr(0, 4), "aXY ");
  EXPECT_EQ(host::RowText(2).substr(0, 4), "    ");
  EXPECT_EQ(host::CursorRow(), 3);
}

TEST_F(KeysTest, KeysPushedForLaterArriveAsVirtualTimePasses) {
  host::ResetPc();
  host::StartTickSource(host::TickSource::Virtual);
  std::uint64_t start = host::TimerPeriods();
  host::PushKeysAfter(start + 50, "\x03");
  host::PushKeysAfter(start + 20, "q");
  EXPECT_FALSE(host::KeyAvailable());
  host::DeliverPeriods(20);
  EXPECT_TRUE(host::KeyAvailable());
  EXPECT_EQ(host::ReadKeyCode(), 'q');
  // Waiting for a key moves virtual time on until the later key is typed.
  EXPECT_EQ(host::ReadKeyCode(), 3);
  EXPECT_EQ(host::TimerPeriods(), start + 50);
  EXPECT_EQ(breaks, 0);
  host::StopTickSource();
}

}  // namespace
