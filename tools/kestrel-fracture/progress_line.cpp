// progress_line.cpp - the progress line: shown after the first second,
// redrawn at most ten times a second, rewritten and erased with a carriage
// return and blanks (no escape sequence).
#include "kestrel-fracture/progress_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

namespace {

// The stages in the order a run meets them.
constexpr std::string_view Stages[] = {"read",    "flatten", "merge",       "turned flashes", "partition",
                                       "outline", "order",   "lower bound", "verify"};

int RankOf(std::string_view stage) {
  const auto at = std::find(std::begin(Stages), std::end(Stages), stage);
  return at == std::end(Stages) ? -1 : static_cast<int>(at - std::begin(Stages));
}

constexpr double Quiet = 1.0;   // seconds before the line is first shown
constexpr double Redraw = 0.1;  // seconds between two drawings of one stage

}  // namespace

ProgressLine::ProgressLine(std::FILE* err, bool terminal, int columns, std::function<double()> seconds, bool ticker)
    : err_(err), terminal_(terminal), columns_(columns), seconds_(std::move(seconds)) {
  if (!terminal_) return;
  begun_ = seconds_();
  if (!ticker) return;
  try {
    ticker_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) DrawIfDue(false);
    });
  } catch (...) {
    // Without the thread the line is drawn as the stages report.
  }
}

ProgressLine::~ProgressLine() {
  if (ticker_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    ticker_.join();
  }
  Clear();
}

void ProgressLine::Stage(std::string_view stage, double done) {
  if (!terminal_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  const int rank = RankOf(stage);
  if (rank < rank_) return;
  const int percent = done < 0 ? -1 : static_cast<int>(std::floor(std::min(done, 1.0) * 100));
  const bool changed = rank != rank_;
  if (!changed && percent == percent_ && !cleared_) return;
  rank_ = rank;
  stage_ = stage;
  percent_ = percent;
  cleared_ = false;
  DrawIfDue(changed);
}

void ProgressLine::DrawIfDue(bool changed) {
  if (rank_ < 0 || cleared_) return;
  const double now = seconds_();
  if (now - begun_ < Quiet) return;
  if (!changed && drawn_ >= 0 && now - drawn_ < Redraw) return;
  drawn_ = now;
  std::string text = "kestrel-fracture: " + stage_;
  if (percent_ >= 0) text += " " + std::to_string(percent_) + "%";
  text += " (" + std::to_string(static_cast<long long>(now - begun_)) + " s)";
  // One column short of the width: a line filling the last column leaves
  // some terminals at the start of the next row.
  if (columns_ > 1 && text.size() > static_cast<std::size_t>(columns_ - 1)) text.resize(columns_ - 1);
  const std::size_t length = text.size();
  std::fputc('\r', err_);
  std::fputs(text.c_str(), err_);
  if (length < shown_) {
    // Blanks over the end of a longer line before, and back.
    std::fputs(std::string(shown_ - length, ' ').c_str(), err_);
    std::fputc('\r', err_);
    std::fputs(text.c_str(), err_);
  }
  shown_ = length;
  std::fflush(err_);
}

void ProgressLine::Clear() {
  if (!terminal_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (shown_ > 0) {
    std::fputc('\r', err_);
    std::fputs(std::string(shown_, ' ').c_str(), err_);
    std::fputc('\r', err_);
    std::fflush(err_);
  }
  shown_ = 0;
  drawn_ = -1;
  cleared_ = true;
}
