// job_time.cpp - the time model of the job's records, run once at the start
// of its records and followed exposure by exposure.
//
// The model is PositionAndFlashTicks chained over the file's valid records as
// the job will load them, and the final aperture setting after them: exact in
// virtual time, and off in real time only by
// how the foreground keeps pace with the tick. That is what the correction
// takes out: the time left is the model's time for the records still to come
// times the ratio of the time the records made so far really took (holds by
// ^S left out) to the model's time for them. Nothing is allocated: the
// model's own reading of the file has a text file of its own for the whole
// run, and the parser's state is put back after it.
#include "app/job_time.h"

#include "datafile/parser.h"
#include "host/dos.h"
#include "host/pc.h"
#include "motion/axis_registers.h"
#include "motion/move_cost.h"
#include "records/status_file.h"
#include "state/job_state.h"
#include "state/record.h"
#include "state/units.h"
#include "state/wrap16.h"

namespace {

// Foreground only.
host::TextFile ModelFile;
Text ModelLine;

bool modelled = false;
std::uint64_t jobStart = 0;       // timer periods at the job's start
std::uint64_t recordsStart = 0;   // after the model
std::uint64_t modelTotal = 0;     // periods of every record by the model
std::uint64_t modelDone = 0;      // of the records made so far
std::uint64_t modelLongest = 0;   // the longest record
std::uint64_t modelFinal = 0;     // the final aperture setting after the last record
MoveState chain;                  // the model's machine after the records made
bool held = false;
std::uint64_t heldSince = 0;
std::uint64_t heldPeriods = 0;

std::uint64_t Now() { return host::TimerPeriods(); }

std::uint64_t RecordsElapsed() {
  const std::uint64_t now = Now();
  const std::uint64_t holding = held ? now - heldSince : 0;
  return now - recordsStart - heldPeriods - holding;
}

// The model's periods scaled by the pace so far.
std::uint64_t Corrected(std::uint64_t periods) {
  return static_cast<std::uint64_t>(static_cast<double>(periods) * static_cast<double>(RecordsElapsed()) /
                                    static_cast<double>(modelDone) + 0.5);
}

MoveTarget LoadedTargets() { return MoveTarget{Axes.xdes, Axes.ydes, Axes.hdes, Axes.wdes, Axes.ades}; }

// Reads the data file through its own text file and prices each valid record.
bool ModelRecords(MoveState state) {
  if (ModelFile.Assign(DataFile.Name) != 0 || ModelFile.Reset() != 0) return false;
  bool read = true;
  EndOfData = false;
  while (!EndOfData && !ModelFile.Eof()) {
    if (ModelFile.ReadLine(ModelLine, Text::Capacity) != 0) {
      read = false;
      break;
    }
    do {
      bool valid = false;
      ParseRecord(ModelLine, valid, host::NullOutput());
      if (valid) {
        const std::uint64_t ticks = PositionAndFlashTicks(state, TargetsOf(CurrentRecord, Mirrored));
        modelTotal += ticks;
        if (ticks > modelLongest) modelLongest = ticks;
      }
    } while (!LineDone && !EndOfData);
  }
  ModelFile.Close();
  modelFinal = FinalConfigurationTicks(state);
  return read;
}

}  // namespace

MoveTarget TargetsOf(const FlashRecord& record, bool mirrored) {
  if (!mirrored) return MoveTarget{record.X, record.Y, record.H, record.W, record.A};
  // Mirrored about the fixed stage extent, not the widened range; a turned
  // aperture also swaps its sides. No clamping: A below 7 gives more than AMax.
  const std::int16_t x = Wrap16(std::int32_t{XYBaseMax} - record.X);
  if (record.A == 0) return MoveTarget{x, record.Y, record.H, record.W, record.A};
  return MoveTarget{x, record.Y, record.W, record.H, Wrap16(std::int32_t{AMax} + 7 - record.A)};
}

void StartJobTime() {
  jobStart = Now();
  recordsStart = jobStart;
  modelled = false;
  held = false;
  heldPeriods = 0;
}

void ModelJobRecords() {
  modelTotal = 0;
  modelDone = 0;
  modelLongest = 0;
  modelFinal = 0;
  chain = CurrentMoveState();
  // The parser's state as the job's first record will find it.
  const FlashRecord record = CurrentRecord;
  const bool lineDone = LineDone, endOfData = EndOfData, endOfFile = EndOfFile;
  const std::int16_t formatErrors = Counters.FormatErrors;
  modelled = ModelRecords(chain);
  CurrentRecord = record;
  LineDone = lineDone;
  EndOfData = endOfData;
  EndOfFile = endOfFile;
  Counters.FormatErrors = formatErrors;
  recordsStart = Now();
}

void TimeExposure() {
  if (!modelled) return;
  modelDone += PositionAndFlashTicks(chain, LoadedTargets());
  // The file changed under the job: the model no longer knows what is to come.
  if (modelDone > modelTotal) modelled = false;
}

void HoldJobTime(bool hold) {
  if (hold == held) return;
  held = hold;
  if (hold) {
    heldSince = Now();
  } else {
    heldPeriods += Now() - heldSince;
  }
}

bool JobTimeLeft(std::uint64_t& periods) {
  if (!modelled || modelDone == 0) return false;
  periods = Corrected(modelTotal - modelDone + modelFinal);
  return true;
}

bool LongestRecordTime(std::uint64_t& periods) {
  if (!modelled || modelDone == 0) return false;
  periods = Corrected(modelLongest);
  return true;
}

void NoteJobTimesForStatus() {
  const auto clip = [](std::uint64_t p) {
    return p >= StatusPeriodsUnknown ? StatusPeriodsUnknown - 1 : static_cast<std::uint32_t>(p);
  };
  std::uint64_t left = 0, longest = 0;
  const std::uint32_t leftShown = JobTimeLeft(left) ? clip(left) : StatusPeriodsUnknown;
  const std::uint32_t longestShown = LongestRecordTime(longest) ? clip(longest) : StatusPeriodsUnknown;
  NoteStatusJobTimes(clip(Now() - jobStart), leftShown, longestShown);
}
