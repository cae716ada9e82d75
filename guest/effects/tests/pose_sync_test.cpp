// A slotted node's pose update and the records that follow the pose: snap
// records, kinematic velocities, the rest counter, ticks 0, and the choice of
// pose source.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kNodeVtable = 0x823FEA00, kSlotVtable = 0x823FEC00;
constexpr u32 kResourceHandle = 0x0001000B;
constexpr float kTickScale = 0.1f;

class PoseSyncTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(core::title::kTickScale, kTickScale);
    node = Zeroed(512);
    g.Write<u32>(node, kNodeVtable);
    records = Zeroed(3 * 288);
    g.Write<u32>(node + 468, records);
    g.Write<s32>(node + 472, 3);
    owner = Zeroed(32);
    const u32 array_word = Zeroed(16);
    g.Write<u32>(array_word, records);
    g.Write<u32>(owner + 20, array_word);
    g.Write<u32>(node + 488, owner);
    g.Write<u8>(node + 500, 0xFF);
    for (u32 i = 0; i < 3; ++i) {
      const u32 def = Zeroed(160);
      g.Write<u32>(def + 128, 10 + i);
      g.Write<u32>(Record(i) + 264, def);
      g.Write<u32>(Record(i) + 248, 0x1);
    }
    // The pose: slot 37 writes a translation of (pose_x, 0, 0) for every group.
    pose = &env.AddFake("pose matrix");
    pose->Does([this](PPCContext& c, u8*) { g.Write<float>(c.r5.u32 + 48, pose_x); });
    env.PutTitle<u32>(kNodeVtable + 4 * 37, pose->address());
    env.FakeAt(AddressOf(math::routine::Mat44MultiplyAffine)).Does([this](PPCContext& c, u8*) {
      std::memcpy(g.Host(c.r3.u32), g.Host(c.r5.u32), 64);
    });
    env.FakeAt(AddressOf(render::routine::Mat44Compare)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = std::memcmp(g.Host(c.r3.u32), g.Host(c.r4.u32), 64) == 0 ? 1 : 0;
    });
    env.FakeAt(AddressOf(math::routine::Mat33MultiplyTranspose));
    env.FakeAt(AddressOf(math::routine::MatrixToAxisAngle)).Does([this](PPCContext& c, u8*) {
      g.Write<float>(c.r4.u32 + 8, 1.0f);
      g.Write<float>(c.r5.u32, g.Read<float>(c.r5.u32) * 3.0f);
    });
    update = &env.FakeAt(AddressOf(routine::VmxObjectUpdate), "update");
    detach = &env.FakeAt(AddressOf(world::routine::SyncPairLinkLists), "detach");
    scalar = &env.FakeAt(AddressOf(render::routine::SpatialNodeEvaluateScalar), "scalar");
    from_bodies = &env.FakeAt(AddressOf(world::routine::SpatialNodeUpdatePoseMatrices), "from bodies");
    from_animation = &env.FakeAt(AddressOf(render::routine::UpdateSkeletonPose), "from animation");
    children = &env.FakeAt(AddressOf(render::routine::LinkedSpatialNodeFlagLinkedChildren), "children");
    slot_changed = &env.AddFake("slot changed");
    env.PutTitle<u32>(kSlotVtable + 4 * 36, slot_changed->address());
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  u32 Record(u32 i) { return records + 288 * i; }
  void Sync(s32 ticks, u8 reset = 0) { env.Call(AddressOf(routine::SyncRecordsFromPose), node, 0u, static_cast<u32>(ticks), u32{reset}); }
  // A slot table with one body set, selected.
  u32 SelectSlot(u8 active) {
    const u32 table = Zeroed(16), slot = Zeroed(32);
    g.Write<u32>(table, 1);
    g.Write<u32>(table + 4, slot);
    g.Write<u32>(slot, kSlotVtable);
    g.Write<u8>(slot + 18, active);
    g.Write<u32>(node + 492, table + 4);
    g.Write<u8>(node + 500, 0);
    return slot;
  }

  u32 node = 0, records = 0, owner = 0;
  float pose_x = 4.0f;
  FakeFunction *pose, *update, *detach, *scalar, *from_bodies, *from_animation, *children, *slot_changed;
};

TEST_F(PoseSyncTest, KinematicRecordsMoveWithVelocitiesAndCountTowardsRest) {
  g.Write<u32>(Record(1) + 248, 0x2);       // held by a body set: left alone but gets 0x1
  g.Write<u32>(Record(2) + 248, 0x20 | 0x2);  // snap
  Sync(4);
  EXPECT_EQ(g.Read<u32>(Record(1) + 248), 0x3u);
  EXPECT_EQ(g.Read<float>(Record(1) + 48), 0.0f);
  // The kinematic record: velocity = displacement / (ticks x scale), all single.
  const float f = 1.0f / (4.0f * kTickScale);
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(Record(0) + 128)), std::bit_cast<u32>(4.0f * f));
  EXPECT_EQ(g.Read<float>(Record(0) + 152), 1.0f * (0.5f * (f * 3.0f)));
  EXPECT_EQ(g.Read<float>(Record(0) + 48), 4.0f);
  EXPECT_EQ(g.Read<u8>(Record(0) + 254), 0u);
  // The snap record: copied without velocities, 0x20 cleared, the slot told.
  EXPECT_EQ(g.Read<u32>(Record(2) + 248), 0x3u);
  EXPECT_EQ(g.Read<float>(Record(2) + 48), 4.0f);
  EXPECT_EQ(g.Read<float>(Record(2) + 128), 0.0f);
  EXPECT_EQ(update->calls().size(), 2u);
  // Unmoved: the rest counter climbs; the fifth unchanged update asks for a tight-only update.
  for (u32 k = 1; k <= 5; ++k) Sync(4);
  EXPECT_EQ(g.Read<u8>(Record(0) + 254), 5u);
  EXPECT_NE(g.Read<u32>(Record(0) + 248) & 0x40, 0u);
  ASSERT_EQ(update->calls().size(), 3u);
  EXPECT_EQ(update->calls().back().r[0], Record(0));
  EXPECT_EQ(update->calls().back().r[1], 1u);
  // 0x800 keeps it from the rest update.
  g.Write<u32>(Record(0) + 248, g.Read<u32>(Record(0) + 248) | 0x800);
  Sync(4);
  EXPECT_EQ(update->calls().size(), 3u);
  // The next move resets the counter and clears 0x40; with ticks 0 the
  // velocity is the displacement times zero.
  pose_x = 6.0f;
  Sync(0);
  EXPECT_EQ(g.Read<u8>(Record(0) + 254), 0u);
  EXPECT_EQ(g.Read<u32>(Record(0) + 248) & 0x40, 0u);
  EXPECT_EQ(g.Read<float>(Record(0) + 128), 0.0f);
  EXPECT_EQ(g.Read<float>(Record(0) + 48), 6.0f);
  // A snap record already at its pose changes nothing but its flag.
  g.Write<u32>(Record(2) + 248, 0x20);
  std::memcpy(g.Host(Record(2)), g.Host(Record(0)), 64);
  const size_t updates = update->calls().size();
  Sync(1);
  EXPECT_EQ(g.Read<u32>(Record(2) + 248), 0x1u);
  EXPECT_EQ(update->calls().size(), updates);
}

TEST_F(PoseSyncTest, ResetVelocitiesAndTheSlotNotice) {
  const u32 slot = SelectSlot(0);
  g.Write<u32>(Record(0) + 248, 0x20);
  g.Write<float>(Record(1) + 132, 9.0f);
  Sync(1, 1);
  EXPECT_EQ(slot_changed->calls().size(), 1u);
  EXPECT_EQ(slot_changed->calls()[0].r[0], slot);
  EXPECT_EQ(g.Read<float>(Record(1) + 132), 0.0f);
  EXPECT_EQ(g.Read<float>(Record(1) + 148), 0.0f);
}

TEST_F(PoseSyncTest, UpdatePoseChoosesItsSource) {
  const u32 linked = Zeroed(128), resource = Zeroed(96);
  g.Write<u32>(node + 240, linked);
  g.Write<u32>(linked + 92, kResourceHandle);
  g.Write<u32>(resource + 68, kResourceHandle);
  g.Write<u32>(core::title::kHandleTable + 4 * (kResourceHandle & 0xFFFF), resource);
  auto run = [&] { env.Call(AddressOf(routine::SlottedNodeUpdatePose), node, 3u); };
  // Without a pending pose only the scalar.
  run();
  EXPECT_EQ(scalar->calls().size(), 1u);
  EXPECT_EQ(scalar->calls()[0].r[1], 3u);
  EXPECT_TRUE(from_animation->calls().empty());
  EXPECT_TRUE(pose->calls().empty());
  g.Write<u16>(node + 370, 0x0090);
  run();
  ASSERT_EQ(from_animation->calls().size(), 1u);
  EXPECT_EQ(from_animation->calls()[0].r[1], resource);
  EXPECT_EQ(g.Read<u16>(node + 370), 0x0010u) << "0x80 cleared, the pose stays pending";
  SelectSlot(1);
  run();
  EXPECT_EQ(from_bodies->calls().size(), 1u);
  // No resource: the pending bit cleared; linked children still flagged.
  g.Write<u32>(linked + 92, 0x0002000B);
  g.Write<u32>(node + 376, Zeroed(16));
  run();
  EXPECT_EQ(g.Read<u16>(node + 370), 0u);
  EXPECT_EQ(children->calls().size(), 1u);
  EXPECT_EQ(from_bodies->calls().size() + from_animation->calls().size(), 2u);
}

// With its selected body set active, the node's bone matrices come from its
// skeleton: the node's own matrix first, then each bone from its parent's (the
// fixture's product keeps the parent's), a bone that a body of the set names
// taken from that body.
TEST_F(PoseSyncTest, AnActiveBodySetPosesTheBonesFromItsBodies) {
  env.RestoreLinked(AddressOf(world::routine::SpatialNodeUpdatePoseMatrices));
  const u32 linked = Zeroed(128), resource = Zeroed(512);
  g.Write<u32>(node + 240, linked);
  g.Write<u32>(linked + 92, kResourceHandle);
  g.Write<u32>(resource + 68, kResourceHandle);
  g.Write<u32>(core::title::kHandleTable + 4 * (kResourceHandle & 0xFFFF), resource);
  const u32 bones = Zeroed(3 * 128);
  g.Write<u32>(bones + 128, 0);  // bone 1's parent
  g.Write<u32>(bones + 256, 1);  // bone 2's parent
  g.Write<u32>(resource + 412, bones);
  const u32 block = Zeroed(4 + 3 * 64);
  g.Write<u32>(block, 3);
  const u32 world_matrices = block + 4;
  g.Write<u32>(node + 424, world_matrices);
  for (u32 w = 0; w < 16; ++w) g.Write<float>(node + 128 + 4 * w, static_cast<float>(w + 1));
  // The set names no bone: its item iterator (slot 19) ends at once.
  env.PutTitle<u32>(kSlotVtable + 4 * 19, env.AddFake("items").Returns(0).address());
  SelectSlot(1);
  g.Write<u16>(node + 370, 0x0010);
  env.Call(AddressOf(routine::SlottedNodeUpdatePose), node, 3u);
  EXPECT_TRUE(from_animation->calls().empty());
  for (u32 bone = 0; bone < 3; ++bone) {
    for (u32 w = 0; w < 16; ++w) {
      ASSERT_EQ(g.Read<float>(world_matrices + 64 * bone + 4 * w), static_cast<float>(w + 1)) << bone << " " << w;
    }
  }
}

TEST_F(PoseSyncTest, TheSelectedBodyIsPosedFromTheThreeAngles) {
  const u32 set = Zeroed(2100), item = Zeroed(64), set_vtable = 0x823FEB00;
  auto& item_fake = env.AddFake("item").Returns(item);
  env.PutTitle<u32>(set_vtable + 4 * 55, item_fake.address());
  g.Write<u32>(set, set_vtable);
  g.Write<s32>(set + 2068, 2);
  g.Write<u32>(item + 36, Record(1));
  for (u32 k = 0; k < 3; ++k) g.Write<float>(set + 1920 + 4 * k, 0.5f * static_cast<float>(k + 1));
  auto& angles = env.FakeAt(AddressOf(math::routine::MatrixFromThreeAngles), "angles");
  auto& product = env.FakeAt(AddressOf(math::routine::Mat33MultiplyTranspose), "product").Does([this](PPCContext& c, u8*) {
    for (u32 k = 0; k < 12; ++k) g.Write<float>(c.r3.u32 + 4 * k, static_cast<float>(k + 1));
  });
  g.Write<float>(Record(1) + 48, 8.0f);
  env.Call(AddressOf(routine::BodySetPoseKeyBody), set);
  EXPECT_EQ(item_fake.calls()[0].r[1], 2u);
  ASSERT_EQ(angles.calls().size(), 1u);
  EXPECT_EQ(angles.calls()[0].f[0], 0.5);
  EXPECT_EQ(angles.calls()[0].f[2], 1.5);
  EXPECT_EQ(product.calls()[0].r[1], angles.calls()[0].r[0]);
  EXPECT_EQ(product.calls()[0].r[2], g.Read<u32>(Record(1) + 264) + 16);
  EXPECT_EQ(g.Read<float>(Record(1) + 44), 12.0f);
  EXPECT_EQ(g.Read<float>(Record(1) + 48), 8.0f) << "the position row is kept";
  ASSERT_EQ(update->calls().size(), 1u);
  EXPECT_EQ(update->calls()[0].r[0], Record(1));
}

}  // namespace
}  // namespace corvale::guest::effects
