// Body assemblies: the stage walk (up, down from stage 0, the limits of 8
// and of the model's stage count, no definition, a stage entry that does not
// move) and the tracked-object setters (by index and by handle).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

// Runs the stage setter and the tracked-object setters on a zeroed assembly, with the stage entry,
// stage count, requeue and selection calls faked. The assembly has its definition at +240, its
// owner at +244 and its current stage at +436.
class BodyAssembliesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    assembly = Zeroed(600);
    definition = Zeroed(128);
    g.Write<u32>(assembly + 240, definition);
    g.Write<u32>(assembly + 244, kOwner);
    requeue = &env.FakeAt(AddressOf(objects::routine::SpatialNodeAddToOwnerRing), "requeue");
    // The count is read from the field at call time, so a test can change the model's stage count
    // between calls.
    env.FakeAt(AddressOf(platform::routine::VariantCount), "stage count").Does([this](PPCContext& c, u8*) { c.r3.u64 = stages; });
    // Stands in for the real stage entry: it logs the stage and, while moves is set, stores it at
    // +436, where the walk looks for its progress.
    enter = &env.FakeAt(AddressOf(routine::BodyAssemblyEnterStage), "enter").Does([this](PPCContext& c, u8*) {
      entered.push_back(static_cast<s32>(c.r4.u32));
      if (moves) g.Write<s32>(c.r3.u32 + 436, static_cast<s32>(c.r4.u32));
    });
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  // Clears the log first, so the result holds this call's entries only. The requeue calls are not
  // cleared and add up over a test.
  std::vector<s32> SetStage(s32 from, s32 to) {
    entered.clear();
    g.Write<s32>(assembly + 436, from);
    env.Call(AddressOf(routine::SlottedNodeSetStage), assembly, to);
    return entered;
  }

  static constexpr u32 kOwner = 0x0E0E0;
  u32 assembly = 0, definition = 0, stages = 5;
  bool moves = true;
  std::vector<s32> entered;
  FakeFunction *requeue, *enter;
};

TEST_F(BodyAssembliesTest, StagesAreEnteredOneAtATime) {
  using V = std::vector<s32>;
  EXPECT_EQ(SetStage(1, 3), (V{2, 3}));
  // Going down does not step back through stage 2: the walk restarts at stage 0 and climbs to the
  // target, hence 0 then 1.
  EXPECT_EQ(SetStage(3, 1), (V{0, 1}));
  EXPECT_EQ(SetStage(3, 0), (V{0}));
  EXPECT_EQ(SetStage(0, 4), (V{1, 2, 3, 4}));
  EXPECT_EQ(requeue->calls().size(), 4u);
  EXPECT_EQ(requeue->calls()[0].r[0], kOwner);
  EXPECT_EQ(requeue->calls()[0].r[1], assembly);
  EXPECT_EQ(SetStage(2, 2), V{});
  EXPECT_EQ(requeue->calls().size(), 4u) << "the current stage: not even requeued";
  // Past the stage count, the limit of 8, negative.
  EXPECT_EQ(SetStage(1, 5), V{});
  stages = 10;
  // Ten stages would allow stage 8, so here the fixed limit refuses it; 7 is the highest stage
  // that can be entered.
  EXPECT_EQ(SetStage(1, 8), V{});
  EXPECT_EQ(SetStage(1, 7), (V{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(SetStage(1, -1), V{});
  stages = 0;
  // With a definition but no stages even stage 0 is refused, and +436 keeps its 1.
  EXPECT_EQ(SetStage(1, 0), V{});
  EXPECT_EQ(g.Read<s32>(assembly + 436), 1);
  // The five calls since the last count each requeued the assembly, though four of them entered
  // nothing.
  EXPECT_EQ(requeue->calls().size(), 4u + 5u);
}

TEST_F(BodyAssembliesTest, WithoutADefinitionOnlyStageZeroIsStored) {
  g.Write<u32>(assembly + 240, 0);
  EXPECT_TRUE(SetStage(3, 2).empty());
  EXPECT_EQ(g.Read<s32>(assembly + 436), 3);
  // Stage 0 is written straight to +436 here, without a stage entry.
  EXPECT_TRUE(SetStage(3, 0).empty());
  EXPECT_EQ(g.Read<s32>(assembly + 436), 0);
  EXPECT_EQ(requeue->calls().size(), 2u);
  // No owner: not requeued.
  g.Write<u32>(assembly + 244, 0);
  SetStage(3, 0);
  EXPECT_EQ(requeue->calls().size(), 2u);
}

TEST_F(BodyAssembliesTest, AStageEntryThatDoesNotMoveEndsTheWalk) {
  moves = false;
  // The stage stays at 1 and never reaches 4, so only the cap of eight entries ends the climb.
  EXPECT_EQ(SetStage(1, 4).size(), 8u);
  EXPECT_EQ(SetStage(6, 4).size(), 1u) << "stage 0 entered, the stage stays above";
}

TEST_F(BodyAssembliesTest, TrackedObjectsAreSetByIndexOrHandle) {
  FakeFunction& a = env.FakeAt(AddressOf(render::routine::SelectEntryA), "entry a");
  FakeFunction& b = env.FakeAt(AddressOf(routine::SelectEntryAndRefreshRecords), "list b");
  FakeFunction& c = env.FakeAt(AddressOf(routine::SlottedNodeSelectVariant), "list c");
  // Two trackables: a live one and one whose object has been released.
  const u32 live = Zeroed(80), released = Zeroed(80);
  // A handle's low half picks the table slot and +68 holds the object's own handle. List entry
  // 0x10006 finds slot 6, but the object there carries 0x20006, so the entry is stale.
  g.Write<u32>(live + 68, 0x10005);
  g.Write<u32>(released + 68, 0x20006);
  g.Write<u32>(core::title::kHandleTable + 4 * 5, live);
  g.Write<u32>(core::title::kHandleTable + 4 * 6, released);
  // The count sits in the word before the first entry, so the list address points 4 bytes into the
  // block.
  const u32 list = Zeroed(12) + 4;
  g.Write<u32>(list - 4, 2);
  g.Write<u32>(list, 0x10005);
  g.Write<u32>(list + 4, 0x10006);
  g.Write<u32>(definition + 96, list);
  // Nonzero filler shows that a later zero was written by the call.
  auto fill = [&] {
    for (const u32 at : {428u, 432u, 460u, 464u}) g.Write<u32>(assembly + at, 0x77);
  };
  fill();
  env.Call(AddressOf(routine::UpdateIndexedHandleObject), assembly, 0, 1, 2, 3);
  EXPECT_EQ(g.Read<u32>(assembly + 428), 0x10005u);
  ASSERT_EQ(a.calls().size(), 1u);
  EXPECT_EQ(a.calls()[0].r[1], 1u);
  EXPECT_EQ(b.calls()[0].r[1], 2u);
  EXPECT_EQ(c.calls()[0].r[1], 3u);
  env.Call(AddressOf(routine::UpdateIndexedHandleObject), assembly, 1, 1, 2, 3);
  EXPECT_EQ(g.Read<u32>(assembly + 428), 0u) << "a released object";
  // A stale entry still runs the selections; only the stored handle becomes 0.
  EXPECT_EQ(a.calls().size(), 2u);
  for (const s32 index : {2, -1}) {
    fill();
    env.Call(AddressOf(routine::UpdateIndexedHandleObject), assembly, index, 1, 2, 3);
    for (const u32 at : {428u, 432u, 460u, 464u}) EXPECT_EQ(g.Read<u32>(assembly + at), 0u) << index << " +" << at;
  }
  EXPECT_EQ(a.calls().size(), 2u) << "no selection for an index outside the list";
  // All four calls by index requeued, including the two outside the list.
  EXPECT_EQ(requeue->calls().size(), 4u);
  // By handle: stored as given, stale or not.
  env.Call(AddressOf(routine::SetValueAndUpdateTracked), assembly, 0x30006u, -1, -2, -3);
  EXPECT_EQ(g.Read<u32>(assembly + 428), 0x30006u);
  EXPECT_EQ(static_cast<s32>(c.calls().back().r[1]), -3);
  EXPECT_EQ(requeue->calls().size(), 5u);
}

}  // namespace
}  // namespace corvale::guest::effects
