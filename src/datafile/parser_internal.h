// parser_internal.h - the pre-scan's shortcut through the reader and the
// parser: whole lines of plain records taken where they stand in the read
// block, without the general record scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct PlainLines {
  std::size_t bytes = 0;     // taken from the block, line ends included
  std::int32_t lines = 0;
  std::int32_t records = 0;  // valid records among them
};

// Takes up to maxLines whole lines from the front of `block` (unread bytes of
// the data file) while each is plain: zero or more records, each one or more
// axis fields of 1 to 5 digits with no sign or blank, a valid resolution digit
// and a value inside its axis's range, ended by ";"; then the line end (LF, or
// CR with the byte after it in the block), at most 255 characters before it.
// ParseRecord takes such a line without a single report. What the taken lines'
// ReadLine and ParseRecord calls would leave is applied: the axis values of
// CurrentRecord and the flags of a line's last call. Stops at the first line
// that is anything else.
PlainLines TakePlainLines(std::string_view block, std::int32_t maxLines);
