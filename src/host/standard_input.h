// standard_input.h - standard input kept as a file, for a designer tool
// given "-" as its data file.
//
// The job loop opens its data file by name and may open it again from the
// start (the pre-scan does), and a pipe can be read only once. So standard
// input is copied whole to an anonymous temporary file (in $TMPDIR, else
// /tmp) that is gone when the process ends, however it ends, and the name
// handed back opens that file afresh, from its start, each time.
#pragma once

#include "host/str.h"

namespace host {

// Copies what standard input still holds. False with what failed in
// `error` (standard input closed or unreadable, no room for the copy).
bool SpoolStandardInput(PathText& name, Text& error);

}  // namespace host
