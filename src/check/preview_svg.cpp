// preview_svg.cpp - the flash preview: flashes grouped by aperture, spilled
// to a temporary file while the job runs, then streamed out as one SVG path
// per group inside the stage outline, with a legend.
#include "check/preview_svg.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "host/console.h"
#include "motion/range.h"
#include "state/units.h"

namespace {

constexpr std::size_t ChunkFlashes = 512;  // flashes a group holds before it spills

// A spilled chunk: the group's previous chunk, then `count` x, y pairs.
struct ChunkHeader {
  long previous;
  std::uint32_t count;
  std::uint32_t unused;
};

constexpr double Pi = 3.14159265358979323846;

std::uint64_t GroupKey(std::int16_t w, std::int16_t h, std::int16_t a, bool clamped) {
  return (std::uint64_t{clamped} << 48) | (std::uint64_t{static_cast<std::uint16_t>(w)} << 32) |
         (std::uint64_t{static_cast<std::uint16_t>(h)} << 16) | static_cast<std::uint16_t>(a);
}

double Radians(std::int16_t a) { return a / 6.0 * Pi / 180.0; }

bool Spill(PreviewData& p, PreviewGroup& g) {
  if (g.Pending.empty()) return true;
  const ChunkHeader header{g.LastChunk, static_cast<std::uint32_t>(g.Pending.size() / 2), 0};
  const std::size_t bytes = g.Pending.size() * sizeof(std::int16_t);
  if (std::fwrite(&header, sizeof header, 1, p.Spill) != 1 ||
      std::fwrite(g.Pending.data(), bytes, 1, p.Spill) != 1) {
    p.SpillFailed = true;
    return false;
  }
  g.LastChunk = p.SpillSize;
  p.SpillSize += static_cast<long>(sizeof header + bytes);
  g.Pending.clear();
  return true;
}

// Numbers of the drawing: at most two decimals, no trailing zeros.
void AppendNumber(std::string& s, double v) {
  char buf[48];
  if (std::fabs(v) < 0.005) v = 0;
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", v);
    char* end = buf + std::strlen(buf);
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
    *end = '\0';
  }
  s += buf;
}

std::string Inches(double counts) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.5f", counts * static_cast<double>(InchesPerCount));
  return buf;
}

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (int k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Text of the legend: XML-escaped; a name that is not UTF-8 is taken as code page 437.
std::string XmlText(std::string_view s) {
  const std::string utf8 = ValidUtf8(s) ? std::string(s) : host::Cp437ToUtf8(s);
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    }
  }
  return out;
}

constexpr const char* Palette[] = {"#1f4e9c", "#c0392b", "#2e8b57", "#8e44ad",
                                   "#d35400", "#16a085", "#6d4c41", "#b7950b"};
constexpr std::size_t PaletteSize = sizeof Palette / sizeof Palette[0];
// Flashes of clamped records: a colour none of the palette comes near.
constexpr const char* ClampedColour = "#ff00ff";
constexpr const char* OrderColour = "#e67e22";

// Each group's colour: the palette in turn for the plain groups, so a file
// without clamping is coloured as it always was.
std::vector<const char*> GroupColours(const PreviewData& p) {
  std::vector<const char*> colours;
  std::size_t plain = 0;
  for (const PreviewGroup& g : p.Groups) colours.push_back(g.Clamped ? ClampedColour : Palette[plain++ % PaletteSize]);
  return colours;
}

std::string GroupTitle(const PreviewGroup& g) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "W %s in x H %s in, A %.1f deg: %llu flash%s",
                Inches(g.W).c_str(), Inches(g.H).c_str(), g.A / 6.0,
                static_cast<unsigned long long>(g.Count), g.Count == 1 ? "" : "es");
  return g.Clamped ? std::string(buf) + ", clamped" : std::string(buf);
}

class SvgWriter {
 public:
  explicit SvgWriter(std::FILE* out) : out_(out) {}
  void Put(std::string_view s) {
    if (!ok_) return;
    if (std::fwrite(s.data(), 1, s.size(), out_) != s.size()) ok_ = false;
  }
  bool Ok() const { return ok_; }

 private:
  std::FILE* out_;
  bool ok_ = true;
};

void AppendDigits(std::string& s, unsigned long long v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) s += digits[--n];
}

// Tenths of a count, the resolution of the drawing, with no trailing zero;
// written with integers (two or three numbers for every flash).
void AppendTenths(std::string& s, long long tenths) {
  const long long whole = tenths / 10;
  const long long part = tenths % 10;
  if (tenths < 0) s += '-';
  AppendDigits(s, static_cast<unsigned long long>(whole < 0 ? -whole : whole));
  if (part != 0) {
    s += '.';
    s += static_cast<char>('0' + (part < 0 ? -part : part));
  }
}

void AppendTenthsPair(std::string& s, long long x, long long y) {
  AppendTenths(s, x);
  if (y >= 0) s += ' ';
  AppendTenths(s, y);
}

// The path of one group. A turned group is drawn in its own turned frame
// (rotate about the stage origin), so every flash is the same upright
// rectangle there, "h W v H h -W z", placed by a relative move. Positions in
// that frame are rounded to tenths of a count and each move is the
// difference of two rounded positions, so the drawing never drifts; a
// closed subpath brings the current point back to its first corner, which
// keeps the moves from centre to centre.
// The flash's rectangle in its group's frame: the move to its first corner
// and the rectangle, for a drawing of its own.
std::string OwnFlashPath(const PreviewGroup& g, std::int16_t x, std::int16_t y) {
  const double c = std::cos(Radians(g.A));
  const double s = std::sin(Radians(g.A));
  const long long tx = std::llround((x * c + y * s) * 10);
  const long long ty = std::llround((y * c - x * s) * 10);
  std::string d = "M";
  AppendTenthsPair(d, tx - g.W * 5LL, ty - g.H * 5LL);
  d += "h";
  AppendNumber(d, g.W);
  d += "v";
  AppendNumber(d, g.H);
  d += "h";
  AppendNumber(d, -g.W);
  d += "z";
  return d;
}

bool WriteGroupPath(PreviewData& p, const PreviewGroup& g, const char* colour, SvgWriter& w) {
  const double c = std::cos(Radians(g.A));
  const double s = std::sin(Radians(g.A));
  std::string body = "h";
  AppendNumber(body, g.W);
  body += "v";
  AppendNumber(body, g.H);
  body += "h";
  AppendNumber(body, -g.W);
  body += "z";

  std::string d = "<path fill=\"";
  d += colour;
  d += "\"";
  if (g.A != 0) {
    d += " transform=\"rotate(";
    AppendNumber(d, g.A / 6.0);
    d += ")\"";
  }
  d += " d=\"";
  bool first = true;
  long long px = 0, py = 0;  // the previous flash's centre in the group's frame, tenths
  auto flash = [&](std::int16_t x, std::int16_t y) {
    const long long tx = std::llround((x * c + y * s) * 10);
    const long long ty = std::llround((y * c - x * s) * 10);
    if (first) {
      d += "M";
      AppendTenthsPair(d, tx - g.W * 5LL, ty - g.H * 5LL);
      first = false;
    } else {
      d += "m";
      AppendTenthsPair(d, tx - px, ty - py);
    }
    d += body;
    px = tx;
    py = ty;
    if (d.size() >= 65536) {
      w.Put(d);
      d.clear();
    }
  };

  for (std::size_t i = 0; i + 1 < g.Pending.size(); i += 2) flash(g.Pending[i], g.Pending[i + 1]);
  std::vector<std::int16_t> chunk;
  for (long at = g.LastChunk; at >= 0;) {
    ChunkHeader header{};
    if (std::fseek(p.Spill, at, SEEK_SET) != 0 || std::fread(&header, sizeof header, 1, p.Spill) != 1 ||
        header.count > ChunkFlashes) {
      return false;
    }
    chunk.resize(std::size_t{header.count} * 2);
    if (std::fread(chunk.data(), sizeof(std::int16_t), chunk.size(), p.Spill) != chunk.size()) return false;
    for (std::size_t i = 0; i < chunk.size(); i += 2) flash(chunk[i], chunk[i + 1]);
    at = header.previous;
  }
  d += "\"><title>";
  d += XmlText(GroupTitle(g));
  d += "</title></path>\n";
  w.Put(d);
  return true;
}

// An element of four numbers and a style, as <rect x="" y="" width="" height="" STYLE/>.
std::string Shape(std::string_view tag, const std::array<const char*, 4>& names, const std::array<double, 4>& values,
                  std::string_view style) {
  std::string s = "<";
  s += tag;
  for (std::size_t i = 0; i < names.size(); ++i) {
    s += ' ';
    s += names[i];
    s += "=\"";
    AppendNumber(s, values[i]);
    s += '"';
  }
  s += ' ';
  s += style;
  s += "/>\n";
  return s;
}

std::string Rect(double x, double y, double width, double height, std::string_view style) {
  return Shape("rect", {"x", "y", "width", "height"}, {x, y, width, height}, style);
}

std::string Line(double x1, double y1, double x2, double y2, std::string_view style) {
  return Shape("line", {"x1", "y1", "x2", "y2"}, {x1, y1, x2, y2}, style);
}

std::string TextAt(double x, double y, std::string_view anchor, std::string_view text) {
  std::string s = "<text x=\"";
  AppendNumber(s, x);
  s += "\" y=\"";
  AppendNumber(s, y);
  s += "\"";
  if (!anchor.empty()) {
    s += " text-anchor=\"";
    s += anchor;
    s += "\"";
  }
  s += ">";
  s += XmlText(text);
  s += "</text>\n";
  return s;
}

// A length of the ruler or the scale bar: 1, 2 or 5 times a power of ten of
// inches, held in ten-thousandths of an inch (the finest is 0.0001 inch).
struct NiceLength {
  long long Units = 1;  // ten-thousandths of an inch
  int Decimals = 4;     // of a multiple of it written in inches
  double Counts() const { return static_cast<double>(Units) * 0.4; }
};

// Every nice length from the finest up, to `take` until it says stop.
template <typename Take>
void ForNiceLengths(Take take) {
  long long power = 1;
  for (int k = 0; k <= 8; ++k, power *= 10) {
    for (const long long m : {1, 2, 5}) {
      if (!take(NiceLength{m * power, std::max(0, 4 - k)})) return;
    }
  }
}

// `units` ten-thousandths of an inch in inches, with `decimals` decimals.
std::string InchText(long long units, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(units) / 10000);
  return buf;
}

// Hundred-thousandths of a millimetre in millimetres, no trailing zeros. A
// count is exactly 635 of them, a ten-thousandth of an inch 254.
std::string Millimetres(long long hundredThousandths) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld.%05lld", hundredThousandths / 100000, hundredThousandths % 100000);
  std::string text = buf;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// The ticks of one axis: position in counts, label in inches.
using AxisTicks = std::vector<std::pair<double, std::string>>;

// The multiples of `step` from lo to hi (counts).
AxisTicks TicksAt(double lo, double hi, NiceLength step) {
  AxisTicks t;
  const double c = step.Counts();
  for (auto i = static_cast<long long>(std::ceil(lo / c - 1e-9)); static_cast<double>(i) * c <= hi + 1e-9; ++i) {
    t.emplace_back(static_cast<double>(i) * c, InchText(i * step.Units, step.Decimals));
  }
  return t;
}

std::size_t WidestLabel(const AxisTicks& t) {
  std::size_t widest = 0;
  for (const auto& mark : t) widest = std::max(widest, mark.second.size());
  return widest;
}

// The ticks of the finest step that gives at most 10 of them from lo to hi,
// spaced at least `least` counts apart and, for labels side by side, at
// least their widest label and two characters (`charWidth` counts each).
AxisTicks AxisRuler(double lo, double hi, double least, double charWidth) {
  AxisTicks found;
  ForNiceLengths([&](NiceLength step) {
    if ((hi - lo) / step.Counts() > 10 || step.Counts() < least) return true;
    AxisTicks t = TicksAt(lo, hi, step);
    if (step.Counts() < static_cast<double>(WidestLabel(t) + 2) * charWidth) return true;
    found = std::move(t);
    return false;
  });
  return found;
}

}  // namespace

bool StartPreview(PreviewData& p) {
  EndPreview(p);
  p.Spill = std::tmpfile();
  return p.Spill != nullptr;
}

void AddPreviewFlash(PreviewData& p, const FlashTargets& f) {
  const std::uint64_t key = GroupKey(f.wdes, f.hdes, f.ades, f.Clamped);
  auto found = p.Index.find(key);
  std::uint32_t index;
  if (found == p.Index.end()) {
    index = static_cast<std::uint32_t>(p.Groups.size());
    p.Index.emplace(key, index);
    PreviewGroup& g = p.Groups.emplace_back();
    g.W = f.wdes;
    g.H = f.hdes;
    g.A = f.ades;
    g.Clamped = f.Clamped;
    const double c = std::fabs(std::cos(Radians(f.ades)));
    const double s = std::fabs(std::sin(Radians(f.ades)));
    g.HalfX = std::fabs(f.wdes) / 2.0 * c + std::fabs(f.hdes) / 2.0 * s;
    g.HalfY = std::fabs(f.wdes) / 2.0 * s + std::fabs(f.hdes) / 2.0 * c;
  } else {
    index = found->second;
  }
  PreviewGroup& g = p.Groups[index];
  if (p.Flashes == 0) {
    p.MinX = p.MaxX = f.xdes;
    p.MinY = p.MaxY = f.ydes;
    p.AreaMinX = f.xdes - g.HalfX;
    p.AreaMaxX = f.xdes + g.HalfX;
    p.AreaMinY = f.ydes - g.HalfY;
    p.AreaMaxY = f.ydes + g.HalfY;
  } else {
    p.MinX = std::min<std::int32_t>(p.MinX, f.xdes);
    p.MaxX = std::max<std::int32_t>(p.MaxX, f.xdes);
    p.MinY = std::min<std::int32_t>(p.MinY, f.ydes);
    p.MaxY = std::max<std::int32_t>(p.MaxY, f.ydes);
    p.AreaMinX = std::min(p.AreaMinX, f.xdes - g.HalfX);
    p.AreaMaxX = std::max(p.AreaMaxX, f.xdes + g.HalfX);
    p.AreaMinY = std::min(p.AreaMinY, f.ydes - g.HalfY);
    p.AreaMaxY = std::max(p.AreaMaxY, f.ydes + g.HalfY);
  }
  ++p.Flashes;
  ++g.Count;
  if (f.Clamped) ++p.ClampedFlashes;
  if (p.KeepOrder) {
    p.Order.push_back(f.xdes);
    p.Order.push_back(f.ydes);
  }
  if (p.KeepTitles) {
    p.Titled.push_back(TitledFlash{f.xdes, f.ydes, index, f.Line});
    return;  // drawn one by one, not in the group's path
  }
  g.Pending.push_back(f.xdes);
  g.Pending.push_back(f.ydes);
  if (g.Pending.size() >= 2 * ChunkFlashes && p.Spill != nullptr) Spill(p, g);
}

namespace {

// The drawing's frame in stage counts: its extent, the sizes of its type and
// lines, the ruler's ticks and the scale bar.
struct PreviewFrame {
  double minX = XYBaseMin, maxX = XYBaseMax, minY = XYBaseMin, maxY = XYBaseMax;
  bool fit = false;
  double span = 0, font = 0, margin = 0, line = 0, stroke = 0;
  double gap = 0, tick = 0, left = 0;
  AxisTicks xTicks, yTicks;
  NiceLength bar;
};

PreviewFrame FrameOf(const PreviewData& p, const PreviewLegend& legend) {
  PreviewFrame v;
  v.fit = legend.Fit && p.Flashes > 0;
  if (v.fit) {
    // Only what the flashes cover, with some room when they are all in a line.
    v.minX = p.AreaMinX;
    v.maxX = p.AreaMaxX;
    v.minY = p.AreaMinY;
    v.maxY = p.AreaMaxY;
    const double least = 40;  // counts: a hundredth of an inch
    if (v.maxX - v.minX < least) { v.minX -= least / 2; v.maxX += least / 2; }
    if (v.maxY - v.minY < least) { v.minY -= least / 2; v.maxY += least / 2; }
  } else if (legend.RangePercent != 0) {
    v.minX = std::min<double>(v.minX, legend.XYMin);
    v.minY = std::min<double>(v.minY, legend.XYMin);
    v.maxX = std::max<double>(v.maxX, legend.XYMax);
    v.maxY = std::max<double>(v.maxY, legend.XYMax);
  }
  if (p.Flashes > 0 && !v.fit) {
    v.minX = std::min(v.minX, p.AreaMinX);
    v.maxX = std::max(v.maxX, p.AreaMaxX);
    v.minY = std::min(v.minY, p.AreaMinY);
    v.maxY = std::max(v.maxY, p.AreaMaxY);
  }
  v.span = std::max(v.maxX - v.minX, v.maxY - v.minY);
  v.font = v.span / 40;
  v.margin = v.font * 3;
  v.line = v.font * 1.5;
  v.stroke = v.span / 1000;
  // The ruler: an axis line along the lower and the left edge (of a fitted
  // view a little outside it, clear of the flashes on its edge), with ticks
  // at a step that suits the zoom.
  v.gap = v.fit ? v.font * 0.4 : 0;
  v.tick = v.font * 0.5;
  v.xTicks = AxisRuler(v.minX, v.maxX, 0, v.font * 0.6);
  v.yTicks = AxisRuler(v.minY, v.maxY, v.font * 2, 0);
  v.left = std::max(v.margin, v.gap + v.tick + v.font * (0.8 + 0.6 * static_cast<double>(WidestLabel(v.yTicks))));
  // The scale bar above the drawing's right end: the longest nice length
  // within a quarter of the view.
  ForNiceLengths([&](NiceLength n) {
    if (n.Counts() > v.span / 4) return false;
    v.bar = n;
    return true;
  });
  return v;
}

// The legend's lines of text, before the aperture groups.
std::vector<std::string> LegendLines(const PreviewData& p, const PreviewLegend& legend) {
  std::vector<std::string> lines;
  lines.push_back(std::string(legend.FileName));
  lines.push_back("Exposures: " + std::to_string(legend.Exposures) +
                  ", format errors: " + std::to_string(legend.FormatErrors));
  if (p.ClampedFlashes > 0) {
    lines.push_back("Clamped into the range or the aperture limits: " + std::to_string(p.ClampedFlashes) +
                    (p.ClampedFlashes == 1 ? " flash" : " flashes") + " (magenta)");
  }
  if (p.KeepOrder) lines.push_back("Flash order: the thin orange line, from the first flash to the last");
  if (p.Flashes > 0) {
    lines.push_back("Stage positions: X " + Inches(p.MinX) + " .. " + Inches(p.MaxX) + " in, Y " +
                    Inches(p.MinY) + " .. " + Inches(p.MaxY) + " in");
    lines.push_back("Exposed area: X " + Inches(p.AreaMinX) + " .. " + Inches(p.AreaMaxX) + " in, Y " +
                    Inches(p.AreaMinY) + " .. " + Inches(p.AreaMaxY) + " in");
  } else {
    lines.push_back("No exposures");
  }
  lines.push_back("Stage 0 .. " + Inches(XYBaseMax) + " in" +
                  (legend.RangePercent != 0
                       ? ", widened window (dashed) " + Inches(legend.XYMin) + " .. " +
                             Inches(legend.XYMax) + " in"
                       : std::string()));
  return lines;
}

// The flashes: one by one with their titles, or one path per group.
bool WriteFlashes(PreviewData& p, const std::vector<const char*>& colours, SvgWriter& w) {
  if (p.KeepTitles) {
    // Each flash on its own, its tooltip naming its record's line.
    for (const TitledFlash& f : p.Titled) {
      const PreviewGroup& g = p.Groups[f.Group];
      std::string e = "<path fill=\"";
      e += colours[f.Group];
      e += "\"";
      if (g.A != 0) {
        e += " transform=\"rotate(";
        AppendNumber(e, g.A / 6.0);
        e += ")\"";
      }
      e += " d=\"" + OwnFlashPath(g, f.X, f.Y) + "\"><title>";
      e += XmlText("line " + std::to_string(f.Line) + ": X " + Inches(f.X) + " in, Y " + Inches(f.Y) + " in; " +
                   GroupTitle(g).substr(0, GroupTitle(g).find(':')) + (g.Clamped ? ", clamped" : ""));
      e += "</title></path>\n";
      w.Put(e);
    }
  } else {
    for (std::size_t i = 0; i < p.Groups.size(); ++i) {
      if (!WriteGroupPath(p, p.Groups[i], colours[i], w)) return false;
    }
  }
  return true;
}

// The flash order as a thin line from the first flash to the last.
void WriteOrderLine(const PreviewData& p, double stroke, SvgWriter& w) {
  if (!p.KeepOrder || p.Order.size() < 4) return;
  std::string half;
  AppendNumber(half, stroke / 2);
  std::string o = "<polyline fill=\"none\" stroke=\"";
  o += OrderColour;
  o += "\" stroke-width=\"" + half + "\" points=\"";
  for (std::size_t i = 0; i + 1 < p.Order.size(); i += 2) {
    if (i > 0) o += ' ';
    AppendNumber(o, p.Order[i]);
    o += ',';
    AppendNumber(o, p.Order[i + 1]);
    if (o.size() >= 65536) {
      w.Put(o);
      o.clear();
    }
  }
  o += "\"/>\n";
  w.Put(o);
}

// The stage outline, the widened window, the ruler, the scale bar and the
// legend's text, after the flashes.
std::string FrameAndLegend(const PreviewData& p, const PreviewLegend& legend, const PreviewFrame& v,
                           const std::vector<std::string>& lines, const std::vector<const char*>& colours,
                           std::size_t listed, double viewX, double legendTop) {
  std::string sw;
  AppendNumber(sw, v.stroke);
  std::string s;
  s += Rect(XYBaseMin, XYBaseMin, XYBaseMax - XYBaseMin, XYBaseMax - XYBaseMin,
           "fill=\"none\" stroke=\"#000\" stroke-width=\"" + sw + "\"");
  if (legend.RangePercent != 0) {
    std::string dash;
    AppendNumber(dash, v.stroke * 8);
    s += Rect(legend.XYMin, legend.XYMin, legend.XYMax - legend.XYMin, legend.XYMax - legend.XYMin,
              "fill=\"none\" stroke=\"#555\" stroke-width=\"" + sw + "\" stroke-dasharray=\"" + dash + "\"");
  }
  s += "</g>\n";

  const double axisY = -v.minY + v.gap;  // screen y of the lower axis
  const double axisX = v.minX - v.gap;
  const std::string ink = "stroke=\"#000\" stroke-width=\"" + sw + "\"";
  s += Line(v.minX, axisY, v.maxX, axisY, ink);
  s += Line(axisX, -v.minY, axisX, -v.maxY, ink);
  for (const auto& mark : v.xTicks) s += Line(mark.first, axisY, mark.first, axisY + v.tick, ink);
  for (const auto& mark : v.yTicks) s += Line(axisX, -mark.first, axisX - v.tick, -mark.first, ink);
  const double barY = -v.maxY - v.margin / 2;
  s += Rect(v.maxX - v.bar.Counts(), barY - v.font * 0.15, v.bar.Counts(), v.font * 0.3, "fill=\"#000\"");
  for (const double end : {v.maxX - v.bar.Counts(), v.maxX}) {
    s += Line(end, barY - v.font * 0.4, end, barY + v.font * 0.4, ink);
  }

  std::string fs;
  AppendNumber(fs, v.font);
  s += "<g font-family=\"sans-serif\" font-size=\"" + fs + "\" fill=\"#000\">\n";
  for (std::size_t i = 0; i < v.xTicks.size(); ++i) {
    s += TextAt(v.xTicks[i].first, axisY + v.tick + v.font * 0.95, "middle",
                v.xTicks[i].second + (i + 1 == v.xTicks.size() ? " in" : ""));
  }
  for (const auto& mark : v.yTicks) {
    s += TextAt(axisX - v.tick - v.font * 0.3, -mark.first + v.font * 0.35, "end", mark.second);
  }
  s += TextAt(v.maxX - v.bar.Counts() - v.font * 0.5, barY + v.font * 0.35, "end",
              InchText(v.bar.Units, v.bar.Decimals) + " in (" + Millimetres(v.bar.Units * 254) + " mm)");
  double y = legendTop + v.line;
  for (const std::string& text : lines) {
    s += TextAt(viewX + v.margin / 2, y, "", text);
    y += v.line;
  }
  for (std::size_t i = 0; i < listed; ++i) {
    s += Rect(viewX + v.margin / 2, y - v.font * 0.8, v.font, v.font, std::string("fill=\"") + colours[i] + "\"");
    s += TextAt(viewX + v.margin / 2 + v.font * 1.5, y, "", GroupTitle(p.Groups[i]));
    y += v.line;
  }
  if (p.Groups.size() > listed) {
    s += TextAt(viewX + v.margin / 2, y, "",
                "... and " + std::to_string(p.Groups.size() - listed) + " more aperture groups");
  }
  return s;
}

}  // namespace

bool WritePreviewSvg(PreviewData& p, const PreviewLegend& legend, std::FILE* out) {
  if (p.SpillFailed) return false;
  const PreviewFrame v = FrameOf(p, legend);
  const std::vector<std::string> lines = LegendLines(p, legend);
  constexpr std::size_t ListedGroups = 8;
  const std::size_t listed = std::min(ListedGroups, p.Groups.size());
  const std::size_t groupLines = listed + (p.Groups.size() > listed ? 1 : 0);

  // Stage Y is up: the drawing is flipped, its screen y is minus the stage's.
  // The view is whole counts, so its size in millimetres is exact: the
  // picture is true to the plate in any viewer.
  const double viewX = std::floor(v.minX - v.left);
  const double viewY = std::floor(-v.maxY - v.margin);
  const double viewW = std::ceil(v.maxX + v.margin) - viewX;
  const double legendTop = -v.minY + v.gap + v.tick + v.font * 1.5;
  const double viewH =
      std::ceil(legendTop + v.line * static_cast<double>(lines.size() + groupLines) + v.margin / 2) - viewY;

  SvgWriter w(out);
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  s += Millimetres(std::llround(viewW) * 635);
  s += "mm\" height=\"";
  s += Millimetres(std::llround(viewH) * 635);
  s += "mm\" viewBox=\"";
  AppendNumber(s, viewX);
  s += " ";
  AppendNumber(s, viewY);
  s += " ";
  AppendNumber(s, viewW);
  s += " ";
  AppendNumber(s, viewH);
  s += "\">\n";
  s += Rect(viewX, viewY, viewW, viewH, "fill=\"#fff\"");
  s += "<g transform=\"scale(1 -1)\" fill-opacity=\"0.85\">\n";
  w.Put(s);
  const std::vector<const char*> colours = GroupColours(p);
  if (!WriteFlashes(p, colours, w)) return false;
  WriteOrderLine(p, v.stroke, w);
  s = FrameAndLegend(p, legend, v, lines, colours, listed, viewX, legendTop);
  s += "</g>\n</svg>\n";
  w.Put(s);
  return w.Ok() && std::fflush(out) == 0;
}

void EndPreview(PreviewData& p) {
  if (p.Spill != nullptr) std::fclose(p.Spill);
  p = PreviewData{};
}
