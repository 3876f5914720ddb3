// keyboard_test.cpp - key test, flushes, the wait for a fresh key, delays and beeps.
#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "host/pc.h"
#include "host/runtime.h"
#include "host/runtime_testing.h"

namespace {

// Drives the keyboard, delay and beep routines with scripted keys and a virtual tick source. SetUp
// makes a program end throw, so a keyboard break can be caught inside the test. Keys are pushed
// either straight into the buffer or for a later timer period, and that decides whether a flush
// discards them or they answer the wait.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetPc();
    host::StartTickSource(host::TickSource::Virtual);
    host::StartScriptedConsole();
    host::ClearRecordedTones();
    host::SetProcessEnd(host::ThrowProgramEnded);
  }
  void TearDown() override { host::StopTickSource(); }
  // A key typed before the question: it sits in the type-ahead buffer.
  static void TypeAhead(std::string_view bytes) {
    host::PushKeys(bytes);
    ASSERT_TRUE(KeyWaiting());
  }
  // Keys the operator types a little after the wait began.
  static void TypeLater(std::string_view bytes) { host::PushKeysAfter(host::TimerPeriods() + 10, bytes); }
};

TEST_F(KeyboardTest, KeyWaitingLeavesAnArrowKeyToBeRead) {
  EXPECT_FALSE(KeyWaiting());
  host::PushKeys("\x1b[A");
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  // An arrow key is one keystroke but two codes, here 0 and then 72, so two reads are needed
  // before the buffer is empty.
  EXPECT_EQ(host::ReadKeyCode(), 0);
  EXPECT_EQ(host::ReadKeyCode(), 72);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardTest, FlushTypeAheadDiscardsBothCodesOfAWaitingKey) {
  TypeAhead("\x1b[B");
  FlushTypeAhead();
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardTest, FlushAndWaitKeyWantsAKeyTypedAfterTheQuestion) {
  TypeAhead("y");
  // The flush drops 'y', 'x' ends the wait and is taken, so 'z' must be the one left.
  TypeLater("xz");
  FlushAndWaitKey();
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(host::ReadKeyCode(), 'z');
}

TEST_F(KeyboardTest, FlushAndWaitKeyDiscardsBothCodesOfAnExtendedKey) {
  TypeLater("\x1b[Cq");
  FlushAndWaitKey();
  EXPECT_EQ(host::ReadKeyCode(), 'q');
}

TEST_F(KeyboardTest, CtrlCWhileWaitingIsTheKeyboardBreak) {
  TypeAhead("\x03");  // flushed, not a break
  TypeLater("\x03");
  try {
    FlushAndWaitKey();
    FAIL() << "no keyboard break";
  } catch (const host::ProgramEnded& e) {
    EXPECT_EQ(e.code, 255);
  }
}

TEST_F(KeyboardTest, BeepSoundsForTheGivenTimeThenStops) {
  Beep(300, 300);
  DelayMs(0);
  DelayMs(65535);
  Beep(880, 0);
  // The delays record no tone, but a beep of length 0 does, hence exactly two entries.
  ASSERT_EQ(host::RecordedTones().size(), 2u);
  EXPECT_EQ(host::RecordedTones()[0].hz, 300u);
  EXPECT_EQ(host::RecordedTones()[0].ms, 300u);
  EXPECT_EQ(host::RecordedTones()[1].hz, 880u);
  EXPECT_EQ(host::RecordedTones()[1].ms, 0u);
}

}  // namespace
