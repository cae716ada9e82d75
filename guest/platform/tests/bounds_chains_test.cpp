/*
 * Checks the routines that cache, extend and invalidate boxes on linked nodes, plus some small
 * front-end accessors and the render worker constructor. The fixture builds nodes in guest memory,
 * the routine under test runs on them, and the guest functions it relies on are replaced by fakes
 * that record their arguments. Results are judged by the bytes left in guest memory and by the
 * calls the fakes saw. A node stores the address of the next one up, so a chain has to be built
 * from the top down.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "guest/core/threads.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/bounds_chains.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::platform {
namespace {

using guest::testing::FakeFunction;

class BoundsChainTest : public guest::testing::GuestTest {
 protected:
  // A node with box min (a, a, a) and max (b, b, b), linked to `next`.
  u32 Node(float a, float b, u8 valid, u32 next = 0) {
    const u32 node = env.Alloc(96);
    Box(node, a, b);
    g.Write<u32>(node + offsetof(BoundsNode, next), next);
    g.Write<u8>(node + offsetof(BoundsNode, valid), valid);
    return node;
  }
  // Fills all four lanes, w included: min takes the first 16 bytes and max the next 16. Whole
  // 32-byte boxes can therefore be compared without any lane being left unset.
  void Box(u32 at, float a, float b) {
    for (u32 i = 0; i < 4; ++i) {
      g.Write<u32>(at + 4 * i, std::bit_cast<u32>(a));
      g.Write<u32>(at + 16 + 4 * i, std::bit_cast<u32>(b));
    }
  }
  void Lane(u32 at, u32 lane, float v) { g.Write<u32>(at + 4 * lane, std::bit_cast<u32>(v)); }
};

// A valid node must hand out its stored box without calling the recompute routine; a stale one
// must call it once and copy the box afterwards. The same steps run for three getters, which
// differ in the routine they fall back on.
TEST_F(BoundsChainTest, GetBoundsRecomputesOnlyAnInvalidBoxWithItsKindsRoutine) {
  struct Kind {
    const char* name;
    void (*get)(Guest&, u32, u32);
    u32 recompute;
  };
  for (const Kind& k : {Kind{"tree A", TreeNodeAGetBounds, AddressOf(guest::render::routine::TreeNodeARecomputeBounds)},
                        Kind{"tree B", TreeNodeBGetBounds, AddressOf(guest::render::routine::TreeNodeBRecomputeBounds)},
                        Kind{"chain", ChainNodeGetBounds, AddressOf(guest::world::routine::TreeNodeAUpdateBox)}}) {
    SCOPED_TRACE(k.name);
    // The fake stores -2..2 where the nodes start with -1..1, so reading -2 and 2 from the output
    // proves that the copy was made after the recompute and not before it.
    FakeFunction& recompute = env.FakeAt(k.recompute).Does([this](PPCContext& c, u8*) {
      Box(c.r3.u32, -2, 2);
      g.Write<u8>(c.r3.u32 + offsetof(BoundsNode, valid), 1);
    });
    const u32 out = env.Alloc(32);
    const u32 valid = Node(-1, 1, 1);
    k.get(g, valid, out);
    EXPECT_TRUE(recompute.calls().empty());
    EXPECT_EQ(std::vector<u8>(g.Host(out), g.Host(out) + 32), std::vector<u8>(g.Host(valid), g.Host(valid) + 32));
    const u32 stale = Node(-1, 1, 0);
    k.get(g, stale, out);
    ASSERT_EQ(recompute.calls().size(), 1u);
    EXPECT_EQ(std::bit_cast<float>(g.Read<u32>(out)), -2.0f);
    EXPECT_EQ(std::bit_cast<float>(g.Read<u32>(out + 16)), 2.0f);
  }
}

// The invalid middle node is skipped but does not end the walk: the calls seen are bottom, then
// top. A start address of 0 is an empty chain and adds no call.
TEST_F(BoundsChainTest, UpdateEnabledAppliesTheBoxToValidNodesUpTheChain) {
  FakeFunction& apply = env.FakeAt(AddressOf(guest::math::routine::BoxUnion));
  const u32 top = Node(0, 1, 1);
  const u32 middle = Node(0, 1, 0, top);
  const u32 bottom = Node(0, 1, 1, middle);
  const u32 box = env.Alloc(32);
  NodeChainUpdateEnabled(g, bottom, box);
  ASSERT_EQ(apply.calls().size(), 2u);
  EXPECT_EQ((std::vector<u64>{apply.calls()[0].r[0], apply.calls()[0].r[1], apply.calls()[1].r[0]}),
            (std::vector<u64>{bottom, box, top}));
  NodeChainUpdateEnabled(g, 0, box);
  EXPECT_EQ(apply.calls().size(), 2u);
}

// A node stays valid only if min < box min and max > box max on x, y and z. With a box of -1..1, a
// min x of -1 fails because equality is not enclosure. NaN fails too, since an ordered comparison
// with it is false.
TEST_F(BoundsChainTest, OnlyStrictlyEnclosingNodesStayValid) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* name;
    u32 lane;
    bool max_side;
    float value;
    bool stays;
  };
  const Row rows[] = {
      {"inside", 0, false, -5, true},          {"touching min x", 0, false, -1, false},
      {"touching max z", 2, true, 1, false},   {"past min y", 1, false, 0, false},
      {"NaN min z", 2, false, nan, false},     {"NaN max y", 1, true, nan, false},
      {"w is not compared", 3, false, 9, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const u32 node = Node(-5, 5, 1);
    // One lane of an otherwise enclosing -5..5 node is replaced, so the outcome of a row hangs on
    // that lane alone. The w row puts 9 into min, which would fail if w were compared.
    Lane(node + (r.max_side ? offsetof(BoundsNode, max) : offsetof(BoundsNode, min)), r.lane, r.value);
    const u32 box = env.Alloc(32);
    Box(box, -1, 1);
    NodeChainInvalidateUnlessEnclosing(g, node, box);
    EXPECT_EQ(g.Read<u8>(node + offsetof(BoundsNode, valid)), r.stays ? 1 : 0);
  }

  // Every node up the chain is tested, an invalid one as well.
  const u32 top = Node(-9, 9, 0);
  // The middle box of -0.5..0.5 is too small and loses its flag, yet the walk goes on. The top box
  // does enclose -1..1 but began invalid and must still read 0, so passing the test does not make
  // a node valid again.
  const u32 middle = Node(-0.5f, 0.5f, 1, top);
  const u32 bottom = Node(-9, 9, 1, middle);
  const u32 box = env.Alloc(32);
  Box(box, -1, 1);
  NodeChainInvalidateUnlessEnclosing(g, bottom, box);
  EXPECT_EQ((std::vector<u8>{g.Read<u8>(bottom + offsetof(BoundsNode, valid)), g.Read<u8>(middle + offsetof(BoundsNode, valid)),
                             g.Read<u8>(top + offsetof(BoundsNode, valid))}),
            (std::vector<u8>{1, 0, 0}));
}

TEST_F(BoundsChainTest, FrontEndValues) {
  g.Write<u8>(guest::core::title::kGammaDirty, 0);
  // The argument is a double that has no exact single: floats just above 1 are about 1.2e-7 apart,
  // so 1.0000000001 is rounded to 1.0f when stored.
  SetFrontEndFloat(g, 1.0000000001);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kGammaSetting), std::bit_cast<u32>(1.0f));
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGammaDirty), 1u);
  g.Write<u8>(guest::core::title::kGammaDirty, 0);
  SetFrontEndFloat(g, 1.0);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGammaDirty), 1u) << "the same value still counts as a change";
  g.Write<u32>(guest::platform::title::kGammaSetting, std::bit_cast<u32>(2.25f));
  EXPECT_EQ(g.CallAt<float>(AddressOf(guest::platform::routine::GetFrontEndFloat)), 2.25f);
  g.Write<u8>(guest::core::title::kFrontEndFlag, 7);
  // Only the low byte of the returned register is compared; the upper bits are left open.
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::platform::routine::GetFrontEndFlag)) & 0xFF, 7u);
  g.Write<u32>(guest::core::title::kFrameWidth, 1280);
  g.Write<u32>(guest::core::title::kFrameWidth + 4, 720);
  const u32 out = env.Alloc(8);
  GetPairedWords(g, out, out + 4);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(out), g.Read<u32>(out + 4)}), (std::vector<u32>{1280, 720}));
}

TEST_F(BoundsChainTest, RenderWorkersAreWorkerThreadsWithTheirOwnTable) {
  // The fake base constructor leaves its own value in the object's first word. The final check
  // passes only if the render worker's table is stored after the base call; in the other order the
  // base would overwrite it.
  FakeFunction& base = env.FakeAt(AddressOf(guest::core::routine::WorkerThreadConstruct)).Does([this](PPCContext& c, u8*) {
    g.Write<u32>(c.r3.u32, 0xBA5E0000);
  });
  const u32 worker = env.Alloc(64);
  RenderWorkerConstruct(g, worker);
  ASSERT_EQ(base.calls().size(), 1u);
  const auto& r = base.calls()[0].r;
  EXPECT_EQ((std::vector<u64>{r[0], r[1], r[2], r[3], r[4], r[5]}), (std::vector<u64>{worker, 0, 1, 0, 0, 0}));
  EXPECT_EQ(g.Read<u32>(worker), guest::platform::title::kRenderWorkerVtable);
}

}  // namespace
}  // namespace corvale::guest::platform
