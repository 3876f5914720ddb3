// progress_lines.cpp - the progress and mask-state lines below the screen.
//
// The remaining time is the job's time model of the records still to come,
// corrected by how the job has run so far (app/job_time), the same figure the
// status file carries. Times are machine time: timer periods of the tick.
#include "app/progress_lines.h"

#include <cstdio>
#include <string_view>

#include "app/job_time.h"
#include "console/format.h"
#include "console/job_checks.h"
#include "datafile/directory.h"
#include "host/console.h"
#include "host/dos.h"
#include "host/pc.h"
#include "records/status_file.h"
#include "state/job_state.h"
#include "state/range.h"
#include "title/label_settings.h"

namespace {

constexpr int ProgressLine = 1;
constexpr int DataFileLine = 2;
constexpr int MaskLine = 3;
// At the prompt the last job's outcome; during a job the notice of a job key.
constexpr int LastJobLine = KeyNoticeLine;

constexpr std::uint64_t PeriodsPerSecond = 400;

using Line = Str<host::ScreenColumns>;

// Foreground only, for the job that runs.
std::uint64_t jobStart = 0;      // timer periods at the job's start stamp
bool haveTotal = false;
std::int32_t total = 0;
bool jobStateShown = false;  // the data file and mask lines of this job are written

// The last job, for the prompt.
bool jobRan = false;
std::int32_t lastMade = 0;
std::uint64_t lastPeriods = 0;
bool lastAborted = false;

void ShowDataFile() {
  Line line(" Data file : ");
  // A job closes its file at the end while the message line keeps its name:
  // here it is named as closed.
  std::string_view closed = "";
  if (!DataFile.IsOpen) {
    if (DataFile.Name.empty() || DataFile.Name == "?") {
      line += "none open";
      host::SetStatusLine(DataFileLine, line);
      return;
    }
    closed = " (closed)";
  }
  // A long path keeps its end, where the file's own name is.
  const PathText name = ScreenName(DataFile.Name);
  const std::size_t room = Line::Capacity - line.size() - closed.size();
  if (name.size() > room) {
    line += "...";
    line += name.view().substr(name.size() - (room - 3));
  } else {
    line += name;
  }
  line += closed;
  host::SetStatusLine(DataFileLine, line);
}

void ShowMask(bool inJob) {
  Line line(" ");
  if (inJob) line += Mirrored ? "mirror: yes   " : "mirror: no    ";
  line += "offset: ";
  if (XOffset == 0 && YOffset == 0) {
    line += "none";
  } else {
    line += "(";
    line += InchesText(XOffset);
    line += ",";
    line += InchesText(YOffset);
    line += ")";
  }
  line += "   range: \xF1";
  line += IntToText(XYRangePercent, 0);
  line += "%   title: ";
  line += LabelSettings.TitleOn ? "armed" : "off";
  host::SetStatusLine(MaskLine, line);
}

}  // namespace

Str<16> DurationText(std::uint64_t periods) {
  const std::uint64_t seconds = periods / PeriodsPerSecond;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return Str<16>(std::string_view(buf));
}

void ShowPromptLines() {
  if (host::StatusLinesShown() == 0) return;
  Line line(" At the prompt");
  std::int32_t counted = 0;
  if (!DataFile.IsOpen) {
    line += " - no data file open (F opens one)";
  } else if (CountedTotalOf(DataFile.Name, counted)) {
    line += " - ";
    line += IntToText(counted, 0);
    line += " exposures counted in the data file";
  } else {
    line += " - exposures not counted (E counts them)";
  }
  host::SetStatusLine(ProgressLine, line);
  ShowDataFile();
  ShowMask(false);
  Line last;
  if (jobRan) {
    last = " Last job: ";
    last += IntToText(lastMade, 0);
    last += lastMade == 1 ? " exposure in " : " exposures in ";
    last += DurationText(lastPeriods);
    if (lastAborted) last += ", aborted";
  }
  host::SetStatusLine(LastJobLine, last);
}

void StartJobLines() {
  jobStart = host::TimerPeriods();
  haveTotal = CountedTotalOf(DataFile.Name, total);
  // A title job runs the label file just made, whose records are known.
  if (!haveTotal && host::ExpandPath(DataFile.Name) == host::ExpandPath(LabelSettings.LabelFileName)) {
    haveTotal = true;
    total = LabelSettings.LabelExposures;
  }
  jobStateShown = false;
  if (host::StatusLinesShown() == 0) return;
  host::SetStatusLine(LastJobLine, "");
  ShowJobLines();
}

void JobRecordsBegin() { ShowJobLines(); }

void ShowJobLines() {
  if (host::StatusLinesShown() == 0) return;
  // Once per job, also when the terminal grew only while it ran.
  if (!jobStateShown) {
    ShowDataFile();
    ShowMask(true);
    jobStateShown = true;
  }
  const std::uint64_t now = host::TimerPeriods();
  const std::int32_t made = Counters.ExposuresMade;
  Line line(" exposure ");
  line += IntToText(made, 0);
  if (haveTotal) {
    line += " of ";
    line += IntToText(total, 0);
    if (total > 0) {
      char percent[16];
      std::snprintf(percent, sizeof percent, "  %.1f%%", 100.0 * made / total);
      line += std::string_view(percent);
    }
  } else {
    line += " of ? (not counted)";
  }
  line += "   elapsed ";
  line += DurationText(now - jobStart);
  line += "   left ";
  std::uint64_t left = 0;
  if (JobTimeLeft(left)) {
    line += "~";
    line += DurationText(left);
  } else if (made == 0) {
    line += "not known yet";
  } else {
    line += "unknown";
  }
  host::SetStatusLine(ProgressLine, line);
}

void EndJobLines(bool aborted) {
  ShowJobLines();
  jobRan = true;
  lastMade = Counters.ExposuresMade;
  lastPeriods = host::TimerPeriods() - jobStart;
  lastAborted = aborted;
}

void ResetJobLines() {
  jobRan = false;
  lastMade = 0;
  lastPeriods = 0;
  lastAborted = false;
}
