#pragma once

// What the launcher's dialogs show of progress: the install job's fraction,
// the part of the game a file belongs to, a smoothed time-left estimate with
// its wording, and number and size texts.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace corvale::launcher {

// The steady clock in nanoseconds.
int64_t MonotonicNs();

// The install job's progress in 0..1: every file counts 2^18 bytes of work
// on top of its bytes, so that runs of small files still move the bar.
double InstallProgressFraction(uint64_t bytes_done, uint64_t bytes_total, uint64_t files_done, uint64_t files_total);

// What a relative game path belongs to ("levels (French)", "cutscenes");
// empty for a file at the top.
std::string DescribeGameFile(std::string_view path);

// A time-left estimate from (seconds since the start, fraction done)
// samples, kept over about the last 30 seconds. The shown time counts down
// and jumps only when the measured rate disagrees by more than 20 seconds
// and more than a fifth.
class TimeLeftEstimator {
 public:
  void AddSample(double time, double fraction);
  // The phrase of the estimate; empty while there is none.
  std::string Text() const;

  bool valid() const { return valid_; }
  double estimate() const { return estimate_; }

 private:
  std::deque<std::pair<double, double>> samples_;
  double estimate_ = 0.0;
  bool valid_ = false;
  double last_update_ = 0.0;
};

// Times one run at a time: a new key starts afresh.
class TimeLeftTracker {
 public:
  // The monotonic clock in nanoseconds; tests give their own.
  using Clock = std::function<int64_t()>;
  TimeLeftTracker();
  explicit TimeLeftTracker(Clock clock) : clock_(std::move(clock)) {}

  std::string Update(uint64_t key, double fraction);

 private:
  Clock clock_;
  uint64_t key_ = 0;
  bool started_ = false;
  int64_t start_ = 0;
  TimeLeftEstimator estimator_;
};

// "Less than a minute left" ... "More than 2 hours left".
std::string PhraseTimeLeft(double seconds);
// 1234567 -> "1,234,567".
std::string FormatCount(uint64_t value);
// Whole units of 2^20 bytes, halves up: "1,024 MB".
std::string FormatMegabytes(uint64_t bytes);
// Units of 2^30 bytes with one decimal: "6.5 GB".
std::string FormatGigabytes(uint64_t bytes);

}  // namespace corvale::launcher
