// A body assembly over a model built in guest memory (five stages, bodies
// of the hull and compound classes, joint templates that create recording
// instances, a group template): the rebuild's every-stage and stage-0
// items, flags, joint ends and world frames, the same instances after a
// second rebuild, the emptied state for an unusable model; the stage switch's
// resets, new items, motion carry-over with the cross term, change test and
// pose reports; and the mended limits (a stage with more bodies than the
// body array, a joint without a first body, 70 live bodies of which 64 are saved).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/effects/body_assemblies.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kHandle = 0x00040009;
constexpr u32 kHullType = 0x5560000, kCompoundType = 0x7270000, kOtherType = 0x1230000;
constexpr s32 kEvery = -1;

struct BodySpec {
  s32 stage;
  u32 type;
  s32 source = -1;
  float x = 0.0f;  // the position PlaceBodies gives its record
};
struct JointSpec {
  s32 first, second;
};

class BodyAssemblyStagesTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(core::title::kFloatMinusOne, -1.0f);
    env.PutTitle<u32>(core::title::kBoxEmptyMin, 0xC1000000);
    env.PutTitle<u32>(core::title::kBoxHigh, 0x41000000);
    for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(world::title::kBlendDefault + 4 * i, 0.25f);
    // Permute controls: 0x820019D0 gives (z, x, y), 0x820019E0 gives (y, z, x); lane 3 stays.
    const u8 zxy[16] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
    const u8 yzx[16] = {4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 12, 13, 14, 15};
    for (u32 i = 0; i < 16; ++i) {
      env.PutTitle<u8>(core::title::kRotateYzx + i, zxy[i]);
      env.PutTitle<u8>(core::title::kRotateZxy + i, yzx[i]);
    }
    // The affine multiply's lane splats.
    for (u32 k = 0; k < 3; ++k) {
      for (u32 b = 0; b < 16; ++b) env.PutTitle<u8>(math::SplatControlB[k] + b, static_cast<u8>(4 * k + b % 4));
    }
    heap = world.NewBinnedHeap(0x80000);
    arena = world.ArenaOf(heap);
    table = Zeroed(sizeof(KindEntryTable));
    g.Write<u32>(core::title::kGlobalContext, table);

    env.FakeAt(AddressOf(routine::Class727GetType)).Returns(kCompoundType);
    env.FakeAt(AddressOf(input::routine::Class556GetType)).Returns(kHullType);
    env.FakeAt(AddressOf(platform::routine::VariantCount)).Does([this](PPCContext& c, u8*) { c.r3.u64 = stage_count; });
    env.FakeAt(AddressOf(render::routine::SetFloatProperty));
    env.FakeAt(AddressOf(render::routine::MatrixBlendStackReleaseAll));
    env.FakeAt(AddressOf(render::routine::ResolveThroughSlotObject));
    detach = &env.FakeAt(AddressOf(world::routine::SyncPairLinkLists));
    unregister = &env.FakeAt(AddressOf(routine::SlottedNodeRemoveFromWorld));
    register_ = &env.FakeAt(AddressOf(routine::RegisterRecords));
    // PlaceBodies puts each live record at its model body's x.
    place = &env.FakeAt(AddressOf(routine::SyncRecordsFromPose)).Does([this](PPCContext& c, u8*) {
      for (s32 i = 0; i < Live(); ++i) {
        const u32 r = Rec(i), body = g.Read<u32>(r + 264);
        for (u32 k = 0; k < 16; ++k) g.Write<float>(r + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
        g.Write<float>(r + 48, g.Read<float>(body + 16));
        g.Write<float>(r + 52, 2.0f);
      }
      (void)c;
    });

    // Instances made by templates: slot 13 creates, 9 deletes, 4 and 6 record.
    auto& create = env.AddFake("create").Does([this](PPCContext& c, u8*) {
      const u32 instance = Zeroed(176);
      g.Write<u32>(instance, instance_vtable);
      ++created;
      c.r3.u64 = instance;
    });
    auto& destroy = env.AddFake("destroy").Does([this](PPCContext& c, u8*) {
      deleted.push_back(c.r3.u32);
      (void)c;
    });
    // A body's bounds: the box {x, 0, 0} .. {x + 0.5, 1, 1} for its record's x.
    pose = &env.AddFake("bounds").Does([this](PPCContext& c, u8*) {
      const float x = g.Read<float>(c.r5.u32 + 48);
      const float box[8] = {x, 0, 0, 0, x + 0.5f, 1, 1, 0};
      for (u32 k = 0; k < 8; ++k) g.Write<float>(c.r4.u32 + 4 * k, box[k]);
    });
    auto& noop = env.AddFake("noop");
    template_vtable = Zeroed(4 * 48);
    instance_vtable = Zeroed(4 * 48);
    body_vtables[kHullType] = Zeroed(4 * 48);
    body_vtables[kCompoundType] = Zeroed(4 * 48);
    body_vtables[kOtherType] = Zeroed(4 * 48);
    for (u32 s = 0; s < 48; ++s) {
      g.Write<u32>(template_vtable + 4 * s, s == 13 ? create.address() : noop.address());
      g.Write<u32>(instance_vtable + 4 * s, s == 9 ? destroy.address() : noop.address());
    }
    for (auto& [type, vtable] : body_vtables) {
      const u32 getter = env.AddFake("type").Returns(type).address();
      for (u32 s = 0; s < 48; ++s) g.Write<u32>(vtable + 4 * s, s == 0 ? getter : s == 23 ? pose->address() : noop.address());
    }

    assembly = world.Alloc(arena, 600, 16);
    std::memset(g.Host(assembly), 0, 600);
    g.Write<s8>(assembly + 500, -1);
    definition = Zeroed(176);
    g.Write<u32>(definition + 92, kHandle);
    g.Write<s32>(definition + 112, 2);
    g.Write<u32>(definition + 152, Template());
    g.Write<u32>(assembly + 240, definition);
    model = Zeroed(464);
    g.Write<u32>(model + 68, kHandle);
    g.Write<u32>(core::title::kHandleTable + 4 * (kHandle & 0xFFFF), model);
    g.Write<float>(model + 92, 3.5f);
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  u32 Template() {
    const u32 t = Zeroed(128);
    g.Write<u32>(t, template_vtable);
    return t;
  }
  u32 Counted(const std::vector<u32>& words) {
    const u32 data = Zeroed(4 + 4 * static_cast<u32>(words.size())) + 4;
    g.Write<u32>(data - 4, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(data + 4 * static_cast<u32>(i), words[i]);
    return data;
  }
  void Model(const std::vector<BodySpec>& bodies, const std::vector<JointSpec>& joints) {
    model_bodies.clear();
    for (const BodySpec& b : bodies) {
      const u32 body = Zeroed(208 + 16);
      g.Write<u32>(body, body_vtables[b.type]);
      g.Write<float>(body + 16, b.x);
      g.Write<s32>(body + 200, b.stage);
      g.Write<s32>(body + 204, b.source);
      model_bodies.push_back(body);
    }
    model_joints.clear();
    for (const JointSpec& j : joints) {
      const u32 joint = Template();
      g.Write<s32>(joint + 48, j.first);
      g.Write<s32>(joint + 52, j.second);
      // Local frame: identity with an offset of (0, 0, 1).
      for (u32 k = 0; k < 16; ++k) g.Write<float>(joint + 64 + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
      g.Write<float>(joint + 64 + 56, 1.0f);
      model_joints.push_back(joint);
    }
    g.Write<u32>(model + 440, Counted(model_bodies));
    g.Write<u32>(model + 432, Counted(model_joints));
  }
  void Rebuild() { env.Call(AddressOf(routine::BodyAssemblyRebuildFromModel), assembly, heap); }
  void Enter(u32 stage) { env.Call(AddressOf(routine::BodyAssemblyEnterStage), assembly, stage); }
  s32 Live() const { return g.Read<s32>(assembly + 472); }
  s32 LiveJoints() const { return g.Read<s32>(assembly + 484); }
  u32 Rec(s32 i) const { return g.Read<u32>(assembly + 468) + 288 * static_cast<u32>(i); }
  u32 Joint(s32 k) const { return g.Read<u32>(g.Read<u32>(assembly + 476) + 4 * static_cast<u32>(k)); }
  u32 Count(u32 field) const {
    const u32 data = g.Read<u32>(assembly + field);
    return data == 0 ? 0 : g.Read<u32>(data - 4) & 0x3FFFFFFF;
  }
  std::vector<u32> LiveModelBodies() const {
    std::vector<u32> v;
    for (s32 i = 0; i < Live(); ++i) v.push_back(g.Read<u32>(Rec(i) + 264));
    return v;
  }

  u32 heap = 0, arena = 0, table = 0, assembly = 0, definition = 0, model = 0;
  u32 template_vtable = 0, instance_vtable = 0, stage_count = 5;
  std::map<u32, u32> body_vtables;
  std::vector<u32> model_bodies, model_joints, deleted;
  int created = 0;
  FakeFunction *detach = nullptr, *unregister = nullptr, *register_ = nullptr, *place = nullptr, *pose = nullptr;
};


TEST_F(BodyAssemblyStagesTest, ARebuildHoldsTheEveryStageAndStageZeroItemsAndKeepsItsInstances) {
  Model({{kEvery, kHullType, -1, 1.0f}, {kEvery, kCompoundType, -1, 2.0f}, {0, kOtherType, -1, 3.0f},
         {1, kOtherType, 2, 4.0f}, {2, kOtherType, -1, 5.0f}},
        {{0, -1}, {2, -1}, {2, 3}, {3, -1}});
  // A skeleton of two bones (a counted array that sizes the matrix array);
  // bone 1: parent 0, the local matrix the identity moved by (0, 3, 0); the
  // node matrix the identity moved by (5, 0, 0).
  const u32 bones = Zeroed(16 + 2 * 128) + 16;  // the rows are 16-byte aligned
  g.Write<u32>(bones - 4, 2);
  for (u32 k = 0; k < 16; ++k) g.Write<float>(bones + 128 + 16 + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
  g.Write<float>(bones + 128 + 16 + 52, 3.0f);
  g.Write<u32>(model + 412, bones);
  for (u32 k = 0; k < 16; ++k) g.Write<float>(assembly + 128 + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
  g.Write<float>(assembly + 128 + 48, 5.0f);
  Rebuild();
  EXPECT_EQ(LiveModelBodies(), (std::vector<u32>{model_bodies[0], model_bodies[1], model_bodies[2]}));
  EXPECT_EQ(Count(468), 3u);  // the largest stage: three bodies
  EXPECT_EQ(Count(476), 2u);
  const u32 group = g.Read<u32>(assembly + 488);
  ASSERT_NE(group, 0u);
  const u32 expected_flags[] = {0x20460, 0x22060, 0x20060};
  for (s32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.Read<u32>(Rec(i) + 248), expected_flags[i]);
    EXPECT_EQ(g.Read<u32>(Rec(i) + 240), assembly);
    EXPECT_EQ(g.Read<u32>(Rec(i) + 244), group);
    EXPECT_EQ(g.Read<u8>(Rec(i) + 253), i);
  }
  EXPECT_EQ(detach->calls().size(), 3u);
  ASSERT_EQ(LiveJoints(), 2);
  EXPECT_EQ(g.Read<u32>(Joint(0) + 144), model_joints[0]);
  EXPECT_EQ(g.Read<u32>(Joint(1) + 144), model_joints[1]);
  EXPECT_EQ(g.Read<s32>(Joint(0) + 160), 0);
  EXPECT_EQ(g.Read<s32>(Joint(0) + 164), -1);
  EXPECT_EQ(g.Read<s32>(Joint(1) + 160), 2);
  // World frames: the local offset (0, 0, 1) carried to the first body's position.
  EXPECT_EQ(g.Read<float>(Joint(0) + 80 + 48), 1.0f);
  EXPECT_EQ(g.Read<float>(Joint(1) + 80 + 48), 3.0f);
  EXPECT_EQ(g.Read<float>(Joint(1) + 80 + 52), 2.0f);
  EXPECT_EQ(g.Read<float>(Joint(1) + 80 + 56), 1.0f);
  // Element arrays from the model and definition; the rebuilt bit.
  // The matrix array as a posed node's bones: element 0 the node matrix,
  // element 1 its bone's local matrix carried by it.
  ASSERT_EQ(Count(424), 2u);
  const u32 matrices = g.Read<u32>(assembly + 424);
  for (u32 k = 0; k < 16; ++k) {
    const float identity = k % 5 == 0 ? 1.0f : 0.0f;
    EXPECT_EQ(g.Read<float>(matrices + 4 * k), k == 12 ? 5.0f : identity) << k;
    EXPECT_EQ(g.Read<float>(matrices + 64 + 4 * k), k == 12 ? 5.0f : k == 13 ? 3.0f : identity) << k;
  }
  EXPECT_EQ(Count(504), 3u);
  EXPECT_EQ(g.Read<float>(assembly + 248), 3.5f);
  EXPECT_NE(g.Read<u16>(assembly + 370) & 0x10, 0);

  // A second rebuild keeps the same instances and counts, and clears every
  // animation layer that the +504 array kept from before.
  const u32 joint0 = Joint(0), joint1 = Joint(1);
  const int made = created;
  const u32 layers = g.Read<u32>(assembly + 504);
  for (u32 i = 0; i < 3; ++i) {
    g.Write<float>(layers + 16 * i + 4, 0.75f);
    g.Write<float>(layers + 16 * i + 8, 0.5f);
    g.Write<u8>(layers + 16 * i + 12, 5);
  }
  Rebuild();
  ASSERT_EQ(g.Read<u32>(assembly + 504), layers);
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.Read<float>(layers + 16 * i + 4), 0.0f);
    EXPECT_EQ(g.Read<float>(layers + 16 * i + 8), 0.0f);
    EXPECT_EQ(g.Read<u8>(layers + 16 * i + 12), 0);
  }
  EXPECT_EQ(Live(), 3);
  EXPECT_EQ(LiveJoints(), 2);
  EXPECT_EQ(Joint(0), joint0);
  EXPECT_EQ(Joint(1), joint1);
  EXPECT_EQ(g.Read<u32>(assembly + 488), group);
  EXPECT_EQ(created, made);
  EXPECT_TRUE(deleted.empty());

  // An unusable model empties everything and deletes the group.
  g.Write<u32>(model + 56, 0x8);
  g.Write<u16>(assembly + 370, 0);
  Rebuild();
  EXPECT_EQ(Live(), 0);
  EXPECT_EQ(LiveJoints(), 0);
  for (const u32 field : {400u, 420u, 424u, 468u, 476u, 492u, 504u, 508u, 512u, 516u}) EXPECT_EQ(Count(field), 0u) << field;
  EXPECT_EQ(g.Read<u32>(assembly + 488), 0u);
  EXPECT_NE(std::find(deleted.begin(), deleted.end(), group), deleted.end());
  EXPECT_EQ(g.Read<float>(assembly + 248), -1.0f);
  EXPECT_NE(g.Read<u16>(assembly + 370) & 0x10, 0);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(BodyAssemblyStagesTest, EnteringAStageSwapsItsBodiesAndJointsAndCarriesTheMotionOver) {
  Model({{kEvery, kHullType, -1, 1.0f}, {kEvery, kCompoundType, -1, 2.0f}, {0, kOtherType, -1, 3.0f},
         {1, kOtherType, 2, 4.0f}, {2, kOtherType, -1, 5.0f}},
        {{0, -1}, {2, -1}, {2, 3}, {3, -1}});
  Rebuild();
  g.Write<u16>(assembly + 200, 0x0200);  // in the world
  g.Write<u8>(table + 40, 1);
  // Motion of the stage-0 body that stage 1's body derives from.
  const float v[4] = {0.1f, 0.2f, 0.3f, 0.7f}, w[4] = {1.5f, -0.75f, 0.3f, 0.0f};
  for (u32 k = 0; k < 4; ++k) {
    g.Write<float>(Rec(2) + 128 + 4 * k, v[k]);
    g.Write<float>(Rec(2) + 144 + 4 * k, w[k]);
  }
  const u32 joint0 = Joint(0), stage0_joint = Joint(1);
  Enter(1);
  EXPECT_EQ(g.Read<u32>(assembly + 436), 1u);
  EXPECT_EQ(LiveModelBodies(), (std::vector<u32>{model_bodies[0], model_bodies[1], model_bodies[3]}));
  ASSERT_EQ(LiveJoints(), 2);
  EXPECT_EQ(Joint(0), joint0);
  EXPECT_EQ(g.Read<u32>(Joint(1) + 144), model_joints[3]);
  EXPECT_EQ(g.Read<s32>(Joint(1) + 160), 2);
  EXPECT_EQ(g.Read<float>(Joint(1) + 80 + 48), 4.0f);  // framed from its new first body
  EXPECT_EQ(deleted, std::vector<u32>{stage0_joint});
  // v + w x d with d = (4 - 3, 0, 0, 0), products and difference rounded apart.
  const float d[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  const float cross[4] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2], w[0] * d[1] - w[1] * d[0], 0.0f};
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_EQ(g.Read<float>(Rec(2) + 128 + 4 * k), v[k] + cross[k]) << k;
    EXPECT_EQ(g.Read<float>(Rec(2) + 144 + 4 * k), w[k]) << k;
  }
  // The every-stage bodies keep their records; the set changed, so the three
  // saved bodies' bounds in their saved frames become dirty regions; the
  // bodies left and joined the world.
  EXPECT_EQ(g.Read<u32>(Rec(0) + 248), 0x20460u);
  EXPECT_EQ(pose->calls().size(), 3u);
  const auto& dirty = g.At<KindEntryTable>(table).dirty;
  ASSERT_EQ(dirty.count, 3);
  for (s32 i = 0; i < 3; ++i) {
    EXPECT_EQ(dirty.regions[i].active, 1) << i;
    EXPECT_EQ(g.Read<float>(table + offsetof(KindEntryTable, dirty) + offsetof(objects::physics::DirtyRegionList, regions) +
                            sizeof(objects::physics::DirtyRegion) * static_cast<u32>(i)),
              static_cast<float>(i + 1))
        << "the box at the saved record's x";
  }
  EXPECT_EQ(unregister->calls().size(), 1u);
  EXPECT_EQ(register_->calls().size(), 1u);
  const u32 group = g.Read<u32>(assembly + 488);
  EXPECT_EQ(g.Read<u32>(group + 20), assembly + 468);
  EXPECT_EQ(g.Read<s32>(group + 24), 3);

  // Entering the current stage again recreates it: the set is unchanged.
  Enter(1);
  EXPECT_EQ(LiveModelBodies(), (std::vector<u32>{model_bodies[0], model_bodies[1], model_bodies[3]}));
  EXPECT_EQ(pose->calls().size(), 3u);
  // Stage 2 from 1: stage 1's body back to a default record, stage 2's made.
  Enter(2);
  EXPECT_EQ(LiveModelBodies(), (std::vector<u32>{model_bodies[0], model_bodies[1], model_bodies[4]}));
  EXPECT_EQ(LiveJoints(), 1);
  EXPECT_EQ(g.Read<float>(Rec(2) + 128), 0.0f);  // no source: default vectors
}

TEST_F(BodyAssemblyStagesTest, DamagedModelsNeverWritePastTheArraysOrFrameAJointWithoutABody) {
  // Rebuilt with 64 bodies in stage 1; the model then holds 70 there.
  std::vector<BodySpec> bodies(64, BodySpec{1, kOtherType});
  Model(bodies, {{-1, -1}});
  Rebuild();
  EXPECT_EQ(Count(468), 64u);
  EXPECT_EQ(Live(), 0);
  ASSERT_EQ(LiveJoints(), 1);  // a joint fixed to the world without a first body
  EXPECT_EQ(g.Read<s32>(Joint(0) + 160), -1);
  // No frame from a missing body: a frame written before stays through a rebuild.
  for (u32 k = 0; k < 16; ++k) g.Write<float>(Joint(0) + 80 + 4 * k, 7.0f);
  Rebuild();
  for (u32 k = 0; k < 16; ++k) EXPECT_EQ(g.Read<float>(Joint(0) + 80 + 4 * k), 7.0f) << k;
  const u32 records = g.Read<u32>(assembly + 468);
  const u32 guard = records + 288 * 64;
  const u32 before = g.Read<u32>(guard + 248);
  bodies.resize(70, BodySpec{1, kOtherType});
  Model(bodies, {{-1, -1}});
  Enter(1);
  EXPECT_EQ(Live(), 64);
  EXPECT_EQ(g.Read<u32>(guard + 248), before);
  EXPECT_EQ(world.Check(arena), "");

  // 70 live bodies: only 64 poses are saved, so the set counts as changed.
  std::vector<BodySpec> every(70, BodySpec{kEvery, kOtherType});
  Model(every, {});
  Rebuild();
  ASSERT_EQ(Live(), 70);
  g.Write<u16>(assembly + 200, 0x0200);
  g.Write<u8>(table + 40, 1);
  const size_t poses = pose->calls().size();
  Enter(0);
  EXPECT_EQ(Live(), 70);
  EXPECT_EQ(pose->calls().size() - poses, 64u);
}

}  // namespace
}  // namespace corvale::guest::effects
