// banner.h - the framed start-up banner.
#pragma once

#include <cstdint>
#include <string_view>

// The frame is 35 to 253 characters wide inside, following titleLine; an empty extraLine drops its
// row.
void ShowBanner(std::string_view unitsLine, std::string_view versionLine,
                std::string_view titleLine, std::string_view extraLine,
                std::int16_t areaWidth);
