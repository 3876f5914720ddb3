// create_label_file_test.cpp - making a label file: its name, its bytes, what
// the console says, the two error checks, and the file read back by the
// pattern data parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/errors.h"
#include "datafile/parser.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "motion/range.h"
#include "state/job_state.h"
#include "state/record.h"
#include "title/label_file.h"
#include "title/label_settings.h"
#include "title/title_fixture.h"

namespace {

const char* const DefaultHeader =
    "\"**** Photomask Label File ****\r\n"
    "\"++ Label          : Job #1\r\n"
    "\"++ Height (in)    : 0.08\r\n"
    "\"++ Y Offset (in)  : -0.12500\r\n"
    "\"++ Position       : Bottom\r\n"
    "\"++ Reflect label  : No \r\n"
    "\"\r\n";
const char* const DefaultFirstLine = "X22450Y-900H100W100A0;X22350Y-900;X22250Y-900;X22150Y-900;\r\n";
const char* const DefaultClosing =
    "\"\r\n"
    "\"++ Exposure count : 126\r\n"
    "$\r\n";
const char* const DiskFull = " ** PG Error 9 : Title file [[101] Disk write error (full)]";

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool EndsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

class CreateLabelFileTest : public title_test::TitleFixture {
 protected:
  // As the T command does it: armed first, then the file is made from the
  // prompt's line with the dialog's six answers.
  void Create(title_test::Entry e = {}) {
    host::MoveCursor(1, 1);
    host::WriteText("*> ");
    Keys({e.title, e.addDateTime, e.height, e.position, e.offset, e.reflect});
    s_.TitleOn = true;
    CreateLabelFile(s_);
    EXPECT_FALSE(s_.LabelFile.IsOpen());
  }

  // Parses the label file as a job does; counts the valid records.
  int ParseBack(const std::string& name) {
    host::TextFile in;
    EXPECT_EQ(in.Assign(name), 0);
    EXPECT_EQ(in.Reset(), 0);
    Counters.FormatErrors = 0;
    CurrentRecord = FlashRecord{};
    EndOfData = false;
    int records = 0;
    Text line;
    while (!EndOfData && !in.Eof()) {
      EXPECT_EQ(in.ReadLine(line), 0);
      LineDone = false;
      while (!LineDone && !EndOfData) {
        bool valid = false;
        ParseRecord(line, valid, host::NullOutput());
        if (valid) ++records;
        if (valid && records == 1) first_ = CurrentRecord;
      }
    }
    EXPECT_TRUE(EndOfData) << "no end-of-data mark";
    in.Close();
    return records;
  }

  LabelSettingsRecord& s_ = LabelSettings;
  FlashRecord first_;
};

TEST_F(CreateLabelFileTest, DefaultsWriteTheFileByteForByteAndNoteFourPercent) {
  Create();
  EXPECT_TRUE(s_.TitleOn);
  EXPECT_EQ(s_.LabelFileName, "JOB_0001.LBL");
  const std::string bytes = dir_.Read("JOB_0001.LBL");
  EXPECT_TRUE(StartsWith(bytes, std::string(DefaultHeader) + DefaultFirstLine)) << bytes.substr(0, 300);
  EXPECT_TRUE(EndsWith(bytes, DefaultClosing)) << bytes.substr(bytes.size() - 60);
  EXPECT_EQ(title_test::DotsOf(bytes).size(), 126u);

  EXPECT_EQ(WorkRow(1), "*> Title           : Job #1");
  EXPECT_EQ(WorkRow(6), "   Reflect label   : No");
  EXPECT_EQ(WorkRow(7), "   Creating label file JOB_0001.LBL ... done");
  EXPECT_EQ(WorkRow(8), "   File contains 126 exposures");
  EXPECT_EQ(WorkRow(9), "");
  EXPECT_EQ(WorkRow(10), "   ** Note : Title requires 4% oversizing in X and Y");
  EXPECT_EQ(WorkRow(11), "   ** To fit it: R then 4 (X-Y range now ±0%)");
  EXPECT_EQ(WorkRow(12), "");
  EXPECT_EQ(MessageRow(), "");
}

TEST_F(CreateLabelFileTest, TheNoteSaysWhatRangeHoldsTheTitle) {
  struct Case {
    std::int16_t range;
    const char* height;  // inches, as typed
    const char* offset;
    std::string note, advice;  // rows 10 and 11
  } cases[] = {
      // The defaults' lowest dot is at Y -600 counts: 4 % (640) holds it.
      {0, "\r", "\r", "   ** Note : Title requires 4% oversizing in X and Y",
       "   ** To fit it: R then 4 (X-Y range now ±0%)"},
      {3, "\r", "\r", "   ** Note : Title requires 4% oversizing in X and Y",
       "   ** To fit it: R then 4 (X-Y range now ±3%)"},
      {4, "\r", "\r", "   ** Note : Title requires 4% oversizing in X and Y",
       "   ** The X-Y range of ±4% holds it"},
      // Inside the stage: no note, nothing to do.
      {0, "\r", "1\r", "", ""},
      // An inch high, the label runs far off the stage: more than R gives.
      {0, "1\r", "\r", "   ** Note : Title requires 36% oversizing in X and Y",
       "   ** R allows 5% at most: move or shrink the title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.range) + " " + c.height + c.offset);
    host::ClearWindow();
    ResetLabelSettings(s_);
    XYRangePercent = c.range;
    ComputeXYRange();
    title_test::Entry e;
    e.height = c.height;
    e.offset = c.offset;
    Create(e);
    EXPECT_TRUE(s_.TitleOn);
    EXPECT_EQ(WorkRow(9), "");
    EXPECT_EQ(WorkRow(10), c.note);
    EXPECT_EQ(WorkRow(11), c.advice);
    EXPECT_EQ(WorkRow(12), "");
  }
  XYRangePercent = 0;
  ComputeXYRange();
}

TEST_F(CreateLabelFileTest, NameComesFromTheTemplateAndTheJobNumber) {
  struct Case {
    std::string before;
    std::int16_t job;
    std::string after;
  };
  const std::string dir = dir_.Path() + "/";
  const Case cases[] = {
      {"JOB_0000.LBL", 1, "JOB_0001.LBL"},
      {"JOB_0001.LBL", 12, "JOB_0012.LBL"},
      {dir + "JOB_0012.LBL", 12345, dir + "JOB_12345.LBL"},
      {"AB.LBL", 7, "0007.LBL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    host::ClearWindow();
    s_.LabelFileName = c.before;
    Counters.JobNumber = c.job;
    Create();
    EXPECT_EQ(s_.LabelFileName, c.after);
    EXPECT_TRUE(std::filesystem::exists(c.after));
    EXPECT_EQ(WorkRow(1), "*> Title           : Job #" + std::to_string(c.job));
    EXPECT_TRUE(s_.TitleOn);
  }
}

TEST_F(CreateLabelFileTest, BlankLabelHasNoRecordsAndNoNote) {
  title_test::Entry e;
  e.title = "    \r";
  Create(e);
  EXPECT_TRUE(s_.TitleOn);
  const std::string bytes = dir_.Read("JOB_0001.LBL");
  EXPECT_TRUE(EndsWith(bytes,
                       "\"++ Reflect label  : No \r\n\"\r\n\"\r\n\"++ Exposure count : 0\r\n$\r\n"));
  EXPECT_EQ(WorkRow(8), "   File contains 0 exposures");
  EXPECT_EQ(WorkRow(9), "");
  EXPECT_EQ(WorkRow(10), "");
}

TEST_F(CreateLabelFileTest, FileThatCannotBeMadeAsksNothingAndStaysOff) {
  s_.LabelFileName = dir_.Path() + "/missing/JOB_0000.LBL";
  Create();
  EXPECT_FALSE(s_.TitleOn);
  EXPECT_EQ(MessageRow(), " ** PG Error 9 : Title file [[2] File not found]");
  ASSERT_FALSE(host::RecordedTones().empty());
  EXPECT_EQ(host::RecordedTones().back().hz, 300u);
  EXPECT_EQ(WorkRow(1), "*>");  // no dialog
  EXPECT_TRUE(host::KeyAvailable());
}

// Another program on another board in this directory is writing the label
// of the same job number, or has it armed for its title job: this program
// asks nothing, writes nothing and leaves that program's file as it is.
// Once that program lets go, the label is made, and held until its own
// title job has run.
TEST_F(CreateLabelFileTest, ALabelAnotherProgramHoldsIsLeftAlone) {
  struct Case {
    const char* held;
    const char* other;  // the name that must not appear
    const char* says;
  } cases[] = {
      {"JOB_0001.$$$", "JOB_0001.LBL", "*> Another program is writing JOB_0001.LBL"},
      {"JOB_0001.LBL", "JOB_0001.$$$", "*> Another program's title waits in JOB_0001.LBL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    host::ClearWindow();
    dir_.Write(c.held, "the other program's label\r\n");
    host::FileClaim theirs;
    ASSERT_EQ(theirs.Take(dir_.File(c.held)), 0);
    Create();
    EXPECT_FALSE(s_.TitleOn);
    EXPECT_EQ(MessageRow(), " ** PG Error 9 : Title file [[32] Sharing violation]");
    EXPECT_EQ(WorkRow(1), c.says);
    EXPECT_TRUE(host::KeyAvailable());  // no dialog
    host::FlushKeys();
    EXPECT_EQ(dir_.Read(c.held), "the other program's label\r\n");
    EXPECT_FALSE(dir_.Exists(c.other));

    theirs.Release();
    std::filesystem::remove(dir_.File(c.held));
    host::ClearWindow();
    Create();
    EXPECT_TRUE(s_.TitleOn);
    EXPECT_TRUE(host::ClaimedElsewhere(dir_.File("JOB_0001.LBL")));  // armed: held
    ReleaseArmedLabel();
    EXPECT_FALSE(host::ClaimedElsewhere(dir_.File("JOB_0001.LBL")));
    std::filesystem::remove(dir_.File("JOB_0001.LBL"));
  }
}

// Disk full at different writes: an error within the header or the records
// is found at the end of the rendering, one in the closing lines or the close
// last. Either way the file is not whole: it is removed, nothing claims it is
// done or how many exposures it holds, an earlier label of the same name is
// left as it was, and the title is not armed.
TEST_F(CreateLabelFileTest, WriteFailuresAreReportedOnceAndNeverArm) {
  struct Case {
    const char* what;
    host::FaultOp op;
    int skip;  // writes that succeed before the failing one
  };
  // The default label takes 7 header lines, then 126 records and 33 line ends.
  const Case cases[] = {
      {"first header line", host::FaultOp::Write, 0},
      {"a record", host::FaultOp::Write, 20},
      {"first closing line", host::FaultOp::Write, 7 + 126 + 33},
      {"the close", host::FaultOp::Close, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::ClearWindow();
    ReportPgError(PgError::None, 0);
    host::ClearFaults();
    dir_.Write("JOB_0001.LBL", "an earlier label\r\n");
    host::InjectFault(c.op, 101, 1, c.skip);
    const std::size_t tones = host::RecordedTones().size();
    Create();
    EXPECT_FALSE(s_.TitleOn);
    EXPECT_EQ(MessageRow(), DiskFull);
    EXPECT_EQ(host::RecordedTones().size(), tones + 1);  // reported once
    EXPECT_EQ(WorkRow(7), "   Creating label file JOB_0001.LBL ...");
    EXPECT_EQ(WorkRow(8), "");
    EXPECT_EQ(dir_.Read("JOB_0001.LBL"), "an earlier label\r\n");
    EXPECT_FALSE(dir_.Exists("JOB_0001.$$$"));
  }
}

TEST_F(CreateLabelFileTest, DotOutsideTheFieldWritesTheFileButDoesNotArm) {
  title_test::Entry e;
  e.offset = "-1\r";  // the lowest dots at -4100 counts, -10250 data units
  Create(e);
  EXPECT_FALSE(s_.TitleOn);
  EXPECT_EQ(MessageRow(), " ** PG Error 9 : Title file [[13] Invalid data]");
  EXPECT_TRUE(EndsWith(dir_.Read("JOB_0001.LBL"), DefaultClosing));
  EXPECT_EQ(WorkRow(8), "   File contains 126 exposures");
}

// The header shows control characters as "?", so the comment line stays one
// line and a Ctrl-Z cannot end the file; the dots are those of the real codes.
TEST_F(CreateLabelFileTest, ControlCharactersInTheLabelKeepTheHeaderOneLine) {
  title_test::Entry e;
  e.title = "A\x1a\tB\r";
  Create(e);
  EXPECT_TRUE(s_.TitleOn);
  const std::string bytes = dir_.Read("JOB_0001.LBL");
  EXPECT_NE(bytes.find("\"++ Label          : A??B\r\n"), std::string::npos);
  const int records = ParseBack(dir_.File("JOB_0001.LBL"));
  EXPECT_EQ(records, s_.LabelExposures);
  EXPECT_GT(records, 2 * 20);  // the arrow and the circle add to A and B
}

// Read back with the range widened as the note asks, every record is taken
// without a format error; without the widening the parser clamps dots.
TEST_F(CreateLabelFileTest, ParserReadsTheFileBackOnceTheRangeIsWidened) {
  struct Case {
    const char* position;
    const char* reflect;
  };
  const Case cases[] = {{"\r", "\r"}, {"t", "\r"}, {"r", "y"}, {"l", "\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    host::ClearWindow();
    ResetLabelSettings(s_);
    XYRangePercent = 0;
    ComputeXYRange();
    title_test::Entry e;
    e.position = c.position;
    e.reflect = c.reflect;
    Create(e);
    ASSERT_TRUE(s_.TitleOn);
    ASSERT_EQ(s_.OversizePercent, 4);

    EXPECT_EQ(ParseBack(dir_.File("JOB_0001.LBL")), 126);
    EXPECT_GT(Counters.FormatErrors, 0);

    XYRangePercent = s_.OversizePercent;
    ComputeXYRange();
    EXPECT_EQ(ParseBack(dir_.File("JOB_0001.LBL")), 126);
    EXPECT_EQ(Counters.FormatErrors, 0);
    EXPECT_EQ(first_.H, 40);  // one dot spacing, 2 x pitch
    EXPECT_EQ(first_.W, 40);
    EXPECT_EQ(first_.A, 0);
  }
  EXPECT_EQ(first_.X, 16000 - -360);  // placement L: (R - Y, X) of the first dot
  EXPECT_EQ(first_.Y, 8980);
}

}  // namespace
