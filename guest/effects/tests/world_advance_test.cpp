// The physics world's advance: when it runs at all, the sub-step time and
// count, the step stamp that skips 0, the thirteen phases in order with their
// arguments, the finishing pass, and the track values with their clamp.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kSetVtable = 0x823FE000;

class WorldAdvanceTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    world = Zeroed(64);
    buffer = Zeroed(1312048);
    g.Write<u32>(world + 44, buffer);
    g.Write<u8>(world + 40, 1);
    g.Write<u32>(world + 4, 0x44);
    g.Write<u32>(world + 8, 0x88);
    struct Phase {
      u32 address;
      const char* name;
    };
    const Phase phases[] = {
        {AddressOf(objects::routine::PhysicsWorldStepEntitiesD), "slot 62"},
        {AddressOf(routine::WakeQueuedBoxes), "wake boxes"},
        {AddressOf(objects::routine::PhysicsWorldStepEntitiesA), "slot 53"},
        {AddressOf(render::routine::CollisionWorldStepPairs), "broad phase"},
        {AddressOf(render::routine::StepObjectRing), "object ring"},
        {AddressOf(objects::routine::PhysicsWorldStepEntitiesG), "slot 54"},
        {AddressOf(objects::routine::PhysicsWorldStepEntitiesB), "slot 65"},
        {AddressOf(world::routine::SolveConstraintPool), "step buffer"},
        {AddressOf(routine::BodySetPoseKeyBody), "track values"},  // one set in the track ring
        {AddressOf(objects::routine::PhysicsWorldStepEntitiesC), "slot 78"},
        {AddressOf(objects::routine::PhysicsWorldStepEntitiesF), "slots 47 and 51"},
        {AddressOf(objects::routine::PhysicsWorldStepEntitiesE), "slot 52"},
        {AddressOf(objects::routine::PhysicsWorldNotifyRestingGroups), "flag pass"},
    };
    for (const Phase& p : phases) {
      const std::string name = p.name;
      FakeFunction& fake = env.FakeAt(p.address, name).Does([this, name](PPCContext& c, u8*) {
        order.push_back(name);
        f1.push_back(static_cast<float>(c.f[1]));
        if (name == "slot 62") {
          EXPECT_EQ(g.Read<u32>(buffer), 0u);
          EXPECT_EQ(g.Read<u32>(buffer + 1312044), 0u);
          g.Write<u32>(buffer, 1);
          g.Write<u32>(buffer + 1312044, 1);
        }
      });
      fakes.push_back(&fake);
    }
    finish = &env.FakeAt(AddressOf(routine::BodyWorldUpdateGroupBodies), "finish");
    // One body set in the track ring, kept out of the track value by slot 66.
    set = Zeroed(2100);
    g.Write<u32>(set, kSetVtable);
    g.Write<u32>(set + 2080, set);
    g.Write<u32>(world + 20, set);
    env.PutTitle<u32>(kSetVtable + 4 * 66, env.AddFake("slot 66").Returns(1).address());
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }

  u32 world = 0, buffer = 0, set = 0;
  std::vector<std::string> order;
  std::vector<float> f1;
  std::vector<FakeFunction*> fakes;
  FakeFunction* finish = nullptr;
};

TEST_F(WorldAdvanceTest, SubStepsRunThePhasesInOrderWithAStampThatSkipsZero) {
  // dt = single(single(C * 7) / 3) with C chosen so that the product rounds.
  const float c = std::bit_cast<float>(0x3F800001u);
  env.PutTitle<float>(core::title::kTickScale, c);
  const float dt = static_cast<float>(c * 7.0f) / 3.0f;
  ASSERT_NE(std::bit_cast<u32>(dt), std::bit_cast<u32>(static_cast<float>(static_cast<double>(c) * 7.0 / 3.0)));
  g.Write<s32>(world, 3);
  g.Write<u16>(render::title::kFrameCounter, 0xFFFE);
  env.Call(AddressOf(routine::PhysicsWorldAdvance), world, 7u);
  ASSERT_EQ(order.size(), 3u * 13u);
  const std::vector<std::string> first(order.begin(), order.begin() + 13);
  EXPECT_EQ(first, (std::vector<std::string>{"slot 62", "wake boxes", "slot 53", "broad phase", "object ring", "slot 54",
                                             "slot 65", "step buffer", "track values", "slot 78", "slots 47 and 51",
                                             "slot 52", "flag pass"}));
  for (const size_t i : {0u, 2u, 3u, 4u, 5u, 6u, 9u, 10u, 11u}) {
    EXPECT_EQ(std::bit_cast<u32>(f1[i]), std::bit_cast<u32>(dt)) << order[i];
  }
  EXPECT_EQ(fakes[2]->calls()[0].r[1], buffer);
  EXPECT_EQ(fakes[3]->calls()[0].r[1], buffer);
  EXPECT_EQ(fakes[7]->calls()[0].r[0], buffer);
  EXPECT_EQ(fakes[7]->calls()[0].r[1], 0x44u);
  EXPECT_EQ(fakes[7]->calls()[0].r[2], 0x88u);
  EXPECT_EQ(fakes[8]->calls()[0].r[0], set);
  EXPECT_EQ(g.Read<u16>(render::title::kFrameCounter), 2u) << "0xFFFE, 0xFFFF, then 1, 2";
  EXPECT_EQ(g.Read<u8>(world + 41), 0u);
  ASSERT_EQ(finish->calls().size(), 1u);
  EXPECT_EQ(finish->calls()[0].r[0], world);
}

TEST_F(WorldAdvanceTest, TheAdvanceRunsOnlyForAnEnabledWorldWithSomethingToMove) {
  env.PutTitle<float>(core::title::kTickScale, 1.0f);
  g.Write<s32>(world, 2);
  g.Write<u8>(world + 40, 0);
  env.Call(AddressOf(routine::PhysicsWorldAdvance), world, 1u);
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(finish->calls().empty());
  // Empty rings and a broad phase with nothing: nothing at all.
  g.Write<u8>(world + 40, 1);
  g.Write<u32>(world + 20, 0);
  const u32 bp = Zeroed(16);
  g.Write<u32>(world + 28, bp);
  env.Call(AddressOf(routine::PhysicsWorldAdvance), world, 1u);
  EXPECT_TRUE(finish->calls().empty());
  // Something in the broad phase but no sub-steps: only the finishing pass.
  g.Write<u32>(bp, 1);
  g.Write<s32>(world, 0);
  g.Write<u8>(world + 41, 1);
  env.Call(AddressOf(routine::PhysicsWorldAdvance), world, 1u);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(g.Read<u8>(world + 41), 0u);
  EXPECT_EQ(finish->calls().size(), 1u);
  // No world yet (the global context before the scene record exists): the
  // words at address 0 are never read as one, whatever they hold.
  for (u32 at = 0; at < 48; at += 4) g.Write<u32>(at, 0x3F800000);
  env.Call(AddressOf(routine::PhysicsWorldAdvance), 0u, 1u);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(finish->calls().size(), 1u);
}

TEST_F(WorldAdvanceTest, TrackValuesAreTheKeySpeedAlongTheAxisClamped) {
  env.PutTitle<u32>(kSetVtable + 4 * 66, env.AddFake("slot 66").Returns(0).address());
  const u32 link = Zeroed(192), record = Zeroed(288);
  g.Write<u32>(link + 36, record);
  env.PutTitle<u32>(kSetVtable + 4 * 55, env.AddFake("slot 55").Returns(link).address());
  g.Write<s32>(set + 2068, 0);
  g.Write<float>(set + 1888, 1.0f);  // axis x
  g.Write<float>(record + 128 + 4, 100.0f);  // across the axis: no part of the speed
  struct Case {
    float k, a, b, speed, expected;
  };
  for (const Case c : {Case{0.0f, 2.0f, 0.0f, 5.0f, 2.0f}, Case{0.0f, 2.0f, 0.0f, -3.0f, 0.0f},
                       Case{0.0f, 2.0f, 1.75f, 1.5f, 1.75f}, Case{1.0f, -2.0f, 0.0f, -5.0f, -2.0f},
                       Case{1.0f, -2.0f, 0.0f, 2.5f, 1.0f}, Case{1.0f, -2.0f, 0.0f, 1.0f, -1.0f}}) {
    SCOPED_TRACE(::testing::Message() << "K " << c.k << " A " << c.a << " B " << c.b << " speed " << c.speed);
    env.PutTitle<float>(core::title::kFloatZero, c.k);
    g.Write<float>(set + 1960, c.a);
    g.Write<float>(set + 1964, c.b);
    g.Write<float>(record + 128, c.speed);
    env.Call(AddressOf(routine::PhysicsWorldUpdateTrackValues), world, 0.5f);
    EXPECT_EQ(g.Read<float>(set + 1952), c.expected);
  }
  // x = single(single(d - B) + A): d - B = 1 - 2^-25 rounds to 1, so x is 0
  // and clamps to K; unrounded it would be -2^-25 and pass unclamped.
  env.PutTitle<float>(core::title::kFloatZero, 5.0f);
  const float a = -1.0f, b = std::bit_cast<float>(0x33000000u), d = 1.0f;
  g.Write<float>(set + 1960, a);
  g.Write<float>(set + 1964, b);
  g.Write<float>(record + 128, d);
  ASSERT_EQ(static_cast<float>(d - b) + a, 0.0f);
  ASSERT_LT(static_cast<float>(static_cast<double>(d) - b + a), 0.0f);
  env.Call(AddressOf(routine::PhysicsWorldUpdateTrackValues), world, 0.5f);
  EXPECT_EQ(g.Read<float>(set + 1952), 5.0f);
}

}  // namespace
}  // namespace corvale::guest::effects
