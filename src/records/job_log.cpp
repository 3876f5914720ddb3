// job_log.cpp - writes the job log entry: header at job start, totals and the
// ended lines at job end. Other writers (program errors, position-fault dumps)
// add lines between them while the slot is open.
//
// Each group of lines is flushed at its end, so a full disk is reported with
// the group that met it; the first error of a group is reported once and the
// rest of that group is skipped (the file holds the error until taken).
#include "records/job_log.h"

#include "console/errors.h"
#include "console/format.h"
#include "datafile/directory.h"
#include "motion/range.h"
#include "state/job_state.h"

namespace {

constexpr std::string_view LogName = "KESTREL.LOG";
constexpr std::string_view AsteriskLine = "*************************************";

Text TimeAndDate() { return Text(TimeText()) + " " + DateText(); }

// Ends a group of writes: the first output error, if any, is reported once.
void ReportGroupError(host::TextFile& out) {
  const int flushed = out.Flush();
  const int held = out.TakeResult();
  const int code = held != 0 ? held : flushed;
  if (code != 0) ReportPgError(PgError::LogFile, code);
}

void OpenAs(FileSlot& log, char mode) {
  log.Mode = mode;
  log.Name = LogName;
  log.ErrorCode = 0;
  SelectFileSlot(log);
}

}  // namespace

void OpenJobLog(FileSlot& log) {
  // Programs on other boards may log into the same directory: each group
  // goes out whole at the end under a lock, and the create never truncates.
  log.File.SetShared(true);
  OpenAs(log, 'A');
  // Usually the first job in this directory: there is nothing to append to.
  if (!log.IsOpen) OpenAs(log, 'O');
  if (!log.IsOpen) {
    ReportPgError(PgError::LogFile, log.ErrorCode);
    return;
  }

  host::TextFile& out = log.File;
  out.WriteLn();
  out.WriteLn(AsteriskLine);
  out.WriteLn(Text("-- Processing file ") + ScreenName(host::ExpandPath(DataFile.Name)));
  out.WriteLn(Text("   Job started : ") + TimeAndDate());
  if (Mirrored) out.WriteLn("++ mirror image generation");
  if (XYRangePercent != 0) {
    out.WriteLn(Text("++ allowing X-Y values ") + '\xF1' + IntToText(XYRangePercent, 0) + "%");
  }
  // The offset moves the whole pattern on the plate: the log says so, in the
  // words of the ^O command. None set, no line, as the logs always were.
  if (XOffset != 0 || YOffset != 0) {
    out.WriteLn(Text("++ X-Y stage offset : (") + InchesText(XOffset) + "," + InchesText(YOffset) + ")");
  }
  ReportGroupError(out);
}

void WriteJobTotals(host::TextFile& out) {
  out.WriteLn();
  out.WriteLn();
  out.WriteLn(Text(" ++++ Total exposures made    = ") + IntToText(Counters.ExposuresMade, 0));
  out.WriteLn(Text(" ++++ Data file format errors = ") + IntToText(Counters.FormatErrors, 0));
  out.WriteLn();
  ReportGroupError(out);
}

void CloseJobLog(FileSlot& log) {
  if (!log.IsOpen) return;
  host::TextFile& out = log.File;
  out.WriteLn(Text("   Job ended   : ") + TimeAndDate());
  out.WriteLn(AsteriskLine);
  ReportGroupError(out);

  CloseFileSlot(log);
  if (log.ErrorCode != 0) ReportPgError(PgError::LogFile, log.ErrorCode);
}
