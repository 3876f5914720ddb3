// tool_files_testing.h - a hook that lets a test end a tool while its
// output's temporary is complete but not yet in place.
#pragma once

#include "host/tool_files.h"

namespace host {

// Called by OutputFile::Commit once the temporary is written, before it
// replaces the target (nullptr: none).
void SetBeforeReplaceHook(void (*hook)());

}  // namespace host
