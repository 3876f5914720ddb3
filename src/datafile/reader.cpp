// reader.cpp - the data file reader with its bounded retry, the pre-scan that
// counts a file's exposures and errors, and the data file name line.
#include "datafile/reader.h"

#include <algorithm>
#include <cstdint>

#include "console/errors.h"
#include "console/format.h"
#include "console/keyboard.h"
#include "console/regions.h"
#include "datafile/directory.h"
#include "datafile/parser.h"
#include "datafile/parser_internal.h"
#include "datafile/reader_testing.h"
#include "host/console.h"
#include "host/dos.h"
#include "state/job_state.h"
#include "state/record.h"

namespace {

constexpr int Retries = 3;
constexpr int CtrlC = 3;

void WriteLine(std::string_view text) {
  host::WriteText(text);
  host::EndLine();
}

// The six-line read-error message, then the operator's key.
int AskAfterReadError(int code) {
  WriteLine({});
  Text t = " Error ";
  t += IntToText(code, 1);
  t += " reading data file ";
  WriteLine(t);
  t = " ";
  t += DosErrorText(static_cast<std::uint16_t>(code));
  WriteLine(t);
  WriteLine(" Check drive and press any key to continue");
  WriteLine(" Ctrl-C will abort the current job");
  WriteLine({});
  const int key = ReadPlainKey();
  FlushTypeAhead();
  return key;
}

// The pre-scan's line counter on message line 1.
void ShowLineCounter(std::int32_t lines) {
  Text counter = "\x13";
  counter += IntToText(lines, 6);
  WriteMessage(1, 0, 1, counter);
}

}  // namespace

namespace {

std::uint64_t linesRead = 0;
std::uint64_t longLine = 0;  // the line too long to be text that ended the file, 0: none
bool plainLinesInPlace = true;

// One more line read by the pre-scan; its counter is written when a terminal
// frame would show it (asked every 1024 lines, the clock costs more than a
// line) and at the end.
void CountPrescanLine(std::int32_t& lines, std::int32_t& shownLines) {
  ++lines;
  Counters.LineCount = static_cast<std::int16_t>(lines);
  if ((lines & 1023) == 1 && host::FrameDue()) {
    ShowLineCounter(lines);
    shownLines = lines;
  }
}

// The pre-scan's common case: whole lines of plain records, taken where they
// stand in the data file's read block, with the same counts and state as
// ReadDataLine and ParseRecord would leave. A batch ends where the counter may
// be due, so it is asked at the same lines as on the general path. False when
// no line was taken.
bool TakePlainBlock(std::int32_t& exposureCount, std::int32_t& lines, std::int32_t& shownLines) {
  const std::string_view block = DataFile.File.Buffered();
  std::size_t used = 0;
  while (used < block.size()) {
    // Lines up to the next one that asks for a frame (numbers 1024k + 1).
    const std::int32_t toCheck = 1024 - ((lines - 1) & 1023);
    const PlainLines taken = TakePlainLines(block.substr(used), toCheck);
    if (taken.lines == 0) break;
    used += taken.bytes;
    exposureCount += taken.records;
    linesRead += static_cast<std::uint64_t>(taken.lines);
    lines += taken.lines - 1;
    CountPrescanLine(lines, shownLines);
  }
  DataFile.File.Consume(used);
  return used > 0;
}

}  // namespace

void SetPlainLinesInPlace(bool on) { plainLinesInPlace = on; }

std::uint64_t DataLinesRead() { return linesRead; }
void ResetDataLinesRead() { linesRead = 0; }

void ReadDataLine(FileSlot& slot, Text& line, host::TextFile& out) {
  ++linesRead;
  int failures = 0;
  int key = 0;
  Text kept;  // what the first failed read delivered
  int code;
  do {
    code = slot.File.ReadLine(line, Text::Capacity);
    if (code != 0) {
      if (!SwitchQ) key = AskAfterReadError(code);
      ++failures;
      if (failures == 1) kept = line;
    }
  } while (code != 0 && failures <= Retries && (SwitchQ || key != CtrlC));

  if (code != 0) {
    ReportPgError(PgError::DataFile, code);
    EndOfFile = true;
    EndOfData = true;
  } else if (slot.File.LineTooLong()) {
    // No text: a binary file or an endless source. Its start is not run,
    // and the file's end is met by the next end-of-file test.
    line.clear();
    longLine = linesRead;
    ReportFormatProblem(LineTooLong, static_cast<std::int32_t>(std::min<std::uint64_t>(linesRead, INT32_MAX)),
                        ' ', out);
  } else if (failures > 0) {
    kept += line;
    line = kept;
  }
}

void PrescanDataFile(std::int32_t& exposureCount) {
  Regions->RememberCurrent();
  Regions->Select(1);
  host::TextFile& nul = host::NullOutput();

  exposureCount = 0;
  longLine = 0;
  ResetDataLinesRead();
  Counters.LineCount = 0;
  Counters.FormatErrors = 0;
  // The shown count is kept wide: the 16-bit line counter would turn
  // negative on a file of more than 32767 lines.
  std::int32_t lines = 0;
  std::int32_t shownLines = -1;  // the count the message line shows
  Text line;
  bool recordValid = false;
  // Tested after the first line: EndOfData may still stand from a job that
  // ended at "$", and the parser clears it.
  do {
    if (DataFile.File.Eof()) {
      EndOfFile = true;
    } else if (plainLinesInPlace && TakePlainBlock(exposureCount, lines, shownLines)) {
      // whole lines parsed in the read block
    } else {
      ReadDataLine(DataFile, line, nul);
      CountPrescanLine(lines, shownLines);
      if (!EndOfFile) {
        do {
          ParseRecord(line, recordValid, nul);
          if (recordValid) ++exposureCount;
        } while (!LineDone && !EndOfData);
      }
    }
  } while (!EndOfFile && !EndOfData);

  if (shownLines != lines) ShowLineCounter(lines);
  WriteLine(" lines of text in data file");
  Text t = "   ++ Number of exposures : ";
  t += IntToText(exposureCount, 1);
  WriteLine(t);
  t = "   ++ Syntax errors       : ";
  t += IntToText(Counters.FormatErrors, 1);
  WriteLine(t);
  if (longLine != 0) {
    t = "   ++ Line ";
    t += IntToText(static_cast<std::int32_t>(std::min<std::uint64_t>(longLine, INT32_MAX)), 1);
    t += " is over 1 MiB long: the rest was not read";
    WriteLine(t);
  }

  t = "\x0c" "Flashes: ";
  t += IntToZeroText(exposureCount, 6);
  WriteMessage(1, Regions->Region[3].Height(), 3, t);

  OpenFileSlot(DataFile);  // back to the start
  LineDone = false;
  EndOfData = false;
  EndOfFile = false;
  Counters.LineCount = 0;
  Counters.FormatErrors = 0;
  Regions->RestorePrevious();
}

void ShowDataFileName(FileSlot& slot) {
  Regions->Select(2);
  host::MoveCursor(1, 2);
  host::ClearToEndOfLine();
  if (slot.IsOpen) {
    slot.Name = host::ExpandPath(slot.Name);
    Text t = " Data file : ";
    t += ScreenName(slot.Name);
    const Text shown = ClearedMessageLine(t);
    host::WriteText(shown.view().substr(1));  // the row is cleared already
  }
  Regions->Select(1);
}
