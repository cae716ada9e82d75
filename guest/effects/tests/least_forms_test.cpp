/*
 * Calls the routine linked at one guest address with five zero arguments and expects a linked
 * body, an answer of 0 and no recorded trap.
 */
#include <gtest/gtest.h>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::GuestTest;

class LeastFormsTest : public GuestTest {};

TEST_F(LeastFormsTest, EveryEntryIsBoundAndDoesNothing) {
  for (const u32 address : {0x82123E88u}) {
    ASSERT_NE(env.LinkedBody(address), nullptr) << std::hex << address;
    EXPECT_EQ(env.Call<u32>(address, 0u, 0u, 0u, 0u, 0u), 0u);
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::effects
