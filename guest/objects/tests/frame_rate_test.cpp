/*
 * Runs ApplyFrameRate on a record for several selectors and timebase frequencies, and checks the
 * two globals it sets: the ticks in a frame and the frame period, copied from one of two title
 * constants.
 */
#include <gtest/gtest.h>

#include <bit>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/frame_rate.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

using FrameRateTest = testing::GuestTest;

TEST_F(FrameRateTest, TheRateSelectorChoosesTicksPerFrameAndThePeriod) {
  const u64 period30 = std::bit_cast<u64>(1.0 / 30);
  // A NaN with a payload shows that the period's bits are copied unchanged.
  const u64 period60 = 0x7FF8000000012345;
  env.PutTitle<u64>(guest::objects::title::kFramePeriod30, period30);
  env.PutTitle<u64>(guest::objects::title::kFramePeriod60, period60);
  struct Case {
    u32 selector;
    s32 frequency;
    u32 ticks;
    u64 period;
  };
  // 50,000,000 / 60 is 833,333.3 and 50,000,000 / 30 is 1,666,666.7, and both lose their fraction.
  // -61 / 30 is about -2.03 and gives -2, where rounding down would give -3.
  const Case cases[] = {
      {1, 50'000'000, 833'333, period60},
      {0, 50'000'000, 1'666'666, period30},
      {2, 50'000'000, 1'666'666, period30},         // anything but 1 is 30
      {1, 49'999'999, 833'333, period60},           // truncated, not rounded
      {0, -61, static_cast<u32>(-2), period30},     // signed, toward zero
  };
  const u32 record = env.Alloc(sizeof(FrameRateRecord));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    // The frequency is rewritten for each case because the tick count is derived from it at the
    // call.
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, c.frequency);
    g[Ptr<FrameRateRecord>(record)].rate_selector = c.selector;
    g.Call(guest::objects::routine::ApplyFrameRate, record);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kTicksPerFrame), c.ticks);
    EXPECT_EQ(g.Read<u64>(guest::core::title::kFramePeriod), c.period);
    EXPECT_EQ(g[Ptr<FrameRateRecord>(record)].rate_selector, c.selector) << "the record is only read";
  }
}

}  // namespace
}  // namespace corvale::guest::objects
