// A slotted node's membership of the physics world: the +40 tree kept in
// step with flag 0x0002, removal with and without waking, the world's notice
// to body sets and records, the removal of the pair links tied to an object
// (5,000 of them), the refresh of the two trees' placements, a body
// assembly's flag change and the destructor's release order.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;
using objects::physics::PhysicsWorld;

// The tables lie 0x100 bytes apart, room for 64 slots each, so a slot written at table + 4 * index
// stays in its own table for any index up to 63; slot 57 of the set's table is at 0x823FEEE4.
constexpr u32 kSetVtable = 0x823FEE00, kNodeVtable = 0x823FEF00, kPartVtable = 0x823FF000;

// Each test runs a real routine on zeroed guest records while its callees are fakes that log their
// arguments. Most fakes change no guest memory, so trees, rings and flag words stay as the test
// wrote them, and a check reads either the call log or a word the routine wrote itself.
class WorldMembershipTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    world = Zeroed(sizeof(PhysicsWorld));
    bp = Zeroed(96);
    g.Write<u32>(world + 28, bp);
    g.Write<u8>(world + 40, 1);
    // The node routines are called with the node alone, so the world and its broad phase have to
    // be reachable through this global.
    g.Write<u32>(core::title::kGlobalContext, world);
    node = Zeroed(600);
    // Two body records of 288 bytes, matched by the count at +472; the second one at records + 288
    // shows that the removal walks the whole array.
    records = Zeroed(2 * 288);
    g.Write<u32>(node + 468, records);
    g.Write<s32>(node + 472, 2);
    // Calls to this routine are what the tests count as leaving a tree; the first argument tells
    // which one, bp + 40 or bp + 60.
    remove = &env.FakeAt(AddressOf(render::routine::KeyTreeFind), "tree remove");
    insert = &env.FakeAt(AddressOf(routine::CellTreeInsertNode), "tree insert");
    base_flags = &env.FakeAt(AddressOf(render::routine::SpatialNodeChangeFlags), "base flags").Does([this](PPCContext& c, u8*) {
      // This fake has to store its result, because the next flag change compares against the word
      // at +200. Bits are set first and cleared after, so a bit in both arguments ends up clear.
      g.Write<u16>(c.r3.u32 + 200, static_cast<u16>((g.Read<u16>(c.r3.u32 + 200) | c.r4.u32) & ~c.r5.u32));
    });
    wake = &env.FakeAt(AddressOf(world::routine::MarkBodyRegionDirty), "wake");
    remove_body = &env.FakeAt(AddressOf(render::routine::SceneCellRemoveObject), "remove body");
    cast = &env.FakeAt(AddressOf(render::routine::Class29DynamicCast), "cast").Does([this](PPCContext& c, u8*) {
      // Only `tied` passes the cast, and while it is still 0 every object is answered with 0. A
      // test that needs an object accepted must set `tied` before its call.
      c.r3.u64 = c.r3.u32 == tied ? tied : 0;
    });
    unlink = &env.FakeAt(AddressOf(objects::routine::EdgeRingRemove), "unlink");
    contacts = &env.FakeAt(AddressOf(objects::routine::BodyContactFreeAllPoints), "contacts");
    ring_remove = &env.FakeAt(AddressOf(objects::routine::ObjectRing6Remove), "ring remove");
    // The answer is the key plus one, so that the argument of the later erase can be traced back
    // to the link that was looked up.
    find = &env.FakeAt(AddressOf(world::routine::SortedTreeFind), "find").Does([](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 + 1; });
    erase = &env.FakeAt(AddressOf(routine::SortedTreeRemove), "erase");
    removed = &env.AddFake("set told");
    // Slot 57 is how a body set is told that an object has left the world.
    env.PutTitle<u32>(kSetVtable + 4 * 57, removed->address());
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    // Cleared so that every field a test does not write reads as 0, which the routines see as a
    // null pointer, an empty ring or no flags.
    std::memset(g.Host(at), 0, size);
    return at;
  }
  // A ring of `n` links at `head_word` (next +32), every `tie_every`-th tied to `tied`.
  std::vector<u32> Ring(u32 head_word, u32 n, u32 tie_every, u32 second) {
    // `links` holds the whole ring to chain it, `mine` only the tied links in ring order, which is
    // the order the removals are checked in. `n` must be at least 1, since the ring is closed
    // through the first and last link.
    std::vector<u32> links, mine;
    for (u32 i = 0; i < n; ++i) {
      const u32 l = Zeroed(80);
      // Each link gets its own first body, 0x1000 + i, while all share `second`; a `second` of 0
      // makes the link a static contact with one body.
      g.Write<u32>(l + 16, 0x1000 + i);
      g.Write<u32>(l + 20, second);
      // Link 0 is always tied; with 10,000 links and a step of 2 the even ones are, which gives
      // 5,000.
      g.Write<u32>(l + 24, i % tie_every == 0 ? tied : 0x99);
      if (!links.empty()) g.Write<u32>(links.back() + 32, l);
      links.push_back(l);
      if (i % tie_every == 0) mine.push_back(l);
    }
    g.Write<u32>(links.back() + 32, links.front());
    g.Write<u32>(head_word, links.front());
    return mine;
  }

  // Files `node` in the map of the tree at bp + `tree` between two other
  // entries; answers its entry.
  u32 FileInMap(u32 tree) {
    // An entry has its key at +0, its value at +4 and its lower and higher neighbours at +20 and
    // +24. The node's entry is the root, with keys 0x100 below and above it.
    const u32 low = Zeroed(28), entry = Zeroed(28), high = Zeroed(28);
    g.Write<u32>(low, node - 0x100);
    g.Write<u32>(entry, node);
    // A recognisable value: the relocation must receive it as its first argument and the entry
    // itself as its second.
    g.Write<u32>(entry + 4, 0xCE11);
    g.Write<u32>(high, node + 0x100);
    g.Write<u32>(entry + 20, low);
    g.Write<u32>(entry + 24, high);
    g.Write<u32>(bp + tree + 8, entry);
    return entry;
  }
  // Where `at` lies: "+offset" inside the node, else the value.
  std::string At(u64 at) const {
    // Offsets keep the expected strings independent of where the node was allocated: node + 560
    // prints as "+560", while an address outside its 600 bytes prints in decimal.
    return at >= node && at < node + 600 ? "+" + std::to_string(at - node) : std::to_string(at);
  }

  u32 world = 0, bp = 0, node = 0, records = 0, tied = 0;
  FakeFunction *remove, *insert, *base_flags, *wake, *remove_body, *cast, *unlink, *contacts, *ring_remove, *find, *erase, *removed;
};

// Only a change of bit 0x2 touches the +40 tree: setting it inserts, clearing it removes, and
// leaving it as it was does neither.
TEST_F(WorldMembershipTest, FlagChangesKeepTheTreeInStep) {
  env.Call(AddressOf(routine::SlottedNodeChangeFlags), node, 0x2u, 0u);
  ASSERT_EQ(insert->calls().size(), 1u);
  EXPECT_EQ(insert->calls()[0].r[0], bp + 40);
  // The node is passed by address: the argument points to a word that holds it.
  EXPECT_EQ(g.Read<u32>(static_cast<u32>(insert->calls()[0].r[1])), node);
  EXPECT_EQ(insert->calls()[0].r[2], 1u);
  // From 0x2 this gives (0x2 | 0x12) & ~0x1 = 0x12, so the node stays in the tree and no second
  // insert may follow.
  env.Call(AddressOf(routine::SlottedNodeChangeFlags), node, 0x12u, 0x1u);  // bit 0x2 unchanged
  EXPECT_EQ(insert->calls().size(), 1u);
  EXPECT_TRUE(remove->calls().empty());
  EXPECT_EQ(g.Read<u16>(node + 200), 0x12u);
  env.Call(AddressOf(routine::SlottedNodeChangeFlags), node, 0u, 0x2u);
  ASSERT_EQ(remove->calls().size(), 1u);
  EXPECT_EQ(remove->calls()[0].r[0], bp + 40);
  // The base is called for each of the three changes, including the one that leaves the tree
  // alone.
  EXPECT_EQ(base_flags->calls().size(), 3u);
}

TEST_F(WorldMembershipTest, RemovalWakesOnlyWhenAskedAndMarksTheWorld) {
  tied = node;
  const u32 set = Zeroed(2048);
  g.Write<u32>(set, kSetVtable);
  // The set's next link points to itself, a ring of one, so the walk from world + 16 tells it
  // exactly once.
  g.Write<u32>(set + 1868, set);
  g.Write<u32>(world + 16, set);
  // Records of the world: +80 / +84 name objects, +152 their flags.
  g.Write<s32>(world + 48, 3);
  // Records are 96 bytes apart. Being named at +80 sets bit 0x4 and at +84 bit 0x8, so the three
  // records end with 0x4, 0x8 and, named by both, 0xC.
  g.Write<u32>(world + 80 + 96 * 0, node);
  g.Write<u32>(world + 84 + 96 * 1, node);
  g.Write<u32>(world + 80 + 96 * 2, node);
  g.Write<u32>(world + 84 + 96 * 2, node);
  g.Write<u16>(node + 200, 0x2);
  env.Call(AddressOf(routine::SlottedNodeRemoveFromWorld), node, 0u);
  EXPECT_TRUE(wake->calls().empty());
  ASSERT_EQ(remove_body->calls().size(), 2u);
  EXPECT_EQ(remove_body->calls()[1].r[1], records + 288);
  EXPECT_EQ(remove->calls()[0].r[0], bp + 60);
  EXPECT_EQ(removed->calls().size(), 1u);
  EXPECT_EQ(removed->calls()[0].r[1], node);
  EXPECT_EQ(g.Read<u16>(world + 152), 0x4u);
  EXPECT_EQ(g.Read<u16>(world + 152 + 96), 0x8u);
  EXPECT_EQ(g.Read<u16>(world + 152 + 192), 0xCu);
  // The second argument asks for waking: 0 woke nothing, while 1 wakes the region of each of the
  // two body records.
  env.Call(AddressOf(routine::SlottedNodeRemoveFromWorld), node, 1u);
  EXPECT_EQ(wake->calls().size(), 2u);
  // A disabled world does nothing at all.
  g.Write<u8>(world + 40, 0);
  // Cleared first, so that any mark written by the disabled world would show.
  g.Write<u16>(world + 152, 0);
  env.Call(AddressOf(routine::PhysicsWorldNotifyRemoved), world, node);
  EXPECT_EQ(g.Read<u16>(world + 152), 0u);
  // The two calls come from the two removals above; the direct notice to the disabled world adds
  // none.
  EXPECT_EQ(removed->calls().size(), 2u);
}

// Every tied link must have its contact points freed, be unlinked from its bodies, leave its ring
// and be erased from the map at bp + 28. The untied half of the first ring must cause no calls.
TEST_F(WorldMembershipTest, EveryLinkTiedToTheObjectIsRemoved) {
  tied = Zeroed(16);
  const std::vector<u32> first = Ring(bp + 0, 10000, 2, 0x77);  // 5,000 tied
  const std::vector<u32> second = Ring(bp + 4, 3, 1, 0);        // static contacts
  env.Call(AddressOf(routine::BroadPhaseRemoveLinksTo), bp, tied);
  ASSERT_EQ(contacts->calls().size(), 5003u);
  EXPECT_EQ(contacts->calls()[0].r[0], first[0]);
  EXPECT_EQ(contacts->calls()[4999].r[0], first[4999]);
  // Call 5000 is the first one for the second ring, so the ring at bp + 0 is finished before the
  // ring at bp + 4 starts.
  EXPECT_EQ(contacts->calls()[5000].r[0], second[0]);
  EXPECT_EQ(unlink->calls().size(), 2u * 5000 + 3) << "a static contact has one body";
  // Call 0 unlinks the first body and call 1 the second, which is 0x77 throughout the first ring.
  EXPECT_EQ(unlink->calls()[1].r[0], 0x77u);
  EXPECT_EQ(ring_remove->calls().size(), 5003u);
  ASSERT_EQ(erase->calls().size(), 5003u);
  EXPECT_EQ(erase->calls()[0].r[0], bp + 28);
  EXPECT_EQ(erase->calls()[0].r[1], first[0] + 1);
  // Not a Class29: nothing.
  env.Call(AddressOf(routine::BroadPhaseRemoveLinksTo), bp, 0x1234u);
  EXPECT_EQ(contacts->calls().size(), 5003u);
}

TEST_F(WorldMembershipTest, RefreshingLinksRelocatesTheNodeWhereItIsFiled) {
  FakeFunction& relocate = env.FakeAt(AddressOf(render::routine::BoundsNodeUpdatePlacement), "relocate");
  FakeFunction& detach = env.FakeAt(AddressOf(world::routine::SpatialNodeDetach), "base 40");
  // Not filed in the +40 tree: the base only.
  env.Call(AddressOf(routine::NodeInTree40RefreshLinks), node);
  // The base step does not depend on the node being filed; only the relocation does.
  EXPECT_EQ(detach.calls().size(), 1u);
  EXPECT_TRUE(relocate.calls().empty());
  const u32 entry = FileInMap(40);
  env.Call(AddressOf(routine::NodeInTree40RefreshLinks), node);
  ASSERT_EQ(relocate.calls().size(), 1u);
  EXPECT_EQ(relocate.calls()[0].r[0], 0xCE11u);
  EXPECT_EQ(relocate.calls()[0].r[1], entry);

  // The +60 tree: the enclosure factor smoothed toward the zone's target,
  // fused (the product rounded first), or set when fresh.
  FakeFunction& follow = env.FakeAt(AddressOf(input::routine::SpatialNodeFollowLinkedBone), "base 60");
  FakeFunction& refresh = env.AddFake("slot 26");
  env.PutTitle<u32>(kNodeVtable + 4 * 26, refresh.address());
  g.Write<u32>(node, kNodeVtable);
  // The exact square is 1 + 2^-11 + 2^-24, which rounds to 1 + 2^-11 as a float. Subtracting 1
  // then leaves 2^-11, whereas the fused form keeps 2^-11 + 2^-24.
  const float a = std::bit_cast<float>(0x3F800800u);  // 1 + 2^-12: a * a needs 25 bits
  env.PutTitle<float>(core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(title::kEnclosureStep, -1.0f);
  env.PutTitle<float>(input::title::kFrictionScale, a);
  const u32 zone = Zeroed(200);
  // Bit 0x1 marks the zone as enclosed and makes the target 1; without a zone the target is 0. The
  // new factor is the old one times the scale plus target times step: a * a with no zone, a * a -
  // 1 when enclosed.
  g.Write<u32>(zone + 160, 0x1);
  // Filed before all the cases, so in the first one it is the clear bit 0x2, not a missing entry,
  // that prevents the relocation.
  const u32 entry60 = FileInMap(60);
  struct Case {
    const char* name;
    u16 flags;
    u32 zone;
    u16 link_flags;
    u32 refreshes;
    float expected;
    bool relocated;
  };
  const float fused = qel::FusedMultiplyAdd(a, a, -1.0f);
  ASSERT_NE(fused, static_cast<float>(a * a) - 1.0f) << "the inputs must tell fused from separate";
  for (const Case c : {Case{"no zone, not in the world", 0x0, 0, 0, 0, a * a, false},
                       Case{"enclosed zone, pending refresh, in the world", 0x6, zone, 0, 2, fused, true},
                       Case{"fresh: set to the target", 0x2, zone, 0x41, 0, 1.0f, true}}) {
    SCOPED_TRACE(c.name);
    // Call logs grow across the cases, so each case compares the growth since this point.
    const size_t refreshed = refresh.calls().size(), relocated = relocate.calls().size();
    g.Write<u16>(node + 200, c.flags);
    g.Write<u32>(node + 204, c.zone);
    g.Write<u16>(node + 370, c.link_flags);
    g.Write<float>(node + 456, a);
    env.Call(AddressOf(routine::NodeInTree60RefreshLinks), node);
    EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(node + 456)), std::bit_cast<u32>(c.expected));
    // Bit 0x40 marks the factor as fresh and is used up by the refresh; the other bits stay, so
    // 0x41 becomes 0x01.
    EXPECT_EQ(g.Read<u16>(node + 370), c.link_flags & ~0x40u);
    EXPECT_EQ(refresh.calls().size() - refreshed, c.refreshes);
    ASSERT_EQ(relocate.calls().size() - relocated, c.relocated ? 1u : 0u);
    if (c.relocated) { EXPECT_EQ(relocate.calls().back().r[1], entry60); }
  }
  EXPECT_EQ(follow.calls().size(), 3u);
}

// Bit 0x2 registers or unregisters the bodies and tells the selected part; bit 0x1, when it
// changes, marks the objects around the node. Each case starts from its own flag word, and the
// attach fake stores nothing, so the cases do not affect each other.
TEST_F(WorldMembershipTest, AnAssemblysBodiesFollowItsWorldFlag) {
  FakeFunction& add = env.FakeAt(AddressOf(routine::RegisterRecords), "register");
  FakeFunction& leave = env.FakeAt(AddressOf(routine::SlottedNodeRemoveFromWorld), "unregister");
  FakeFunction& attach = env.FakeAt(AddressOf(world::routine::SpatialNodeAttachWithFlags), "attach");
  FakeFunction& part_told = env.AddFake("part slot 17");
  // The matrix update moves the node and changes a size factor: the sphere
  // takes the moved centre and the radius from before the update.
  FakeFunction& moved = env.AddFake("slot 26").Does([this](PPCContext& c, u8*) {
    g.Write<float>(c.r3.u32 + 176, 7.0f);
    g.Write<float>(c.r3.u32 + 192, 100.0f);
  });
  std::vector<std::array<float, 4>> spheres;
  // The sphere is copied during the call, since the memory behind the pointer need not hold it
  // after the routine returns.
  env.FakeAt(AddressOf(render::routine::MarkObjectsInSphere), "mark").Does([&](PPCContext& c, u8*) {
    std::array<float, 4> sphere{};
    for (u32 k = 0; k < 4; ++k) sphere[k] = g.Read<float>(c.r3.u32 + 4 * k);
    spheres.push_back(sphere);
  });
  env.PutTitle<u32>(kPartVtable + 4 * 17, part_told.address());
  env.PutTitle<u32>(kNodeVtable + 4 * 26, moved.address());
  g.Write<u32>(node, kNodeVtable);
  const u32 part = Zeroed(16), parts = Zeroed(16), definition = Zeroed(128);
  g.Write<u32>(part, kPartVtable);
  // The selected index picks a word of this array: index 1 is at parts + 4, and -1 means that no
  // part is told.
  g.Write<u32>(parts + 4, part);
  g.Write<u32>(node + 492, parts);
  g.Write<u32>(node + 240, definition);
  struct Case {
    const char* name;
    u16 flags;
    s32 bodies;
    s8 selected;
    u32 set, clear;
    u32 owner;
    u8 placed;
    u32 registers, unregisters;
    s64 told;  // the part's argument, -1 = not told
    u32 slot26;
    bool marked;  // the objects in the node's sphere marked
  };
  for (const Case c : {
           Case{"no live bodies", 0x0, 0, 1, 0x2, 0, 0, 0, 0, 0, -1, 0, false},
           Case{"joins the world", 0x0, 2, 1, 0x2, 0, 0, 0, 1, 0, 1, 0, false},
           Case{"already in it", 0x2, 2, 1, 0x2, 0, 0, 0, 0, 0, -1, 0, false},
           Case{"leaves it", 0x2, 2, 1, 0, 0x2, 0, 0, 0, 1, 0, 0, false},
           Case{"no part selected", 0x0, 2, -1, 0x2, 0, 0, 0, 1, 0, -1, 0, false},
           Case{"shown, moved, placed by its definition", 0x4, 0, 1, 0x1, 0, 0x77, 1, 0, 0, -1, 1, true},
           Case{"shown, not moved", 0x0, 0, 1, 0x1, 0, 0x77, 1, 0, 0, -1, 0, true},
           Case{"hidden, placed by its definition", 0x1, 0, 1, 0, 0x1, 0x77, 1, 0, 0, -1, 0, true},
           Case{"shown, no owner", 0x4, 0, 1, 0x1, 0, 0, 1, 0, 0, -1, 0, false},
           Case{"shown, definition does not place", 0x4, 0, 1, 0x1, 0, 0x77, 0, 0, 0, -1, 0, false},
           Case{"bit 0 unchanged", 0x5, 0, 1, 0x1, 0, 0x77, 1, 0, 0, -1, 0, false},
       }) {
    SCOPED_TRACE(c.name);
    const size_t added = add.calls().size(), left = leave.calls().size(), told = part_told.calls().size(),
                 slot26 = moved.calls().size(), attached = attach.calls().size();
    g.Write<u16>(node + 200, c.flags);
    g.Write<s32>(node + 472, c.bodies);
    g.Write<s8>(node + 500, c.selected);
    g.Write<u32>(node + 244, c.owner);
    g.Write<u8>(definition + 116, c.placed);
    // Rewritten for each case because the slot 26 fake overwrites +176 and +192. The 9 after the
    // centre must not be taken for the radius, which is +192 times +196: 1.5 * 3 = 4.5.
    for (u32 k = 0; k < 4; ++k) g.Write<float>(node + 176 + 4 * k, std::array{1.0f, 2.0f, 3.0f, 9.0f}[k]);
    g.Write<float>(node + 192, 1.5f);
    g.Write<float>(node + 196, 3.0f);
    spheres.clear();
    env.Call(AddressOf(routine::BodyAssemblyChangeNodeFlags), node, c.set, c.clear);
    EXPECT_EQ(add.calls().size() - added, c.registers);
    ASSERT_EQ(leave.calls().size() - left, c.unregisters);
    // Leaving through a flag change always asks for waking.
    if (c.unregisters != 0) { EXPECT_EQ(leave.calls().back().r[1], 1u); }
    ASSERT_EQ(part_told.calls().size() - told, c.told < 0 ? 0u : 1u);
    if (c.told >= 0) { EXPECT_EQ(part_told.calls().back().r[1], static_cast<u64>(c.told)); }
    EXPECT_EQ(moved.calls().size() - slot26, c.slot26);
    ASSERT_EQ(spheres.size(), c.marked ? 1u : 0u);
    if (c.marked) {
      // After an update the centre's x is 7, but the radius stays 4.5; taken after the update it
      // would be 100 * 3 = 300.
      const std::array<float, 4> expected{c.slot26 != 0 ? 7.0f : 1.0f, 2.0f, 3.0f, 4.5f};
      EXPECT_EQ(spheres[0], expected) << "the radius in the fourth lane";
    }
    ASSERT_EQ(attach.calls().size() - attached, 1u) << "the flags are always applied";
    EXPECT_EQ(attach.calls().back().r[1], c.set);
    EXPECT_EQ(attach.calls().back().r[2], c.clear);
  }
}

TEST_F(WorldMembershipTest, TheDestructorLeavesTheWorldThenReleasesInOrder) {
  std::vector<std::string> order;
  // Builds a handler that logs a name with the first argument, and the second one if asked, so
  // that calls to different routines land in one ordered list.
  const auto note = [&](const char* what, bool second) {
    return [&order, this, what, second](PPCContext& c, u8*) {
      order.push_back(std::string(what) + " " + At(c.r3.u32) + (second ? " " + At(c.r4.u32) : std::string{}));
    };
  };
  env.FakeAt(AddressOf(routine::SlottedNodeRemoveFromWorld), "leave").Does(note("leave", true));
  FakeFunction& remove_shape = env.AddFake("delete shape").Does(note("delete", true));
  env.FakeAt(AddressOf(routine::ReleaseSlotRing), "ring").Does([&order, this](PPCContext& c, u8*) {
    order.push_back("ring " + At(c.r3.u32) + " " + At(c.r4.u32) + " " + std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(world::routine::ObjectRegistryRelease), "registry").Does(note("registry", true));
  env.FakeAt(AddressOf(world::routine::FreeAlignedCountedArray), "free").Does(note("free", false));
  env.FakeAt(AddressOf(render::routine::Array112Release), "list").Does(note("list", false));
  env.FakeAt(AddressOf(core::routine::FreeCountedArray), "counted").Does(note("counted", false));
  env.FakeAt(AddressOf(core::routine::DeleteOwnedPtrArray), "owned").Does(note("owned", false));
  env.FakeAt(AddressOf(render::routine::LinkedSpatialNodeDestroyBody), "linked").Does(note("linked", false));
  constexpr u32 kShapeVtable = 0x823FF100, kRegistry = 0x7000;
  env.PutTitle<u32>(kShapeVtable + 4 * 9, remove_shape.address());
  // The registry pointer is read from the scene services at +524; with no services the registry
  // step is skipped.
  const u32 shape = Zeroed(16), services = Zeroed(600);
  g.Write<u32>(shape, kShapeVtable);
  g.Write<u32>(services + 524, kRegistry);
  // Two ring entries (16 bytes each) in a counted array at +504; the
  // entries are kept in the node's own block so that they print as offsets.
  g.Write<u32>(node + 556, 2);
  // The array's count sits in the word before its first entry, hence 2 at +556 and entries at +560
  // and +576. Their values 0xA000 and 0xB000 print as 40960 and 45056.
  g.Write<u32>(node + 560, 0xA000);
  g.Write<u32>(node + 576, 0xB000);
  const std::vector<std::string> members = {"ring +0 +560 40960", "ring +0 +576 45056"};
  // The members go from the highest offset down, each named by the address of its field, and the
  // base destructor comes last because it owns the start of the node.
  const std::vector<std::string> releases = {"free +516",   "list +512",  "free +508",  "counted +504", "owned +492", "owned +476",
                                             "free +468",   "free +424",  "free +420",  "free +400",    "linked +0"};
  struct Case {
    const char* name;
    u16 flags;
    u32 shape, services;
    std::vector<std::string> first;  // before the rings
    bool registry;
  };
  for (const Case& c : {Case{"in the world", 0x2, shape, services, {"leave +0 1", "delete " + std::to_string(shape) + " 1"}, true},
                        Case{"outside, no shape, no services", 0x0, 0, 0, {}, false}}) {
    SCOPED_TRACE(c.name);
    order.clear();
    // Reset so that the check of this word below sees a write made in this case and not one left
    // by the case before.
    g.Write<u32>(node, 0);
    g.Write<u16>(node + 200, c.flags);
    g.Write<u32>(node + 488, c.shape);
    g.Write<u32>(node + 504, node + 560);
    g.Write<u32>(core::title::kSceneServices, c.services);
    env.Call(AddressOf(routine::SlottedNodeDestroyBody), node);
    std::vector<std::string> expected = c.first;
    expected.insert(expected.end(), members.begin(), members.end());
    // The registry entry is given up after the rings and before any member is released.
    if (c.registry) expected.push_back("registry " + std::to_string(kRegistry) + " +0");
    expected.insert(expected.end(), releases.begin(), releases.end());
    EXPECT_EQ(order, expected);
    // The faked base call writes nothing, so this is the value the routine itself left in the
    // table word.
    EXPECT_EQ(g.Read<u32>(node), 0x82007320u);
    EXPECT_EQ(g.Read<u32>(node + 488), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
