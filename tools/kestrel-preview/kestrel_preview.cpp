// kestrel_preview.cpp - the kestrel-preview program: its usage text, the job
// run with its flashes collected, the SVG written, and its exit status.
#include "kestrel-preview/kestrel_preview.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "app/usage.h"
#include "app/version.h"
#include "check/check_args.h"
#include "check/layout_frame.h"
#include "check/preview_svg.h"
#include "gds/writer.h"
#include "host/console.h"
#include "host/tool_files.h"
#include "motion/flash_outline.h"
#include "state/range.h"

namespace {

constexpr const char* PreviewUsage =
    "Usage: kestrel-preview [--mirror] [--offset X,Y] [--range N] [--order] [--fit]\n"
    "                       [--titles] FILE -o OUT.svg\n"
    "                       [--gds OUT.gds [--gds-frame layout|stage]]\n"
    "       kestrel-preview --help | --version\n"
    "\n"
    "Draws every exposure of a pattern data file as an SVG picture: each flash\n"
    "is its aperture rectangle, W along X and H along Y, turned counter-\n"
    "clockwise by its angle (A counts / 6, in degrees) about its centre, at\n"
    "its stage position. The records are read by the program's own job loop\n"
    "with the machine left out, so the picture shows the targets as the job\n"
    "would load them. Y is upward; the 4-inch stage is outlined, a widened\n"
    "X-Y window is dashed, and a legend names the file, the exposures, the\n"
    "format errors, the extents and the aperture groups. Flashes of one\n"
    "aperture share one path, so a file of a million exposures still opens in\n"
    "a browser. Flashes of records whose values were clamped into the X-Y range\n"
    "or to the aperture limits are drawn in magenta, in groups of their own.\n"
    "The picture is true to size (its width and height in millimetres), with\n"
    "ticks in inches along its lower and left edges and a scale bar.\n"
    "A FILE of - is standard input; an OUT of - is standard output (the line\n"
    "saying what was written then goes to standard error).\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT.svg  the picture to write\n"
    "  --gds OUT.gds   also (or instead) the flashes as a GDSII layout: one\n"
    "                  BOUNDARY per flash on layer 1/0 of cell FLASHES. For a\n"
    "                  file kestrel-fracture wrote, in the frame of the layout\n"
    "                  it came from (its units and origin, the magnification\n"
    "                  and placement undone), to XOR with that layout as it is;\n"
    "                  else in the stage's frame\n"
    "  --gds-frame F   layout: the layout's frame, or fail when the file's\n"
    "                  header does not give it; stage: the stage's frame, in\n"
    "                  database units of half a count (0.000125 inch), user\n"
    "                  unit the micrometre, the stage origin the origin\n"
    "                  (--mirror and --offset move the flashes in either frame,\n"
    "                  as on the machine)\n"    "  --mirror        the mirror image, as the I command makes it\n"
    "  --offset X,Y    X-Y offset in inches, as the ^O command sets it\n"
    "  --range N       widen the X-Y range by N percent (0..5), as the O switch\n"
    "                  and the R command do\n"
    "  --order         draw the flash order: a thin orange line through the\n"
    "                  flash centres, from the first to the last\n"
    "  --fit           zoom to the exposed area instead of the whole stage\n"
    "  --titles        draw every flash on its own, its tooltip naming its\n"
    "                  record's line of the file (a larger picture: for files\n"
    "                  of some thousands of flashes)\n"
    "  --help          this text\n"
    "  --version       the version line\n"
    "\n"
    "Options take their value as --opt VALUE or --opt=VALUE.\n"
    "\n"
    "Exit status: 0 no format problem, 1 format problems found, 2 the file\n"
    "could not be opened or read, the picture could not be written, the\n"
    "layout's frame asked for is not in the file, or the command line is wrong.\n";

// Reaches the callbacks as their untyped context. It owns nothing, so what it points to must
// outlive the RunPatternCheck call.
struct PreviewRun {
  PreviewData* data;
  std::FILE* err;
  std::vector<FlashTargets>* flashes;  // kept for --gds, else null
};

void CollectFlash(void* context, const FlashTargets& t) {
  auto* run = static_cast<PreviewRun*>(context);
  AddPreviewFlash(*run->data, t);
  if (run->flashes != nullptr) run->flashes->push_back(t);
}

// Where --gds puts the flashes: the layout's frame, or the stage's with the
// reason when the default could not give the layout's.
struct GdsOutputFrame {
  bool inLayout = false;
  LayoutFrame layout;
  std::string why;  // the stage's by default: why not the layout's
};

// The flashes as a layout. In the stage's frame half counts are the
// database unit, so a flash of odd width still has its edges on the grid;
// in the layout's, each corner goes to the layout's nearest unit.
bool WriteFlashesGds(const std::vector<FlashTargets>& flashes, const GdsOutputFrame& frame, const PathText& path,
                     host::OutputFile& file, std::FILE* standardOutput, std::string& error) {
  std::string bytes;
  gds::Writer w(bytes);
  const gds::Timestamps now = gds::TimestampsNow();
  constexpr double MetersPerHalfCount = 3.175e-6;
  if (frame.inLayout) {
    w.BeginLibrary("KESTREL_LAYOUT_FRAME", frame.layout.UserUnitsPerDb, frame.layout.MetersPerDb, now);
  } else {
    w.BeginLibrary("KESTREL", MetersPerHalfCount / 1e-6, MetersPerHalfCount, now);
  }
  w.BeginCell("FLASHES", now);
  std::vector<gds::Point> ring;
  for (const FlashTargets& t : flashes) {
    FlashCorner corners[4];
    FlashOutline(t.xdes, t.ydes, t.wdes, t.hdes, t.ades, corners);
    ring.clear();
    for (const FlashCorner& k : corners) {
      if (!frame.inLayout) {
        ring.push_back({k.x, k.y});
        continue;
      }
      std::int32_t x = 0, y = 0;
      if (!LayoutCoordinate(frame.layout, k.x, frame.layout.OriginX, 2, x) ||
          !LayoutCoordinate(frame.layout, k.y, frame.layout.OriginY, 2, y)) {
        error = "the flash of line " + std::to_string(t.Line) +
                " lies beyond the 32-bit coordinates of GDSII in the layout's unit (--gds-frame stage writes the "
                "stage's frame)";
        return false;
      }
      ring.push_back({x, y});
    }
    w.Boundary({1, 0}, ring);
  }
  w.EndCell();
  w.EndLibrary();
  if (!w.status()) {
    error = w.status().message;
    return false;
  }
  if (path == "-") {
    if (std::fwrite(bytes.data(), 1, bytes.size(), standardOutput) != bytes.size() || std::fflush(standardOutput) != 0) {
      error = "write failed";
      return false;
    }
    return true;
  }
  std::FILE* out = file.Open(error);
  if (out == nullptr) return false;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    error = errno != 0 ? std::strerror(errno) : "write failed";
    return false;
  }
  return file.Commit(error);
}

// Where -o and --gds lead, found before the pattern is read: never the
// pattern itself, never both the same file. False with the message written.
bool ResolveOutputs(const CheckArgs& args, const std::string& given, host::OutputFile& svg, host::OutputFile& gds,
                    std::FILE* err) {
  const host::FileIdentity input = given == "-" ? host::FileIdentity{} : host::IdentityOf(given);
  struct Named {
    const char* option;
    const std::string name;
    host::OutputFile* file;
  } outputs[] = {{"-o", args.Out.c_str(), &svg}, {"--gds", args.Gds.c_str(), &gds}};
  for (const Named& o : outputs) {
    if (o.name.empty() || o.name == "-") continue;
    std::string error;
    if (!o.file->Resolve(o.name, error)) {
      std::fprintf(err, "kestrel-preview: cannot write %s: %s\n", o.name.c_str(), error.c_str());
      return false;
    }
    if (o.file->Identity().SameFile(input)) {
      std::fprintf(err, "kestrel-preview: %s %s names the pattern file itself; nothing was read or written\n",
                   o.option, o.name.c_str());
      return false;
    }
  }
  if (!args.Out.empty() && !args.Gds.empty() && args.Out != "-" && args.Gds != "-" &&
      (svg.Target() == gds.Target() || svg.Identity().SameFile(gds.Identity()))) {
    std::fprintf(err, "kestrel-preview: -o and --gds name the same file %s\n", args.Out.c_str());
    return false;
  }
  return true;
}

// The frame --gds wrote in, for the line saying what was written.
std::string GdsFrameText(const GdsOutputFrame& frame) {
  if (frame.inLayout) {
    char unit[32];
    std::snprintf(unit, sizeof unit, "%g", frame.layout.MetersPerDb);
    return "in the layout's frame (database unit " + std::string(unit) + " m; magnification and placement undone)";
  }
  return "in the stage's frame (half counts)" + (frame.why.empty() ? std::string() : ": " + frame.why);
}

// An output's name in messages.
const char* ShownOutput(const PathText& name) { return name == "-" ? "standard output" : name.c_str(); }

// Leading spaces are dropped so the text follows the program's prefix directly. The converted
// string also supplies the terminating zero that printf needs and a string_view does not promise.
void PrintError(void* context, std::string_view message) {
  while (!message.empty() && message.front() == ' ') message.remove_prefix(1);
  const std::string text = host::Cp437ToUtf8(message);
  std::fprintf(static_cast<PreviewRun*>(context)->err, "kestrel-preview: %s\n", text.c_str());
}

}  // namespace

int KestrelPreviewMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  constexpr std::string_view Program = "kestrel-preview";
  CheckArgs args;
  Text error;
  if (!ParseCheckArgs(CheckTool::Preview, argc, argv, args, error)) {
    return UsageError(err, Program, PreviewUsage, error);
  }
  if (args.Help) return ShowHelp(out, err, Program, PreviewUsage);
  if (args.Version) return ShowVersion(out, err, Program, ToolVersionText(Program).view());
  host::OutputFile svgFile, gdsFile;
  if (!ResolveOutputs(args, std::string(args.Files.front().view()), svgFile, gdsFile, err)) return 2;
  if (!UseDataFile(args.Files.front(), args.Options, error)) {
    std::fprintf(err, "kestrel-preview: %s\n", error.c_str());
    return 2;
  }
  // The frame of --gds, known before the job runs.
  GdsOutputFrame gdsFrame;
  if (!args.Gds.empty() && args.Frame != GdsFrame::Stage) {
    const FrameRead frame = ReadLayoutFrame(args.Options.File.view());
    if (frame.Found == FrameFound::Found) {
      gdsFrame.inLayout = true;
      gdsFrame.layout = frame.Frame;
    } else if (args.Frame == GdsFrame::Layout) {
      std::fprintf(err, "kestrel-preview: --gds-frame layout: %s %s\n", args.Options.Shown.c_str(), frame.Why.c_str());
      return 2;
    } else {
      gdsFrame.why = args.Options.Shown.c_str() + std::string(" ") + frame.Why;
    }
  }
  // What was written is said on standard output, unless the picture or the
  // layout goes there: then on standard error, beside the messages.
  const bool toStandardOutput = args.Out == "-" || args.Gds == "-";
  std::FILE* report = toStandardOutput ? err : out;
  const char* reportPrefix = toStandardOutput ? "kestrel-preview: " : "";
  PreviewData data;
  if (!StartPreview(data)) {
    std::fprintf(err, "kestrel-preview: no room for a temporary file: %s\n", std::strerror(errno));
    return 2;
  }
  data.KeepOrder = args.Order;
  data.KeepTitles = args.Titles;
  std::vector<FlashTargets> flashes;
  PreviewRun run{&data, err, args.Gds.empty() ? nullptr : &flashes};
  CheckOutput output;
  output.Context = &run;
  output.Targets = CollectFlash;
  output.Error = PrintError;
  const CheckResult result = RunPatternCheck(args.Options, output);
  if (result.Status == 2) {
    std::fprintf(err, "kestrel-preview: %s\n", result.Failure.c_str());
    EndPreview(data);
    return 2;
  }

  if (!args.Gds.empty()) {
    std::string gdsError;
    if (!WriteFlashesGds(flashes, gdsFrame, args.Gds, gdsFile, out, gdsError)) {
      std::fprintf(err, "kestrel-preview: cannot write %s: %s\n", ShownOutput(args.Gds), gdsError.c_str());
      EndPreview(data);
      return 2;
    }
    std::fprintf(report, "%s%s: %zu flashes as GDSII %s\n", reportPrefix, ShownOutput(args.Gds), flashes.size(),
                 GdsFrameText(gdsFrame).c_str());
    if (args.Out.empty()) {
      EndPreview(data);
      return result.Status;
    }
  }

  std::string svgError;
  std::FILE* svg = args.Out == "-" ? out : svgFile.Open(svgError);
  if (svg == nullptr) {
    std::fprintf(err, "kestrel-preview: cannot write %s: %s\n", args.Out.c_str(), svgError.c_str());
    EndPreview(data);
    return 2;
  }
  PreviewLegend legend;
  legend.FileName = args.Options.Shown.view();
  legend.Exposures = result.Exposures;
  legend.FormatErrors = result.FormatErrors;
  legend.RangePercent = args.Options.RangePercent;
  legend.XYMin = XYMin;
  legend.XYMax = XYMax;
  legend.Fit = args.Fit;
  errno = 0;
  bool written = WritePreviewSvg(data, legend, svg);
  if (!written && errno != 0) svgError = std::strerror(errno);
  written = written && (svg == out ? std::fflush(out) == 0 : svgFile.Commit(svgError));
  const std::size_t groups = data.Groups.size();
  EndPreview(data);
  if (!written) {
    std::fprintf(err, "kestrel-preview: could not write %s%s%s\n", ShownOutput(args.Out), svgError.empty() ? "" : ": ",
                 svgError.c_str());
    return 2;
  }
  std::fprintf(report, "%s%s: %ld exposures in %zu aperture groups, %d format errors\n", reportPrefix,
               ShownOutput(args.Out), static_cast<long>(result.Exposures), groups,
               static_cast<int>(result.FormatErrors));
  return result.Status;
}
