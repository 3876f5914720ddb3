// bench_status_readers.cpp - status readers as fast as they can go beside a
// whole job of the real program (virtual time, status file on a scratch
// directory with KSL_NET_LOCAL=1): reader threads in this process and
// kestrel-status run in a loop. The writer's status feature stayed on to the
// end when the file's last record is the job's end with every exposure made
// (a writer turned off leaves "job running" at the count it had reached).
// The same run is then made with
// readers that take a read lock for every look, as the readers before did:
// the yardstick, where the feature goes off.
//
//   bench_status_readers [records] [reader-threads]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_support.h"
#include "host/dos.h"
#include "kestrel-status/status_reader.h"
#include "records/status_file.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }


// Records all over the stage with varying apertures, one to a line.
void WritePattern(const fs::path& file, int records) {
  std::mt19937 random(1);
  std::uniform_int_distribution<int> xy(50, 780), size(2, 20);
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < records; ++i) {
    out << 'X' << 50 * xy(random) << 'Y' << 50 * xy(random) << 'W' << 50 * size(random) << 'H'
        << 50 * size(random) << ";\r\n";
  }
  out << "$\r\n";
}

pid_t Spawn(const std::vector<std::string>& args, int in, const std::string& outFile,
            const std::vector<std::string>& env, const fs::path& cwd) {
  const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = bench_support::Spawn(args, in, out, env, cwd);
  if (out >= 0) close(out);
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void NoPause(unsigned) {}

struct ReaderCounts {
  std::atomic<long> looks{0}, ok{0}, mixed{0}, unsettled{0}, other{0};
};

// One look taking a read lock over both records first, as the readers
// before this one did (five tries, as they made).
StatusReadResult LockingLook(const std::string& path, StatusSnapshot& s) {
  host::RecordFile file;
  if (file.OpenRead(path) != 0) return StatusReadResult::OpenError;
  bool locked = false;
  for (int attempt = 0; attempt < 5 && !locked; ++attempt) locked = file.LockRead(0, StatusFileSize) == 0;
  if (!locked) return StatusReadResult::Unsettled;
  int code = 0;
  const StatusReadResult r = ReadStatusSnapshot(file, s, 1, NoPause, code);
  file.Unlock(0, StatusFileSize);
  return r;
}

struct RunResult {
  bool ended = false;
  double seconds = 0;
  long statusRuns = 0, statusOk = 0;
  std::string feature;
};

RunResult RunJobWithReaders(const fs::path& dir, int records, int threads, bool locking,
                            ReaderCounts& counts) {
  RunResult result;
  const std::string statusPath = (dir / "KSL_1600.NET").string();
  const std::string dataPath = (dir / "pat.dat").string();
  fs::remove(statusPath);
  // Keys from a file: the power-up, the file, its count, the job; the end of
  // the keys at the prompt after it ends the program.
  const std::string keysPath = (dir / "keys.txt").string();
  std::ofstream(keysPath, std::ios::binary) << "  Fpat.dat\rEP";
  const int keys = open(keysPath.c_str(), O_RDONLY);
  const std::vector<std::string> env = {"KSL_NET=" + dir.string() + "/", "KSL_NET_LOCAL=1"};
  const Clock::time_point start = Clock::now();
  const pid_t machine = Spawn({(bench_support::ProgramDir() / "kestrel").string(), "--virtual-time"}, keys,
                              (dir / "screen.txt").string(), env, dir);
  close(keys);
  if (machine < 0) return result;

  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < threads; ++t) {
    readers.emplace_back([&] {
      std::int32_t lastDone = 0;
      StatusSnapshot s;
      while (!stop) {
        StatusReadResult r;
        if (locking) {
          r = LockingLook(statusPath, s);
        } else {
          r = LookAtStatusFile(statusPath, s, NoPause).result;
        }
        ++counts.looks;
        if (r == StatusReadResult::Ok) {
          ++counts.ok;
          // One job on one file: the name is that file's, the count only
          // rises and never passes the counted total.
          const std::int32_t done = s.Progress.ExposuresDone;
          const bool sane = s.Name.view() == dataPath && done >= lastDone && done <= records &&
                            (s.Progress.ExposuresTotal == 0 || s.Progress.ExposuresTotal == records);
          if (!sane) ++counts.mixed;
          lastDone = done;
        } else if (r == StatusReadResult::Unsettled) {
          ++counts.unsettled;
        } else if (r != StatusReadResult::TooShort && r != StatusReadResult::OpenError) {
          ++counts.other;
        }
      }
    });
  }
  std::thread statusLoop([&] {
    const std::string program = (bench_support::ProgramDir() / "kestrel-status").string();
    while (!stop) {
      const pid_t pid = Spawn({program, statusPath}, -1, "/dev/null", {}, dir);
      if (pid < 0) break;
      ++result.statusRuns;
      if (WaitFor(pid) == 0) ++result.statusOk;
    }
  });

  // Until the program ends; the readers' own look then gives the file's
  // last record.
  WaitFor(machine);
  result.seconds = Seconds(Clock::now() - start);
  stop = true;
  for (std::thread& t : readers) t.join();
  statusLoop.join();
  StatusSnapshot s;
  const StatusLook look = LookAtStatusFile(statusPath, s, NoPause);
  const std::int32_t done = s.Progress.ExposuresDone;
  result.ended = look.result == StatusReadResult::Ok && s.Progress.JobActive == 0 && done == records;
  char text[96];
  if (result.ended) {
    std::snprintf(text, sizeof text, "ON to the end (the job's end written, %d exposures)", done);
  } else if (look.result == StatusReadResult::Ok) {
    std::snprintf(text, sizeof text, "OFF (the file stopped at %d exposures, %s)", done,
                  s.Progress.JobActive ? "job running" : "no job running");
  } else {
    std::snprintf(text, sizeof text, "unknown (the file could not be read at the end)");
  }
  result.feature = text;
  return result;
}

void Report(const char* what, int threads, const RunResult& r, const ReaderCounts& c) {
  std::printf("%s\n", what);
  std::printf("  job             : %.1f s from the program's start to its end\n", r.seconds);
  std::printf("  reader threads  : %d, %ld looks (%.0f a second), %ld read whole, %ld mixed records, "
              "%ld given up as changing, %ld other\n",
              threads, c.looks.load(), static_cast<double>(c.looks.load()) / r.seconds, c.ok.load(),
              c.mixed.load(), c.unsettled.load(), c.other.load());
  std::printf("  kestrel-status  : %ld runs (%.0f a second), %ld with exit status 0\n", r.statusRuns,
              static_cast<double>(r.statusRuns) / r.seconds, r.statusOk);
  std::printf("  status feature  : %s\n", r.feature.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
  const fs::path dir = bench_support::MakeScratchDir("readers");
  if (dir.empty() || records <= 0 || threads < 0) {
    std::fprintf(stderr, "usage: bench_status_readers [records] [reader-threads]\n");
    return 2;
  }
  WritePattern(dir / "pat.dat", records);
  std::printf("%d records, %d reader threads and kestrel-status in a loop, beside the job\n", records,
              threads);

  ReaderCounts free, locking;
  const RunResult a = RunJobWithReaders(dir, records, threads, false, free);
  Report("readers without a lock (kestrel-status today):", threads, a, free);
  const RunResult b = RunJobWithReaders(dir, records, threads, true, locking);
  Report("yardstick, readers that lock for each look (as before):", threads, b, locking);
  const bool pass = a.ended && free.mixed == 0;
  std::printf("result          : %s (goal: the feature ON at the end and no mixed record)\n",
              pass ? "met" : "NOT MET");
  fs::remove_all(dir);
  return pass ? 0 : 1;
}
