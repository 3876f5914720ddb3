// banner.cpp - the framed start-up banner, centred in the work area.
#include "console/banner.h"

#include <algorithm>

#include "console/format.h"
#include "host/console.h"

namespace {

// The maker's identification lines, a build setting: exactly 31 characters
// each, blank-padded on the right.
constexpr std::string_view IdentificationLines[3] = {
    "Zelvanorquemat Systems Ltd.    ",
    "Optical Pattern Generators     ",
    "Photomask Control Software     ",
};
// Equal lengths give the three lines a common left edge when they are right-aligned in the frame;
// a shorter one would start further right than the others.
static_assert(IdentificationLines[0].size() == 31 && IdentificationLines[1].size() == 31 &&
              IdentificationLines[2].size() == 31);

// Code page 437 double-line frame.
constexpr char TopLeft = '\xC9';
constexpr char TopRight = '\xBB';
constexpr char Side = '\xBA';
constexpr char LeftJunction = '\xCC';
constexpr char RightJunction = '\xB9';
constexpr char BottomLeft = '\xC8';
constexpr char BottomRight = '\xBC';
constexpr char Horizontal = '\xCD';

}  // namespace

void ShowBanner(std::string_view unitsLine, std::string_view versionLine,
                std::string_view titleLine, std::string_view extraLine,
                std::int16_t areaWidth) {
  // The title sets the inner width: 20 characters still give 35, which holds the 31-character
  // identification lines, and 50 give 50. The limit of 253 leaves room for the two side characters
  // in boxLine's Str<255>.
  const std::uint16_t inner =
      static_cast<std::uint16_t>(std::clamp<std::size_t>(titleLine.size(), 35, 253));
  // An areaWidth below 2 gives 0 here; without the max, 1 - 2 = -1 would become 65535 in the
  // unsigned type.
  const std::uint16_t area = static_cast<std::uint16_t>(std::max(0, areaWidth - 2));

  // The middle must already be inner characters wide: each row is centred on its own, so a row of
  // another length would put its sides out of line with the rest.
  auto boxLine = [&](char left, std::string_view middle, char right) {
    Str<255> line;
    line.push_back(left);
    line += middle;
    line.push_back(right);
    host::WriteText(CentreText(line, area));
    host::EndLine();
  };
  // The narrowing to eight bits loses nothing, since inner is at most 253.
  const Str<255> rule = RepeatChar(static_cast<std::uint8_t>(inner), Horizontal);
  const Str<255> blank = RepeatChar(static_cast<std::uint8_t>(inner), ' ');

  host::EndLine();
  boxLine(TopLeft, rule, TopRight);
  boxLine(Side, CentreText(titleLine, inner), Side);
  if (!extraLine.empty()) boxLine(Side, CentreText(extraLine, inner), Side);
  boxLine(LeftJunction, rule, RightJunction);
  boxLine(Side, CentreText(versionLine, inner), Side);
  boxLine(LeftJunction, rule, RightJunction);
  boxLine(Side, blank, Side);
  boxLine(Side, CentreText(unitsLine, inner), Side);
  for (std::string_view id : IdentificationLines)
    boxLine(Side, RightAlignText(id, static_cast<std::int16_t>(inner)), Side);
  boxLine(Side, blank, Side);
  boxLine(BottomLeft, rule, BottomRight);
  host::EndLine();
}
