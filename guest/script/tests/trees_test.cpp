// Node trees, object rings, flag helpers, the flagged-object compaction and
// the key tables.
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/script/model/model.h"
#include "guest/script/services/services.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Tree nodes: parent-notified object +16, flags +24, first child +28, next
// sibling +36; visibility fields from +192.
class TreesTest : public testing::ObjectWorldTest {
 protected:
  // Writes just the flags word; the child and sibling links are left to Children. The 512 bytes
  // leave room for the fields that CullChildren reads past +192.
  u32 Node(u32 flags, std::initializer_list<std::pair<u32, FakeFunction*>> slots = {}) {
    const u32 n = Object(slots, 512);
    g.Write<u32>(n + 24, flags);
    return n;
  }
  // Closes the siblings into a ring: for {a, b, c} the links run a to b, b to c and c back to a. A
  // single child links to itself, and an empty list stores 0 as the first child.
  void Children(u32 parent, const std::vector<u32>& list) {
    g.Write<u32>(parent + 28, list.empty() ? 0 : list[0]);
    for (size_t i = 0; i < list.size(); ++i) g.Write<u32>(list[i] + 36, list[(i + 1) % list.size()]);
  }
  u32 Flags(u32 node) { return g.Read<u32>(node + 24); }
};

TEST_F(TreesTest, MarkSubtreeSetsItsBitsAndSkipsMarkedChildren) {
  const u32 leaf = Node(0x1);
  env.Call(AddressOf(guest::script::routine::MarkSubtree), leaf);
  EXPECT_EQ(Flags(leaf), 0x501u) << "a leaf gets exactly 0x500";

  // Each child shows one side of the skip test. `marked` already holds all of 0x500, so the walk
  // passes over it and never reaches `below`; `half` holds only 0x400, so it is still visited and
  // completed.
  const u32 root = Node(0), marked = Node(0x500), half = Node(0x400), below = Node(0);
  Children(root, {marked, half});
  Children(marked, {below});
  env.Call(AddressOf(guest::script::routine::MarkSubtree), root);
  // 0x2D00 is the leaf's 0x500 plus 0x2800, which the leaf did not get.
  EXPECT_EQ(Flags(root), 0x2D00u);
  EXPECT_EQ(Flags(half), 0x500u);
  EXPECT_EQ(Flags(marked), 0x500u);
  EXPECT_EQ(Flags(below), 0u);
}

TEST_F(TreesTest, RefreshClearsItsBitsAndVisitsFlaggedChildren) {
  std::vector<u32> refreshed;
  // r3 holds the object the slot is called on, so the vector records which nodes were refreshed
  // and in what order.
  FakeFunction& slot33 = env.AddFake("slot 33").Does([&](PPCContext& c, u8*) { refreshed.push_back(c.r3.u32); });
  const u32 root = Node(0x2400 | 0x1, {{33, &slot33}});
  // a and c carry one bit each of 0x2400, so either bit alone is enough for a child to be visited.
  // b has neither and must be passed over without ending the walk before c.
  const u32 a = Node(0x400, {{33, &slot33}}), b = Node(0x1, {{33, &slot33}}), c = Node(0x2000, {{33, &slot33}});
  Children(root, {a, b, c});
  env.Call(AddressOf(guest::script::routine::RefreshSubtree), root);
  // The parent comes before its children, and the children follow in sibling order.
  EXPECT_EQ(refreshed, (std::vector<u32>{root, a, c}));
  for (const u32 n : {root, a, c}) EXPECT_EQ(Flags(n) & 0x2400, 0u);
  // Bit 0 lies outside 0x2400 and has to survive, so the clear must be a mask and not a store of
  // 0.
  EXPECT_EQ(Flags(root), 0x1u);
  EXPECT_EQ(Flags(b), 0x1u);
  // Without 0x2000 the children are not visited; 0x400 is still cleared.
  const u32 lone = Node(0x400, {{33, &slot33}});
  // The child has 0x400 and would be refreshed if reached, so its absence from the list can only
  // come from the parent lacking 0x2000.
  Children(lone, {Node(0x400, {{33, &slot33}})});
  refreshed.clear();
  env.Call(AddressOf(guest::script::routine::RefreshSubtree), lone);
  EXPECT_EQ(refreshed, std::vector<u32>{lone});
  EXPECT_EQ(Flags(lone), 0u);
}

TEST_F(TreesTest, ChildSlotCallsAndARingThatDoesNotClose) {
  std::vector<u32> called;
  FakeFunction& slot20 = env.AddFake("slot 20").Does([&](PPCContext& c, u8*) { called.push_back(c.r3.u32); });
  // Adding 1 to the address lets one list tell slot 21 calls from slot 20 calls, so the expected
  // a, b, a + 1, b + 1 checks both the slot and the order.
  FakeFunction& slot21 = env.AddFake("slot 21").Does([&](PPCContext& c, u8*) { called.push_back(c.r3.u32 + 1); });
  const u32 root = Node(0);
  const u32 a = Node(0, {{20, &slot20}, {21, &slot21}}), b = Node(0, {{20, &slot20}, {21, &slot21}});
  Children(root, {a, b});
  env.Call(AddressOf(guest::script::routine::CallChildrenSlot20), root);
  env.Call(AddressOf(guest::script::routine::CallChildrenSlot21), root);
  EXPECT_EQ(called, (std::vector<u32>{a, b, a + 1, b + 1}));
  // b links back to itself, never to a: the walk ends at its bound.
  g.Write<u32>(b + 36, b);
  // The walk normally ends on returning to the first child, which can no longer happen here. The
  // 30000 calls are then one on a and 29999 on b.
  called.clear();
  env.Call(AddressOf(guest::script::routine::CallChildrenSlot20), root);
  EXPECT_EQ(called.size(), 30000u);
}

TEST_F(TreesTest, FlagSetters) {
  FakeFunction& slot27 = env.AddFake("slot 27");
  FakeFunction& slot19 = env.AddFake("slot 19");
  const u32 parent = Object({{19, &slot19}});
  struct Bit1 {
    u32 flags;
    u8 value;
    u32 after;
    bool notified;
  };
  // An unchanged flags word does not mean silence: 0x2 set to 1 and 0x1 set to 0 both keep their
  // flags and still notify. The silent cases are those where the two low bits already agree with
  // the value, 0x0 with 0 and 0x3 with 1.
  for (const Bit1 c : {Bit1{0x0, 0, 0x0, false}, Bit1{0x3, 1, 0x3, false}, Bit1{0x2, 1, 0x2, true},
                       Bit1{0x1, 1, 0x3, true}, Bit1{0x3, 0, 0x1, true}, Bit1{0x1, 0, 0x1, true}}) {
    const u32 n = Node(c.flags, {{27, &slot27}});
    // The fake's call log grows over the whole loop, so each case compares against the count taken
    // just before its own call.
    const size_t before = slot27.calls().size();
    env.Call(AddressOf(guest::script::routine::SetFlagBit1AndNotify), n, c.value);
    EXPECT_EQ(Flags(n), c.after) << c.flags << " " << int{c.value};
    EXPECT_EQ(slot27.calls().size() - before, c.notified ? 1u : 0u) << c.flags << " " << int{c.value};
    if (c.notified) {
      EXPECT_EQ(slot27.calls().back().r[1], c.value);
    }
  }
  struct Bit4 {
    u32 flags;
    u8 value;
    u32 after;
    bool notified;
  };
  // Here the notification follows the change: setting 0x10 when it is already set stays silent,
  // while 0x1 to 0x11 and 0x11 to 0x1 are both reported.
  for (const Bit4 c : {Bit4{0x10, 1, 0x10, false}, Bit4{0x1, 1, 0x11, true}, Bit4{0x11, 0, 0x1, true}}) {
    const u32 n = Node(c.flags);
    // The slot 19 call goes to the object at +16 and not to the node, which is why the node itself
    // needs no slots in this part.
    g.Write<u32>(n + 16, parent);
    const size_t before = slot19.calls().size();
    env.Call(AddressOf(guest::script::routine::SetFlagBit4AndNotify), n, c.value, 0x77u);
    EXPECT_EQ(Flags(n), c.after);
    // This has to be an ASSERT: the checks below take the last call, and there may be none if the
    // notification did not happen.
    ASSERT_EQ(slot19.calls().size() - before, c.notified ? 1u : 0u);
    if (c.notified) {
      EXPECT_EQ(slot19.calls().back().r[1], n);
      EXPECT_EQ(slot19.calls().back().r[2], 0x77u);
      // The flags passed on are the new ones: setting the bit on 0x1 hands over 0x11.
      EXPECT_EQ(slot19.calls().back().r[3], c.after);
    }
  }
  // The result and the stored flags are separate columns because a refused set returns 0 while the
  // node keeps its flags.
  struct Bit6 {
    u32 flags;
    u8 value;
    u32 result, after;
  };
  // Setting 0x40 depends on 0x20: 0x21 becomes 0x61, but 0x1 is refused with result 0. A node that
  // already has 0x40 returns its flags without needing 0x20, and clearing needs no permission
  // either.
  for (const Bit6 c : {Bit6{0x40, 1, 0x40, 0x40}, Bit6{0x1, 1, 0, 0x1}, Bit6{0x21, 1, 0x61, 0x61},
                       Bit6{0x41, 0, 0x1, 0x1}, Bit6{0x1, 0, 0x1, 0x1}}) {
    const u32 n = Node(c.flags);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::SetFlagBit6IfAllowed), n, c.value), c.result) << c.flags;
    EXPECT_EQ(Flags(n), c.after) << c.flags;
  }
}

TEST_F(TreesTest, CullChildTestsVisibilityScaleAndView) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  FakeFunction& draw = env.AddFake("slot 32");
  // The three helpers are replaced at their guest addresses, so the test sees the arguments passed
  // between them without any real matrix work. The view test accepts everything until it is told
  // otherwise further down.
  FakeFunction& transform = env.FakeAt(0x8209E5A8, "transform");
  FakeFunction& combine = env.FakeAt(0x82261E60, "combine");
  FakeFunction& test = env.FakeAt(0x822606A0, "view test").Returns(1);
  const u32 view = env.Alloc(256), matrix = env.Alloc(64);
  // +192 holds the visibility word and +196 the size that is multiplied by the caller's scale.
  auto child = [&](u32 visibility, float radius) {
    const u32 n = Node(0, {{32, &draw}});
    g.Write<u32>(n + 192, visibility);
    g.Write<float>(n + 196, radius);
    return n;
  };
  const u32 shown = child(0x1, 2.0f);
  const u32 root = Node(0);
  // Bit 27 skips; the packed element bit 0x80000 does not.
  const u32 also = child(0x1 | 0x80000, 2.0f);
  // Of the five children, the second lacks bit 0, the third has bit 27 and the fourth has size 0.
  // That leaves `shown` and `also`, and since `also` comes last, a skipped child must not end the
  // walk.
  Children(root, {shown, child(0x0, 2.0f), child(0x1 | (1u << 27), 2.0f), child(0x1, 0.0f), also});
  env.Call(AddressOf(guest::script::routine::CullChildren), root, 0x55u, view, matrix, 1.5f);
  ASSERT_EQ(draw.calls().size(), 2u);
  EXPECT_EQ(draw.calls()[1].r[0], also);
  const auto& call = draw.calls()[0];
  EXPECT_EQ(call.r[0], shown);
  EXPECT_EQ(call.r[1], 0x55u);
  EXPECT_EQ(call.r[2], view);
  // 2.0 from the node times the scale of 1.5.
  EXPECT_EQ(call.f[0], 3.0);
  // Argument 0 is the output and the next two are inputs. The node's own matrix takes 64 bytes at
  // +208, so it ends where the box begins, at +272.
  EXPECT_EQ(transform.calls()[0].r[1], shown + 208);
  EXPECT_EQ(transform.calls()[0].r[2], matrix);
  EXPECT_EQ(call.r[3], transform.calls()[0].r[0]) << "the composed matrix";
  EXPECT_EQ(combine.calls()[0].r[1], shown + 272);
  EXPECT_EQ(combine.calls()[0].r[2], call.r[3]) << "the box carried by the composed matrix";
  // The box (32 bytes) and the matrix (64 bytes) are separate locals.
  const u32 m = call.r[3], box = combine.calls()[0].r[0];
  // If the two overlapped, writing the box would damage the matrix that slot 32 receives
  // afterwards.
  EXPECT_TRUE(box >= m + 64 || box + 32 <= m) << std::hex << m << " " << box;
  EXPECT_EQ(test.calls()[0].r[1], box);
  EXPECT_EQ(test.calls()[0].r[0], view + 128);
  EXPECT_EQ(test.calls()[0].r[2], 64u);
  // A scale of 0 draws nothing, whatever the node; a refused view test neither.
  env.Call(AddressOf(guest::script::routine::CullChild), shown, 0u, view, matrix, 0.0f);
  // The refusal is switched on only now, so the call above, made while the view test still
  // accepted, was stopped by its scale alone.
  test.Returns(0);
  env.Call(AddressOf(guest::script::routine::CullChild), shown, 0u, view, matrix, 1.0f);
  // Still the two draws from the first pass; neither direct call has added one.
  EXPECT_EQ(draw.calls().size(), 2u);
}

// Linked objects: parent +468, first child +476, siblings +484, parent ring
// previous +496 / next +500 with its head at parent +204.
TEST_F(TreesTest, ParentRingLinksDepthFirstAndSkipsLinkedObjects) {
  // Sets the parent field alone. The ring fields stay untouched, and the checks below read 0 at
  // +500 as not linked.
  auto linked = [&](u32 parent) {
    const u32 o = env.Alloc(600);
    g.Write<u32>(o + 468, parent);
    return o;
  };
  // Same closed sibling ring as the fixture's Children, at the offsets of these objects. The list
  // must not be empty, since its first entry is read without a check.
  auto children = [&](u32 parent, const std::vector<u32>& list) {
    g.Write<u32>(parent + 476, list[0]);
    for (size_t i = 0; i < list.size(); ++i) g.Write<u32>(list[i] + 484, list[(i + 1) % list.size()]);
  };
  const u32 top = env.Alloc(600);
  const u32 a = linked(top);
  const u32 b = linked(top), c = linked(top);
  const u32 a1 = linked(top);  // hangs under a in the tree, registers with top
  children(a, {a1});
  // c is left out of top's child list on purpose. It still joins the ring, because the parent
  // field at +468 names the ring and the child list only decides which objects a walk reaches.
  children(top, {a, b});
  // This one call links both a and its child a1, which is why a1 stands before b in the expected
  // order.
  env.Call(AddressOf(guest::script::routine::LinkIntoParentRing), a);
  env.Call(AddressOf(guest::script::routine::LinkIntoParentRing), b);
  env.Call(AddressOf(guest::script::routine::LinkIntoParentRing), c);
  std::vector<u32> ring;
  const u32 head = g.Read<u32>(top + 204);
  u32 m = head;
  // The body must run once before the comparison, as m starts at the head. The limit of 10 stops
  // the loop if the ring never comes back to it.
  do {
    ring.push_back(m);
    EXPECT_EQ(g.Read<u32>(g.Read<u32>(m + 500) + 496), m);
    m = g.Read<u32>(m + 500);
  } while (m != head && ring.size() < 10);
  EXPECT_EQ(ring, (std::vector<u32>{a, a1, b, c}));

  // Already linked: its children are not visited.
  const u32 d = linked(0);
  const u32 d1 = linked(top);
  children(d, {d1});
  // Pointing both fields at d makes a ring of one, which is enough to count as linked.
  g.Write<u32>(d + 496, d);
  g.Write<u32>(d + 500, d);
  env.Call(AddressOf(guest::script::routine::LinkIntoParentRing), d);
  // d1 names top as its parent, so a visit would have linked it; 0 here shows that the walk turned
  // back at d.
  EXPECT_EQ(g.Read<u32>(d1 + 500), 0u);

  // A tree 300 deep links 256 levels (it used to recurse without a limit).
  std::vector<u32> chain{linked(0)};
  for (int i = 1; i < 300; ++i) {
    const u32 n = linked(0);
    children(chain.back(), {n});
    chain.push_back(n);
  }
  g.Write<u32>(chain[0] + 468, 0);
  for (const u32 n : chain) g.Write<u32>(n + 468, top);
  // Empties top's ring, so the chain does not join the objects linked earlier in this test.
  g.Write<u32>(top + 204, 0);
  env.Call(AddressOf(guest::script::routine::LinkIntoParentRing), chain[0]);
  // The walk starts at index 0, so 256 levels cover indices 0 to 255, and 256 is the first object
  // left out.
  EXPECT_NE(g.Read<u32>(chain[255] + 500), 0u);
  EXPECT_EQ(g.Read<u32>(chain[256] + 500), 0u);
}

TEST_F(TreesTest, ObjectAndStaticRings) {
  const u32 a = env.Alloc(900), b = env.Alloc(900), c = env.Alloc(900);
  // The first object becomes the head and stays there. Later ones go in at the tail, so the
  // forward order is a, b, c and the head's previous link names c.
  for (const u32 o : {a, b, c}) env.Call(AddressOf(guest::script::routine::LinkIntoObjectRing), o);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kLinkedObjectRing), a);
  EXPECT_EQ(g.Read<u32>(a + 804), b);
  EXPECT_EQ(g.Read<u32>(b + 804), c);
  EXPECT_EQ(g.Read<u32>(c + 804), a);
  EXPECT_EQ(g.Read<u32>(a + 808), c);

  // Static objects: previous +192, next +196. Slot 10 destroys the object it
  // is called on, which unlinks it: the walk has taken the next one first.
  std::vector<u32> called;
  // Destroying the object from inside its own callback clears the links the walk would otherwise
  // follow, so a walk that read +196 after the call would find 0.
  FakeFunction& slot10 = env.AddFake("slot 10").Does([&](PPCContext& ctx, u8*) {
    called.push_back(ctx.r3.u32);
    env.Call(AddressOf(guest::script::routine::DestroyStaticObjectA), ctx.r3.u32);
  });
  std::vector<u32> statics;
  for (int i = 0; i < 3; ++i) statics.push_back(Object({{10, &slot10}}, 256));
  for (size_t i = 0; i < 3; ++i) {
    // The ring is built by hand. For i = 0, next is entry 1 and previous is entry 2, since adding
    // 2 modulo 3 is the same as stepping back one.
    g.Write<u32>(statics[i] + 196, statics[(i + 1) % 3]);
    g.Write<u32>(statics[i] + 192, statics[(i + 2) % 3]);
  }
  g.Write<u32>(guest::script::title::kStaticObjectRing, statics[0]);
  env.Call(AddressOf(guest::script::routine::CallStaticRingSlot10), 0x11u, 0x22u);
  EXPECT_EQ(called, statics);
  EXPECT_EQ(slot10.calls()[0].r[1], 0x11u);
  EXPECT_EQ(slot10.calls()[0].r[2], 0x22u);
  // Each destroy unlinks one object, and the last one to leave sets the head to 0.
  EXPECT_EQ(g.Read<u32>(guest::script::title::kStaticObjectRing), 0u);
  for (const u32 o : statics) {
    EXPECT_EQ(g.Read<u32>(o), 0x820009D4u);
    // The OR is 0 only when both links are 0.
    EXPECT_EQ(g.Read<u32>(o + 192) | g.Read<u32>(o + 196), 0u);
  }
  // Not in the ring: only the tables change.
  const u32 lone = env.Alloc(256);
  // statics[1] is already unlinked and serves as a non-zero marker: if destroying `lone` touched
  // the head, the value would change.
  g.Write<u32>(guest::script::title::kStaticObjectRing, statics[1]);
  env.Call(AddressOf(guest::script::routine::DestroyStaticObjectA), lone);
  EXPECT_EQ(g.Read<u32>(lone), 0x820009D4u);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kStaticObjectRing), statics[1]);
}

TEST_F(TreesTest, ForgetHeapPointersClearsOwnedStackPointers) {
  const u32 stacks = env.Alloc(5 * 18912);
  g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  // The five stacks lie 18912 bytes apart, and each gets a different value, so a wrong stride or
  // offset shows up as a wrong pointer.
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(stacks + i * 18912 + 5172, 0x1000 + i);
  // Odd pointers count as owned by the heap. With values 0x1000 to 0x1004, stacks 1 and 3 are
  // cleared and 0, 2 and 4 keep theirs.
  FakeFunction& owns = env.FakeAt(AddressOf(guest::core::routine::HeapOwnsPointer), "owns").Does([](PPCContext& c, u8*) {
    c.r3.u64 = (c.r3.u32 & 1) != 0 ? 1 : 0;
  });
  // Replaces the ring walk, leaving only the fact of the call and its arguments to check.
  FakeFunction& ring = env.FakeAt(AddressOf(guest::script::routine::CallStaticRingSlot10), "ring");
  env.Call(AddressOf(guest::script::routine::ForgetHeapPointers), 0x7000u, 0x3u);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(stacks + i * 18912 + 5172), (i & 1) ? 0u : 0x1000 + i);
  EXPECT_EQ(owns.calls()[0].r[1], 0x7000u);
  EXPECT_EQ(owns.calls()[0].r[2], 0x3u);
  ASSERT_EQ(ring.calls().size(), 1u);
  EXPECT_EQ(ring.calls()[0].r[0], 0x7000u);
  g.Write<u32>(guest::core::title::kCameraStacks, 0);
  env.Call(AddressOf(guest::script::routine::ForgetHeapPointers), 0x7000u, 0x3u);
  // With no camera stacks there are no pointers to clear, but the static ring is still told.
  EXPECT_EQ(ring.calls().size(), 2u);
}

TEST_F(TreesTest, CompactionKeepsFlaggedObjects) {
  // Fills the array with new objects holding the given words at +200, runs the routine, and
  // returns all objects along with those still inside the updated count.
  auto run = [&](const std::vector<u32>& words) {
    std::vector<u32> objects;
    for (size_t i = 0; i < words.size(); ++i) {
      objects.push_back(env.Alloc(256));
      g.Write<u32>(objects.back() + 200, words[i]);
      g.Write<u32>(guest::script::title::kFlaggedObjectArray + 4 * static_cast<u32>(i), objects.back());
    }
    g.Write<s32>(guest::script::title::kFlaggedObjectCount, static_cast<s32>(words.size()));
    env.Call(AddressOf(guest::script::routine::CompactFlaggedObjects));
    std::vector<u32> kept;
    for (s32 i = 0; i < g.Read<s32>(guest::script::title::kFlaggedObjectCount); ++i) {
      kept.push_back(g.Read<u32>(guest::script::title::kFlaggedObjectArray + 4 * static_cast<u32>(i)));
    }
    return std::pair{objects, kept};
  };
  {
    // Bit 3 alone does not keep an object. Entries moved into a freed place must be tested as
    // well, or one of these three would stay.
    const auto [objects, kept] = run({0x8, 0x8, 0x8});
    EXPECT_TRUE(kept.empty());
    for (const u32 o : objects) EXPECT_EQ(g.Read<u32>(o + 200), 0u) << "bit 3 cleared";
  }
  {
    const auto [objects, kept] = run({0x9, 0x8, 0x8, 0x9, 0x9});
    // Removal fills the gap with the last entry, so order is not kept. Object 1 goes and 4 takes
    // its place (count 4), then object 2 goes and 3 takes its place (count 3), giving 0, 4, 3.
    EXPECT_EQ(kept, (std::vector<u32>{objects[0], objects[4], objects[3]}));
    // A kept object keeps bit 3 as well as bit 0.
    EXPECT_EQ(g.Read<u32>(objects[4] + 200), 0x9u);
  }
}

// Key arrays at +1368 (8-byte keys); tables of groups whose items hang at +48.
TEST_F(TreesTest, KeyTables) {
  const u32 object = env.Alloc(1400);
  const u32 keys = env.Alloc(64);
  const std::vector<std::pair<u32, u32>> stored = {{0, 0}, {1, 2}, {3, 4}, {1, 2}};
  // The count word carries a flag in bit 30. Used unmasked, it would send the search for a missing
  // key far past the four stored here.
  g.Write<u32>(keys, 0x40000000 | 4);
  for (u32 i = 0; i < 4; ++i) {
    g.Write<u32>(keys + 4 + 8 * i, stored[i].first);
    g.Write<u32>(keys + 8 + 8 * i, stored[i].second);
  }
  g.Write<u32>(object + 1368, keys + 4);
  const u32 key = env.Alloc(8);
  struct KeyCase {
    u32 a, b;
    s32 index;
  };
  // {1, 2} is stored at 1 and 3 and the first match wins. {0, 0} is stored at index 0 and still
  // gives -1, so a zero key is never found. {1, 3} shows that both halves must match.
  for (const KeyCase c : {KeyCase{1, 2, 1}, KeyCase{3, 4, 2}, KeyCase{0, 0, -1}, KeyCase{1, 3, -1}}) {
    g.Write<u32>(key, c.a);
    g.Write<u32>(key + 4, c.b);
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::FindTableIndexByKey), object, key), c.index) << c.a << c.b;
  }

  // Owners: the hook holder +6432, the state object +120 and its two members +120.
  const u32 holder = env.Alloc(6500), state = env.Alloc(500), member = env.Alloc(200), stranger = env.Alloc(200);
  g.Write<u32>(guest::core::title::kCurrentSession, holder);
  g.Write<u32>(guest::core::title::kGlobalStateObject, state);
  g.Write<u32>(state + 396, member);
  auto group = [&](const std::vector<u32>& items) {
    const u32 gr = env.Alloc(64);
    g.Write<u32>(gr + 48, Counted(items));
    return gr;
  };
  // The second group is a null entry, so a group index inside the count can still lead to no
  // group.
  g.Write<u32>(holder + 6432, Counted({group({0xA0, 0xA1}), 0}));
  g.Write<u32>(state + 120, Counted({group({0xB0})}));
  g.Write<u32>(member + 120, Counted({group({0xC0, 0xC1})}));
  // The first class-B object up the owner chain (+4) chooses the owner.
  u32 found = 0;
  env.FakeAt(AddressOf(guest::core::routine::CoreClassBGetType), "class B").Returns(0x8250F000);
  // `found` is captured by reference, so each case below picks the owner the type search reports.
  env.FakeAt(AddressOf(guest::core::routine::FindFirstOfType), "first of type").Does([&](PPCContext& c, u8*) { c.r3.u64 = found; });
  const u32 asker = env.Alloc(16);
  struct Case {
    s32 group, item, kind;
    u32 found, item_value;
  };
  // Kind 0 reads the holder, kind 1 the state object, and kind 2 whichever of the three owners the
  // search finds; a stranger, no owner or kind 3 gives 0. The remaining rows go below and past the
  // group and item counts, and {1, 0, 0} reaches the null group.
  const Case cases[] = {
      {0, 1, 0, 0, 0xA1},      {0, 0, 1, 0, 0xB0},      {0, 1, 2, member, 0xC1}, {0, 0, 2, state, 0xB0},
      {0, 0, 2, holder, 0xA0}, {0, 0, 2, stranger, 0},  {0, 0, 2, 0, 0},         {0, 0, 3, 0, 0},
      {-1, 0, 0, 0, 0},        {0, -1, 0, 0, 0},        {2, 0, 0, 0, 0},         {0, 2, 0, 0, 0},
      {1, 0, 0, 0, 0},         {0, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    found = c.found;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetKeyTableItem), c.group, c.item, c.kind, asker), c.item_value)
        << c.group << " " << c.item << " kind " << c.kind;
  }
  // Kind 0 does not use the search result, yet it still needs an asking object.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetKeyTableItem), 0, 0, 0, 0u), 0u) << "no object";
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  // Without a session, kind 0 must give 0 and not 6432, the offset added to a null base.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetKeyTableOwner), 0, asker), 0u);
  // Kind 1 does not depend on the session. The result is the address of the table field, not the
  // table stored in it.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetKeyTableOwner), 1, asker), state + 120);
}

}  // namespace
}  // namespace corvale::guest::script
