// session.cpp - in-process sessions of the whole program and screen helpers.
#include "app/session.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "app/job.h"
#include "app/switches.h"
#include "host/console_testing.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "host/pc.h"
#include "host/runtime.h"
#include "host/runtime_testing.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"
#include "support/utf8.h"

namespace {

using test_support::AppendUtf8;
using test_support::TrimRight;

// Decodes UTF-8 by the lead byte's length. "─" is E2 94 80: 3 bytes, 2 from the lead, then (2 << 6
// | 0x14) = 0x94 and (0x94 << 6 | 0) = 0x2500. A sequence cut off by the end of the string still
// gives one entry, without reading past it.
std::vector<std::uint32_t> CodePoints(const std::string& s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + k < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

// The break handler takes no arguments, so it passes its snapshot to RunSession through these
// four. They stay empty when a session ends without running out of keys.
std::string screenAtBreak;
std::vector<host::Cell> cellsAtBreak;
std::vector<std::string> linesAtBreak;
std::string statusAtBreak;

std::vector<std::string> StatusLines() {
  std::vector<std::string> lines;
  for (int n = 1; n <= host::StatusLineCount; ++n) lines.push_back(TrimRight(host::StatusLineText(n)));
  return lines;
}

// Key input ran out: keep the screen as it stands, then the keyboard break.
void BreakWithSnapshot() {
  screenAtBreak = host::ScreenText();
  cellsAtBreak.clear();
  for (int r = 1; r <= host::ScreenRows; ++r) {
    // Row by row: column c of row r is at index (r - 1) * ScreenColumns + c - 1.
    for (int c = 1; c <= host::ScreenColumns; ++c) cellsAtBreak.push_back(host::CellAt(c, r));
  }
  linesAtBreak = StatusLines();
  statusAtBreak.clear();
  if (const char* net = std::getenv("KSL_NET")) {
    // The value is joined to the file name as it is, so KSL_NET has to end with its own separator.
    statusAtBreak = test_support::ReadAll(std::string(net) + "KSL_1600.NET");
  }
  host::KeyboardBreakHalt();
}

}  // namespace

int CellCount(const std::string& utf8) { return static_cast<int>(CodePoints(utf8).size()); }

// Columns are 1-based, inclusive and counted in characters, not bytes: columns 2 to 3 of "a─b"
// give "─b". A row that is too short gives what it has.
std::string Cols(const std::string& row, int first, int last) {
  std::vector<std::uint32_t> cps = CodePoints(row);
  std::string out;
  for (int c = first; c <= last && c <= static_cast<int>(cps.size()); ++c) AppendUtf8(out, cps[c - 1]);
  return out;
}

// The whole row must match, trailing blanks included. Rows count from 1, so 0 can stand for "not
// found".
int FindRow(const std::string& row) {
  for (int r = 1; r <= host::ScreenRows; ++r) {
    if (host::RowText(r) == row) return r;
  }
  return 0;
}

std::vector<std::string> RowsOf(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  // Padding to the full height lets callers index any screen row, even when the snapshot is empty
  // because no break came.
  rows.resize(host::ScreenRows);
  return rows;
}

std::string WorkRow(const std::string& screen, int r) {
  return TrimRight(Cols(RowsOf(screen)[r - 1], 2, 60));
}

std::string PanelRow(const std::string& screen, int r) {
  return TrimRight(Cols(RowsOf(screen)[r - 1], 62, 78));
}

int FindWorkRow(const std::string& screen, std::string_view text) {
  for (int r = 1; r <= host::ScreenRows; ++r) {
    // rfind from position 0 can match only at the start, so this is a prefix test on the trimmed
    // row.
    if (WorkRow(screen, r).rfind(text, 0) == 0) return r;
  }
  return 0;
}

bool SessionClockFixed = true;

SessionResult RunSession(const TempDir& dir, std::string_view keys,
                         const std::vector<LaterKeys>& later, std::string_view tail,
                         const std::string& kslNet, int terminalRows) {
  std::error_code ec;
  const std::filesystem::path before = std::filesystem::current_path(ec);
  std::filesystem::current_path(dir.Path(), ec);
  if (kslNet.empty()) {
    unsetenv("KSL_NET");
  } else {
    setenv("KSL_NET", kslNet.c_str(), 1);
  }

  static const host::DateTime clock{1997, 3, 5, 14, 3, 59};
  if (SessionClockFixed) host::SetFixedClock(&clock);
  host::StartScriptedConsole();
  host::SetHeadlessTerminalRows(terminalRows);
  host::ResetPc();
  host::StartTickSource(host::TickSource::Virtual);
  host::SetProcessEnd(host::ThrowProgramEnded);
  host::SetKeyboardBreakHandler(BreakWithSnapshot);
  ResetProgramState();
  SetCommandTail(tail);
  host::PushKeys(keys);
  for (const LaterKeys& k : later) host::PushKeysAfter(k.periods, k.bytes);

  SessionResult result;
  screenAtBreak.clear();
  cellsAtBreak.clear();
  linesAtBreak.clear();
  statusAtBreak.clear();
  try {
    RunProgram();
  } catch (const host::ProgramEnded& e) {
    result.code = e.code;
  }
  result.atBreak = screenAtBreak;
  result.cellsAtBreak = cellsAtBreak;
  result.linesAtBreak = linesAtBreak;
  result.statusAtBreak = statusAtBreak;
  result.finalLines = StatusLines();
  result.final = host::ScreenText();
  result.tones = host::RecordedTones();

  host::StopTickSource();
  host::SetHeadlessTerminalRows(25);
  host::SetFixedClock(nullptr);
  SetCommandTail("");
  unsetenv("KSL_NET");
  std::filesystem::current_path(before, ec);
  return result;
}
