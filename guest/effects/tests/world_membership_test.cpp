// A slotted node's membership of the physics world: the +40 tree kept in
// step with flag 0x0002, removal with and without waking, the world's notice
// to body sets and records, and the removal of the pair links tied to an
// object (5,000 of them).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;
using objects::physics::PhysicsWorld;

constexpr u32 kSetVtable = 0x823FEE00;

class WorldMembershipTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    world = Zeroed(sizeof(PhysicsWorld));
    bp = Zeroed(96);
    g.Write<u32>(world + 28, bp);
    g.Write<u8>(world + 40, 1);
    g.Write<u32>(core::title::kGlobalContext, world);
    node = Zeroed(512);
    records = Zeroed(2 * 288);
    g.Write<u32>(node + 468, records);
    g.Write<s32>(node + 472, 2);
    remove = &env.FakeAt(AddressOf(render::routine::KeyTreeFind), "tree remove");
    insert = &env.FakeAt(AddressOf(routine::CellTreeInsertNode), "tree insert");
    base_flags = &env.FakeAt(AddressOf(render::routine::SpatialNodeChangeFlags), "base flags").Does([this](PPCContext& c, u8*) {
      g.Write<u16>(c.r3.u32 + 200, static_cast<u16>((g.Read<u16>(c.r3.u32 + 200) | c.r4.u32) & ~c.r5.u32));
    });
    wake = &env.FakeAt(AddressOf(world::routine::MarkBodyRegionDirty), "wake");
    remove_body = &env.FakeAt(AddressOf(render::routine::SceneCellRemoveObject), "remove body");
    cast = &env.FakeAt(AddressOf(render::routine::Class29DynamicCast), "cast").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == tied ? tied : 0;
    });
    unlink = &env.FakeAt(AddressOf(objects::routine::EdgeRingRemove), "unlink");
    contacts = &env.FakeAt(AddressOf(objects::routine::BodyContactFreeAllPoints), "contacts");
    ring_remove = &env.FakeAt(AddressOf(objects::routine::ObjectRing6Remove), "ring remove");
    find = &env.FakeAt(AddressOf(world::routine::SortedTreeFind), "find").Does([](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 + 1; });
    erase = &env.FakeAt(AddressOf(routine::SortedTreeRemove), "erase");
    removed = &env.AddFake("set told");
    env.PutTitle<u32>(kSetVtable + 4 * 57, removed->address());
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  // A ring of `n` links at `head_word` (next +32), every `tie_every`-th tied to `tied`.
  std::vector<u32> Ring(u32 head_word, u32 n, u32 tie_every, u32 second) {
    std::vector<u32> links, mine;
    for (u32 i = 0; i < n; ++i) {
      const u32 l = Zeroed(80);
      g.Write<u32>(l + 16, 0x1000 + i);
      g.Write<u32>(l + 20, second);
      g.Write<u32>(l + 24, i % tie_every == 0 ? tied : 0x99);
      if (!links.empty()) g.Write<u32>(links.back() + 32, l);
      links.push_back(l);
      if (i % tie_every == 0) mine.push_back(l);
    }
    g.Write<u32>(links.back() + 32, links.front());
    g.Write<u32>(head_word, links.front());
    return mine;
  }

  u32 world = 0, bp = 0, node = 0, records = 0, tied = 0;
  FakeFunction *remove, *insert, *base_flags, *wake, *remove_body, *cast, *unlink, *contacts, *ring_remove, *find, *erase, *removed;
};

TEST_F(WorldMembershipTest, FlagChangesKeepTheTreeInStep) {
  env.Call(AddressOf(routine::SlottedNodeChangeFlags), node, 0x2u, 0u);
  ASSERT_EQ(insert->calls().size(), 1u);
  EXPECT_EQ(insert->calls()[0].r[0], bp + 40);
  EXPECT_EQ(g.Read<u32>(static_cast<u32>(insert->calls()[0].r[1])), node);
  EXPECT_EQ(insert->calls()[0].r[2], 1u);
  env.Call(AddressOf(routine::SlottedNodeChangeFlags), node, 0x12u, 0x1u);  // bit 0x2 unchanged
  EXPECT_EQ(insert->calls().size(), 1u);
  EXPECT_TRUE(remove->calls().empty());
  EXPECT_EQ(g.Read<u16>(node + 200), 0x12u);
  env.Call(AddressOf(routine::SlottedNodeChangeFlags), node, 0u, 0x2u);
  ASSERT_EQ(remove->calls().size(), 1u);
  EXPECT_EQ(remove->calls()[0].r[0], bp + 40);
  EXPECT_EQ(base_flags->calls().size(), 3u);
}

TEST_F(WorldMembershipTest, RemovalWakesOnlyWhenAskedAndMarksTheWorld) {
  tied = node;
  const u32 set = Zeroed(2048);
  g.Write<u32>(set, kSetVtable);
  g.Write<u32>(set + 1868, set);
  g.Write<u32>(world + 16, set);
  // Records of the world: +80 / +84 name objects, +152 their flags.
  g.Write<s32>(world + 48, 3);
  g.Write<u32>(world + 80 + 96 * 0, node);
  g.Write<u32>(world + 84 + 96 * 1, node);
  g.Write<u32>(world + 80 + 96 * 2, node);
  g.Write<u32>(world + 84 + 96 * 2, node);
  g.Write<u16>(node + 200, 0x2);
  env.Call(AddressOf(routine::SlottedNodeRemoveFromWorld), node, 0u);
  EXPECT_TRUE(wake->calls().empty());
  ASSERT_EQ(remove_body->calls().size(), 2u);
  EXPECT_EQ(remove_body->calls()[1].r[1], records + 288);
  EXPECT_EQ(remove->calls()[0].r[0], bp + 60);
  EXPECT_EQ(removed->calls().size(), 1u);
  EXPECT_EQ(removed->calls()[0].r[1], node);
  EXPECT_EQ(g.Read<u16>(world + 152), 0x4u);
  EXPECT_EQ(g.Read<u16>(world + 152 + 96), 0x8u);
  EXPECT_EQ(g.Read<u16>(world + 152 + 192), 0xCu);
  env.Call(AddressOf(routine::SlottedNodeRemoveFromWorld), node, 1u);
  EXPECT_EQ(wake->calls().size(), 2u);
  // A disabled world does nothing at all.
  g.Write<u8>(world + 40, 0);
  g.Write<u16>(world + 152, 0);
  env.Call(AddressOf(routine::PhysicsWorldNotifyRemoved), world, node);
  EXPECT_EQ(g.Read<u16>(world + 152), 0u);
  EXPECT_EQ(removed->calls().size(), 2u);
}

TEST_F(WorldMembershipTest, EveryLinkTiedToTheObjectIsRemoved) {
  tied = Zeroed(16);
  const std::vector<u32> first = Ring(bp + 0, 10000, 2, 0x77);  // 5,000 tied
  const std::vector<u32> second = Ring(bp + 4, 3, 1, 0);        // static contacts
  env.Call(AddressOf(routine::BroadPhaseRemoveLinksTo), bp, tied);
  ASSERT_EQ(contacts->calls().size(), 5003u);
  EXPECT_EQ(contacts->calls()[0].r[0], first[0]);
  EXPECT_EQ(contacts->calls()[4999].r[0], first[4999]);
  EXPECT_EQ(contacts->calls()[5000].r[0], second[0]);
  EXPECT_EQ(unlink->calls().size(), 2u * 5000 + 3) << "a static contact has one body";
  EXPECT_EQ(unlink->calls()[1].r[0], 0x77u);
  EXPECT_EQ(ring_remove->calls().size(), 5003u);
  ASSERT_EQ(erase->calls().size(), 5003u);
  EXPECT_EQ(erase->calls()[0].r[0], bp + 28);
  EXPECT_EQ(erase->calls()[0].r[1], first[0] + 1);
  // Not a Class29: nothing.
  env.Call(AddressOf(routine::BroadPhaseRemoveLinksTo), bp, 0x1234u);
  EXPECT_EQ(contacts->calls().size(), 5003u);
}

}  // namespace
}  // namespace corvale::guest::effects
