// record.h - the current exposure record and the parser's shared flags. All
// written by the foreground only.
#pragma once

#include <cstdint>

// The five axis values of the current record in counts; modal from record to record.
struct FlashRecord {
  std::int16_t X = 0, Y = 0, W = 0, H = 0, A = 0;
};

extern FlashRecord CurrentRecord;  // parser; reset at job start
extern bool LineDone;   // parser: the line is used up
extern bool EndOfData;  // parser and reader: "$" met, or a read failed for good
extern bool EndOfFile;  // reader: the end-of-file flag

// The record and the flags to their program-start values.
void ResetRecordState();
