// check_args.cpp - the command line that kestrel-check and kestrel-preview share.
#include "check/check_args.h"

#include <getopt.h>

#include <optional>
#include <utility>

#include "console/format.h"
#include "host/standard_input.h"

namespace {

enum OptionCode {
  OptHelp = 'h',
  OptOut = 'o',
  OptMirror = 256,
  OptOffset,
  OptRange,
  OptRecords,
  OptTime,
  OptSummary,
  OptOrder,
  OptFit,
  OptTitles,
  OptGds,
  OptGdsFrame,
  OptVersion,
};

constexpr option CheckOptionTable[] = {
    {"help", no_argument, nullptr, OptHelp},       {"mirror", no_argument, nullptr, OptMirror},
    {"offset", required_argument, nullptr, OptOffset}, {"range", required_argument, nullptr, OptRange},
    {"records", no_argument, nullptr, OptRecords}, {"time", no_argument, nullptr, OptTime},
    {"summary", no_argument, nullptr, OptSummary}, {"version", no_argument, nullptr, OptVersion},
    {nullptr, 0, nullptr, 0},
};

constexpr option PreviewOptionTable[] = {
    {"help", no_argument, nullptr, OptHelp},       {"mirror", no_argument, nullptr, OptMirror},
    {"offset", required_argument, nullptr, OptOffset}, {"range", required_argument, nullptr, OptRange},
    {"output", required_argument, nullptr, OptOut}, {"order", no_argument, nullptr, OptOrder},
    {"fit", no_argument, nullptr, OptFit},         {"titles", no_argument, nullptr, OptTitles},
    {"gds", required_argument, nullptr, OptGds},   {"version", no_argument, nullptr, OptVersion},
    {"gds-frame", required_argument, nullptr, OptGdsFrame},
    {nullptr, 0, nullptr, 0},
};

// Writes counts only on success; on failure error quotes the text and the old count stays.
bool OffsetFromText(std::string_view text, std::int32_t& counts, Text& error) {
  long double inches = 0;
  if (!RealFromText(text, inches)) {
    error = "--offset wants X,Y in inches, not \"";
    error += text;
    error += "\"";
    return false;
  }
  // An empty result means the inches have no matching count, which gets a message of its own,
  // apart from text that is not a number.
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

bool OffsetValues(std::string_view v, CheckOptions& options, Text& error) {
  std::size_t values = 1;
  // Counts commas plus one, so "1,2,3" is 3 values and an empty text is 1. "1," passes as 2 and
  // leaves the empty half to OffsetFromText.
  for (char c : v) values += c == ',' ? 1 : 0;
  if (values != 2) {
    error = "--offset wants 2 values X,Y in inches, not ";
    error += IntToText(static_cast<std::int32_t>(values), 1);
    error += ": \"";
    error += v;
    error += "\"";
    return false;
  }
  const std::size_t comma = v.find(',');
  // Y is not tried once X has failed, so the message names the first bad value.
  return OffsetFromText(v.substr(0, comma), options.XOffset, error) &&
         OffsetFromText(v.substr(comma + 1), options.YOffset, error);
}

// The option as the user wrote it, for a message.
std::string_view WrittenOption(char** argv, int index) {
  std::string_view arg = argv[index];
  const std::size_t equals = arg.find('=');
  return equals == std::string_view::npos ? arg : arg.substr(0, equals);
}

// The message for '?': not an option of this tool, or a value where none goes.
void UnknownOptionError(const option* table, char** argv, Text& error) {
  const std::string_view written = WrittenOption(argv, optind - 1);
  if (optopt >= OptMirror || (optopt == OptHelp && written.size() > 2)) {
    error = written;
    error += " takes no value";
    return;
  }
  if (optopt != 0) {
    error = "unknown option -";
    error += static_cast<char>(optopt);
    return;
  }
  // A long option given by a prefix that more than one shares.
  Text matches;
  int matched = 0;
  const std::string_view name = written.substr(written.rfind('-') + 1);
  for (const option* o = table; o->name != nullptr; ++o) {
    if (!name.empty() && std::string_view(o->name).rfind(name, 0) == 0) {
      matches += matched++ == 0 ? "--" : ", --";
      matches += o->name;
    }
  }
  if (matched > 1) {
    error = written;
    error += " is ambiguous (";
    error += matches;
    error += ")";
  } else {
    error = "unknown option ";
    error += written;
  }
}

// The data files after the options, and the options that go together.
bool CheckFilesAndOptions(bool preview, int argc, char** argv, CheckArgs& args, Text& error) {
  bool standardInput = false;
  for (int i = optind; i < argc; ++i) {
    // A cut name would be another file's.
    if (std::string_view(argv[i]).size() > PathText::Capacity) {
      error = "the data file's name is longer than 255 characters";
      return false;
    }
    // Read once, standard input holds nothing for a second "-".
    if (std::string_view(argv[i]) == "-" && std::exchange(standardInput, true)) {
      error = "- (standard input) given more than once";
      return false;
    }
    args.Files.emplace_back(argv[i]);
  }
  if (args.Help || args.Version) return true;
  if (args.Files.empty()) {
    error = "no data file given";
    return false;
  }
  if (preview && args.Files.size() > 1) {
    error = "one data file only (one picture per run)";
    return false;
  }
  args.Options.File = args.Files.front();
  if (preview && args.Out.empty() && args.Gds.empty()) {
    error = "no output file given (-o OUT.svg)";
    return false;
  }
  if (args.Frame != GdsFrame::Default && args.Gds.empty()) {
    error = "--gds-frame goes with --gds OUT.gds";
    return false;
  }
  if (args.Out == "-" && args.Gds == "-") {
    error = "-o - and --gds - both name standard output";
    return false;
  }
  return true;
}

}  // namespace

bool ParseCheckArgs(CheckTool tool, int argc, char** argv, CheckArgs& args, Text& error) {
  args = CheckArgs{};
  const bool preview = tool == CheckTool::Preview;
  const option* table = preview ? PreviewOptionTable : CheckOptionTable;
  const char* shortOptions = preview ? ":ho:" : ":h";
  // Every run parses afresh (the tools run in-process in tests); messages are ours.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int opt = getopt_long(argc, argv, shortOptions, table, nullptr);
    if (opt == -1) break;
    const std::string_view v = optarg != nullptr ? std::string_view(optarg) : std::string_view();
    switch (opt) {
      case OptHelp: args.Help = true; break;
      case OptVersion: args.Version = true; break;
      case OptMirror: args.Options.Mirror = true; break;
      case OptOffset:
        if (!OffsetValues(v, args.Options, error)) return false;
        break;
      case OptRange:
        if (v.size() != 1 || v[0] < '0' || v[0] > '5') {
          error = "--range wants a percentage 0..5, not \"";
          error += v;
          error += "\"";
          return false;
        }
        args.Options.RangePercent = static_cast<std::int16_t>(v[0] - '0');
        break;
      case OptRecords: args.Records = true; break;
      case OptTime: args.Options.Time = true; break;
      case OptSummary: args.Summary = true; break;
      case OptOut:
        if (v.size() > PathText::Capacity) {
          error = "the output file's name is longer than 255 characters";
          return false;
        }
        args.Out = v;
        break;
      case OptGds:
        if (v.size() > PathText::Capacity) {
          error = "the GDSII file's name is longer than 255 characters";
          return false;
        }
        args.Gds = v;
        break;
      case OptGdsFrame:
        if (v == "layout") {
          args.Frame = GdsFrame::Layout;
        } else if (v == "stage") {
          args.Frame = GdsFrame::Stage;
        } else {
          error = "--gds-frame wants layout or stage, not \"";
          error += v;
          error += "\"";
          return false;
        }
        break;
      case OptOrder: args.Order = true; break;
      case OptFit: args.Fit = true; break;
      case OptTitles: args.Titles = true; break;
      case ':':
        error = WrittenOption(argv, optind - 1);
        error += " wants a value";
        return false;
      default:  // '?': not an option of this tool, or a value where none goes
        UnknownOptionError(table, argv, error);
        return false;
    }
  }
  return CheckFilesAndOptions(preview, argc, argv, args, error);
}

std::string_view ShownDataFile(std::string_view given) { return given == "-" ? StandardInputName : given; }

bool UseDataFile(std::string_view given, CheckOptions& options, Text& error) {
  options.Shown = ShownDataFile(given);
  if (given != "-") {
    options.File = given;
    return true;
  }
  return host::SpoolStandardInput(options.File, error);
}
