// bench_support.h - what several benchmarks share: a scratch directory, a
// program of the build started as a shell would, and the program's job run
// on the real-time tick. Header only: this folder is no benchmark of its own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/job.h"
#include "console/regions.h"
#include "datafile/file_slot.h"
#include "host/console.h"
#include "host/console_testing.h"
#include "host/pc.h"
#include "motion/axis_registers.h"
#include "motion/interrupts.h"
#include "motion/range.h"
#include "motion/tick.h"
#include "records/status_file.h"
#include "state/job_state.h"

extern char** environ;

namespace bench_support {

// kestrel-bench-AREA-XXXXXXXX under the system's temporary directory; empty
// when none could be made.
inline std::filesystem::path MakeScratchDir(std::string_view area) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[96];
    std::snprintf(name, sizeof name, "kestrel-bench-%.*s-%08x", static_cast<int>(area.size()), area.data(),
                  static_cast<unsigned>(random()));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir;
  }
  return {};
}

// The directory of the running benchmark: the build's, where the programs are.
inline std::filesystem::path ProgramDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// Starts args[0] in `cwd` with this environment and `env` added: standard
// input from `in` (-1: this one's), standard output to `out` (-1:
// /dev/null), standard error to /dev/null. The process id, or -1.
inline pid_t Spawn(const std::vector<std::string>& args, int in, int out, const std::vector<std::string>& env,
                   const std::filesystem::path& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  std::filesystem::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline void NoOperator() {}

// The program's job on the real-time tick, set up as the checker sets up its
// own (scripted console, Q and 5 switches), with the machine started as
// start-up starts it and a short pause before the job, as an operator makes.
// With `machine.Records` the status file is opened first (from KSL_NET as
// the caller set it). `rows` is the height the console claims. The ticks
// the job took.
inline std::uint64_t RealTimeJob(const std::string& file, bool mirror, const JobMachine& machine, int rows = 25) {
  host::StartScriptedConsole();
  host::SetHeadlessTerminalRows(rows);
  host::ResetPc();
  host::StartTickSource(host::TickSource::RealTime);
  host::SetKeyboardBreakHandler(NoOperator);
  ResetProgramState();
  SwitchQ = true;
  Switch5 = true;
  ComputeXYRange();
  InitFileSlot(JobLog, "KESTREL.LOG");
  InitFileSlot(DataFile, file);
  DataFile.Mode = 'I';
  if (machine.Records) OpenStatusFile(StatusFile);
  Regions = new ScreenRegions();
  Regions->DrawFrames(7, 0);
  Regions->Select(0);
  Regions->Select(1);
  host::ClearWindow();

  TimerKeeper.Init();
  StartTickAndResetDevice();
  InitDevice();
  Axes.xcur = 0;
  Axes.ycur = 0;
  WaitTicks(40);  // the operator at the prompt

  OpenFileSlot(DataFile);
  Mirrored = mirror;
  JobMachineUsed = machine;
  const std::uint64_t start = host::TimerPeriods();
  RunJob();
  const std::uint64_t ticks = host::TimerPeriods() - start;
  JobMachineUsed = JobMachine{};
  StopFastTimer();
  CloseFileSlot(DataFile);
  host::StopTickSource();
  host::SetKeyboardBreakHandler(nullptr);
  host::SetHeadlessTerminalRows(25);
  return ticks;
}

}  // namespace bench_support
