// The spatial node's teardown and initial-state restores, the slot records
// and their ring release, activation flags and member handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {
namespace {

namespace er = guest::effects::routine;
using guest::testing::FakeFunction;

// The collaborators a routine calls are replaced by fakes that append a line to `journal`, so a
// test can compare the calls, their order and their arguments with one expected list. The fakes do
// none of the real work: every memory change a test sees was made by the routine under test or by
// the test itself.
class NodeBookkeepingTest : public guest::testing::GuestTest {
 protected:
  // Derived fixtures that override this call it first, so the two constants are in place before
  // their own fakes are added.
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  }
  // A fake that notes "name r3 r4" of each call in the journal.
  FakeFunction& Note(u32 address, const std::string& name, int words = 1) {
    // The lambda runs after Note has returned, so it holds copies of `name` and `words`. `words`
    // counts the registers printed, starting from r3, and may be at most 3, the size of `r`.
    // Values are printed in decimal.
    return env.FakeAt(address, name).Does([this, name, words](PPCContext& c, u8*) {
      std::string line = name;
      const u32 r[] = {c.r3.u32, c.r4.u32, c.r5.u32};
      for (int k = 0; k < words; ++k) line += " " + std::to_string(r[k]);
      journal.push_back(line);
    });
  }
  // Tests that loop over cases clear this at the start of each case; otherwise earlier calls would
  // count against the next expectation.
  std::vector<std::string> journal;
};

// ---------------------------------------------------------------------------
// SpatialNode::DestroyBody

TEST_F(NodeBookkeepingTest, DestroyBodyLeavesTheOwnerOnlyWhenThereIsOne) {
  Note(AddressOf(guest::render::routine::SpatialNodeMarkMoved), "moved");
  Note(AddressOf(guest::input::routine::SpatialNodeCommit), "commit");
  Note(AddressOf(guest::objects::routine::SpatialNodeRemoveFromSecondRing), "second", 2);
  struct Case {
    u32 owner;
    u16 flags;
    std::vector<std::string> calls;
  };
  const u32 node = env.Alloc(256);
  const std::string n = std::to_string(node);
  // The owner alone decides whether anything is called: bit 0x0004 without an owner calls nothing,
  // and with one it adds the second-ring removal after the other two. 1073745920 is the owner
  // 0x40001000 in decimal, as Note prints it.
  const Case cases[] = {
      {0, 0x0004, {}},
      {0, 0, {}},
      {0x40001000, 0, {"moved " + n, "commit " + n}},
      {0x40001000, 0x0004, {"moved " + n, "commit " + n, "second 1073745920 " + n}},
  };
  for (const Case& c : cases) {
    journal.clear();
    // A value that is not the root vtable, written again for each case, so the check below proves
    // that this call stored the vtable.
    g.Write<u32>(node, 0x12345678);
    g.Write<u32>(node + 244, c.owner);
    g.Write<u16>(node + 200, c.flags);
    // The routine hands back the node it was given, whether or not there was an owner.
    EXPECT_EQ(env.Call<u32>(AddressOf(er::SpatialNodeDestroyBody), node), node);
    EXPECT_EQ(journal, c.calls) << c.owner << " " << c.flags;
    EXPECT_EQ(g.Read<u32>(node), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(node + 244), c.owner);  // the memory is not freed or cleared
  }
}

// ---------------------------------------------------------------------------
// Initial-state restores

TEST_F(NodeBookkeepingTest, Class45RestoreCopiesTheInitialPartSet) {
  Note(AddressOf(er::SpatialNodeRestoreBaseState), "base");
  Note(AddressOf(guest::render::routine::Array64Assign), "assign", 2);
  const u32 o = env.Alloc(528);
  // Each word holds its own offset under 0xA0000000, so a copied word tells where it came from:
  // the word at 428 holds 0xA00001AC.
  for (u32 at = 400; at < 528; at += 4) g.Write<u32>(o + at, 0xA0000000 | at);
  env.Call(AddressOf(er::Class45RestoreInitialState), o);
  EXPECT_EQ(journal, (std::vector<std::string>{"base " + std::to_string(o),
                                               "assign " + std::to_string(o + 400) + " " + std::to_string(o + 424)}));
  // The first three words come from 24 bytes further on, but the fourth comes from 40 further on
  // (456 to 416), so one block copy would not pass. The array at 400 goes through the faked
  // assign, so only that call's arguments are checked.
  EXPECT_EQ(g.Read<u32>(o + 404), 0xA0000000u | 428);
  EXPECT_EQ(g.Read<u32>(o + 408), 0xA0000000u | 432);
  EXPECT_EQ(g.Read<u32>(o + 412), 0xA0000000u | 436);
  EXPECT_EQ(g.Read<u32>(o + 416), 0xA0000000u | 456);
  EXPECT_EQ(g.Read<u32>(o + 420), 0xA0000000u | 420);  // not part of the set
}

TEST_F(NodeBookkeepingTest, Class90RestoreReappliesTheViewportsOnlyWhenDirty) {
  Note(AddressOf(er::SpatialNodeRestoreBaseState), "base");
  Note(AddressOf(guest::input::routine::PartModelReleasePartBuffers), "viewports");
  const u32 o = env.Alloc(704);
  // The product and the word copy are expected with the flag clear as well as set; only the
  // viewport call depends on it. The flag ends at 0 in both cases.
  for (const u8 dirty : {u8{0}, u8{1}}) {
    journal.clear();
    g.Write<float>(o + 524, 0.1f);
    g.Write<float>(o + 532, 3.0f);
    g.Write<u32>(o + 528, 0xCAFE);
    g.Write<u8>(o + 544, dirty);
    env.Call(AddressOf(er::Class90RestoreInitialState), o);
    std::vector<std::string> expected{"base " + std::to_string(o)};
    if (dirty != 0) expected.push_back("viewports " + std::to_string(o));
    EXPECT_EQ(journal, expected);
    // EXPECT_EQ compares floats exactly, so the stored value may not differ even in its last bit.
    EXPECT_EQ(g.Read<float>(o + 548), 3.0f * 0.1f);  // one single-precision product
    EXPECT_EQ(g.Read<u32>(o + 552), 0xCAFEu);
    EXPECT_EQ(g.Read<u8>(o + 544), 0);
  }
}

// ---------------------------------------------------------------------------
// Slot records and the slot ring

TEST_F(NodeBookkeepingTest, AConstructedSlotRecordIsOffEveryRing) {
  env.PutTitle<float>(guest::core::title::kFloatZero, -0.0f);  // shows which constant is stored
  const u32 r = env.Alloc(40);
  // The fill makes untouched bytes visible: the constructor writes bytes 0 to 32, and 33 to 39
  // must still read 0xEE.
  for (u32 at = 0; at < 40; ++at) g.Write<u8>(r + at, 0xEE);
  EXPECT_EQ(env.Call<u32>(AddressOf(er::SlotRecordConstruct), r), r);
  for (const u32 at : {0u, 4u, 8u, 24u, 28u}) EXPECT_EQ(g.Read<u32>(r + at), 0u) << at;
  // 0x80000000 is the bit pattern of -0.0f, so these three words must be loaded from the float
  // constant. A plain integer zero would read 0 and fail.
  for (const u32 at : {12u, 16u, 20u}) EXPECT_EQ(g.Read<u32>(r + at), 0x80000000u) << at;
  EXPECT_EQ(g.Read<u8>(r + 32), 0);
  for (u32 at = 33; at < 40; ++at) EXPECT_EQ(g.Read<u8>(r + at), 0xEE) << at;
}

class SlotRingTest : public NodeBookkeepingTest {
 protected:
  void SetUp() override {
    NodeBookkeepingTest::SetUp();
    // r3 is the address of the word that holds the array, not the array itself. The word is read
    // during the call, so `arrays` keeps its value as it was at that moment.
    env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does([this](PPCContext& c, u8* b) {
      arrays.push_back(Guest(c, b).Read<u32>(c.r3.u32));
    });
    // The block is only noted, not freed, so records stay readable after a release.
    env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap)).Does([this](PPCContext& c, u8*) {
      freed.push_back(c.r3.u32);
    });
    head = env.Alloc(16);
  }
  // A ring of n records in order, the first the head; record k's array word
  // is 0x700 + k.
  std::vector<u32> Ring(u32 n) {
    // All records are allocated before any is linked, since the first one's links need the address
    // of the last. Offset 4 holds the next record and offset 8 the previous one; a ring of one
    // links to itself both ways.
    std::vector<u32> r;
    for (u32 k = 0; k < n; ++k) {
      r.push_back(env.Alloc(36));
      g.Write<u32>(r.back() + 28, 0x700 + k);
    }
    for (u32 k = 0; k < n; ++k) {
      g.Write<u32>(r[k] + 4, r[(k + 1) % n]);
      // Adding n before subtracting keeps the index from wrapping below zero. For k = 0 and n = 3
      // it gives 2, the last record; 0 - 1 would wrap to 0xFFFFFFFF, which modulo 3 is 0.
      g.Write<u32>(r[k] + 8, r[(k + n - 1) % n]);
    }
    g.Write<u32>(head, n != 0 ? r[0] : 0);
    return r;
  }
  // `head` is the address of the word that points at the first record, so the routine can change
  // or clear it.
  void Release(u32 first) { env.Call(AddressOf(er::ReleaseSlotRing), 0x40000000u, head, first); }
  std::vector<u32> arrays, freed;
  u32 head = 0;
};

TEST_F(SlotRingTest, ReleaseFromTheHeadFreesTheWholeRing) {
  const auto r = Ring(3);
  Release(r[0]);
  // The records must go in ring order from the head. Arrays and records are logged in separate
  // lists, so the order between the two kinds of release is not checked.
  EXPECT_EQ(freed, r);
  EXPECT_EQ(arrays, (std::vector<u32>{0x700, 0x701, 0x702}));
  EXPECT_EQ(g.Read<u32>(head), 0u);
}

TEST_F(SlotRingTest, ReleaseFromTheMiddleKeepsTheRecordsBeforeIt) {
  const auto r = Ring(4);
  Release(r[2]);
  // The release runs from the given record to the end of the ring and stops before the head. The
  // two records left must close on each other in both directions.
  EXPECT_EQ(freed, (std::vector<u32>{r[2], r[3]}));
  EXPECT_EQ(g.Read<u32>(head), r[0]);
  EXPECT_EQ(g.Read<u32>(r[0] + 4), r[1]);
  EXPECT_EQ(g.Read<u32>(r[1] + 4), r[0]);
  EXPECT_EQ(g.Read<u32>(r[0] + 8), r[1]);
  EXPECT_EQ(g.Read<u32>(r[1] + 8), r[0]);
}

TEST_F(SlotRingTest, ReleaseOfOneRecordEmptiesTheSlot) {
  const auto r = Ring(1);
  Release(r[0]);
  EXPECT_EQ(freed, r);
  EXPECT_EQ(g.Read<u32>(head), 0u);
  Release(0);  // nothing to release
  EXPECT_EQ(freed.size(), 1u);
}

TEST_F(SlotRingTest, ReleaseOfARecordOffTheRingStopsAtItsZeroLink) {
  const auto r = Ring(2);
  const u32 loose = env.Alloc(36);
  // Only the array word is written; the links are left as env.Alloc gives them, and the test
  // counts on those being zero.
  g.Write<u32>(loose + 28, 0x7FF);
  Release(loose);
  EXPECT_EQ(freed, std::vector<u32>{loose});
  EXPECT_EQ(g.Read<u32>(head), r[0]);
  EXPECT_EQ(g.Read<u32>(r[0] + 4), r[1]);
  EXPECT_EQ(g.Read<u32>(r[1] + 4), r[0]);
}

// ---------------------------------------------------------------------------
// SetActivationFlags

TEST_F(NodeBookkeepingTest, ActivationFlagsLinkOnlyWhenBitZeroChanges) {
  // For each of these the first word printed is the owner or the list and the second is the
  // object, which shows which of the two the routine passed.
  Note(AddressOf(guest::input::routine::UpdateRecordAttachment), "attach", 2);
  Note(AddressOf(guest::objects::routine::DetachAllOwnerLinks), "detach", 2);
  Note(AddressOf(guest::objects::routine::ObjectRing5Remove), "ring", 2);
  const u32 o = env.Alloc(128);
  const std::string os = std::to_string(o);
  struct Case {
    u8 old;
    u32 set, clear;
    u32 owner, list;
    u8 now;
    std::vector<std::string> calls;
  };
  // The new byte is (old | set) & ~clear, cut to eight bits. Old 0x02 with set 0x01 gives 0x03, so
  // bit 0 changed and the owner is attached. Old 0x01 with set 0x101 stays 0x01, so nothing is
  // called.
  const Case cases[] = {
      {0x00, 0x01, 0x01, 7, 0, 0x00, {}},                            // clear wins
      {0x01, 0x101, 0x00, 7, 0, 0x01, {}},                           // no change: the high bits do not count
      {0x00, 0x04, 0x00, 7, 0, 0x04, {}},                            // another bit: no linking
      {0x05, 0x00, 0x04, 7, 9, 0x01, {}},
      {0x02, 0x01, 0x00, 7, 0, 0x03, {"attach 7 " + os}},            // active, with an owner
      {0x02, 0x01, 0x00, 0, 0, 0x03, {}},                            // active, no owner
      {0x03, 0x00, 0x01, 7, 9, 0x02, {"detach 9 " + os}},            // inactive, in a list: the object's links go
      {0x01, 0x00, 0x01, 7, 0, 0x00, {"ring 7 " + os}},              // inactive, no list
  };
  for (const Case& c : cases) {
    journal.clear();
    g.Write<u8>(o + 116, c.old);
    g.Write<u32>(o + 32, c.owner);
    g.Write<u32>(o + 36, c.list);
    env.Call(AddressOf(er::SetActivationFlags), o, c.set, c.clear);
    EXPECT_EQ(g.Read<u8>(o + 116), c.now) << int(c.old) << " " << c.set << " " << c.clear;
    EXPECT_EQ(journal, c.calls) << int(c.old) << " " << c.set << " " << c.clear;
    // The detach is a fake that clears nothing, so the zero in the list word must come from
    // SetActivationFlags itself.
    if (c.calls.size() == 1 && c.calls[0].starts_with("detach")) {
      EXPECT_EQ(g.Read<u32>(o + 36), 0u);
    }
  }
}

// ---------------------------------------------------------------------------
// AssignMemberHandles

class MemberHandlesTest : public NodeBookkeepingTest {
 protected:
  void SetUp() override {
    NodeBookkeepingTest::SetUp();
    // The handle is written through r3 and carries the member's index from r4 in its low bits:
    // member 2 gets 0x00010002.
    env.FakeAt(AddressOf(guest::script::routine::MakeObjectHandle)).Does([](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r3.u32, 0x00010000 | c.r4.u32);
    });
    // These two fakes have no action, so the link array is neither reordered nor shortened, and
    // the tests can still look at every link after the call.
    sort = &env.FakeAt(AddressOf(guest::input::routine::SortComponentList));
    resize = &env.FakeAt(AddressOf(guest::core::routine::ResizeOwnedPtrArray));
    object = env.Alloc(112);
  }
  // Members: 0 for an absent one, else a fresh member; links joining the
  // index pairs given.
  void Build(const std::vector<bool>& present, const std::vector<std::pair<s32, s32>>& pairs) {
    // A counted array keeps its count in the word before its first element. The extra 4 bytes make
    // room for it, and the address stored in the object points past it.
    const u32 members = env.Alloc(4 + 4 * static_cast<u32>(present.size())) + 4;
    g.Write<u32>(members - 4, static_cast<u32>(present.size()));
    for (size_t i = 0; i < present.size(); ++i) g.Write<u32>(members + 4 * i, present[i] ? env.Alloc(64) : 0);
    const u32 links = env.Alloc(4 + 4 * static_cast<u32>(pairs.size())) + 4;
    g.Write<u32>(links - 4, static_cast<u32>(pairs.size()));
    link_objects.clear();
    for (size_t j = 0; j < pairs.size(); ++j) {
      const u32 link = env.Alloc(32);
      g.Write<s32>(link + 24, pairs[j].first);
      g.Write<s32>(link + 28, pairs[j].second);
      g.Write<u32>(links + 4 * j, link);
      link_objects.push_back(link);
    }
    g.Write<u32>(object + 88, members);
    g.Write<u32>(object + 100, links);
  }
  u32 Member(u32 i) { return g.Read<u32>(g.Read<u32>(object + 88) + 4 * i); }
  FakeFunction* sort = nullptr;
  FakeFunction* resize = nullptr;
  u32 object = 0;
  std::vector<u32> link_objects;
};

TEST_F(MemberHandlesTest, NoAbsentMemberTouchesNoLink) {
  Build({true, true, true}, {{0, 1}, {1, 2}});
  // A member whose handle word is already set must keep it; the other two start without one and
  // get theirs by index.
  g.Write<u32>(Member(1) + 56, 0x12345678);
  env.Call(AddressOf(er::AssignMemberHandles), object);
  EXPECT_EQ(g.Read<u32>(Member(0) + 56), 0x00010000u);
  EXPECT_EQ(g.Read<u32>(Member(1) + 56), 0x12345678u);  // kept
  EXPECT_EQ(g.Read<u32>(Member(2) + 56), 0x00010002u);
  EXPECT_TRUE(sort->calls().empty());
  EXPECT_TRUE(resize->calls().empty());
  EXPECT_EQ(g.Read<s32>(link_objects[0] + 24), 0);
}

TEST_F(MemberHandlesTest, LinksToAbsentMembersAreMarkedAndCutOnce) {
  struct Case {
    std::vector<bool> present;
    u32 removed;
  };
  // Links {0,1}, {1,2}, {0,2}, {2,3}.
  const Case cases[] = {{{true, false, true, true}, 2}, {{true, false, false, true}, 4}, {{false, true, true, true}, 2}};
  for (const Case& c : cases) {
    Build(c.present, {{0, 1}, {1, 2}, {0, 2}, {2, 3}});
    // The fakes' call logs are not cleared between cases, so each case checks for one more call
    // than before.
    const size_t sorts = sort->calls().size(), resizes = resize->calls().size();
    env.Call(AddressOf(er::AssignMemberHandles), object);
    ASSERT_EQ(sort->calls().size(), sorts + 1);
    ASSERT_EQ(resize->calls().size(), resizes + 1);
    // The resize gets the address of the object's link-array word, not the array, along with the
    // count of links that remain.
    EXPECT_EQ(resize->calls().back().r[0], object + 100);
    EXPECT_EQ(resize->calls().back().r[1], 4 - c.removed);
    u32 marked = 0;
    // A link counts as marked only when both its indices are 0x7FFFFFFF, even if just one of its
    // members was absent.
    for (const u32 link : link_objects) marked += g.Read<s32>(link + 24) == 0x7FFFFFFF && g.Read<s32>(link + 28) == 0x7FFFFFFF;
    EXPECT_EQ(marked, c.removed);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
