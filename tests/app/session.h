// session.h - whole program sessions run in-process in virtual time on the
// scripted console, and the screen helpers the app tests share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/console.h"
#include "host/console_testing.h"
#include "support/repeat.h"
#include "support/temp_dir.h"

using test_support::Repeat;

// Screen cells a UTF-8 text takes (one per code point).
int CellCount(const std::string& utf8);

// Columns first..last (1-based, inclusive) of a screen row given as UTF-8.
std::string Cols(const std::string& row, int first, int last);
// The first row (1-based) of the screen text that equals `row`, or 0.
int FindRow(const std::string& row);
// Rows of a screen text (25 rows each ended by '\n').
std::vector<std::string> RowsOf(const std::string& screen);
// The work area's text of screen row r (columns 2 to 60), blanks at the end removed.
std::string WorkRow(const std::string& screen, int r);
// The side panel's text of screen row r (columns 62 to 78), blanks at the end removed.
std::string PanelRow(const std::string& screen, int r);
// The first screen row whose work-area text starts with `text`, or 0.
int FindWorkRow(const std::string& screen, std::string_view text);

// A temporary directory, made current while the session runs and removed after.
struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("app") {}
};

struct SessionResult {
  int code = -1;               // the exit code the program ended with
  std::string atBreak;         // the screen when key input ran out (empty if it never did)
  std::vector<host::Cell> cellsAtBreak;  // the same, cell by cell (row-major from (1, 1))
  std::vector<std::string> linesAtBreak;  // the lines below the screen then, blanks at the end removed
  // The status file's bytes then (KSL_1600.NET in KSL_NET; empty when none):
  // the ending closes the job's records, so a running job is seen only here.
  std::string statusAtBreak;
  std::string final;           // the screen after the exit chain
  std::vector<std::string> finalLines;  // the lines below the screen at the end
  std::vector<host::Tone> tones;
};

struct LaterKeys {
  std::uint64_t periods;
  std::string bytes;
};

// The sessions' clock is fixed (1997-03-05 14:03:59) unless a test clears
// this: one whose status file another process reads at the real time.
extern bool SessionClockFixed;

// Runs the program from its first start-up step to its end in `dir`: `keys`
// are typed as the program asks; `later` become available once that many
// timer periods have passed. `tail` is the command tail; `kslNet` the value
// of KSL_NET (unset when empty). The console behaves as a terminal of
// `terminalRows` rows for the lines below the screen.
SessionResult RunSession(const TempDir& dir, std::string_view keys,
                         const std::vector<LaterKeys>& later = {}, std::string_view tail = "",
                         const std::string& kslNet = "", int terminalRows = 25);

// Typed after a job: keys held back long enough for any small job to end,
// since a running job discards keys other than ^C and ^S.
constexpr std::uint64_t AfterTheJob = 50000;
