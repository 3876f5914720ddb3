// file_slot.cpp - opening, selecting and closing a file slot, with the
// operator's file-name prompt and its built-in directory listing.
#include "datafile/file_slot.h"

#include <string_view>

#include "console/errors.h"
#include "console/keyboard.h"
#include "console/regions.h"
#include "datafile/directory.h"
#include "host/console.h"
#include "host/dos.h"

namespace {

// A slot being opened again lets go of the file it still holds.
void ReleaseFile(FileSlot& slot) {
  if (slot.File.IsOpen()) slot.File.Close();
}

void ReportTypedNameError(const FileSlot& slot) {
  Text message = "\x0c ** TF Error : ";
  message += slot.ErrorText;
  message += "\r\n";
  WriteMessage(1, 1, 2, message);
}

// A typed name is refused before any open when its path would not fit (3),
// or when it names what is not a regular file (5): a FIFO, a device or a
// socket could block the open or feed an endless line. The reason follows
// the code, since neither is what the code's own text says.
struct Refusal {
  int code = 0;
  std::string_view reason;
};

Refusal CheckTypedName(bool fits, std::string_view name, PathText& full) {
  constexpr std::string_view TooLong = " (longer than 255)";
  if (!fits || host::ExpandPath(name, full) != 0) return {host::dos::PathNotFound, TooLong};
  if (const int code = host::CheckPlainFile(full)) {
    return {code, code == host::dos::AccessDenied ? " (not a file)" : ""};
  }
  return {};
}

}  // namespace

void InitFileSlot(FileSlot& slot, std::string_view name) {
  slot.Name = name;
  slot.IsOpen = false;
  slot.ErrorCode = 0;
  slot.ErrorText.clear();
}

void OpenFileSlot(FileSlot& slot) {
  ReleaseFile(slot);
  int code = slot.File.Assign(slot.Name);
  if (code == 0) {
    slot.File.SetBuffer(slot.Buffer, sizeof slot.Buffer);
    code = slot.File.Open(slot.Mode);
  }
  slot.ErrorCode = static_cast<std::int16_t>(code);
  if (code != 0) slot.ErrorText = DosErrorText(static_cast<std::uint16_t>(code));
  slot.IsOpen = code == 0;
}

void SelectFileSlot(FileSlot& slot) {
  slot.IsOpen = false;
  if (slot.Name != "?") {
    OpenFileSlot(slot);
  } else {
    ReleaseFile(slot);
    const int column = host::CursorColumn();
    int row = host::CursorRow();
    for (;;) {
      host::MoveCursor(column, row);
      host::ClearToEndOfLine();
      host::WriteText("Filename : ");
      FlushTypeAhead();
      const Text typed = host::ReadLine(PathText::Capacity);
      PathText name;
      const bool fits = FileSystemName(typed, name);
      if (fits && (name == "dir" || name == "DIR")) {
        host::WriteChar(' ');
        const SpecText spec = AskDirectorySpec();
        std::int16_t result = 0;
        ListDirectory(spec, result, true);
        host::EndLine();
        row = host::CursorRow();
        continue;
      }
      if (typed.empty()) {
        slot.Name.clear();
        slot.ErrorCode = 2;  // cancelled; the text of the last failure stays
        break;
      }
      // The slot holds the full path from here on, so the file counted, shown,
      // logged and run is the one named now, whatever directory comes later.
      PathText full;
      if (const Refusal refused = CheckTypedName(fits, name, full); refused.code != 0) {
        slot.Name = name;
        slot.ErrorCode = static_cast<std::int16_t>(refused.code);
        slot.ErrorText = DosErrorText(static_cast<std::uint16_t>(refused.code));
        slot.ErrorText += refused.reason;
        ReportTypedNameError(slot);
        continue;
      }
      slot.Name = full;
      OpenFileSlot(slot);
      if (slot.IsOpen) break;
      ReportTypedNameError(slot);
    }
  }
  slot.IsOpen = slot.ErrorCode == 0;
}

void CloseFileSlot(FileSlot& slot) {
  if (!slot.IsOpen) return;
  const int code = slot.File.Close();
  slot.ErrorCode = static_cast<std::int16_t>(code);
  slot.IsOpen = false;
  slot.ErrorText = DosErrorText(static_cast<std::uint16_t>(code));
}
