// The spatial node commit and the bone-linked local matrix.
#include <gtest/gtest.h>

#include <cstring>

#include "guest/input/nodes/tests/node_fixture.h"
#include "guest/input/routines.h"

namespace corvale::guest::input::nodes {
namespace {

namespace n = node;
using testing::NodeTest;

// Drives the spatial node's commit and its bone-following routine, and compares the resulting node
// fields and logged calls with tables. The flags and the attached field decide which list and
// placement routines a commit calls, while the local matrix is copied to the world matrix in each
// case. One node is reused throughout, so a case first rewrites the fields that an earlier commit
// may have changed. The bone test instead checks how the local matrix is composed from an offset
// and a linked bone.
class CommitTest : public NodeTest {
 protected:
  CommitTest() {
    owner = env.Alloc(64);
    node = Node();
    for (u32 k = 0; k < 16; ++k) g.Write<float>(node + offsetof(SpatialNode, local) + 4 * k, 10.0f + static_cast<float>(k));
    g.Write<float>(node + offsetof(SpatialNode, radius_scale), 2.0f);
    g.Write<float>(node + offsetof(SpatialNode, radius_size), 3.0f);
    g.Write<u32>(node + offsetof(SpatialNode, owner), owner);
    // This value is expected in first_live whenever the commit runs Query. The cases seed the
    // field with 9, so a leftover 9 means the query was not made.
    answers["Query"] = [](PPCContext& c, u8*) { c.r3.u64 = 0x1234; };
    Service(AddressOf(guest::input::routine::UpdateMovingNodeAttachment), "UpdateMoving");
  }
  // Compares all 64 bytes of the two matrices, so the elements must match bit for bit.
  bool WorldIsLocal() { return std::memcmp(g.Host(node + offsetof(SpatialNode, world)), g.Host(node + offsetof(SpatialNode, local)), 64) == 0; }

  u32 owner = 0, node = 0;
};

TEST_F(CommitTest, Commits) {
  const u32 attached = 0x5000;
  struct Case {
    const char* name;
    u16 flags;
    bool attached, listed;
    std::vector<std::string> calls;
    bool keeps_owner;
    u32 first_live;
    float radius;
  };
  // The sphere radius starts at 7, which makes three outcomes distinct: 7 is untouched, -1 is
  // reset, and 6 is recomputed as radius_scale 2 times radius_size 3. Only the placed, moved and
  // attached case recomputes it. The untracked flag suppresses the calls even when placed and
  // moved are also set.
  const Case cases[] = {
      {"detach only", n::kDetach, true, true,
       {"DetachNode", "NoteUnattached", "RemoveFromOwnerRing", "RemoveFromSecondRing"}, false, 0, 7.0f},
      {"untracked", n::kUntracked | n::kPlaced | n::kMoved, true, true, {}, true, 9, 7.0f},
      {"not placed", 0, true, true, {"NoteUnattached", "DetachNode"}, true, 9, -1.0f},
      {"placed, moved, unattached", n::kPlaced | n::kMoved, false, false, {"Query", "UpdateMoving"}, true, 0x1234,
       7.0f},
      {"placed, moved, attached", n::kPlaced | n::kMoved, true, false,
       {"DetachNode", "PlaceUnattached", "Query", "UpdateMoving"}, true, 0x1234, 6.0f},
      {"placed, still", n::kPlaced, true, false, {"UpdateMoving"}, true, 9, 7.0f},
      {"radius reset", n::kResetRadius | n::kUntracked, false, false, {}, true, 9, -1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    g.Write<u16>(node + offsetof(SpatialNode, flags), k.flags);
    g.Write<u32>(node + offsetof(SpatialNode, attached), k.attached ? attached : 0);
    g.Write<u32>(node + offsetof(SpatialNode, next), k.listed ? 1 : 0);
    g.Write<u32>(node + offsetof(SpatialNode, owner), owner);
    g.Write<u32>(node + offsetof(SpatialNode, first_live), 9);
    g.Write<float>(node + offsetof(SpatialNode, sphere) + 12, 7.0f);
    // Clearing the world matrix stops a copy left by the previous case from satisfying the
    // comparison.
    std::memset(g.Host(node + offsetof(SpatialNode, world)), 0, 64);
    env.Call(AddressOf(guest::input::routine::SpatialNodeCommit), node);
    EXPECT_EQ(Names(), k.calls);
    EXPECT_TRUE(WorldIsLocal());
    EXPECT_EQ(g.Read<u32>(node + offsetof(SpatialNode, owner)), k.keeps_owner ? owner : 0u);
    EXPECT_EQ(g.Read<u32>(node + offsetof(SpatialNode, first_live)), k.first_live);
    EXPECT_EQ(g.Read<float>(node + offsetof(SpatialNode, sphere) + 12), k.radius);
    // Detach, moved and reset-radius are one-shot requests that the commit consumes; the other
    // bits survive. For example, placed plus moved leaves just placed, and the snapshot must hold
    // that reduced value too.
    const u16 left = static_cast<u16>(k.flags & ~(n::kDetach | n::kMoved | n::kResetRadius));
    EXPECT_EQ(g.Read<u16>(node + offsetof(SpatialNode, flags)), left);
    EXPECT_EQ(g.Read<u16>(node + offsetof(SpatialNode, snapshot_flags)), left);
    EXPECT_EQ(g.Read<float>(node + 96), 2.0f);
    EXPECT_EQ(g.Read<float>(node + 100), 3.0f);
    // A radius of 6 marks the recomputing case, where the sphere's centre must also move to the
    // node's translation.
    if (k.radius == 6.0f) {
      EXPECT_EQ(g.Read<float>(node + offsetof(SpatialNode, sphere)), g.Read<float>(node + offsetof(SpatialNode, translation)));
    }
    // Works out from the expected calls whether the attachment ends. An untracked node has no
    // calls and a still one starts with UpdateMoving, so both keep the attached value; the other
    // attached cases end at 0.
    const bool detached = k.attached && !k.calls.empty() && k.calls[0] != "UpdateMoving";
    EXPECT_EQ(g.Read<u32>(node + offsetof(SpatialNode, attached)), detached ? 0u : (k.attached ? attached : 0u));
  }
}

TEST_F(CommitTest, FollowingALinkedBone) {
  // The offset: a rotation about z by a quarter turn, at (1, 2, 3).
  const float offset[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  for (u32 k = 0; k < 16; ++k) g.Write<float>(node + offsetof(SpatialNode, offset) + 4 * k, offset[k]);
  // The bone: a half turn about z at (10, 20, 30).
  const float bone[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  answers["slot37"] = [&](PPCContext& c, u8*) {
    for (u32 k = 0; k < 16; ++k) g.Write<float>(c.r5.u32 + 4 * k, bone[k]);
  };
  const u32 linked = Node();
  struct Case {
    const char* name;
    bool linked, translation_only;
    std::vector<float> local;
  };
  // Vectors are rows, so the full result is offset times bone. The half turn sends (1, 2, 3) to
  // (-1, -2, 3), and adding (10, 20, 30) gives (9, 18, 33). With translation only, the offset's
  // rotation stays and the positions simply add up to (11, 22, 33).
  const Case cases[] = {
      {"no link", false, false, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
      {"full bone", true, false, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 9, 18, 33, 1}},
      {"translation only", true, true, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 11, 22, 33, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    g.Write<u32>(node + offsetof(SpatialNode, linked), k.linked ? linked : 0);
    // A negative index shows that the 16-bit field is sign-extended on its way to the bone lookup;
    // zero extension would deliver 65533.
    g.Write<s16>(node + offsetof(SpatialNode, bone), -3);
    g.Write<u16>(node + offsetof(SpatialNode, link_flags), k.translation_only ? n::kTranslationOnly : 0);
    g.Write<u16>(node + offsetof(SpatialNode, flags), n::kRefresh);
    env.Call(AddressOf(guest::input::routine::SpatialNodeFollowLinkedBone), node);
    std::vector<float> local;
    for (u32 i = 0; i < 16; ++i) local.push_back(g.Read<float>(node + offsetof(SpatialNode, local) + 4 * i));
    // Only the fourth element of the first three rows is exempted; the one in the translation row
    // is still compared and must be 1.
    for (u32 row = 0; row < 3; ++row) local[4 * row + 3] = k.local[4 * row + 3];  // not defined
    EXPECT_EQ(local, k.local);
    if (k.linked) {
      ASSERT_FALSE(Calls("slot37").empty());
      EXPECT_EQ(static_cast<s32>(Calls("slot37")[0].args[1]), -3);
    }
    // Both calls are expected once with or without a link, so an unlinked node still goes through
    // the refresh.
    EXPECT_EQ(Calls("AddToOwnerRing").size(), 1u);
    EXPECT_EQ(Calls("RefreshSpatial").size(), 1u);
  }
}

}  // namespace
}  // namespace corvale::guest::input::nodes
