// progress.h - where a long piece of the converter's work stands, for the
// progress line a terminal shows: the stage and the part of it done.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>

namespace fracture {

// `done` from 0 to 1, or below 0 when the stage cannot tell. Called from
// the worker threads too, so the receiver serialises what it shows.
using Progress = std::function<void(std::string_view stage, double done)>;

inline void Report(const Progress& progress, std::string_view stage, double done) {
  if (progress) progress(stage, done);
}

// Items of a stage done on several threads, reported every `step` of them.
class ProgressCount {
 public:
  ProgressCount(const Progress& progress, std::string_view stage, std::size_t total, std::size_t step = 256)
      : progress_(progress), stage_(stage), total_(total), step_(step) {
    Report(progress_, stage_, 0);
  }
  void Add(std::size_t n = 1) {
    if (!progress_ || total_ == 0) return;
    const std::size_t before = done_.fetch_add(n, std::memory_order_relaxed);
    if ((before + n) / step_ != before / step_ || before + n == total_) {
      progress_(stage_, static_cast<double>(before + n) / static_cast<double>(total_));
    }
  }

 private:
  const Progress& progress_;
  std::string_view stage_;
  std::size_t total_, step_;
  std::atomic<std::size_t> done_{0};
};

}  // namespace fracture
