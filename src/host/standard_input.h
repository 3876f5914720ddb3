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
#include "host/tool_files.h"

namespace host {

// Copies what standard input still holds. False with what failed in
// `error` (standard input closed or unreadable, no room for the copy).
bool SpoolStandardInput(PathText& name, Text& error);

// What standard input still holds, read into memory within a limit, for a
// tool that reads its input once (the layout converter): as ReadInputFile
// reads a file, and "cannot read standard input" when it is closed.
bool ReadStandardInput(std::uint64_t max_bytes, InputFile& in,
                       bool (*accept_start)(const std::uint8_t* bytes, std::size_t size) = nullptr,
                       std::size_t start_size = 0);

}  // namespace host
