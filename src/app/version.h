// version.h - the version line of the banner and the V command, and the
// release every program of the system names (one source for all of them).
#pragma once

#include <string_view>

#include "host/str.h"

// The release itself, without the switch note.
inline constexpr std::string_view ReleaseText = "Ver 3.2D Mar 1997";

// "Ver 3.2D Mar 1997 " and the suffix naming the range widening and the Y switch.
Line79 VersionText();

// A designer tool's --version line: "kestrel-check (KESTREL) Ver 3.2D Mar 1997".
Line79 ToolVersionText(std::string_view program);
