// reader.h - reading the data file line by line, the pre-scan, and the data
// file's name on the message lines.
#pragma once

#include <cstdint>

#include "datafile/file_slot.h"
#include "host/dos.h"
#include "host/str.h"

// Reads the next line of the slot's file into line, retrying a failed read up
// to three times. When it gives up it reports program error 8 and sets
// EndOfFile and EndOfData. A line longer than any text line ends the file
// there: it is reported to `out` (the pre-scan gives the null output) as a
// format problem and the line is left empty.
void ReadDataLine(FileSlot& slot, Text& line, host::TextFile& out = host::ConsoleOutput());
// Calls of ReadDataLine since ResetDataLinesRead: the true number of the line
// being parsed, where the job's 16-bit LineCount wraps (the checker's summary).
std::uint64_t DataLinesRead();
void ResetDataLinesRead();
// Parses the whole data file into the null output, shows the line, exposure
// and error counts, and leaves the file rewound with the reading state cleared.
void PrescanDataFile(std::int32_t& exposureCount);
// Replaces the slot's name by its full path and shows it on message line 2.
void ShowDataFileName(FileSlot& slot);
