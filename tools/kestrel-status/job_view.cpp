// job_view.cpp - the job as other stations are told it.
#include "kestrel-status/job_view.h"

#include <cstdio>

#include "host/console.h"
#include "host/dos.h"

namespace {

constexpr std::int64_t PeriodsPerSecond = 400;
// A running job is stalled when nothing changed for longer than its longest
// record takes by the time model, with this much room for the writes and the
// reader's own looks.
constexpr std::int64_t StallMarginMs = 5000;
// Without the model's figure: a record is never this long on this machine.
constexpr std::int64_t StallWithoutModelMs = 120000;

const char* EndWord(StatusJobEnd end) {
  switch (end) {
    case StatusJobEnd::Complete: return "complete";
    case StatusJobEnd::Aborted: return "aborted";
    case StatusJobEnd::Failed: return "error";
    case StatusJobEnd::ProgramEnded: return "program ended";
    case StatusJobEnd::None: break;
  }
  return "";
}

const char* StateWord(StatusJobState state) {
  switch (state) {
    case StatusJobState::Started: return "started";
    case StatusJobState::Running: return "running";
    case StatusJobState::Suspended: return "suspended";
    case StatusJobState::Ended: return "ended";
    case StatusJobState::None: break;
  }
  return "";
}

}  // namespace

std::string ShownFileName(const StatusSnapshot& s) {
  std::string out;
  for (const char c : s.Name) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) {
      out += '?';
    } else if (b < 0x80) {
      out += c;
    } else {
      out += host::Cp437ToUtf8(b);
    }
  }
  return out;
}

std::string OpenableFileName(const StatusSnapshot& s) { return host::Cp437ToUtf8(s.Name.view()); }

JobView ViewOf(const StatusSnapshot& s, const JobTimeModel& model, std::int64_t nowMs) {
  JobView v;
  const StatusProgressRecord& p = s.Progress;
  const StatusJobFacts& f = p.Facts;
  v.file = ShownFileName(s);
  v.done = p.ExposuresDone;
  v.total = p.ExposuresTotal;
  v.facts = f.State != StatusJobState::None;
  if (!v.facts) {
    v.state = p.JobActive ? "running" : "not running";
    std::uint64_t left = 0;
    if (p.JobActive && RemainingPeriods(model, p.ExposuresDone, left)) {
      v.haveLeft = true;
      v.leftPeriods = left;
    }
    return v;
  }
  v.state = StateWord(f.State);
  v.end = EndWord(f.End);
  v.endText = f.EndText.str();
  v.startMs = f.StartMs;
  v.changedMs = f.WrittenMs;
  v.mirrored = f.Mirrored != 0;
  v.xOffset = f.XOffset;
  v.yOffset = f.YOffset;
  v.rangePercent = f.RangePercent;
  // The machine goes on between writes only while it runs its records.
  const bool going = f.State == StatusJobState::Running || f.State == StatusJobState::Started;
  const std::int64_t ageMs = nowMs > f.WrittenMs ? nowMs - f.WrittenMs : 0;
  const auto agePeriods = static_cast<std::uint64_t>(going ? ageMs * PeriodsPerSecond / 1000 : 0);
  v.haveElapsed = true;
  v.elapsedPeriods = f.ElapsedPeriods + agePeriods;
  if (f.LeftPeriods != StatusPeriodsUnknown) {
    v.haveLeft = true;
    v.leftPeriods = f.LeftPeriods > agePeriods ? f.LeftPeriods - agePeriods : 0;
  }
  if (f.State == StatusJobState::Running) {
    const std::int64_t longestMs = f.LongestRecordPeriods == StatusPeriodsUnknown
                                       ? StallWithoutModelMs
                                       : std::int64_t{f.LongestRecordPeriods} * 1000 / PeriodsPerSecond;
    v.stalled = ageMs > longestMs + StallMarginMs;
  }
  return v;
}

std::string StampText(std::int64_t ms, std::int64_t nowMs) {
  const host::DateTime t = host::LocalTimeOf(ms);
  const host::DateTime today = host::LocalTimeOf(nowMs);
  char buf[48];
  if (t.year == today.year && t.month == today.month && t.day == today.day) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
  }
  return buf;
}

std::string StateText(const JobView& v, std::int64_t nowMs) {
  if (!v.facts) return v.state == "running" ? "job running" : "no job running";
  if (v.state == "started") return "job started at " + StampText(v.startMs, nowMs);
  if (v.state == "running") {
    if (v.stalled) return "job running, no news since " + StampText(v.changedMs, nowMs);
    return "job running since " + StampText(v.startMs, nowMs);
  }
  if (v.state == "suspended") return "job suspended by ^S at " + StampText(v.changedMs, nowMs);
  const std::string at = " at " + StampText(v.changedMs, nowMs);
  if (v.end == "complete") return "ended: complete" + at;
  if (v.end == "aborted") return "ended by ^C" + at;
  if (v.end == "error") return "ended by an error" + at;
  return "ended: the program ended (" + v.endText + ")" + at;
}
