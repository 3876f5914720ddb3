// dos.h - the disk operating system stand-in: text and record files, locks,
// paths, directory search, environment, shell, clock. Every operation leaves a
// DOS result code (0 = success); errno is mapped by DosCode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/str.h"

namespace host {

// DOS codes used by the system.
namespace dos {
constexpr int Ok = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;
constexpr int NoMoreFiles = 18;
constexpr int SharingViolation = 32;
constexpr int LockViolation = 33;
constexpr int DiskFull = 101;
constexpr int FileNotOpen = 103;
constexpr int FileNotOpenForInput = 104;
constexpr int FileNotOpenForOutput = 105;
constexpr int GeneralFailure = 31;
}  // namespace dos

// errno to DOS code; `writing` picks 29 (write fault) over 30 (read fault) for EIO.
int DosCode(int err, bool writing = false);

// --- text files --------------------------------------------------------------
// A Pascal-style text file: bound to a name, opened in one of three modes, with
// a caller-supplied transfer buffer. The same type stands for the console
// output and the null device, so writers take one kind of output.
class TextFile {
 public:
  enum class Kind { Disk, Console, Null };

  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  int Assign(std::string_view name);        // "NUL" binds the null device
  void SetBuffer(char* buffer, std::size_t size);
  int Reset();    // "I": read from the start
  int Rewrite();  // "O": create or truncate, write
  int Append();   // "A": existing file, write after its last character
  int Open(char modeLetter);  // 'I', 'O' or 'A'
  int Close();
  bool IsOpen() const;
  Kind kind() const { return kind_; }

  // True at a Ctrl-Z or the physical end (reading only).
  bool Eof();
  // Reads one line (CR, CR LF or bare LF ends it; Ctrl-Z or the end ends the
  // file). A longer line is cut at `max` and the rest skipped, with the signal
  // check after every SkipStep bytes; a line longer than LongestLine is no
  // text, and the file ends there (LineTooLong tells). Returns the code.
  int ReadLine(Text& line, std::size_t max = 255);
  // The last ReadLine met a line longer than LongestLine and ended the file.
  bool LineTooLong() const { return tooLong_; }
  static constexpr std::size_t SkipStep = 64 * 1024;
  static constexpr std::size_t LongestLine = 1024 * 1024;
  // Reading in place, for a caller that takes whole lines itself: the unread
  // bytes of the current block. Empty while anything is pending that ReadLine
  // must settle (a held failure, a cut line's rest, the LF after a CR taken,
  // an armed read fault); the caller then reads with ReadLine.
  std::string_view Buffered() const;
  // Takes the first n bytes of Buffered() as read; they must end with a line end.
  void Consume(std::size_t n);

  // Output. After a failed write later writes are skipped until the code is
  // taken with TakeResult.
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  int TakeResult();  // the held code (0 when none), cleared by taking it
  int Flush();

  // Makes this file write to the console (the program's standard output).
  void BindConsole();

  // Other programs append to this file too (the job log of a shared
  // directory): each flush goes out at the file's end under an exclusive
  // lock, in whole lines, so groups of lines of two programs never mix and
  // none is lost; and opening it to write ('O') creates it but never
  // truncates it. Kept across Assign and Open.
  void SetShared(bool on) { shared_ = on; }

 private:
  Kind kind_ = Kind::Disk;
  int fd_ = -1;
  char mode_ = 0;            // 'I', 'O', 'A' while open
  PathText name_;
  char* buf_ = nullptr;
  std::size_t bufSize_ = 0;
  std::size_t pos_ = 0;      // reading: next byte; writing: bytes held
  std::size_t fill_ = 0;     // reading: bytes in the buffer
  bool eofSeen_ = false;     // the physical end met
  int held_ = 0;             // write error not yet taken
  int readErr_ = 0;          // a read failure met by Eof, reported by the next ReadLine
  bool skipRest_ = false;    // a cut line's rest is still to be skipped
  bool sawCR_ = false;       // a CR was taken; a LF next belongs to it
  bool faultStruck_ = false; // an injected read fault struck; the next ones deliver nothing
  std::size_t skipped_ = 0;  // bytes of the current line skipped so far
  std::size_t kept_ = 0;     // bytes of the current line kept before its cut
  bool tooLong_ = false;     // the last line read was longer than LongestLine
  bool shared_ = false;      // appended to by other programs as well
  char ownBuf_[128] = {};
  // Reading from disk goes through this block, whatever transfer buffer the
  // caller gave: a few large reads instead of one per 2048 bytes.
  static constexpr std::size_t ReadBlockSize = 65536;
  char* userBuf_ = nullptr;  // the caller's transfer buffer, used for writing
  std::size_t userSize_ = 0;
  char readBlock_[ReadBlockSize] = {};
  int FillBuffer();
  int FlushBuffer();
  int FlushBytes(std::size_t n);
  int WriteAtSharedEnd(std::size_t n);
  int WriteOut(std::size_t n);
  bool HaveByte(int& code);
  std::size_t LineEndFrom(std::size_t from) const;
  int SettleLineEnd();
  bool Skipped(std::size_t n);
  bool BeginWrite();
  void Put(std::string_view text);
};

// The console as a text output (writes at the console cursor) and the null device.
TextFile& ConsoleOutput();
TextFile& NullOutput();

// --- record files ------------------------------------------------------------
// What an open file is, for a reader that must tell a status file from a
// directory or a FIFO put in its place, and notice one replaced or truncated.
enum class FileKind : std::uint8_t { Regular, Directory, Fifo, Device, Socket, Other };
struct FileFacts {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::uint64_t device = 0, inode = 0;  // which file: a new one at the same name differs
  std::int64_t modifiedNs = 0;          // last change, nanoseconds since 1970
};

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Write access with other writers denied (readers allowed): a second writer
  // fails with SharingViolation and never truncates the file.
  int OpenDenyWrite(std::string_view path, std::size_t recordSize);
  int Create(std::string_view path);  // creates empty or truncates, then closes
  int Seek(std::uint32_t record);
  int Write(const void* records, std::uint32_t count);
  int Close();
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Byte-range locks on open-file-description locks: LockViolation (33) while
  // another description holds an overlapping lock.
  int Lock(std::uint32_t start, std::uint32_t length);
  int Unlock(std::uint32_t start, std::uint32_t length);

  // The reading side, for the status reader of other stations (dos_reader.cpp):
  // a read-only open that leaves the writer's deny-write alone, shared read
  // locks that conflict with the writer's locks (LockViolation while it
  // writes), and a positioned read that says how many bytes were there.
  int OpenRead(std::string_view path);
  int LockRead(std::uint32_t start, std::uint32_t length);
  int ReadAt(std::uint32_t offset, void* buffer, std::uint32_t length, std::uint32_t& got);
  // The open file's kind, size and identity (fstat).
  int Facts(FileFacts& facts) const;

 private:
  int fd_ = -1;
  std::size_t recordSize_ = 128;
  std::uint32_t position_ = 0;
  bool denyWrite_ = false;  // this description holds the deny-write sentinel
};

// --- claims ------------------------------------------------------------------
// A file that one program at a time may hold (a label being written, the
// interface board's lock file): an exclusive lock on the file's deny-write
// sentinel, held while the claim is, and let go when the process ends
// whatever ends it. Two claims of one file conflict also within a process.
class FileClaim {
 public:
  FileClaim() = default;
  ~FileClaim();
  FileClaim(const FileClaim&) = delete;
  FileClaim& operator=(const FileClaim&) = delete;

  // Creates the file (empty) when there is none and never truncates it.
  // SharingViolation (32) while another claim holds it. With `everyUser` a
  // file created here may be claimed by every user of the machine.
  int Take(std::string_view path, bool everyUser = false);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
// Whether a claim other than the caller's own holds the file (false when
// there is no such file).
bool ClaimedElsewhere(std::string_view path);

// --- paths and directories -----------------------------------------------------
// Absolute, lexically normalised; case kept. A result longer than a PathText
// holds is refused with 3 (path not found), never cut: a cut path names
// another file, or an ancestor directory.
int ExpandPath(std::string_view path, PathText& full);
// The same, empty when refused.
PathText ExpandPath(std::string_view path);
// 0 when the path names a regular file (or nothing that can be looked at:
// the open then gives its own reason); 5 (access denied) for a FIFO, a
// device, a socket or a directory, found before any open that could block on it.
int CheckPlainFile(std::string_view path);
// Renames (replacing the target) and erases a file.
int RenameFile(std::string_view from, std::string_view to);
int EraseFile(std::string_view path);
// Directory with its trailing '/', name without extension, extension with its dot.
void SplitPath(std::string_view path, PathText& dir, PathText& name, PathText& ext);
bool IsNetworkFileSystem(std::string_view path);

namespace attr {
constexpr std::uint8_t ReadOnly = 0x01;
constexpr std::uint8_t Hidden = 0x02;
constexpr std::uint8_t System = 0x04;
constexpr std::uint8_t VolumeLabel = 0x08;
constexpr std::uint8_t Directory = 0x10;
constexpr std::uint8_t Archive = 0x20;
}  // namespace attr

struct SearchRec {
  PathText name;
  std::uint8_t attributes = 0;
  // search state
  std::vector<PathText> matches;
  std::vector<std::uint8_t> matchAttributes;  // of each match, same order
  std::size_t next = 0;
};
// DOS wildcard meaning ("*.*" matches every name). Entries in name order.
// Code 18 when nothing (more) matches, 3 for a directory that does not exist.
int FindFirst(std::string_view spec, std::uint8_t searchAttr, SearchRec& rec);
int FindNext(SearchRec& rec);

int GetCurrentDirectory(PathText& dir);
int ChangeDirectory(std::string_view dir);

// Raises this process's limit of open descriptors to the most it may have
// (a server of many connections).
void RaiseOpenFileLimit();

// --- environment, shell, clock ----------------------------------------------------
PathText GetEnv(std::string_view name);  // empty when unset (or longer than 255)
// The same; 3 (path not found) when the value is longer than a PathText holds.
int GetEnv(std::string_view name, PathText& value);
// Runs COMSPEC (else SHELL, else /bin/sh) with an empty command line, the
// terminal in normal mode. Returns 0, or the DOS code when it could not start.
int RunCommandInterpreter();

struct DateTime {
  int year, month, day, hour, minute, second;
};
DateTime Now();  // local time
// The wall clock in milliseconds since 1970 (UTC), for stamps other stations
// read; follows a clock fixed by a test.
std::int64_t WallClockMs();
// A stamp of WallClockMs as this station's local time.
DateTime LocalTimeOf(std::int64_t ms);

}  // namespace host
