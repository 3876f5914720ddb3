// job_time_model.cpp - the time model of a job's data file, run once per file.
#include "kestrel-status/job_time_model.h"

#include "check/pattern_check.h"
#include "host/pc.h"

namespace {

void OnTargets(void* context, const FlashTargets&) {
  static_cast<JobTimeModel*>(context)->Start.push_back(host::TimerPeriods());
}

}  // namespace

void ModelJobTime(std::string_view file, JobTimeModel& model) {
  if (!model.File.empty() && model.File.view() == file) return;
  model = JobTimeModel{};
  model.File = file;
  CheckOptions options;
  options.File = file;
  options.Time = true;
  CheckOutput output;
  output.Context = &model;
  output.Targets = OnTargets;
  const CheckResult result = RunPatternCheck(options, output);
  model.Readable = result.JobRan && result.Status != 2;
  // Periods from the job's start: the job ended Ticks after it began.
  const std::uint64_t end = host::TimerPeriods();
  const std::uint64_t begin = end - result.Ticks;
  for (std::uint64_t& t : model.Start) t -= begin;
  model.Total = result.Ticks;
  if (!model.Readable) model.Start.clear();
}

bool RemainingPeriods(const JobTimeModel& model, std::int32_t made, std::uint64_t& periods) {
  if (!model.Readable || made < 0) return false;
  const auto k = static_cast<std::size_t>(made);
  // After `made` exposures the job is where the next one's targets are loaded;
  // after the last, only the final aperture is left (taken as nothing).
  periods = k < model.Start.size() ? model.Total - model.Start[k] : 0;
  return true;
}
