// Sleeps, yields and memory barriers of the host services, on every system.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/base/platform.h"

namespace qel {
namespace {

using Steady = std::chrono::steady_clock;

// Only the lower bound is checked: a sleep may always last longer.
TEST(SleepFor, ReturnsAtOnceForNothingAndNeverBeforeItsTime) {
  platform::SleepFor(std::chrono::microseconds(0));
  platform::SleepFor(std::chrono::microseconds(-5));
  // 999999 carries into the seconds for nearly every starting fraction of a
  // second, 1000001 adds a whole second.
  for (const int64_t us : {1, 50, 999, 1000, 1001, 15000, 999999, 1000001}) {
    const auto start = Steady::now();
    platform::SleepFor(std::chrono::microseconds(us));
    EXPECT_GE(Steady::now() - start, std::chrono::microseconds(us)) << us;
  }
}

// Each thread stores the numbers 1..n into its own word, each followed by a
// barrier and a load of the other's word; a thread starts its step i once the
// other has stored i - 1, so the two run their steps side by side. With a full barrier no load passes
// the store before it, so the loads agree with one order of all the steps:
// when the first thread's load after its store i missed the other's store j
// (it read less than j), the other's load after its store j comes after the
// store i and reads at least i. Without the barrier the processor lets loads
// pass stores and both miss.
TEST(SyncMemory, NoLoadPassesAnEarlierStore) {
  platform::MaybeYield();  // with nothing else to run, it returns
  constexpr uint32_t kSteps = 500000;
  std::atomic<uint32_t> word[2] = {0, 0};
  std::vector<uint32_t> seen[2] = {std::vector<uint32_t>(kSteps + 2), std::vector<uint32_t>(kSteps + 2)};
  std::atomic<uint32_t> ready{0};
  auto run = [&](int me) {
    ready.fetch_add(1);
    while (ready.load() != 2) platform::MaybeYield();
    for (uint32_t i = 1; i <= kSteps; ++i) {
      for (uint32_t spins = 0; word[1 - me].load(std::memory_order_relaxed) + 1 < i; ++spins) {
        if (spins > 1000) platform::MaybeYield();  // one processor: let the other run
      }
      word[me].store(i, std::memory_order_relaxed);
      platform::SyncMemory();
      seen[me][i] = word[1 - me].load(std::memory_order_relaxed);
    }
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  // Loads of one word never go back, so for the other's step j the first
  // thread's earliest step i past what j saw is the one to check.
  uint32_t missed = 0;
  for (uint32_t j = 1; j <= kSteps; ++j) {
    const uint32_t i = seen[1][j] + 1;
    if (i <= kSteps && seen[0][i] < j) ++missed;
  }
  EXPECT_EQ(missed, 0u);
}

}  // namespace
}  // namespace qel
