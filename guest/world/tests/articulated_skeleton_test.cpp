/*
 * Checks two skeleton queries of the articulated body: the matrix a node takes from the part that
 * drives it, and the search for a bone name up a part's chain of nodes. Both reach the skeleton
 * through the same links, from a node's record at +240 to a handle at +92 that must match the
 * owner's word at +68. The first fixture adds a bone array to that owner and recomputes the
 * expected matrix on the host in double. The second adds an array of named nodes and counts name
 * comparisons, which shows where the search stops.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "guest/core/routines.h"
#include "guest/render/tests/transform_fixture.h"
#include "guest/world/tests/articulated_body_fixture.h"

namespace corvale::guest::world {
namespace {

using testing::ArticulatedBodyTest;
namespace routine = guest::world::routine;

using M = std::array<std::array<double, 3>, 4>;  // x, y, z axes and translation

// a x b in the row-vector convention: a applied first.
M Compose(const M& a, const M& b) {
  M r{};
  for (u32 i = 0; i < 4; ++i) {
    for (u32 j = 0; j < 3; ++j) {
      // The translation row acts as a point, so it also picks up b's translation; the axis rows
      // are directions and do not.
      double s = i == 3 ? b[3][j] : 0.0;
      for (u32 k = 0; k < 3; ++k) s += a[i][k] * b[k][j];
      r[i][j] = s;
    }
  }
  return r;
}
// Holds for orthonormal axes alone: the rotation's inverse is its transpose, and the new
// translation is the old one measured along each axis and negated. With identity axes, (1, 2, 3)
// becomes (-1, -2, -3).
M RigidInverse(const M& m) {
  M r{};
  for (u32 i = 0; i < 3; ++i) {
    for (u32 j = 0; j < 3; ++j) r[i][j] = m[j][i];
  }
  for (u32 j = 0; j < 3; ++j) r[3][j] = -(m[3][0] * m[j][0] + m[3][1] * m[j][1] + m[3][2] * m[j][2]);
  return r;
}
M Identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}; }

class NodeMatrixTest : public ArticulatedBodyTest {
 protected:
  NodeMatrixTest() {
    // The rigid inverse's transpose controls and the sign mask of x, y and z.
    namespace rt = guest::render::testing;
    for (const auto& [at, control] : {std::pair{rt::kTransposeMergeXY, rt::kMergeHigh}, std::pair{rt::kTransposeMergeZ, rt::kMergeLow},
                                      std::pair{rt::kTransposeFirst, rt::kMergeHigh}, std::pair{rt::kTransposeSecond, rt::kMergeLow}}) {
      for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(at + i, control[i]);
    }
    // Bytes 0, 4 and 8 are the leading bytes of x, y and z in big-endian guest memory, so the mask
    // flips three signs and leaves w alone.
    for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(rt::kSignMask + i, i % 4 == 0 && i < 12 ? 0x80 : 0x00);
    node_vtable = env.Alloc(4 * 32);
    g.Write<u32>(node_vtable + 4 * 26, refresh.address());
    node = env.Alloc(256);
    g.Write<u32>(node, node_vtable);
    PutMatrix(node + 128, Random());
    owner = SkeletonOwner(node, 9);
    record = g.Read<u32>(node + 240);
    bones = env.Alloc(128 * kBones);
    g.Write<u32>(owner + 412, bones);
    // Bone b's parent is b - 1: bone b lies b steps below the root.
    for (u32 b = 0; b < kBones; ++b) {
      // Bone 0 gets parent -1, which ends the chain. Bones are 128 bytes apart, with the parent
      // index first and the local matrix at +16.
      g.Write<s32>(bones + 128 * b, s32(b) - 1);
      PutMatrix(bones + 128 * b + 16, Random());
    }
  }

  // A rigid matrix of a random rotation and translation, as floats.
  M Random() {
    // Four normal values scaled to unit length make a quaternion, whose matrix has the orthonormal
    // axes that RigidInverse relies on.
    std::normal_distribution<double> n(0.0, 1.0);
    double q[4];
    double l = 0;
    for (double& c : q) {
      c = n(rng);
      l += c * c;
    }
    for (double& c : q) c /= std::sqrt(l);
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    M m{{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
         {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
         {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
         {n(rng), n(rng), n(rng)}}};
    for (auto& row : m) {
      // Rounding to float makes the host matrix equal to what guest memory will hold, so exact
      // comparisons with the node's own matrix are possible.
      for (double& c : row) c = float(c);
    }
    return m;
  }
  void PutMatrix(u32 at, const M& m) {
    for (u32 r = 0; r < 4; ++r) SetVector(at + 16 * r, float(m[r][0]), float(m[r][1]), float(m[r][2]), r == 3 ? 1.0f : 0.0f);
  }
  M Read(u32 at) {
    M m{};
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 3; ++c) m[r][c] = g.Read<float>(at + 16 * r + 4 * c);
    }
    return m;
  }
  // A part on bone `bone` whose body has a random transform and shape frame.
  u32 PartOn(s32 bone, u32 flags = 0, u32 owner_id = kId) {
    const u32 shape = PlainShape();
    PutMatrix(shape + 16, Random());
    g.Write<s32>(shape + 128, bone);
    const u32 body = Body(flags, shape);
    PutMatrix(body, Random());
    Part(body, owner_id);
    return body;
  }
  // What the node matrix is for a part's body: inverse(M) x inverse(F) x T.
  M Expected(u32 body) {
    const u32 shape = g.At(Ptr<CollisionBody>(body)).shape;
    // Climbing from the part's bone puts each parent in front: bone 3 gives B1 x B2 x B3. The walk
    // stops at bone 0 without using its matrix, so for bone 0 or a negative index the chain stays
    // the identity.
    M chain = Identity();
    for (s32 b = g.Read<s32>(shape + 128); b >= 1; b = g.Read<s32>(bones + 128 * u32(b))) {
      chain = Compose(Read(bones + 128 * u32(b) + 16), chain);
    }
    return Compose(RigidInverse(chain), Compose(RigidInverse(Read(shape + 16)), Read(body)));
  }
  M Compute() {
    out = env.Alloc(64);
    g.Call(routine::ArticulatedBodyComputeNodeMatrix, self, out, node);
    return Read(out);
  }
  void ExpectNear(const M& got, const M& want, const char* what) {
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 3; ++c) EXPECT_NEAR(got[r][c], want[r][c], 1e-4) << what << " row " << r << " col " << c;
    }
  }

  static constexpr u32 kBones = 8;
  std::mt19937 rng{149};
  u32 node_vtable = 0, node = 0, record = 0, owner = 0, bones = 0, out = 0;
  guest::testing::FakeFunction& refresh = env.AddFake("node refresh");
};

TEST_F(NodeMatrixTest, WithoutADrivingPartTheNodeKeepsItsOwnMatrix) {
  PartOn(2);
  const M own = Read(node + 128);
  auto part_body = [this] { return u32{g.At(Ptr<ArticulatedPart>(parts[0])).body}; };
  // Each case breaks one condition of a setup that would otherwise drive the node. A null part 0
  // ends the search even though a usable part follows it.
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"the body drives no node", [this] { A().flags = ArticulatedBody::kNoBoneAttachment; }},
      {"no owner record", [this] { g.Write<u32>(node + 240, 0); }},
      {"no handle", [this] { g.Write<u32>(record + 92, 0); }},
      {"a stale handle", [this] { g.Write<u32>(owner + 68, 0x20009); }},
      {"no bone array", [this] { g.Write<u32>(owner + 412, 0); }},
      {"no parts", [this] { parts.clear(); }},
      {"part 0 is missing", [this] { parts.insert(parts.begin(), 0u); }},
      {"only another owner's part", [this] { g.At(Ptr<ArticulatedPart>(parts[0])).owner_id = kId + 1; }},
      {"only an excluded body", [&] { g.At(Ptr<CollisionBody>(part_body())).flags = BodyFlags::kExcluded; }},
  };
  const std::vector<u32> kept = parts;
  for (const auto& c : cases) {
    // The part list must come back first: the next lines go through parts[0], and the case before
    // may have emptied the list or put a null in front.
    parts = kept;
    g.At(Ptr<CollisionBody>(g.At(Ptr<ArticulatedPart>(parts[0])).body)).flags = 0;
    g.At(Ptr<ArticulatedPart>(parts[0])).owner_id = kId;
    A().flags = 0;
    g.Write<u32>(node + 240, record);
    g.Write<u32>(record + 92, 0x10009);
    g.Write<u32>(owner + 68, 0x10009);
    g.Write<u32>(owner + 412, bones);
    c.change();
    const M got = Compute();
    for (u32 r = 0; r < 4; ++r) EXPECT_EQ(got[r], own[r]) << c.what << " row " << r;
  }
  // The refresh slot runs only when the node asks for it, before its matrix is read.
  EXPECT_TRUE(refresh.calls().empty());
  g.Write<u16>(node + 200, 0x0004);
  // The fake replaces the node's random matrix, so an identity result can come just from a read
  // made after the refresh.
  refresh.Does([this](PPCContext&, u8*) { PutMatrix(node + 128, Identity()); });
  A().flags = ArticulatedBody::kNoBoneAttachment;
  const M got = Compute();
  ASSERT_EQ(refresh.calls().size(), 1u);
  EXPECT_EQ(u32(refresh.calls()[0].r[0]), node);
  EXPECT_EQ(got, Identity());
}

TEST_F(NodeMatrixTest, TheFirstOwnPartOfLeastBoneDepthDrivesTheNode) {
  // Bone b has depth b here, so {5, 2, 3} picks index 1. In {3, -1, 0} the last two both have
  // depth 0 and the lower index wins.
  const struct {
    const char* what;
    std::vector<s32> bones;  // per part; 100 + b: another owner's part, 200 + b: an excluded body
    u32 chosen;
  } cases[] = {
      {"the shallowest of three", {5, 2, 3}, 1},
      {"equal depths: the lower index", {4, 3, 3}, 1},
      {"bone 0 wins at once over a later deeper part", {0, 6}, 0},
      {"a negative bone index counts as depth 0", {3, -1, 0}, 1},
      {"another owner's and an excluded shallower part are passed over", {100 + 1, 200 + 1, 4, 5}, 2},
      {"the deepest bone", {7}, 0},
  };
  for (const auto& c : cases) {
    parts.clear();
    std::vector<u32> bodies;
    for (const s32 b : c.bones) {
      // The larger offset is tested first, since 201 would also pass the test for 100.
      bodies.push_back(b >= 200 ? PartOn(b - 200, BodyFlags::kExcluded) : b >= 100 ? PartOn(b - 100, 0, kId + 1) : PartOn(b));
    }
    ExpectNear(Compute(), Expected(bodies[c.chosen]), c.what);
  }
}

TEST_F(NodeMatrixTest, ACyclicBoneChainEndsAndItsPartIsNotChosen) {
  // Bones 5 and 6 are each other's parent.
  g.Write<s32>(bones + 128 * 5, 6);
  g.Write<s32>(bones + 128 * 6, 5);
  PartOn(5);
  const M own = Read(node + 128);
  EXPECT_EQ(Compute(), own) << "no other part: the node's own matrix";
  // Bone 4 leads through 3, 2 and 1 to the root, so this later part wins over the cyclic one.
  // Expected is called for this part alone, because its own walk would never leave bones 5 and 6.
  const u32 deep = PartOn(4);
  ExpectNear(Compute(), Expected(deep), "the part whose chain ends");
}

// ---------------------------------------------------------------------------
// Bone names

class BoneNameTest : public ArticulatedBodyTest {
 protected:
  BoneNameTest() {
    // The skeleton hangs on the model this time, since the name search starts from the body and is
    // given no node.
    owner = SkeletonOwner(model, 11);
    nodes = env.Alloc(4 * kNodes);
    g.Write<u32>(owner + 440, nodes);
    // Node i hangs on node i + 1 (the last on none); each name is its number.
    for (u32 i = 0; i < kNodes; ++i) {
      const u32 n = env.Alloc(208);
      g.Write<u32>(n + 84, 1000 + i);
      g.Write<s32>(n + 204, i + 1 < kNodes ? s32(i) + 1 : -1);
      g.Write<u32>(nodes + 4 * i, n);
    }
    name = env.Alloc(40);
    shape = PlainShape();
    body = Body(0, shape);
    // Names are compared by their first word alone, the number written at a node's +84 and at the
    // name given.
    equals.Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u32>(c.r3.u32) == g.Read<u32>(c.r4.u32) ? 1 : 0; });
  }
  u32 HasName(s32 start, u32 wanted) {
    // The shape's word at +204 is the index of the part's node; a node's own +204 holds its
    // parent's index.
    g.Write<s32>(shape + 204, start);
    g.Write<u32>(name, 1000 + wanted);
    return g.Call(routine::ArticulatedBodyBoneChainHasName, self, name, body);
  }

  static constexpr u32 kNodes = 12;
  u32 owner = 0, nodes = 0, name = 0, shape = 0, body = 0;
  guest::testing::FakeFunction& equals = env.FakeAt(AddressOf(guest::core::routine::ObjectNameEquals), "name equals");
};

TEST_F(BoneNameTest, ThePartsNodeAndEightAncestorsAreCompared) {
  // At most nine nodes are compared, the start and eight ancestors. From node 2 that is nodes 2 to
  // 10, so the name of node 11 is missed although the chain reaches it.
  const struct {
    s32 start;
    u32 wanted;
    u32 found;
    size_t compared;
  } cases[] = {
      {2, 2, 1, 1},   // the part's own node
      {2, 10, 1, 9},  // the eighth ancestor
      {2, 11, 0, 9},  // the ninth ancestor is not looked at
      {0, 9, 0, 9},   // a chain longer than nine nodes whose tenth carries the name
      {9, 11, 1, 3},  // the chain's root
      {11, 3, 0, 1},  // the root has no parent: the chain ends
      {-1, 0, 0, 0},  // no node: nothing compared
  };
  for (const auto& c : cases) {
    const size_t before = equals.calls().size();
    EXPECT_EQ(HasName(c.start, c.wanted), c.found) << c.start << " " << c.wanted;
    EXPECT_EQ(equals.calls().size() - before, c.compared) << c.start << " " << c.wanted;
  }
  // The node's name is compared with the name given.
  HasName(4, 4);
  // nodes + 16 is the pointer to node 4, whose name must come as the first argument.
  EXPECT_EQ(u32(equals.calls().back().r[0]), g.Read<u32>(nodes + 16) + 84);
  EXPECT_EQ(u32(equals.calls().back().r[1]), name);
}

TEST_F(BoneNameTest, WithoutALiveSkeletonOwnerNothingMatches) {
  // The low half still holds 11, the number given to SkeletonOwner, and the upper half differs, so
  // the handle no longer matches. Start 2 with name 2 would match at the first comparison under a
  // live owner.
  g.Write<u32>(owner + 68, 0x3000B);  // the slot was reused
  EXPECT_EQ(HasName(2, 2), 0u);
  // The links are cut from the far end towards the model, and stay cut. This write goes through
  // model + 240, so it has to come before that pointer is cleared.
  g.Write<u32>(g.Read<u32>(model + 240) + 92, 0);
  EXPECT_EQ(HasName(2, 2), 0u);
  g.Write<u32>(model + 240, 0);
  EXPECT_EQ(HasName(2, 2), 0u);
  EXPECT_TRUE(equals.calls().empty());
}

}  // namespace
}  // namespace corvale::guest::world
