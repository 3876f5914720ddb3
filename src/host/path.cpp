// path.cpp - full-path expansion, path splitting and the network file system
// test that stands in for the remote-drive query.
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/dos.h"
#include "host/dos_internal.h"
#include "host/path_internal.h"

namespace host {

namespace {

// Room for the current directory joined with a long relative name before
// the result is cut to what a PathText holds.
using LongPath = Str<2 * PATH_MAX>;

}  // namespace

int ExpandPath(std::string_view path, PathText& full) {
  full.clear();
  // The joined text must never be cut on the way either.
  if (path.size() > PATH_MAX) return dos::PathNotFound;
  LongPath joined;
  if (path.empty() || path.front() != '/') {
    char cwd[PATH_MAX];
    // Without a readable current directory the name stays relative.
    char* got;
    do {
      got = dosimpl::Getcwd(cwd, sizeof cwd);
    } while (got == nullptr && dosimpl::CallAgain());
    if (got != nullptr) {
      joined = cwd;
      joined += '/';
    }
  }
  joined += path;

  // Lexical only: symbolic links are not followed, so ".." removes the
  // name written before it, as the operator reads the path.
  LongPath out;
  bool absolute = !joined.empty() && joined.front() == '/';
  std::string_view rest = joined.view();
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = (slash == std::string_view::npos) ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      std::string_view o = out.view();
      std::size_t cut = o.rfind('/');
      std::string_view last = o.substr(cut == std::string_view::npos ? 0 : cut + 1);
      if (!o.empty() && last != "..") {
        out.cut(cut == std::string_view::npos ? 0 : cut);
        continue;
      }
      if (absolute) continue;  // ".." of the root is the root
    }
    if (absolute || !out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) out = absolute ? "/" : ".";
  // A cut path would name another file (or an ancestor directory).
  if (out.size() > PathText::Capacity) return dos::PathNotFound;
  full = out.view();
  return dos::Ok;
}

PathText ExpandPath(std::string_view path) {
  PathText full;
  ExpandPath(path, full);
  return full;
}

void SplitPath(std::string_view path, PathText& dir, PathText& name, PathText& ext) {
  std::size_t slash = path.rfind('/');
  std::size_t base = (slash == std::string_view::npos) ? 0 : slash + 1;
  dir = path.substr(0, base);
  std::string_view file = path.substr(base);
  // A leading dot names a hidden file, not an extension.
  std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    name = file;
    ext = "";
  } else {
    name = file.substr(0, dot);
    ext = file.substr(dot);
  }
}

namespace dosimpl {

bool IsNetworkFsType(long magic, std::string_view fuseType) {
  switch (static_cast<unsigned long>(magic) & 0xFFFFFFFFul) {
    case 0x6969ul:      // NFS
    case 0x517Bul:      // SMB
    case 0xFF534D42ul:  // CIFS
    case 0xFE534D42ul:  // SMB2/3
    case 0x01021997ul:  // 9P
    case 0x5346414Ful:  // OpenAFS
    case 0x6B414653ul:  // kAFS
    case 0x00C36400ul:  // Ceph
    case 0x73757245ul:  // Coda
    case 0x564Cul:      // NCP
    case 0x0BD00BD0ul:  // Lustre
    case 0x47504653ul:  // GPFS
      return true;
    case 0x65735546ul: {  // FUSE: only the network file systems among them
      static constexpr std::string_view NetworkFuse[] = {
          "fuse.sshfs",  "fuse.rclone",   "fuse.s3fs",    "fuse.gcsfuse",
          "fuse.davfs",  "fuse.glusterfs", "fuse.ceph-fuse", "fuse.smbnetfs",
          "fuse.curlftpfs", "fuse.goofys", "fuse.juicefs", "fuse.cephfs"};
      for (std::string_view n : NetworkFuse)
        if (fuseType == n) return true;
      return false;
    }
    default:
      return false;
  }
}

bool MountInfoType(std::string_view line, std::string_view device, Str<63>& type) {
  // id parent major:minor root mountpoint options [optional...] - type source super
  int field = 0;
  bool afterDash = false;
  while (!line.empty()) {
    std::size_t end = line.find_first_of(" \n");
    std::string_view tok = line.substr(0, end);
    line = (end == std::string_view::npos) ? std::string_view{} : line.substr(end + 1);
    if (tok.empty()) continue;
    if (field == 2 && tok != device) return false;
    if (afterDash) {
      type = tok;
      return true;
    }
    if (field >= 6 && tok == "-") afterDash = true;
    ++field;
  }
  return false;
}

}  // namespace dosimpl

namespace {

// The file system type of a FUSE mount ("fuse.sshfs"), found in the mount
// table by the device number; empty when it is not listed.
Str<63> FuseTypeOf(dev_t dev) {
  Str<63> type;
  std::FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (f == nullptr) return type;
  char line[4096];
  char want[32];
  std::snprintf(want, sizeof want, "%u:%u", major(dev), minor(dev));
  bool lineStart = true;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // A line longer than the buffer comes in pieces; only its first is parsed.
    bool first = lineStart;
    lineStart = std::strchr(line, '\n') != nullptr;
    if (first && dosimpl::MountInfoType(line, want, type)) break;
  }
  std::fclose(f);
  return type;
}

}  // namespace

bool IsNetworkFileSystem(std::string_view path) {
  // A file that does not exist yet lies where its nearest existing parent is.
  PathText probe;
  if (ExpandPath(path, probe) != dos::Ok) return false;
  while (true) {
    char cpath[PathText::Capacity + 1];
    if (!dosimpl::CopyCString(probe.view(), cpath, sizeof cpath)) return false;
    struct statfs fs;
    int rc;
    do {
      rc = dosimpl::Statfs(cpath, &fs);
    } while (rc != 0 && dosimpl::CallAgain());
    if (rc == 0) {
      Str<63> fuse;
      if ((static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) == 0x65735546ul) {
        struct stat st;
        do {
          rc = dosimpl::Stat(cpath, &st);
        } while (rc != 0 && dosimpl::CallAgain());
        if (rc == 0) fuse = FuseTypeOf(st.st_dev);
      }
      return dosimpl::IsNetworkFsType(static_cast<long>(fs.f_type), fuse.view());
    }
    if (errno != ENOENT && errno != ENOTDIR) return false;
    std::size_t slash = probe.view().rfind('/');
    if (slash == std::string_view::npos || probe.view() == "/") return false;
    probe.cut(slash == 0 ? 1 : slash);
  }
}

}  // namespace host
