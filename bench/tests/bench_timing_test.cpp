#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/bench_timing.h"

namespace corvale::bench {
namespace {

// The median's interval holds the blocks' medians too: a stretch of load
// over the first sixth of the trials, which the order statistics of all the
// trials hide, widens it to that stretch's median; too few trials for six
// blocks of two keep the order statistics alone.
TEST(BenchSpread, TheMediansIntervalHoldsEveryBlocksMedian) {
  // 36 trials, six blocks of six: twenty of 1.0, ten of 1.1 and six of 2.0.
  // The order statistics of all of them put the median (1.0) between 1.0
  // and 1.1, however they lie.
  const std::vector<double> calm = {1.0, 1.0, 1.1, 1.0, 1.0, 1.1};
  std::vector<double> loaded_first(6, 2.0);
  for (int block = 0; block < 5; ++block) loaded_first.insert(loaded_first.end(), calm.begin(), calm.end());
  std::vector<double> spread_out;
  for (int block = 0; block < 6; ++block) {
    const std::vector<double> some = {2.0, 1.0, 1.0, 1.0, 1.1, 1.1}, fewer = {2.0, 1.0, 1.0, 1.0, 1.0, 1.1};
    const std::vector<double>& b = block < 4 ? some : fewer;
    spread_out.insert(spread_out.end(), b.begin(), b.end());
  }

  const Spread loaded = SpreadOf(loaded_first);
  EXPECT_EQ(loaded.median, 1.0);
  EXPECT_EQ(loaded.median_low, 1.0);
  EXPECT_EQ(loaded.median_high, 2.0);
  const Spread steady = SpreadOf(spread_out);
  EXPECT_EQ(steady.median, 1.0);
  EXPECT_EQ(steady.median_low, 1.0);
  EXPECT_EQ(steady.median_high, 1.1);

  const std::vector<double> few = {2.0, 2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  EXPECT_EQ(SpreadOf(few).median_high, 1.0);
}

// A placed loop has a copy for each place of a line, each starting a block
// of its own, and its rounds run them in turn: every place once before any
// place again.
struct PlacedPlace {
  template <int kAt>
  [[gnu::noinline, BENCH_TIMED_LOOP]] static int At() {
    PlaceCode<kAt>();
    return kAt;
  }
};
TEST(PlacedLoops, EachPlaceHasACopyOfItsOwnAndTheRoundsTakeThemInTurn) {
  static constexpr auto kCopies = PlacedCopies<PlacedPlace>();
  static_assert(kCopies.size() == kPlacements && kPlacements * kPlacementStep == 64);
  for (const auto copy : kCopies) EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 256, 0u);
  InTurn turns(kCopies);
  for (int round = 0; round < 2 * kPlacements; ++round) {
    EXPECT_EQ(turns.Next()(), (round % kPlacements) * kPlacementStep) << "round " << round;
  }
}

}  // namespace
}  // namespace corvale::bench
