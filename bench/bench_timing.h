#pragma once

// Side-by-side timing for the benchmarks that compare a routine with its peer.

#include <algorithm>
#include <chrono>
#include <utility>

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

}  // namespace corvale::bench
