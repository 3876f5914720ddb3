// dir.cpp - directory search with DOS wildcards and attributes, and the
// current directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "host/dir_match.h"
#include "host/dos.h"
#include "host/dos_internal.h"
#include "host/runtime.h"

namespace host {

namespace dosimpl {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Plain glob of pattern and name with the DOS "?": matched from the ends
// backwards, so each pair of positions is looked at once.
bool Glob(std::string_view p, std::string_view n) {
  constexpr std::size_t Max = 256;
  if (p.size() >= Max || n.size() >= Max) return false;
  bool next[Max + 1];  // row i+1 of the table; row i is built in `cur`
  bool cur[Max + 1];
  for (std::size_t j = 0; j <= n.size(); ++j) next[j] = (j == n.size());
  for (std::size_t i = p.size(); i-- > 0;) {
    char c = p[i];
    for (std::size_t j = n.size() + 1; j-- > 0;) {
      bool more = j < n.size();
      bool m;
      if (c == '*') {
        m = next[j] || (more && cur[j + 1]);
      } else if (c == '?') {
        bool one = more && n[j] != '.' && next[j + 1];
        bool none = (!more || n[j] == '.') && next[j];
        m = one || none;
      } else {
        m = more && Lower(c) == Lower(n[j]) && next[j + 1];
      }
      cur[j] = m;
    }
    std::copy(cur, cur + n.size() + 1, next);
  }
  return next[0];
}

}  // namespace

bool MatchesDosWildcard(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  bool hasDot = name.find('.') != std::string_view::npos;
  if (pattern.size() > 1 && pattern.back() == '.' && pattern.find_first_not_of('.') != std::string_view::npos) {
    return !hasDot && Glob(pattern.substr(0, pattern.size() - 1), name);
  }
  if (Glob(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && !hasDot) {
    return Glob(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

}  // namespace dosimpl

namespace {

std::uint8_t AttributesOf(int dirFd, const char* name) {
  struct stat st;
  std::uint8_t a = 0;
  // Links are followed, so a link to a data file lists as that file; a
  // dangling one is neither file nor directory.
  if (dosimpl::Fstatat(dirFd, name, &st, 0) != 0 && dosimpl::Fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return attr::System;
  }
  if (S_ISDIR(st.st_mode)) {
    a |= attr::Directory;
  } else if (S_ISREG(st.st_mode)) {
    a |= attr::Archive;
  } else {
    a |= attr::System;
  }
  if ((st.st_mode & S_IWUSR) == 0) a |= attr::ReadOnly;
  if (name[0] == '.') a |= attr::Hidden;
  return a;
}

struct Entry {
  PathText name;
  std::uint8_t attributes;
};

}  // namespace

int FindFirst(std::string_view spec, std::uint8_t searchAttr, SearchRec& rec) {
  rec.matches.clear();
  rec.matchAttributes.clear();
  rec.next = 0;
  rec.name.clear();
  rec.attributes = 0;

  std::size_t slash = spec.rfind('/');
  std::string_view dirPart = ".";
  std::string_view pattern = spec;
  if (slash != std::string_view::npos) {
    dirPart = (slash == 0) ? std::string_view("/") : spec.substr(0, slash);
    pattern = spec.substr(slash + 1);
  }
  if (pattern.empty()) pattern = "*.*";  // "dir/" lists the directory

  char cdir[PATH_MAX];
  if (!dosimpl::CopyCString(dirPart, cdir, sizeof cdir)) return dos::PathNotFound;
  if (dosimpl::CallsRefused()) return dosimpl::Interrupted;
  DIR* d;
  do {
    d = dosimpl::Opendir(cdir);
  } while (d == nullptr && dosimpl::CallAgain());
  if (d == nullptr) {
    int err = errno;
    return (err == ENOENT || err == ENOTDIR) ? dos::PathNotFound : DosCode(err);
  }
  // Hidden, system and directory entries come only when asked for; read-only
  // and archived ones always.
  const std::uint8_t special = attr::Hidden | attr::System | attr::Directory;
  std::vector<Entry> found;
  char entry[256];
  bool left = false;  // a read of the directory that did not answer was left
  for (;;) {
    const int got = dosimpl::Readdir(d, entry);
    if (got < 0 && dosimpl::CallAgain()) continue;
    left = got < 0 && errno == ETIMEDOUT;
    if (got <= 0) break;
    // Between entries a termination signal is taken: a listing of a share
    // that stops answering must not hold the program.
    TakePendingSignal();
    std::string_view name = entry;
    if (name.size() > PathText::Capacity) continue;
    if (!dosimpl::MatchesDosWildcard(pattern, name)) continue;
    std::uint8_t a = AttributesOf(::dirfd(d), entry);
    if ((a & special & ~searchAttr) != 0) continue;
    found.push_back(Entry{PathText(name), a});
  }
  // The call that was left still reads the directory's stream: it keeps it.
  if (!left) dosimpl::Closedir(d);
  std::sort(found.begin(), found.end(),
            [](const Entry& x, const Entry& y) { return x.name.view() < y.name.view(); });
  rec.matches.reserve(found.size());
  rec.matchAttributes.reserve(found.size());
  for (const Entry& e : found) {
    rec.matches.push_back(e.name);
    rec.matchAttributes.push_back(e.attributes);
  }
  return FindNext(rec);
}

int FindNext(SearchRec& rec) {
  if (rec.next >= rec.matches.size()) return dos::NoMoreFiles;
  rec.name = rec.matches[rec.next];
  rec.attributes = rec.next < rec.matchAttributes.size() ? rec.matchAttributes[rec.next] : 0;
  ++rec.next;
  return dos::Ok;
}

int GetCurrentDirectory(PathText& dir) {
  char cwd[PATH_MAX];
  char* got;
  do {
    got = dosimpl::Getcwd(cwd, sizeof cwd);
  } while (got == nullptr && dosimpl::CallAgain());
  if (got == nullptr) return errno == ERANGE ? dos::PathNotFound : DosCode(errno);
  std::string_view s = cwd;
  // A cut path would name another directory.
  if (s.size() > PathText::Capacity) return dos::PathNotFound;
  dir = s;
  return dos::Ok;
}

int ChangeDirectory(std::string_view dir) {
  char cdir[PATH_MAX];
  if (!dosimpl::CopyCString(dir, cdir, sizeof cdir)) return dos::PathNotFound;
  int rc;
  do {
    rc = dosimpl::Chdir(cdir);
  } while (rc != 0 && dosimpl::CallAgain());
  if (rc == 0) return dos::Ok;
  int err = errno;
  // A directory that is not there is a path not found, as DOS said it.
  return err == ENOENT ? dos::PathNotFound : DosCode(err);
}

int CheckPlainFile(std::string_view path) {
  char cpath[PathText::Capacity + 1];
  if (!dosimpl::CopyCString(path, cpath, sizeof cpath)) return dos::PathNotFound;
  if (dosimpl::CallsRefused()) return dosimpl::Interrupted;
  struct stat st;
  int rc;
  do {
    rc = dosimpl::Stat(cpath, &st);
  } while (rc != 0 && dosimpl::CallAgain());
  if (rc != 0) return dos::Ok;  // the open says what is missing or in the way
  return S_ISREG(st.st_mode) ? dos::Ok : dos::AccessDenied;
}

int RenameFile(std::string_view from, std::string_view to) {
  char cfrom[PathText::Capacity + 1];
  char cto[PathText::Capacity + 1];
  if (!dosimpl::CopyCString(from, cfrom, sizeof cfrom) || !dosimpl::CopyCString(to, cto, sizeof cto)) {
    return dos::PathNotFound;
  }
  if (dosimpl::CallsRefused()) return dosimpl::Interrupted;
  int rc;
  do {
    rc = dosimpl::Rename(cfrom, cto);
  } while (rc != 0 && dosimpl::CallAgain());
  return rc == 0 ? dos::Ok : DosCode(errno, true);
}

int EraseFile(std::string_view path) {
  char cpath[PathText::Capacity + 1];
  if (!dosimpl::CopyCString(path, cpath, sizeof cpath)) return dos::PathNotFound;
  if (dosimpl::CallsRefused()) return dosimpl::Interrupted;
  int rc;
  do {
    rc = dosimpl::Unlink(cpath);
  } while (rc != 0 && dosimpl::CallAgain());
  return rc == 0 ? dos::Ok : DosCode(errno, true);
}

}  // namespace host
