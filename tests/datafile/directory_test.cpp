// directory_test.cpp - the directory listing, the spec prompt, the shown
// directory and the current directory against real directories.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/directory.h"
#include "datafile/screen_fixture.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "host/dos.h"
#include "state/job_state.h"
#include "support/screen_rows.h"

namespace {

using datafile_test::BreakSnapshot;
using datafile_test::BreakSnapshotRow;
using datafile_test::Breaks;
using datafile_test::ScreenFixture;
using test_support::MessageLine;
using test_support::Padded;
using test_support::WorkAreaRow;
namespace fs = std::filesystem;

// A work-area row holding up to three entries at columns 2, 18 and 34.
std::string EntryRow(std::vector<std::string> entries) {
  std::string row(59, ' ');
  for (std::size_t i = 0; i < entries.size(); ++i) row.replace(1 + 16 * i, entries[i].size(), entries[i]);
  return row;
}

std::string Name(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "f%02d", i);
  return buf;
}

class DirectoryTest : public ScreenFixture {
 protected:
  // f00..f{n-1}, a directory, a read-only file and a hidden file.
  void MakeFiles(int n) {
    for (int i = 0; i < n; ++i) dir_.Write(Name(i), "");
    fs::create_directory(dir_.File("sub"));
    dir_.Write("ro.txt", "");
    fs::permissions(dir_.File("ro.txt"), fs::perms::owner_write, fs::perm_options::remove);
    dir_.Write(".hidden", "");
  }
  std::string Here() const { return dir_.Path(); }
  // A message line as shown: cut before the region's last column.
  static std::string Shown(const std::string& text) { return Padded(text.substr(0, 58)); }
};

// 51 shown entries: 16 full rows, the page prompt, then the rest on the row
// the prompt stood on, once it is cleared.
TEST_F(DirectoryTest, PagedListingStopsAfterFortyEight) {
  MakeFiles(50);
  BreakSnapshotRow = 18;  // work-area row 17
  std::int16_t result = -1;
  ListDirectory("*.*", result, true);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Breaks, 1);  // one wait for a key
  EXPECT_EQ(BreakSnapshot.substr(1, 59), Padded("   -- Press any key to continue listing --"));
  for (int r = 1; r <= 16; ++r) {
    EXPECT_EQ(WorkAreaRow(r), EntryRow({Name(3 * r - 3), Name(3 * r - 2), Name(3 * r - 1)})) << r;
  }
  EXPECT_EQ(WorkAreaRow(17), EntryRow({Name(48), Name(49), "<sub>"}));
  EXPECT_EQ(WorkAreaRow(18), Padded(""));
  EXPECT_EQ(WorkAreaRow(19), Padded(""));
  EXPECT_EQ(host::CursorRow(), 19);
  EXPECT_EQ(host::CursorColumn(), 1);
}

TEST_F(DirectoryTest, ListingWithoutPauseAndAPartRow) {
  MakeFiles(3);
  host::PushKeys("k");
  std::int16_t result = -1;
  ListDirectory(Here() + "/*", result, false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(WorkAreaRow(1), EntryRow({"f00", "f01", "f02"}));
  EXPECT_EQ(WorkAreaRow(2), EntryRow({"<sub>"}));
  EXPECT_EQ(WorkAreaRow(3), Padded(""));
  EXPECT_EQ(host::CursorRow(), 3);
  EXPECT_TRUE(host::KeyAvailable());  // no wait took it
}

TEST_F(DirectoryTest, EntriesAreCutToFourteenAndShownSafely) {
  dir_.Write("abcdefghijklmnopq.txt", "");
  fs::create_directory(dir_.File("longdirectoryname"));
  dir_.Write("a\nb", "");
  dir_.Write("\x0c" "clear", "");
  dir_.Write("caf\xc3\xa9", "");
  std::int16_t result = -1;
  ListDirectory("*.*", result, false);
  // name order: "\x0c" "clear", "a\nb", "abc...", "caf\xc3\xa9", "longdirectoryname"
  EXPECT_EQ(host::RowText(2).substr(0, 48), "  ?clear          a?b             abcdefghijklmn");
  EXPECT_EQ(host::RowText(3).substr(0, 33), "  caf\xc3\xa9            <longdirectory");
  EXPECT_EQ(host::RowText(3).substr(33, 1), " ");
}

TEST_F(DirectoryTest, SpecsThatMatchNothing) {
  MakeFiles(2);
  struct Case {
    std::string spec;
    std::int16_t result;
    std::string line;
  };
  const Case cases[] = {
      {"*.xyz", 18, "   No matching files found "},
      {".h*", 18, "   No matching files found "},  // hidden only
      {"ro.txt", 0, ""},                           // found, but not listed: the final line end
      {"nosuch/*.*", 3, "   Invalid spec : '" + Here() + "/nosuch/*.*'"},
      {"f00/*.*", 3, "   Invalid spec : '" + Here() + "/f00/*.*'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    host::ResetScreen();
    regions_.Select(0);
    regions_.Select(1);
    host::MoveCursor(1, 1);
    std::int16_t result = -1;
    ListDirectory(c.spec, result, true);
    EXPECT_EQ(result, c.result);
    ExpectWorkArea({c.line});
  }
  EXPECT_EQ(Breaks, 0);
}

// A spec ending in "/" stands for the directory's contents, as a spec
// prompt answered "sub/" means; a spec whose path would be longer than 255
// characters is refused, never cut to an ancestor's and searched.
TEST_F(DirectoryTest, ASpecEndingInASlashListsTheDirectoryAndALongOneIsRefused) {
  fs::create_directory(dir_.File("sub"));
  dir_.Write("sub/inner.pat", "");
  dir_.Write("outer.pat", "");
  std::int16_t result = -1;
  ListDirectory("sub/", result, false);
  EXPECT_EQ(result, 0);
  ExpectWorkArea({" inner.pat"});

  PathText shown;
  ShowDirectory("sub/", shown);
  EXPECT_EQ(shown.str(), Here() + "/sub");
  ShowDirectory("../", shown);
  EXPECT_EQ(shown.str(), Here());

  // Typed, 200 letters above 127 are 400 bytes of UTF-8.
  std::string typed;
  for (int i = 0; i < 200; ++i) typed += "\xc3\xa9";
  host::PushKeys(typed + "\r");
  const SpecText asked = AskDirectorySpec();
  EXPECT_EQ(asked.size(), 400u);
  host::ResetScreen();
  regions_.Select(0);
  regions_.Select(1);
  host::MoveCursor(1, 1);
  ListDirectory(asked, result, false);
  EXPECT_EQ(result, 3);
  ExpectWorkArea({"   Invalid spec : [3] Path not found"});

  const std::string tooLong = std::string(300, 'x') + "/*.*";
  host::ResetScreen();
  regions_.Select(0);
  regions_.Select(1);
  host::MoveCursor(1, 1);
  ListDirectory(tooLong, result, false);
  EXPECT_EQ(result, 3);
  ExpectWorkArea({"   Invalid spec : [3] Path not found"});
  ShowDirectory(tooLong, shown);
  EXPECT_EQ(shown.str(), Here());
  PathText now;
  host::GetCurrentDirectory(now);
  EXPECT_EQ(now.str(), Here());
}

TEST_F(DirectoryTest, ShowDirectoryMakesTheSpecsDirectoryCurrent) {
  fs::create_directory(dir_.File("sub"));
  PathText shown;
  ShowDirectory("sub/*.pat", shown);
  EXPECT_EQ(shown.str(), Here() + "/sub");
  PathText now;
  host::GetCurrentDirectory(now);
  EXPECT_EQ(now.str(), Here() + "/sub");
  EXPECT_EQ(MessageLine(3), Shown(" Directory : " + Here() + "/sub"));
  EXPECT_EQ(regions_.Current, 1);

  ShowDirectory("../*.*", shown);
  EXPECT_EQ(shown.str(), Here());

  // A directory that cannot be entered: the real current one is shown.
  ShowDirectory("nosuch/*.*", shown);
  EXPECT_EQ(shown.str(), Here());
  EXPECT_EQ(MessageLine(3), Shown(" Directory : " + Here()));
}

TEST_F(DirectoryTest, RootDirectoryStaysRoot) {
  PathText shown;
  ShowDirectory("/*.*", shown);
  EXPECT_EQ(shown.str(), "/");
  EXPECT_EQ(MessageLine(3), Padded(" Directory : /"));
  ShowDirectory(std::string(shown.view()) + "/*.*", shown);  // as after the shell
  EXPECT_EQ(shown.str(), "/");
  host::PushKeys("\r");
  EXPECT_EQ(AskDirectorySpec().str(), "*.*");
  EXPECT_EQ(WorkAreaRow(1), Padded("Directory spec [/*.*] : "));
}

TEST_F(DirectoryTest, LongDirectoryStaysOnMessageLineThree) {
  const std::string deep(80, 'd');
  fs::create_directory(dir_.File(deep));
  PathText shown;
  ShowDirectory(deep + "/*.*", shown);
  EXPECT_EQ(shown.str(), Here() + "/" + deep);
  EXPECT_EQ(MessageLine(3), Shown(" Directory : " + Here() + "/" + deep));
  EXPECT_EQ(MessageLine(1), Padded(""));  // nothing scrolled up
}

TEST_F(DirectoryTest, SpecPromptTakesTheTypedSpec) {
  host::PushKeys("sub/*.pat\r");
  EXPECT_EQ(AskDirectorySpec().str(), "sub/*.pat");
  ExpectWorkArea({"Directory spec [" + Here() + "/*.*] : sub/*.pat"});
}

TEST_F(DirectoryTest, CurrentAndChangeDirectory) {
  fs::create_directory(dir_.File("gone"));
  PathText dir = std::string_view(Here() + "/gone");
  ChangeDirectory(dir);
  EXPECT_EQ(dir.str(), Here() + "/gone");
  PathText bad = "nosuch";
  ChangeDirectory(bad);
  EXPECT_EQ(bad.str(), Here() + "/gone");
  fs::remove(dir_.File("gone"));
  PathText current;
  CurrentDirectory(current);
  EXPECT_EQ(current.str(), ".");
}

TEST_F(DirectoryTest, LocalDirectoryIsNoNetworkDrive) { EXPECT_FALSE(IsNetworkDrive(Here())); }

}  // namespace
