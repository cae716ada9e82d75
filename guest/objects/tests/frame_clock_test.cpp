/*
 * Checks the frame stopwatch and the frame callback setter with a performance counter that moves
 * only when a test sets it. The fixture swaps in the scripted counter and writes a tick period and
 * a unit rate that make 50,000 ticks one unit. Tests then set the time, take deltas or marks, and
 * read the stopwatch's words: a 64-bit start at offset 0 and a 32-bit count of units already
 * reported at offset 8.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "guest/console/platform.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects_engine.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

// The scripted performance counter: 50,000 ticks a time unit (a millisecond).
u64 g_counter = 0;
u64 ScriptedCounter() { return g_counter; }
// Nonzero, so a stopwatch started here differs from a freshly installed one, whose start word is
// 0.
constexpr u64 kOrigin = 7'000'000'000;
void At(double milliseconds) { g_counter = kOrigin + static_cast<u64>(milliseconds * 50'000); }

class FrameClockTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    previous_ = console::SetPerformanceCounterSource(&ScriptedCounter);
    env.PutTitle<s32>(title::kTimeUnitsPerSecond, 1000);
    g.Write<u64>(guest::core::title::kTickPeriod, std::bit_cast<u64>(1.0 / 50'000'000));
  }
  // The counter source outlives the fixture, so the earlier one has to be put back for whatever
  // runs next.
  void TearDown() override { console::SetPerformanceCounterSource(previous_); }

  u32 Delta(u32 stopwatch) {
    const u32 out = env.Alloc(4);
    // The filler shows that a delta of 0 was really written and not just left over.
    g.Write<u32>(out, 0xDEAD);
    env.Call(AddressOf(guest::objects::routine::FrameStopwatchTakeDelta), out, stopwatch);
    return g.Read<u32>(out);
  }

  console::CounterSource previous_ = nullptr;
};

TEST_F(FrameClockTest, DeltasAddUpToTheUnitsSinceTheFirstReadingAndAMarkMovesTheBase) {
  const u32 stopwatch = env.Alloc(16) + 4;  // any word boundary
  // Old contents in both fields, so that the zeros after the install prove it cleared them.
  g.Write<u64>(stopwatch, 0x1234);
  g.Write<u32>(stopwatch + 8, 77);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FrameStopwatchInstall), stopwatch), stopwatch);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCurrentStopwatch), stopwatch);
  EXPECT_EQ(g.Read<u64>(stopwatch), 0u);
  EXPECT_EQ(g.Read<u32>(stopwatch + 8), 0u);

  At(0);
  EXPECT_EQ(Delta(stopwatch), 0u) << "the first reading starts the stopwatch";
  EXPECT_EQ(g.Read<u64>(stopwatch), kOrigin);
  At(3.2);
  EXPECT_EQ(Delta(stopwatch), 3u);
  At(3.7);
  EXPECT_EQ(Delta(stopwatch), 0u) << "two readings inside one unit";
  At(4.2);
  EXPECT_EQ(Delta(stopwatch), 1u) << "the unit is counted by the later reading: 3 + 0 + 1 = 4";

  At(10.2);
  env.Call(AddressOf(guest::objects::routine::FrameStopwatchMark), stopwatch);
  EXPECT_EQ(g.Read<u32>(stopwatch + 8), 10u);
  // 12 units since the start less the 10 stored by the mark leave 2. Without the mark the delta
  // would be 12 - 4 = 8.
  At(12.2);
  EXPECT_EQ(Delta(stopwatch), 2u) << "counted from the mark";
  EXPECT_EQ(g.Read<u64>(stopwatch), kOrigin) << "the start stays";
}

TEST_F(FrameClockTest, SecondsTheUnitRateAndTheirProductRoundToSingle) {
  // Each row's units change when one rounding is left out: the seconds
  // (ticks x period), the units per second (above 2^24), the product.
  const struct {
    // The period is given as the bits of a double, which fixes its value exactly.
    u64 ticks, period;
    // Singles of this size cannot hold every integer: 48849161 becomes 48849160, since their
    // spacing there is 4.
    s32 units_per_second;
    u32 units;
  } rows[] = {{20382225, 0x3E629E8A3E8F7B5E, 48849161, 34530436},
              {38757301, 0x3E552E9A352CBC0A, 21949651, 16782208},
              {52510141, 0x3E608A04E50CB356, 46591262, 75368640}};
  const u32 stopwatch = env.Alloc(16);
  for (const auto& row : rows) {
    env.PutTitle<s32>(title::kTimeUnitsPerSecond, row.units_per_second);
    g.Write<u64>(guest::core::title::kTickPeriod, row.period);
    // Installing clears the start, so each row begins with a fresh first reading at kOrigin.
    env.Call<u32>(AddressOf(guest::objects::routine::FrameStopwatchInstall), stopwatch);
    g_counter = kOrigin;
    EXPECT_EQ(Delta(stopwatch), 0u);
    g_counter = kOrigin + row.ticks;
    EXPECT_EQ(Delta(stopwatch), row.units) << row.ticks;
  }
}

TEST_F(FrameClockTest, AMarkBeforeAnyReadingStartsTheStopwatch) {
  const u32 stopwatch = env.Alloc(16);
  env.Call(AddressOf(guest::objects::routine::FrameStopwatchInstall), stopwatch);
  At(5);
  env.Call(AddressOf(guest::objects::routine::FrameStopwatchMark), stopwatch);
  // 5 units of 50,000 ticks are 250,000. The mark itself becomes the start, so the reading at 6.5
  // is 1.5 units later and reports 1.
  EXPECT_EQ(g.Read<u64>(stopwatch), kOrigin + 250'000);
  EXPECT_EQ(g.Read<u32>(stopwatch + 8), 0u);
  At(6.5);
  EXPECT_EQ(Delta(stopwatch), 1u);
}

TEST_F(FrameClockTest, TheFrameCallbackIsStoredAndRemoved) {
  env.Call(AddressOf(guest::objects::routine::SetFrameCallback), 0x82123450u, 0x40000010u);
  EXPECT_EQ(g.Read<u32>(guest::objects::title::kFrameCallback), 0x82123450u);
  EXPECT_EQ(g.Read<u32>(guest::objects::title::kFrameCallbackContext), 0x40000010u);
  env.Call(AddressOf(guest::objects::routine::SetFrameCallback), 0u, 0u);
  EXPECT_EQ(g.Read<u32>(guest::objects::title::kFrameCallback), 0u);
}

}  // namespace
}  // namespace corvale::guest::objects
