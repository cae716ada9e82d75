// Class132 handler trees in guest memory: attaching children to the ring's
// tail, moving them between parents, the root handed down a subtree, the
// set-up pass over the children, a ring that does not close, and the
// deleting destructor.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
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

  std::set<u32> handlers;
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
