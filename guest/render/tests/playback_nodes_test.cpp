/*
 * Checks how playback groups and leaves start, fade out and stop, by laying out their guest memory
 * by hand, calling the guest routines and reading fields back by offset. The fixture builds one
 * group, and Leaf links children into its ring; a test then sets the state, entry and owner words
 * it needs before the call. Stop and destroy are reached through vtables in title memory, so
 * stopping a group can run the real leaf routines or be diverted to a fake. Effects outside the
 * nodes are judged from the calls the fakes record.
 */
#include <gtest/gtest.h>

#include "guest/render/tests/playback_fixture.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

// kOwners is used as four words, each holding a node's address or 0. kTimebase holds the ticks per
// second that turn a start delay into a count.
inline constexpr u32 kGroupTable = title::kPlaybackGroupVtable, kLeafTable = 0x82003A80, kOwners = 0x8244DD4C, kTimebase = 0x82000980;
inline constexpr s32 kStopped = 0, kStarting = 1, kRunning = 2, kStopping = 3;

// A group on one entry of a pool, its source live, with leaves linked into
// its child ring; the change of entry flags, the channel release, the
// heap free and the entry callback are recording fakes.
class PlaybackNodeTest : public testing::PlaybackTest {
 protected:
  FakeFunction& change_flags = env.FakeAt(AddressOf(routine::FlaggedEntryChangeFlags), "change flags");
  FakeFunction& release = env.FakeAt(AddressOf(routine::ReleaseChannelSlot), "release");
  FakeFunction& free = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap), "free");
  FakeFunction& callback = env.AddFake("callback");
  u32 entry = Pool(1)[0];
  // Must stay ahead of source: members are initialized in declaration order, and the initializer
  // of source passes this one to LiveObject.
  u32 source_handle = 0;
  u32 source = LiveObject(source_handle);
  u32 group = env.Alloc(72);

  PlaybackNodeTest() {
    env.PutTitle<s32>(kTimebase, 60);
    const u32 destroy = AddressOf(routine::PlaybackNodeDestroy);
    // Slot 0 is the destructor and slot 4 the stop. The three slots between go to the recording
    // fake, as they do in the leaf table.
    env.PutTitleVtable(kGroupTable, {destroy, other.address(), other.address(), other.address(),
                                     AddressOf(routine::PlaybackGroupStop)});
    env.PutTitleVtable(kLeafTable, {destroy, other.address(), other.address(), other.address(),
                                    AddressOf(routine::PlaybackLeafStop)});
    g.Write<u32>(group, kGroupTable);
    g.Write<u32>(group + 8, entry);
    g.Write<u32>(group + 52, source_handle);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(kOwners + 4 * i, 0);
  }

  // A leaf of the group, appended to its ring.
  u32 Leaf(s32 slot) {
    // Offset 12 is the parent and offset 56 the channel slot, where -1 means that the leaf holds
    // none.
    const u32 leaf = env.Alloc(80);
    g.Write<u32>(leaf, kLeafTable);
    g.Write<u32>(leaf + 8, entry);
    g.Write<u32>(leaf + 12, group);
    g.Write<s32>(leaf + 56, slot);
    const u32 head = g.Read<u32>(group + 56);
    // The ring is doubly linked, with the previous leaf at offset 44 and the next at 48. A lone
    // leaf points at itself both ways, so the append below needs no further special case.
    if (head == 0) {
      g.Write<u32>(group + 56, leaf);
      g.Write<u32>(leaf + 44, leaf);
      g.Write<u32>(leaf + 48, leaf);
    } else {
      // The head's previous link is the tail, and it has to be read before the last write replaces
      // it. With a alone in the ring, last is a, and appending b leaves a and b pointing at each
      // other in both directions.
      const u32 last = g.Read<u32>(head + 44);
      g.Write<u32>(leaf + 44, last);
      g.Write<u32>(leaf + 48, head);
      g.Write<u32>(last + 48, leaf);
      g.Write<u32>(head + 44, leaf);
    }
    return leaf;
  }
};

TEST_F(PlaybackNodeTest, TheNodeStateMachine) {
  enum Op { kStart, kFade, kNow };
  struct Case {
    const char* name;
    bool leaf;
    s32 state;
    s32 category;
    s32 suspended;  // the category's count
    Op op;
    float delay;
    s32 state_after;
    s32 delay_after;  // -7: unchanged
    s32 fade_progress_after;
  };
  // Delays are seconds times the timebase of 60, cut toward zero: 0.5 gives 30, and 0.99 gives
  // 59.4, stored as 59. 1e30 does not fit an s32 and is held to its largest value.
  const Case cases[] = {
      {"stopped group starts after its delay", false, kStopped, 3, 0, kStart, 0.5f, kStarting, 30, 9},
      {"delay converts toward zero", false, kStopped, 3, 0, kStart, 0.99f, kStarting, 59, 9},
      {"a huge delay saturates", false, kStopped, 3, 0, kStart, 1e30f, kStarting, 0x7FFFFFFF, 9},
      {"suspended category refuses the start", false, kStopped, 3, 1, kStart, 0.5f, kStopped, -7, 9},
      {"category past 31 is not suspended", false, kStopped, 40, 1, kStart, 0.5f, kStarting, 30, 9},
      {"running group ignores a start", false, kRunning, 3, 0, kStart, 0.5f, kRunning, -7, 9},
      {"starting group ignores a start", false, kStarting, 3, 0, kStart, 0.5f, kStarting, -7, 9},
      {"stopping group stops then starts", false, kStopping, 3, 0, kStart, 0.5f, kStarting, 30, 9},
      {"running group fades out", false, kRunning, 3, 0, kFade, 0, kStopping, -7, 0},
      {"stopped group stays stopped", false, kStopped, 3, 0, kFade, 0, kStopped, -7, 9},
      {"stopping group keeps its fade", false, kStopping, 3, 0, kFade, 0, kStopping, -7, 9},
      {"group stops at once", false, kRunning, 3, 0, kNow, 0, kStopped, -7, 9},
      {"running leaf fades out", true, kRunning, 3, 0, kFade, 0, kStopping, -7, 0},
      {"stopped leaf stays stopped", true, kStopped, 3, 0, kFade, 0, kStopped, -7, 9},
      {"leaf stops at once", true, kStarting, 3, 0, kNow, 0, kStopped, -7, 9},
  };
  for (const Case& c : cases) {
    const u32 node = c.leaf ? Leaf(-1) : group;
    // The group is reused from row to row, so its fields are seeded afresh each time. The seeds
    // are values the routines would not leave by chance: 4 at offset 24 must become 0 on an
    // accepted start, -7 marks an untouched delay, and 9 becomes 0 only when a new fade begins.
    g.Write<s32>(node + 16, c.state);
    g.Write<s32>(node + 24, 4);
    g.Write<s32>(node + 28, -7);
    g.Write<s32>(node + 32, 9);
    g.Write<s32>(source + 92, c.category);
    // A category record takes 60 bytes with its suspension count at offset 56, so the count of
    // category 3 lies 236 bytes in.
    g.Write<s32>(testing::kCategories + 60 * 3 + 56, c.suspended);
    switch (c.op) {
      case kStart: env.Call(AddressOf(routine::PlaybackGroupStart), group, c.delay); break;
      case kFade: env.Call(c.leaf ? AddressOf(routine::PlaybackLeafStop) : AddressOf(routine::PlaybackGroupStop), node, 0u); break;
      case kNow: env.Call(c.leaf ? AddressOf(routine::PlaybackLeafStop) : AddressOf(routine::PlaybackGroupStop), node, 1u); break;
    }
    EXPECT_EQ(g.Read<s32>(node + 16), c.state_after) << c.name;
    EXPECT_EQ(g.Read<s32>(node + 28), c.delay_after) << c.name;
    EXPECT_EQ(g.Read<s32>(node + 32), c.fade_progress_after) << c.name;
    if (c.op == kStart && c.delay_after != -7) {
      EXPECT_EQ(g.Read<s32>(node + 24), 0) << c.name;
    }
    // Empties the ring, or the next Leaf call would append to this row's leaf.
    g.Write<u32>(group + 56, 0);
  }
}

TEST_F(PlaybackNodeTest, AnImmediateGroupStopDeletesItsChildrenAndGivesBackItsCounter) {
  const u32 a = Leaf(3), b = Leaf(-1);
  g.Write<s32>(a + 16, kRunning);
  g.Write<s32>(b + 16, kRunning);
  g.Write<float>(group + 40, 0.75f);
  // One owner word names a child and the other an unrelated value, to show that only the words
  // naming a deleted leaf are cleared.
  g.Write<u32>(kOwners + 4, b);
  g.Write<u32>(kOwners + 8, 0x1234);
  // The entry holds the index of its usage counter: index 2 is the word at byte 8, which drops
  // from 5 to 4. The index then becomes -1, so the second stop below has no counter to give back.
  g.Write<s32>(entry + 276, 2);
  g.Write<s32>(testing::kUsageCounters + 8, 5);
  g.Write<u16>(entry + 8, 0x0301);
  env.Call(AddressOf(routine::PlaybackGroupStop), group, 1u);
  ASSERT_EQ(release.calls().size(), 1u) << "only the leaf holding a slot";
  EXPECT_EQ(release.calls()[0].r[0], 3u);
  EXPECT_EQ(g.Read<s32>(a + 56), -1);
  ASSERT_EQ(free.calls().size(), 2u);
  EXPECT_EQ(free.calls()[0].r[0], a);
  EXPECT_EQ(free.calls()[1].r[0], b);
  // The free is a fake, so the leaf's memory can still be read. The base vtable in its first word
  // shows that the destructor ran before the free.
  EXPECT_EQ(g.Read<u32>(a), testing::kNodeBaseVtable);
  EXPECT_EQ(g.Read<u32>(group + 56), 0u);
  EXPECT_EQ(g.Read<s32>(group + 16), kStopped);
  EXPECT_EQ(g.Read<float>(group + 40), 0.0f);
  EXPECT_EQ(g.Read<u32>(kOwners + 4), 0u);
  EXPECT_EQ(g.Read<u32>(kOwners + 8), 0x1234u);
  EXPECT_EQ(g.Read<s32>(testing::kUsageCounters + 8), 4);
  EXPECT_EQ(g.Read<s32>(entry + 276), -1);
  ASSERT_EQ(change_flags.calls().size(), 1u);
  EXPECT_EQ(change_flags.calls()[0].r[0], entry);
  EXPECT_EQ(change_flags.calls()[0].r[1], 0x20u);
  EXPECT_EQ(change_flags.calls()[0].r[2], 0x200u);
  env.Call(AddressOf(routine::PlaybackGroupStop), group, 1u);
  EXPECT_EQ(g.Read<s32>(testing::kUsageCounters + 8), 4) << "the counter is given back once";
}

TEST_F(PlaybackNodeTest, ADestructorThatKeepsTheHeadEndsTheImmediateStop) {
  const u32 stuck = Leaf(-1);
  const u32 table = 0x82003AC0;
  // With the fake in every slot, the delete neither unlinks nor frees the leaf. The group's loop
  // has to notice that the head has not changed, since waiting for an empty ring would never end.
  env.PutTitleVtable(table, {other.address(), other.address(), other.address(), other.address(), other.address()});
  g.Write<u32>(stuck, table);
  env.Call(AddressOf(routine::PlaybackGroupStop), group, 1u);
  EXPECT_EQ(g.Read<u32>(group + 56), stuck);
  EXPECT_EQ(g.Read<s32>(group + 16), kStopped);
  EXPECT_EQ(other.calls().size(), 2u) << "its stop, then one delete";
}

TEST_F(PlaybackNodeTest, AStoppedLeafMarksItsParentAndCallsTheEntryBack) {
  const u32 leaf = Leaf(-1);
  g.Write<s32>(leaf + 16, kRunning);
  g.Write<float>(leaf + 40, 0.5f);
  // The leaf is put in the first and last owner words, so a search that stops at the first match
  // would fail.
  g.Write<u32>(kOwners, leaf);
  g.Write<u32>(kOwners + 12, leaf);
  g.Write<u16>(entry + 8, 0x0401);
  // The entry carries a guest function pointer and two values, which the callback must receive as
  // its third and fourth arguments.
  g.Write<u32>(entry + 284, callback.address());
  g.Write<u32>(entry + 288, 0xA1);
  g.Write<u32>(entry + 292, 0xB2);
  env.Call(AddressOf(routine::PlaybackLeafStop), leaf, 1u);
  EXPECT_TRUE(release.calls().empty());
  EXPECT_EQ(g.Read<u32>(group + 4) & 0x2, 0x2u) << "fade value reset: parent mixes again";
  ASSERT_EQ(change_flags.calls().size(), 1u);
  EXPECT_EQ(change_flags.calls()[0].r[1], 0x80u);
  EXPECT_EQ(change_flags.calls()[0].r[2], 0x400u);
  ASSERT_EQ(callback.calls().size(), 1u);
  EXPECT_EQ(callback.calls()[0].r[0], 1u);
  EXPECT_EQ(callback.calls()[0].r[2], 0xA1u);
  EXPECT_EQ(callback.calls()[0].r[3], 0xB2u);
  EXPECT_EQ(g.Read<u32>(kOwners), 0u);
  EXPECT_EQ(g.Read<u32>(kOwners + 12), 0u);
  // The first stop took the fade value from 0.5 to 0. With the parent's flags cleared, a second
  // stop finds it already 0 and must not set the bit again.
  g.Write<u32>(group + 4, 0);
  env.Call(AddressOf(routine::PlaybackLeafStop), leaf, 1u);
  EXPECT_EQ(g.Read<u32>(group + 4), 0u) << "an unchanged fade value marks nothing";
}

}  // namespace
}  // namespace corvale::guest::render
