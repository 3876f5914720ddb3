// serve_machines.h - what kestrel-status --serve knows of each machine: its
// status file looked at a few times a second by a thread of its own, and
// the plate picture of its job's data file made by one modelling thread.
//
// The HTTP side never touches a file: it copies what these threads found.
// A status file on a share that stops answering holds only its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrel-status/serve/plate.h"
#include "kestrel-status/job_time_model.h"
#include "kestrel-status/status_look.h"

struct MachineSpec {
  std::string name;  // shown on its panel
  std::string path;  // the status file, a full path
};

// One machine as last seen; copied out whole.
struct MachineFacts {
  std::string name, path;
  bool read = false;        // `status` holds the file's records as last read
  bool noJobYet = false;    // the file is empty: made, no job started since
  std::string problem;      // what is wrong with the status file, in words ("" none)
  std::string notice;       // something to know beside it ("the status file was replaced at ...")
  StatusSnapshot status;
  std::int64_t lookedMs = 0;   // the last look that answered
  std::int64_t waitingSinceMs = 0;  // a look that has not answered yet began then (0: none)
  std::shared_ptr<const Plate> plate;  // the job's data file drawn, when it could be
  std::string plateWhy;     // why there is no plate
  std::shared_ptr<const JobTimeModel> model;  // the reader's own time model (a file without the facts)
};

class Machines {
 public:
  // `changed` is called (on a watcher's or the modeller's thread) after any change.
  Machines(std::vector<MachineSpec> specs, std::function<void()> changed, unsigned pollMs);
  ~Machines();
  Machines(const Machines&) = delete;
  Machines& operator=(const Machines&) = delete;

  void Start();
  // Stops the threads; one held by a call that does not answer is left behind.
  void Stop();

  // One look at machine `index`'s status file now, on the calling thread
  // (the watchers make these), and the plates asked for meanwhile drawn on
  // the calling thread (the modeller does this); without Start() a caller
  // drives both itself.
  void Look(std::size_t index);
  void DrawAskedPlates();

  std::size_t Count() const { return slots_.size(); }
  MachineFacts Facts(std::size_t index) const;
  // Rises with every change of any machine.
  std::uint64_t Version() const { return version_.load(); }

 private:
  struct Slot {
    MachineSpec spec;
    mutable std::mutex lock;
    MachineFacts facts;  // under lock
    // The watcher's own (its thread only).
    bool haveIdentity = false;
    std::uint64_t device = 0, inode = 0;
    int unsettledLooks = 0;
    std::string modelKey;     // the data file and options the plate was asked for
    std::int64_t nextDataCheckMs = 0;
    std::uint64_t dataSize = 0;
    std::int64_t dataModifiedNs = 0;
    bool modelWanted = false;  // whether the reader's own time model is wanted too
  };
  struct Request {
    std::size_t index;
    std::string file;
    CheckOptions options;
    bool timeModel;
    std::string key;
  };

  void Watch(std::size_t index);
  void LookAt(Slot& slot, std::size_t index);
  void Draw(Request& r);
  void AskForPlate(Slot& slot, std::size_t index, const StatusSnapshot& s, std::int64_t now);
  void Model();
  void Changed();
  bool Sleep(unsigned ms);

  std::vector<std::unique_ptr<Slot>> slots_;
  std::function<void()> changed_;
  unsigned pollMs_;
  std::atomic<std::uint64_t> version_{1};
  std::atomic<bool> stopping_{false};
  std::mutex sleepLock_;
  std::condition_variable wake_;
  std::mutex queueLock_;
  std::condition_variable queued_;
  std::deque<Request> queue_;
  std::vector<std::thread> watchers_;
  std::thread modeller_;
};
