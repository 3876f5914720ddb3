// path_test.cpp - full paths, path splitting and the network file system test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos_fixture.h"
#include "host/dos.h"
#include "host/path_internal.h"

namespace {

std::string Cwd() {
  PathText d;
  EXPECT_EQ(host::GetCurrentDirectory(d), 0);
  return d.str();
}

// Expects an absolute path without a trailing slash. "/home/u" gives "/home", while "/home" has
// its only slash at 0 and gives "/" instead of an empty string.
std::string Parent(const std::string& p) {
  std::size_t s = p.rfind('/');
  return s == 0 ? "/" : p.substr(0, s);
}

TEST(ExpandPath, AbsoluteAndLexicallyNormalised) {
  const std::string cwd = Cwd();
  // Relative inputs are joined to the current directory; when that is the root, a separator would
  // make "//x" where "/x" is expected.
  const std::string sep = (cwd == "/") ? "" : "/";
  struct Case {
    std::string in, out;
  };
  // Normalising works on the text alone, and ".." at the root stays there. For
  // "/a/b/../../../c/./d/..", two steps up remove b and a, the third has nothing to remove, c is
  // added, "." is ignored, and d is added and removed again, leaving "/c".
  const Case cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c/", "/a/b/c"},
      {"//a///b", "/a/b"},
      {"/../x", "/x"},
      {"/a/..", "/"},
      {"/", "/"},
      {"/Masks/Pat1.DAT", "/Masks/Pat1.DAT"},  // case is kept
      {"/a/b/../../../c/./d/..", "/c"},
      {"pat1.dat", cwd + sep + "pat1.dat"},
      {"", cwd},
      {".", cwd},
      {"./sub/../x", cwd + sep + "x"},
      {"../x", Parent(cwd) + (Parent(cwd) == "/" ? "" : "/") + "x"},
      {"/a/*.*", "/a/*.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(host::ExpandPath(c.in).str(), c.out);
  }
}

// A cut path names another file, so a longer result is refused, never cut;
// 255 characters still fit.
TEST(ExpandPath, LongerThan255IsRefused) {
  PathText p;
  EXPECT_EQ(host::ExpandPath("/" + std::string(300, 'n'), p), host::dos::PathNotFound);
  EXPECT_TRUE(p.empty());
  // This overload returns no code, so an empty result is the caller's only sign of a refusal.
  EXPECT_TRUE(host::ExpandPath("/" + std::string(300, 'n')).empty());
  // Only the normalised result counts: ".." may bring it back under the limit.
  EXPECT_EQ(host::ExpandPath("/" + std::string(300, 'n') + "/../a", p), host::dos::Ok);
  EXPECT_EQ(p.str(), "/a");
  // The slash counts towards the limit: 1 + 254 is exactly 255, and the added "x" below makes 256.
  const std::string longest = "/" + std::string(254, 'n');
  EXPECT_EQ(host::ExpandPath(longest, p), host::dos::Ok);
  EXPECT_EQ(p.str(), longest);
  EXPECT_EQ(host::ExpandPath(longest + "x", p), host::dos::PathNotFound);
}

class PathFiles : public ScratchDir {};

// The link points to real/sub, so following it before going up would give "real". Dropping "link"
// as text gives the scratch directory itself.
TEST_F(PathFiles, SymbolicLinksAreNotFollowed) {
  std::filesystem::create_directories(dir_.File("real/sub"));
  std::filesystem::create_directory_symlink(dir_.File("real/sub"), dir_.File("link"));
  EXPECT_EQ(host::ExpandPath(dir_.File("link/..")).str(), dir_.Path());
}

TEST(SplitPath, DirectoryNameAndExtension) {
  struct Case {
    std::string in, dir, name, ext;
  };
  // In every row the three parts joined give the input back: the directory keeps its final slash
  // and the extension its dot. The last dot splits the name, as in "x.tar" and ".gz", but a dot
  // that starts the name does not, so ".hidden" has no extension.
  const Case cases[] = {
      {"/masks/pat1.dat", "/masks/", "pat1", ".dat"},
      {"/masks/JOB_0001.LBL", "/masks/", "JOB_0001", ".LBL"},
      {"name", "", "name", ""},
      {"/a/x.tar.gz", "/a/", "x.tar", ".gz"},
      {"/a/.hidden", "/a/", ".hidden", ""},
      {"/a/dir/", "/a/dir/", "", ""},
      {"/*.*", "/", "*", ".*"},
      {"file.", "", "file", "."},
      {"/", "/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    PathText dir, name, ext;
    host::SplitPath(c.in, dir, name, ext);
    EXPECT_EQ(dir.str(), c.dir);
    EXPECT_EQ(name.str(), c.name);
    EXPECT_EQ(ext.str(), c.ext);
  }
}

TEST(NetworkFileSystem, MagicNumbers) {
  struct Case {
    unsigned long magic;
    const char* fuse;
    bool network;
  };
  // The last four rows share one magic number, so there the type text decides. The gvfsd-fuse type
  // and an empty, unknown type both count as local.
  const Case cases[] = {
      {0x6969, "", true},              // NFS
      {0xFF534D42, "", true},          // CIFS
      {0xFE534D42, "", true},          // SMB2
      {0x517B, "", true},              // SMB
      {0x01021997, "", true},          // 9P
      {0x5346414F, "", true},          // AFS
      {0x00C36400, "", true},          // Ceph
      {0xEF53, "", false},             // ext4
      {0x01021994, "", false},         // tmpfs
      {0x9123683E, "", false},         // btrfs
      {0x65735546, "fuse.sshfs", true},
      {0x65735546, "fuse.rclone", true},
      {0x65735546, "fuse.gvfsd-fuse", false},
      {0x65735546, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magic);
    EXPECT_EQ(host::dosimpl::IsNetworkFsType(static_cast<long>(c.magic), c.fuse), c.network);
  }
}

TEST(NetworkFileSystem, FuseTypeFromTheMountTable) {
  struct Case {
    const char* line;
    const char* device;
    bool found;
    const char* type;
  };
  // The device is the third field and must match whole: "0:5" must not find "0:52". The number of
  // optional fields before the lone "-" varies from none to two here, so the type has to be found
  // from that dash and not by a fixed position.
  const Case cases[] = {
      {"61 30 0:52 / /mnt/remote rw,nosuid,nodev,relatime shared:33 - fuse.sshfs user@host:/data rw,user_id=0\n",
       "0:52", true, "fuse.sshfs"},
      {"62 30 0:53 / /mnt/x rw - fuse.rclone remote: rw\n", "0:53", true, "fuse.rclone"},  // no optional fields
      {"63 30 0:54 / /mnt/y rw master:1 shared:2 - fuse /dev/fuse rw\n", "0:54", true, "fuse"},
      {"61 30 0:52 / /mnt/remote rw shared:33 - fuse.sshfs h:/ rw\n", "0:5", false, ""},
      {"61 30 0:52 /", "0:52", false, ""},  // cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new string for each row keeps a type found earlier from showing up in a row that expects
    // none.
    Str<63> type;
    EXPECT_EQ(host::dosimpl::MountInfoType(c.line, c.device, type), c.found);
    EXPECT_EQ(type.str(), c.type);
  }
}

TEST_F(PathFiles, NetworkTestOfAMissingFileAsksItsParent) {
  // Whether the scratch directory is on a network depends on the machine, so its own answer is the
  // reference. Two levels of the path below are missing as well as the file, so the search has to
  // climb more than one step.
  const bool here = host::IsNetworkFileSystem(dir_.Path());
  EXPECT_EQ(host::IsNetworkFileSystem(dir_.File("no/such/KSL_1600.NET")), here);
  EXPECT_FALSE(host::IsNetworkFileSystem("/proc/self"));
}

}  // namespace
