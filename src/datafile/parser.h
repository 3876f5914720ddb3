// parser.h - the pattern data record parser: one record of a line at a time
// into CurrentRecord, with the checking, clamping and reporting of the format.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/dos.h"
#include "host/str.h"

enum FormatProblem {
  OutOfRange = 1,
  NoData,
  BadResolution,
  FieldTooLong,
  UndefinedCharacters,
  NoValidCharacters,
  NoEndMark,
  NoSemicolon,
  LineTooLong  // a line over 1 MiB ended the file; `value` is its number
};

// Takes the next record from the front of `line` (which loses what was
// parsed). recordValid tells whether an axis designator was met; LineDone and
// EndOfData tell the caller when to stop calling on this line. Messages and
// comment echoes go to `out` (the console in a job, the null output in the
// pre-scan).
void ParseRecord(Text& line, bool& recordValid, host::TextFile& out);

// Counts one format error and writes the lines of `kind` at column 7 of the
// console's current row. `value` is shown by OutOfRange (counts) and
// LineTooLong (the line's number) only; `axis` is the designator letter, or a
// blank.
void ReportFormatProblem(int kind, std::int32_t value, char axis, host::TextFile& out);

// Tools: called after every format problem is written, with its kind and its
// lines joined by single blanks (nullptr: none).
using FormatProblemObserver = void (*)(int kind, std::string_view text);
void SetFormatProblemObserver(FormatProblemObserver observer);
// Whether the record ParseRecord took last had a value held to its axis's range.
bool LastRecordClamped();

// One numeric field (0 to 5 characters) into counts for its axis. False, with
// NoData reported and `value` untouched, when the field is empty.
bool ConvertField(std::string_view field, std::int32_t& value, char axis, host::TextFile& out);

// Limits `value` to the axis's range; a changed value is reported as
// OutOfRange with the value before clamping when `report` is set.
void ClampAxisValue(char axis, std::int32_t& value, bool report, host::TextFile& out);
