// vterm_screen.cpp - the libvterm screen the terminal tests read back.
#include "support/vterm_screen.h"

#include <unistd.h>

#include "support/utf8.h"

namespace test_support {

namespace {
// Bytes passed to Feed run through libvterm, and Row, Cell and Cursor read the resulting screen
// back with rows and columns counted from 1. Terminal replies raised while feeding go out through
// Answer once AnswerTo has set a descriptor. A new screen has this size; Resize can change it.
constexpr int Rows = 25, Columns = 80;
}  // namespace

// Loops because write may take only part of the bytes; on an error or a zero count the rest is
// dropped without telling the caller.
void WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

VtScreen::VtScreen() {
  vt_ = vterm_new(Rows, Columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm keeps the pointer to this table, so it must live as long as the screen. It is
  // installed before the reset so that the cursor visibility set there reaches cursorVisible_.
  callbacks_.settermprop = SetTermProp;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_reset(screen_, 1);
}

int VtScreen::SetTermProp(VTermProp prop, VTermValue* val, void* self) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VtScreen*>(self)->cursorVisible_ = val->boolean;
  return 1;
}

void VtScreen::SetUtf8(bool on) { vterm_set_utf8(vt_, on ? 1 : 0); }

// Frees the screen and state layers too, since vt_ owns them.
VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::Answer(const char* bytes, std::size_t len, void* self) {
  WriteFully(static_cast<VtScreen*>(self)->answerFd_, std::string_view(bytes, len));
}

void VtScreen::AnswerTo(int fd) {
  answerFd_ = fd;
  vterm_output_set_callback(vt_, Answer, this);
}

void VtScreen::Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void VtScreen::Resize(int columns, int rows) { vterm_set_size(vt_, rows, columns); }

std::string VtScreen::Row(int row) const {
  int rows = 0, columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  std::string out;
  // Follows a narrower resize, but never reads past column 80.
  for (int c = 0; c < columns && c < Columns; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c}, &cell);
    if (cell.chars[0] == 0) {
      out += ' ';
    } else {
      // A cell may hold a base character followed by combining marks.
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        AppendUtf8(out, cell.chars[i]);
      }
    }
  }
  return out;
}

VTermScreenCell VtScreen::Cell(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return cell;
}

void VtScreen::Cursor(int& column, int& row) const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // libvterm counts from 0, so its top left (0, 0) becomes column 1, row 1.
  column = pos.col + 1;
  row = pos.row + 1;
}

}  // namespace test_support
