#pragma once

// Side-by-side timing for the benchmarks that compare a routine with its peer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace corvale::bench {

// Best time per round of each, measured in alternating batches so that both
// see the same machine load.
template <class A, class B>
std::pair<double, double> BestNanosecondsPerRound(A&& a, B&& b, int rounds, int trials) {
  using Clock = std::chrono::steady_clock;
  double best_a = 1e300, best_b = 1e300;
  auto time = [rounds](auto& round) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) round();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
  };
  for (int trial = 0; trial < trials; ++trial) {
    best_a = std::min(best_a, time(a));
    best_b = std::min(best_b, time(b));
  }
  return {best_a, best_b};
}

// One comparison: the median of the per-trial ratios a / b, with the best and
// worst trial's ratio and each side's median time per round.
struct RatioResult {
  double median;
  double best;
  double worst;
  double a_ns;
  double b_ns;
};

// Times `rounds` rounds of a, then of b, `trials` times, alternating so that
// both see the same machine load, and reports the median of the per-trial
// ratios (steady where a best-of-n time is not).
template <class A, class B>
RatioResult MedianRatio(A&& a, B&& b, int rounds, int trials) {
  using Clock = std::chrono::steady_clock;
  auto time = [rounds](auto& round) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) round();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
  };
  time(a);  // warm caches and branch predictors
  time(b);
  std::vector<double> ratios, as, bs;
  for (int trial = 0; trial < trials; ++trial) {
    const double ta = time(a);
    const double tb = time(b);
    as.push_back(ta);
    bs.push_back(tb);
    ratios.push_back(ta / tb);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  return {median(ratios), *lo, *hi, median(as), median(bs)};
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
