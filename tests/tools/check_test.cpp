// check_test.cpp - kestrel-check: its rows against the work area of the real
// program's job on the same file, the pattern-data cases with their record
// targets, the machine time against the program's own tick count, failures
// to open or read, and the command line.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/session.h"
#include "check/pattern_check.h"
#include "host/console.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "host/pc.h"
#include "kestrel-check/kestrel_check.h"
#include "tools/tool_run.h"

namespace {

constexpr const char* PowerUp = "  ";  // the two confirmations of the dialogue

using Rows = std::vector<std::string>;

ToolRun Check(std::vector<std::string> args) {
  return RunTool(KestrelCheckMain, "kestrel-check", std::move(args));
}

Rows Lines(const std::string& text) {
  Rows rows;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    rows.push_back(text.substr(at, nl - at));
  }
  return rows;
}

// The rows of the check's output before the record list.
Rows RowsBeforeRecords(const std::string& out) {
  Rows rows = Lines(out);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == "--") rows.resize(i);
  }
  return rows;
}

Rows RecordsOf(const std::string& out) {
  Rows rows = Lines(out);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == "--") return Rows(rows.begin() + static_cast<long>(i) + 1, rows.end());
  }
  return {};
}

// Every row the work area of a whole session shows: those that scrolled away
// and those standing when key input ran out.
Rows history;
void KeepWorkRow(int row) {
  int x1, y1, x2, y2;
  host::GetWindow(x1, y1, x2, y2);
  if (x1 != 2 || y1 != 2 || x2 != 60 || y2 != 20) return;
  std::string text = Cols(host::RowText(row), 2, 60);
  text.erase(text.find_last_not_of(' ') + 1);
  history.push_back(text);
}

// The rows the program's job writes, from the row after the start command
// to the one after the totals, with each aperture configuration line and the
// rows its line ends make on either side taken out.
Rows JobRowsOfSession(const TempDir& dir, const std::string& start) {
  history.clear();
  host::SetScrollObserver(KeepWorkRow);
  SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\r" + start);
  host::SetScrollObserver(nullptr);
  for (int row = 2; row <= 20; ++row) history.push_back(WorkRow(r.atBreak, row));
  Rows job;
  std::size_t i = 0;
  while (i < history.size() && history[i].rfind("*> ", 0) != 0) ++i;
  for (; i < history.size() && history[i].find("attern started") == std::string::npos; ++i) {
  }
  for (++i; i < history.size(); ++i) {
    if (history[i].find("Configuring") != std::string::npos) {
      job.pop_back();
      ++i;
      continue;
    }
    job.push_back(history[i]);
    if (history[i].rfind(" ++++ Data file format errors", 0) == 0) {
      if (i + 1 < history.size()) job.push_back(history[i + 1]);
      break;
    }
  }
  return job;
}

TEST(KestrelCheck, RowsAreTheWorkAreaRowsOfTheProgramsJob) {
  struct Case {
    const char* name;
    std::string data;
    const char* start;  // P, or I for the mirror image
  } cases[] = {
      {"two records", "X1000Y2000;\r\nX2000Y2000W100H100;\r\n$\r\n", "P"},
      {"empty", "", "P"},
      // More rows than the work area holds, so most of them scroll away.
      {"messages",
       "\"heading\r\nx100;\r\nX123456;\r\nX1001Y-100;\r\nW1300A90;\r\n@1234\r\nX;\r\nX100\r\n"
       "X100 \r\nX1000;X1200;\r\nY2000\r\n   \r\nX39750Y100;\r\n",
       "I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("pat.dat", c.data);
    const Rows job = JobRowsOfSession(dir, c.start);
    std::vector<std::string> args;
    if (std::string(c.start) == "I") args.push_back("--mirror");
    args.push_back(dir.Path() + "/pat.dat");
    const ToolRun run = Check(args);
    EXPECT_EQ(Lines(run.out), job);
    EXPECT_GT(job.size(), 4u);
    EXPECT_EQ(run.err, "");
  }
}

TEST(KestrelCheck, PatternDataCasesWithTheirTargets) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> options;
    Rows rows;
    Rows records;  // xdes ydes hdes wdes ades
    int code;
  } cases[] = {
      {"lower case",
       "x100;\r\n$\r\n",
       {},
       {"     1 ** Error   : Numeric field too long or", "                    missing axis designator.",
        "                    Field truncated", "       ** Error   : One or more undefined characters found",
        // That message fills its row to the last column: the line end leaves an empty row.
        "", "     2 -- End of data file", "", "", " ++++ Total exposures made    = 0",
        " ++++ Data file format errors = 2", ""},
       {},
       1},
      {"long field",
       "X123456;\r\n$\r\n",
       {},
       {"     1 ** Error   : Numeric field too long or", "                    missing axis designator.",
        "                    Field truncated", "     2 -- End of data file", "", "",
        " ++++ Total exposures made    = 1", " ++++ Data file format errors = 1", ""},
       // Records that give no W or H take the configured aperture.
       {"4938 0 481 481 0"},
       1},
      {"missing end mark",
       "X1000Y2000;\r\nW100;\r\n",
       {},
       {"     3 -- Warning : end-of-file character '$' not found", "", "",
        " ++++ Total exposures made    = 2", " ++++ Data file format errors = 1", ""},
       {"400 800 481 481 0", "400 800 481 40 0"},
       1},
      {"offset clamped to the stage",
       "X39750Y100;\r\n$\r\n",
       {"--offset", "0.05,-0.05"},
       {"     1 ** Error   : X-axis data  4.02500 out of range.", "                    Max/min assumed",
        "       ** Error   : Y-axis data -0.04000 out of range.", "                    Max/min assumed",
        "     2 -- End of data file", "", "", " ++++ Total exposures made    = 1",
        " ++++ Data file format errors = 2", ""},
       {"16000 0 481 481 0"},
       1},
      {"offset inside the widened range",
       "X39750Y100;\r\n$\r\n",
       {"--offset", "0.05,-0.05", "--range", "1"},
       {"     2 -- End of data file", "", "", " ++++ Total exposures made    = 1",
        " ++++ Data file format errors = 0", ""},
       {"16100 -160 481 481 0"},
       0},
      {"mirrored",
       "X10000Y20000W400H1000A0;\r\nA1;\r\n$\r\n",
       {"--mirror"},
       {"     3 -- End of data file", "", "", " ++++ Total exposures made    = 2",
        " ++++ Data file format errors = 0", ""},
       // A = 0 keeps W and H; A = 6 counts swaps them and turns to 542 - 6.
       {"12000 8000 400 160 0", "12000 8000 160 400 536"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("pat.dat", c.data);
    for (bool time : {false, true}) {
      SCOPED_TRACE(time ? "--time" : "without --time");
      std::vector<std::string> args = c.options;
      args.push_back("--records");
      if (time) args.push_back("--time");
      args.push_back(dir.Path() + "/pat.dat");
      const ToolRun run = Check(args);
      EXPECT_EQ(run.code, c.code);
      EXPECT_EQ(RecordsOf(run.out), c.records);
      EXPECT_EQ(run.err, "");
      if (!time) {
        EXPECT_EQ(RowsBeforeRecords(run.out), c.rows);
      }
    }
  }
}

TEST(KestrelCheck, MachineTimeIsTheTickCountOfTheProgramsJob) {
  std::string label_like;
  for (int row = 0; row < 4; ++row) {
    for (int dot = 0; dot < 6; ++dot) {
      label_like += "X" + std::to_string(20000 + 400 * dot) + "Y" + std::to_string(30000 - 400 * row) +
                    (row == 0 && dot == 0 ? "H100W100A0;" : ";");
    }
    label_like += "\r\n";
  }
  struct Case {
    const char* name;
    std::string data;
    const char* start;
  } cases[] = {
      {"records", "X1000Y2000;\r\nX2000Y1000W100H100A15;\r\nX500Y3000;\r\n$\r\n", "P"},
      {"mirrored", "X1000Y2000;\r\nX2000Y1000W100H100A15;\r\nX500Y3000;\r\n$\r\n", "I"},
      {"label-like rows", label_like + "$\r\n", "P"},
      {"empty", "", "P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("pat.dat", c.data);
    // The operator starts the job a little after the file is selected, as
    // at the machine, where the tick runs all the while.
    constexpr std::uint64_t StartAt = 100;
    RunSession(dir, std::string(PowerUp) + "Fpat.dat\r");
    ASSERT_LT(host::TimerPeriods(), StartAt);
    RunSession(dir, std::string(PowerUp) + "Fpat.dat\r", {{StartAt, c.start}});
    const std::uint64_t job = host::TimerPeriods() - StartAt;

    CheckOptions options;
    options.File = dir.Path() + "/pat.dat";
    options.Mirror = std::string(c.start) == "I";
    options.Time = true;
    const CheckResult result = RunPatternCheck(options, CheckOutput{});
    EXPECT_EQ(result.Ticks, job);
    // The aperture configurations alone take over a thousand ticks.
    EXPECT_GT(result.Ticks, 1000u);
  }
  TempDir dir;
  dir.Write("pat.dat", "X1000Y2000;\r\n$\r\n");
  const ToolRun run = Check({"--time", dir.Path() + "/pat.dat"});
  const Rows rows = Lines(run.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().rfind("Machine time: 0:00:0", 0), 0u) << run.out;
  EXPECT_NE(rows.back().find(" ticks of 2.50004 ms)"), std::string::npos);
}

TEST(KestrelCheck, MachineTimeText) {
  struct Case {
    std::uint64_t ticks;
    const char* text;
  } cases[] = {
      {0, "0:00:00"},
      {199, "0:00:00"},     // 0.4975 s
      {200, "0:00:01"},     // 0.500008 s rounds up
      {1440000, "1:00:00"}, // 3600.06 s
      {14400000, "10:00:01"},
  };
  for (const Case& c : cases) EXPECT_EQ(MachineTimeText(c.ticks).str(), c.text) << c.ticks;
}

TEST(KestrelCheck, FilesThatCannotBeOpenedOrReadEndWithStatusTwo) {
  TempDir dir;
  const ToolRun missing = Check({dir.Path() + "/none.dat"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "kestrel-check: cannot open " + dir.Path() +
                             "/none.dat: there is no such file ([2] File not found)\n");

  // The second line fails on every attempt; the job's Q rules retry it at
  // once and give up, and what the first line gave is still shown.
  dir.Write("pat.dat", "X1000Y2000;\r\nX3000Y3000W100;\r\n$\r\n");
  host::InjectFault(host::FaultOp::Read, 30, 4, 1);
  const ToolRun failing = Check({"--records", dir.Path() + "/pat.dat"});
  host::ClearFaults();
  EXPECT_EQ(failing.code, 2);
  EXPECT_EQ(failing.err, "kestrel-check: cannot read " + dir.Path() +
                             "/pat.dat: the disk could not be read ([30] Read fault)\n");
  EXPECT_EQ(RecordsOf(failing.out), Rows{"400 800 481 481 0"});
  EXPECT_EQ(RowsBeforeRecords(failing.out)[0], "     2");

  // A read that fails and then succeeds is no failure.
  host::InjectFault(host::FaultOp::Read, 30, 2, 1);
  const ToolRun recovered = Check({"--records", dir.Path() + "/pat.dat"});
  host::ClearFaults();
  EXPECT_EQ(recovered.code, 0) << recovered.err;
  EXPECT_EQ(RecordsOf(recovered.out).size(), 2u);
}

TEST(KestrelCheck, SummaryGivesTrueLineNumbersAndCountsOfALongFile) {
  TempDir dir;
  // 40 000 lines; a missing ";" on lines 5, 33000 and 39999, where the job's
  // 16-bit counter shows 5, -32536 and -25537.
  std::string data;
  for (int line = 1; line <= 40000; ++line) {
    data += (line == 5 || line == 33000 || line == 39999) ? "X1000Y2000\r\n" : "X1000Y2000;\r\n";
  }
  data += "W0;\r\n$\r\n";  // 40001: held to the aperture's limit; 40002: the end
  dir.Write("long.dat", data);
  const std::string file = dir.Path() + "/long.dat";
  const ToolRun run = Check({"--summary", file});
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(Lines(run.out),
            (Rows{file + ":5: warning: ';' not found before end of line",
                  file + ":33000: warning: ';' not found before end of line",
                  file + ":39999: warning: ';' not found before end of line",
                  file + ":40001: error: W-axis data 0.00000 out of range. Max/min assumed",
                  file + ": 40002 lines, 40001 exposures, 4 format errors"}));
  // The default output is the job's, with its own counter.
  const ToolRun rows = Check({file});
  EXPECT_NE(rows.out.find("-32536 -- Warning : ';' not found before end of line"), std::string::npos);

  // More format errors than the job's count holds: 17 000 lines of two each.
  std::string bad;
  for (int line = 1; line <= 17000; ++line) bad += "x100;\r\n";
  dir.Write("bad.dat", bad + "$\r\n");
  const ToolRun many = Check({"--summary", dir.Path() + "/bad.dat"});
  EXPECT_EQ(many.code, 1);
  const Rows lines = Lines(many.out);
  ASSERT_EQ(lines.size(), 34001u);
  EXPECT_EQ(lines.back(), dir.Path() + "/bad.dat: 17001 lines, 0 exposures, 34000 format errors");
  EXPECT_EQ(lines[33999].rfind(dir.Path() + "/bad.dat:17000: ", 0), 0u) << lines[33999];
  const ToolRun counted = Check({dir.Path() + "/bad.dat"});
  EXPECT_NE(counted.out.find(" ++++ Data file format errors = 32767"), std::string::npos);
}

TEST(KestrelCheck, SeveralFilesEachWithItsHeaderAndTheWorstStatus) {
  TempDir dir;
  dir.Write("good.dat", "X1000Y2000;\r\n$\r\n");
  dir.Write("warned.dat", "X1000Y2000\r\n$\r\n");
  const std::string good = dir.Path() + "/good.dat", warned = dir.Path() + "/warned.dat",
                    missing = dir.Path() + "/none.dat";
  const ToolRun one = Check({good});
  const ToolRun two = Check({warned});
  EXPECT_EQ(one.out.find("==>"), std::string::npos);  // one file: no header
  struct Case {
    std::vector<std::string> files;
    int code;
  } cases[] = {{{good, warned}, 1}, {{warned, good}, 1}, {{good, good}, 0}, {{missing, good, warned}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files[0] + " " + c.files[1]);
    const ToolRun run = Check(c.files);
    EXPECT_EQ(run.code, c.code);
    std::string expected, errors;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      expected += (i > 0 ? "\n==> " : "==> ") + c.files[i] + " <==\n";
      if (c.files[i] == good) expected += one.out;
      if (c.files[i] == warned) expected += two.out;
      if (c.files[i] == missing) errors += "kestrel-check: cannot open " + missing + ": there is no such file ([2] File not found)\n";
    }
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, errors);
  }
  const ToolRun summaries = Check({"--summary", good, warned});
  EXPECT_EQ(summaries.out, "==> " + good + " <==\n" + good + ": 2 lines, 1 exposures, 0 format errors\n\n==> " +
                               warned + " <==\n" + warned + ":1: warning: ';' not found before end of line\n" +
                               warned + ": 2 lines, 1 exposures, 1 format errors\n");
}

// /dev/zero is one endless line: its start is a line of undefined
// characters, the rest is skipped until the longest line a text can have,
// and there the data ends without its "$" mark. A FIFO nobody writes is an
// empty file. Neither holds the checker.
TEST(KestrelCheck, EndlessAndEmptySourcesEndWithFormatErrors) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.Path() + "/pipe").c_str(), 0600), 0);
  for (const std::string& file : {std::string("/dev/zero"), dir.Path() + "/pipe"}) {
    SCOPED_TRACE(file);
    const ToolRun run = Check({file});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.out.find("end-of-file character"), std::string::npos) << run.out;
  }
}

// A line longer than any text line (1 MiB) is no data: it is not parsed,
// and the job says which line it was and that the rest of the file was not
// read; it counts as a format problem, as the missing "$" after it does.
TEST(KestrelCheck, ALineOverOneMebibyteIsReportedAndEndsTheFile) {
  TempDir dir;
  dir.Write("huge.dat", "X1000Y2000;\r\n\"note\r\nX1200" + std::string(1024 * 1024 + 10, '0') +
                            ";\r\nX1400Y2000;\r\n$\r\n");
  const std::string file = dir.Path() + "/huge.dat";
  const ToolRun summary = Check({"--summary", file});
  EXPECT_EQ(summary.code, 1) << summary.err;
  EXPECT_EQ(Lines(summary.out),
            (Rows{file + ":3: error: Line 3 is over 1 MiB long. Rest of the file not read",
                  file + ":3: warning: end-of-file character '$' not found",
                  file + ": 3 lines, 1 exposures, 2 format errors"}));
  const ToolRun rows = Check({"--records", file});
  EXPECT_EQ(rows.code, 1) << rows.err;
  EXPECT_EQ(RowsBeforeRecords(rows.out),
            (Rows{"     2  \"note", "     3 ** Error   : Line 3 is over 1 MiB long.",
                  "                    Rest of the file not read",
                  "     4 -- Warning : end-of-file character '$' not found", "", "",
                  " ++++ Total exposures made    = 1", " ++++ Data file format errors = 2", ""}));
  EXPECT_EQ(RecordsOf(rows.out), Rows{"400 800 481 481 0"});
}

TEST(KestrelCheck, CommandLine) {
  TempDir dir;
  dir.Write("pat.dat", "$\r\n");
  const std::string file = dir.Path() + "/pat.dat";
  struct Case {
    std::vector<std::string> args;
    const char* message;  // empty: accepted
  } cases[] = {
      {{}, "no data file given"},
      {{file, file}, ""},  // several files, each checked
      {{"--range", "6", file}, "--range wants a percentage 0..5, not \"6\""},
      {{"--range=6", file}, "--range wants a percentage 0..5, not \"6\""},
      {{"--range", file}, "--range wants a percentage 0..5, not \"" },
      {{file, "--range"}, "--range wants a value"},
      {{"--offset", "1", file}, "--offset wants 2 values X,Y in inches, not 1: \"1\""},
      {{"--offset=1,2,3", file}, "--offset wants 2 values X,Y in inches, not 3: \"1,2,3\""},
      {{"--offset", "1,1e3", file}, "--offset wants X,Y in inches, not \"1e3\""},
      {{"--offset=0.5,-0.25", file}, ""},
      {{"--mirror=1", file}, "--mirror takes no value"},
      {{"--r", "3", file}, "--r is ambiguous (--range, --records)"},
      {{"--rec", file, "--mirror"}, ""},  // a unique abbreviation, options after the file
      {{"--order", file}, "unknown option --order"},
      {{file, dir.Path() + "/" + std::string(300, 'a')}, "the data file's name is longer than 255 characters"},
      // 600000 inches are 2.4e9 counts: more than a 32-bit count holds.
      {{"--offset", "0,600000", file}, "--offset 600000 does not fit a count of the stage"},
      {{"--offset", "-536870.912,536870.91175", file}, ""},
      {{"-o", "x.svg", file}, "unknown option -o"},
      {{"--range", "5", "--mirror", file}, ""},
  };
  for (const Case& c : cases) {
    const ToolRun run = Check(c.args);
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    if (*c.message == '\0') {
      EXPECT_EQ(run.code, 0) << run.err;
    } else {
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(run.err.rfind(std::string("kestrel-check: ") + c.message, 0), 0u) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
  const ToolRun help = Check({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Usage: kestrel-check ", 0), 0u);
  EXPECT_NE(help.out.find("as with the 5 switch a\n                  position fault does not wait for a key"),
            std::string::npos);
}

}  // namespace
