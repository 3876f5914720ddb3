// tool_files.h - the files of the designer tools: which file a name leads to,
// a whole input read within a size limit, and an output that never destroys
// what its name stands for.
//
// An output named by the user is written one of two ways. A regular file
// (or a name not yet taken) gets a temporary beside it, NAME.XXXXXXXX.part,
// that replaces it by a rename once complete, so a failed or interrupted
// run leaves the old file as it was; the temporary is removed at every
// other ending, a termination signal included. Anything else that exists (a
// FIFO, a terminal, /dev/null) is written where it stands and never
// replaced. A symbolic link is followed and the file it leads to is
// written the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

// The file a name leads to (symbolic links followed), by device and inode.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0, inode = 0;
  bool SameFile(const FileIdentity& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};
FileIdentity IdentityOf(const std::string& path);

// A whole input file in memory.
struct InputFile {
  std::vector<std::uint8_t> bytes;
  FileIdentity identity;
  bool regular = false;   // a regular file (else read as a stream)
  bool too_big = false;   // larger than the limit: see ReadInputFile
  std::uint64_t size = 0; // a regular file's size; for a stream the bytes it gave
  std::string error;      // why it could not be read ("is a directory", the system's text)
};

// Reads `path` whole. A regular file larger than `max_bytes` is refused by
// its size before anything is read; a FIFO, pipe or device is read as a
// stream and refused once it gives more than `max_bytes`. Either way
// too_big is set and no bytes are kept. A directory is refused. When
// `accept_start` is given it sees the first `start_size` bytes (fewer at an
// early end) and may turn them down: the read stops there and returns what
// it has, so a stream that cannot be what the caller reads (/dev/zero, say)
// is not read to its limit. False with `error` when it could not be read.
bool ReadInputFile(const std::string& path, std::uint64_t max_bytes, InputFile& in,
                   bool (*accept_start)(const std::uint8_t* bytes, std::size_t size) = nullptr,
                   std::size_t start_size = 0);
// The same of a descriptor already open, from where it stands; left open.
bool ReadInputDescriptor(int fd, std::uint64_t max_bytes, InputFile& in,
                         bool (*accept_start)(const std::uint8_t* bytes, std::size_t size) = nullptr,
                         std::size_t start_size = 0);

// A file made under a fresh name beside another, NEAR.XXXXXXXX.part, and
// removed again by the destructor, by Remove, and at a termination signal
// (SIGTERM, SIGHUP, SIGINT and every other signal that ends a process, the
// signal's own ending following), unless it was renamed over its target.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates it (never an existing file) and opens it for writing; `mode`
  // are its permission bits (the umask applies when `exact_mode` is false).
  std::FILE* Create(const std::string& near, unsigned mode, bool exact_mode, std::string& error);
  const std::string& Path() const { return path_; }
  // Closes the stream Create gave (if still open), flushed to the disk.
  bool Close(std::string& error);
  // Closes it and puts it in place of `target`.
  bool RenameOver(const std::string& target, std::string& error);
  void Remove();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  int slot_ = -1;  // its entry in the table the signal handler removes
};

// The output file a user named; see the top of this file.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Finds what `name` stands for, before anything is read or written. False
  // with `error` for a directory, a block device, a socket, a loop of
  // links, or a new name in a directory that does not exist.
  bool Resolve(const std::string& name, std::string& error);
  // The existing file written in the end (exists false for a new name).
  const FileIdentity& Identity() const { return identity_; }
  // Where the name leads (links followed).
  const std::string& Target() const { return target_; }
  // An existing FIFO or character device: written where it stands.
  bool InPlace() const { return in_place_; }

  // Opens for writing: the temporary beside the target (with the mode of
  // the file it replaces), or the target itself in place.
  std::FILE* Open(std::string& error);
  // Closes the stream; the temporary replaces the target. False with
  // `error` when a write, the close or the rename failed (the temporary is
  // then removed and the target untouched).
  bool Commit(std::string& error);

 private:
  std::string target_;
  FileIdentity identity_;
  bool in_place_ = false;
  unsigned mode_ = 0666;
  bool exact_mode_ = false;
  std::FILE* direct_ = nullptr;  // the in-place stream
  TemporaryFile temporary_;
};

}  // namespace host
