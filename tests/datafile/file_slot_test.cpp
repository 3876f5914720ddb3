// file_slot_test.cpp - opening and closing slots, and the operator's file prompt.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "datafile/file_slot.h"
#include "datafile/screen_fixture.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "state/job_state.h"
#include "support/repeat.h"
#include "support/screen_rows.h"

namespace {

using datafile_test::Breaks;
using datafile_test::ScreenFixture;
using test_support::MessageLine;
using test_support::Padded;
using test_support::Repeat;
using test_support::WorkAreaRow;

class FileSlotTest : public ScreenFixture {
 protected:
  void TearDown() override {
    if (slot_.File.IsOpen()) slot_.File.Close();
    ScreenFixture::TearDown();
  }
  std::string ReadFirstLine() {
    Text line;
    slot_.File.ReadLine(line);
    return line.str();
  }
  FileSlot slot_;
};

TEST_F(FileSlotTest, InitKeepsTheModeAndClearsTheRest) {
  slot_.Mode = 'A';
  slot_.IsOpen = true;
  slot_.ErrorCode = 5;
  slot_.ErrorText = "[5] File access denied";
  InitFileSlot(slot_, std::string(300, 'n'));
  EXPECT_EQ(slot_.Mode, 'A');
  EXPECT_EQ(slot_.Name.str(), std::string(255, 'n'));
  EXPECT_FALSE(slot_.IsOpen);
  EXPECT_EQ(slot_.ErrorCode, 0);
  EXPECT_TRUE(slot_.ErrorText.empty());
}

TEST_F(FileSlotTest, OpenByModeRecordsTheResult) {
  dir_.Write("there.pat", "X1;\r\n");
  std::filesystem::create_directory(dir_.File("adir"));
  struct Case {
    const char* name;
    char mode;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"there.pat", 'I', 0, "older text"},
      {"missing.pat", 'I', 2, "[2] File not found"},
      {"missing.pat", 'A', 2, "[2] File not found"},
      {"nodir/new.pat", 'O', 2, "[2] File not found"},
      {"there.pat/new.pat", 'O', 3, "[3] Path not found"},
      {"adir", 'I', 5, "[5] File access denied"},
      {"new.log", 'O', 0, "older text"},
      {"there.pat", 'A', 0, "older text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mode);
    InitFileSlot(slot_, c.name);
    slot_.ErrorText = "older text";
    slot_.Mode = c.mode;
    OpenFileSlot(slot_);
    EXPECT_EQ(slot_.ErrorCode, c.code);
    EXPECT_EQ(slot_.IsOpen, c.code == 0);
    EXPECT_EQ(slot_.ErrorText.str(), c.text);
    CloseFileSlot(slot_);
  }
  EXPECT_TRUE(std::filesystem::exists(dir_.File("new.log")));
}

TEST_F(FileSlotTest, CloseRecordsTheResultOnlyWhenOpen) {
  InitFileSlot(slot_, "missing.pat");
  slot_.ErrorCode = 7;
  slot_.ErrorText = "kept";
  CloseFileSlot(slot_);
  EXPECT_EQ(slot_.ErrorCode, 7);
  EXPECT_EQ(slot_.ErrorText.str(), "kept");

  InitFileSlot(slot_, "new.log");
  slot_.Mode = 'O';
  OpenFileSlot(slot_);
  CloseFileSlot(slot_);
  EXPECT_FALSE(slot_.IsOpen);
  EXPECT_EQ(slot_.ErrorCode, 0);
  EXPECT_EQ(slot_.ErrorText.str(), "[0] No errors");

  OpenFileSlot(slot_);
  host::InjectFault(host::FaultOp::Close, 29);
  CloseFileSlot(slot_);
  EXPECT_FALSE(slot_.IsOpen);
  EXPECT_EQ(slot_.ErrorCode, 29);
  EXPECT_EQ(slot_.ErrorText.str(), "[29] Write fault");
  EXPECT_FALSE(slot_.File.IsOpen());
}

TEST_F(FileSlotTest, SelectWithANameOpensWithoutAsking) {
  dir_.Write("a.pat", "A;\r\n");
  dir_.Write("b.pat", "B;\r\n");
  InitFileSlot(slot_, "a.pat");
  SelectFileSlot(slot_);
  ASSERT_TRUE(slot_.IsOpen);
  // Selecting again lets go of the first file.
  slot_.Name = "b.pat";
  SelectFileSlot(slot_);
  EXPECT_TRUE(slot_.IsOpen);
  EXPECT_EQ(ReadFirstLine(), "B;");
  slot_.Name = "missing.pat";
  SelectFileSlot(slot_);
  EXPECT_FALSE(slot_.IsOpen);
  EXPECT_EQ(slot_.ErrorCode, 2);
  EXPECT_EQ(WorkAreaRow(1), Padded(""));
  EXPECT_EQ(Breaks, 0);
}

// The prompt stands where the cursor stood; a failed name is reported on
// message line 1 and asked for again at the same place.
TEST_F(FileSlotTest, PromptAsksAgainAfterAFailedOpen) {
  dir_.Write("data.pat", "X1;\r\n");
  host::WriteText("*> ");
  host::PushKeys("nosuch.pat\r");
  host::PushKeys("Dir\r");
  host::PushKeys("data.pat\r");
  InitFileSlot(slot_, "?");
  SelectFileSlot(slot_);
  EXPECT_TRUE(slot_.IsOpen);
  EXPECT_EQ(slot_.ErrorCode, 0);
  // Held as its full path: the file counted, shown, logged and run is the
  // one named here.
  EXPECT_EQ(slot_.Name.str(), dir_.File("data.pat"));
  EXPECT_EQ(WorkAreaRow(1), Padded("*> Filename : data.pat"));
  EXPECT_EQ(WorkAreaRow(2), Padded(""));
  EXPECT_EQ(MessageLine(1), Padded(" ** TF Error : [2] File not found"));
  EXPECT_EQ(ReadFirstLine(), "X1;");
  EXPECT_EQ(Breaks, 0);
}

TEST_F(FileSlotTest, EnterAloneCancels) {
  InitFileSlot(slot_, "?");
  slot_.ErrorText = "[5] File access denied";
  host::PushKeys("\r");
  SelectFileSlot(slot_);
  EXPECT_FALSE(slot_.IsOpen);
  EXPECT_EQ(slot_.ErrorCode, 2);
  EXPECT_EQ(slot_.ErrorText.str(), "[5] File access denied");
  EXPECT_FALSE(slot_.File.IsOpen());
  EXPECT_EQ(MessageLine(1), Padded(""));
}

// "dir" lists the current directory after the spec prompt and asks for the
// name again below the listing, in the prompt's column.
TEST_F(FileSlotTest, DirAtThePromptListsAndAsksBelow) {
  dir_.Write("a.pat", "A;\r\n");
  dir_.Write("b.pat", "B;\r\n");
  std::filesystem::create_directory(dir_.File("sub"));
  host::WriteText("*> ");
  for (const char* keys : {"dir\r", "\r", "DIR\r", "*.pat\r", "b.pat\r"}) host::PushKeys(keys);
  InitFileSlot(slot_, "?");
  SelectFileSlot(slot_);
  EXPECT_TRUE(slot_.IsOpen);
  const std::string here = dir_.Path();
  ExpectWorkArea({
      "*> Filename : dir",
      " Directory spec [" + here + "/*.*] : ",
      " a.pat           b.pat           <sub>",
      "",
      "",
      "   Filename : DIR",
      " Directory spec [" + here + "/*.*] : *.pat",
      " a.pat           b.pat",
      "",
      "   Filename : b.pat",
  });
  PathText now;
  host::GetCurrentDirectory(now);
  EXPECT_EQ(now.str(), here);
  EXPECT_EQ(ReadFirstLine(), "B;");
}

// A name typed with letters above 127 (code page 437 on the screen) opens the
// file of that UTF-8 name.
TEST_F(FileSlotTest, TypedNameWithAccentsOpensItsFile) {
  dir_.Write("caf\xc3\xa9.pat", "C;\r\n");
  host::PushKeys("caf\xc3\xa9.pat\r");
  InitFileSlot(slot_, "?");
  SelectFileSlot(slot_);
  EXPECT_TRUE(slot_.IsOpen);
  EXPECT_EQ(slot_.Name.str(), dir_.File("caf\xc3\xa9.pat"));
  EXPECT_EQ(host::RowText(2).substr(0, 25), " Filename : caf\xc3\xa9.pat    ");
}

}  // namespace

// What is not a regular file is refused before it is opened, so a FIFO
// nobody writes or a device never holds the prompt; a name whose path would
// be longer than 255 characters is refused, not cut to another file's.
TEST_F(FileSlotTest, OnlyARegularFileOfAPathThatFitsIsOpened) {
  ASSERT_EQ(mkfifo(dir_.File("pipe").c_str(), 0600), 0);
  dir_.Write("plain.pat", "X1;\r\n");
  // Deep enough that a 40-character name makes the path 295 characters long.
  std::string deep = dir_.Path();
  while (deep.size() < 254) deep += "/" + std::string(std::min<std::size_t>(60, 253 - deep.size()), 'd');
  std::filesystem::create_directories(deep);
  const std::string name40(40, 'n');
  test_support::WriteAll(deep + "/" + name40, "X1;\r\n");
  struct Case {
    std::string typed;
    const char* message;
  } cases[] = {
      {"pipe", " ** TF Error : [5] File access denied (not a file)"},
      {"/dev/zero", " ** TF Error : [5] File access denied (not a file)"},
      {"/dev/null", " ** TF Error : [5] File access denied (not a file)"},
      // A path through a file is no name too long: the open tells what it is.
      {"plain.pat/x.pat", " ** TF Error : [3] Path not found"},
      {deep.substr(dir_.Path().size() + 1) + "/" + name40, " ** TF Error : [3] Path not found (longer than 255)"},
      // 200 letters of code page 437 above 127 are 400 bytes of UTF-8.
      {Repeat("\xc3\xa9", 200), " ** TF Error : [3] Path not found (longer than 255)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 40));
    test_support::StartWorkingScreen(regions_);
    host::PushKeys(c.typed + "\r");
    host::PushKeys("\r");  // then cancelled
    InitFileSlot(slot_, "?");
    SelectFileSlot(slot_);
    EXPECT_FALSE(slot_.IsOpen);
    EXPECT_FALSE(slot_.File.IsOpen());
    EXPECT_EQ(MessageLine(1), Padded(c.message));
    EXPECT_EQ(Breaks, 0);
  }
}
