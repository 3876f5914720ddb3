// serve_machines.cpp - the watchers of the status files and the modeller of
// their jobs' data files.
//
// Each status file is read as kestrel-status reads it (no lock, two reads
// that agree), so the writer on the machine never waits for the server. A
// file that is missing, replaced, cut short, not a regular file or not a
// status file is told in words on its panel; the server goes on.
#include "kestrel-status/serve/serve_machines.h"

#include <chrono>

#include "check/pattern_check.h"
#include "host/dos.h"
#include "kestrel-status/job_view.h"

namespace {

// How often a data file is looked at for a change while its job runs.
constexpr std::int64_t DataCheckMs = 5000;
// Looks in a row whose reads kept differing before that is a problem.
constexpr int UnsettledLooks = 4;

std::string CodeWords(int code) {
  const Text t = PlainFileError(code);
  return t.str();
}

std::string Problem(const StatusLook& look) {
  switch (look.result) {
    case StatusReadResult::Ok:
    case StatusReadResult::TooShort:
    case StatusReadResult::Unsettled:
      return "";
    case StatusReadResult::OpenError:
      if (look.code == host::dos::FileNotFound) return "the status file is missing";
      return "the status file cannot be opened: " + CodeWords(look.code);
    case StatusReadResult::NotAFile:
      return std::string("the status file is ") + FileKindText(look.facts.kind) + ", not a status file";
    case StatusReadResult::NotStatus:
      if (look.facts.size > StatusFileSize) {
        return "the status file holds " + std::to_string(look.facts.size) +
               " bytes, not 256: it is not a status file";
      }
      return "the file is not a status file (its bytes are not a status file's two records)";
    case StatusReadResult::Inconsistent:
      return "the status file's records do not match their check value (a write was cut short)";
    case StatusReadResult::ReadError:
      return "the status file cannot be read: " + CodeWords(look.code);
  }
  return "";
}

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

Machines::Machines(std::vector<MachineSpec> specs, std::function<void()> changed, unsigned pollMs)
    : changed_(std::move(changed)), pollMs_(pollMs) {
  for (MachineSpec& spec : specs) {
    auto slot = std::make_unique<Slot>();
    slot->facts.name = spec.name;
    slot->facts.path = spec.path;
    slot->spec = std::move(spec);
    slots_.push_back(std::move(slot));
  }
}

Machines::~Machines() { Stop(); }

void Machines::Start() {
  modeller_ = std::thread([this] { Model(); });
  for (std::size_t i = 0; i < slots_.size(); ++i) watchers_.emplace_back([this, i] { Watch(i); });
}

void Machines::Stop() {
  if (stopping_.exchange(true)) return;
  wake_.notify_all();
  queued_.notify_all();
  // A thread inside a call on a share that stopped answering cannot be
  // joined; the process ends around it.
  for (std::thread& t : watchers_) t.detach();
  watchers_.clear();
  if (modeller_.joinable()) modeller_.detach();
}

MachineFacts Machines::Facts(std::size_t index) const {
  const Slot& slot = *slots_.at(index);
  std::lock_guard<std::mutex> hold(slot.lock);
  return slot.facts;
}

void Machines::Changed() {
  ++version_;
  if (changed_) changed_();
}

bool Machines::Sleep(unsigned ms) {
  std::unique_lock<std::mutex> hold(sleepLock_);
  wake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
  return !stopping_;
}

void Machines::Watch(std::size_t index) {
  do {
    Look(index);
  } while (Sleep(pollMs_));
}

void Machines::Look(std::size_t index) { LookAt(*slots_.at(index), index); }

void Machines::LookAt(Slot& slot, std::size_t index) {
  const std::int64_t started = host::WallClockMs();
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    slot.facts.waitingSinceMs = started;
  }
  StatusSnapshot s;
  const StatusLook look = LookAtStatusFile(slot.spec.path, s, SleepMs);
  const std::int64_t now = host::WallClockMs();

  std::string notice;
  const bool opened = look.result != StatusReadResult::OpenError;
  if (opened && look.facts.kind == host::FileKind::Regular) {
    if (slot.haveIdentity && (look.facts.device != slot.device || look.facts.inode != slot.inode)) {
      notice = "the status file was replaced by another file at " + StampText(now, now);
    }
    slot.haveIdentity = true;
    slot.device = look.facts.device;
    slot.inode = look.facts.inode;
  }
  slot.unsettledLooks = look.result == StatusReadResult::Unsettled ? slot.unsettledLooks + 1 : 0;
  std::string problem = Problem(look);
  if (slot.unsettledLooks >= UnsettledLooks) problem = "the status file's records keep changing while read";
  if (look.result == StatusReadResult::TooShort && look.facts.size > 0) {
    problem = "the status file holds only " + std::to_string(look.facts.size) +
              " bytes (a first write that was cut short)";
  }

  bool changed = false;
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    MachineFacts& f = slot.facts;
    f.waitingSinceMs = 0;
    f.lookedMs = now;
    if (!notice.empty() && notice != f.notice) {
      f.notice = notice;
      changed = true;
    }
    if (problem != f.problem) {
      f.problem = problem;
      changed = true;
    }
    const bool noJob = look.result == StatusReadResult::TooShort && look.facts.size == 0;
    if (noJob != f.noJobYet) {
      f.noJobYet = noJob;
      changed = true;
    }
    if (look.result == StatusReadResult::Ok) {
      const StatusProgressRecord& a = f.status.Progress;
      const StatusProgressRecord& b = s.Progress;
      if (!f.read || f.status.Name != s.Name || a.ExposuresDone != b.ExposuresDone ||
          a.ExposuresTotal != b.ExposuresTotal || a.JobActive != b.JobActive ||
          a.Facts.State != b.Facts.State || a.Facts.WrittenMs != b.Facts.WrittenMs ||
          a.Facts.End != b.Facts.End) {
        changed = true;
      }
      f.status = s;
      f.read = true;
    } else if (look.result != StatusReadResult::Unsettled) {
      if (f.read) changed = true;
      f.read = false;
    }
  }
  if (look.result == StatusReadResult::Ok) AskForPlate(slot, index, s, now);
  if (changed) Changed();
}

void Machines::AskForPlate(Slot& slot, std::size_t index, const StatusSnapshot& s, std::int64_t now) {
  if (s.Name.empty()) return;
  const StatusJobFacts& facts = s.Progress.Facts;
  Request r;
  r.index = index;
  r.file = OpenableFileName(s);
  r.options.Mirror = facts.Mirrored != 0;
  r.options.XOffset = facts.XOffset;
  r.options.YOffset = facts.YOffset;
  r.options.RangePercent = facts.RangePercent;
  r.timeModel = s.Progress.JobActive && facts.LeftPeriods == StatusPeriodsUnknown;
  r.key = r.file + '\n' + std::to_string(r.options.Mirror) + ' ' + std::to_string(r.options.XOffset) + ' ' +
          std::to_string(r.options.YOffset) + ' ' + std::to_string(r.options.RangePercent) + ' ' +
          std::to_string(r.timeModel);
  bool ask = r.key != slot.modelKey;
  // The same file drawn already: is it still the file it was?
  if (!ask && now >= slot.nextDataCheckMs) {
    slot.nextDataCheckMs = now + DataCheckMs;
    host::RecordFile data;
    host::FileFacts ff;
    if (data.OpenRead(r.file) == 0 && data.Facts(ff) == 0 &&
        (ff.size != slot.dataSize || ff.modifiedNs != slot.dataModifiedNs)) {
      ask = true;
    }
  }
  if (!ask) return;
  slot.modelKey = r.key;
  slot.nextDataCheckMs = now + DataCheckMs;
  host::RecordFile data;
  host::FileFacts ff;
  if (data.OpenRead(r.file) == 0 && data.Facts(ff) == 0) {
    slot.dataSize = ff.size;
    slot.dataModifiedNs = ff.modifiedNs;
  }
  std::lock_guard<std::mutex> hold(queueLock_);
  queue_.push_back(std::move(r));
  queued_.notify_one();
}

// The one thread that runs the checker's job: it works on the program's
// whole-run state, so only one such run at a time.
void Machines::Model() {
  for (;;) {
    Request r;
    {
      std::unique_lock<std::mutex> hold(queueLock_);
      queued_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      r = std::move(queue_.front());
      queue_.pop_front();
    }
    Draw(r);
  }
}

void Machines::DrawAskedPlates() {
  for (;;) {
    Request r;
    {
      std::lock_guard<std::mutex> hold(queueLock_);
      if (queue_.empty()) return;
      r = std::move(queue_.front());
      queue_.pop_front();
    }
    Draw(r);
  }
}

void Machines::Draw(Request& r) {
  Slot& slot = *slots_[r.index];
  // Only regular files are drawn: a FIFO or a device named in a status file
  // could hold the modeller or feed it without end.
  std::string why;
  auto plate = std::make_shared<Plate>();
  host::RecordFile data;
  host::FileFacts ff;
  int code = data.OpenRead(r.file);
  if (code == 0) code = data.Facts(ff);
  data.Close();
  bool drawn = false;
  if (code != 0) {
    why = "the data file cannot be read from this station: " + CodeWords(code);
  } else if (ff.kind != host::FileKind::Regular) {
    why = std::string("the data file is ") + FileKindText(ff.kind) + ", not a data file";
  } else {
    drawn = BuildPlate(r.file, r.options, *plate, why);
    if (!drawn) why = "the data file cannot be read from this station: " + why;
    plate->fileSize = ff.size;
    plate->fileModifiedNs = ff.modifiedNs;
  }
  std::shared_ptr<JobTimeModel> model;
  if (drawn && r.timeModel) {
    model = std::make_shared<JobTimeModel>();
    ModelJobTime(r.file, *model);
  }
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    slot.facts.plate = drawn ? std::shared_ptr<const Plate>(plate) : nullptr;
    slot.facts.plateWhy = why;
    slot.facts.model = model;
  }
  Changed();
}
