// reader_test.cpp - reading data lines through read errors, the pre-scan and
// the data file's name line.
#include <gtest/gtest.h>

#include <string>

#include "datafile/file_slot.h"
#include "datafile/reader.h"
#include "datafile/screen_fixture.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "state/job_state.h"
#include "state/record.h"
#include "support/screen_rows.h"

namespace {

using datafile_test::Breaks;
using datafile_test::ScreenFixture;
using test_support::MessageLine;
using test_support::Padded;
using test_support::WorkAreaRow;

// The code given to the injected faults; it comes back in the expected texts as "Error 21" and
// "[21] Drive not ready", so they must change together.
constexpr int DriveNotReady = 21;

class ReaderTest : public ScreenFixture {
 protected:
  // Puts the bytes in a real file and opens it through the global DataFile slot, which the reader
  // and the pre-scan work on. The mode is set after InitFileSlot and before the open. A failed
  // assertion here returns from this helper only, not from the calling test.
  void OpenData(const std::string& bytes, const std::string& name = "data.pat") {
    dir_.Write(name, bytes);
    InitFileSlot(DataFile, dir_.File(name));
    DataFile.Mode = 'I';
    OpenFileSlot(DataFile);
    ASSERT_TRUE(DataFile.IsOpen);
  }
  // Reads straight from the file, past ReadDataLine with its retries and prompts, to show where
  // the last read left the position.
  std::string NextLine() {
    Text line;
    DataFile.File.ReadLine(line);
    return line.str();
  }
  // The six lines of one read error, from work-area row `first`.
  void ExpectReadErrorMessage(int first) {
    // Checks the blank rows around the text too, so the message has to take exactly the six rows
    // from `first` on.
    EXPECT_EQ(WorkAreaRow(first), Padded(""));
    EXPECT_EQ(WorkAreaRow(first + 1), Padded(" Error 21 reading data file "));
    EXPECT_EQ(WorkAreaRow(first + 2), Padded(" [21] Drive not ready"));
    EXPECT_EQ(WorkAreaRow(first + 3), Padded(" Check drive and press any key to continue"));
    EXPECT_EQ(WorkAreaRow(first + 4), Padded(" Ctrl-C will abort the current job"));
    EXPECT_EQ(WorkAreaRow(first + 5), Padded(""));
  }
  // Shown on the first message row once reading is given up, whether by the fourth failure or by
  // Ctrl-C, and also when SwitchQ suppresses the prompts.
  const std::string PgError8 = Padded(" ** PG Error 8 : Data file [[21] Drive not ready]");
};

TEST_F(ReaderTest, OneFailureThenSuccessJoinsTheTexts) {
  OpenData("X1000Y2000;\r\nX1;\r\n");
  host::InjectFault(host::FaultOp::Read, DriveNotReady, 1);
  // The key has to be queued before the read, because the prompt after the failure waits for one.
  host::PushKeys(" ");
  Text line;
  ReadDataLine(DataFile, line);
  // The failed read had already delivered the front of the line. The result is whole only if the
  // retry's text is appended, not put in its place.
  EXPECT_EQ(line.str(), "X1000Y2000;");
  ExpectReadErrorMessage(1);
  EXPECT_EQ(WorkAreaRow(7), Padded(""));
  EXPECT_EQ(MessageLine(1), Padded(""));
  EXPECT_TRUE(host::RecordedTones().empty());
  EXPECT_FALSE(EndOfFile);
  EXPECT_FALSE(EndOfData);
  EXPECT_EQ(Breaks, 0);
  EXPECT_EQ(NextLine(), "X1;");
}

// A fault delivers the front of the line; faults after it deliver nothing
// more, and the read that succeeds brings the rest.
TEST_F(ReaderTest, ThreeFailuresThenSuccessJoinTheTexts) {
  OpenData("X1000Y2000;\r\nX1;\r\n");
  // With SwitchQ set there is no wait between the tries, so no keys are queued. Three failures are
  // the most a line survives; the fourth read succeeds.
  SwitchQ = true;
  host::InjectFault(host::FaultOp::Read, DriveNotReady, 3);
  Text line;
  ReadDataLine(DataFile, line);
  EXPECT_EQ(line.str(), "X1000Y2000;");
  EXPECT_FALSE(EndOfFile);
  EXPECT_EQ(NextLine(), "X1;");
}

TEST_F(ReaderTest, JoinedTextIsCutTo255) {
  OpenData(std::string(300, '7') + "\r\nX1;\r\n");
  SwitchQ = true;
  host::InjectFault(host::FaultOp::Read, DriveNotReady, 1);
  Text line;
  ReadDataLine(DataFile, line);
  EXPECT_EQ(line.str(), std::string(255, '7'));
  // The 45 characters beyond the limit are dropped, not left over for the next read.
  EXPECT_EQ(NextLine(), "X1;");
}

TEST_F(ReaderTest, FourFailuresEndTheReading) {
  OpenData("X1;\r\nX2;\r\n");
  // Four is the limit of tries for one line: the fourth failure sets both end flags, so that
  // callers stop reading.
  host::InjectFault(host::FaultOp::Read, DriveNotReady, 4);
  host::PushKeys("a");
  host::PushKeys("b");
  host::PushKeys("c");
  host::PushKeys("d");
  Text line;
  ReadDataLine(DataFile, line);
  EXPECT_TRUE(EndOfFile);
  EXPECT_TRUE(EndOfData);
  EXPECT_EQ(MessageLine(1), PgError8);
  ASSERT_EQ(host::RecordedTones().size(), 1u);
  EXPECT_EQ(host::RecordedTones()[0].hz, 300u);
  EXPECT_EQ(Breaks, 0);
  EXPECT_FALSE(host::KeyAvailable());  // four waits took the four keys
  // Exactly four reads: the four faults are used up and the file reads on.
  EXPECT_FALSE(NextLine().empty());
}

TEST_F(ReaderTest, CtrlCAtThePromptGivesUpAtOnce) {
  OpenData("X1;\r\nX2;\r\n");
  // Two faults are queued but only the first is met, since Ctrl-C ends the attempt without another
  // read.
  host::InjectFault(host::FaultOp::Read, DriveNotReady, 2);
  host::PushKeys("\x03");
  host::PushKeys("z");
  Text line;
  ReadDataLine(DataFile, line);
  EXPECT_TRUE(EndOfFile);
  EXPECT_TRUE(EndOfData);
  EXPECT_EQ(MessageLine(1), PgError8);
  ExpectReadErrorMessage(1);
  EXPECT_EQ(WorkAreaRow(7), Padded(""));  // one message only
  EXPECT_TRUE(host::KeyAvailable());  // "z" was not needed
}

TEST_F(ReaderTest, WithQNoMessageAndNoWait) {
  OpenData("X1000Y2000;\r\nX2;\r\n");
  SwitchQ = true;
  host::InjectFault(host::FaultOp::Read, DriveNotReady, 1);
  Text line;
  ReadDataLine(DataFile, line);
  EXPECT_EQ(line.str(), "X1000Y2000;");
  EXPECT_FALSE(EndOfFile);
  for (int r = 1; r <= 19; ++r) EXPECT_EQ(WorkAreaRow(r), Padded("")) << r;
  EXPECT_EQ(Breaks, 0);

  // The same file now meets the full run of failures. Giving up still writes the error to the
  // message row, while the work area stays empty and no key is waited for.
  host::InjectFault(host::FaultOp::Read, DriveNotReady, 4);
  ReadDataLine(DataFile, line);
  EXPECT_TRUE(EndOfFile);
  EXPECT_TRUE(EndOfData);
  EXPECT_EQ(MessageLine(1), PgError8);
  EXPECT_EQ(WorkAreaRow(1), Padded(""));
  EXPECT_EQ(Breaks, 0);
}

// The line count includes the "$" line and empty lines. The name becomes part of the test's name,
// so it may hold only letters, digits and underscores.
struct PrescanCase {
  const char* name;
  std::string bytes;
  int lines, exposures, errors;
};

// ReaderTest already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring in a second base.
class PrescanTest : public ReaderTest, public ::testing::WithParamInterface<PrescanCase> {};

TEST_P(PrescanTest, CountsShownAndTheFileRewound) {
  const PrescanCase& c = GetParam();
  OpenData(c.bytes);
  // Starts at -1 so that the empty file, where 0 is expected, shows that the count is really set.
  std::int32_t count = -1;
  PrescanDataFile(count);
  EXPECT_EQ(count, c.exposures);
  // The count is right-aligned in six columns. Five blanks fit only one-digit counts, so a case
  // with ten or more lines needs another padding.
  EXPECT_EQ(WorkAreaRow(1), Padded(std::string(5, ' ') + std::to_string(c.lines) + " lines of text in data file"));
  EXPECT_EQ(WorkAreaRow(2), Padded("   ++ Number of exposures : " + std::to_string(c.exposures)));
  EXPECT_EQ(WorkAreaRow(3), Padded("   ++ Syntax errors       : " + std::to_string(c.errors)));
  EXPECT_EQ(WorkAreaRow(4), Padded(""));  // no parser message reached the screen
  // The status row shows six digits with leading zeros, so 3 exposures read "Flashes: 000003"; the
  // rest of the 17 columns must be blank.
  const std::string flashes = "Flashes: " + std::string(6 - std::to_string(c.exposures).size(), '0') +
                              std::to_string(c.exposures);
  EXPECT_EQ(host::RowText(24).substr(61, 17), flashes + std::string(17 - flashes.size(), ' '));
  EXPECT_EQ(regions_.Current, 1);
  EXPECT_FALSE(LineDone);
  EXPECT_FALSE(EndOfData);
  EXPECT_FALSE(EndOfFile);
  // The scan uses the job's own counters and flags, so it has to clear them again or the job would
  // start with its totals.
  EXPECT_EQ(Counters.LineCount, 0);
  EXPECT_EQ(Counters.FormatErrors, 0);
  EXPECT_TRUE(DataFile.IsOpen);
  if (c.lines > 0) {
    Text first;
    DataFile.File.ReadLine(first);
    // The first line comes again, which shows the rewind: the job reads the same file from the
    // start after the count.
    EXPECT_EQ(first.str(), c.bytes.substr(0, c.bytes.find_first_of("\r\n")));
  }
}

// A missing "$" is not counted as a syntax error. LowerCase has two from its one line, an overlong
// field and undefined characters; in CommentsAndNoEnd the single error is the missing semicolon
// after W480H480, which still counts as an exposure.
INSTANTIATE_TEST_SUITE_P(
    Files, PrescanTest,
    ::testing::Values(PrescanCase{"ThreeRecordsAndEnd", "X100;\r\nX200;Y10;\r\n$\r\n", 3, 3, 0},
                      PrescanCase{"LowerCase", "x100;\r\n", 1, 0, 2},
                      PrescanCase{"Empty", "", 0, 0, 0},
                      PrescanCase{"CommentsAndNoEnd", "\"heading\nX2;\n\nW480H480\n", 4, 2, 1},
                      PrescanCase{"StopsAtEndOfData", "X2;\r\n$\r\nX5;\r\nX7;\r\n", 2, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A job that ended at "$" leaves EndOfData set; selecting a file does not
// clear it, and the count of the next file must still see every line.
TEST_F(ReaderTest, PrescanAfterAJobThatEndedAtTheEndMark) {
  OpenData("X100;\r\nX200;Y10;\r\n$\r\n");
  EndOfData = true;
  LineDone = true;
  std::int32_t count = 0;
  PrescanDataFile(count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(WorkAreaRow(1), Padded("     3 lines of text in data file"));
  EXPECT_EQ(WorkAreaRow(2), Padded("   ++ Number of exposures : 3"));
  EXPECT_FALSE(EndOfData);
}

// More lines than the 16-bit line counter holds are still counted right.
TEST_F(ReaderTest, PrescanOfAManyLineFile) {
  std::string bytes;
  // 40000 is above 32767, the top of a 16-bit signed counter, so the total shown must come from
  // something wider.
  for (int i = 0; i < 40000; ++i) bytes += "X1;\n";
  OpenData(bytes);
  std::int32_t count = 0;
  PrescanDataFile(count);
  EXPECT_EQ(count, 40000);
  EXPECT_EQ(WorkAreaRow(1), Padded(" 40000 lines of text in data file"));
}

// A line over 1 MiB ends the count there, and the count says so.
TEST_F(ReaderTest, PrescanSaysWhereALineTooLongToBeTextEndedIt) {
  OpenData("X2;\r\nX5" + std::string(2 * 1024 * 1024, '5') + ";\r\nX7;\r\n$\r\n");
  std::int32_t count = 0;
  PrescanDataFile(count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(WorkAreaRow(1), Padded("     2 lines of text in data file"));
  EXPECT_EQ(WorkAreaRow(2), Padded("   ++ Number of exposures : 1"));
  EXPECT_EQ(WorkAreaRow(3), Padded("   ++ Syntax errors       : 1"));
  EXPECT_EQ(WorkAreaRow(4), Padded("   ++ Line 2 is over 1 MiB long: the rest was not read"));
  EXPECT_EQ(WorkAreaRow(5), Padded(""));
  EXPECT_FALSE(EndOfFile);
  Text first;
  DataFile.File.ReadLine(first);
  EXPECT_EQ(first.str(), "X2;");  // rewound
}

TEST_F(ReaderTest, PrescanEndsWithTheCountsSoFarOnAReadFailure) {
  OpenData("X2;\r\nX5;\r\nX7;\r\n");
  SwitchQ = true;
  // One good read, then four failures: the first line is counted whole and the second uses up its
  // tries. That second line still counts as a line of text but gives no exposure, hence 2 lines
  // and 1 exposure.
  host::InjectFault(host::FaultOp::Read, DriveNotReady, 4, 1);
  std::int32_t count = 0;
  PrescanDataFile(count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(MessageLine(1), PgError8);
  EXPECT_EQ(WorkAreaRow(1), Padded("     2 lines of text in data file"));
  // Giving up on the read sets both end flags; the pre-scan must clear them, or they would outlast
  // the count.
  EXPECT_FALSE(EndOfFile);
  EXPECT_FALSE(EndOfData);
}

TEST_F(ReaderTest, DataFileNameIsExpandedAndShown) {
  dir_.Write("data.pat", "X1;\r\n");
  InitFileSlot(DataFile, "./sub/../data.pat");
  // The name passes through this directory, so it must exist before the open even though ".."
  // leaves it again at once.
  std::filesystem::create_directory(dir_.File("sub"));
  OpenFileSlot(DataFile);
  ASSERT_TRUE(DataFile.IsOpen);
  ShowDataFileName(DataFile);
  EXPECT_EQ(DataFile.Name.str(), dir_.File("data.pat"));
  const std::string shown = " Data file : " + dir_.File("data.pat");
  // The message row holds 58 characters, so the expected text is cut there; the length of the
  // temporary directory's path decides whether the cut matters.
  EXPECT_EQ(MessageLine(2), Padded(shown.substr(0, 58)));
  EXPECT_EQ(regions_.Current, 1);

  // A closed slot only clears the row.
  CloseFileSlot(DataFile);
  ShowDataFileName(DataFile);
  EXPECT_EQ(MessageLine(2), Padded(""));
}

// A long path is cut on the row: the message lines never wrap or scroll.
TEST_F(ReaderTest, LongDataFileNameStaysOnItsRow) {
  // The directory name alone is longer than the 58 columns of the row, so the path is too long
  // wherever the temporary directory lies.
  const std::string deep(100, 'd');
  std::filesystem::create_directory(dir_.File(deep));
  const std::string name = deep + "/data.pat";
  OpenData("X1;\r\n", name);
  regions_.Select(2);
  host::MoveCursor(1, 3);
  // Text placed on the row below beforehand: a path that wrapped would overwrite it and a scroll
  // would move it.
  host::WriteText(" Directory : somewhere");
  regions_.Select(1);
  ShowDataFileName(DataFile);
  // Only the display is cut; the slot keeps the full path.
  EXPECT_EQ(DataFile.Name.str(), dir_.File(name));
  EXPECT_EQ(MessageLine(2), Padded((" Data file : " + dir_.File(name)).substr(0, 58)));
  EXPECT_EQ(MessageLine(3), Padded(" Directory : somewhere"));
}

}  // namespace
