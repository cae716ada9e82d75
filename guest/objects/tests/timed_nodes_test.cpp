/*
 * Runs the title's timed-node routines on nodes built in guest memory and checks the fields, links
 * and calls they leave behind. Parents hold their children in a circular doubly linked ring headed
 * by the children field, and the tests build trees through the real constructor before swapping in
 * a vtable of fakes where calls down the tree matter. Those fakes append to a shared log and can
 * then run a per-slot action that changes the tree mid-walk. Title constants such as the timebase
 * frequency are planted first, because the routines read them from title memory.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/frame_rate.h"
#include "guest/objects/objects.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

// Timed nodes whose vtable (for the calls down the tree) holds recording
// fakes at slots 2, 6, 7 and 11. Calls are logged as "<slot> <node name>
// <argument>".
class TimedNodesTest : public guest::testing::GuestTest {
 protected:
  static constexpr u32 kChildVtable = 0x82003000;
  static constexpr float kStartValue = 0.0f;

  // The loop plants one fake per slot at kChildVtable + 4 * slot, so slot 11 sits at 0x8200302C.
  // Nodes reach the fakes only once a test points their vtable there.
  TimedNodesTest() {
    env.PutTitle<float>(title::kTimedNodeValue, kStartValue);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 50'000'000);
    for (u32 slot : {kSlotTimedUpdate, kSlotSuspend, kSlotResume, kSlotTimedRecompute}) {
      // The slot is captured by value because the loop variable is gone by the time the fake runs,
      // while log, names and actions are reached through the fixture.
      auto& fake = env.AddFake().Does([this, slot](PPCContext& c, u8* b) {
        std::string entry = std::to_string(slot) + " " + names[c.r3.u32];
        // Recompute takes just the node, so its entry has no argument. The others keep the low 32
        // bits of r4 as signed, which makes a passed -1 read as "-1".
        if (slot != kSlotTimedRecompute) entry += " " + std::to_string(static_cast<s32>(c.r4.u64));
        log.push_back(entry);
        // The action runs after logging, so the entry stands even when the action alters the tree.
        if (actions.count(slot)) actions[slot](c, b);
      });
      env.PutTitle<u32>(kChildVtable + 4 * slot, fake.address());
    }
  }

  // Every node gets the size of a group node, so it can act as a parent later. The 0xCD fill means
  // a zero found afterwards was written by the constructor; children is the exception, zeroed by
  // hand so that the node starts with an empty ring instead of a garbage head.
  u32 Construct(const std::string& name, u32 parent, u32 source = 0) {
    const u32 n = env.Alloc(sizeof(TimedGroupNode));
    std::memset(g.Host(n), 0xCD, sizeof(TimedGroupNode));
    g.At<TimedGroupNode>(n).children = 0;
    env.Call(AddressOf(guest::objects::routine::TimedNodeConstruct), n, 0xA0A0A0A0u, parent, 0xC0C0C0C0u, source);
    names[n] = name;
    return n;
  }
  // A child constructed under `parent` whose calls down the tree are recorded.
  u32 Child(const std::string& name, u32 parent, float value = 0.0f) {
    // The vtable has to be replaced after construction, since the constructor stores the title's
    // own. The value is written directly, without marking the parent dirty.
    const u32 n = Construct(name, parent);
    g.At<TimedNode>(n).vtable = kChildVtable;
    g.At<TimedNode>(n).value = value;
    return n;
  }
  // Walks the ring from its head and returns the nodes in order, or nothing for an empty ring.
  // Each step also checks that the next node points back, so comparing the result covers both link
  // directions.
  std::vector<u32> Children(u32 node) {
    std::vector<u32> ring;
    const u32 head = g.At<TimedGroupNode>(node).children;
    // The limit of 16 ends the walk if a broken ring never returns to its head.
    for (u32 c = head; c != 0 && ring.size() < 16;) {
      ring.push_back(c);
      const u32 next = g.At<TimedNode>(c).next;
      EXPECT_EQ(g.At<TimedNode>(next).previous, c);
      if (next == head) break;
      c = next;
    }
    return ring;
  }

  std::vector<std::string> log;
  // Keyed by slot and looked up at call time, so a test may install an action after its nodes
  // exist.
  std::map<u32, std::function<void(PPCContext&, u8*)>> actions;
  std::map<u32, std::string> names;
};

TEST_F(TimedNodesTest, ConstructorFillsTheFieldsAndLinksAtTheParentsTail) {
  const u32 source = env.Alloc(16);
  // Offset 8 is where the constructor fetches source_word when a source is given.
  g.Write<u32>(source + 8, 0x5151);
  const u32 root = Construct("root", 0, source);
  const TimedNode& r = g.At<TimedNode>(root);
  EXPECT_EQ(r.vtable, guest::objects::title::kTimedNodeVtable);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(r.argument_a, 0xA0A0A0A0u);
  EXPECT_EQ(r.parent, 0u);
  EXPECT_EQ(r.timer_state, 0u);
  EXPECT_EQ(r.source_word, 0x5151u);
  EXPECT_EQ(r.unknown_24, 0u);
  EXPECT_EQ(r.duration, 0u);
  EXPECT_EQ(r.unknown_32, 0u);
  EXPECT_EQ(r.argument_c, 0xC0C0C0C0u);
  EXPECT_EQ(r.value, kStartValue);
  EXPECT_EQ(r.previous, 0u) << "no parent, no ring";
  EXPECT_EQ(r.next, 0u);

  const u32 a = Construct("a", root);
  EXPECT_EQ(g.At<TimedNode>(a).source_word, 0u) << "no source";
  EXPECT_EQ(Children(root), std::vector<u32>{a});
  EXPECT_EQ(g.At<TimedNode>(a).next, a) << "a ring of one";
  const u32 b = Construct("b", root);
  const u32 c = Construct("c", root);
  EXPECT_EQ(Children(root), (std::vector<u32>{a, b, c})) << "each child at the tail";
  // The ring closes on itself: the head's previous is the tail.
  EXPECT_EQ(g.At<TimedNode>(a).previous, c);

  // RemoveFromRing56 is this ring's removal.
  env.Call(AddressOf(guest::objects::routine::RemoveFromRing56), root, b);
  EXPECT_EQ(Children(root), (std::vector<u32>{a, c}));
}

// Seconds become time units as the single-precision product of the frequency
// and the seconds, truncated: for 50,000,000 x (1 + 2^-23) the double product
// truncates to 50,000,005, the single one to 50,000,004.
TEST_F(TimedNodesTest, TimeUnitsAreTheSingleProductTruncated) {
  const float just_above_one = std::nextafter(1.0f, 2.0f);
  // Models the guest's arithmetic. Two 24-bit significands multiply exactly in a double, so the
  // cast back to float is the one rounding. Floats near 50,000,000 are 4 apart, so the exact
  // 50,000,005.96 rounds to 50,000,004.
  auto reference = [](s32 k, float seconds) {
    const double product = static_cast<double>(static_cast<float>(k)) * static_cast<double>(seconds);
    return static_cast<s32>(static_cast<float>(product));
  };
  // These two assertions prove that the chosen input tells the two ways of computing apart;
  // otherwise the cases below could pass with either.
  ASSERT_EQ(reference(50'000'000, just_above_one), 50'000'004);
  ASSERT_EQ(static_cast<s32>(50'000'000.0 * just_above_one), 50'000'005);

  struct Case {
    float seconds;
    s32 expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The out-of-range and NaN results are written out because that cast is undefined in C++. The
  // guest conversion saturates at both ends and turns NaN into the minimum.
  const Case cases[] = {
      {just_above_one, reference(50'000'000, just_above_one)},
      {0.3f, reference(50'000'000, 0.3f)},
      {-0.75f, -37'500'000},
      {1e30f, 0x7FFFFFFF},
      {-1e30f, std::numeric_limits<s32>::min()},
      {nan, std::numeric_limits<s32>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const u32 n = Construct("n", 0);
    env.Call(AddressOf(guest::objects::routine::TimedNodeStartTimer), n, c.seconds);
    EXPECT_EQ(g.At<TimedNode>(n).timer_state, 1u);
    EXPECT_EQ(static_cast<s32>(g.At<TimedNode>(n).duration.value()), c.expected);
  }

  // TimedNodeB: its period from the title's factor.
  env.PutTitle<float>(guest::core::title::kFloatMinusOne, just_above_one);
  const u32 parent = Construct("parent", 0);
  const u32 source = env.Alloc(16);
  // The two source words differ so that a swap shows: offset 8 feeds the base's source_word and
  // offset 12 feeds source_word_b.
  g.Write<u32>(source + 8, 0x0808);
  g.Write<u32>(source + 12, 0x1212);
  const u32 b = env.Alloc(sizeof(TimedNodeB));
  std::memset(g.Host(b), 0xCD, sizeof(TimedNodeB));
  env.Call(AddressOf(guest::objects::routine::TimedNodeBConstruct), b, 1u, parent, 3u, source);
  const TimedNodeB& nb = g.At<TimedNodeB>(b);
  EXPECT_EQ(nb.base.vtable, guest::objects::title::kTimedNodeBVtable);
  EXPECT_EQ(nb.base.source_word, 0x0808u);
  EXPECT_EQ(nb.base.parent, parent);
  EXPECT_EQ(Children(parent), std::vector<u32>{b});
  EXPECT_EQ(nb.source_word_b, 0x1212u);
  EXPECT_EQ(nb.index, -1);
  EXPECT_EQ(nb.unknown_60, 0u);
  EXPECT_EQ(nb.period, 50'000'004);
  EXPECT_EQ(nb.value_a, kStartValue);
  EXPECT_EQ(nb.value_b, kStartValue);
}

// Each value: the random word converted to single first (16777217 becomes
// 16777216), then multiplied by the scale with one rounding.
TEST_F(TimedNodesTest, RandomizeTripleScalesThreeRandomWords) {
  env.PutTitle<float>(guest::core::title::kRandomTripleScale, 1.5f);
  // The first word, 16777217, is the smallest positive integer a float cannot hold; the second
  // becomes 4294967296 when converted.
  const std::vector<u32> words = {0x01000001, 0xFFFFFFFF, 7};
  size_t drawn = 0;
  auto& random = env.FakeAt(address::kRandomInt).Does([&](PPCContext& c, u8*) { c.r3.u64 = words[drawn++]; });
  const u32 node = Construct("n", 0);
  const u32 settings = env.Alloc(96);
  for (u32 i = 0; i < 3; ++i) g.At<TimedGroupNode>(node).triple[i] = -9.0f;

  // Every bit but the top one is set, and nothing may be drawn or written. The later 0x80000000
  // shows that the top bit alone turns the routine on.
  g.Write<u32>(settings + kRandomizeSettingsWord, 0x7FFFFFFF);
  env.Call(AddressOf(guest::objects::routine::TimedNodeRandomizeTriple), node, settings);
  EXPECT_TRUE(random.calls().empty());
  EXPECT_EQ(g.At<TimedGroupNode>(node).triple[0], -9.0f);

  g.Write<u32>(settings + kRandomizeSettingsWord, 0x80000000);
  env.Call(AddressOf(guest::objects::routine::TimedNodeRandomizeTriple), node, settings);
  ASSERT_EQ(drawn, 3u);
  for (u32 i = 0; i < 3; ++i) {
    const float expected = static_cast<float>(static_cast<double>(static_cast<float>(words[i])) * 1.5);
    EXPECT_EQ(std::bit_cast<u32>(g.At<TimedGroupNode>(node).triple[i].value()), std::bit_cast<u32>(expected)) << i;
  }
  // Rounding only once, 16777217 x 1.5 = 25165825.5 would give 25165826, so this value separates
  // the two orders.
  EXPECT_EQ(g.At<TimedGroupNode>(node).triple[0], 25165824.0f) << "not 16777217 x 1.5 rounded once";
}

TEST_F(TimedNodesTest, RecomputeMaxMarksTheParentOnlyOnChange) {
  const u32 parent = Construct("parent", 0);
  const u32 node = Construct("node", parent);
  // Resets both flag words, recomputes, and returns whether the parent gained bit 2. The
  // surrounding bits 0x100 and 0x001 must survive, so a routine that overwrites the whole word
  // fails.
  auto recompute = [&] {
    g.At<TimedNode>(parent).flags = 0x100;
    g.At<TimedNode>(node).flags = 0x103;
    env.Call(AddressOf(guest::objects::routine::TimedNodeRecomputeMax), node);
    EXPECT_EQ(g.At<TimedNode>(node).flags, 0x101u) << "the node's dirty bit is cleared";
    return g.At<TimedNode>(parent).flags == 0x102u;
  };

  g.At<TimedNode>(node).value = 5.0f;
  EXPECT_TRUE(recompute()) << "no children: the start value, a change";
  EXPECT_EQ(g.At<TimedNode>(node).value, kStartValue);
  EXPECT_FALSE(recompute()) << "no change";

  // The maximum starts from the start value, so max(0, -1, -2) stays 0 and the parent is not
  // marked.
  const u32 a = Child("a", node, -1.0f);
  Child("b", node, -2.0f);
  EXPECT_FALSE(recompute()) << "children below the start value give the start value";

  g.At<TimedNode>(a).value = 3.0f;
  Child("c", node, 2.0f);
  EXPECT_TRUE(recompute());
  EXPECT_EQ(g.At<TimedNode>(node).value, 3.0f);

  // NaN compares unequal to everything, so the recomputed 3 counts as a change.
  g.At<TimedNode>(node).value = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(recompute()) << "a NaN value is replaced";
  EXPECT_EQ(g.At<TimedNode>(node).value, 3.0f);

  // A root has no parent to mark.
  g.At<TimedNode>(parent).value = 1.0f;
  env.Call(AddressOf(guest::objects::routine::TimedNodeRecomputeMax), parent);
  EXPECT_EQ(g.At<TimedNode>(parent).value, 3.0f) << "the value of its one child";
}

TEST_F(TimedNodesTest, UpdateTreeTakesUpADirtyBitSetByAChild) {
  const u32 node = Construct("node", 0);
  // The node itself gets the recording vtable, because its recomputation is also a virtual call,
  // through slot 11.
  g.At<TimedNode>(node).vtable = kChildVtable;
  const u32 a = Child("a", node);
  Child("b", node);
  env.Call(AddressOf(guest::objects::routine::TimedNodeUpdateTree), node, 9u);
  EXPECT_EQ(log, (std::vector<std::string>{"2 a 9", "2 b 9"})) << "clean: no recomputation";

  log.clear();
  // Child a marks the node during its own update. The recomputation must follow in the same call,
  // after b, so the dirty bit has to be read once the walk is over, not before it.
  actions[kSlotTimedUpdate] = [&](PPCContext& c, u8*) {
    if (c.r3.u32 == a) g.At<TimedNode>(node).flags |= kTimedNodeDirty;
  };
  env.Call(AddressOf(guest::objects::routine::TimedNodeUpdateTree), node, 9u);
  EXPECT_EQ(log, (std::vector<std::string>{"2 a 9", "2 b 9", "11 node"}));
}

TEST_F(TimedNodesTest, SuspendAndResumeGoToEveryChild) {
  const u32 node = Construct("node", 0);
  const u32 a = Child("a", node);
  Child("b", node);
  env.Call(AddressOf(guest::objects::routine::TimedNodeSuspendChildren), node, -1);
  env.Call(AddressOf(guest::objects::routine::TimedNodeResumeChildren), node, 5);
  EXPECT_EQ(log, (std::vector<std::string>{"6 a -1", "6 b -1", "7 a 5", "7 b 5"}));

  // A child that empties the ring ends the walk.
  log.clear();
  // Child a still links to b when the head is cleared, so stopping here requires the walk to look
  // at the parent's children field again after each call.
  actions[kSlotSuspend] = [&](PPCContext&, u8*) { g.At<TimedGroupNode>(node).children = 0; };
  env.Call(AddressOf(guest::objects::routine::TimedNodeSuspendChildren), node, 2);
  EXPECT_EQ(log, std::vector<std::string>{"6 a 2"});
  (void)a;
}

}  // namespace
}  // namespace corvale::guest::objects
