#pragma once

// Side-by-side timing for the benchmarks that compare a routine with its peer.

#include <algorithm>
#include <chrono>
#include <cstdio>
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
