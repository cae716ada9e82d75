// The member-table visit (members::VisitMembers) over one member of every
// kind it follows: each member's targets entered through their slot 11, in
// member order, with the object as parent and the call's mask, callback, user
// and extra; targets of a category in the mask reported to the callback; and
// past the nesting cap every target reported, none entered.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest {
namespace {

using members::Kind;

constexpr u32 kLeafTable = 0x82000300;
constexpr u32 kHolderTable = 0x82000400;
constexpr u32 kMask = 0x00300000;

// The visited object: one member of each kind the visit follows.
constexpr members::RecordRoutines kEmbedded{};
constexpr members::RecordRoutines kPlainWithHandle{.plain = true, .handle = 4 + 1};
GUEST_MEMBER_TABLE(kVisited, {.size = 104, .vtable = kHolderTable, .members = {{
    {.offset = 12, .kind = Kind::kElementSlot},
    {.offset = 16, .kind = Kind::kHandle},
    {.offset = 20, .kind = Kind::kObjectList},
    {.offset = 28, .kind = Kind::kOwnedPtrArray},
    {.offset = 36, .kind = Kind::kCountedArray, .width = 4, .handles = true},
    {.offset = 40, .kind = Kind::kHandlePairArray, .handle_word = 1},
    {.offset = 44, .kind = Kind::kHandleArrayList},
    {.offset = 48, .kind = Kind::kRecord, .width = 16, .record = kEmbedded},
    {.offset = 64, .kind = Kind::kOwnedRef, .assign = 0x82100C10},
    {.offset = 84, .kind = Kind::kRecord, .width = 8, .record = kPlainWithHandle},
    {.offset = 92, .kind = Kind::kReferenceSlot},  // empty
    {.offset = 96, .kind = Kind::kElementSlot},    // unset
}}});
GUEST_MEMBER_VISIT(0x82100C00, kVisited, {});
u32 NoCopy(Guest&, u32 object, u32) { return object; }
GUEST_FUNCTION(0x82100C10, NoCopy);

// The leaves' slot 11 notes its call; slot 20 gives a list node's next (+8).
struct Entered {
  u32 object, mask, parent, callback, user, extra;
  bool operator==(const Entered&) const = default;
};
std::vector<Entered> entered;
void NoteVisit(Guest&, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  entered.push_back({object, mask, parent, callback, user, extra});
}
GUEST_FUNCTION(0x82100C20, NoteVisit);
u32 NextNode(Guest& g, u32 node) { return g.Read<u32>(node + 8); }
GUEST_FUNCTION(0x82100C30, NextNode);

class MemberVisitsTest : public testing::GuestTest {
 protected:
  MemberVisitsTest() {
    entered.clear();
    for (u32 i = 0; i < 21; ++i) {
      env.PutTitle<u32>(kLeafTable + 4 * i, i == members::kSlotVisitMembers ? 0x82100C20 : i == members::kSlotGetNext ? 0x82100C30 : 0);
      env.PutTitle<u32>(kHolderTable + 4 * i, i == members::kSlotVisitMembers ? 0x82100C00 : 0);
    }
    holder = env.Alloc(128);  // the records' category words lie past the 104 bytes
    g.Write<u32>(holder, kHolderTable);
    const u32 unset = holder | members::kUnsetTag;
    // The slot, the handle, and a list of two nodes.
    g.Write<u32>(holder + 12, Leaf());
    g.Write<u32>(holder + 16, Handle(Leaf()));
    const u32 node = Leaf(), last = Leaf();
    g.Write<u32>(node + 8, last);
    g.Write<u32>(holder + 20, node);
    g.Write<u32>(holder + 24, holder);
    // A pointer array with an empty and an unset entry, an array of handles
    // with a dead one, a pair array with the handle in each second word (one
    // of them 0) and a list of two handle arrays (one with a 0 handle).
    g.Write<u32>(holder + 28, Array({0, Leaf(), unset, Leaf()}));
    g.Write<u32>(holder + 32, holder);
    g.Write<u32>(holder + 36, Array({Handle(Leaf()), 0x00010000 | 29999, Handle(Leaf())}));
    g.Write<u32>(holder + 40, Array({0, Handle(Leaf()), 0, 0, 0, Handle(Leaf())}, 2));
    g.Write<u32>(holder + 44, Array({Array({Handle(Leaf()), 0}), 0, Array({Handle(Leaf()), Handle(Leaf())})}));
    // The embedded record and the owned reference, each visited through its
    // own slot 11, and the plain record's handle.
    g.Write<u32>(holder + 48, kLeafTable);
    g.Write<u32>(holder + 64, kLeafTable);
    g.Write<u32>(holder + 84 + 4, Handle(Leaf()));
    g.Write<u32>(holder + 96, unset);
  }

  u32 Leaf() {
    const u32 leaf = env.Alloc(80);
    g.Write<u32>(leaf, kLeafTable);
    leaves.push_back(leaf);
    return leaf;
  }
  u32 Handle(u32 object) {
    const u32 handle = 0x00010000 | next_slot;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * next_slot++, object);
    g.Write<u32>(object + members::kObjectHandleOffset, handle);
    return handle;
  }
  // A counted array of `count` elements of the given words each.
  u32 Array(std::vector<u32> words, u32 per_element = 1) {
    const u32 data = env.Alloc(4 + 4 * static_cast<u32>(words.size())) + 4;
    g.Write<u32>(data - 4, static_cast<u32>(words.size()) / per_element);
    for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(data + 4 * i, words[i]);
    return data;
  }
  void Visit(u32 callback, u32 user, u32 extra) {
    g.CallVirtual(holder, members::kSlotVisitMembers, kMask, 0u, callback, user, extra);
  }

  u32 holder = 0;
  u32 next_slot = 100;
  std::vector<u32> leaves;
};

// Every target in member order (the list's nodes, the arrays' live entries,
// the records themselves), each once, with the holder as parent; a second
// visit enters the same ones again (each member keeps its site).
TEST_F(MemberVisitsTest, EveryMembersTargetsAreEnteredInOrderWithTheObjectAsParent) {
  std::vector<u32> expected_objects(leaves.begin(), leaves.begin() + 13);
  expected_objects.insert(expected_objects.end(), {holder + 48, holder + 64, leaves[13]});
  for (int round = 0; round < 2; ++round) {
    entered.clear();
    Visit(0, 0x77, 0x99);
    std::vector<Entered> expected;
    for (const u32 object : expected_objects) expected.push_back({object, kMask, holder, 0, 0x77, 0x99});
    EXPECT_EQ(entered, expected) << "round " << round;
  }
  // A visitor's own target entered without a site.
  entered.clear();
  members::VisitTarget(g, holder, leaves[0], {kMask, 0, 0x77, 0x99});
  EXPECT_EQ(entered, (std::vector<Entered>{{leaves[0], kMask, holder, 0, 0x77, 0x99}}));
  EXPECT_TRUE(env.traps().empty());
}

// A target whose category word has a bit of the mask and that the cast takes
// for a shared base is reported to the callback (object, target, user) and
// not entered: here the first target of every member; past the nesting cap
// every target is reported, none entered.
TEST_F(MemberVisitsTest, CategoryTargetsAndTargetsPastTheCapAreReported) {
  testing::FakeFunction& cast = env.FakeAt(AddressOf(core::routine::SharedBaseDynamicCast)).Returns(1);
  testing::FakeFunction& callback = env.AddFake("callback");
  const std::vector<u32> flagged = {leaves[0], leaves[1], leaves[2],  leaves[4],  leaves[6],  leaves[8],
                                    leaves[10], holder + 48, holder + 64, leaves[13]};
  for (const u32 target : flagged) g.Write<u32>(target + members::kObjectFlagsOffset, 0x00100000);
  Visit(callback.address(), 0x77, 0x99);
  std::vector<std::tuple<u64, u64, u64>> reports, expected{{0, holder, 0x77}};  // the self report first
  for (const auto& call : callback.calls()) reports.emplace_back(call.r[0], call.r[1], call.r[2]);
  for (const u32 target : flagged) expected.emplace_back(holder, target, 0x77);
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(cast.calls().size(), flagged.size());
  std::vector<Entered> rest;
  for (const u32 leaf : {leaves[3], leaves[5], leaves[7], leaves[9], leaves[11], leaves[12]}) {
    rest.push_back({leaf, kMask, holder, callback.address(), 0x77, 0x99});
  }
  EXPECT_EQ(entered, rest);

  members::VisitNesting& nesting = members::CurrentVisitNesting();
  nesting.depth = members::kVisitNestingCap;
  entered.clear();
  const size_t before = callback.calls().size();
  Visit(callback.address(), 0x77, 0x99);
  nesting = {};
  EXPECT_TRUE(entered.empty());
  // Every target, reported by its category or past the cap, in member order.
  std::vector<std::tuple<u64, u64, u64>> capped, all{{0, holder, 0x77}};
  for (size_t i = before; i < callback.calls().size(); ++i) {
    capped.emplace_back(callback.calls()[i].r[0], callback.calls()[i].r[1], callback.calls()[i].r[2]);
  }
  for (u32 i = 0; i < 13; ++i) all.emplace_back(holder, leaves[i], 0x77);
  for (const u32 target : {holder + 48, holder + 64, leaves[13]}) all.emplace_back(holder, target, 0x77);
  EXPECT_EQ(capped, all);
  EXPECT_TRUE(env.traps().empty());
}

// A target whose category word has a bit of the mask but that the cast does
// not take for a shared base is entered as any other, in its place.
TEST_F(MemberVisitsTest, CategoryTargetsTheCastRefusesAreEntered) {
  testing::FakeFunction& cast = env.FakeAt(AddressOf(core::routine::SharedBaseDynamicCast)).Returns(0);
  testing::FakeFunction& callback = env.AddFake("callback");
  std::vector<u32> targets(leaves.begin(), leaves.begin() + 13);
  targets.insert(targets.end(), {holder + 48, holder + 64, leaves[13]});
  for (const u32 target : targets) g.Write<u32>(target + members::kObjectFlagsOffset, 0x00100000);
  Visit(callback.address(), 0x77, 0x99);
  std::vector<Entered> expected;
  for (const u32 target : targets) expected.push_back({target, kMask, holder, callback.address(), 0x77, 0x99});
  EXPECT_EQ(entered, expected);
  EXPECT_EQ(cast.calls().size(), targets.size());
  EXPECT_EQ(callback.calls().size(), 1u);  // the self report alone
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest
