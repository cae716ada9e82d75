// What the session's activation, transitions, cine steps, messages and
// spawns ask of the areas around them: every routine named at a guest
// address is bound, the least forms do nothing and answer 0, and the float
// array assignment that rebuilds instance tables copies its source.
#include <gtest/gtest.h>

#include "guest/script/flow/session.h"
#include "guest/script/tests/object_world.h"
#include "guest/input/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {


class SessionFlowCalleesTest : public testing::ObjectWorldTest {};

TEST_F(SessionFlowCalleesTest, LeastFormsAreBoundAndAnswerNone) {
  constexpr u32 kLeastForms[] = {
      AddressOf(guest::script::routine::GameSessionBuild), AddressOf(guest::script::routine::SyncSessionObjects),
      AddressOf(guest::script::routine::StepCine),
  };
  const u32 scratch = env.Alloc(256);
  for (const u32 address : kLeastForms) {
    SCOPED_TRACE(::testing::Message() << std::hex << address);
    ASSERT_NE(env.LinkedBody(address), nullptr);
    ctx.r3.u64 = 0x1234;
    EXPECT_EQ(env.Call<u32>(address, scratch, scratch + 64, scratch + 128, 1u, 0u), 0u);
  }
  for (u32 i = 0; i < 256; i += 4) EXPECT_EQ(g.Read<u32>(scratch + i), 0u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(SessionFlowCalleesTest, FloatArrayAssignCopiesASourceOfTheSameCount) {
  ASSERT_NE(env.LinkedBody(AddressOf(guest::input::routine::FloatArrayAssign)), nullptr);
  const u32 source = Counted({0x3F800000, 0x40000000, 0xC0400000});
  const u32 destination = Counted({0, 0, 0});
  const u32 members = env.Alloc(8);
  g.Write<u32>(members, destination);
  g.Write<u32>(members + 4, source);
  env.Call(AddressOf(guest::input::routine::FloatArrayAssign), members, members + 4);
  EXPECT_EQ(g.Read<u32>(members), destination);
  EXPECT_EQ(g.Read<float>(destination), 1.0f);
  EXPECT_EQ(g.Read<float>(destination + 4), 2.0f);
  EXPECT_EQ(g.Read<float>(destination + 8), -3.0f);
}

}  // namespace
}  // namespace corvale::guest::script
