// record.h - the current exposure record and the parser's shared flags.
#pragma once

#include <cstdint>

// The five axis values of the current record in counts; modal from record to record.
struct FlashRecord {
  std::int16_t X = 0, Y = 0, W = 0, H = 0, A = 0;
};

extern FlashRecord CurrentRecord;
extern bool LineDone;   // the line is used up
extern bool EndOfData;  // "$" met, or a read failed for good
extern bool EndOfFile;  // the reader's end-of-file flag
