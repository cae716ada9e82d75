// The reference-graph walk on object graphs built in guest memory: objects
// registered in the handle table whose slot 11 is a world visitor, the core's
// real self report (InvokeCallbackAndFlag), a recording callback and a
// SharedBase cast that answers for the objects a test names.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/tests/world_fixture.h"
#include "guest/world/world_walk.h"
#include "runtime/base/testing/test_support.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::world {
namespace {

// Builds small object graphs in emulated guest memory, runs a visitor on a root and compares the
// reported (parent, object) edges and the mark bits at +56 with what the graph calls for. Object
// and Link make the graph, Walk enters the root through its own table, and the fake callback
// appends to `edges`. Both edges and marks outlive a walk, so a test that compares the edges of a
// second walk clears them first, and resets the marks or changes the mask where earlier marks
// would matter.
constexpr u32 kSharedBaseCast = AddressOf(guest::core::routine::SharedBaseDynamicCast);
// Visitors by their members.
constexpr u32 kHandles88And140 = 0x820E91D0;
constexpr u32 kHandles8And16 = 0x820E9A98;  // reports without marking
constexpr u32 kArrays88And100AndOwned96 = 0x820E9E00;
constexpr u32 kHandle20 = 0x820EC488;  // reports without marking
constexpr u32 kArray52 = 0x820EC700;   // reports without marking
constexpr u32 kHandles96And100 = 0x820ECAE8;
constexpr u32 kHandles88To100 = 0x820ED0E8;
constexpr u32 kHandles88To144 = 0x820FCB00;
constexpr u32 kHandles108And124 = 0x820FBEE8;

class WorldWalkTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // The set is looked up at call time, so objects made after SetUp are answered for too; zero
    // means the object is no SharedBase.
    env.FakeAt(kSharedBaseCast).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = shared.contains(c.r3.u32) ? c.r3.u32 : 0;
    });
    callback = env.AddFake("callback").Does([this](PPCContext& c, u8*) {
      // r3 is the referring object and r4 the one reporting itself, so the root's own report comes
      // first, as {kParent, root}.
      edges.emplace_back(c.r3.u32, c.r4.u32);
      EXPECT_EQ(c.r5.u32, kContext);
    }).address();
  }

  // An object of 640 bytes whose slot 11 is `visitor`, registered under a
  // fresh handle; a SharedBase unless `shared_base` is false.
  u32 Object(u32 visitor, bool shared_base = true) {
    const u32 vtable = env.Alloc(64);
    // Slot 11 lies at byte 44 of the 64-byte table. Each object gets its own table, so neighbours
    // in a graph can have different visitors.
    g.Write<u32>(vtable + 4 * members::kSlotVisitMembers, visitor);
    const u32 object = env.Alloc(640);
    g.Write<u32>(object, vtable);
    // Handles run 0x10001, 0x10002 and so on, and the count must stay below 0x10000 for them to
    // remain distinct.
    objects.Register(object, 0x10000 | ++handles);
    if (shared_base) shared.insert(object);
    return object;
  }
  u32 Handle(u32 object) { return g.Read<u32>(object + 68); }
  // Stores the target's handle as it is now, not its address; changing the target's +68 afterwards
  // leaves this link stale.
  void Link(u32 from, u32 offset, u32 to) { g.Write<u32>(from + offset, Handle(to)); }
  u32 Flags(u32 object) { return g.Read<u32>(object + 56); }
  // The count is passed apart from the words and is signed here, so a test can store a count that
  // disagrees with them, such as -1.
  u32 Array(std::initializer_list<u32> words, s32 count) { return objects.Array(words, static_cast<u32>(count)); }
  void Walk(u32 root, u32 mask, u32 with_callback = 1) {
    env.Call(root == 0 ? 0u : g.Read<u32>(g.Read<u32>(root) + 4 * members::kSlotVisitMembers), root, mask,
             kParent, with_callback ? callback : 0u, kContext, 0xE0E0u);
  }

  // Made-up values that only have to come back unchanged: kParent in the first edge, kContext in
  // r5 of each callback.
  static constexpr u32 kParent = 0x0BADF00D;
  static constexpr u32 kContext = 0xC0C0;
  testing::WorldObjects objects{env};
  std::set<u32> shared;
  std::vector<std::pair<u32, u32>> edges;
  u32 callback = 0;
  u32 handles = 0;
};

using Edges = std::vector<std::pair<u32, u32>>;

TEST_F(WorldWalkTest, EdgesArriveOncePerWalkInMemberOrder) {
  // 0x820FCB00 visits +144 before +140.
  const u32 root = Object(kHandles88To144);
  std::vector<u32> leaves;
  for (const u32 offset : {88u, 136u, 140u, 144u}) {
    leaves.push_back(Object(kHandles108And124));
    Link(root, offset, leaves.back());
  }
  Walk(root, 0x00100000);
  // The leaves were linked at 88, 136, 140 and 144 as indices 0 to 3, so visiting +144 before +140
  // puts index 3 ahead of index 2.
  EXPECT_EQ(edges, (Edges{{kParent, root}, {root, leaves[0]}, {root, leaves[1]}, {root, leaves[3]},
                          {root, leaves[2]}}));
  for (const u32 o : {root, leaves[0], leaves[1], leaves[2], leaves[3]}) EXPECT_EQ(Flags(o), 0x00100000u);
}

TEST_F(WorldWalkTest, Class49VisitsPlus392BetweenPlus260AndPlus284) {
  const u32 root = Object(kHandles88To144);
  const u32 a = Object(kHandles108And124), b = Object(kHandles108And124), c = Object(kHandles108And124);
  Link(root, 260, a);
  Link(root, 392, b);
  Link(root, 284, c);
  // Called directly, so the visitor in the root's slot 11 plays no part. Plain offset order would
  // give a, c, b; the expected order is a, b, c.
  Class49VisitMembers(g, root, 0x00100000, kParent, callback, kContext, 0);
  EXPECT_EQ(edges, (Edges{{kParent, root}, {root, a}, {root, b}, {root, c}}));
}

TEST_F(WorldWalkTest, EveryVisitorWalksItsOwnMembersOnly) {
  struct Case {
    const char* name;
    u32 visitor;
    std::vector<u32> handles;  // offsets of its handle members, in order
  };
  const Case cases[] = {
      {"88/140", kHandles88And140, {88, 140}},  {"8/16", kHandles8And16, {8, 16}},
      {"20", kHandle20, {20}},                  {"96/100", kHandles96And100, {96, 100}},
      {"88-100", kHandles88To100, {88, 92, 96, 100}}, {"108/124", kHandles108And124, {108, 124}},
  };
  for (const Case& c : cases) {
    const u32 root = Object(c.visitor);
    // Every word from +8 to +600 holds a live handle of a decoy; the members
    // are then given their own targets.
    const u32 decoy = Object(kHandles108And124);
    // +56 holds the marks and +68 the object's own handle, so both are spared. A visitor that
    // reads a word outside its own members would report the decoy and break the comparison.
    for (u32 at = 8; at < 600; at += 4)
      if (at != 56 && at != 68) g.Write<u32>(root + at, Handle(decoy));
    Edges expected{{kParent, root}};
    for (const u32 offset : c.handles) {
      const u32 target = Object(kHandles108And124);
      Link(root, offset, target);
      expected.emplace_back(root, target);
    }
    edges.clear();
    Walk(root, 0x00100000);
    EXPECT_EQ(edges, expected) << c.name;
  }
}

TEST_F(WorldWalkTest, MarksAreTheTopTwelveBitsAndMarkedMembersAreReportedNotEntered) {
  const u32 root = Object(kHandles96And100);
  const u32 marked = Object(kHandles108And124), low = Object(kHandles108And124);
  const u32 inner = Object(kHandles108And124);
  // `inner` hangs below both members, so an edge to it shows which of them was entered.
  Link(marked, 108, inner);
  Link(low, 108, inner);
  Link(root, 96, marked);
  Link(root, 100, low);
  g.Write<u32>(marked + 56, 0x00100000);
  g.Write<u32>(low + 56, 0x000FFFFF);
  // The mask is 0xFFDFFFFF. Only its top twelve bits may be stored, 0xFFD00000, so the root must
  // not pick up the low twenty.
  Walk(root, 0xFFFFFFFF & ~0x00200000u);
  // `marked` shares a category with the mask: reported only. `low` shares
  // bits below bit 20 only: entered.
  EXPECT_EQ(edges, (Edges{{kParent, root}, {root, marked}, {root, low}, {low, inner}}));
  EXPECT_EQ(Flags(root), 0xFFD00000u);
  EXPECT_EQ(Flags(low), 0x000FFFFFu | 0xFFD00000u);
  // Another category: `marked` is entered now.
  for (const u32 o : {root, low, inner}) g.Write<u32>(o + 56, 0);
  edges.clear();
  Walk(root, 0x00200000);
  EXPECT_EQ(edges, (Edges{{kParent, root}, {root, marked}, {marked, inner}, {root, low}, {low, inner}}));
}

TEST_F(WorldWalkTest, ATargetReachedTwiceIsEnteredOnceAndADeadHandleIsSkipped) {
  const u32 root = Object(kHandles88To100);
  const u32 target = Object(kHandles108And124), dead = Object(kHandles108And124);
  Link(root, 88, target);
  Link(root, 92, dead);
  Link(root, 96, target);
  // The root's +92 still holds the handle given at registration, 0x10003, which no longer equals
  // the object's own.
  g.Write<u32>(dead + 68, 0x7777);  // the table's entry names another handle now
  const u32 unset = 0;
  g.Write<u32>(root + 100, unset);
  Walk(root, 0x00100000);
  EXPECT_EQ(edges, (Edges{{kParent, root}, {root, target}, {root, target}}));
}

TEST_F(WorldWalkTest, ACallbackOfZeroOnlyMarks) {
  const u32 root = Object(kHandles88And140);
  const u32 a = Object(kHandles108And124), b = Object(kHandles108And124);
  Link(root, 88, a);
  Link(root, 140, b);
  // `b` hangs below `a` as well as the root, so marking has to work on nested objects without a
  // callback.
  Link(a, 108, b);
  Walk(root, 0x00300000, 0);
  EXPECT_TRUE(edges.empty());
  for (const u32 o : {root, a, b}) EXPECT_EQ(Flags(o), 0x00300000u);
}

TEST_F(WorldWalkTest, MembersThatDoNotMarkAreEnteredAtEveryReference) {
  const u32 root = Object(kHandles88To100);
  const u32 plain = Object(kHandles108And124, false);  // no SharedBase: never counts as marked
  const u32 quiet = Object(kHandle20);                 // reports without marking
  // This is the very bit the walk uses, yet `plain` must still be entered, because the cast
  // answers zero for it.
  g.Write<u32>(plain + 56, 0x00100000);
  Link(root, 88, plain);
  Link(root, 92, plain);
  Link(root, 96, quiet);
  Link(root, 100, quiet);
  Walk(root, 0x00100000);
  EXPECT_EQ(edges, (Edges{{kParent, root}, {root, plain}, {root, plain}, {root, quiet}, {root, quiet}}));
  EXPECT_EQ(Flags(quiet), 0u);
}

TEST_F(WorldWalkTest, ArraysAndTheOwnedMemberAreWalkedInIndexOrder) {
  const u32 root = Object(kArrays88And100AndOwned96);
  const u32 a = Object(kHandles108And124), b = Object(kHandles108And124), c = Object(kHandles108And124);
  const u32 owned = Object(kHandles108And124);
  // Array entries and the owned member are object addresses, not handles. The zero entry must be
  // passed over without ending the array.
  g.Write<u32>(root + 88, Array({a, 0, b}, 3));
  g.Write<u32>(root + 100, Array({c}, 1));
  g.Write<u32>(root + 96, owned);
  Walk(root, 0x00100000);
  // Both arrays come before the owned member, although +96 lies below +100.
  EXPECT_EQ(edges, (Edges{{kParent, root}, {root, a}, {root, b}, {root, c}, {root, owned}}));

  // A borrowed owned member (low bit set), a negative count and no array.
  for (const u32 o : {root, a, b, c, owned}) g.Write<u32>(o + 56, 0);
  g.Write<u32>(root + 96, owned | 1);
  // -1 is stored as 0xFFFFFFFF; read as unsigned it would run far past the single entry, so the
  // expected result is no visit at all.
  g.Write<u32>(root + 88, Array({a}, -1));
  g.Write<u32>(root + 100, 0);
  edges.clear();
  Walk(root, 0x00100000);
  EXPECT_EQ(edges, (Edges{{kParent, root}}));

  // The array of the quiet visitor at +52.
  const u32 quiet = Object(kArray52);
  g.Write<u32>(quiet + 52, Array({a, 0, a}, 3));
  for (const u32 o : {a}) g.Write<u32>(o + 56, 0);
  edges.clear();
  Walk(quiet, 0x00100000);
  // The second reference to `a` finds it already marked and is still reported.
  EXPECT_EQ(edges, (Edges{{kParent, quiet}, {quiet, a}, {quiet, a}}));
  EXPECT_EQ(Flags(quiet), 0u);
}

TEST_F(WorldWalkTest, ACycleOfQuietObjectsEndsAtTheCapWithTheCapLogged) {
  const u32 a = Object(kHandles8And16), b = Object(kHandles8And16);
  Link(a, 8, b);
  Link(b, 8, a);
  qel::testing::LogCapture log;
  Walk(a, 0x00100000);
  // a, then 1,024 nested entries alternating b, a, ...; the next edge is
  // reported without entering.
  ASSERT_EQ(edges.size(), 1u + members::kVisitNestingCap + 1);
  // After the root, odd edges are (a, b) and even ones (b, a). The last has index cap + 1, which
  // is odd for an even cap, hence (a, b).
  EXPECT_EQ(edges.back(), (std::pair<u32, u32>{members::kVisitNestingCap % 2 ? b : a, members::kVisitNestingCap % 2 ? a : b}));
  EXPECT_EQ(log.Count(qel::log::kWarning, {"member visit deeper than"}), 1);
  // The depth must unwind to zero, or the next walk would start with part of its cap used up.
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
}

TEST_F(WorldWalkTest, AChainDeeperThanTheCapIsMarkedUpToTheCapAndLoggedOncePerWalk) {
  std::vector<u32> chain;
  for (u32 i = 0; i < members::kVisitNestingCap + 100; ++i) {
    chain.push_back(Object(kHandles96And100));
    if (i > 0) Link(chain[i - 1], 96, chain[i]);
  }
  qel::testing::LogCapture log;
  Walk(chain[0], 0x00100000);
  // chain[0] is the root, chain[1] to chain[cap] are entered and chain[cap + 1] is only reported,
  // which gives cap + 2 edges.
  EXPECT_EQ(edges.size(), members::kVisitNestingCap + 2u);
  EXPECT_EQ(Flags(chain[members::kVisitNestingCap]), 0x00100000u);
  EXPECT_EQ(Flags(chain[members::kVisitNestingCap + 1]), 0u) << "past the cap: reported, not entered";
  EXPECT_EQ(edges.back(), (std::pair<u32, u32>{chain[members::kVisitNestingCap], chain[members::kVisitNestingCap + 1]}));
  EXPECT_EQ(log.Count(qel::log::kWarning, {"member visit deeper than"}), 1);
  // The next walk (another category) logs again.
  Walk(chain[0], 0x00200000);
  // The capture spans both walks, so the total is two. The second needs a new category: with the
  // first mask, chain[1] would count as marked and the cap would not be reached.
  EXPECT_EQ(log.Count(qel::log::kWarning, {"member visit deeper than"}), 2);
}

TEST_F(WorldWalkTest, TheSingleHandleVisitorsReportThemselvesAsTheyShould) {
  const u32 target = Object(kHandles108And124);
  for (const bool marks : {false, true}) {
    const u32 object = Object(kHandles108And124);
    // The link goes at the one offset the chosen visitor reads, 104 for the marking one and 60 for
    // the other.
    Link(object, marks ? 104 : 60, target);
    g.Write<u32>(target + 56, 0);
    edges.clear();
    (marks ? VisitHandle104 : VisitHandle60)(g, object, 0x00100000, kParent, callback, kContext, 0);
    EXPECT_EQ(edges, (Edges{{kParent, object}, {object, target}})) << marks;
    EXPECT_EQ(Flags(object), marks ? 0x00100000u : 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::world
