/*
 * Turns raw counts and clock readings into the numbers and phrases the dialogs show.
 * TimeLeftTracker::Update converts its clock to seconds since the current key's run began and
 * feeds them to TimeLeftEstimator, which takes a rate from the oldest and newest samples it keeps
 * and words the result through PhraseTimeLeft. Only these two classes keep state between calls,
 * and they expect times that do not run backwards.
 */
#include "launcher/dialogs/progress_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvale::launcher {

namespace {

constexpr double kBytesPerFile = 262144.0;  // 2^18

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double InstallProgressFraction(uint64_t bytes_done, uint64_t bytes_total, uint64_t files_done, uint64_t files_total) {
  const double total = static_cast<double>(files_total) * kBytesPerFile + static_cast<double>(bytes_total);
  if (!(total > 0.0)) return 0.0;
  // Each count is capped on its own, so surplus bytes can't stand in for missing files. One of 2
  // files and 262144 of 524288 bytes give 524288 / 1048576 = 0.5.
  const double done = static_cast<double>(std::min(files_done, files_total)) * kBytesPerFile +
                      static_cast<double>(std::min(bytes_done, bytes_total));
  return std::clamp(done / total, 0.0, 1.0);
}

std::string DescribeGameFile(std::string_view path) {
  const size_t first = path.find_first_of("/\\");
  if (path.empty() || first == std::string_view::npos) return {};
  std::string top = LowerAscii(path.substr(0, first));
  if (top == "regions") {
    top = "levels";
  } else if (top == "cinematics") {
    top = "cutscenes";
  }
  const std::string_view rest = path.substr(first + 1);
  const size_t next = rest.find_first_of("/\\");
  // Only a folder can name a language: a file called "fre" right under the top has no separator
  // after it.
  if (next != std::string_view::npos) {
    static constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
        {"eng", "English"}, {"fre", "French"}, {"ger", "German"}, {"ita", "Italian"}, {"spa", "Spanish"}};
    const std::string second = LowerAscii(rest.substr(0, next));
    for (const auto& [code, language] : kLanguages) {
      if (second == code) return fmt::format("{} ({})", top, language);
    }
  }
  return top;
}

void TimeLeftEstimator::AddSample(double time, double fraction) {
  if (!samples_.empty() && time < samples_.back().first + 0.25) return;
  // The front goes only once the second sample is 30 s old, so slow samples still span the window:
  // of 0, 10, 35 and 41, only 0 is dropped.
  samples_.emplace_back(time, fraction);
  while (samples_.size() >= 3 && time - samples_[1].first >= 30.0) samples_.pop_front();
  if (time < 5.0 || fraction >= 1.0) {
    if (fraction >= 1.0) {
      estimate_ = 0.0;
      valid_ = true;
    }
    return;
  }
  const auto [t0, f0] = samples_.front();
  // last_update_ stays too, so the next countdown subtracts the whole stall.
  if (!(time - t0 > 0.0) || !(fraction - f0 > 0.0)) return;  // no progress measured: the estimate stands
  // From 0.2 at 10 s to 0.3 at 20 s: 0.7 * 10 / 0.1 = 70 s.
  const double raw = std::clamp((1.0 - fraction) * (time - t0) / (fraction - f0), 0.0, 7200.0);
  if (valid_ && raw < 7200.0) {
    const double counted = std::max(0.0, estimate_ - (time - last_update_));
    // With 300 counted the tolerance is 60: a raw 350 is ignored, 370 replaces it.
    estimate_ = std::abs(raw - counted) > std::max(0.2 * counted, 20.0) ? raw : counted;
  } else {
    estimate_ = raw;
  }
  valid_ = true;
  last_update_ = time;
}

std::string TimeLeftEstimator::Text() const { return valid_ ? PhraseTimeLeft(estimate_) : std::string(); }

TimeLeftTracker::TimeLeftTracker() : clock_(MonotonicNs) {}

std::string TimeLeftTracker::Update(uint64_t key, double fraction) {
  const int64_t now = clock_();
  // started_ lets a first key of 0, equal to key_'s initial value, begin a run.
  if (!started_ || key != key_) {
    key_ = key;
    started_ = true;
    start_ = now;
    estimator_ = TimeLeftEstimator();
  }
  estimator_.AddSample(static_cast<double>(now - start_) / 1e9, fraction);
  return estimator_.Text();
}

std::string PhraseTimeLeft(double seconds) {
  // Written negated so that NaN ends here too.
  if (!(seconds >= 50.0)) return "Less than a minute left";
  if (seconds < 90.0) return "About a minute left";
  // From 90 s up this rounds to at least 2, so the plural holds.
  if (seconds < 3600.0) return fmt::format("About {} minutes left", std::lround(seconds / 60.0));
  if (seconds < 7200.0) return "More than an hour left";
  return "More than 2 hours left";
}

std::string FormatCount(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567, commas go in with 6 and 3 digits left.
    if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

std::string FormatMegabytes(uint64_t bytes) {
  // (bytes + 2^19) >> 20 without the sum overflowing near the top of the range.
  return FormatCount((bytes >> 20) + ((bytes >> 19) & 1)) + " MB";
}

std::string FormatGigabytes(uint64_t bytes) {
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) * 0x1p-30);
}

}  // namespace corvale::launcher
