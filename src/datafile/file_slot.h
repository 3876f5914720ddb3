// file_slot.h - one named text file with the outcome of its last operation.
#pragma once

#include <cstdint>

#include "host/dos.h"
#include "host/str.h"

struct FileSlot {
  char Mode = 'I';          // 'I' read, 'O' create/truncate and write, 'A' append
  host::TextFile File;
  PathText Name;               // "?" means the operator is asked
  char Buffer[2048] = {};
  bool IsOpen = false;
  std::int16_t ErrorCode = 0;  // DOS code of the last open or close
  Line79 ErrorText;            // DosErrorText of the last failing code
};

void InitFileSlot(FileSlot& slot, std::string_view name);
void OpenFileSlot(FileSlot& slot);
void SelectFileSlot(FileSlot& slot);
void CloseFileSlot(FileSlot& slot);
