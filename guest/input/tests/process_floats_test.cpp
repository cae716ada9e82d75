/*
 * Checks that the listed guest address has a linked body, and that calling it with four zero
 * arguments returns -1 and records no trap.
 */
#include <gtest/gtest.h>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::input {
namespace {

using guest::testing::GuestTest;

class ProcessFloatsTest : public GuestTest {};

TEST_F(ProcessFloatsTest, EveryEntryIsBoundAndAnswersNothingDone) {
  struct Entry {
    u32 address;
    s32 answer;
  };
  for (const Entry e : {Entry{0x820F1F28, -1}}) {
    // Asserted, so an unbound address is never called.
    ASSERT_NE(env.LinkedBody(e.address), nullptr) << std::hex << e.address;
    EXPECT_EQ(env.Call<s32>(e.address, 0u, 0u, 0u, 0u), e.answer) << std::hex << e.address;
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::input
