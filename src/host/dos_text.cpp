// dos_text.cpp - Pascal-style text files over POSIX descriptors, the console
// as a text output, and the null device.
//
// Reading: a line ends at CR, CR LF or a bare LF; Ctrl-Z (26) or the physical
// end ends the file. Writing: lines end with CR LF. A write error is held and
// every later write skipped until the caller takes the code, so a group of
// writes reports its first failure once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/console.h"
#include "host/dos.h"
#include "host/dos_internal.h"
#include "host/dos_testing.h"
#include "host/runtime.h"

namespace host {

namespace {

constexpr char CtrlZ = 26;
constexpr char CR = 13;
constexpr char LF = 10;

bool IsNullName(std::string_view name) { return name == "NUL"; }

}  // namespace

TextFile::~TextFile() {
  if (fd_ >= 0) Close();
}

int TextFile::Assign(std::string_view name) {
  if (IsOpen()) Close();  // a rebound file must not leak its descriptor
  name_ = name;
  kind_ = IsNullName(name) ? Kind::Null : Kind::Disk;
  held_ = 0;
  return dos::Ok;
}

void TextFile::SetBuffer(char* buffer, std::size_t size) {
  if (mode_ == 'O' || mode_ == 'A') {
    // Held text goes out first; a failure is held like any write failure.
    if (held_ == 0 && kind_ == Kind::Disk) held_ = FlushBuffer();
  } else if (mode_ == 'I' && fd_ >= 0 && pos_ < fill_) {
    // Unread input goes back to the file so nothing is lost or read twice.
    dosimpl::Seek(fd_, -static_cast<off_t>(fill_ - pos_), SEEK_CUR);
  }
  pos_ = fill_ = 0;
  if (buffer == nullptr || size == 0) {
    buf_ = nullptr;
    bufSize_ = 0;
  } else {
    buf_ = buffer;
    bufSize_ = size;
  }
  userBuf_ = buf_;
  userSize_ = bufSize_;
}

int TextFile::Open(char modeLetter) {
  int fault = dosimpl::TakeFault(FaultOp::Open);
  // Opening an open file reopens it, as Reset and Rewrite always did.
  if (IsOpen()) Close();
  held_ = 0;
  readErr_ = 0;
  skipRest_ = false;
  sawCR_ = false;
  faultStruck_ = false;
  eofSeen_ = false;
  skipped_ = 0;
  kept_ = 0;
  tooLong_ = false;
  pos_ = fill_ = 0;
  buf_ = userBuf_ != nullptr ? userBuf_ : ownBuf_;
  bufSize_ = userBuf_ != nullptr ? userSize_ : sizeof ownBuf_;
  char mode = modeLetter;
  if (mode >= 'a' && mode <= 'z') mode = static_cast<char>(mode - 'a' + 'A');
  if (mode != 'I' && mode != 'O' && mode != 'A') return 12;  // Invalid access code
  if (fault != 0) return fault;

  if (kind_ != Kind::Disk) {
    mode_ = mode;
    eofSeen_ = (mode == 'I');  // the console and NUL have nothing to read
    return dos::Ok;
  }

  char path[PathText::Capacity + 1];
  if (!dosimpl::CopyCString(name_.view(), path, sizeof path)) return dos::PathNotFound;
  int flags = O_CLOEXEC;
  if (mode == 'I') flags |= O_RDONLY;
  // A shared file is never emptied under another program's lines.
  if (mode == 'O') flags |= O_WRONLY | O_CREAT | (shared_ ? 0 : O_TRUNC);
  if (mode == 'A') flags |= O_RDWR;  // the file must exist; its tail is read
  int fd;
  if (dosimpl::CallsRefused()) return dosimpl::Interrupted;
  // Without blocking: a FIFO with no writer or a device would otherwise hold
  // the open for ever. The flag is cleared once the file is open.
  flags |= O_NONBLOCK;
  do {
    fd = dosimpl::Open(path, flags, 0666);
  } while (fd < 0 && dosimpl::CallAgain());
  if (fd < 0 && mode == 'A' && errno == EACCES) {
    // A file we may write but not read still takes appended lines.
    do {
      fd = dosimpl::Open(path, (flags & ~O_RDWR) | O_WRONLY, 0666);
    } while (fd < 0 && dosimpl::CallAgain());
  }
  if (fd < 0) return errno == ENXIO ? dos::AccessDenied : DosCode(errno, mode != 'I');
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

  struct stat st;
  if (dosimpl::Fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    dosimpl::Close(fd);
    return dos::AccessDenied;
  }
  if (mode == 'A') {
    // Text ends at the first Ctrl-Z of the last 128 bytes, as DOS editors
    // left it; appended text goes there, or it would never be read back.
    off_t end = dosimpl::Seek(fd, 0, SEEK_END);
    if (end < 0) {
      int code = DosCode(errno, true);
      dosimpl::Close(fd);
      return code;
    }
    off_t from = end > 128 ? end - 128 : 0;
    char tail[128];
    ssize_t n = dosimpl::Pread(fd, tail, static_cast<std::size_t>(end - from), from);
    if (n > 0) {
      const void* z = std::memchr(tail, CtrlZ, static_cast<std::size_t>(n));
      if (z != nullptr) {
        end = from + (static_cast<const char*>(z) - tail);
        if (dosimpl::Ftruncate(fd, end) != 0) {
          int code = DosCode(errno, true);
          dosimpl::Close(fd);
          return code;
        }
      }
    }
    if (dosimpl::Seek(fd, end, SEEK_SET) < 0) {
      int code = DosCode(errno, true);
      dosimpl::Close(fd);
      return code;
    }
  }
  fd_ = fd;
  mode_ = mode;
  if (mode == 'I') {
    buf_ = readBlock_;
    bufSize_ = sizeof readBlock_;
  }
  return dos::Ok;
}

int TextFile::Reset() { return Open('I'); }
int TextFile::Rewrite() { return Open('O'); }
int TextFile::Append() { return Open('A'); }

bool TextFile::IsOpen() const { return mode_ != 0; }

int TextFile::Close() {
  if (!IsOpen()) return dos::FileNotOpen;
  int code = held_;
  if (kind_ == Kind::Disk && fd_ >= 0) {
    if (mode_ != 'I') {
      int flushed = (held_ == 0) ? FlushBuffer() : dos::Ok;
      if (code == 0) code = flushed;
    }
    if (dosimpl::Close(fd_) != 0 && code == 0 && errno != EINTR) code = DosCode(errno, mode_ != 'I');
  }
  int fault = dosimpl::TakeFault(FaultOp::Close);
  if (code == 0) code = fault;
  fd_ = -1;
  mode_ = 0;
  held_ = 0;
  readErr_ = 0;
  pos_ = fill_ = 0;
  return code;
}

// --- reading -------------------------------------------------------------------

int TextFile::FillBuffer() {
  pos_ = fill_ = 0;
  if (kind_ != Kind::Disk) {
    eofSeen_ = true;
    return dos::Ok;
  }
  if (dosimpl::CallsRefused()) return dosimpl::Interrupted;
  ssize_t n;
  do {
    n = dosimpl::Read(fd_, buf_, bufSize_);
  } while (n < 0 && dosimpl::CallAgain());
  if (n < 0) return DosCode(errno, false);
  if (n == 0) eofSeen_ = true;
  fill_ = static_cast<std::size_t>(n);
  return dos::Ok;
}

// The first CR, LF or Ctrl-Z at or after `from` in the buffer, or fill_: by
// memchr, a window of a line's length at a time (a file of bare CRs would
// otherwise have every line search the whole block for a LF).
std::size_t TextFile::LineEndFrom(std::size_t from) const {
  constexpr std::size_t Window = 256;
  while (from < fill_) {
    const char* at = buf_ + from;
    const std::size_t window = std::min(fill_ - from, Window);
    std::size_t n = window;
    if (const void* lf = std::memchr(at, LF, n)) n = static_cast<std::size_t>(static_cast<const char*>(lf) - at);
    if (const void* cr = std::memchr(at, CR, n)) n = static_cast<std::size_t>(static_cast<const char*>(cr) - at);
    if (const void* z = std::memchr(at, CtrlZ, n)) n = static_cast<std::size_t>(static_cast<const char*>(z) - at);
    if (n < window) return from + n;
    from += window;
  }
  return fill_;
}

// True with a byte at pos_; false at the end of the file (code 0) or on a
// failed read (its code).
bool TextFile::HaveByte(int& code) {
  code = dos::Ok;
  if (pos_ < fill_) return true;
  if (eofSeen_) return false;
  code = FillBuffer();
  return code == dos::Ok && pos_ < fill_;
}

// Counts n more skipped bytes of a cut line. After every SkipStep the signal
// check runs, so an endless line (a device, a growing file) still lets the
// program end; past LongestLine the line is no text and the file ends.
bool TextFile::Skipped(std::size_t n) {
  const std::size_t before = skipped_;
  skipped_ += n;
  if (skipped_ / SkipStep != before / SkipStep) TakePendingSignal();
  if (kept_ + skipped_ <= LongestLine) return true;
  tooLong_ = true;
  skipRest_ = false;
  sawCR_ = false;
  eofSeen_ = true;
  pos_ = fill_ = 0;
  return false;
}

// Finishes what a failed read left undone: the rest of a cut line still to
// be skipped, or the LF that may follow a CR already taken.
int TextFile::SettleLineEnd() {
  int code;
  while (skipRest_) {
    if (!HaveByte(code)) {
      if (code == dos::Ok) skipRest_ = false;
      return code;
    }
    std::size_t start = pos_;
    pos_ = LineEndFrom(pos_);
    if (!Skipped(pos_ - start)) return dos::Ok;
    if (pos_ == fill_) continue;
    char c = buf_[pos_];
    if (c == CtrlZ) {
      skipRest_ = false;
      return dos::Ok;
    }
    ++pos_;
    skipRest_ = false;
    if (c == CR) sawCR_ = true;
  }
  if (sawCR_) {
    if (!HaveByte(code)) {
      if (code == dos::Ok) sawCR_ = false;
      return code;
    }
    if (buf_[pos_] == LF) ++pos_;
    sawCR_ = false;
  }
  return dos::Ok;
}

bool TextFile::Eof() {
  if (mode_ != 'I') return true;
  if (readErr_ != 0) return false;  // the next read reports the failure
  int code = SettleLineEnd();
  if (code == dos::Ok && HaveByte(code)) return buf_[pos_] == CtrlZ;
  if (code != dos::Ok) {
    readErr_ = code;
    return false;
  }
  return true;
}

int TextFile::ReadLine(Text& line, std::size_t max) {
  line.clear();
  tooLong_ = false;
  if (!IsOpen()) return dos::FileNotOpen;
  if (mode_ != 'I') return dos::FileNotOpenForInput;
  if (readErr_ != 0) {
    int code = readErr_;
    readErr_ = 0;
    return code;
  }
  if (max > Text::Capacity) max = Text::Capacity;
  int code = SettleLineEnd();
  if (code != dos::Ok) return code;

  int fault = dosimpl::TakeFault(FaultOp::Read);
  if (fault != 0) {
    // An injected fault strikes in the middle of the line: the first half of
    // what the buffer holds of it is delivered, the rest comes with the next
    // read that succeeds. Faults that follow strike at the same place and
    // deliver nothing, as a refill that keeps failing would.
    if (!faultStruck_ && HaveByte(code)) {
      std::size_t n = 0;
      while (pos_ + n < fill_ && buf_[pos_ + n] != CR && buf_[pos_ + n] != LF &&
             buf_[pos_ + n] != CtrlZ)
        ++n;
      n = std::min(n / 2, max);
      line.append(std::string_view(buf_ + pos_, n));
      pos_ += n;
    }
    faultStruck_ = true;
    return fault;
  }
  faultStruck_ = false;

  // A failed read leaves the position where it stopped, so the next read
  // delivers the rest of the line; a cut line has its rest skipped.
  while (HaveByte(code)) {
    char c = buf_[pos_];
    if (c == CtrlZ) return dos::Ok;  // stays unread: Eof is true from here on
    if (c == LF || c == CR) {
      ++pos_;
      skipRest_ = false;
      sawCR_ = (c == CR);
      skipped_ = 0;
      return SettleLineEnd();
    }
    std::size_t start = pos_;
    pos_ = LineEndFrom(pos_);
    std::size_t n = pos_ - start;
    if (!skipRest_) {
      std::size_t room = max > line.size() ? max - line.size() : 0;
      if (n > room) {
        line.append(std::string_view(buf_ + start, room));
        skipRest_ = true;
        skipped_ = 0;
        kept_ = line.size();
        n -= room;
      } else {
        line.append(std::string_view(buf_ + start, n));
        n = 0;
      }
    }
    if (skipRest_ && !Skipped(n)) return dos::Ok;
  }
  if (code == dos::Ok) skipped_ = 0;
  return code;
}

std::string_view TextFile::Buffered() const {
  if (mode_ != 'I' || kind_ != Kind::Disk || readErr_ != 0 || skipRest_ || sawCR_ || faultStruck_) return {};
  // Every read must meet the fault hook while a fault is armed.
  if (dosimpl::FaultArmed(FaultOp::Read)) return {};
  return {buf_ + pos_, fill_ - pos_};
}

void TextFile::Consume(std::size_t n) { pos_ += std::min(n, fill_ - pos_); }

// --- writing -------------------------------------------------------------------

int TextFile::FlushBuffer() { return FlushBytes(pos_); }

// Writes the first n bytes held and keeps the rest at the front of the buffer.
int TextFile::FlushBytes(std::size_t n) {
  const int code = shared_ ? WriteAtSharedEnd(n) : WriteOut(n);
  if (code != dos::Ok) {
    pos_ = 0;  // what failed to go out is lost; the held code says so
    return code;
  }
  std::memmove(buf_, buf_ + n, pos_ - n);
  pos_ -= n;
  return code;
}

int TextFile::WriteOut(std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (dosimpl::CallsRefused()) return dosimpl::Interrupted;
    ssize_t w = dosimpl::Write(fd_, buf_ + done, n - done);
    if (w < 0) {
      if (dosimpl::CallAgain()) continue;
      return DosCode(errno, true);
    }
    if (w == 0) return dos::DiskFull;
    done += static_cast<std::size_t>(w);
  }
  return dos::Ok;
}

// At the end as it stands once the lock is held, which another program's
// write may have moved; the lock is held for this one write only.
int TextFile::WriteAtSharedEnd(std::size_t n) {
  if (n == 0) return dos::Ok;
  flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file
  fl.l_pid = 0;  // open-file-description locks require 0
  if (dosimpl::CallsRefused()) return dosimpl::Interrupted;
  int rc;
  do {
    rc = dosimpl::Fcntl(fd_, F_OFD_SETLKW, &fl);
  } while (rc != 0 && dosimpl::CallAgain());
  if (rc != 0) return DosCode(errno, true);
  int code = dosimpl::Seek(fd_, 0, SEEK_END) < 0 ? DosCode(errno, true) : WriteOut(n);
  fl.l_type = F_UNLCK;
  dosimpl::Fcntl(fd_, F_OFD_SETLK, &fl);
  return code;
}

// Whether a write may go ahead; a refused one holds its code.
bool TextFile::BeginWrite() {
  if (held_ != 0) return false;
  if (!IsOpen()) {
    held_ = dos::FileNotOpen;
    return false;
  }
  if (mode_ == 'I') {
    held_ = dos::FileNotOpenForOutput;
    return false;
  }
  held_ = dosimpl::TakeFault(FaultOp::Write);
  return held_ == 0;
}

void TextFile::Put(std::string_view text) {
  if (kind_ == Kind::Null) return;
  if (kind_ == Kind::Console) {
    WriteText(text);
    return;
  }
  while (!text.empty() && held_ == 0) {
    if (pos_ >= bufSize_) {
      // A shared file gets whole lines, unless one line fills the buffer.
      std::size_t n = pos_;
      if (shared_) {
        const std::string_view held(buf_, pos_);
        const std::size_t lf = held.rfind('\n');
        if (lf != std::string_view::npos) n = lf + 1;
      }
      held_ = FlushBytes(n);
      if (held_ != 0) return;
    }
    std::size_t n = std::min(text.size(), bufSize_ - pos_);
    std::memcpy(buf_ + pos_, text.data(), n);
    pos_ += n;
    text.remove_prefix(n);
  }
}

void TextFile::Write(std::string_view text) {
  if (BeginWrite()) Put(text);
}

void TextFile::WriteLn(std::string_view text) {
  if (!BeginWrite()) return;
  Put(text);
  if (kind_ == Kind::Console) {
    EndLine();
  } else {
    Put("\r\n");
  }
}

int TextFile::TakeResult() {
  int code = held_;
  held_ = 0;
  return code;
}

int TextFile::Flush() {
  if (!IsOpen()) return dos::FileNotOpen;
  if (held_ != 0) return held_;
  if (kind_ != Kind::Disk || mode_ == 'I') return dos::Ok;
  int code = FlushBuffer();
  held_ = code;
  return code;
}

void TextFile::BindConsole() {
  if (IsOpen()) Close();
  kind_ = Kind::Console;
  name_ = "";
  mode_ = 'O';
  held_ = 0;
}

TextFile& ConsoleOutput() {
  static TextFile console;
  static bool bound = false;
  if (!bound) {
    console.BindConsole();
    bound = true;
  }
  return console;
}

TextFile& NullOutput() {
  static TextFile null;
  static bool bound = false;
  if (!bound) {
    null.Assign("NUL");
    null.Rewrite();
    bound = true;
  }
  return null;
}

}  // namespace host
