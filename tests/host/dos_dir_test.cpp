// dos_dir_test.cpp - DOS wildcards, directory search with attributes in name
// order, and the current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dos_fixture.h"
#include "host/dir_match.h"
#include "host/dos.h"

namespace {

namespace attr = host::attr;
namespace fs = std::filesystem;

// One table row pairs a pattern with a name and the expected verdict. The rows fix rules that pull
// against each other: "*" may run across dots, so "*.DAT" takes "x.y.DAT", yet the dot in the
// pattern is still required there, so plain "DAT" fails. In "PAT.*" the dot may instead match the
// end of the name, which lets "PAT" through but not "PATX".
TEST(DosWildcard, Matches) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "PAT1.DAT", true},
      {"*.*", "README", true},  // with or without a dot
      {"*.*", ".profile", true},
      {"*", "a.b.c", true},
      {"*.DAT", "PAT1.DAT", true},
      {"*.DAT", "pat1.dat", true},  // letters without regard to case
      {"*.DAT", "x.y.DAT", true},
      {"*.DAT", "PAT1.DATA", false},
      {"*.DAT", "DAT", false},
      {"PAT?.DAT", "PAT1.DAT", true},
      {"PAT?.DAT", "PAT.DAT", true},  // "?" may match nothing before the dot
      {"PAT?.DAT", "PAT12.DAT", false},
      {"PAT?.DAT", "PAT..DAT", false},  // "?" never matches the dot
      {"JOB_????.LBL", "JOB_0001.LBL", true},
      {"JOB_????.LBL", "JOB_00001.LBL", false},
      {"PAT??", "PAT", true},
      {"PAT.*", "PAT", true},  // no extension
      {"PAT.*", "PAT.DAT", true},
      {"PAT.*", "PATX", false},
      {"*.", "README", true},  // names without an extension only
      {"*.", "a.b", false},
      {"a*z", "abcz", true},
      {"a*z", "a.z", true},
      {"a*z", "abc", false},
      {"*1*", "PAT1.DAT", true},
      {"KESTREL.LOG", "kestrel.log", true},
      {"KESTREL.LOG", "KESTREL.LOGX", false},
  };
  for (const Case& c : cases) {
    // All rows share one expectation, so the trace is what tells which pattern and name failed.
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(host::dosimpl::MatchesDosWildcard(c.pattern, c.name), c.match);
  }
}

// Fills the scratch directory with one entry for each kind the search must tell apart: plain,
// read-only, hidden, directory, dangling link and link to a file. The names mix upper and lower
// case so that the sort order shows in the results.
class DirectorySearch : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    dir_.Write("b.dat", "");
    dir_.Write("a.dat", "");
    dir_.Write("C.DAT", "");
    dir_.Write("notes.txt", "");
    dir_.Write("readonly.dat", "");
    // Leaves no write permission for anyone; the search is expected to report this as the ReadOnly
    // attribute.
    fs::permissions(dir_.File("readonly.dat"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    dir_.Write(".hidden.dat", "");
    fs::create_directory(dir_.File("sub"));
    // Neither file nor directory:
    fs::create_symlink(dir_.File("missing"), dir_.File("dangling.dat"));
    // A link whose target exists is expected to be listed like an ordinary file, with Archive
    // only.
    fs::create_symlink(dir_.File("a.dat"), dir_.File("link.dat"));
  }

  using Found = std::vector<std::pair<std::string, int>>;
  // Runs a whole search and returns the names and attributes in the order found. The result of
  // FindFirst goes out through code, so a caller can tell an empty search from one that found
  // something.
  Found Search(const std::string& spec, std::uint8_t searchAttr, int& code) {
    host::SearchRec rec;
    Found found;
    code = host::FindFirst(spec, searchAttr, rec);
    int first = code;
    // The guard ends a search that never finishes: after 100 entries code is still 0 and the check
    // below fails instead of the test hanging.
    for (int guard = 0; code == 0 && guard < 100; ++guard) {
      found.emplace_back(rec.name.str(), rec.attributes);
      code = host::FindNext(rec);
    }
    // This also holds when FindFirst itself finds nothing, so specs expected to give PathNotFound
    // must call FindFirst directly.
    EXPECT_EQ(code, host::dos::NoMoreFiles);
    EXPECT_EQ(host::FindNext(rec), host::dos::NoMoreFiles);  // and stays so
    code = first;
    return found;
  }
};

TEST_F(DirectorySearch, NameOrderAndAttributes) {
  int code;
  const std::uint8_t listing = attr::Archive | attr::Directory | attr::ReadOnly;  // 31h
  // Order is by character code, not alphabetical without case: "C" (43h) comes before "a" (61h).
  // The dot entries and the dangling link are absent because the mask has neither Hidden nor
  // System.
  EXPECT_EQ(Search(dir_.File("*.*"), listing, code), (Found{{"C.DAT", attr::Archive},
                                                      {"a.dat", attr::Archive},
                                                      {"b.dat", attr::Archive},
                                                      {"link.dat", attr::Archive},
                                                      {"notes.txt", attr::Archive},
                                                      {"readonly.dat", attr::Archive | attr::ReadOnly},
                                                      {"sub", attr::Directory}}));
  EXPECT_EQ(code, 0);

  // Hidden and system entries only when asked for; directories too.
  const std::uint8_t all = listing | attr::Hidden | attr::System;
  EXPECT_EQ(Search(dir_.File(".*"), all, code), (Found{{".", attr::Directory | attr::Hidden},
                                                  {"..", attr::Directory | attr::Hidden},
                                                  {".hidden.dat", attr::Archive | attr::Hidden}}));
  EXPECT_EQ(Search(dir_.File("d*.dat"), all, code), (Found{{"dangling.dat", attr::System}}));
  // A mask of 0 still returns plain and read-only files, so Archive and ReadOnly do not filter;
  // ".hidden.dat" and "dangling.dat" match the pattern but are left out.
  EXPECT_EQ(Search(dir_.File("*.dat"), 0, code), (Found{{"C.DAT", attr::Archive},
                                                   {"a.dat", attr::Archive},
                                                   {"b.dat", attr::Archive},
                                                   {"link.dat", attr::Archive},
                                                   {"readonly.dat", attr::Archive | attr::ReadOnly}}));
}

TEST_F(DirectorySearch, NothingMatchesOrNoDirectory) {
  int code;
  host::SearchRec rec;
  // An existing directory without a match differs from a path that cannot be searched, whether a
  // part is missing or is a file.
  EXPECT_EQ(host::FindFirst(dir_.File("*.xyz"), 0x31, rec), host::dos::NoMoreFiles);
  EXPECT_EQ(host::FindFirst(dir_.File("nosuch/*.*"), 0x31, rec), host::dos::PathNotFound);
  EXPECT_EQ(host::FindFirst(dir_.File("a.dat/*.*"), 0x31, rec), host::dos::PathNotFound);
  // A directory with a trailing separator lists its contents.
  EXPECT_EQ(Search(dir_.File("sub/"), 0x31, code), Found{});
  // "sub" is still empty here, and its "." and ".." entries are hidden, which 31h does not ask
  // for.
  EXPECT_EQ(code, host::dos::NoMoreFiles);
  dir_.Write("sub/inner.dat", "");
  EXPECT_EQ(Search(dir_.File("sub/"), 0x31, code), (Found{{"inner.dat", attr::Archive}}));
}

TEST_F(DirectorySearch, CurrentDirectoryGetAndChange) {
  // The current directory belongs to the whole process, so it is saved here and put back at the
  // end for the tests that follow.
  PathText start;
  ASSERT_EQ(host::GetCurrentDirectory(start), 0);
  // Links in the scratch path are resolved first, so that the text can be compared with the
  // current directory reported later.
  const std::string real = fs::canonical(dir_.Path()).string();

  EXPECT_EQ(host::ChangeDirectory(real + "/sub"), 0);
  PathText now;
  ASSERT_EQ(host::GetCurrentDirectory(now), 0);
  EXPECT_EQ(now.str(), real + "/sub");
  int code;
  EXPECT_EQ(Search("*.*", 0x31, code), Found{});  // a bare pattern searches here
  EXPECT_EQ(host::ChangeDirectory(".."), 0);
  EXPECT_EQ(Search("b*", 0x31, code), (Found{{"b.dat", attr::Archive}}));

  EXPECT_EQ(host::ChangeDirectory(real + "/nosuch"), host::dos::PathNotFound);
  EXPECT_EQ(host::ChangeDirectory(real + "/a.dat"), host::dos::PathNotFound);
  ASSERT_EQ(host::GetCurrentDirectory(now), 0);
  EXPECT_EQ(now.str(), real);  // unchanged by the failures

  ASSERT_EQ(host::ChangeDirectory(start), 0);
}

}  // namespace
