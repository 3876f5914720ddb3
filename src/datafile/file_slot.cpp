// file_slot.cpp - opening, selecting and closing a file slot, with the
// operator's file-name prompt and its built-in directory listing.
#include "datafile/file_slot.h"

#include "console/errors.h"
#include "console/keyboard.h"
#include "console/regions.h"
#include "datafile/directory.h"
#include "host/console.h"

namespace {

// A slot being opened again lets go of the file it still holds.
void ReleaseFile(FileSlot& slot) {
  if (slot.File.IsOpen()) slot.File.Close();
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
      slot.Name = FileSystemName(host::ReadLine(PathText::Capacity));
      if (slot.Name == "dir" || slot.Name == "DIR") {
        host::WriteChar(' ');
        const PathText spec = AskDirectorySpec();
        std::int16_t result = 0;
        ListDirectory(spec, result, true);
        host::EndLine();
        row = host::CursorRow();
        continue;
      }
      if (slot.Name.empty()) {
        slot.ErrorCode = 2;  // cancelled; the text of the last failure stays
        break;
      }
      OpenFileSlot(slot);
      if (slot.IsOpen) break;
      Text message = "\x0c ** TF Error : ";
      message += slot.ErrorText;
      message += "\r\n";
      WriteMessage(1, 1, 2, message);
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
