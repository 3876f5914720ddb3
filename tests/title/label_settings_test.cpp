// label_settings_test.cpp - the label dialog on the virtual screen: what each
// field shows, which keys it takes, and what the settings become.
#include <gtest/gtest.h>

#include <string>

#include "host/console.h"
#include "host/console_testing.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "support/screen_rows.h"
#include "title/label_settings.h"
#include "title/title_fixture.h"

namespace {

using test_support::TrimRight;
using title_test::Entry;

// Fixture for the dialog tests. Each case queues its answers up front, runs EditLabelSettings to
// its end, then compares both the screen rows and the settings record.
class LabelDialogTest : public title_test::TitleFixture {
 protected:
  void SetUp() override {
    TitleFixture::SetUp();
    // The console is given the address of clock_, so TearDown has to detach it before this object
    // is destroyed.
    host::SetFixedClock(&clock_);
  }
  void TearDown() override {
    host::SetFixedClock(nullptr);
    TitleFixture::TearDown();
  }
  // The dialog continues the command prompt's line.
  void Run(const Entry& e) {
    host::ClearWindow();
    host::WriteText("*> ");
    // The keys must be queued in the order the dialog asks its fields. A field that took one key
    // too many or too few would shift the answers of the fields after it.
    Keys({e.title, e.addDateTime, e.height, e.position, e.offset, e.reflect});
    EditLabelSettings(s_);
    // Answers that run out before the last field show up here as a break.
    EXPECT_EQ(title_test::Breaks, 0) << "the dialog waited for more keys";
  }
  // This is the program's global record, not a copy, and Run does not reset it. Loops therefore
  // call ResetLabelSettings, or Enter would keep the previous case's value.
  LabelSettingsRecord& s_ = LabelSettings;
  // Single-digit month, day, hour, minute and second make the zero padding visible in 1997-Mar-05
  // 09:05:07.
  host::DateTime clock_{1997, 3, 5, 9, 5, 7};
};

TEST_F(LabelDialogTest, EnterEverywhereKeepsAllAndShowsValuesInColumn22) {
  Run({});
  EXPECT_EQ(WorkRow(1), "*> Title           : Job #1");
  EXPECT_EQ(WorkRow(2), "   Add date & time : No");
  EXPECT_EQ(WorkRow(3), "   Text height (in): 0.08");
  EXPECT_EQ(WorkRow(4), "   Position [LRTB] : Bottom");
  EXPECT_EQ(WorkRow(5), "   Y Offset (in)   : -0.12500");
  EXPECT_EQ(WorkRow(6), "   Reflect label   : No");
  EXPECT_EQ(WorkRow(7), "");
  EXPECT_EQ(host::CursorRow(), 7);
  EXPECT_EQ(host::CursorColumn(), 1);
  EXPECT_EQ(s_.Title, "Job #1");
  EXPECT_EQ(s_.LabelText, "Job #1");
  EXPECT_FALSE(s_.AddDateTime);
  // 0.08 in at 0.004 in per unit of pitch gives 20.
  EXPECT_EQ(s_.DotPitch, 20);
  EXPECT_EQ(s_.LabelPosition, 'B');
  EXPECT_EQ(s_.CellX, 8000);
  // -0.125 in at 4000 counts per inch gives -500.
  EXPECT_EQ(s_.LabelYOffset, -500);
  EXPECT_FALSE(s_.Reflect);
}

// The title and the label text built from it are checked separately, since the date and time go
// into LabelText while Title stays as typed. The label holds 40 characters: 35 of title plus "
// 1997" fill it, and the rest of the date is dropped.
TEST_F(LabelDialogTest, TitleIsCutAndDateAndTimeAppended) {
  struct Case {
    std::string keys;
    std::string add;
    const char* title;
    const char* label;
    int addRow = 2;  // a title that wraps pushes the next field down
  };
  // The date question takes a single key, so "y" comes without an Enter, while the title needs its
  // "\r". In "X\b\bAB" the second Backspace meets an empty field and changes nothing.
  const Case cases[] = {
      {"Mask 7\r", "\r", "Mask 7", "Mask 7"},
      {"Mask 7\r", "y", "Mask 7", "Mask 7 1997-Mar-05 09:05:07"},
      {"Mask 7\r", "Y", "Mask 7", "Mask 7 1997-Mar-05 09:05:07"},
      {"Mask 7\r", "n", "Mask 7", "Mask 7"},
      {"Mask 7\r", " ", "Mask 7", "Mask 7"},
      {"X\b\bAB\r", "\r", "AB", "AB"},
      {std::string(45, 'W') + "\r", "\r", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
       "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 3},
      // a long title loses the time first
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678\r", "y", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678 1997"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + " / " + c.add);
    ResetLabelSettings(s_);
    Entry e;
    e.title = c.keys;
    e.addDateTime = c.add;
    Run(e);
    EXPECT_EQ(s_.Title, c.title);
    EXPECT_EQ(s_.LabelText, c.label);
    EXPECT_EQ(WorkRow(c.addRow), std::string("   Add date & time : ") + (s_.AddDateTime ? "Yes" : "No"));
  }
}

TEST_F(LabelDialogTest, PositionTakesLrtbAndAnythingElseIsBottom) {
  struct Case {
    char before;
    std::string key;
    char after;
    const char* shown;
  };
  // Cases that expect the fallback start from 'T', because starting from the default 'B' would not
  // show that the key changed anything.
  const Case cases[] = {
      {'T', "x", 'B', "Bottom"}, {'T', "X", 'B', "Bottom"}, {'B', "l", 'L', "Left"},
      {'B', "t", 'T', "Top"},    {'B', "R", 'R', "Right"},  {'T', "\r", 'T', "Top"},
      {'T', "\x1b[A", 'B', "Bottom"},  // an extended key, both its codes taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ResetLabelSettings(s_);
    s_.LabelPosition = c.before;
    Entry e;
    e.position = c.key;
    Run(e);
    EXPECT_EQ(s_.LabelPosition, c.after);
    EXPECT_EQ(WorkRow(4), std::string("   Position [LRTB] : ") + c.shown);
  }
}

// The pitch is the height divided by 0.004 in, rounded and then cut to 16 bits: 0.1 gives 25, and
// 200 gives 50000, which becomes 50000 - 65536 = -15536. The row shows the text as typed, not a
// value worked back from the pitch.
TEST_F(LabelDialogTest, TextHeightBecomesThePitch) {
  struct Case {
    std::string keys;
    std::int16_t pitch;
    const char* shown;
  };
  const Case cases[] = {
      {"0.1\r", 25, "0.1"},
      {"0.06\r", 15, "0.06"},  // single precision 0.0599999986 / 0.004 rounds to 15
      {"0\r", 0, "0"},
      {"-0.08\r", -20, "-0.08"},
      {"+.2\r", 50, "+.2"},
      {"200\r", -15536, "200"},  // 50000: the low 16 bits are kept
      {"\b\r", 20, ""},          // Backspace wipes the shown default; Enter keeps it
      {"1.2.3\r0.1\r", 25, "0.1"},
      {"abc0.1\r", 25, "0.1"},   // letters are not taken
      {"99999999999\r\r", 20, "99999999999"},  // its count does not fit 32 bits: asked again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ResetLabelSettings(s_);
    Entry e;
    e.height = c.keys;
    Run(e);
    EXPECT_EQ(s_.DotPitch, c.pitch);
    // With nothing shown, the expected row would end in the blank after the colon, so it is
    // trimmed to compare equal.
    EXPECT_EQ(WorkRow(3), TrimRight(std::string("   Text height (in): ") + c.shown));
  }
}

// Offsets are inches times 4000, rounded to a 32-bit count: 0.0003 gives 1.2 and so 1. A result
// beyond 32 bits is refused and the field asked again, which is why that case carries a second
// Enter.
TEST_F(LabelDialogTest, YOffsetBecomesCounts) {
  struct Case {
    std::string keys;
    std::int32_t counts;
  };
  const Case cases[] = {
      {"-.25\r", -1000}, {"1\r", 4000}, {"0.0003\r", 1}, {"\r", -500},
      {"999999\r\r", -500},  // 4e9 counts: asked again, then kept
      {"5-3\r.5\r", 2000},  // a sign after a digit does not convert
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ResetLabelSettings(s_);
    Entry e;
    e.offset = c.keys;
    Run(e);
    EXPECT_EQ(s_.LabelYOffset, c.counts);
  }
  // A second dialog shows what the first one left.
  ResetLabelSettings(s_);
  // Values set directly show that the dialog formats its defaults from the stored numbers: 2000 /
  // 4000 is 0.50000, and 25 x 0.004 is 0.10.
  s_.LabelYOffset = 2000;
  s_.DotPitch = 25;
  s_.Reflect = true;
  Run({});
  EXPECT_EQ(WorkRow(3), "   Text height (in): 0.10");
  // The extra blank before 0.50000 is the place of the sign, where the default shows its minus.
  EXPECT_EQ(WorkRow(5), "   Y Offset (in)   :  0.50000");
  EXPECT_EQ(WorkRow(6), "   Reflect label   : Yes");
}

TEST_F(LabelDialogTest, ReflectTakesYAndAnyOtherKeyMeansNo) {
  struct Case {
    bool before;
    std::string key;
    bool after;
  };
  // Enter is tried with true, since keeping false would look the same as answering No.
  const Case cases[] = {{false, "y", true}, {true, "n", false}, {true, "q", false}, {true, "\r", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ResetLabelSettings(s_);
    s_.Reflect = c.before;
    Entry e;
    e.reflect = c.key;
    Run(e);
    EXPECT_EQ(s_.Reflect, c.after);
    EXPECT_EQ(WorkRow(6), std::string("   Reflect label   : ") + (c.after ? "Yes" : "No"));
  }
}

// A field that does not convert is entered again at the same place: its text
// stays until the first accepted key wipes it.
std::string SnapshotRow;
// Runs when the dialog wants a key and the queue is empty, which here is the moment the refused
// height is asked again. It records the row before any new key can wipe it, then supplies a valid
// height and an Enter for each of the three remaining fields.
void SnapshotThenType() {
  SnapshotRow = host::RowText(4);  // work area row 3
  host::PushKeys("7\r");
  host::PushKeys("\r");
  host::PushKeys("\r");
  host::PushKeys("\r");
}

// Run is not used because it queues all the answers and expects no break. This test stops after
// the refused number so that the break handler can look at the screen in between.
TEST_F(LabelDialogTest, InvalidNumberStaysShownUntilRetyped) {
  host::MoveCursor(1, 1);
  host::WriteText("*> ");
  Keys({"\r", "\r", "1.2.3\r"});
  host::SetKeyboardBreakHandler(SnapshotThenType);
  EditLabelSettings(s_);
  // RowText gives the whole screen row, so the column left of the work area is skipped.
  EXPECT_EQ(TrimRight(SnapshotRow.substr(1, 59)), "   Text height (in): 1.2.3");
  EXPECT_EQ(WorkRow(3), "   Text height (in): 7");
  // 7 / 0.004 is 1750, so the new key replaced the refused text instead of being added to it.
  EXPECT_EQ(s_.DotPitch, 1750);
}

// PositionName also corrects its argument: an unknown letter is overwritten with 'B'. Lower case
// counts as unknown here, although the dialog accepts it as a key.
TEST(PositionName, SixCharactersAndUnknownLettersBecomeBottom) {
  struct Case {
    char letter;
    const char* text;
    char after;
  };
  const Case cases[] = {{'T', "Top   ", 'T'}, {'B', "Bottom", 'B'}, {'L', "Left  ", 'L'},
                        {'R', "Right ", 'R'}, {'x', "Bottom", 'B'}, {'t', "Bottom", 'B'}};
  for (const Case& c : cases) {
    // The call writes to its argument, so it gets a copy of the const case's letter.
    char letter = c.letter;
    EXPECT_EQ(PositionName(letter), c.text);
    EXPECT_EQ(letter, c.after);
  }
}

TEST(ResetLabelSettings, StartUpValues) {
  LabelSettingsRecord s;
  // These fields are first moved off their start-up values, so the checks below prove that the
  // reset writes them.
  s.TitleOn = true;
  s.Title = "x";
  s.DotPitch = 3;
  ResetLabelSettings(s);
  EXPECT_FALSE(s.TitleOn);
  EXPECT_EQ(s.Title, "Job #1");
  EXPECT_EQ(s.LabelText, "");
  EXPECT_EQ(s.LabelYOffset, -500);
  EXPECT_EQ(s.DotPitch, 20);
  EXPECT_EQ(s.LabelPosition, 'B');
  EXPECT_EQ(s.LabelFileName, "JOB_0000.LBL");
  EXPECT_EQ(s.LabelExposures, 0);
  EXPECT_EQ(s.OversizePercent, 0);
}

}  // namespace
