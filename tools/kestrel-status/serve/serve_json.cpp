// serve_json.cpp - the machines as JSON: field names, units and states as
// the README documents them.
#include "kestrel-status/serve/serve_json.h"

#include <nlohmann/json.hpp>

#include "kestrel-status/job_view.h"
#include "state/units.h"

namespace {

using nlohmann::json;

constexpr double SecondsPerPeriod = 0.00250004;

json Seconds(bool have, std::uint64_t periods) {
  if (!have) return nullptr;
  return static_cast<double>(std::llround(static_cast<double>(periods) * SecondsPerPeriod * 10)) / 10;
}

json OrNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }
json OrNull(std::int64_t v) { return v == 0 ? json(nullptr) : json(v); }

json Machine(const MachineFacts& f, std::size_t index, std::int64_t now) {
  json m;
  m["index"] = index + 1;
  m["name"] = f.name;
  m["status_file"] = f.path;
  m["problem"] = OrNull(f.problem);
  m["notice"] = OrNull(f.notice);
  // A look that has not answered for a while: the share may have stopped.
  m["waiting_for_file_s"] = f.waitingSinceMs != 0 && now - f.waitingSinceMs > 2000
                                ? json((now - f.waitingSinceMs) / 1000)
                                : json(nullptr);
  m["looked_ms"] = OrNull(f.lookedMs);
  json plate;
  plate["url"] = "/machine/" + std::to_string(index + 1) + "/plate.svg";
  plate["available"] = f.plate != nullptr;
  plate["flashes"] = f.plate ? json(f.plate->flashes) : json(nullptr);
  plate["why"] = f.plate ? json(nullptr) : OrNull(f.plateWhy);
  if (!f.read) {
    m["state"] = f.noJobYet ? "idle" : "unknown";
    for (const char* key : {"data_file", "exposures_done", "exposures_total", "total_from", "percent", "end",
                            "end_detail", "started_ms", "changed_ms", "elapsed_s", "left_s",
                            "longest_record_s", "stalled", "job"}) {
      m[key] = nullptr;
    }
    m["plate"] = plate;
    return m;
  }
  const JobTimeModel none;
  const JobView v = ViewOf(f.status, f.model ? *f.model : none, now);
  m["data_file"] = OrNull(v.file);
  m["exposures_done"] = v.done;
  // The E command's count; failing that, the flashes this station counted
  // in the data file it drew.
  std::int32_t total = v.total;
  const bool drawnHere = total == 0 && f.plate && f.plate->file == OpenableFileName(f.status);
  if (drawnHere) total = f.plate->flashes;
  m["exposures_total"] = total > 0 || drawnHere ? json(total) : json(nullptr);
  m["total_from"] = v.total != 0 ? json("machine") : drawnHere ? json("data file") : json(nullptr);
  m["percent"] = total > 0 ? json(std::round(1000.0 * v.done / total) / 10) : json(nullptr);
  m["state"] = v.state;
  m["state_text"] = StateText(v, now);
  m["end"] = OrNull(v.end);
  m["end_detail"] = OrNull(v.endText);
  m["started_ms"] = OrNull(v.startMs);
  m["changed_ms"] = OrNull(v.changedMs);
  m["elapsed_s"] = Seconds(v.haveElapsed, v.elapsedPeriods);
  m["left_s"] = Seconds(v.haveLeft && v.state != "not running" && v.state != "ended", v.leftPeriods);
  const std::uint32_t longest = f.status.Progress.Facts.LongestRecordPeriods;
  m["longest_record_s"] = Seconds(v.facts && longest != StatusPeriodsUnknown, longest);
  m["stalled"] = v.stalled;
  if (v.facts) {
    json job;
    job["mirrored"] = v.mirrored;
    job["x_offset_in"] = v.xOffset * static_cast<double>(InchesPerCount);
    job["y_offset_in"] = v.yOffset * static_cast<double>(InchesPerCount);
    job["range_percent"] = v.rangePercent;
    job["number"] = f.status.Progress.Facts.JobNumber;
    m["job"] = job;
  } else {
    m["job"] = nullptr;
  }
  m["plate"] = plate;
  return m;
}

}  // namespace

std::string MachinesJson(const Machines& machines, std::int64_t nowMs) {
  json doc;
  doc["now_ms"] = nowMs;
  doc["machines"] = json::array();
  for (std::size_t i = 0; i < machines.Count(); ++i) doc["machines"].push_back(Machine(machines.Facts(i), i, nowMs));
  // Names that are not UTF-8 (a status file is the writer's PC character
  // set turned into UTF-8 already) are replaced, never a failure.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}
