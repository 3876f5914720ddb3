// preview_render_test.cpp - the preview as a viewer renders it: rsvg-convert
// turns the SVG into pixels, and the picture is read back. Its size is the
// plate's at the resolution asked for, a flash covers the pixels of its
// stage position, and the scale bar is as long on the picture as it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrel-preview/kestrel_preview.h"
#include "support/temp_dir.h"
#include "tools/tool_run.h"

#ifdef KESTREL_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

using test_support::TempDir;

// Red, green and blue of every pixel, row by row, on white.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
  // 0 black .. 255 white: the darkest channel.
  int Light(int x, int y) const { return std::min({At(x, y)[0], At(x, y)[1], At(x, y)[2]}); }
  bool Blue(int x, int y) const { return At(x, y)[2] > At(x, y)[0] + 60 && At(x, y)[2] > At(x, y)[1] + 40; }
};

bool ReadPng(const std::string& file, Picture& picture) {
#ifdef KESTREL_HAVE_LIBPNG
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  // Transparent parts on white, as a viewer shows a page.
  const png_color white{255, 255, 255};
  return png_image_finish_read(&image, &white, picture.rgb.data(), 0, nullptr) != 0;
#else
  (void)file;
  (void)picture;
  return false;
#endif
}

std::string Attribute(const std::string& element, const std::string& name) {
  const std::size_t a = element.find(" " + name + "=\"");
  if (a == std::string::npos) return "";
  const std::size_t start = a + name.size() + 3;
  return element.substr(start, element.find('"', start) - start);
}

std::string Element(const std::string& svg, const std::string& start) {
  const std::size_t at = svg.find(start);
  return at == std::string::npos ? "" : svg.substr(at, svg.find('>', at) - at + 1);
}

TEST(PreviewRendered, TrueToSizeWithFlashesInPlaceAndAScaleBarAsLongAsItSays) {
#ifndef KESTREL_HAVE_LIBPNG
  GTEST_SKIP() << "libpng is not installed";
#endif
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  TempDir dir("render");
  ASSERT_TRUE(dir.ok());
  // Two 0.01-inch squares 0.1 inch apart, at X 1.0 and 1.1, Y 1.0 inch.
  dir.Write("pads.dat", "X10000Y10000W100H100;\r\nX11000;\r\n$\r\n");
  const ToolRun run = RunTool(KestrelPreviewMain, "kestrel-preview", {"--fit", dir.File("pads.dat"), "-o", dir.File("p.svg")});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string svg = dir.Read("p.svg");
  const std::string root = Element(svg, "<svg ");
  double viewX = 0, viewY = 0, viewW = 0, viewH = 0;
  ASSERT_EQ(std::sscanf(Attribute(root, "viewBox").c_str(), "%lf %lf %lf %lf", &viewX, &viewY, &viewW, &viewH), 4);

  // What a viewer does without being told a size: 96 pixels an inch of the plate.
  ASSERT_EQ(std::system(("rsvg-convert -o '" + dir.File("plain.png") + "' '" + dir.File("p.svg") + "'").c_str()), 0);
  Picture plain;
  ASSERT_TRUE(ReadPng(dir.File("plain.png"), plain));
  EXPECT_NEAR(plain.width, viewW / 4000 * 96, 1);
  EXPECT_NEAR(plain.height, viewH / 4000 * 96, 1);

  // At 4000 pixels an inch a pixel is a count.
  ASSERT_EQ(std::system(("rsvg-convert -d 4000 -p 4000 -o '" + dir.File("fine.png") + "' '" + dir.File("p.svg") + "'")
                            .c_str()),
            0);
  Picture fine;
  ASSERT_TRUE(ReadPng(dir.File("fine.png"), fine));
  ASSERT_NEAR(fine.width, viewW, 1);
  ASSERT_NEAR(fine.height, viewH, 1);
  // Pixel of stage counts (x, y): Y is up.
  const auto px = [&](double x) { return static_cast<int>(std::lround(x - viewX)); };
  const auto py = [&](double y) { return static_cast<int>(std::lround(-y - viewY)); };
  for (const double x : {4000.0, 4400.0}) {
    SCOPED_TRACE(x);
    // Inside the 40-count square, and a few counts beyond its edges.
    EXPECT_TRUE(fine.Blue(px(x), py(4000)));
    EXPECT_TRUE(fine.Blue(px(x - 17), py(4000 + 17)));
    EXPECT_EQ(fine.Light(px(x + 24), py(4000)), 255);
    EXPECT_EQ(fine.Light(px(x), py(4000 + 24)), 255);
  }
  EXPECT_EQ(fine.Light(px(4200), py(4000)), 255) << "nothing between the squares";

  // The scale bar: the dark run along its middle is as many pixels as its label's counts.
  std::string scale;
  for (std::size_t at = svg.find("<rect "); at != std::string::npos; at = svg.find("<rect ", at + 1)) {
    const std::string r = svg.substr(at, svg.find('>', at) - at + 1);
    if (Attribute(r, "fill") == "#000") scale = r;
  }
  ASSERT_FALSE(scale.empty()) << svg;
  const std::size_t label = svg.find(" in (");
  ASSERT_NE(label, std::string::npos);
  const double inches = std::stod(svg.substr(svg.rfind('>', label) + 1));
  const int row = static_cast<int>(std::lround(std::stod(Attribute(scale, "y")) + std::stod(Attribute(scale, "height")) / 2 - viewY));
  int longest = 0;
  for (int x = 0, run = 0; x < fine.width; ++x) {
    run = fine.Light(x, row) < 128 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_NEAR(longest, inches * 4000, 3) << inches << " in";
}

}  // namespace
