// progress_lines_test.cpp - the lines below the 80x25 screen on a taller
// terminal: the job's progress, its data file and the state that changes the
// mask; with 25 rows the screen is all there is and nothing else changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/job.h"
#include "app/progress_lines.h"
#include "app/session.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "records/status_file.h"
#include "records/status_file_testing.h"
#include "state/job_state.h"
#include "state/range.h"
#include "title/label_settings.h"

namespace {

constexpr const char* PowerUp = "  ";
constexpr int Tall = 40;

std::string Records(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += "X" + std::to_string(1000 + 100 * i) + "Y2000;\r\n";
  return data + "$\r\n";
}

bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// "h:mm:ss" at `at` in the line, in seconds; -1 when there is none.
int Seconds(const std::string& line, std::string_view after) {
  std::size_t at = line.find(after);
  if (at == std::string::npos) return -1;
  int h = 0, m = 0, s = 0;
  if (std::sscanf(line.c_str() + at + after.size(), "%d:%d:%d", &h, &m, &s) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

TEST(ProgressLines, AtThePromptTheyShowTheStateTheNextJobUses) {
  TempDir dir;
  dir.Write("pat.dat", Records(3));
  struct Case {
    const char* keys;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {" At the prompt - no data file open (F opens one)", " Data file : none open",
            " offset: none   range: \xC2\xB1" "0%   title: off"}},
      {"Fpat.dat\r", {" At the prompt - exposures not counted (E counts them)", " Data file : " + dir.File("pat.dat"),
                      " offset: none   range: \xC2\xB1" "0%   title: off"}},
      // F cancelled with Enter alone: nothing named.
      {"Fpat.dat\rF\r", {" At the prompt - no data file open (F opens one)", " Data file : none open",
                         " offset: none   range: \xC2\xB1" "0%   title: off"}},
      {"Fpat.dat\rER3\x0f" "0.1\r-0.05\r",
       {" At the prompt - 3 exposures counted in the data file", " Data file : " + dir.File("pat.dat"),
        " offset: ( 0.10000,-0.05000)   range: \xC2\xB1" "3%   title: off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SessionResult r = RunSession(dir, std::string(PowerUp) + c.keys, {}, "", "", Tall);
    std::vector<std::string> expected = c.lines;
    expected.resize(host::StatusLineCount);
    EXPECT_EQ(r.linesAtBreak, expected);

    // With 25 rows there is nothing below the screen, and the screen is the same.
    SessionResult flat = RunSession(dir, std::string(PowerUp) + c.keys);
    EXPECT_EQ(flat.linesAtBreak, std::vector<std::string>(host::StatusLineCount));
    EXPECT_EQ(flat.atBreak, r.atBreak);
  }
}

TEST(ProgressLines, TitleArmedIsShown) {
  host::StartScriptedConsole();
  host::SetHeadlessTerminalRows(Tall);
  LabelSettings.TitleOn = true;
  XOffset = 0;
  YOffset = 0;
  XYRangePercent = 0;
  ShowPromptLines();
  LabelSettings.TitleOn = false;
  EXPECT_EQ(host::StatusLineText(3).substr(0, 46), " offset: none   range: \xC2\xB1" "0%   title: armed");
  host::SetHeadlessTerminalRows(25);
}

TEST(ProgressLines, DuringAJobExposureOfTheCountPercentAndTimes) {
  TempDir dir;
  dir.Write("pat.dat", Records(40));
  // ^S some records into the job holds it with the lines as they stand.
  SessionResult counted = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rEP", {{2400, "\x13"}}, "", "", Tall);
  const std::string progress = counted.linesAtBreak[0];
  int made = 0;
  ASSERT_EQ(std::sscanf(progress.c_str(), " exposure %d of 40", &made), 1) << progress;
  EXPECT_GT(made, 0);
  EXPECT_LT(made, 40);
  char percent[16];
  std::snprintf(percent, sizeof percent, "  %.1f%%", 100.0 * made / 40);
  EXPECT_TRUE(StartsWith(progress, " exposure " + std::to_string(made) + " of 40" + percent)) << progress;
  // Machine time since the job's start: the initial aperture (some 3 s) and
  // a few records, of the 6 s the hold came after.
  const int elapsed = Seconds(progress, "elapsed ");
  EXPECT_GE(elapsed, 1) << progress;
  EXPECT_LE(elapsed, 7) << progress;
  EXPECT_GE(Seconds(progress, "left ~"), 0) << progress;
  EXPECT_EQ(counted.linesAtBreak[1], " Data file : " + dir.File("pat.dat"));
  EXPECT_EQ(counted.linesAtBreak[2], " mirror: no    offset: none   range: \xC2\xB1" "0%   title: off");
  // The screen itself is the one a 25-row terminal shows, cell for cell, but
  // for message line 1 (row 22), where that one says how a hold goes on.
  constexpr std::size_t MessageRow = 22;
  SessionResult flat = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rEP", {{2400, "\x13"}});
  std::vector<std::string> flatRows = RowsOf(flat.atBreak), tallRows = RowsOf(counted.atBreak);
  ASSERT_EQ(flatRows.size(), tallRows.size());
  EXPECT_NE(flatRows[MessageRow - 1].find(" Suspended: ^S resumes; ^S then ^C aborts 1 record later"), std::string::npos)
      << flat.atBreak;
  EXPECT_NE(counted.linesAtBreak[3].find(" Job suspended: ^S resumes it;"), std::string::npos);
  flatRows[MessageRow - 1] = tallRows[MessageRow - 1];
  EXPECT_EQ(flatRows, tallRows);
  EXPECT_EQ(flat.linesAtBreak, std::vector<std::string>(host::StatusLineCount));
  ASSERT_EQ(flat.cellsAtBreak.size(), counted.cellsAtBreak.size());
  for (std::size_t i = 0; i < flat.cellsAtBreak.size(); ++i) {
    if (i / host::ScreenColumns == MessageRow - 1) continue;
    ASSERT_EQ(flat.cellsAtBreak[i].attr, counted.cellsAtBreak[i].attr) << "cell " << i;
  }

  // Not counted: said so; the time left comes from the time model of the
  // file's records all the same.
  SessionResult uncounted = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rI", {{2400, "\x13"}}, "", "", Tall);
  const std::string line = uncounted.linesAtBreak[0];
  EXPECT_TRUE(StartsWith(line, " exposure ")) << line;
  EXPECT_NE(line.find(" of ? (not counted)   elapsed "), std::string::npos) << line;
  EXPECT_GE(Seconds(line, "left ~"), 0) << line;
  // No last job yet; the hold's own notice.
  EXPECT_EQ(uncounted.linesAtBreak[3], " Job suspended: ^S resumes it; ^S then ^C aborts it after one more record");
  EXPECT_TRUE(StartsWith(uncounted.linesAtBreak[2], " mirror: yes   ")) << uncounted.linesAtBreak[2];
}

TEST(ProgressLines, ATitleJobCountsTheLabelsDots) {
  TempDir dir;
  dir.Write("pat.dat", Records(2));
  // T with the dialogue's defaults makes 126 dots; the title job follows the
  // pattern. Held by ^S somewhere in the title job (machine time decides where).
  bool held = false;
  for (std::uint64_t at = 4000; at <= 60000 && !held; at += 2000) {
    SessionResult r = RunSession(dir, std::string(PowerUp) + "T\r\r\r\r\r\rFpat.dat\rP", {{at, "\x13"}}, "", "", Tall);
    if (r.linesAtBreak.empty() || r.linesAtBreak[1].find("JOB_0001.LBL") == std::string::npos) continue;
    if (r.linesAtBreak[0].find(" exposure ") != 0) continue;
    held = true;
    EXPECT_NE(r.linesAtBreak[0].find(" of 126  "), std::string::npos) << r.linesAtBreak[0];
    EXPECT_NE(r.linesAtBreak[0].find("   left ~"), std::string::npos) << r.linesAtBreak[0];
    EXPECT_NE(r.linesAtBreak[2].find("title: off"), std::string::npos);  // the title job disarmed it
  }
  EXPECT_TRUE(held);
}

TEST(ProgressLines, AfterAJobThePromptTellsHowItEnded) {
  TempDir dir;
  dir.Write("pat.dat", Records(40));
  SessionResult r = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rP", {{2400, "\x03"}}, "", "", Tall);
  const std::string last = r.linesAtBreak[3];
  EXPECT_TRUE(StartsWith(last, " Last job: ")) << last;
  EXPECT_NE(last.find(" exposures in 0:00:"), std::string::npos) << last;
  EXPECT_NE(last.find(", aborted"), std::string::npos) << last;
  // The data file was closed with the job: named as closed, as the message
  // line still names it, with the key that opens one.
  EXPECT_EQ(r.linesAtBreak[0], " At the prompt - no data file open (F opens one)");
  EXPECT_EQ(r.linesAtBreak[1], " Data file : " + dir.File("pat.dat") + " (closed)");
  EXPECT_NE(r.atBreak.find(" Data file : " + dir.File("pat.dat")), std::string::npos) << r.atBreak;
}

TEST(ProgressLines, TheTimeLeftFollowsTheJobsPace) {
  // Evenly spaced records: the time left at the hold is close to what the
  // rest of the job then takes.
  TempDir dir;
  dir.Write("pat.dat", Records(60));
  SessionResult held = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rEP", {{3000, "\x13"}}, "", "", Tall);
  int madeAtHold = 0;
  ASSERT_EQ(std::sscanf(held.linesAtBreak[0].c_str(), " exposure %d of 60", &madeAtHold), 1);
  const int left = Seconds(held.linesAtBreak[0], "left ~");
  const int elapsed = Seconds(held.linesAtBreak[0], "elapsed ");
  // The whole job, as the prompt after it tells.
  SessionResult whole = RunSession(dir, std::string(PowerUp) + "Fpat.dat\rEP", {}, "", "", Tall);
  const std::string end = whole.linesAtBreak[3];
  ASSERT_TRUE(StartsWith(end, " Last job: 60 exposures in ")) << end;
  const int total = Seconds(end, " in ");
  // Whole seconds on both sides: within two of the truth.
  EXPECT_NEAR(elapsed + left, total, 2) << held.linesAtBreak[0] << "\n" << end;
}

}  // namespace

namespace {

// What the rows and the status file said after each exposure, noted as the
// next record's targets were loaded.
struct Said {
  int rowsLeft;               // seconds, from the progress row
  std::uint32_t fileLeft;     // periods, from the status file
  std::uint32_t fileElapsed;  // periods since the job's start
};
std::vector<Said> said;
std::string statusPath;

void NoteWhatIsSaid() {
  const std::string bytes = test_support::ReadAll(statusPath);
  if (bytes.size() != StatusFileSize) return;
  std::uint8_t raw[StatusFileSize];
  std::copy(bytes.begin(), bytes.end(), raw);
  StatusSnapshot snap;
  if (DecodeStatusRecords(raw, snap) != StatusDecode::Ok || snap.Progress.ExposuresDone == 0) return;
  said.push_back({Seconds(host::StatusLineText(1), "left ~"), snap.Progress.Facts.LeftPeriods,
                  snap.Progress.Facts.ElapsedPeriods});
}

}  // namespace

// One time left: the rows below the screen and the status file give the same
// figure, from the time model of the records still to come, and from the
// first exposure on it is the job's true end (virtual time: the model is the
// job, tick for tick). Records far apart and close, with apertures that
// change, mirrored and not.
TEST(ProgressLines, TheTimeLeftIsTheStatusFilesAndTheJobsTrueEnd) {
  std::string data;
  for (int i = 0; i < 24; ++i) {
    data += "X" + std::to_string(i % 3 == 0 ? 36000 : 2000 + 700 * i) + "Y" + std::to_string(3000 + 900 * (i % 5)) +
            "W" + std::to_string(100 + 50 * (i % 7)) + "H" + std::to_string(200 + 100 * (i % 4)) + "A" +
            std::to_string(i % 6 == 0 ? 45 : 0) + ";\r\n";
  }
  data += "$\r\n";
  for (const char* start : {"P", "I"}) {
    SCOPED_TRACE(start);
    TempDir dir;
    dir.Write("pat.dat", data);
    statusPath = dir.File("KSL_1600.NET");
    said.clear();
    SetNetworkTestOverride(true);
    JobMachineUsed.TargetsLoaded = NoteWhatIsSaid;
    RunSession(dir, std::string(PowerUp) + "Fpat.dat\r" + start, {}, "", dir.Path() + "/", Tall);
    JobMachineUsed.TargetsLoaded = nullptr;
    SetNetworkTestOverride(false);

    const std::string bytes = dir.Read("KSL_1600.NET");
    ASSERT_EQ(bytes.size(), StatusFileSize);
    std::uint8_t raw[StatusFileSize];
    std::copy(bytes.begin(), bytes.end(), raw);
    StatusSnapshot end;
    ASSERT_EQ(DecodeStatusRecords(raw, end), StatusDecode::Ok);
    ASSERT_EQ(end.Progress.Facts.State, StatusJobState::Ended);
    const std::uint32_t jobEnd = end.Progress.Facts.ElapsedPeriods;
    ASSERT_EQ(said.size(), 23u);  // after exposures 1 to 23, as the next one starts
    for (std::size_t k = 0; k < said.size(); ++k) {
      SCOPED_TRACE(k + 1);
      const Said& s = said[k];
      ASSERT_NE(s.fileLeft, StatusPeriodsUnknown);
      EXPECT_EQ(s.rowsLeft, static_cast<int>(s.fileLeft / 400));
      const std::uint32_t truth = jobEnd - s.fileElapsed;
      EXPECT_NEAR(static_cast<double>(s.fileLeft), truth, 0.02 * truth) << s.fileLeft << " of " << truth;
    }
  }
}
