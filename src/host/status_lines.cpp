// status_lines.cpp - the rows below the 80x25 screen: a few lines of code
// page 437 text that a taller terminal shows under the frame. The screen the
// program writes stays 80x25; these lines are the presenter's extra.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/console_internal.h"
#include "host/console_testing.h"

namespace host {
namespace {

// Foreground only.
Str<ScreenColumns> lines[StatusLineCount];
std::uint32_t version = 0;
int headlessRows = 0;  // what the scripted and headless console claim to show

}  // namespace

void SetStatusLine(int n, std::string_view cp437) {
  if (n < 1 || n > StatusLineCount) return;
  Str<ScreenColumns>& line = lines[n - 1];
  const std::string_view text = cp437.substr(0, ScreenColumns);
  if (line.view() == text) return;
  line = text;
  ++version;
  console_internal::PresentIfDue();
}

void ClearStatusLines() {
  for (int n = 1; n <= StatusLineCount; ++n) SetStatusLine(n, "");
}

std::string StatusLineText(int n) {
  if (n < 1 || n > StatusLineCount) return {};
  return Cp437ToUtf8(lines[n - 1].view());
}

int StatusLinesShown() {
  if (console_internal::CurrentMode() == console_internal::Mode::Terminal) {
    return std::clamp(console_internal::TerminalRows() - ScreenRows, 0, StatusLineCount);
  }
  return std::clamp(headlessRows - ScreenRows, 0, StatusLineCount);
}

void SetHeadlessTerminalRows(int rows) { headlessRows = rows; }

namespace console_internal {

std::string_view StatusLineCp437(int n) {
  if (n < 1 || n > StatusLineCount) return {};
  return lines[n - 1].view();
}

std::uint32_t StatusLinesVersion() { return version; }

void ResetStatusLines() {
  for (Str<ScreenColumns>& line : lines) line.clear();
  ++version;
  headlessRows = 0;
}

}  // namespace console_internal
}  // namespace host
