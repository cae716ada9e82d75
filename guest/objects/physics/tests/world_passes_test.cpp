/*
 * Runs the world's passes over rings of entities and checks which virtual slots get called, with
 * which arguments, and which entities are told that they rest. The step passes are compared with a
 * table of expected slots. The group tests build bodies and contacts, run the notifying pass and
 * read back the notified entities and bit 0 at entity + 1904, which marks an entity as collected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "guest/objects/physics/tests/entity_fixture.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects::physics {
namespace {

using WorldPassTest = testing::EntityTest;

TEST_F(WorldPassTest, PassesVisitEveryEntityOnceWithTheTimeStep) {
  struct Pass {
    const char* name;
    u32 address;
    bool pool;
    std::vector<u32> slots;
  };
  // The flag says whether a pass takes an extra word ahead of the time step. Passes F and G call
  // two slots for each entity.
  const Pass passes[] = {
      {"A", AddressOf(guest::objects::routine::PhysicsWorldStepEntitiesA), true, {53}}, {"B", AddressOf(guest::objects::routine::PhysicsWorldStepEntitiesB), true, {65}},
      {"C", AddressOf(guest::objects::routine::PhysicsWorldStepEntitiesC), false, {78}}, {"D", AddressOf(guest::objects::routine::PhysicsWorldStepEntitiesD), false, {62}},
      {"E", AddressOf(guest::objects::routine::PhysicsWorldStepEntitiesE), false, {52}}, {"F", AddressOf(guest::objects::routine::PhysicsWorldStepEntitiesF), false, {47, 51}},
      {"G", AddressOf(guest::objects::routine::PhysicsWorldStepEntitiesG), false, {45, 54}},
  };
  // Slot 45 gets this world value as its second float.
  g.Write<float>(world + 24, 0.75f);
  // A slot that changes its float argument does not change what the next call gets.
  slots[47]->Does([](PPCContext& ctx, u8*) { ctx.f[1] = 99.0; });
  slots[45]->Does([](PPCContext& ctx, u8*) { ctx.f[1] = 99.0; });
  for (const u32 n : {0u, 1u, 3u}) {
    const auto entities = Ring(n);
    for (const Pass& p : passes) {
      SCOPED_TRACE(::testing::Message() << "pass " << p.name << ", ring of " << n);
      std::map<u32, size_t> before;
      // Recorded calls pile up across passes and ring sizes, so each check counts from here.
      for (u32 s : kStepSlots) before[s] = slots[s]->calls().size();
      if (p.pool) {
        env.Call(p.address, world, 0x1234u, 0.125f);
      } else {
        env.Call(p.address, world, 0.125f);
      }
      for (u32 s : kStepSlots) {
        const bool called = std::find(p.slots.begin(), p.slots.end(), s) != p.slots.end();
        const auto& calls = slots[s]->calls();
        // Slots outside the pass's list must stay silent, and an empty ring calls nothing.
        ASSERT_EQ(calls.size() - before[s], called ? n : 0u) << "slot " << s;
        for (u32 i = 0; i < (called ? n : 0u); ++i) {
          const auto& call = calls[before[s] + i];
          EXPECT_EQ(call.r[0], entities[i]);
          if (s == 47) continue;  // no float argument
          EXPECT_EQ(call.f[0], 0.125) << "slot " << s;
          if (p.pool) {
            EXPECT_EQ(call.r[1], 0x1234u);
          }
          if (s == 45) {
            EXPECT_EQ(call.f[1], 0.75);
          }
        }
      }
    }
  }
}

TEST_F(WorldPassTest, RestingGroupsFollowMovingContactsWithPoints) {
  const auto e = Ring(7);
  // 0: only a static body: a group of one, notified.
  AddBody(e[0], 0x0);
  // 1 and 2 share a contact with points; 2 is exempt (0x40) although awake.
  const u32 b1 = AddBody(e[1], 0x2), b2 = AddBody(e[2], 0x1042);
  Contact(b1, b2);
  // 3 and 4 share a contact without points: separate groups; 4 is awake.
  const u32 b3 = AddBody(e[3], 0x2), b4 = AddBody(e[4], 0x1002);
  Contact(b3, b4, 0);
  // 5 and 6 touch only through a static body of 0: separate; 6 has not rested long enough.
  const u32 b5 = AddBody(e[5], 0x2), b6 = AddBody(e[6], 0x2, 4, 5), s = AddBody(e[0], 0x0);
  Contact(s, b5);
  // The static body is first in one contact and second in the other, so neither side may join the
  // groups.
  Contact(b6, s);
  env.Call(AddressOf(guest::objects::routine::PhysicsWorldNotifyRestingGroups), world);
  // 4 is awake and 6 too recent, so both are missing. 3 and 5 would be missing too if a contact
  // without points or a static body joined groups.
  EXPECT_EQ(Notified(), (std::vector<u32>{e[0], e[1], e[2], e[3], e[5]}));
  // Entities that were not notified are marked as well.
  for (u32 entity : e) EXPECT_EQ(g.Read<u16>(entity + 1904) & 1, 1);
}

TEST_F(WorldPassTest, AwakeBodyKeepsItsWholeGroupAwake) {
  const auto e = Ring(3);
  const u32 b0 = AddBody(e[0], 0x2), b1 = AddBody(e[1], 0x2), b2 = AddBody(e[2], 0x1002);
  Contact(b0, b1);
  // From 0 the search reaches 2 through 1, following this contact from its second body to its
  // first.
  Contact(b2, b1);
  env.Call(AddressOf(guest::objects::routine::PhysicsWorldNotifyRestingGroups), world);
  EXPECT_TRUE(Notified().empty());
}

TEST_F(WorldPassTest, LongChainIsCollectedWithoutRecursionAndNotNotified) {
  const auto e = Ring(1100);
  std::vector<u32> bodies;
  for (u32 entity : e) bodies.push_back(AddBody(entity, 0x2));
  for (u32 i = 0; i + 1 < e.size(); ++i) Contact(bodies[i], bodies[i + 1]);
  // Room for 1024 entity addresses, then the count at 4096 and the resting flag at 4100. The flag
  // starts as 1 because collecting clears it when the group cannot rest.
  const u32 locals = env.Alloc(4 * 1024 + 8);
  g.Write<u8>(locals + 4100, 1);
  env.Call(AddressOf(guest::objects::routine::PhysicsWorldCollectGroup), world, e[0], locals + 4096, locals, locals + 4100);
  EXPECT_EQ(g.Read<s32>(locals + 4096), 1024);
  EXPECT_EQ(g.Read<u8>(locals + 4100), 0) << "an overfull group does not rest";
  for (u32 i = 0; i < 1024; ++i) ASSERT_EQ(g.Read<u32>(locals + 4 * i), e[i]) << "depth-first order";
  // The last 76 entities do not fit in the list but still get their mark, so they cannot start a
  // group of their own.
  for (u32 entity : e) ASSERT_EQ(g.Read<u16>(entity + 1904) & 1, 1) << "the whole chain is marked";
  // Wipes the marks of the direct call, so the full pass meets an uncollected chain.
  for (u32 entity : e) g.Write<u16>(entity + 1904, 0);
  env.Call(AddressOf(guest::objects::routine::PhysicsWorldNotifyRestingGroups), world);
  EXPECT_TRUE(Notified().empty());
}

TEST_F(WorldPassTest, OnlyTheFirst1024EntitiesStartGroups) {
  // Without bodies or contacts each entity is a resting group of one. The last 6 of 1030 are
  // neither notified nor marked.
  const auto e = Ring(1030);
  env.Call(AddressOf(guest::objects::routine::PhysicsWorldNotifyRestingGroups), world);
  const auto notified = Notified();
  EXPECT_EQ(notified.size(), 1024u);
  EXPECT_EQ(g.Read<u16>(e[1024] + 1904), 0);
}

}  // namespace
}  // namespace corvale::guest::objects::physics
