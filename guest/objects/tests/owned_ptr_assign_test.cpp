/*
 * Checks assignment between two owning pointer slots, where the destination gets a clone of the
 * source's object and the source keeps its own. A slot holds either an object's address or, with
 * the low bit set, the address of its owner, which means it is empty. A filled slot finds its
 * owner at +4 of the object. Fake clone and destructor routines write to one log, so the tests can
 * check the order of the calls together with their arguments.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/objects/objects.h"

namespace corvale::guest::objects {
namespace {

// Objects whose clone (slot 1) and deleting destructor (slot 9) note every
// call in one log, the destructor with the destination slot's value as it
// sees it.
class OwnedPtrAssignTest : public core::testing::HeapTest {
 protected:
  static constexpr u32 kVtable = 0x82003000;
  void SetUp() override {
    heap = world.NewBinnedHeap(0x4000, 0, "holder heap");
    // The clone receives the object, the heap and the owner. It returns a new object with that
    // owner at +4, so a test can follow the slot to the clone and read back what was passed.
    auto& clone = env.AddFake("clone").Does([this](PPCContext& c, u8*) {
      log.push_back("clone " + Hex(c.r3.u32) + " heap " + Hex(c.r4.u32) + " owner " + Hex(c.r5.u32));
      c.r3.u64 = Object(c.r5.u32);
    });
    // Reads the destination slot during the call, the only moment that shows whether it was tagged
    // before the old object was deleted.
    auto& destroy = env.AddFake("destroy").Does([this](PPCContext& c, u8*) {
      log.push_back("delete " + Hex(c.r3.u32) + " flag " + Hex(c.r4.u32) + " slot " + Hex(g.Read<u32>(destination)));
    });
    env.PutTitleVtable(kVtable, {0, clone.address(), 0, 0, 0, 0, 0, 0, 0, destroy.address()});
    // The destination is a heap block and the source is not, so the heap logged by the clone shows
    // that it was looked up from the destination slot.
    destination = world.Alloc(world.ArenaOf(heap), 16);
    source = env.Alloc(4);
  }
  static std::string Hex(u32 v) { return fmt::format("{:X}", v); }
  u32 Object(u32 owner) {
    const u32 o = env.Alloc(16);
    g.Write<u32>(o, kVtable);
    g.Write<u32>(o + 4, owner);
    return o;
  }
  u32 Assign() { return env.Call<u32>(address::kOwnedPtrAssign, destination, source); }

  u32 heap = 0;
  u32 destination = 0;
  u32 source = 0;
  std::vector<std::string> log;
};

TEST_F(OwnedPtrAssignTest, SelfAssignmentTouchesNothing) {
  const u32 x = Object(0x40000100);
  g.Write<u32>(destination, x);
  // Passing the same slot twice is recognised by address and still returns the destination.
  EXPECT_EQ(env.Call<u32>(address::kOwnedPtrAssign, destination, destination), destination);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g.Read<u32>(destination), x);
}

TEST_F(OwnedPtrAssignTest, AnEmptyDestinationGivesItsOwnerToTheClone) {
  const u32 y = Object(0x40000200);
  g.Write<u32>(destination, 0x40000101);  // empty, owner 0x40000100
  g.Write<u32>(source, y);
  Assign();
  EXPECT_EQ(log, std::vector<std::string>{"clone " + Hex(y) + " heap " + Hex(heap) + " owner 40000100"});
  // Two reads: the slot gives the clone, and +4 of the clone gives its owner.
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(destination) + 4), 0x40000100u);
  EXPECT_EQ(g.Read<u32>(source), y) << "the source is never written";
}

TEST_F(OwnedPtrAssignTest, TheOldObjectGoesFirstWithTheSlotAlreadyTagged) {
  // Two slots holding one object (a tag error) are still two slots.
  for (const bool aliased : {false, true}) {
    SCOPED_TRACE(aliased);
    log.clear();
    const u32 x = Object(0x40000300);
    const u32 y = aliased ? x : Object(0x40000400);
    g.Write<u32>(destination, x);
    g.Write<u32>(source, y);
    Assign();
    // The owner is taken from the old object before it is deleted: 0x40000300 goes into the slot
    // as 0x40000301 and then on to the clone.
    EXPECT_EQ(log, (std::vector<std::string>{"delete " + Hex(x) + " flag 1 slot 40000301",
                                             "clone " + Hex(y) + " heap " + Hex(heap) + " owner 40000300"}));
  }
}

TEST_F(OwnedPtrAssignTest, ASlotAtZeroIsTaggedWithNoOwner) {
  // Guest address 4 holds a word that is no owner of the slot.
  g.Write<u32>(4, 0x40000700);
  const u32 y = Object(0x40000200);
  g.Write<u32>(destination, 0);
  g.Write<u32>(source, y);
  Assign();
  EXPECT_EQ(log, std::vector<std::string>{"clone " + Hex(y) + " heap " + Hex(heap) + " owner 0"});
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(destination) + 4), 0u);
  // With an empty source the slot stays empty, now tagged.
  log.clear();
  g.Write<u32>(destination, 0);
  g.Write<u32>(source, 0x40000501);
  Assign();
  EXPECT_TRUE(log.empty());
  // No owner plus the tag bit: 0 | 1.
  EXPECT_EQ(g.Read<u32>(destination), 1u);
  g.Write<u32>(4, 0);
}

TEST_F(OwnedPtrAssignTest, ASourceAtZeroHoldsNothing) {
  for (const u32 old : {0u, 0x40000101u}) {
    SCOPED_TRACE(old);
    log.clear();
    g.Write<u32>(destination, old);
    g.Write<u32>(source, 0);
    EXPECT_EQ(Assign(), destination);
    EXPECT_TRUE(log.empty());
    // 0 becomes 1, while 0x40000101 already carries the tag and stays the same.
    EXPECT_EQ(g.Read<u32>(destination), old | 1);
  }
}

}  // namespace
}  // namespace corvale::guest::objects
