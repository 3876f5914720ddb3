// progress_line.h - the converter's stages and percent on one line of the
// terminal standard error is, rewritten in place and erased before
// anything else is written there; nothing at all when it is not a
// terminal, or while the run is within its first second.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class ProgressLine {
 public:
  // `seconds` reads the clock (a test's virtual one, or the real one);
  // `columns` is the terminal's width when it is one, else 0 or less. With
  // `ticker` a thread of its own redraws the line every tenth of a second
  // of the real clock, so a stage that reports seldom still shows.
  ProgressLine(std::FILE* err, bool terminal, int columns, std::function<double()> seconds, bool ticker);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A stage of the work and the part of it done (below 0: not known). A
  // stage before the one shown is not shown again (the merge's check runs
  // beside the turned flashes). From any thread.
  void Stage(std::string_view stage, double done);
  // Erases the line, if one is shown, and keeps it off until the next Stage.
  void Clear();

 private:
  void DrawIfDue(bool changed);  // with mutex_ held

  std::FILE* err_;
  bool terminal_;
  int columns_;
  std::function<double()> seconds_;
  std::mutex mutex_;
  double begun_ = 0, drawn_ = -1;
  int rank_ = -1;
  std::string stage_;
  int percent_ = -1;
  bool cleared_ = false;
  std::size_t shown_ = 0;  // characters on the line now
  bool stop_ = false;
  std::condition_variable wake_;
  std::thread ticker_;
};
