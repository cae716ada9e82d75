/*
 * Checks the routines that remove an owner's links, and the destruction of a holder that owns one
 * member. Each link sits in two circular, doubly linked rings at once, one headed in its near
 * owner and one in its far owner, and it stores the far owner's address. A drain takes the link at
 * the head of the near ring, unlinks it from both rings and frees it, and repeats until the head
 * is 0. The fixture builds links as real heap blocks, so that freeing them shows in the heap's
 * block list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/testing/heap_world.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

class OwnerLinksTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    heap = world.NewBinnedHeap(0x4000);
    arena = world.ArenaOf(heap);
  }
  // Near owners keep their rings at +120 or +128 and flags at +104; far
  // owners at +300, +304 or +308.
  u32 NewOwner() { return env.Alloc(320); }
  // A link of `near` (ring at +near_head) to `far` (ring at +far_head).
  u32 Link(u32 near, u32 near_head, u32 far, u32 far_head) {
    // Links have to come from the heap, because the drain frees them through a routine that looks
    // for the heap holding the address.
    const u32 link = world.Alloc(arena, sizeof(OwnerLink));
    g.At<OwnerLink>(link) = {};
    // The drain reaches the far ring through this field, so it must be set for each link.
    g.At<OwnerLink>(link).far_owner = far;
    core::RingAppend<&OwnerLink::near_next, &OwnerLink::near_previous>(g, near + near_head, link);
    core::RingAppend<&OwnerLink::far_next, &OwnerLink::far_previous>(g, far + far_head, link);
    return link;
  }
  // The far ring from its head, as the links' addresses.
  std::vector<u32> FarRing(u32 far, u32 far_head) {
    std::vector<u32> ring;
    const u32 head = g.Read<u32>(far + far_head);
    u32 link = head;
    // The limit of 16 ends the walk even if a damaged ring never comes back to its head.
    while (link != 0 && ring.size() < 16) {
      ring.push_back(link);
      link = g.At<OwnerLink>(link).far_next;
      if (link == head) break;
    }
    return ring;
  }
  // Blocks of the heap in use.
  size_t InUse() {
    size_t n = 0;
    for (const core::testing::BlockInfo& b : world.Blocks(arena)) n += b.free ? 0 : 1;
    return n;
  }
  u32 heap = 0;
  u32 arena = 0;
};

TEST_F(OwnerLinksTest, DrainingAnEmptyRingChangesNothing) {
  const u32 owner = NewOwner();
  // A marker in the far part of the owner, which a drain with nothing to do must leave alone.
  g.Write<u32>(owner + 308, 0xABCD);
  world.lock_events.clear();
  // With an empty ring the far owner is not needed, so 0 is accepted for it.
  env.Call(AddressOf(guest::objects::routine::DetachAllOwnerLinks), 0u, owner);
  env.Call(AddressOf(guest::objects::routine::DetachAllOwnerLinksByFlag), 0u, owner);
  EXPECT_EQ(g.Read<u32>(owner + kOwnerRingHead), 0u);
  EXPECT_EQ(g.Read<u32>(owner + 308), 0xABCDu);
  EXPECT_TRUE(world.lock_events.empty()) << "no heap was searched";
}

TEST_F(OwnerLinksTest, OneLinkLeavesBothRingsAndIsFreed) {
  const u32 owner = NewOwner();
  const u32 far = NewOwner();
  Link(owner, kOwnerRingHead, far, kOwnerFarRingHead);
  env.Call(AddressOf(guest::objects::routine::DetachAllOwnerLinks), far, owner);
  EXPECT_EQ(g.Read<u32>(owner + kOwnerRingHead), 0u);
  EXPECT_EQ(g.Read<u32>(far + kOwnerFarRingHead), 0u) << "its only link is gone";
  EXPECT_EQ(InUse(), 0u);
  EXPECT_EQ(world.Check(arena), "");
}

// The owner comes second, after the far owner its caller holds: the far
// owner's own ring of links, where it is a near owner itself, is not touched.
// Each link is freed at the free routine's address, in ring order, once it
// has left both rings.
TEST_F(OwnerLinksTest, EachLinkIsFreedThroughTheFreeRoutineAfterLeavingBothRings) {
  const u32 owner = NewOwner();
  const u32 far = NewOwner();
  const u32 a = Link(owner, kOwnerRingHead, far, kOwnerFarRingHead);
  // Belongs to another near owner and lies between a and b in the far ring, so removing them has
  // to join the ring around it.
  const u32 kept = Link(NewOwner(), kOwnerRingHead, far, kOwnerFarRingHead);
  const u32 b = Link(owner, kOwnerRingHead, far, kOwnerFarRingHead);
  std::vector<u32> freed;
  // The fake frees nothing, so the link's memory stays intact while both rings are examined at the
  // moment of the call.
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free").Does([&](PPCContext& c, u8*) {
    const u32 link = c.r3.u32;
    freed.push_back(link);
    EXPECT_NE(g.Read<u32>(owner + kOwnerRingHead), link);
    for (const u32 in_ring : FarRing(far, kOwnerFarRingHead)) EXPECT_NE(in_ring, link);
  });
  env.Call(AddressOf(guest::objects::routine::DetachAllOwnerLinks), far, owner);
  EXPECT_EQ(freed, (std::vector<u32>{a, b}));
  EXPECT_EQ(FarRing(far, kOwnerFarRingHead), std::vector<u32>{kept});
}

TEST_F(OwnerLinksTest, TheOwnerWhoseRingIsDrainedIsTheSecondArgument) {
  const u32 owner = NewOwner();
  const u32 far = NewOwner();
  const u32 third = NewOwner();
  Link(owner, kOwnerRingHead, far, kOwnerFarRingHead);
  // Here far is the near owner of a link to third. Draining the first argument's ring by mistake
  // would remove this link.
  const u32 own = Link(far, kOwnerRingHead, third, kOwnerFarRingHead);
  env.Call(AddressOf(guest::objects::routine::DetachAllOwnerLinks), far, owner);
  EXPECT_EQ(g.Read<u32>(owner + kOwnerRingHead), 0u);
  EXPECT_EQ(g.Read<u32>(far + kOwnerFarRingHead), 0u);
  EXPECT_EQ(g.Read<u32>(far + kOwnerRingHead), own);
  EXPECT_EQ(FarRing(third, kOwnerFarRingHead), std::vector<u32>{own});
  EXPECT_EQ(InUse(), 1u);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(OwnerLinksTest, LinksToSeveralFarOwnersLeaveOnlyTheirOwnRings) {
  const u32 owner = NewOwner();
  const u32 other = NewOwner();
  const u32 far1 = NewOwner();
  const u32 far2 = NewOwner();
  // far1's ring: a, x, c; far2's ring: y, b. a, b, c belong to `owner`.
  const u32 a = Link(owner, kOwnerRingHead, far1, kOwnerFarRingHead);
  const u32 x = Link(other, kOwnerRingHead, far1, kOwnerFarRingHead);
  const u32 y = Link(other, kOwnerRingHead, far2, kOwnerFarRingHead);
  const u32 b = Link(owner, kOwnerRingHead, far2, kOwnerFarRingHead);
  const u32 c = Link(owner, kOwnerRingHead, far1, kOwnerFarRingHead);
  ASSERT_EQ(FarRing(far1, kOwnerFarRingHead), (std::vector<u32>{a, x, c}));
  // The far1 ring is now a, x, c, z. Taking out a moves the head to x, and taking out c joins x to
  // z.
  const u32 z = Link(other, kOwnerRingHead, far1, kOwnerFarRingHead);

  // Only far1 is passed, yet b has to leave the far2 ring: the far owner is taken from each link
  // and not from the argument.
  env.Call(AddressOf(guest::objects::routine::DetachAllOwnerLinks), far1, owner);
  EXPECT_EQ(g.Read<u32>(owner + kOwnerRingHead), 0u);
  EXPECT_EQ(FarRing(far1, kOwnerFarRingHead), (std::vector<u32>{x, z})) << "the others keep their order";
  EXPECT_EQ(FarRing(far2, kOwnerFarRingHead), (std::vector<u32>{y}));
  // The ring is closed again after its old head left: the new head's previous link is the last
  // one.
  EXPECT_EQ(g.At<OwnerLink>(x).far_previous, z);
  // A link that is alone in a ring points to itself, not to 0.
  EXPECT_EQ(g.At<OwnerLink>(y).far_next, y);
  EXPECT_EQ(InUse(), 3u) << "three links freed, three kept";
  EXPECT_EQ(g.Read<u32>(other + kOwnerRingHead), x) << "the other near ring is untouched";
  EXPECT_EQ(world.Check(arena), "");
  (void)b;
}

TEST_F(OwnerLinksTest, TheFlagChoosesTheFarRing) {
  for (const bool alternate : {true, false}) {
    SCOPED_TRACE(alternate);
    const u32 owner = NewOwner();
    const u32 far = NewOwner();
    const u32 used = alternate ? 304 : 300;
    const u32 unused = alternate ? 300 : 304;
    // 0x0102 has bit 0x0100 set and 0xFEFF has every bit except that one, so the choice must rest
    // on this single bit. Set, it selects the ring at +304; clear, the ring at +300.
    g.Write<u16>(owner + kFlaggedOwnerFlags, alternate ? 0x0102 : 0xFEFF);
    // A marker in the head that was not chosen; it is no link address and must come through
    // unchanged.
    g.Write<u32>(far + unused, 0x5A5A5A5A);
    Link(owner, kFlaggedOwnerRingHead, far, used);
    const u32 kept = Link(NewOwner(), kFlaggedOwnerRingHead, far, used);
    Link(owner, kFlaggedOwnerRingHead, far, used);
    // The far owner argument is no valid address here, which shows that this routine does not use
    // it.
    env.Call(AddressOf(guest::objects::routine::DetachAllOwnerLinksByFlag), 0xDEADBEEFu, owner);
    EXPECT_EQ(g.Read<u32>(owner + kFlaggedOwnerRingHead), 0u);
    EXPECT_EQ(FarRing(far, used), std::vector<u32>{kept});
    EXPECT_EQ(g.Read<u32>(far + unused), 0x5A5A5A5Au);
    EXPECT_EQ(world.Check(arena), "");
  }
}

TEST_F(OwnerLinksTest, ADamagedLinkEndsTheDrain) {
  const u32 owner = NewOwner();
  const u32 far = NewOwner();
  const u32 a = Link(owner, kOwnerRingHead, far, kOwnerFarRingHead);
  const u32 b = Link(owner, kOwnerRingHead, far, kOwnerFarRingHead);
  Link(owner, kOwnerRingHead, far, kOwnerFarRingHead);
  // The near ring is a, b and one more. Link a can still leave, since that needs only its own
  // pointers and writes to its neighbours. Then b becomes the head and cannot be unlinked, so a
  // drain that went on would meet the same head forever.
  g.At<OwnerLink>(b).near_next = 0;  // b can no longer leave the near ring
  env.Call(AddressOf(guest::objects::routine::DetachAllOwnerLinks), far, owner);
  EXPECT_EQ(g.Read<u32>(owner + kOwnerRingHead), b) << "the drain stopped at the damaged link";
  // Because b could not leave the near ring, it was not taken out of the far ring or freed either.
  EXPECT_EQ(FarRing(far, kOwnerFarRingHead).front(), b) << "the damaged link was left as it was";
  EXPECT_EQ(InUse(), 2u) << "only the first link was freed";
  (void)a;
}

TEST_F(OwnerLinksTest, OwnedMemberHolderDeletesItsMemberBeforeTheBaseDestructor) {
  std::vector<std::string> order;
  auto& deleting = env.AddFake("member").Does([&](PPCContext&, u8*) { order.push_back("member"); });
  constexpr u32 kMemberVtable = 0x82003000;
  env.PutTitleVtable(kMemberVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, deleting.address()});
  // The real body is fetched before the fake takes its address, so that the fake can note the call
  // and then run it.
  PPCFunc* destroy = env.LinkedBody(AddressOf(guest::core::routine::ManagedObjectDestroy));
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8* b) {
    // Gives "base 1" if the holder has its own class's vtable when the base destructor starts. The
    // test constructs it only as a managed object, so the body must have written that vtable
    // itself.
    order.push_back("base " + std::to_string(Guest(c, b).Read<u32>(c.r3.u32) == guest::objects::title::kOwnedMemberHolderVtable));
    destroy(c, b);
  });
  const u32 holder = env.Alloc(sizeof(OwnedMemberHolder));
  env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), holder, 0u);
  const u32 member = env.Alloc(8);
  g.Write<u32>(member, kMemberVtable);
  g.At<OwnedMemberHolder>(holder).member = member;

  env.Call(AddressOf(guest::objects::routine::OwnedMemberHolderDestroyBody), holder);
  EXPECT_EQ(order, (std::vector<std::string>{"member", "base 1"}));
  ASSERT_EQ(deleting.calls().size(), 1u);
  EXPECT_EQ(deleting.calls()[0].r[0], member);
  EXPECT_EQ(deleting.calls()[0].r[1], 1u);
  // The member is cleared after its deletion, so the second run below finds none.
  EXPECT_EQ(g.At<OwnedMemberHolder>(holder).member, 0u);
  // The base destructor has the last word on the vtable.
  EXPECT_EQ(g.Read<u32>(holder), guest::core::title::kRootVtable);

  // Without a member only the base destructor runs.
  order.clear();
  env.Call(AddressOf(guest::objects::routine::OwnedMemberHolderDestroyBody), holder);
  EXPECT_EQ(order, (std::vector<std::string>{"base 1"}));
}

}  // namespace
}  // namespace corvale::guest::objects
