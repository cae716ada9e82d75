/*
 * Runs the skeleton pose update on a small guest-memory model and checks which routines it calls,
 * in what order, and what it leaves in memory. The fixture's fakes append a line per call to a
 * shared journal, and some of them write results back that steer the rest of the update. A test
 * first lays out the model with Build, then links animation parts with Ring where it needs
 * sampling, because Ring stores the head in the entry table that Build allocates. Without a ring
 * the layer has no part, and the update works from the rest pose alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "guest/math/tests/math_title_data.h"
#include "guest/render/animation_layer_reader.h"
#include "guest/render/skeleton_pose.h"
#include "guest/world/animation.h"
#include "guest/world/tests/animation_fixture.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

// An animated model with `bones` bones, one layer and the fakes of every
// routine the update calls; the rest pose puts bone i at (i, 0, 0) from its
// parent with rotation qi about z.
class SkeletonPoseTest : public world::testing::AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    math::testing::PutMathTitleData(env);
    for (u32 k = 0; k < 8; ++k) env.PutTitle<u32>(guest::render::title::kPoseBufferTable + 4 * k, k % 3);
    resource = Zeroed(256);
    skeleton = Zeroed(512);
    env.FakeAt(AddressOf(guest::render::routine::SlotTableRelease), "clear").Does([this](PPCContext& c, u8*) { Note("clear", c); });
    env.FakeAt(AddressOf(guest::effects::routine::ReleaseSlotRing), "free").Does([this](PPCContext& c, u8*) {
      journal.push_back("free " + Name(c.r5.u32));
    });
    env.FakeAt(AddressOf(guest::render::routine::SmoothedParamBlockAdvance), "tracks").Does([](PPCContext&, u8*) {});
    // The fourth argument points 20 bytes into the part, so subtracting 20 gives the part's
    // address for Name. A part whose handle is zero is journalled as "?". The lead value and the
    // pointer to the finished byte are read from the caller's stack, at 84 and 92 above r1.
    env.FakeAt(AddressOf(guest::world::routine::BlendControllerAdvance), "advance").Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      const u32 sp = c.r1.u32;
      journal.push_back("advance " + Name(gg.Read<u32>(c.r4.u32 - 20 + 0) == 0 ? 0 : c.r4.u32 - 20) + " bones " +
                        std::to_string(c.r6.u32) + " n " + std::to_string(gg.Read<u32>(c.r9.u32)) + " lead " +
                        std::to_string(gg.Read<s32>(sp + 84)) + " c " +
                        std::to_string(gg.Read<u8>(gg.Read<u32>(sp + 92))));
      // The byte is set only after the journal line is built, so the "c" in the journal is what
      // the update passed in, not this result.
      if (finish) gg.Write<u8>(gg.Read<u32>(sp + 92), 1);
      // A count of zero on entry means this part collects no events, so it is left alone.
      // Otherwise the 2 written here comes back later as the "run 2 1" line.
      if (gg.Read<u32>(c.r9.u32) != 0) gg.Write<u32>(c.r9.u32, 2);  // two events
      gg.Write<float>(c.r4.u32, gg.Read<float>(c.r4.u32) + 0.125f);
      c.r3.u64 = 1;
    });
    env.FakeAt(AddressOf(guest::render::routine::ApplyPoseLayerWeight), "bind").Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      journal.push_back("bind " + std::to_string(c.f[1]));
      for (u32 i = 0; i < c.r5.u32; ++i) {
        const u32 e = c.r7.u32 + 64 * i;
        std::memset(b + e, 0, 64);
        gg.Write<float>(e, static_cast<float>(i));
        // Sine and cosine take half the turn: 0.1 i here is a rotation of 0.2 i, so bone 2 turns
        // by 0.4 radians.
        gg.Write<float>(e + 24, std::sin(0.1f * static_cast<float>(i)));  // z of the quaternion
        gg.Write<float>(e + 28, std::cos(0.1f * static_cast<float>(i)));
      }
    });
    env.FakeAt(AddressOf(guest::render::routine::BlendPoseLayer), "blend").Does([this](PPCContext& c, u8*) {
      journal.push_back("blend " + std::to_string(c.r9.u32 != 0) + " " + std::to_string(c.f[1]));
    });
    env.FakeAt(AddressOf(guest::objects::routine::CopyValueArrays), "run").Does([this](PPCContext& c, u8*) {
      journal.push_back("run " + std::to_string(c.r4.u32) + " " + std::to_string(c.r6.u32 != 0));
    });
    env.FakeAt(AddressOf(guest::render::routine::PoseKeyApplyTo), "modifier").Does([this](PPCContext& c, u8*) {
      journal.push_back("modifier " + std::to_string((c.r4.u32 - c.r3.u32) % 64));
    });
    // All ones reads as -1, which ends the walk over controllers at once.
    env.FakeAt(AddressOf(guest::render::routine::NextFlaggedEntryA), "next controller").Does([](PPCContext& c, u8*) { c.r3.u64 = ~0ull; });
    // The cursor lives in guest memory and is stepped before use, so a cursor of -1 yields
    // chain_bones[0]. Past the end both the cursor and the result become -1. With chain_bones
    // empty, no chain is ever reported.
    env.FakeAt(AddressOf(guest::render::routine::NextFlaggedEntryB), "next chain").Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      const s32 index = gg.Read<s32>(c.r4.u32) + 1;
      const bool more = static_cast<size_t>(index) < chain_bones.size();
      gg.Write<s32>(c.r4.u32, more ? index : -1);
      c.r3.u64 = more ? static_cast<u64>(static_cast<s64>(chain_bones[index])) : ~0ull;
    });
    env.FakeAt(AddressOf(guest::render::routine::SolveBoneChain), "solve").Does([this](PPCContext& c, u8*) {
      journal.push_back("solve " + std::to_string(c.r8.u32));
      // Widening through s64 keeps the sign, so the default -1 fills the whole register.
      c.r3.u64 = static_cast<u64>(static_cast<s64>(chain_result));
    });
  }
  void Note(const char* what, PPCContext& c) { journal.push_back(std::string(what) + " " + std::to_string(c.r4.u32)); }
  // Finds parts by their place in the latest ring, so names such as p1 refer to new parts after
  // each call of Ring.
  std::string Name(u32 part) const {
    for (size_t k = 0; k < parts.size(); ++k) {
      if (parts[k] == part) return "p" + std::to_string(k);
    }
    return "?";
  }
  void Build(u32 bones) {
    model = Zeroed(600);
    g.Write<u32>(model + offsetof(AnimatedModel, render_resource), resource);
    world = Array(bones, 64);
    g.Write<u32>(model + world::kBoneMatrices, world);
    definitions = Zeroed(128 * bones);
    // The first word of a definition is the parent's index, which makes the skeleton one straight
    // chain: bone 2 hangs on bone 1, and that on bone 0.
    for (u32 i = 1; i < bones; ++i) g.Write<u32>(definitions + 128 * i, i - 1);
    g.Write<u32>(skeleton + world::kSkeletonBones, definitions);
    for (u32 k = 0; k < 16; ++k) g.Write<float>(model + world::kNodeWorldMatrix + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
    // Row 3 holds the translation, so the model stands at x = 5 and the root's offset shows up in
    // every bone below it.
    g.Write<float>(model + world::kNodeWorldMatrix + 48, 5.0f);
    entries = Array(1, 16);
    g.Write<u32>(model + world::kEntryTable, entries);
    controller = objects.Object(0x10008);
    std::memset(base + controller, 0, 68);
    // The three lists get different lengths, 15, 16 and 17, so the count in a "run" line tells
    // which one was passed.
    for (const u32 at : {120u, 128u, 136u}) g.Write<u32>(controller + at, Array(at / 8, 4));
  }
  // A ring of parts with these handles; part 0 is the head.
  void Ring(std::initializer_list<u32> handles, float weight) {
    parts.clear();
    for (const u32 h : handles) {
      const u32 p = Zeroed(36);
      g.Write<u32>(p, h);
      g.Write<float>(p + 12, weight);
      // The size is read before the part is added, so p0 gets -1, p1 gets 0 and p2 gets 1. The
      // advance fake prints it back as "lead".
      g.Write<s32>(p + 24, static_cast<s32>(parts.size()) - 1);
      parts.push_back(p);
    }
    // Links can be set only once all parts exist. Adding the size before subtracting 1 keeps the
    // unsigned index from wrapping at k = 0, and a lone part links to itself both ways.
    for (size_t k = 0; k < parts.size(); ++k) {
      g.Write<u32>(parts[k] + 4, parts[(k + 1) % parts.size()]);
      g.Write<u32>(parts[k] + 8, parts[(k + parts.size() - 1) % parts.size()]);
    }
    g.Write<u32>(entries, parts[0]);
  }
  void Update(s32 ticks) { env.Call(AddressOf(guest::render::routine::UpdateSkeletonPose), model, skeleton, ticks); }
  std::vector<float> Translation(u32 bone) const {
    const u32 at = world + 64 * bone + 48;
    return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8)};
  }

  std::vector<std::string> journal;
  std::vector<u32> parts, chain_bones;
  s32 chain_result = -1;
  bool finish = false;
  u32 resource = 0, skeleton = 0, model = 0, world = 0, definitions = 0, entries = 0, controller = 0;
};

TEST_F(SkeletonPoseTest, LayerWeightsClampAndAFadedLayerIsCleared) {
  Build(3);
  Ring({0x10008}, 0.5f);
  struct Case {
    float weight, rate;
    bool cleared;
    // Weight plus rate over one tick gives -0.25, 0.25, 1.4 and -0.25, clamped to 0, 0.25, 1 and
    // 0. The first and last both end at zero, but only the falling one is cleared.
    float after;
  } cases[] = {{0.25f, -0.5f, true, 0.0f}, {0.25f, 0.0f, false, 0.25f}, {0.9f, 0.5f, false, 1.0f},
               {-0.5f, 0.25f, false, 0.0f}};  // K0 with a positive rate stays
  for (const Case& c : cases) {
    journal.clear();
    g.Write<float>(entries + 4, c.weight);
    g.Write<float>(entries + 8, c.rate);
    Update(1);
    EXPECT_EQ(g.Read<float>(entries + 4), c.after) << c.weight << " " << c.rate;
    EXPECT_EQ(!journal.empty() && journal[0] == "clear 0", c.cleared) << c.weight << " " << c.rate;
  }
}

TEST_F(SkeletonPoseTest, PartsBehindAFullPartOrADeadOneAreDropped) {
  Build(3);
  g.Write<float>(entries + 4, 1.0f);
  Ring({0x10008, 0x10008, 0x10008}, 1.0f);
  Update(0);
  EXPECT_EQ(journal[0], "free p1");
  // Weights of 0.5 rule out a full part here. The controller was made with handle 0x10008, so
  // 0x20008 finds no match and p1 counts as dead.
  Ring({0x10008, 0x20008, 0x10008}, 0.5f);
  journal.clear();
  Update(0);
  EXPECT_EQ(journal[0], "free p1");
}

TEST_F(SkeletonPoseTest, PartsSampleFromTheLastToTheHeadAndBlend) {
  Build(3);
  g.Write<float>(entries + 4, 0.5f);
  Ring({0x10008, 0x10008}, 0.5f);
  Update(0);
  // p1 sets the base pose and the head is blended over it at 0.25, which is the layer's 0.5 times
  // the part's 0.5. Only the head is given room for events, 32 of them.
  EXPECT_EQ(journal, (std::vector<std::string>{
                         "advance p1 bones 3 n 0 lead 0 c 1", "bind 0.500000", "advance p0 bones 3 n 32 lead -1 c 0",
                         "blend 0 0.250000", "run 15 1", "run 2 1"}));
  // A finished head runs the end and final lists once; its flags stop a
  // second run.
  finish = true;
  journal.clear();
  for (int tick = 0; tick < 2; ++tick) Update(1);
  EXPECT_EQ(g.Read<u8>(parts[0] + 32), world::kPartEndHandled | world::kPartFinished);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "run 16 0"), 1);  // the end list
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "run 17 1"), 1);  // the final list
  EXPECT_EQ(g.Read<u16>(model + world::kAnimationFlags), world::kPoseChanging);
}

TEST_F(SkeletonPoseTest, WorldMatricesAreRowProductsDownTheSkeleton) {
  Build(3);
  Update(0);  // nothing sampled: the rest pose
  EXPECT_EQ(journal[0], "bind 0.000000");
  // Host reference: bone i = local i x bone (i - 1), local i the rows of the
  // quaternion for 0.2 i about z (for row vectors a turn by -0.2 i) with
  // translation (i, 0, 0).
  double x = 5.0, y = 0.0, angle = 0.0;
  // From x = 5, bone 1 lands at (6, 0) and turns the frame to -0.2. Bone 2 then adds 2 along that
  // direction and lands near (7.960, -0.397). The angle must change after the position, since a
  // bone's offset is measured in its parent's frame.
  for (u32 i = 1; i < 3; ++i) {
    x += static_cast<double>(i) * std::cos(angle);
    y += static_cast<double>(i) * std::sin(angle);
    angle -= 0.2 * i;
    const std::vector<float> got = Translation(i);
    EXPECT_NEAR(got[0], x, 1e-4) << i;
    EXPECT_NEAR(got[1], y, 1e-4) << i;
  }
  // Row 0, column 1 of bone 2 carries the summed turn: 0.2 + 0.4 = 0.6.
  EXPECT_NEAR(g.Read<float>(world + 128 + 4), -std::sin(0.6f), 1e-4);
  EXPECT_EQ(g.Read<u16>(model + world::kAnimationFlags), 0);
}

TEST_F(SkeletonPoseTest, ModifiersOfBoneZeroOrBelowAreSkipped) {
  Build(3);
  const u32 modifiers = Array(3, 64);
  for (u32 k = 0; k < 3; ++k) g.Write<u32>(modifiers + 64 * k + 52, 1);
  g.Write<u32>(model + offsetof(AnimatedModel, modifiers), modifiers);
  const u32 indices = Zeroed(8);
  // Each modifier's bone comes from this table of 16-bit indices. Of 0, -1 and 2, only the last
  // names a bone above zero.
  g.Write<s16>(indices, 0);
  g.Write<s16>(indices + 2, -1);
  g.Write<s16>(indices + 4, 2);
  g.Write<u32>(resource + 160, indices);
  Update(0);
  std::vector<std::string> applied;
  for (const std::string& line : journal) {
    if (line.starts_with("modifier")) applied.push_back(line);
  }
  EXPECT_EQ(applied.size(), 1u);
  // No part was sampled, so the applied modifier alone marks the pose as changing.
  EXPECT_EQ(g.Read<u16>(model + world::kAnimationFlags), world::kPoseChanging);
}

TEST_F(SkeletonPoseTest, ModelsPastTheStackRecordsAreCutTo125Bones) {
  // One bone more than the limit: indices 0 to 124 are processed and 125 is the first left out.
  Build(126);
  g.Write<float>(entries + 4, 0.5f);
  Ring({0x10008}, 0.5f);
  Update(0);
  EXPECT_EQ(journal[0], "advance p0 bones 125 n 32 lead -1 c 0");
  EXPECT_EQ(g.Read<float>(world + 64 * 125 + 48), 0.0f);  // bone 125 untouched
  EXPECT_NE(g.Read<float>(world + 64 * 124 + 48), 0.0f);
}

TEST_F(SkeletonPoseTest, ChainsAreSolvedAndAnEarlierLastBoneEnds) {
  Build(125);
  const u32 chains = Zeroed(128);
  g.Write<u32>(chains + 116, Array(0, 4));
  g.Write<u32>(skeleton + offsetof(SkeletonDefinition, chain_definitions), chains);
  g.Write<u32>(resource + 136, Array(1, 4));
  g.Write<u32>(model + offsetof(AnimatedModel, chain_records), Array(1, 112));
  chain_bones = {5};
  chain_result = 2;  // before bone 5: the walk goes on with bone 6
  Update(0);
  int solves = 0;
  for (const std::string& line : journal) solves += line.starts_with("solve") ? 1 : 0;
  EXPECT_EQ(solves, 1);
  EXPECT_NE(g.Read<float>(world + 64 * 124 + 48), 0.0f);  // the walk reached the end
  EXPECT_EQ(g.Read<u16>(model + world::kAnimationFlags), world::kPoseChanging);  // an active chain
}

}  // namespace
}  // namespace corvale::guest::render
