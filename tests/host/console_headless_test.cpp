// console_headless_test.cpp - the headless presenter's final dump and the
// recorded tones.
#include <gtest/gtest.h>

#include <string>

#include "host/console.h"
#include "host/console_testing.h"

namespace {

// The screen's bytes are PC character codes and the dump is UTF-8, so each \xC4 comes out as a
// line-drawing character.
TEST(HeadlessPresenter, FinishWritesTheFinalScreenAsTwentyFiveLines) {
  host::StartConsole(false);
  host::WriteText("first \xC4\xC4");
  host::MoveCursor(1, 25);
  host::WriteText("bottom");
  ::testing::internal::CaptureStdout();
  host::FinishConsole();
  std::string out = ::testing::internal::GetCapturedStdout();
  // Puts the scripted console back before the checks, so that a failure does not leave the
  // headless one running for later tests.
  host::StartScriptedConsole();
  std::string expected = "first ──\n";
  // Rows 2 to 24 give 23 empty lines, with trailing blanks cut.
  for (int r = 2; r < 25; ++r) expected += "\n";
  expected += "bottom\n";
  EXPECT_EQ(out, expected);
}

TEST(Speaker, TonesAreRecordedWithTheirPauses) {
  host::StartScriptedConsole();
  host::SleepMs(40);  // silence is not a tone
  host::StartTone(300);
  host::SleepMs(200);
  // Sleeps during one tone add up: 200 + 100 = 300 ms.
  host::SleepMs(100);
  host::StopTone();
  host::StartTone(800);
  host::SleepMs(50);
  host::StartTone(1000);  // a new tone ends the one sounding
  host::StopTone();
  // Stopping when nothing sounds records nothing, so the count stays at three.
  host::StopTone();
  ASSERT_EQ(host::RecordedTones().size(), 3u);
  EXPECT_EQ(host::RecordedTones()[0].hz, 300u);
  EXPECT_EQ(host::RecordedTones()[0].ms, 300u);
  EXPECT_EQ(host::RecordedTones()[1].hz, 800u);
  EXPECT_EQ(host::RecordedTones()[1].ms, 50u);
  EXPECT_EQ(host::RecordedTones()[2].hz, 1000u);
  EXPECT_EQ(host::RecordedTones()[2].ms, 0u);
  host::ClearRecordedTones();
  EXPECT_TRUE(host::RecordedTones().empty());
}

}  // namespace
