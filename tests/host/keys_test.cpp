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
#include "host/terminal_replies.h"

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
      // Keys the PC lacks; terminal reports are no keys at all (see below).
      {"unknown keys are extended keys",
       {"\x1b[1;5A\x1b[5;3~\x1b[E\x1b[1;2P"},
       {0, host::UnknownExtendedKey, 0, host::UnknownExtendedKey, 0, host::UnknownExtendedKey, 0,
        host::UnknownExtendedKey}},
      {"Alt and a string introducer typed alone", {"\x1bP", "\x1b]", "\x1b/"},
       {0, host::UnknownExtendedKey, 0, host::UnknownExtendedKey, 0, host::UnknownExtendedKey}},
      {"broken sequence then the byte afresh", {"\x1b[1\rq"}, {0, host::UnknownExtendedKey, 13, 'q'}},
      {"UTF-8 to code page 437", {"é±─"}, {0x82, 0xF1, 0xC4}},
      {"UTF-8 split over reads", {"\xc3", "\xa9"}, {0x82}},
      {"character the code page lacks", {"a€b"}, {'a', 'b'}},
      {"broken UTF-8 is dropped", {"\xc3z\xff\x80y"}, {'z', 'y'}},
      {"overlong UTF-8 is dropped", {"\xc0\xaf\xe0\x80\xaf!"}, {'!'}},
      // Control keys come only from control bytes: the glyph of a control code
      // typed as text is dropped (the keyboard beeps), and so is a lone NUL,
      // which would otherwise make the next key an extended one.
      {"glyphs of control codes", {"a\u2665\u266a\u25d8\u2302b"},
       {'a', host::RejectedKey, host::RejectedKey, host::RejectedKey, host::RejectedKey, 'b'}},
      {"lone NUL then P", {std::string("\0P", 2)}, {host::RejectedKey, 'P'}},
      {"8-bit controls other than introducers are dropped", {"a\x85\xc2\x85" "b"}, {'a', 'b'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.pushes), c.codes) << c.what;
}

// What a run of bytes gives, then a pause. (The parser keeps its state from
// one read to the next; reads split at every byte are tried on a terminal in
// the presenter's tests.)
std::vector<int> ParseRun(const std::string& bytes, const std::int16_t* highBytes) {
  host::KeyParser p;
  p.highBytes = highBytes;
  std::vector<int> codes;
  int out[host::MaxKeyCodes];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int n = host::FeedKeyByte(p, static_cast<std::uint8_t>(bytes[i]), out);
    codes.insert(codes.end(), out, out + n);
  }
  int n = host::PauseKeyInput(p, out);
  codes.insert(codes.end(), out, out + n);
  return codes;
}

// Latin-1 as an 8-bit codeset: 0xE9 is e acute.
const std::int16_t* Latin1() {
  static std::int16_t table[96];
  for (int b = 0xA0; b <= 0xFF; ++b) table[b - 0xA0] = static_cast<std::int16_t>(host::UnicodeToCp437(b));
  return table;
}

}  // namespace

const std::vector<TerminalReply>& TerminalReplies() {
  static const std::vector<TerminalReply> replies = {
      {"primary device attributes", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
      {"short device attributes", "\x1b[?1;2c"},
      {"secondary device attributes", "\x1b[>41;354;0c"},
      {"tertiary device attributes", "\x1bP!|00000000\x1b\\"},
      {"VT52 identification", "\x1b/Z"},
      {"8-bit device attributes", "\x9b?6c"},
      {"8-bit device attributes in UTF-8", "\xc2\x9b?6c", true},
      {"cursor position report", "\x1b[12;40R"},
      {"cursor position report at the top", "\x1b[1;2R"},
      {"extended cursor position report", "\x1b[?12;40;1R"},
      {"8-bit cursor position report", "\x9b" "24;80R"},
      {"focus in", "\x1b[I"},
      {"focus out", "\x1b[O"},
      {"X10 mouse", "\x1b[M !!"},
      {"X10 mouse far right", "\x1b[M#\xff\xa0"},
      {"SGR mouse press", "\x1b[<0;12;5M"},
      {"SGR mouse release", "\x1b[<0;12;5m"},
      {"urxvt mouse", "\x1b[32;12;5M"},
      {"paste start", "\x1b[200~"},
      {"paste end", "\x1b[201~"},
      {"status report", "\x1b[0n"},
      {"mode report", "\x1b[?1;2$y"},
      {"window size report", "\x1b[8;25;80t"},
      {"terminal parameters", "\x1b[2;1;1;112;112;1;0x"},
      {"OSC ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07"},
      {"OSC ended by ST", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"},
      {"8-bit OSC", "\x9d" "11;rgb:0/0/0\x9c"},
      {"OSC with UTF-8 text", "\x1b]lTitel \xc3\x9c\xc3\xa9\x1b\\", true},
      {"8-bit OSC in UTF-8", "\xc2\x9d" "11;x\xc2\x9c", true},
      {"DCS setting report", "\x1bP1$r0m\x1b\\"},
      {"DCS version", "\x1bP>|XTerm(354)\x1b\\"},
      {"8-bit DCS", "\x90" "1$r0m\x9c"},
      {"APC", "\x1b_Gi=1;OK\x1b\\"},
      {"8-bit APC", "\x9fGi=1\x9c"},
      {"PM", "\x1b^privacy\x1b\\"},
      {"SOS", "\x1bXstart of string\x1b\\"},
      {"8-bit SOS and PM", "\x98sos\x9c\x9epm\x9c"},
      {"string cancelled", "\x1b]2;half\x18"},
  };
  return replies;
}

namespace {

TEST(KeyParser, TerminalRepliesAreNeverKeys) {
  for (const std::int16_t* codeset : {static_cast<const std::int16_t*>(nullptr), Latin1()}) {
    for (const TerminalReply& r : TerminalReplies()) {
      if (r.utf8Only && codeset != nullptr) continue;
      SCOPED_TRACE(std::string(r.what) + (codeset ? " (8-bit codeset)" : " (UTF-8)"));
      // Keys on both sides survive: the reply neither eats nor makes one.
      EXPECT_EQ(ParseRun("a" + r.bytes + "\x1b[Ab", codeset), (Codes{'a', 0, host::KeyUp, 'b'}));
      EXPECT_EQ(ParseRun(r.bytes + r.bytes + "\r", codeset), (Codes{13}));
      // The reply alone, ended by a pause at every byte: a cut reply is dropped too.
      for (std::size_t cut = 2; cut < r.bytes.size(); ++cut) {
        host::KeyParser p;
        p.highBytes = codeset;
        int out[host::MaxKeyCodes];
        for (std::size_t i = 0; i < cut; ++i) {
          EXPECT_EQ(host::FeedKeyByte(p, static_cast<std::uint8_t>(r.bytes[i]), out), 0) << "byte " << i;
        }
        int n = host::PauseKeyInput(p, out);
        // What is left of a cut reply may look typed; never the report itself.
        for (int i = 0; i < n; ++i) EXPECT_NE(out[i], host::KeyUp);
      }
    }
  }
}

TEST(KeyParser, PastedTextBetweenTheMarkersIsTyped) {
  EXPECT_EQ(Parse({"\x1b[200~ab\rc\x1b[201~"}), (Codes{'a', 'b', 13, 'c'}));
}

TEST(KeyParser, EightBitCodesetText) {
  host::KeyParser p;
  p.highBytes = Latin1();
  int out[host::MaxKeyCodes];
  std::vector<int> codes;
  for (char c : std::string("\xe9\xb1\xa7x")) {
    int n = host::FeedKeyByte(p, static_cast<std::uint8_t>(c), out);
    codes.insert(codes.end(), out, out + n);
  }
  // e acute, plus-minus, the section sign (code 21: a control key's code, so dropped)
  EXPECT_EQ(codes, (Codes{0x82, 0xF1, host::RejectedKey, 'x'}));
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
