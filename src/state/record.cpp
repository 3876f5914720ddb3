// record.cpp - the current record and the parser's flags; they live for the whole run.
#include "state/record.h"

FlashRecord CurrentRecord;
bool LineDone = false;
bool EndOfData = false;
bool EndOfFile = false;

void ResetRecordState() {
  CurrentRecord = FlashRecord{};
  LineDone = false;
  EndOfData = false;
  EndOfFile = false;
}
