/*
 * Calls title routines by guest address in an otherwise empty world and checks that they are
 * bound, answer without a trap, and count interruptions down to a single call on the stopwatch.
 */
#include <gtest/gtest.h>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

class GameAppRoutinesTest : public GuestTest {};

TEST_F(GameAppRoutinesTest, EveryEntryIsBoundAndAnIdleWorldGetsItsAnswer) {
  env.PutTitle<float>(0x82000A0C, -0.5f);
  struct Entry {
    u32 address;
    u32 answer;
  };
  const Entry entries[] = {
      {0x820BA280, 0}, {0x820BEA68, 0}, {0x821056B8, 0},
      {0x82110000, 0}, {0x821101A8, 0}, {0x820D85A0, 0}, {0x820B96D0, 0},
  };
  for (const Entry& e : entries) {
    ASSERT_NE(env.LinkedBody(e.address), nullptr) << std::hex << e.address;
    EXPECT_EQ(env.Call<u32>(e.address, 0u, 0u, 0u), e.answer) << std::hex << e.address;
  }
  // The same entry answers through two registers: 0 as an integer above, and the title's constant
  // as a float here.
  EXPECT_EQ(env.Call<float>(0x820BEA68, 0u), -0.5f);
  const u32 out = env.Alloc(4);
  g.Write<u32>(out, 99);
  env.Call(0x820BE960, out, 0u);
  EXPECT_EQ(g.Read<u32>(out), 0u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(GameAppRoutinesTest, TheLastDroppedInterruptionResumesTheStopwatch) {
  FakeFunction& mark = env.FakeAt(0x820A2CF8);
  // Two interruptions are pending, so the first drop with a stopwatch present only lowers the
  // count, and the second one reaches 0 and makes the call.
  g.Write<s32>(0x8244DDB4, 2);
  env.Call(0x820BA280);
  EXPECT_EQ(g.Read<s32>(0x8244DDB4), 2) << "no stopwatch: nothing changes";
  g.Write<u32>(0x8244DDA8, 0x40001000);
  env.Call(0x820BA280);
  EXPECT_EQ(g.Read<s32>(0x8244DDB4), 1);
  EXPECT_TRUE(mark.calls().empty());
  env.Call(0x820BA280);
  EXPECT_EQ(g.Read<s32>(0x8244DDB4), 0);
  ASSERT_EQ(mark.calls().size(), 1u);
  EXPECT_EQ(mark.calls()[0].r[0], 0x40001000u);
}

}  // namespace
}  // namespace corvale::guest::render
