/*
 * Checks how a spatial node hands attach flags to its children, builds bone matrices, resets its
 * pose and derives its radius. The node is a block of guest memory whose vtable slots lead to
 * fakes that all end in OnSlot, so virtual calls show up in the journal by slot number. Bone
 * results are compared with products worked out on the host. Controllers and children reuse the
 * same vtable, so their calls arrive in OnSlot as well.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "guest/math/tests/math_title_data.h"
#include "guest/world/tests/animation_fixture.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {
namespace {

using Matrix = std::array<float, 16>;

// Row-vector affine product a x b on the host.
Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Row 3 is the position, the one row that also picks up b's translation, because the fourth
      // column is taken as 0, 0, 0, 1. Summing in double leaves one rounding to float at the end.
      double v = r == 3 ? b[12 + c] : 0.0;
      for (int k = 0; k < 3; ++k) v += static_cast<double>(a[4 * r + k]) * b[4 * k + c];
      out[4 * r + c] = static_cast<float>(v);
    }
  }
  out[15] = 1.0f;
  return out;
}

Matrix Placed(float angle, float x, float y, float z) {  // rotation about z, then a translation
  const float c = std::cos(angle), s = std::sin(angle);
  // The rows are the turned axes, as row vectors need: a quarter turn sends the x row to about (0,
  // 1, 0).
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

class PoseTest : public testing::AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    math::testing::PutMathTitleData(env);
    vtable = Zeroed(4 * 40);
    node = Zeroed(720);
    g.Write<u32>(node, vtable);
    // Zero would be a valid index into the controller table, so a node without a controller needs
    // -1 here.
    g.Write<s8>(node + kControllerIndex, -1);
    source = Zeroed(512);
    // Slots outside this list stay null; 40 entries leave room for the highest one, 37.
    for (u32 slot : {13u, 26u, 30u, 37u, 19u, 28u}) {
      guest::testing::FakeFunction& f = env.AddFake("slot " + std::to_string(slot));
      // The slot number is copied into each fake because the loop variable is gone by the time it
      // runs. OnSlot is virtual, so a derived fixture can answer some slots itself.
      f.Does([this, slot](PPCContext& c, u8* b) { OnSlot(slot, c, b); });
      g.Write<u32>(vtable + 4 * slot, f.address());
    }
    env.FakeAt(AddressOf(guest::render::routine::SpatialNodeChangeFlags), "change").Does([this](PPCContext& c, u8*) {
      journal.push_back("change " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32));
    });
    env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAddToOwnerRing), "owner ring").Does([this](PPCContext& c, u8*) {
      // Compares with the owner as it is at call time, so a test has to set it before attaching.
      journal.push_back("ring " + std::to_string(c.r3.u32 == owner) + " " + std::to_string(c.r4.u32 == node));
    });
  }
  virtual void OnSlot(u32 slot, PPCContext& c, u8*) {
    // The object in r3 is not logged, so identical lines can come from different objects.
    journal.push_back("slot " + std::to_string(slot) + " " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32));
  }
  void Put(u32 at, const Matrix& m) {
    for (u32 k = 0; k < 16; ++k) g.Write<float>(at + 4 * k, m[k]);
  }
  Matrix Get(u32 at) const {
    Matrix m;
    for (u32 k = 0; k < 16; ++k) m[k] = g.Read<float>(at + 4 * k);
    return m;
  }
  std::vector<std::string> journal;
  u32 vtable = 0, node = 0, source = 0, owner = 0;
};

TEST_F(PoseTest, AttachPassesMasksToChildrenByTheirPropagationFlags) {
  owner = Zeroed(16);
  std::vector<u32> children;
  // A child's flag bits are taken out of the first mask it receives: 15 stays 15, without 0x01 it
  // is 14, and without 0x03 it is 12. The second mask passes unchanged.
  for (const u16 keep : {0x0000, 0x0001, 0x0003}) {
    const u32 child = Zeroed(400);
    g.Write<u32>(child, vtable);
    g.Write<u16>(child + kAnimationFlags, keep);
    children.push_back(child);
  }
  for (u32 k = 0; k < 3; ++k) g.Write<u32>(children[k] + kSiblingLink, children[(k + 1) % 3]);
  g.Write<u32>(node + kChildRing, children[0]);
  SpatialNodeAttachWithFlags(g, node, 0x0F, 0x30);
  EXPECT_EQ(g.Read<u16>(node + kAnimationFlags), 0x0010);
  // The mask contains 0x04, but the node has no owner yet, so no ring line appears.
  EXPECT_EQ(journal, (std::vector<std::string>{"change 15 48", "slot 13 15 48", "slot 13 14 48", "slot 13 12 48"}));
  g.Write<u32>(node + kNodeOwner, owner);
  // Without children the journal shows just the node's own steps.
  g.Write<u32>(node + kChildRing, 0);
  journal.clear();
  SpatialNodeAttachWithFlags(g, node, 0x04, 0);
  EXPECT_EQ(journal, (std::vector<std::string>{"change 4 0", "ring 1 1"}));
  journal.clear();
  SpatialNodeAttachWithFlags(g, node, 0x02, 0);  // no 0x04: no ring
  EXPECT_EQ(journal, (std::vector<std::string>{"change 2 0"}));
}

// A three-bone skeleton: bone 1 under the node, bone 2 under bone 1.
class BoneMatrixTest : public PoseTest {
 protected:
  void SetUp() override {
    PoseTest::SetUp();
    skeleton = Zeroed(128 * 4);
    g.Write<u32>(source + kSkeletonBones, skeleton);
    // Bone 0 gets an empty matrix because it has no local placement of its own: its world matrix
    // is the node's. The loop below starts at 1 and never writes it out.
    locals = {Matrix{}, Placed(0.5f, 1.0f, 2.0f, 3.0f), Placed(-1.25f, 0.5f, 0.0f, -4.0f)};
    for (u32 i = 1; i < 3; ++i) {
      g.Write<u32>(skeleton + 128 * i, i - 1);
      Put(skeleton + 128 * i + 16, locals[i]);
    }
    // Unlike the skeleton block, this array is built with a count word in front, holding 3.
    world = Array(3, 64);
    g.Write<u32>(node + kBoneMatrices, world);
    own = Placed(0.75f, 10.0f, -3.0f, 1.5f);
    Put(node + kNodeWorldMatrix, own);
  }
  void OnSlot(u32 slot, PPCContext& c, u8* b) override {
    Guest gg(c, b);
    if (slot == 19) {  // the item iterator: one item, then none
      // The cookie starts at -1 for the first request. That one returns the item and leaves 0
      // behind, so the next request gets null and the walk ends. A test that sets no item gets
      // null at once.
      const s32 cookie = gg.Read<s32>(c.r4.u32);
      gg.Write<s32>(c.r4.u32, cookie + 1);
      c.r3.u64 = cookie == -1 ? item : 0;
      return;
    }
    if (slot == 28) {
      journal.push_back("fill " + std::to_string(c.r4.u32));
      // Stands in for the controller's answer by writing the matrix to the address given in r5.
      Put(c.r5.u32, override_matrix);
      return;
    }
    PoseTest::OnSlot(slot, c, b);
  }
  void ExpectNear(const Matrix& got, const Matrix& want, const char* what) {
    // The guest works in single precision and the host in double, so the values agree closely but
    // not to the bit.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], 1e-4f) << what << " " << k;
  }
  std::array<Matrix, 3> locals;
  Matrix own{}, override_matrix{};
  u32 skeleton = 0, world = 0, item = 0;
};

TEST_F(BoneMatrixTest, BonesFollowTheirParentsAsRowProducts) {
  SpatialNodeUpdatePoseMatrices(g, node, source);
  // The local matrix goes on the left and the parent's world matrix on the right. Bone 2 needs the
  // finished matrix of bone 1, so parents have to be done before their children.
  const Matrix w1 = Product(locals[1], own);
  ExpectNear(Get(world), own, "bone 0");
  ExpectNear(Get(world + 64), w1, "bone 1");
  ExpectNear(Get(world + 128), Product(locals[2], w1), "bone 2");
  // A parent not below its bone is taken as bone 0.
  g.Write<u32>(skeleton + 256, 7);
  SpatialNodeUpdatePoseMatrices(g, node, source);
  ExpectNear(Get(world + 128), Product(locals[2], own), "bad parent");
  // The out-of-date flag runs slot 26 first; without a skeleton nothing runs.
  g.Write<u16>(node + kNodeFlags, 0x0004);
  SpatialNodeUpdatePoseMatrices(g, node, source);
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].substr(0, 7), "slot 26");
  // The fake does not clear the out-of-date flag, so it is still set here. That no second slot 26
  // call appears shows the skeleton is tested first.
  g.Write<u32>(source + kSkeletonBones, 0);
  SpatialNodeUpdatePoseMatrices(g, node, source);
  EXPECT_EQ(journal.size(), 1u);
}

TEST_F(BoneMatrixTest, ControllerItemOverridesItsBone) {
  const u32 controller = Zeroed(16);
  g.Write<u32>(controller, vtable);
  const u32 table = Zeroed(8);
  // The controller sits at index 1 with null at index 0, so ignoring the node's index would find
  // nothing.
  g.Write<u32>(table + 4, controller);
  g.Write<u32>(node + kControllerTable, table);
  g.Write<s8>(node + kControllerIndex, 1);
  item = Zeroed(272);
  const u32 target = Zeroed(144);
  Put(target + 16, Placed(0.0f, 0.0f, 0.0f, 0.0f));  // bind pose: identity
  // The target names the bone it replaces at +128, and its bind matrix starts at +16. An identity
  // there leaves the supplied matrix as it is.
  g.Write<u32>(target + 128, 2);
  g.Write<u32>(item + 248, 0x02);
  // This byte is handed to slot 28 and comes back in the journal as fill 9.
  g.Write<u8>(item + 252, 9);
  g.Write<u32>(item + 264, target);
  override_matrix = Placed(0.3f, 4.0f, 5.0f, 6.0f);
  SpatialNodeUpdatePoseMatrices(g, node, source);
  EXPECT_EQ(journal, std::vector<std::string>{"fill 9"});
  ExpectNear(Get(world + 64), Product(locals[1], own), "bone 1");
  // The supplied matrix is already in world space, so it replaces the bone's result and is not
  // multiplied by the parent.
  ExpectNear(Get(world + 128), override_matrix, "overridden bone 2");
}

TEST_F(PoseTest, ResetPoseMarksEntriesAndCallsTheController) {
  const u32 entries = Zeroed(2 * kPoseEntryBytes);
  g.Write<u32>(entries + 248, 0x41);
  g.Write<float>(entries + 80, 3.0f);
  g.Write<float>(entries + 156, 2.0f);
  g.Write<u32>(node + kPoseEntries, entries);
  g.Write<s32>(node + kPoseEntryCount, 2);
  SpatialNodeResetPose(g, node, 0, 0);
  // 0x41 loses bit 0x01, keeps 0x40 and gains 0x20, which makes 0x60. The empty entry just gains
  // 0x20.
  EXPECT_EQ(g.Read<u32>(entries + 248), 0x60u);
  EXPECT_EQ(g.Read<u32>(entries + kPoseEntryBytes + 248), 0x20u);
  EXPECT_EQ(g.Read<float>(entries + 80), 3.0f);
  EXPECT_EQ(g.Read<u16>(node + kAnimationFlags), 0x0010);
  EXPECT_EQ(journal, std::vector<std::string>{"slot 30 0 0"});  // controller index -1: no slot 37
  const u32 controller = Zeroed(16);
  g.Write<u32>(controller, vtable);
  const u32 table = Zeroed(4);
  g.Write<u32>(table, controller);
  g.Write<u32>(node + kControllerTable, table);
  g.Write<s8>(node + kControllerIndex, 0);
  journal.clear();
  // A last argument of 1 also zeroes the floats at +80 and +156, which the first call left alone.
  SpatialNodeResetPose(g, node, 0, 1);
  EXPECT_EQ(g.Read<float>(entries + 80), 0.0f);
  EXPECT_EQ(g.Read<float>(entries + 156), 0.0f);
  EXPECT_EQ(journal.back().substr(0, 7), "slot 37");
}

TEST_F(PoseTest, RadiusTakesTheLargestScaleAsItIs) {
  const u32 transform = Zeroed(112);
  g.Write<u32>(node + kNodeTransformNode, transform);
  const u32 record = Zeroed(16);
  g.Write<float>(record + 8, 2.0f);
  size_t base_calls = 0;
  std::vector<float> radii;
  env.FakeAt(AddressOf(guest::render::routine::SetFloatProperty), "radius").Does([&](PPCContext& c, u8*) {
    radii.push_back(static_cast<float>(c.f[1]));
  });
  // The base class's step, the channel node's, runs first with the record.
  guest::testing::FakeFunction& base_step = env.FakeAt(AddressOf(guest::render::routine::ChannelNodeInitChannels), "base step")
                                .Does([&](PPCContext& c, u8*) {
                                  // The counter is compared before it goes up: on the third call
                                  // two radii must exist, one for each finished pass. A radius set
                                  // ahead of the base step would make it three.
                                  EXPECT_TRUE(radii.size() == base_calls++) << "before the radius";
                                  EXPECT_EQ(c.r3.u32, node);
                                  EXPECT_EQ(c.r4.u32, record);
                                });
  const float scales[][3] = {{1.0f, 3.0f, 2.0f}, {-1.0f, -3.0f, -2.0f}, {0.5f, 0.25f, 4.0f}};
  for (const auto& s : scales) {
    for (u32 k = 0; k < 3; ++k) g.Write<float>(transform + 96 + 4 * k, s[k]);
    RadiusNodeApplyParameters(g, node, record);
  }
  // The largest scale is chosen by signed value, not by size: of -1, -3 and -2 it is -1, so a
  // radius of 2 becomes -2.
  EXPECT_EQ(radii, (std::vector<float>{6.0f, -2.0f, 8.0f}));
  EXPECT_EQ(base_step.calls().size(), 3u);
  // The node keeps the record's radius without the scale.
  EXPECT_EQ(g.Read<float>(node + 704), 2.0f);
}

}  // namespace
}  // namespace corvale::guest::world
