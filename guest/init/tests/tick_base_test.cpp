/*
 * Checks the stored counter and the tick period that InitTickBase derives, with the counter faked
 * to a fixed value and doubles passed through guest memory as 64-bit patterns.
 */
#include <gtest/gtest.h>

#include <bit>

#include "guest/init/tick_base.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/frame_end.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/init/title_data.h"

namespace corvale::guest::init {
namespace {

using guest::testing::GuestTest;

class TickBaseTest : public GuestTest {
 protected:
  void SetUp() override {
    // r3 carries the guest address that receives the counter.
    env.FakeAt(AddressOf(guest::console::routine::QueryPerformanceCounter)).Does([](PPCContext& c, u8* b) {
      Guest(c, b).Write<u64>(c.r3.u32, 0x0000000123456789ull);
    });
  }
  double Period() { return std::bit_cast<double>(g.Read<u64>(guest::core::title::kTickPeriod)); }
};

TEST_F(TickBaseTest, PeriodIsTheTitleConstantOverTheFrequencyAndTheCounterIsTaken) {
  env.PutTitle<u64>(guest::core::title::kTickPeriodScale, std::bit_cast<u64>(1.0));
  InitTickBase(g, 50'000'000);
  EXPECT_EQ(g.Read<u64>(guest::init::title::kStartupTickCount), 0x0000000123456789ull);
  EXPECT_EQ(Period(), 1.0 / 50'000'000.0);
  // A frequency past 2^53 converts as an unsigned 64-bit value, rounded once.
  env.PutTitle<u64>(guest::core::title::kTickPeriodScale, std::bit_cast<u64>(3.0));
  // 2^64 - 1 has no exact double and rounds to 2^64, the divisor expected below; converted as a
  // signed value it would be -1 and the period -3.0.
  InitTickBase(g, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(Period(), 3.0 / 18446744073709551616.0);
  InitTickBase(g, 0);
  EXPECT_EQ(Period(), 0.0);
}

}  // namespace
}  // namespace corvale::guest::init
