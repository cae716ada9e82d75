#pragma once

// Side-by-side timing for the benchmarks that compare a routine with a peer
// doing the same work, and the verdicts drawn from it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace corvale::bench {

// Exit status of every benchmark.
inline constexpr int kGoalsMet = 0;    // every goal met (or the benchmark sets none)
inline constexpr int kGoalMissed = 1;  // the run worked and a goal was missed
inline constexpr int kUsageExit = 2;   // asked for help, or bad arguments
inline constexpr int kRunFailed = 3;   // the sides disagree, a guest call trapped, a tool is missing...

// One comparison of a with its peer b: the median of the per-trial ratios
// a / b with the quartiles and extremes of those ratios, and each side's
// median time per trial (or per round).
struct RatioResult {
  double median;
  double low_quartile;
  double high_quartile;
  double best;
  double worst;
  double a_ns;
  double b_ns;
  int trials;
};

inline double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// Runs one untimed trial of each side, then `trials` trials that each time a
// once and b once: a first in even trials and b first in odd ones, so that
// neither side always runs on caches the other warmed, and both see the same
// machine load. A verdict from the median of the per-trial ratios stays where
// a best-of-n time (one lucky trial of either side) does not. `time_a` and
// `time_b` return the nanoseconds of one trial, or a negative number when
// the run failed (and then so does the comparison).
template <class TimeA, class TimeB>
std::optional<RatioResult> MedianOfTrials(TimeA&& time_a, TimeB&& time_b, int trials) {
  if (time_a() < 0 || time_b() < 0) return std::nullopt;
  std::vector<double> ratios, as, bs;
  for (int trial = 0; trial < trials; ++trial) {
    double ta, tb;
    if (trial % 2 == 0) {
      ta = time_a();
      tb = time_b();
    } else {
      tb = time_b();
      ta = time_a();
    }
    if (ta < 0 || tb < 0) return std::nullopt;
    as.push_back(ta);
    bs.push_back(tb);
    ratios.push_back(ta / tb);
  }
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  return RatioResult{Quantile(ratios, 0.5), Quantile(ratios, 0.25), Quantile(ratios, 0.75), *lo, *hi,
                     Quantile(as, 0.5), Quantile(bs, 0.5), trials};
}

// The nanoseconds since `start`.
inline double NanosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The nanoseconds one call of `run` takes, or -1 when it returns false: a
// trial timer for MedianOfTrials.
template <class F>
double TimedRun(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  return run() ? NanosecondsSince(start) : -1.0;
}

// The nanoseconds that `rounds` calls of `round` take, per call.
template <class F>
double NanosecondsPerRound(F& round, int rounds) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) round();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
}

// Times `rounds` rounds of a against `rounds` rounds of b in each trial;
// the times are per round.
template <class A, class B>
RatioResult MedianRatio(A&& a, B&& b, int rounds, int trials) {
  return *MedianOfTrials([&] { return NanosecondsPerRound(a, rounds); }, [&] { return NanosecondsPerRound(b, rounds); },
                         trials);
}

// How many rounds of `round` last at least `nanoseconds` (at least one): a
// trial long enough that the clock's resolution and a single interruption
// do not matter, short enough that many trials fit in a few seconds.
template <class F>
int RoundsLasting(F&& round, double nanoseconds) {
  round();  // warm caches and branch predictors
  int rounds = 1;
  while (rounds < (1 << 24)) {
    const double each = NanosecondsPerRound(round, rounds);
    if (each * rounds >= nanoseconds) break;
    const double wanted = nanoseconds / std::max(each, 1.0) * 1.2;
    rounds = static_cast<int>(std::min<double>(wanted, rounds * 16.0)) + 1;
  }
  return rounds;
}

// What a ratio is held to.
struct Goal {
  enum Kind { kNone, kAtMost, kAtLeast } kind;
  double value;
};
inline constexpr Goal AtMost(double value) { return {Goal::kAtMost, value}; }
inline constexpr Goal AtLeast(double value) { return {Goal::kAtLeast, value}; }
inline constexpr Goal NoGoal() { return {Goal::kNone, 0}; }

// Prints the comparison's ratio line and its verdict; true when the median
// meets the goal (or there is none). A goal inside the middle half of the
// trials' ratios is noted as too close to call: another run may well give
// the other verdict.
inline bool Report(const char* what, const RatioResult& r, Goal goal) {
  const bool met = goal.kind == Goal::kNone || (goal.kind == Goal::kAtMost ? r.median <= goal.value : r.median >= goal.value);
  std::printf("%s: ratio %.3f (median of %d trials; middle half %.3f-%.3f, all %.3f-%.3f)", what, r.median, r.trials,
              r.low_quartile, r.high_quartile, r.best, r.worst);
  if (goal.kind == Goal::kNone) {
    std::printf(", no goal\n");
  } else {
    const bool close = r.low_quartile <= goal.value && goal.value <= r.high_quartile;
    std::printf(", goal %s %g: %s%s\n", goal.kind == Goal::kAtMost ? "<=" : ">=", goal.value, met ? "met" : "NOT met",
                close ? " (too close to call: the goal lies within the middle half)" : "");
  }
  return met;
}

// A guest benchmark whose calls trapped (a call to an address with no
// function, as when a library is missing from the link) timed the slow
// resolve path, not the routine: it reports the first trap and fails.
template <class Environment>
bool NoGuestTraps(const Environment& env) {
  if (env.traps().empty()) return true;
  const auto& first = env.traps().front();
  std::fprintf(stderr, "%zu guest traps while timing; the first: code %u, lr %08X, call to %08X\n", env.traps().size(),
               static_cast<unsigned>(first.code), static_cast<unsigned>(first.lr),
               static_cast<unsigned>(first.miss_target));
  return false;
}

}  // namespace corvale::bench
