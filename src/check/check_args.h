// check_args.h - the command line that kestrel-check and kestrel-preview
// share: the data file, the job options, and each tool's own few.
#pragma once

#include "check/pattern_check.h"
#include "host/str.h"

enum class CheckTool { Check, Preview };

struct CheckArgs {
  CheckOptions Options;
  bool Records = false;  // kestrel-check: the targets of every record after the rows
  bool Help = false;
  PathText Out;          // kestrel-preview: the SVG file
  PathText Gds;          // kestrel-preview: the flashes as a GDSII layout
};

// False with a message in error when the command line is not usable.
bool ParseCheckArgs(CheckTool tool, int argc, char** argv, CheckArgs& args, Text& error);

