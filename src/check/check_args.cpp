// check_args.cpp - the command line that kestrel-check and kestrel-preview share.
#include "check/check_args.h"

#include <optional>

#include "app/command_prompt.h"
#include "console/format.h"

namespace {

bool OffsetFromText(std::string_view text, std::int32_t& counts, Text& error) {
  long double inches = 0;
  if (!RealFromText(text, inches)) {
    error = "--offset wants X,Y in inches, not \"";
    error += text;
    error += "\"";
    return false;
  }
  const std::optional<std::int32_t> c = CountsFromInches(inches);
  if (!c) {
    error = "--offset ";
    error += text;
    error += " does not fit a count of the stage";
    return false;
  }
  counts = *c;
  return true;
}

}  // namespace

bool ParseCheckArgs(CheckTool tool, int argc, char** argv, CheckArgs& args, Text& error) {
  args = CheckArgs{};
  bool haveFile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    auto value = [&](std::string_view& v) {
      if (i + 1 >= argc) {
        error = arg;
        error += " wants a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--help" || arg == "-h") {
      args.Help = true;
    } else if (arg == "--mirror") {
      args.Options.Mirror = true;
    } else if (arg == "--offset") {
      if (!value(v)) return false;
      const std::size_t comma = v.find(',');
      if (comma == std::string_view::npos) {
        error = "--offset wants X,Y in inches, not \"";
        error += v;
        error += "\"";
        return false;
      }
      if (!OffsetFromText(v.substr(0, comma), args.Options.XOffset, error) ||
          !OffsetFromText(v.substr(comma + 1), args.Options.YOffset, error)) {
        return false;
      }
    } else if (arg == "--range") {
      if (!value(v)) return false;
      if (v.size() != 1 || v[0] < '0' || v[0] > '5') {
        error = "--range wants a percentage 0..5, not \"";
        error += v;
        error += "\"";
        return false;
      }
      args.Options.RangePercent = static_cast<std::int16_t>(v[0] - '0');
    } else if (tool == CheckTool::Check && arg == "--records") {
      args.Records = true;
    } else if (tool == CheckTool::Check && arg == "--time") {
      args.Options.Time = true;
    } else if (tool == CheckTool::Preview && arg == "-o") {
      if (!value(v)) return false;
      args.Out = v;
    } else if (tool == CheckTool::Preview && arg == "--gds") {
      if (!value(v)) return false;
      args.Gds = v;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option ";
      error += arg;
      return false;
    } else if (haveFile) {
      error = "one data file only";
      return false;
    } else {
      args.Options.File = arg;
      haveFile = true;
    }
  }
  if (args.Help) return true;
  if (!haveFile) {
    error = "no data file given";
    return false;
  }
  if (tool == CheckTool::Preview && args.Out.empty() && args.Gds.empty()) {
    error = "no output file given (-o OUT.svg)";
    return false;
  }
  return true;
}
