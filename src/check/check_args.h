// check_args.h - the command line that kestrel-check and kestrel-preview
// share: the data files, the job options, and each tool's own few.
#pragma once

#include <vector>

#include "check/pattern_check.h"
#include "host/str.h"

enum class CheckTool { Check, Preview };

// kestrel-preview --gds-frame: where the flashes of --gds are written.
enum class GdsFrame {
  Default,  // the layout's frame when the converter's header gives it, else the stage's
  Layout,   // the layout's frame, or an error
  Stage,    // the stage's: half counts, the stage origin at 0, 0
};

struct CheckArgs {
  CheckOptions Options;          // Options.File: the first data file
  std::vector<PathText> Files;   // every data file, in order (kestrel-check: one or more)
  bool Records = false;  // kestrel-check: the targets of every record after the rows
  bool Summary = false;  // kestrel-check: one line per message instead of the rows
  bool Help = false;
  bool Version = false;
  PathText Out;          // kestrel-preview: the SVG file ("-": standard output)
  PathText Gds;          // kestrel-preview: the flashes as a GDSII layout ("-": standard output)
  GdsFrame Frame = GdsFrame::Default;  // kestrel-preview: --gds-frame
  bool Order = false;    // kestrel-preview: the flash order as a thin path
  bool Fit = false;      // kestrel-preview: the view fitted to the exposed area
  bool Titles = false;   // kestrel-preview: each flash drawn with its record's line as tooltip
};

// The C library's getopt_long rules: "--opt value" and "--opt=value", options
// and files in any order, "--" ends the options, unique abbreviations. False
// with a message in error when the command line is not usable.
bool ParseCheckArgs(CheckTool tool, int argc, char** argv, CheckArgs& args, Text& error);

// A data file named "-" is standard input, and messages call it so.
inline constexpr std::string_view StandardInputName = "standard input";
// The name messages give the data file `given` on the command line.
std::string_view ShownDataFile(std::string_view given);

// Points options at the data file `given` for the job loop. Standard input
// is copied to a temporary file first (host/standard_input.h): the job
// opens its file by name, and the pre-scan opens it again from the start.
// False with a message in error when standard input cannot be kept.
bool UseDataFile(std::string_view given, CheckOptions& options, Text& error);
