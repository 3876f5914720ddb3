// format.h - fixed-width texts for the screen, the log and the label file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/str.h"

Str<32> IntToText(std::int32_t value, std::int16_t width);
Str<32> IntToZeroText(std::int32_t value, std::int16_t width);
Str<32> HexText(std::uint32_t value, std::uint16_t digits);
Str<255> RepeatChar(std::uint8_t count, char ch);
Str<255> CentreText(std::string_view text, std::uint16_t width);
Str<255> RightAlignText(std::string_view text, std::int16_t width);
Str<255> UpperText(std::string_view text);
Str<8> TimeText();   // hh:mm:ss
Str<11> DateText();  // yyyy-Mon-dd

// A number as the offset entry and the tools' options take it: an optional
// sign, digits and at most one point, with at least one digit.
bool RealFromText(std::string_view text, long double& value);

// Inches to counts, nearest with ties to even; empty when the count does not
// fit 32 bits (or the value is not finite).
std::optional<std::int32_t> CountsFromInches(long double inches);
// Counts shown in inches: 5 decimals right-aligned in 8 characters.
Str<32> InchesText(std::int32_t counts);
