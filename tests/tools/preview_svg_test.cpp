// preview_svg_test.cpp - the flash preview's SVG read back: one path per
// aperture group holding every flash once, rectangles where the stage puts
// them (turned about their centres), the view, the outlines and the legend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/session.h"
#include "check/preview_svg.h"
#include "kestrel-preview/kestrel_preview.h"
#include "tools/tool_run.h"

namespace {

using Point = std::pair<double, double>;

// The corners of each closed subpath of path data made of M, m, h, v, l, z,
// turned by `degrees` about the origin as rotate() turns them.
std::vector<std::vector<Point>> Subpaths(const std::string& d, double degrees = 0) {
  std::vector<std::vector<Point>> out;
  double x = 0, y = 0;
  std::size_t i = 0;
  auto number = [&]() {
    while (i < d.size() && d[i] == ' ') ++i;
    std::size_t used = 0;
    const double v = std::stod(d.substr(i), &used);
    i += used;
    return v;
  };
  while (i < d.size()) {
    const char c = d[i++];
    if (c == 'M' || c == 'm') {
      const double a = number(), b = number();
      x = c == 'M' ? a : x + a;
      y = c == 'M' ? b : y + b;
      out.push_back({{x, y}});
    } else if (c == 'h' || c == 'v' || c == 'l') {
      const double a = number();
      const double b = c == 'l' ? number() : 0;
      if (c == 'h') x += a;
      if (c == 'v') y += a;
      if (c == 'l') {
        x += a;
        y += b;
      }
      out.back().push_back({x, y});
    } else if (c == 'z') {
      x = out.back().front().first;  // back at the subpath's first point
      y = out.back().front().second;
    } else {
      ADD_FAILURE() << "unexpected path command " << c;
      return out;
    }
  }
  const double a = degrees * 3.14159265358979323846 / 180;
  for (auto& corners : out) {
    for (Point& p : corners) p = {p.first * std::cos(a) - p.second * std::sin(a), p.first * std::sin(a) + p.second * std::cos(a)};
  }
  return out;
}

// The degrees of a rotate() transform, 0 when there is none.
double Rotation(const std::string& transform) {
  if (transform.rfind("rotate(", 0) != 0) return 0;
  return std::stod(transform.substr(7));
}

Point Centre(const std::vector<Point>& corners) {
  double x = 0, y = 0;
  for (const Point& p : corners) {
    x += p.first;
    y += p.second;
  }
  return {x / corners.size(), y / corners.size()};
}

// The value of attribute `name` in the first element that starts with `tag`
// at or after `from`.
std::string Attribute(const std::string& svg, const std::string& tag, const std::string& name,
                      std::size_t from = 0) {
  const std::size_t at = svg.find("<" + tag, from);
  if (at == std::string::npos) return "";
  const std::size_t end = svg.find('>', at);
  const std::size_t a = svg.find(" " + name + "=\"", at);
  if (a == std::string::npos || a > end) return "";
  const std::size_t start = a + name.size() + 3;
  return svg.substr(start, svg.find('"', start) - start);
}

std::vector<std::string> Elements(const std::string& svg, const std::string& tag) {
  std::vector<std::string> out;
  for (std::size_t at = svg.find("<" + tag + " "); at != std::string::npos;
       at = svg.find("<" + tag + " ", at + 1)) {
    out.push_back(svg.substr(at, svg.find('>', at) - at + 1));
  }
  return out;
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t used = 0;
    out.push_back(std::stod(text.substr(i), &used));
    i += used;
  }
  return out;
}

class Preview : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartPreview(data_)); }
  void TearDown() override { EndPreview(data_); }

  void Flash(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h, std::int16_t a) {
    AddPreviewFlash(data_, FlashTargets{x, y, h, w, a});
  }

  std::string Svg(const PreviewLegend& legend = {}) {
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(WritePreviewSvg(data_, legend, f));
    return DrainToolOutput(f);
  }

  // The corners of every flash, path by path.
  std::vector<std::vector<std::vector<Point>>> FlashPaths(const std::string& svg) {
    std::vector<std::vector<std::vector<Point>>> out;
    for (std::size_t at = svg.find("<path "); at != std::string::npos; at = svg.find("<path ", at + 1)) {
      out.push_back(Subpaths(Attribute(svg, "path", "d", at), Rotation(Attribute(svg, "path", "transform", at))));
    }
    return out;
  }

  PreviewData data_;
};

TEST_F(Preview, ARectangleAtItsStagePositionTurnedAboutItsCentre) {
  struct Case {
    std::int16_t w, h, a;
    std::vector<Point> corners;  // from the first one, counter-clockwise
  } cases[] = {
      {40, 100, 0, {{980, 1950}, {1020, 1950}, {1020, 2050}, {980, 2050}}},
      // 540 counts are 90 degrees: W now lies along Y.
      {40, 100, 540, {{1050, 1980}, {1050, 2020}, {950, 2020}, {950, 1980}}},
      // 45 degrees: the corners on the diagonals.
      {40, 40, 270, {{1000, 2000 - 20 * std::sqrt(2.0)}, {1000 + 20 * std::sqrt(2.0), 2000},
                     {1000, 2000 + 20 * std::sqrt(2.0)}, {1000 - 20 * std::sqrt(2.0), 2000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    EndPreview(data_);
    ASSERT_TRUE(StartPreview(data_));
    Flash(1000, 2000, c.w, c.h, c.a);
    const std::string svg = Svg();
    const auto paths = FlashPaths(svg);
    ASSERT_EQ(paths.size(), 1u) << svg;
    const auto& sub = paths[0];
    ASSERT_EQ(sub.size(), 1u);
    ASSERT_EQ(sub[0].size(), 4u) << svg;
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(sub[0][k].first, c.corners[k].first, 0.08) << k;
      EXPECT_NEAR(sub[0][k].second, c.corners[k].second, 0.08) << k;
    }
  }
}

TEST_F(Preview, OnePathPerApertureHoldingEveryFlashOnceAcrossSpilledChunks) {
  // Two apertures interleaved, more flashes than a group keeps in memory.
  std::map<int, std::vector<Point>> wanted;
  for (int i = 0; i < 3000; ++i) {
    const bool big = i % 3 == 0;
    const auto x = static_cast<std::int16_t>(-800 + (i * 37) % 17600);
    const auto y = static_cast<std::int16_t>((i * 101) % 16000);
    Flash(x, y, big ? 100 : 10, big ? 60 : 10, big ? 93 : 0);  // 15.5 degrees
    wanted[big ? 100 : 10].push_back({x, y});
  }
  const std::string svg = Svg();
  const auto paths = FlashPaths(svg);
  ASSERT_EQ(paths.size(), 2u);
  for (const auto& sub : paths) {
    const double w = std::hypot(sub[0][1].first - sub[0][0].first, sub[0][1].second - sub[0][0].second);
    std::vector<Point> centres;
    for (const auto& s : sub) centres.push_back(Centre(s));
    std::vector<Point> expected = wanted[static_cast<int>(std::lround(w))];
    ASSERT_EQ(centres.size(), expected.size()) << "W " << w;
    std::sort(centres.begin(), centres.end());
    std::sort(expected.begin(), expected.end());
    for (std::size_t k = 0; k < centres.size(); ++k) {
      // Tenths of a count in the turned frame.
      ASSERT_NEAR(centres[k].first, expected[k].first, 0.08) << k;
      ASSERT_NEAR(centres[k].second, expected[k].second, 0.08) << k;
    }
  }
  // Each flash costs about 20 bytes.
  EXPECT_LT(svg.size(), 3000u * 24 + 4000);
}

TEST_F(Preview, ViewStageOutlineDashedWindowAndLegend) {
  Flash(400, 800, 16, 16, 0);
  Flash(15000, 8000, 480, 480, 0);
  PreviewLegend legend;
  legend.FileName = "a<b>&\"c\".dat";
  legend.Exposures = 2;
  legend.FormatErrors = 3;
  const std::string plain = Svg(legend);
  // Y is up: the drawing is flipped, so the stage's top edge is at -16000.
  const std::vector<double> box = Numbers(Attribute(plain, "svg", "viewBox"));
  ASSERT_EQ(box.size(), 4u);
  EXPECT_LT(box[0], 0);
  EXPECT_GT(box[0] + box[2], 16000);
  EXPECT_LT(box[1], -16000);
  EXPECT_GT(box[1] + box[3], 0);
  EXPECT_NE(plain.find("<g transform=\"scale(1 -1)\""), std::string::npos);
  const auto outlines = [](const std::string& svg) {
    std::vector<std::string> out;
    for (const std::string& r : Elements(svg, "rect")) {
      if (r.find("fill=\"none\"") != std::string::npos) out.push_back(r);
    }
    return out;
  };
  ASSERT_EQ(outlines(plain).size(), 1u);
  EXPECT_NE(outlines(plain)[0].find("x=\"0\" y=\"0\" width=\"16000\" height=\"16000\""), std::string::npos);
  EXPECT_NE(plain.find("a&lt;b&gt;&amp;&quot;c&quot;.dat"), std::string::npos);
  EXPECT_NE(plain.find("Exposures: 2, format errors: 3"), std::string::npos);
  EXPECT_NE(plain.find("Stage positions: X 0.10000 .. 3.75000 in, Y 0.20000 .. 2.00000 in"),
            std::string::npos);
  EXPECT_NE(plain.find("Exposed area: X 0.09800 .. 3.81000 in, Y 0.19800 .. 2.06000 in"),
            std::string::npos);

  legend.RangePercent = 5;
  legend.XYMin = -800;
  legend.XYMax = 16800;
  const std::string widened = Svg(legend);
  ASSERT_EQ(outlines(widened).size(), 2u);
  EXPECT_NE(outlines(widened)[1].find("x=\"-800\" y=\"-800\" width=\"17600\" height=\"17600\""),
            std::string::npos);
  EXPECT_NE(outlines(widened)[1].find("stroke-dasharray"), std::string::npos);
  const std::vector<double> wide = Numbers(Attribute(widened, "svg", "viewBox"));
  EXPECT_LT(wide[0], -800);
  EXPECT_LT(wide[1], -16800);
}

// The picture's size in millimetres is its view in counts of 0.00635 mm:
// the view is whole counts, and the size written exactly.
TEST_F(Preview, TrueToThePlateInMillimetres) {
  Flash(4000, 4000, 400, 400, 0);
  Flash(4400, 4100, 40, 480, 90);
  PreviewLegend widened;
  widened.RangePercent = 5;
  widened.XYMin = -800;
  widened.XYMax = 16800;
  PreviewLegend fitted;
  fitted.Fit = true;
  for (const PreviewLegend& legend : {PreviewLegend{}, widened, fitted}) {
    SCOPED_TRACE(legend.Fit ? "fitted" : legend.RangePercent ? "widened" : "stage");
    const std::string svg = Svg(legend);
    const std::vector<double> box = Numbers(Attribute(svg, "svg", "viewBox"));
    ASSERT_EQ(box.size(), 4u);
    for (double v : box) EXPECT_EQ(v, std::floor(v)) << "a whole count";
    for (const auto& [name, counts] : {std::pair{"width", box[2]}, std::pair{"height", box[3]}}) {
      const std::string size = Attribute(svg, "svg", name);
      ASSERT_EQ(size.substr(size.size() - 2), "mm") << size;
      // 635 hundred-thousandths of a millimetre a count, in at most five decimals.
      const auto hundredThousandths = static_cast<long long>(counts) * 635;
      char want[40];
      std::snprintf(want, sizeof want, "%lld.%05lld", hundredThousandths / 100000, hundredThousandths % 100000);
      std::string text = want;
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
      EXPECT_EQ(size, text + "mm");
    }
  }
}

// The ruler's labels of one axis: "middle" ones under the drawing (X),
// "end" ones left of it (Y, the scale bar's own label left out).
std::vector<std::pair<double, std::string>> RulerLabels(const std::string& svg, const std::string& anchor) {
  std::vector<std::pair<double, std::string>> out;
  const std::string tag = "<text ";
  for (std::size_t at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
    if (Attribute(svg, "text", "text-anchor", at) != anchor) continue;
    const std::size_t open = svg.find('>', at) + 1;
    const std::string text = svg.substr(open, svg.find('<', open) - open);
    if (text.find(" in (") != std::string::npos) continue;
    const double position = std::stod(Attribute(svg, "text", anchor == "middle" ? "x" : "y", at));
    out.emplace_back(position, text);
  }
  return out;
}

TEST_F(Preview, RulerTicksAtAReadableStepForTheZoom) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int16_t, std::int16_t>> corners;  // flashes of 4 x 4 counts, their centres
    bool fit;
    std::vector<std::string> xLabels;
    double yStep;  // inches between the Y labels
  } cases[] = {
      {"the stage", {{4000, 4000}}, false, {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0 in"}, 0.5},
      // 0.1 inch, 1.00 to 1.10.
      {"a tenth of an inch", {{4002, 4002}, {4398, 4398}}, true,
       {"1.00", "1.01", "1.02", "1.03", "1.04", "1.05", "1.06", "1.07", "1.08", "1.09", "1.10 in"}, 0.01},
      {"an inch and a half", {{4002, 4002}, {9998, 9998}}, true,
       {"1.0", "1.2", "1.4", "1.6", "1.8", "2.0", "2.2", "2.4 in"}, 0.2},
      // A single flash: the view is the least, a hundredth of an inch.
      {"a flash", {{4000, 4000}}, true, {"0.996", "0.998", "1.000", "1.002", "1.004 in"}, 0.002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndPreview(data_);
    ASSERT_TRUE(StartPreview(data_));
    for (const auto& [x, y] : c.corners) Flash(x, y, 4, 4, 0);
    PreviewLegend legend;
    legend.Fit = c.fit;
    const std::string svg = Svg(legend);
    const auto x = RulerLabels(svg, "middle");
    std::vector<std::string> xLabels;
    for (const auto& [at, text] : x) {
      xLabels.push_back(text);
      // Each label stands under its own tick, at its inch in counts.
      EXPECT_NEAR(at, std::stod(text) * 4000, 1e-6) << text;
    }
    EXPECT_EQ(xLabels, c.xLabels);
    const auto y = RulerLabels(svg, "end");
    ASSERT_GE(y.size(), 2u);
    for (std::size_t i = 1; i < y.size(); ++i) {
      EXPECT_NEAR(std::stod(y[i].second) - std::stod(y[i - 1].second), c.yStep, 1e-9);
    }
    // One tick line under the drawing for every X label.
    std::size_t ticks = 0;
    for (const std::string& l : Elements(svg, "line")) {
      if (Attribute(l, "line", "x1") == Attribute(l, "line", "x2")) ++ticks;
    }
    EXPECT_GE(ticks, xLabels.size());
  }
}

// The scale bar is a nice length, as long as its label says.
TEST_F(Preview, ScaleBarAsLongAsItsLabelSays) {
  struct Case {
    std::int16_t far;  // the second flash's centre, counts; the first is at 4000
    bool fit;
    const char* label;
    double counts;
  } cases[] = {
      {4000, false, "1 in (25.4 mm)", 4000},
      {4400, true, "0.02 in (0.508 mm)", 80},
      {10000, true, "0.2 in (5.08 mm)", 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EndPreview(data_);
    ASSERT_TRUE(StartPreview(data_));
    Flash(4000, 4000, 4, 4, 0);
    Flash(c.far, c.far, 4, 4, 0);
    PreviewLegend legend;
    legend.Fit = c.fit;
    const std::string svg = Svg(legend);
    EXPECT_NE(svg.find(std::string(">") + c.label + "</text>"), std::string::npos) << svg;
    std::vector<std::string> bars;
    for (const std::string& r : Elements(svg, "rect")) {
      if (r.find("fill=\"#000\"") != std::string::npos) bars.push_back(r);
    }
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(std::stod(Attribute(bars[0], "rect", "width")), c.counts);
  }
}

ToolRun PreviewTool(std::vector<std::string> args) {
  return RunTool(KestrelPreviewMain, "kestrel-preview", std::move(args));
}

std::vector<Point> FlashCentres(const std::string& svg) {
  std::vector<Point> centres;
  for (std::size_t at = svg.find("<path "); at != std::string::npos; at = svg.find("<path ", at + 1)) {
    const double turn = Rotation(Attribute(svg, "path", "transform", at));
    for (const auto& s : Subpaths(Attribute(svg, "path", "d", at), turn)) centres.push_back(Centre(s));
  }
  return centres;
}

TEST(KestrelPreview, LabelFileAsTheStageWritesIt) {
  TempDir dir;
  // T with the dialogue's defaults writes JOB_0001.LBL: "Job #1" under the stage.
  RunSession(dir, "  T\r\r\r\r\r\r");
  ASSERT_TRUE(dir.Exists("JOB_0001.LBL"));
  const std::string label = dir.Path() + "/JOB_0001.LBL";
  const std::string svg = dir.Path() + "/label.svg";

  // Below the stage the label needs the 4 percent it asks for.
  const ToolRun run = PreviewTool({"--range", "4", label, "-o", svg});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, svg + ": 126 exposures in 1 aperture groups, 0 format errors\n");
  const std::string picture = dir.Read("label.svg");
  std::vector<Point> centres = FlashCentres(picture);
  ASSERT_EQ(centres.size(), 126u);
  // The file's first record, on the top row of the "J", is at the largest Y
  // and in the character cell at the largest X (8 dots of 40 counts): the
  // label is mirror-reversed in X with its first character on the right, and
  // its glyphs stand upright.
  const Point first{22450 * 2 / 5, -900 * 2 / 5};
  EXPECT_NE(std::find(centres.begin(), centres.end(), first), centres.end());
  double minX = 1e9, maxX = -1e9, maxY = -1e9;
  for (const Point& c : centres) {
    minX = std::min(minX, c.first);
    maxX = std::max(maxX, c.first);
    maxY = std::max(maxY, c.second);
  }
  EXPECT_EQ(maxY, first.second);
  EXPECT_GT(first.first, maxX - 320);
  EXPECT_GT(maxX - minX, 5 * 320);  // six characters
  EXPECT_NE(picture.find("Exposures: 126, format errors: 0"), std::string::npos);

  // Without the widening every dot is clamped onto the stage's edge.
  const ToolRun clamped = PreviewTool({label, "-o", svg});
  EXPECT_EQ(clamped.code, 1);
  centres = FlashCentres(dir.Read("label.svg"));
  EXPECT_EQ(centres.size(), 126u);
  for (const Point& c : centres) EXPECT_EQ(c.second, 0);
}

TEST(KestrelPreview, ClampedFlashesOrderFitAndTitles) {
  TempDir dir;
  // Line 2 is held to the stage's X limit; line 4 to the aperture's least W.
  dir.Write("pat.dat", "X1000Y1000W100H100;\r\nX50000Y1000;\r\n\"a comment\r\nX1500Y1200W0;\r\n$\r\n");
  const std::string file = dir.Path() + "/pat.dat";
  const std::string out = dir.Path() + "/p.svg";

  const ToolRun plain = PreviewTool({file, "-o", out});
  EXPECT_EQ(plain.code, 1) << plain.err;
  std::string svg = dir.Read("p.svg");
  std::vector<std::string> paths = Elements(svg, "path");
  ASSERT_EQ(paths.size(), 3u) << svg;  // the plain aperture, and the two clamped records' own
  EXPECT_NE(paths[0].find("fill=\"#1f4e9c\""), std::string::npos);
  EXPECT_NE(paths[1].find("fill=\"#ff00ff\""), std::string::npos);
  EXPECT_NE(paths[2].find("fill=\"#ff00ff\""), std::string::npos);
  EXPECT_NE(svg.find("Clamped into the range or the aperture limits: 2 flashes (magenta)"), std::string::npos);
  EXPECT_EQ(svg.find("<polyline"), std::string::npos);
  const std::vector<double> stage = Numbers(Attribute(svg, "svg", "viewBox"));

  // The order: one thin line through the centres as the job took them.
  const ToolRun ordered = PreviewTool({"--order", file, "--output=" + out});
  EXPECT_EQ(ordered.code, 1) << ordered.err;
  svg = dir.Read("p.svg");
  EXPECT_EQ(Attribute(svg, "polyline", "points"), "400,400 16000,400 600,480");
  EXPECT_NE(svg.find("Flash order: the thin orange line"), std::string::npos);

  // Fitted: the view holds the exposed area (X 380 .. 620, Y 380 .. 500
  // counts) and its margin, not the stage.
  dir.Write("small.dat", "X1000Y1000W100H100;\r\nX1500Y1200;\r\n$\r\n");
  ASSERT_EQ(PreviewTool({"--fit", dir.Path() + "/small.dat", "-o", out}).code, 0);
  svg = dir.Read("p.svg");
  const std::vector<double> fitted = Numbers(Attribute(svg, "svg", "viewBox"));
  ASSERT_EQ(fitted.size(), 4u);
  EXPECT_GT(fitted[0], 340);
  EXPECT_LT(fitted[0], 380);
  EXPECT_GT(fitted[0] + fitted[2], 620);
  EXPECT_LT(fitted[0] + fitted[2], 660);
  EXPECT_LT(fitted[1], -500);  // Y up to 500, flipped
  EXPECT_GT(fitted[1], -540);
  EXPECT_LT(fitted[2], stage[2] / 10);

  // Titles: every flash on its own, named by its record's line.
  ASSERT_EQ(PreviewTool({"--titles", file, "-o", out}).code, 1);
  svg = dir.Read("p.svg");
  std::vector<std::string> titles;
  for (std::size_t at = svg.find("<title>"); at != std::string::npos; at = svg.find("<title>", at + 1)) {
    titles.push_back(svg.substr(at + 7, svg.find("</title>", at) - at - 7));
  }
  ASSERT_EQ(titles.size(), 3u) << svg;
  EXPECT_EQ(titles[0].rfind("line 1: X 0.10000 in, Y 0.10000 in; W 0.01000 in x H 0.01000 in", 0), 0u) << titles[0];
  EXPECT_EQ(titles[1].rfind("line 2: X 4.00000 in, Y 0.10000 in;", 0), 0u) << titles[1];
  EXPECT_NE(titles[1].find(", clamped"), std::string::npos);
  EXPECT_EQ(titles[2].rfind("line 4: X 0.15000 in, Y 0.12000 in;", 0), 0u) << titles[2];
  std::vector<Point> centres = FlashCentres(svg);
  ASSERT_EQ(centres.size(), 3u);
  EXPECT_EQ(centres[0], Point(400, 400));
}

TEST(KestrelPreview, FailuresEndWithStatusTwo) {
  TempDir dir;
  dir.Write("pat.dat", "X1000Y1000;\r\n$\r\n");
  const std::string file = dir.Path() + "/pat.dat";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{file}, "kestrel-preview: no output file given (-o OUT.svg)"},
      {{"--records", file, "-o", "x.svg"}, "kestrel-preview: unknown option --records"},
      {{dir.Path() + "/none.dat", "-o", dir.Path() + "/x.svg"},
       "kestrel-preview: cannot open " + dir.Path() + "/none.dat: there is no such file ([2] File not found)"},
      {{file, "-o", dir.Path() + "/no/such/dir/x.svg"},
       "kestrel-preview: cannot write " + dir.Path() + "/no/such/dir/x.svg: "},
  };
  for (const Case& c : cases) {
    const ToolRun run = PreviewTool(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
  }
  EXPECT_FALSE(dir.Exists("x.svg"));
  const ToolRun help = PreviewTool({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Usage: kestrel-preview ", 0), 0u);
}

}  // namespace
