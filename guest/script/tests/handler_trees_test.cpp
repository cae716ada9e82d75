// Class132 handler trees in guest memory: attaching children to the ring's
// tail, moving them between parents, the root handed down a subtree, the
// detach from the owner's ring and id table, the link slots' checks, the
// set-up pass over the children, a ring that does not close, and the
// deleting destructor.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::guest::script::elements {
namespace {

constexpr u32 kAddChild = 0x8220C878, kSetupTree = 0x8220C7D8, kDelete = 0x8220C788;
constexpr u32 kSetupSlot = 0x823F6100;  // the children's set-up virtual

class HandlerTreeTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    F(AddressOf(guest::script::routine::Class132DynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = handlers.count(c.r3.u32) ? c.r3.u32 : 0;
    });
    // The id tables: each table's ids name elements; a removal is journalled.
    F(AddressOf(guest::script::routine::IdTableFindObject)).Does([this](PPCContext& c, u8*) {
      const auto it = ids.find({c.r3.u32, c.r4.u32});
      c.r3.u64 = it == ids.end() ? 0 : it->second;
    });
    Track(AddressOf(guest::script::routine::IdTableRemoveObject), 2);
    vtable = env.Alloc(64);
    std::memset(g.Host(vtable), 0, 64);
    g.Write<u32>(vtable + 4 * 6, kSetupSlot);
    Track(kSetupSlot, 3);
  }
  // A handler as its constructor leaves it: owner, mode 3, no ring, state 5.
  u32 Handler(u32 owner = 0) {
    const u32 h = env.Alloc(240);
    std::memset(g.Host(h), 0, 240);
    g.Write<u32>(h, vtable);
    g.Write<u32>(h + 4, owner);
    g.Write<u32>(h + 52, 3);
    g.Write<u8>(h + 108, 5);
    handlers.insert(h);
    return h;
  }
  // The ring from the first child, checked both ways.
  std::vector<u32> Children(u32 parent) {
    std::vector<u32> out;
    const u32 first = g.Read<u32>(parent + 60);
    for (u32 c = first; c != 0 && out.size() < 8;) {
      out.push_back(c);
      const u32 next = g.Read<u32>(c + 68);
      EXPECT_EQ(g.Read<u32>(next + 64), c);
      EXPECT_EQ(g.Read<u32>(c + 4), parent);
      c = next;
      if (c == first) break;
    }
    return out;
  }
  void Add(u32 parent, u32 child) { env.Call(kAddChild, parent, child); }

  u32 Allowed(u32 element, u32 other, u32 n) {
    return env.Call<u32>(AddressOf(routine::SlotLinkElementIsLinkAllowed), element, other, n);
  }
  void Validate(u32 element, u32 n) { env.Call(AddressOf(routine::SlotLinkElementValidateSlot), element, n); }
  void Detach(u32 element) { env.Call(AddressOf(routine::Class132RemoveFromParent), element); }

  std::set<u32> handlers;
  std::map<std::pair<u32, u32>, u32> ids;  // (table, id) -> element
  u32 vtable = 0;
};

TEST_F(HandlerTreeTest, ChildrenGoToTheRingsTailMoveBetweenParentsAndTakeTheRoot) {
  const u32 p = Handler(), q = Handler();
  g.Write<u32>(p + 48, 0x0F00);
  g.Write<u32>(q + 48, 0x0E00);
  // c's own subtree takes the root too; a was built with q as its owner but
  // is in no ring.
  const u32 a = Handler(q), b = Handler(), c = Handler(), grandchild = Handler();
  Add(c, grandchild);
  Add(p, a);
  EXPECT_EQ(Children(p), (std::vector<u32>{a}));
  Add(p, b);
  Add(p, c);
  EXPECT_EQ(Children(p), (std::vector<u32>{a, b, c}));
  for (const u32 h : {a, b, c, grandchild}) EXPECT_EQ(g.Read<u32>(h + 48), 0x0F00u);

  // Attaching to the parent it has changes nothing.
  Add(p, a);
  EXPECT_EQ(Children(p), (std::vector<u32>{a, b, c}));

  // The first child moves: the parent's first-child word moves on.
  Add(q, a);
  EXPECT_EQ(Children(p), (std::vector<u32>{b, c}));
  EXPECT_EQ(Children(q), (std::vector<u32>{a}));
  EXPECT_EQ(g.Read<u32>(a + 48), 0x0E00u);
  // A middle child, then the last one.
  Add(q, c);
  Add(q, b);
  EXPECT_EQ(Children(p), (std::vector<u32>{}));
  EXPECT_EQ(g.Read<u32>(p + 60), 0u);
  EXPECT_EQ(Children(q), (std::vector<u32>{a, c, b}));
  EXPECT_EQ(g.Read<u32>(grandchild + 48), 0x0E00u);
}

// The detach takes a linked element out of its owner's ring (the head moving
// on, or cleared with the last one), clears its owner and removes it from its
// id table; an element in no ring only loses its owner and its table entry.
TEST_F(HandlerTreeTest, DetachLeavesTheOwnersRingAndTheIdTable) {
  const u32 p = Handler(), a = Handler(), b = Handler();
  Add(p, a);
  Add(p, b);
  g.Write<u32>(a + 48, 0x0F00);
  journal.clear();
  Detach(a);
  EXPECT_EQ(Children(p), (std::vector<u32>{b}));
  EXPECT_EQ(g.Read<u32>(a + 4), 0u);
  EXPECT_EQ(g.Read<u32>(a + 64), 0u);
  EXPECT_EQ(g.Read<u32>(a + 68), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::script::routine::IdTableRemoveObject), {0x0F00, a})}));

  journal.clear();
  Detach(b);  // the last one empties the ring; no table, no removal
  EXPECT_EQ(g.Read<u32>(p + 60), 0u);
  EXPECT_EQ(g.Read<u32>(b + 4), 0u);
  EXPECT_TRUE(journal.empty());

  // Owned but in no ring: the owner's head is left alone.
  const u32 c = Handler(p), d = Handler();
  Add(p, d);
  Detach(c);
  EXPECT_EQ(g.Read<u32>(c + 4), 0u);
  EXPECT_EQ(Children(p), (std::vector<u32>{d}));
}

// May `other` fill link slot n of `element`? A table of cases over one
// context (p) with elements a..d, a second context q with e, and the id table
// 0x0F00 shared by all of them.
TEST_F(HandlerTreeTest, ALinkIsAllowedUnlessItIsTheElementOrItsChainComesBack) {
  const u32 p = Handler(), q = Handler(), a = Handler(), b = Handler(), c = Handler(), d = Handler(), e = Handler();
  for (const u32 h : {a, b, c, d}) Add(p, h);
  Add(q, e);
  for (const u32 h : {a, b, c, d, e}) g.Write<u32>(h + 48, 0x0F00);
  const u32 id_a = 0x10001, id_b = 0x10002, id_c = 0x10003, id_d = 0x10004;
  ids = {{{0x0F00, id_a}, a}, {{0x0F00, id_b}, b}, {{0x0F00, id_c}, c}, {{0x0F00, id_d}, d}};
  // Slot 0: b -> c -> a (comes back to a); slot 1: b -> c -> (empty).
  // d's slot 0 names an id the table does not know.
  g.Write<u32>(b + 96, id_c), g.Write<u32>(c + 96, id_a);
  g.Write<u32>(b + 100, id_c);
  g.Write<u32>(d + 96, 0x7777);
  struct Case {
    const char* what;
    u32 element, other, n, allowed;
  };
  const Case cases[] = {
      {"itself", a, a, 1, 0},
      {"its owner's context", a, p, 0, 1},
      {"another context's element", a, e, 1, 0},
      {"a chain that comes back", a, b, 0, 0},
      {"a chain that ends in an empty slot", a, b, 1, 1},
      {"an element whose slot is empty", a, c, 1, 1},
      {"a chain that ends in an unknown id", a, d, 0, 1},
      {"a chain back to another element", b, c, 0, 1},
  };
  for (const Case& k : cases) EXPECT_EQ(Allowed(k.element, k.other, k.n), k.allowed) << k.what;
}

TEST_F(HandlerTreeTest, ASlotLinkLoopIsCutAtTheWalkBound) {
  const u32 p = Handler(), a = Handler(), b = Handler(), c = Handler();
  for (const u32 h : {a, b, c}) Add(p, h);
  g.Write<u32>(a + 48, 0x0F00);
  ids = {{{0x0F00, 2}, b}, {{0x0F00, 3}, c}};
  g.Write<u32>(b + 96, 3), g.Write<u32>(c + 96, 2);  // b <-> c, never back to a nor empty
  qel::testing::LogCapture log;
  EXPECT_EQ(Allowed(a, b, 0), 0u);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"slot links"}), 1);
}

// The slot is kept while it names a live element that may fill it; a gone
// element or one that may not fill it clears it.
TEST_F(HandlerTreeTest, ValidateClearsASlotWhoseElementIsGoneOrNotAllowed) {
  const u32 p = Handler(), q = Handler(), a = Handler(), b = Handler(), e = Handler();
  Add(p, a);
  Add(p, b);
  Add(q, e);
  g.Write<u32>(a + 48, 0x0F00);
  ids = {{{0x0F00, 2}, b}, {{0x0F00, 5}, e}, {{0x0F00, 1}, a}};
  const struct {
    const char* what;
    u32 id, kept;
  } cases[] = {{"a live element of the same context", 2, 2},
               {"an element gone from the table", 9, 0},
               {"an element under another context", 5, 0},
               {"the element itself", 1, 0},
               {"an empty slot", 0, 0}};
  for (const auto& k : cases) {
    g.Write<u32>(a + 100, k.id);
    Validate(a, 1);
    EXPECT_EQ(g.Read<u32>(a + 100), k.kept) << k.what;
  }
  // The set-up pass validates both slots of each handler it reaches.
  g.Write<u32>(a + 96, 9), g.Write<u32>(a + 100, 2);
  env.Call(kSetupTree, a, 0u);
  EXPECT_EQ(g.Read<u32>(a + 96), 0u);
  EXPECT_EQ(g.Read<u32>(a + 100), 2u);
}

TEST_F(HandlerTreeTest, SetupClearsTheStateOfAnInnerHandlerOrTheVectorOfALeafAndSetsUpEachChild) {
  const u32 p = Handler(), a = Handler(), b = Handler();
  Add(p, a);
  Add(p, b);
  for (const u32 h : {p, a, b}) {
    for (u32 at = 160; at < 176; at += 4) g.Write<u32>(h + at, 0x11111111);
  }
  env.Call(kSetupTree, p, 0x77u);
  EXPECT_EQ(g.Read<u8>(p + 108), 0u);
  EXPECT_EQ(g.Read<u32>(p + 160), 0x11111111u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kSetupSlot, {a, 0x77, 1}), Line(kSetupSlot, {b, 0x77, 1})}));

  // A leaf with a state keeps it and clears its vector; one without a state
  // keeps its vector.
  env.Call(kSetupTree, a, 0u);
  EXPECT_EQ(g.Read<u8>(a + 108), 5u);
  for (u32 at = 160; at < 176; at += 4) EXPECT_EQ(g.Read<u32>(a + at), 0u) << at;
  g.Write<u8>(b + 108, 0);
  env.Call(kSetupTree, b, 0u);
  EXPECT_EQ(g.Read<u32>(b + 172), 0x11111111u);
}

TEST_F(HandlerTreeTest, ARingThatDoesNotCloseIsCutAtTheWalkBound) {
  const u32 p = Handler(), a = Handler(), b = Handler();
  g.Write<u32>(p + 60, a);
  g.Write<u32>(a + 68, b);
  g.Write<u32>(b + 68, b);  // never leads back to a
  qel::testing::LogCapture log;
  env.Call(kSetupTree, p, 0u);
  EXPECT_EQ(journal.size(), 30000u);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"does not close"}), 1);
}

TEST_F(HandlerTreeTest, TheDeletingDestructorLeavesItsParentsRingAndFreesOnlyWithBitZero) {
  Track(AddressOf(guest::objects::routine::ObjectFree), 1);
  for (const u32 flags : {0u, 1u}) {
    journal.clear();
    const u32 p = Handler(), a = Handler(), b = Handler();
    Add(p, a);
    Add(p, b);
    EXPECT_EQ(env.Call<u32>(kDelete, a, flags), a);
    EXPECT_EQ(Children(p), (std::vector<u32>{b})) << flags;
    EXPECT_EQ(g.Read<u32>(a), guest::core::title::kRootVtable) << flags;
    EXPECT_EQ(journal, flags ? std::vector<std::string>{Line(AddressOf(guest::objects::routine::ObjectFree), {a})}
                             : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corvale::guest::script::elements
