// vterm_screen.h - a terminal emulator (libvterm) fed with what a program
// writes to its terminal, read back as an operator at that terminal sees it.
#pragma once

#include <vterm.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

// Writes all of `bytes` to `fd`; stops early only when the write fails.
void WriteFully(int fd, std::string_view bytes);

class VtScreen {
 public:
  VtScreen();  // 25 rows of 80 columns, UTF-8
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  // Sends the emulator's answers to the program's terminal queries (cursor
  // position and the like) to `fd`.
  void AnswerTo(int fd);
  void Feed(std::string_view bytes);
  void Resize(int columns, int rows);

  // The first 80 columns of a row (1-based; the terminal may be wider), UTF-8,
  // trailing blanks kept.
  std::string Row(int row) const;
  VTermScreenCell Cell(int column, int row) const;  // 1-based
  void Cursor(int& column, int& row) const;         // 1-based, like the program's
  bool CursorVisible() const { return cursorVisible_; }
  // Off: bytes are one character each, 0x80-0x9F the 8-bit controls, as a
  // terminal in a locale that is not UTF-8.
  void SetUtf8(bool on);

 private:
  static void Answer(const char* bytes, std::size_t len, void* self);
  static int SetTermProp(VTermProp prop, VTermValue* val, void* self);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int answerFd_ = -1;
  bool cursorVisible_ = true;
  VTermScreenCallbacks callbacks_{};
};

}  // namespace test_support
