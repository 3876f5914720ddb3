// session_test.cpp - whole sessions from the first start-up step to the end,
// in virtual time on the scripted console: the power-up dialogue, the prompt's
// commands, jobs and their endings.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/job.h"
#include "app/session.h"
#include "host/console_testing.h"
#include "host/dos.h"
#include "host/dos_testing.h"
#include "motion/axis_registers.h"
#include "motion/range.h"
#include "records/status_file.h"
#include "records/status_file_testing.h"
#include "host/runtime.h"
#include "state/job_state.h"
#include "support/screen_rows.h"

namespace {

using test_support::TrimRight;

constexpr const char* PowerUp = "  ";  // the two confirmations of the dialogue

// Screen rows of the layout.
constexpr int MessageLine1 = 22;
constexpr int DataFileLine = 23;
constexpr int DirectoryLine = 24;
constexpr int StartStampRow = 21;  // side panel row 20
constexpr int EndStampRow = 22;    // side panel row 21
constexpr int RangeNoteRow = 23;   // side panel row 22
constexpr int FlashesRow = 24;     // side panel row 23

std::string Centre(std::string_view text, std::size_t width) {
  std::size_t before = (width - text.size()) / 2;
  return std::string(before, ' ') + std::string(text) + std::string(width - before - text.size(), ' ');
}

std::string Show(const SessionResult& r) {
  return "\n--- at break ---\n" + r.atBreak + "--- final ---\n" + r.final;
}

// The work-area rows of a screen, trimmed, from screen row `from` on.
std::vector<std::string> WorkRows(const std::string& screen, int from, int to) {
  std::vector<std::string> rows;
  for (int r = from; r <= to; ++r) rows.push_back(WorkRow(screen, r));
  return rows;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

int Count(const std::string& text, std::string_view part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Records(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += "X" + std::to_string(1000 + 100 * i) + "Y2000;\r\n";
  return data + "$\r\n";
}

using Rows = std::vector<std::string>;

TEST(Session, PowerUpDialogueInTwoSteps) {
  TempDir dir;
  // No key: the first wait; one key: the second, written over the first.
  SessionResult first = RunSession(dir, "");
  EXPECT_EQ(first.code, 255);
  EXPECT_EQ(WorkRows(first.atBreak, 17, 19),
            (Rows{TrimRight(Centre("Enable main power and XYWHA chassis power ONLY !!", 58)),
                  TrimRight(Centre("Manually move X-Y staging to the ORIGIN position", 58)),
                  TrimRight(Centre("Press any key when done", 58))}))
      << Show(first);
  EXPECT_EQ(WorkRow(first.atBreak, 4), "    ║ Mann 1600A Pattern Generator Control Program ║");
  EXPECT_EQ(WorkRow(first.atBreak, 6), "    ║              Ver 3.2D Mar 1997               ║");
  EXPECT_EQ(PanelRow(first.atBreak, 2), "");  // no status panel yet

  SessionResult second = RunSession(dir, " ");
  EXPECT_EQ(WorkRows(second.atBreak, 17, 19),
            (Rows{TrimRight(Centre("Enable each X,Y,W,H and A motor", 58)),
                  TrimRight(Centre("Enable the flash unit", 58)),
                  TrimRight(Centre("Press any key when done", 58))}))
      << Show(second);
  EXPECT_EQ(PanelRow(second.atBreak, 2), "exposure:    0");
  EXPECT_EQ(PanelRow(second.atBreak, 4), "xcur: 0.00000");
  EXPECT_EQ(WorkRow(second.atBreak, DirectoryLine), " Directory : " + dir.Path());
}

TEST(Session, ColourSwitchColoursTheRegionsButNotTheFrames) {
  struct Case {
    const char* tail;
    int text;
  } cases[] = {{"", 7}, {"/C:14", 14}, {"/C:$10E", 14}, {"/C:16", 7}, {"/C:x", 7}};
  for (const Case& c : cases) {
    TempDir dir;
    SessionResult r = RunSession(dir, "", {}, c.tail);
    SCOPED_TRACE(c.tail);
    ASSERT_EQ(r.cellsAtBreak.size(), 25u * 80u);
    const host::Cell title = r.cellsAtBreak[(4 - 1) * 80 + (8 - 1)];  // the M of "Mann"
    const host::Cell frame = r.cellsAtBreak[(1 - 1) * 80 + (1 - 1)];
    EXPECT_EQ(title.ch, 'M');
    EXPECT_EQ(title.attr & 0x7F, c.text);
    EXPECT_EQ(frame.attr & 0x7F, 7);
  }
}

TEST(Session, CtrlCAtThePowerUpWaitIsTheKeyboardBreak) {
  TempDir dir;
  SessionResult r = RunSession(dir, "\x03");
  EXPECT_EQ(r.code, 255);
  EXPECT_TRUE(Contains(r.final, "**** Programme aborted by user ****")) << Show(r);
}

TEST(Session, HelpListAtStartUpWithoutAKeyThenThePromptWaits) {
  TempDir dir;
  SessionResult r = RunSession(dir, PowerUp);
  auto two = [](std::string_view left, std::string_view right) {
    return TrimRight("   " + std::string(left) + std::string(28 - left.size(), ' ') + std::string(right));
  };
  EXPECT_EQ(WorkRows(r.atBreak, 2, 14),
            (Rows{"",
                  "*> Help",
                  two(" ^C - abort job ", " ^O - change X-Y offset"),
                  two(" ^S - suspend job", "  D - directory"),
                  two("  E - exposure count", "  F - file select"),
                  two("H,? - help", "  I - make mirror pattern"),
                  two("  N - network status", "  P - make pattern"),
                  two("  R - range change in XY", "  S - shell to DOS "),
                  two("  T - title added to mask", "  V - version"),
                  "     X - exit to DOS",
                  "",
                  "*>",
                  ""}))
      << Show(r);
  EXPECT_TRUE(r.tones.empty());
}

TEST(Session, PromptAnswersKeysAndLowerCaseXEnds) {
  TempDir dir;
  SessionResult r = RunSession(dir, std::string(PowerUp) + "z\x03\x13");
  int at = FindWorkRow(r.atBreak, "*> ??");
  ASSERT_GT(at, 0) << Show(r);
  // "??" stays after its prompt and the next prompt comes on the next row.
  EXPECT_EQ(WorkRows(r.atBreak, at, at + 4),
            (Rows{"*> ??", "*> Valid only when generating a pattern", "",
                  "*> Valid only when generating a pattern", ""}))
      << Show(r);
  ASSERT_EQ(r.tones.size(), 1u);
  EXPECT_EQ(r.tones[0].hz, 300u);
  EXPECT_EQ(r.tones[0].ms, 300u);

  SessionResult x = RunSession(dir, std::string(PowerUp) + "x");
  EXPECT_EQ(x.code, 0);
  EXPECT_GT(FindWorkRow(x.final, "*> Exit"), 0) << Show(x);
}

TEST(Session, ExitEndsWithTheNormalMessageAndTheEndStamp) {
  TempDir dir;
  SessionResult r = RunSession(dir, std::string(PowerUp) + "X");
  EXPECT_EQ(r.code, 0);
  // Written at rows 6 and 7, then the screen scrolled up twice.
  EXPECT_EQ(Cols(RowsOf(r.final)[3], 16, 78), " " + Repeat("─", 59) + "   ");
  EXPECT_EQ(Cols(RowsOf(r.final)[4], 16, 78), Centre("---- Normal programme termination ----", 61) + "  ");
  EXPECT_EQ(PanelRow(r.final, EndStampRow - 1), "end....14:03:59") << Show(r);
}

TEST(Session, FileThenPatternRunsTheJobWithTotalsAndLog) {
  TempDir dir;
  dir.Write("pat.dat", "X1000Y2000;\r\nX2000Y2000W100H100;\r\n$\r\n");
  SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP", {{AfterTheJob, "PIE"}});
  const std::string& s = r.atBreak;
  int started = FindWorkRow(s, " -- Configuring initial aperture setting....done");
  ASSERT_GT(started, 0) << Show(r);
  // The data lines share one row; the one with "$" shows its number. After the
  // job the data file is closed: P, I and E all say so.
  EXPECT_EQ(WorkRows(s, started, started + 17),
            (Rows{" -- Configuring initial aperture setting....done", "", "     3 -- End of data file", "",
                  " -- Configuring final aperture setting....done", "", "", "",
                  " ++++ Total exposures made    = 2", " ++++ Data file format errors = 0", "", "",
                  "*> No open input data file", "", "*> No open input data file", "",
                  "*> No open input data file", ""}))
      << Show(r);
  EXPECT_EQ(WorkRow(s, DataFileLine), " Data file : " + dir.Path() + "/pat.dat");
  EXPECT_EQ(PanelRow(s, StartStampRow), "start..14:03:59");
  EXPECT_EQ(PanelRow(s, EndStampRow), "end....14:03:59");
  EXPECT_EQ(PanelRow(s, 2), "exposure:    0");  // counted from 0 again at the prompt

  EXPECT_EQ(dir.Read("KESTREL.LOG"),
            "\r\n*************************************\r\n"
            "-- Processing file " + dir.Path() + "/pat.dat\r\n"
            "   Job started : 14:03:59 1997-Mar-05\r\n"
            "\r\n\r\n"
            " ++++ Total exposures made    = 2\r\n"
            " ++++ Data file format errors = 0\r\n"
            "\r\n"
            "   Job ended   : 14:03:59 1997-Mar-05\r\n"
            "*************************************\r\n");
}

TEST(Session, FileWithoutEndMarkWarnsOneLinePastTheLast) {
  struct Case {
    const char* data;
    const char* counterRow;
    const char* exposures;
    const char* errors;
  } cases[] = {
      {"X1000Y2000;\r\nX1100Y2000;\r\nX1200Y2000;\r\n", "     4 -- Warning : end-of-file character '$' not found",
       " ++++ Total exposures made    = 3", " ++++ Data file format errors = 1"},
      {"", "     1 -- Warning : end-of-file character '$' not found", " ++++ Total exposures made    = 0",
       " ++++ Data file format errors = 1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("pat.dat", c.data);
    SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP");
    const std::string& s = r.atBreak;
    SCOPED_TRACE(c.counterRow);
    int initial = FindWorkRow(s, " -- Configuring initial aperture setting....done");
    ASSERT_GT(initial, 0) << Show(r);
    EXPECT_EQ(WorkRows(s, initial + 2, initial + 9),
              (Rows{c.counterRow, "", " -- Configuring final aperture setting....done", "", "", "",
                    c.exposures, c.errors}))
        << Show(r);
  }
}

TEST(Session, TheEndMarkOfOneJobDoesNotCarryOverToTheNextFile) {
  TempDir dir;
  dir.Write("pat.dat", "X1000Y2000;\r\nX2000Y2000;\r\n$\r\n");
  dir.Write("empty.dat", "");
  // The first job ends at its "$"; the empty file after it still ends
  // without one: warned and counted.
  SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP", {{AfterTheJob, "Fempty.dat\rP"}});
  int second = FindWorkRow(r.atBreak, "*> Filename : empty.dat");
  ASSERT_GT(second, 0) << Show(r);
  EXPECT_EQ(WorkRows(r.atBreak, second + 6, second + 13),
            (Rows{"     1 -- Warning : end-of-file character '$' not found", "",
                  " -- Configuring final aperture setting....done", "", "", "",
                  " ++++ Total exposures made    = 0", " ++++ Data file format errors = 1"}))
      << Show(r);
}

TEST(Session, ReadFailingForGoodEndsTheJobWithoutParsingWhatItLeft) {
  TempDir dir;
  dir.Write("pat.dat", "X1000Y2000;\r\nX3000Y3000W100;\r\n$\r\n");
  // The second line fails four times (the Q switch retries at once); the first
  // failed attempt delivers the front of the line, which must not be exposed.
  host::InjectFault(host::FaultOp::Read, 30, 4, 1);
  SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP", {}, "/Q");
  host::ClearFaults();
  const std::string log = dir.Read("KESTREL.LOG");
  EXPECT_TRUE(Contains(log, " ** PG Error 8 : Data file [[30] ")) << log;
  EXPECT_TRUE(Contains(log, " ++++ Total exposures made    = 1\r\n")) << log;
  EXPECT_TRUE(Contains(log, " ++++ Data file format errors = 0\r\n")) << log;
  // Ended like a normal job, without the missing "$" warning.
  EXPECT_TRUE(Contains(r.atBreak, " -- Configuring final aperture setting....done")) << Show(r);
  EXPECT_FALSE(Contains(r.atBreak, "end-of-file character")) << Show(r);
  EXPECT_EQ(Axes.xdes.load(), 400);  // the target of the first record only
}

TEST(Session, MirrorPatternLoadsTheMirroredTargets) {
  struct Case {
    const char* record;
    const char* xdes;
    const char* hdes;
    const char* wdes;
    const char* ades;
  } cases[] = {
      // X 400 counts, W 160, H 400: A = 0 keeps W and H.
      {"X1000Y2000W400H1000A0;", "xdes: 3.90000", "hdes: 0.10000", "wdes: 0.04000", "ades:    0"},
      // A = 6 counts swaps them and turns the angle to 542 - 6 = 536 (89 units).
      {"X1000Y2000W400H1000A1;", "xdes: 3.90000", "hdes: 0.04000", "wdes: 0.10000", "ades:   89"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("pat.dat", std::string(c.record) + "\r\n$\r\n");
    // ^S after the record holds the job with the record's targets on the panel.
    SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rI\x13");
    SCOPED_TRACE(c.record);
    EXPECT_TRUE(Contains(r.atBreak, "*> Image pattern started")) << Show(r);
    EXPECT_EQ(PanelRow(r.atBreak, 5), c.xdes) << Show(r);
    EXPECT_EQ(PanelRow(r.atBreak, 8), "ydes: 0.20000");
    EXPECT_EQ(PanelRow(r.atBreak, 11), c.hdes);
    EXPECT_EQ(PanelRow(r.atBreak, 14), c.wdes);
    EXPECT_EQ(PanelRow(r.atBreak, 17), c.ades);
  }
}

TEST(Session, SuspendShowsBlinkingNoticeAndOnlyASecondCtrlSResumes) {
  TempDir dir;
  dir.Write("pat.dat", Records(3));
  // Suspended with nothing more typed: the notice stands, blinking and bright.
  SessionResult held = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP\x13");
  int row = 0;
  for (int r = 1; r <= 25 && row == 0; ++r) {
    if (Contains(RowsOf(held.atBreak)[r - 1], " --- Current job suspended --- ")) row = r;
  }
  ASSERT_GT(row, 0) << Show(held);
  std::string text = RowsOf(held.atBreak)[row - 1];
  int column = CellCount(text.substr(0, text.find(" --- Current"))) + 1;
  const host::Cell notice = held.cellsAtBreak[(row - 1) * 80 + (column + 5) - 1];
  EXPECT_EQ(notice.attr & 0x88, 0x88) << "attribute " << int(notice.attr);

  // ^C and other keys while suspended are discarded; the job runs to its end.
  SessionResult resumed = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP\x13x\x03\x13");
  EXPECT_TRUE(Contains(resumed.atBreak, " ++++ Total exposures made    = 3")) << Show(resumed);
  EXPECT_FALSE(Contains(resumed.atBreak, "Current job suspended"));
  EXPECT_FALSE(Contains(dir.Read("KESTREL.LOG"), "PG Error 7"));
}

TEST(Session, CtrlCDuringAJobAbortsWithoutTheFinalAperture) {
  TempDir dir;
  dir.Write("pat.dat", Records(40));
  // The initial aperture takes some 1250 ticks; ^C comes a few records later.
  SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP", {{2000, "\x03"}});
  const std::string log = dir.Read("KESTREL.LOG");
  EXPECT_TRUE(Contains(log, " ** PG Error 7 : Job aborted by user <^C>\r\n")) << log;
  EXPECT_FALSE(Contains(r.atBreak, "Configuring final aperture")) << Show(r);
  EXPECT_FALSE(Contains(r.atBreak, "end-of-file character")) << Show(r);
  int made = -1;
  std::size_t at = log.find(" ++++ Total exposures made    = ");
  ASSERT_NE(at, std::string::npos) << log;
  made = std::atoi(log.c_str() + at + 32);
  EXPECT_GT(made, 0);
  EXPECT_LT(made, 40);
  EXPECT_TRUE(Contains(log, "   Job ended   : "));
  // The abort's report sounds; the stage was left stopped.
  bool beeped = false;
  for (const host::Tone& t : r.tones) beeped = beeped || (t.hz == 300 && t.ms == 300);
  EXPECT_TRUE(beeped);
  EXPECT_EQ(Axes.xvel.load(), 0);
  EXPECT_EQ(Axes.yvel.load(), 0);
}

TEST(Session, TheOffsetEnteredWithCtrlOIsInTheJobLog) {
  TempDir dir;
  dir.Write("pat.dat", Records(2));
  RunSession(dir, std::string(PowerUp) + "\x0f" "0.1\r-0.05\rFpat.dat\rP");
  const std::string log = dir.Read("KESTREL.LOG");
  EXPECT_TRUE(Contains(log, "   Job started : ")) << log;
  EXPECT_TRUE(Contains(log, "\r\n++ X-Y stage offset : ( 0.10000,-0.05000)\r\n")) << log;
}

TEST(Session, AFailedJobLeavesItsReportOnTheMessageLineUntilTheNextCommand) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<LaterKeys> later;
    bool readFault;
    std::string message;  // message line 1 at the prompt after the job
  } cases[] = {
      {"aborted by ^C", Records(40), {{2000, "\x03"}}, false, " ** PG Error 7 : Job aborted by user <^C>"},
      {"a read failing for good", "X1000Y2000;\r\nX3000Y3000;\r\n$\r\n", {}, true,
       " ** PG Error 8 : Data file [[30] Read fault]"},
      {"a job that ends well", Records(3), {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("pat.dat", c.data);
    auto run = [&](const std::vector<LaterKeys>& later) {
      if (c.readFault) host::InjectFault(host::FaultOp::Read, 30, 4, 1);
      SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP", later, "/Q");
      host::ClearFaults();
      return r;
    };
    SessionResult r = run(c.later);
    EXPECT_EQ(WorkRow(r.atBreak, MessageLine1), c.message) << Show(r);
    // The log has the report as well.
    if (!c.message.empty()) {
      EXPECT_TRUE(Contains(dir.Read("KESTREL.LOG"), c.message + "\r\n"));
    }
    // A key that is no command leaves it; the next command takes it away.
    std::vector<LaterKeys> more = c.later;
    more.push_back({AfterTheJob, "Q"});
    SessionResult notYet = run(more);
    EXPECT_EQ(WorkRow(notYet.atBreak, MessageLine1), c.message) << Show(notYet);
    more.push_back({AfterTheJob + 10, "V"});
    SessionResult next = run(more);
    EXPECT_EQ(WorkRow(next.atBreak, MessageLine1), "") << Show(next);
    EXPECT_TRUE(Contains(next.atBreak, "   Zelvanorquemat KESTREL for Mann 1600A")) << Show(next);
  }
}

TEST(Session, ExposureCountPublishesTheTotalAndTheJobStillRunsAll) {
  TempDir dir;
  dir.Write("pat.dat", Records(3));
  SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rE");
  int at = FindWorkRow(r.atBreak, "*> Exposure count");
  ASSERT_GT(at, 0) << Show(r);
  EXPECT_EQ(WorkRows(r.atBreak, at, at + 3),
            (Rows{"*> Exposure count", "     4 lines of text in data file", "   ++ Number of exposures : 3",
                  "   ++ Syntax errors       : 0"}));
  EXPECT_EQ(PanelRow(r.atBreak, FlashesRow), "Flashes: 000003");
  EXPECT_EQ(StatusProgress.ExposuresTotal, 3);

  // The count leaves the file at its start: a job after it makes all three.
  SessionResult job = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rEP");
  EXPECT_TRUE(Contains(job.atBreak, " ++++ Total exposures made    = 3")) << Show(job);
}

TEST(Session, StatusFileCarriesTheCountedTotalOfTheFileOnly) {
  struct Case {
    const char* keys;
    const char* file;
    std::int32_t total;
  } cases[] = {
      {"Fpat.dat\rEP", "pat.dat", 3},                  // counted, then run
      {"Fpat.dat\rEFother.dat\rP", "other.dat", 0},   // another file: no count
  };
  SetNetworkTestOverride(true);
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("pat.dat", Records(3));
    dir.Write("other.dat", Records(3));
    SessionResult r = RunSession(dir, std::string(PowerUp) + c.keys, {}, "", dir.Path() + "/");
    SCOPED_TRACE(c.keys);
    const std::string bytes = dir.Read("KSL_1600.NET");
    ASSERT_EQ(bytes.size(), StatusFileSize) << Show(r);
    std::uint8_t raw[StatusFileSize];
    std::copy(bytes.begin(), bytes.end(), raw);
    StatusSnapshot snap;
    ASSERT_EQ(DecodeStatusRecords(raw, snap), StatusDecode::Ok);
    EXPECT_EQ(snap.Name.str(), dir.Path() + "/" + c.file);
    EXPECT_EQ(snap.Progress.ExposuresDone, 3);
    EXPECT_EQ(snap.Progress.ExposuresTotal, c.total);
    EXPECT_EQ(snap.Progress.JobActive, 0);
  }
  SetNetworkTestOverride(false);
}

TEST(Session, RangeChangeShowsThePercentageAndTheSidePanelNote) {
  struct Case {
    const char* keys;
    const char* lastLine;
    const char* note;
    std::int32_t xyMin;
  } cases[] = {
      {"R3", "*> Range change in XY stage (%) [0..5]{0} = ±3%", "Allow XY±3%", -480},
      {"R3R0", "*> Range change in XY stage (%) [0..5]{3} = ±0%", "", 0},
      {"R5R9", "*> Range change in XY stage (%) [0..5]{5} = ±5%", "Allow XY±5%", -800},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SessionResult r = RunSession(dir, std::string(PowerUp) + c.keys);
    SCOPED_TRACE(c.keys);
    EXPECT_GT(FindWorkRow(r.atBreak, c.lastLine), 0) << Show(r);
    EXPECT_EQ(PanelRow(r.atBreak, RangeNoteRow), c.note);
    EXPECT_EQ(XYMin, c.xyMin);
  }
}

TEST(Session, OffsetIsAskedUntilValidAndAppliesToLaterRecords) {
  TempDir dir;
  dir.Write("pat.dat", "X1000Y1000;\r\n$\r\n");
  // X: a malformed entry and one whose count does not fit 32 bits are asked
  // again; Y: Enter keeps the offset.
  const std::string offset = "\x0f" "1.2.3\r99999999\r0.1\r\r";
  SessionResult entry = RunSession(dir, std::string(PowerUp) + offset);
  int at = FindWorkRow(entry.atBreak, "*> Current X-Y stage offset : (");
  ASSERT_GT(at, 0) << Show(entry);
  EXPECT_EQ(WorkRows(entry.atBreak, at, at + 2),
            (Rows{"*> Current X-Y stage offset : ( 0.00000, 0.00000)", "   X - axis offset =  0.10000",
                  "   Y - axis offset =  0.00000"}));

  SessionResult r = RunSession(dir, std::string(PowerUp) + offset + "Fpat.dat\rP");
  EXPECT_EQ(XOffset, 400);
  EXPECT_EQ(YOffset, 0);
  // 400 counts from the record plus 400 of the offset.
  EXPECT_EQ(PanelRow(r.atBreak, 5), "xdes: 0.20000") << Show(r);
  EXPECT_EQ(PanelRow(r.atBreak, 8), "ydes: 0.10000");
}

TEST(Session, ArrowKeysJogTheStageAtThePrompt) {
  TempDir dir;
  SessionResult r = RunSession(dir, std::string(PowerUp) + "\x1b[C\x1b[C\x1b[A\x1b[B\x1b[B\x1b[D");
  EXPECT_EQ(PanelRow(r.atBreak, 4), "xcur: 0.02500") << Show(r);
  EXPECT_EQ(PanelRow(r.atBreak, 7), "ycur:-0.02500");
  EXPECT_EQ(Axes.xcur.load(), 100);
  EXPECT_EQ(Axes.ycur.load(), -100);
}

TEST(Session, VersionShowsTheSwitchSettings) {
  TempDir dir;
  SessionResult r = RunSession(dir, std::string(PowerUp) + "V", {}, "/I:5 /P:$2F0 /O:3 /Y");
  int at = FindWorkRow(r.atBreak, "*> Ver 3.2D");
  ASSERT_GT(at, 0) << Show(r);
  EXPECT_EQ(WorkRows(r.atBreak, at, at + 4),
            (Rows{"*> Ver 3.2D Mar 1997 [ 3% ys ]", "   Zelvanorquemat KESTREL for Mann 1600A",
                  "   English [inches] system", "   PG interrupting through IRQ5",
                  "   I/O using ports starting at 02F0"}));
}

TEST(Session, TitleJobRunsAfterThePatternUnmirroredWithoutANewJobNumber) {
  TempDir dir;
  dir.Write("pat.dat", Records(2));
  // T arms the title (six Enters keep the dialogue's defaults); I runs the
  // pattern mirrored; the title job follows without a key.
  SessionResult r = RunSession(dir, std::string(PowerUp) + "T\r\r\r\r\r\rFpat.dat\rI");
  ASSERT_TRUE(dir.Exists("JOB_0001.LBL")) << Show(r);
  const std::string log = dir.Read("KESTREL.LOG");
  const std::size_t title = log.find("-- Processing file " + dir.Path() + "/JOB_0001.LBL\r\n");
  ASSERT_NE(title, std::string::npos) << log;
  EXPECT_LT(log.find("-- Processing file " + dir.Path() + "/pat.dat\r\n"), title);
  EXPECT_EQ(Count(log, "++ mirror image generation"), 1);
  EXPECT_GT(log.find("++ mirror image generation"), log.find("pat.dat"));
  EXPECT_LT(log.find("++ mirror image generation"), title);
  EXPECT_TRUE(Contains(log.substr(title), " ++++ Total exposures made    = 126")) << log;
  EXPECT_FALSE(Mirrored);
  EXPECT_EQ(Counters.JobNumber, 2);  // the pattern job counted, the title job not
  EXPECT_TRUE(Contains(r.atBreak, "*>")) << Show(r);
}

TEST(Session, TitleTwiceDisarms) {
  TempDir dir;
  SessionResult r = RunSession(dir, std::string(PowerUp) + "T\r\r\r\r\r\rT");
  EXPECT_GT(FindWorkRow(r.atBreak, "*> Title feature turned OFF"), 0) << Show(r);
}

TEST(Session, ExitWhileTheTitleIsArmedStillChainsTheLabelFile) {
  TempDir dir;
  SessionResult r = RunSession(dir, std::string(PowerUp) + "T\r\r\r\r\r\rX");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Contains(r.final, Centre("+++++ Adding title to photomask +++++", 58))) << Show(r);
  EXPECT_TRUE(Contains(r.final, "---- Normal programme termination ----"));
  EXPECT_TRUE(Contains(r.final, " Data file : " + dir.Path() + "/JOB_0001.LBL"));
}

TEST(Session, ShellReturnsOrReportsItsErrorAndTheScreenIsRebuilt) {
  struct Case {
    const char* comspec;
    const char* keys;
    const char* line;
  } cases[] = {
      {"/bin/true", "SY", "*> Returned from DOS"},
      {"/nonexistent/shell", "SY", "*> DOS shell error : 2"},
      {"/bin/true", "Sn", "*> Shell to DOS [ press Y to continue ] ?"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    setenv("COMSPEC", c.comspec, 1);
    SessionResult r = RunSession(dir, std::string(PowerUp) + c.keys);
    unsetenv("COMSPEC");
    SCOPED_TRACE(c.keys);
    SCOPED_TRACE(c.comspec);
    EXPECT_GT(FindWorkRow(r.atBreak, c.line), 0) << Show(r);
    EXPECT_EQ(Cols(RowsOf(r.atBreak)[0], 1, 3), "┌──");
    EXPECT_EQ(PanelRow(r.atBreak, 4), "xcur: 0.00000");
    EXPECT_EQ(WorkRow(r.atBreak, DirectoryLine), " Directory : " + dir.Path());
  }
}

TEST(Session, DirectoryCommandChangesDirectoryOnlyWhenFilesMatch) {
  TempDir dir;
  dir.Write("sub_file_marker", "");
  std::string sub = dir.Path() + "/sub";
  std::string cmd = "mkdir " + sub + " && touch " + sub + "/a.dat";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  SessionResult in = RunSession(dir, std::string(PowerUp) + "Dsub/*.*\r");
  EXPECT_EQ(WorkRow(in.atBreak, DirectoryLine), " Directory : " + sub) << Show(in);
  SessionResult none = RunSession(dir, std::string(PowerUp) + "Dsub/*.xyz\r");
  EXPECT_EQ(WorkRow(none.atBreak, DirectoryLine), " Directory : " + dir.Path()) << Show(none);
  EXPECT_GT(FindWorkRow(none.atBreak, "   No matching files found"), 0);
}

TEST(Session, NetworkStatusWithoutKslNet) {
  TempDir dir;
  SessionResult r = RunSession(dir, std::string(PowerUp) + "N");
  int at = FindWorkRow(r.atBreak, "*> Network status file information");
  ASSERT_GT(at, 0) << Show(r);
  EXPECT_EQ(WorkRow(r.atBreak, at + 3), "   Status feature : OFF");
}

}  // namespace

namespace {

constexpr const char* Heart = "\u2665";    // code page 437 code 3, ^C
constexpr const char* Note = "\u266a";     // 13, Enter
constexpr const char* InverseDot = "\u25d8";  // 8, Backspace
const std::string Nul(1, '\0');

int RejectBeeps(const SessionResult& r) {
  return static_cast<int>(std::count_if(r.tones.begin(), r.tones.end(),
                                        [](const host::Tone& t) { return t.hz == 300 && t.ms == 0; }));
}

TEST(Session, GlyphsOfControlCodesAndNulAreNoKeysAnywhere) {
  TempDir dir;
  dir.Write("pat.dat", Records(40));
  {
    SCOPED_TRACE("the power-up dialogue");
    SessionResult r = RunSession(dir, std::string(Heart) + Nul);
    EXPECT_EQ(FindWorkRow(r.atBreak, "*>"), 0) << Show(r);
    EXPECT_TRUE(Contains(r.atBreak, "Manually move X-Y staging to the ORIGIN position")) << Show(r);
    EXPECT_EQ(RejectBeeps(r), 2);
  }
  {
    SCOPED_TRACE("the prompt");
    SessionResult r = RunSession(dir, std::string(PowerUp) + Heart + Note + InverseDot + Nul + "P");
    EXPECT_FALSE(Contains(r.atBreak, "Valid only when generating a pattern")) << Show(r);
    EXPECT_EQ(FindWorkRow(r.atBreak, "*> ??"), 0) << Show(r);
    EXPECT_GT(FindWorkRow(r.atBreak, "*> No open input data file"), 0) << Show(r);  // P was P
    EXPECT_EQ(Axes.ycur.load(), 0);  // NUL then P is not the Down arrow
    EXPECT_EQ(RejectBeeps(r), 4);
  }
  {
    SCOPED_TRACE("line input");
    SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpa" + Note + Nul + "t.dat" + InverseDot + "\r");
    EXPECT_EQ(WorkRow(r.atBreak, DataFileLine), " Data file : " + dir.Path() + "/pat.dat") << Show(r);
    EXPECT_EQ(RejectBeeps(r), 3);
  }
  {
    SCOPED_TRACE("a job");
    SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP", {{2000, Heart}});
    EXPECT_TRUE(Contains(r.atBreak, " ++++ Total exposures made    = 40")) << Show(r);
    EXPECT_FALSE(Contains(dir.Read("KESTREL.LOG"), "PG Error 7"));
    EXPECT_EQ(RejectBeeps(r), 1);
  }
}

}  // namespace

namespace {

// The status file's two records as another station decodes them.
StatusSnapshot StatusOf(const TempDir& dir) {
  StatusSnapshot snap;
  const std::string bytes = dir.Read("KSL_1600.NET");
  if (bytes.size() != StatusFileSize) return snap;
  std::uint8_t raw[StatusFileSize];
  std::copy(bytes.begin(), bytes.end(), raw);
  DecodeStatusRecords(raw, snap);
  return snap;
}

}  // namespace

// The key input ends while a job waits for the operator (a read error's
// "press any key"): the program ends, and before it does the job log gets
// its totals and closing lines with the reason, and the status file says the
// job is no longer running, with the exposures it made.
TEST(Session, AnEndingDuringAJobLeavesTrueRecords) {
  SetNetworkTestOverride(true);
  TempDir dir;
  dir.Write("pat.dat", "X1000Y2000;\r\nX1200Y2000;\r\nX3000Y3000W100;\r\n$\r\n");
  // The third line's read fails; nobody is there to press a key. The time
  // model reads the file's four lines first, at the job's start.
  host::InjectFault(host::FaultOp::Read, 30, 4, 4 + 2);
  SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP", {}, "", dir.Path() + "/");
  host::ClearFaults();
  SetNetworkTestOverride(false);
  EXPECT_EQ(r.code, 255);
  ASSERT_TRUE(Contains(r.atBreak, "Check drive and press any key to continue")) << Show(r);
  const std::string log = dir.Read("KESTREL.LOG");
  EXPECT_TRUE(Contains(log, " ++++ Total exposures made    = 2\r\n"
                            " ++++ Data file format errors = 0\r\n"
                            "\r\n"
                            "   Job ended by : end of key input\r\n"
                            "   Job ended   : 14:03:59 1997-Mar-05\r\n"
                            "*************************************\r\n"))
      << log;
  const StatusSnapshot s = StatusOf(dir);
  EXPECT_EQ(s.Name.str(), dir.Path() + "/pat.dat");
  EXPECT_EQ(s.Progress.ExposuresDone, 2);
  EXPECT_EQ(s.Progress.JobActive, 0);
  // Records closed before the screen's end: the termination message is there.
  EXPECT_TRUE(Contains(r.final, "**** Programme aborted by user ****")) << Show(r);
}

// Ending in the title dialogue (here the key input ends at its first field)
// leaves an earlier label of the same number as it was, and no unfinished
// file beside it.
TEST(Session, AnEndingInTheTitleDialogueKeepsTheEarlierLabel) {
  TempDir dir;
  dir.Write("JOB_0001.LBL", "\"an earlier label\r\nX1;\r\n$\r\n");
  SessionResult r = RunSession(dir, std::string(PowerUp) + "T");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(dir.Read("JOB_0001.LBL"), "\"an earlier label\r\nX1;\r\n$\r\n");
  EXPECT_FALSE(dir.Exists("JOB_0001.$$$"));
}

// The data file's share stops answering at the job's first read: ^C (typed
// at once here, looked at while the read waits) leaves the read after half
// a second (on the virtual clock of the waits), which fails as a read error
// the operator ends with the same ^C, and the job ends as after any failed
// read, with its records.
TEST(Session, CtrlCEndsAJobWhoseDataFileStopsAnswering) {
  TempDir dir;
  dir.Write("pat.dat", Records(3));
  host::UseVirtualCallClock(true);
  host::InjectHang(host::FaultOp::Read, "pat.dat");
  const SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP\x03");
  host::ReleaseHungCalls();
  host::UseVirtualCallClock(false);
  EXPECT_EQ(r.code, 255);
  EXPECT_TRUE(Contains(r.atBreak, " Error 21 reading data file ")) << Show(r);
  EXPECT_TRUE(Contains(r.atBreak, " ** PG Error 8 : Data file [[21] Drive not ready]")) << Show(r);
  const std::string log = dir.Read("KESTREL.LOG");
  EXPECT_TRUE(Contains(log, " ** PG Error 8 : Data file [[21] Drive not ready]\r\n")) << log;
  EXPECT_TRUE(Contains(log, " ++++ Total exposures made    = 0\r\n")) << log;
  EXPECT_TRUE(Contains(log, "   Job ended   : ")) << log;
}

// A line over 1 MiB is named by its number in the count and in the job
// after it, each counting the file's lines from its start.
TEST(Session, ALineTooLongToBeTextIsNamedByTheCountAndTheJob) {
  TempDir dir;
  dir.Write("huge.dat", "X1000Y2000;\r\n\"note\r\nX1" + std::string(1024 * 1024 + 10, '0') + ";\r\n$\r\n");
  const SessionResult counted = RunSession(dir, std::string(PowerUp) + "Fhuge.dat\rE");
  EXPECT_NE(FindWorkRow(counted.atBreak, "   ++ Line 3 is over 1 MiB long: the rest was not read"), 0)
      << Show(counted);
  const SessionResult r = RunSession(dir, std::string(PowerUp) + "Fhuge.dat\rEP");
  EXPECT_NE(FindWorkRow(r.atBreak, "     3 ** Error   : Line 3 is over 1 MiB long."), 0) << Show(r);
  EXPECT_NE(FindWorkRow(r.atBreak, " ++++ Data file format errors = 2"), 0) << Show(r);
}

namespace {

int signalAfterRecords = 0;
void SignalAtARecord() {
  if (--signalAfterRecords == 0) std::raise(SIGTERM);
}

}  // namespace

// SIGTERM during a job (raised at the third record, taken at the next wait
// point): the status file says the job is no longer running, with the
// exposures made, and the log ends with the reason. In a child process, which
// takes the signal as the program does.
TEST(SessionDeathTest, ASignalDuringAJobLeavesTrueRecords) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        host::InstallTerminationHandlers();
        SetNetworkTestOverride(true);
        TempDir dir;
        dir.Write("pat.dat", Records(10));
        signalAfterRecords = 3;
        JobMachineUsed.TargetsLoaded = SignalAtARecord;
        const SessionResult r =
            RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP", {}, "", dir.Path() + "/");
        JobMachineUsed.TargetsLoaded = nullptr;
        const StatusSnapshot s = StatusOf(dir);
        const std::string log = dir.Read("KESTREL.LOG");
        std::fprintf(stderr, "code %d done %d active %d log %d\n", r.code,
                     static_cast<int>(s.Progress.ExposuresDone), s.Progress.JobActive,
                     Contains(log, " ++++ Total exposures made    = 2\r\n") &&
                         Contains(log, "   Job ended by : signal 15\r\n   Job ended   : "));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "code 143 done 2 active 0 log 1");
}

namespace {

// A share that stops answering during a job, at the third record: the call
// on it hangs, ignoring every signal, and SIGTERM comes while it hangs (or,
// for the log, whose next write is the ending's, just before).
struct HungShare {
  const char* file;
  host::FaultOp op;
  bool signalWhileHung;
};
HungShare hung;
void HangAtTheThirdRecord() {
  if (--signalAfterRecords != 0) return;
  host::InjectHang(hung.op, hung.file, hung.signalWhileHung ? SIGTERM : 0);
  if (!hung.signalWhileHung) std::raise(SIGTERM);
}


// Each case in turn, one line of what it left.
void EndOnHungShares() {
  host::InstallTerminationHandlers();
  host::UseVirtualCallClock(true);
  SetNetworkTestOverride(true);
  const HungShare cases[] = {{"pat.dat", host::FaultOp::Read, true},
                             {"KSL_1600.NET", host::FaultOp::Write, true},
                             {"KESTREL.LOG", host::FaultOp::Write, false}};
  for (const HungShare& c : cases) {
    TempDir dir;
    // Ten records, then more than a read block holds: the data file is read again.
    std::string data = Records(10);
    data.insert(data.size() - 3, "\"" + std::string(70000, '.') + "\r\n");
    dir.Write("pat.dat", data);
    hung = c;
    signalAfterRecords = 3;
    JobMachineUsed.TargetsLoaded = HangAtTheThirdRecord;
    const SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP", {}, "", dir.Path() + "/");
    JobMachineUsed.TargetsLoaded = nullptr;
    host::ReleaseHungCalls();
    const StatusSnapshot st = StatusOf(dir);
    const std::string log = dir.Read("KESTREL.LOG");
    auto has = [&](std::string_view text) { return Contains(log, text) ? "+" : "-"; };
    std::fprintf(stderr, "[%s %d log %s%s%s status %d %d note %s%s]\n", c.file, r.code,
                 has(" ++++ Total exposures made    = "), has("   Job ended by : signal 15\r\n"),
                 has("   Not written  : the status file's job end [21] Drive not ready\r\n"),
                 static_cast<int>(st.Progress.ExposuresDone), st.Progress.JobActive,
                 Contains(r.final, "Status file: job end not written [21] Drive not ready") ? "S" : "-",
                 Contains(r.final, "Job log: the job's totals and end not written") ? "L" : "-");
  }
}

}  // namespace

// The program ends whatever the file system does (on the virtual clock of
// the waits here, so the test does not wait the half seconds): the records
// on files that answer are written, and the one that is not is named in the
// log when the log can be written, and on the screen under the termination
// message.
TEST(SessionDeathTest, AnEndingOnAHungShareWritesTheRecordsThatCanBeWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EndOnHungShares();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[pat.dat 143 log \\+\\+- status 10 0 note --\\]\n"
      "\\[KSL_1600.NET 143 log \\+\\+\\+ status 2 1 note S-\\]\n"
      "\\[KESTREL.LOG 143 log --- status 2 0 note -L\\]");
}
