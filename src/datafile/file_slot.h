// file_slot.h - opening, selecting and closing a file slot.
#pragma once

#include <cstdint>

#include "state/job_state.h"

void InitFileSlot(FileSlot& slot, std::string_view name);
void OpenFileSlot(FileSlot& slot);
void SelectFileSlot(FileSlot& slot);
void CloseFileSlot(FileSlot& slot);
