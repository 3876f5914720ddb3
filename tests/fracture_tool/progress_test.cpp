// progress_test.cpp - kestrel-fracture's progress line on a pseudo-terminal
// read back through a terminal emulator, in virtual time: the stages and
// percent shown in place on one row, and the screen after the run the same
// as the report written where standard error is no terminal.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "curved.h"
#include "kestrel-fracture/kestrel_fracture.h"
#include "kestrel-fracture/kestrel_fracture_testing.h"
#include "layouts.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"
#include "tools/tool_run.h"

namespace {

using namespace fracture_tool_test;
using test_support::TempDir;

// A virtual clock: `start` at its first reading, then `step` seconds more
// at each (the work calls it only as it reports).
struct VirtualClock {
  double start = 0, step = 0;
  explicit VirtualClock(double step_seconds) : step(step_seconds) {}
  void Install() {
    SetFractureClockForTesting([this, now = -1.0]() mutable {
      now = now < 0 ? start : now + step;
      return now;
    });
  }
};

struct ClockReset {
  ~ClockReset() { SetFractureClockForTesting({}); }
};

// The converter run with standard error on a pseudo-terminal of `columns`:
// everything it wrote there, as the terminal got it.
struct TerminalRun {
  int code = -1;
  std::string raw, out;
};

TerminalRun OnTerminal(std::vector<std::string> args, int columns) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = 25;
  ioctl(master, TIOCSWINSZ, &ws);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(slave, 0);
  // Read while the converter writes, until the last of the slave side closes.
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) run.raw.append(buf, static_cast<std::size_t>(n));
  });
  std::FILE* err = fdopen(slave, "w");
  std::FILE* out = std::tmpfile();
  args.insert(args.begin(), "kestrel-fracture");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  run.code = KestrelFractureMain(static_cast<int>(argv.size()), argv.data(), out, err);
  std::fclose(err);
  reader.join();
  close(master);
  run.out = DrainToolOutput(out);
  return run;
}

// What a terminal of `columns` shows after `bytes`: its rows to the last
// one written, and the cursor.
std::string Screen(const std::string& bytes, int columns) {
  test_support::VtScreen vt;
  vt.Resize(columns, 25);
  vt.Feed(bytes);
  std::string rows;
  int last = 0;
  for (int r = 1; r <= 25; ++r) {
    if (vt.Row(r).find_first_not_of(' ') != std::string::npos) last = r;
  }
  for (int r = 1; r <= last; ++r) rows += vt.Row(r) + "|\n";
  int col = 0, row = 0;
  vt.Cursor(col, row);
  return rows + "cursor " + std::to_string(col) + "," + std::to_string(row);
}

// Each drawing of the line: the text after a carriage return that does not
// end a line (the blanks over a longer line before dropped).
std::vector<std::string> Drawings(const std::string& raw) {
  std::vector<std::string> drawn;
  auto endsLine = [&](std::size_t at) { return at + 1 < raw.size() && raw[at] == '\r' && raw[at + 1] == '\n'; };
  for (std::size_t at = raw.find('\r'); at != std::string::npos; at = raw.find('\r', at + 1)) {
    if (endsLine(at)) continue;
    const std::size_t end = raw.find_first_of("\r\n", at + 1);
    if (end != std::string::npos && (raw[end] == '\n' || endsLine(end))) continue;  // a line of the report
    std::string text = raw.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) drawn.push_back(text);
  }
  return drawn;
}

bool Shows(const std::vector<std::string>& drawn, const std::string& start) {
  for (const std::string& d : drawn) {
    if (d.rfind(start, 0) == 0) return true;
  }
  return false;
}

TEST(FractureProgress, StagesShowInPlaceAndTheReportIsAsWithoutATerminal) {
  const ClockReset reset;
  TempDir dir("fracture-progress");
  ASSERT_TRUE(dir.ok());
  dir.Write("cells.gds", StandardCells());
  dir.Write("curved.gds", CurvedShapes());
  const std::string cells = dir.File("cells.gds"), pattern = dir.File("out.pat");
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<const char*> stages;  // each shown at least once, in this order
    int columns;
  } cases[] = {
      {"upright, off the grid",
       {cells, "-o", pattern, "--layer", "3/0", "--mag", "2000"},
       {"read", "flatten", "merge", "partition", "order", "lower bound"},
       80},
      {"a narrow terminal", {cells, "-o", pattern, "--layer", "3/0", "--mag", OnGrid}, {"read", "partition", "order"}, 30},
      {"turned flashes",
       {dir.File("curved.gds"), "-o", pattern, "--layer", "5/0", "--angles", "1"},
       {"merge", "turned flashes", "partition", "outline", "order"},
       80},
      {"verify", {"--verify", pattern, dir.File("curved.gds"), "--layer", "5/0", "--angles", "1"}, {"partition", "verify"}, 80},
      {"a message", {cells, "-o", pattern, "--layer", "3/0"}, {"read", "flatten", "merge"}, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFractureClockForTesting({});
    const ToolRun plain = RunTool(KestrelFractureMain, "kestrel-fracture", c.args);
    // A second a report: past the first second from the first on.
    VirtualClock clock(1);
    clock.Install();
    const TerminalRun term = OnTerminal(c.args, c.columns);
    EXPECT_EQ(term.code, plain.code) << plain.err;
    EXPECT_EQ(term.out, plain.out);

    const std::vector<std::string> drawn = Drawings(term.raw);
    std::size_t next = 0;
    for (const std::string& d : drawn) {
      EXPECT_EQ(d.rfind("kestrel-fracture: ", 0), 0u) << d;
      EXPECT_LT(d.size(), static_cast<std::size_t>(c.columns)) << "one row, the last column left free: " << d;
      const std::string stage = (std::string("kestrel-fracture: ") + c.stages[std::min(next, c.stages.size() - 1)])
                                    .substr(0, static_cast<std::size_t>(c.columns - 1));
      if (next < c.stages.size() && d.rfind(stage, 0) == 0) ++next;
    }
    EXPECT_EQ(next, c.stages.size()) << "stages missing or out of order: " << ::testing::PrintToString(drawn);

    // The line is gone before the report: the screen shows what a file got.
    std::string lines;
    for (char ch : plain.err) lines += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(Screen(term.raw, c.columns), Screen(lines, c.columns));
  }
}

TEST(FractureProgress, TheOrderCountsUpItsPercent) {
  const ClockReset reset;
  TempDir dir("fracture-progress");
  ASSERT_TRUE(dir.ok());
  dir.Write("cells.gds", StandardCells());
  VirtualClock clock(0.5);
  clock.Install();
  const TerminalRun term = OnTerminal({dir.File("cells.gds"), "-o", dir.File("out.pat"), "--layer", "3/0", "--mag",
                                       OnGrid},
                                      80);
  ASSERT_EQ(term.code, 0);
  std::vector<int> percents;
  for (const std::string& d : Drawings(term.raw)) {
    const std::string stage = "kestrel-fracture: order ";
    if (d.rfind(stage, 0) == 0 && std::isdigit(static_cast<unsigned char>(d[stage.size()]))) {
      percents.push_back(std::stoi(d.substr(stage.size())));
    }
  }
  ASSERT_GE(percents.size(), 10u) << term.raw;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << ::testing::PrintToString(percents);
  EXPECT_LE(percents.front(), 5);
  EXPECT_GE(percents.back(), 90);
  EXPECT_TRUE(Shows(Drawings(term.raw), "kestrel-fracture: partition 100% (")) << term.raw;
}

// Nothing where standard error is a file, however long the run; nothing
// on a terminal when the run is over within its first second.
TEST(FractureProgress, NothingOnAFileNorInTheFirstSecond) {
  const ClockReset reset;
  TempDir dir("fracture-progress");
  ASSERT_TRUE(dir.ok());
  dir.Write("cells.gds", StandardCells());
  const std::vector<std::string> args = {dir.File("cells.gds"), "-o", dir.File("out.pat"), "--layer", "3/0", "--mag",
                                         OnGrid};
  SetFractureClockForTesting({});
  const ToolRun plain = RunTool(KestrelFractureMain, "kestrel-fracture", args);
  VirtualClock slow(10);
  slow.Install();
  const ToolRun file = RunTool(KestrelFractureMain, "kestrel-fracture", args);
  EXPECT_EQ(file.err, plain.err);
  EXPECT_EQ(file.err.find('\r'), std::string::npos);

  VirtualClock still(0);
  still.Install();
  const TerminalRun quick = OnTerminal(args, 80);
  EXPECT_EQ(quick.code, 0);
  EXPECT_TRUE(Drawings(quick.raw).empty()) << quick.raw;
  std::string lines;
  for (char ch : plain.err) lines += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(quick.raw, lines) << "the terminal got the report alone";
}

}  // namespace
