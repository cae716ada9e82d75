// The broad phase over a synthetic physics world: the world at its global
// with a broad phase and its cell trees, slotted nodes whose records are
// bodies, shapes with scripted sub-shape counts and tight boxes, and
// recording fakes for the cell placement, pair, query-walk and solver
// routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/objects/physics/physics.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/world/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::effects {
namespace {

using namespace broad_phase;
using guest::testing::FakeFunction;
using objects::physics::PhysicsWorld;

// The least value is above the greatest, so the pair forms an inverted box. That is how a body
// without a fat box is marked.
constexpr float kEmptyMin = 1.0e30f, kEmptyMax = -1.0e30f, kSweepScale = 0.9f;  // with radius 0.3 and distance 0.7 fusing changes the bits
constexpr u32 kShapeVtable = 0x823FE000;  // spare title addresses for the shape's table
constexpr u32 kOwnerVtable = 0x823FE200;
constexpr u32 kCarrierVtable = 0x823FE400;

// Host copy of a guest box. In guest memory the minimum starts at +0 and the maximum at +16, so
// the fourth word of each is neither read nor written here.
struct Box {
  float min[3], max[3];
};

// The code under test walks real guest structures, while its helpers are fakes that act on the
// same memory. Placement fakes link entries into cell rings so later walks find them, `tight` and
// `cell_box` supply the boxes by guest address, and the counts of recorded calls are what most
// tests check.
class BroadPhaseTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(core::title::kBoxEmptyMin, kEmptyMin);
    env.PutTitle<float>(core::title::kBoxHigh, kEmptyMax);
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(core::title::kDepthOffsetScale1, kSweepScale);
    world = env.Alloc(sizeof(PhysicsWorld));
    bp = env.Alloc(sizeof(BroadPhase));
    std::memset(g.Host(world), 0, sizeof(PhysicsWorld));
    std::memset(g.Host(bp), 0, sizeof(BroadPhase));
    // The broad phase is reached through the world, and the world through its global, so entry
    // points that take only a body or a query still find this `bp`.
    g.Write<u32>(world + offsetof(PhysicsWorld, pair_links), bp);
    g.Write<u8>(world + offsetof(PhysicsWorld, enabled), 1);
    g.Write<u32>(core::title::kGlobalContext, world);
    carrier = env.Alloc(256);
    g.Write<u32>(carrier, kCarrierVtable);
    // A carrier with 0 here makes body updates do nothing, so it has to be nonzero for every test
    // that expects movement.
    g.Write<u32>(carrier + 244, 1);
    Fakes();
  }

  void Fakes() {
    env.FakeAt(AddressOf(render::routine::TreeNodeNewRoot), "root").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = NewCell();
      events.push_back("root");
    });
    // The map: an unbalanced search tree of 28-byte entries.
    env.FakeAt(AddressOf(routine::OrderedTree16InsertRebalance), "map").Does([this](PPCContext& c, u8*) {
      // Copies the key from r4 into a cleared entry and returns the entry in r3, with left at +20
      // and right at +24. No balancing is done; the tests need only the search order.
      const u32 entry = env.Alloc(32);
      std::memset(g.Host(entry), 0, 32);
      g.Write<u32>(entry, g.Read<u32>(c.r4.u32));
      u32 at = c.r3.u32;
      // `at` is the address of a pointer, not of a node. It starts at the map's root pointer and
      // ends at the first empty one, so the write below works alike for an empty map and under a
      // leaf.
      while (g.Read<u32>(at) != 0) {
        const u32 node = g.Read<u32>(at);
        at = node + (g.Read<u32>(node) <= g.Read<u32>(entry) ? 24 : 20);
      }
      g.Write<u32>(at, entry);
      c.r3.u64 = entry;
      events.push_back("map");
    });
    place = &env.FakeAt(AddressOf(render::routine::TreeNodeAInsertItem), "place").Does([this](PPCContext& c, u8*) { Join(c.r3.u32, c.r4.u32); });
    place_node = &env.FakeAt(AddressOf(render::routine::TreeNodeAInsertItemB), "place node").Does([this](PPCContext& c, u8*) {
      Join(c.r3.u32, c.r4.u32);
    });
    ring_add = &env.FakeAt(AddressOf(world::routine::OwnedRingAdd), "ring add").Does([this](PPCContext& c, u8*) { Join(c.r3.u32, c.r4.u32); });
    // Relocation is only recorded. The entry stays in the ring it joined, so a moved body can
    // still be found by later walks.
    relocate = &env.FakeAt(AddressOf(render::routine::TreeNodeAReinsert), "relocate");
    relocate_node = &env.FakeAt(AddressOf(render::routine::BoundsNodeUpdatePlacement), "relocate node");
    // Stores the cell at the start of the scope object, where the "cell bounds" fake below reads
    // it back to find the box. The two must agree on this layout.
    env.FakeAt(AddressOf(render::routine::NodeSplitScopeBegin), "cell ref").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, c.r4.u32);
      g.Write<u8>(c.r3.u32 + 4, static_cast<u8>(c.r5.u32));
    });
    cell_bounds = &env.FakeAt(AddressOf(render::routine::NodeSplitScopeEnd), "cell bounds").Does([this](PPCContext& c, u8*) {
      // A cell without an assigned box gets an all-zero one, because the map creates missing
      // entries. Tests that need overlaps therefore set the box of the root first.
      WriteBox(c.r4.u32, cell_box[g.Read<u32>(c.r3.u32)]);
    });
    env.FakeAt(AddressOf(world::routine::GetObjectWorldBox), "bounds").Does([this](PPCContext& c, u8*) {
      std::memcpy(g.Host(c.r4.u32), g.Host(c.r3.u32 + 208), 32);
    });
    recompute = &env.FakeAt(AddressOf(world::routine::UpdateBodyBounds), "recompute").Does([this](PPCContext& c, u8*) {
      // Works on a copy, so `tight` keeps the exact box. The fat box is that box grown by 1 on
      // each side: a tight -1 to 1 becomes -2 to 2.
      Box b = tight[c.r3.u32];
      for (int i = 0; i < 3; ++i) b.min[i] -= 1.0f, b.max[i] += 1.0f;
      WriteBox(c.r3.u32 + 208, b);
    });
    touch = &env.FakeAt(AddressOf(render::routine::TouchPair), "touch").Does([this](PPCContext& c, u8*) {
      // Clears the stale bit of the first link of body A, as a touch of a kept pair would.
      const u32 link = g.Read<u32>(c.r4.u32 + 256);
      if (link != 0) g.Write<u16>(link + 64, static_cast<u16>(g.Read<u16>(link + 64) & ~1));
    });
    touch_static = &env.FakeAt(AddressOf(render::routine::TouchSinglePair), "touch static");
    remove_stale = &env.FakeAt(AddressOf(render::routine::RemoveFlaggedLinks), "remove stale");
    release_pairs = &env.FakeAt(AddressOf(render::routine::RemoveCellEntries), "release pairs");
    walk_box = &env.FakeAt(AddressOf(render::routine::QueryBoxHits), "walk box").Does([this](PPCContext& c, u8*) {
      // The flags are noted during the walk, and the script then fills the result area before the
      // caller goes on to read it.
      query_flags.push_back(g.Read<u32>(c.r3.u32 + 136));
      if (box_results) box_results(c.r3.u32);
    });
    walk_ray = &env.FakeAt(AddressOf(render::routine::QuerySegmentHits), "walk ray").Does([this](PPCContext& c, u8*) {
      if (cast_hits) g.Write<u8>(c.r3.u32 + 160, 1);
    });
    walk_sphere = &env.FakeAt(AddressOf(render::routine::QueryCapsuleHits), "walk sphere").Does([this](PPCContext& c, u8*) {
      // A hit sets the byte at +160 and stores the distance through the pointer at +164, so the
      // distance lands in whatever hit block the caller supplied.
      if (cast_hits) {
        g.Write<u8>(c.r3.u32 + 160, 1);
        g.Write<float>(g.Read<u32>(c.r3.u32 + 164), hit_distance);
      }
    });
    walk_gather = &env.FakeAt(AddressOf(render::routine::QuerySphereHits), "walk gather");
    shape_count = &env.AddFake("sub-shapes");
    shape_count->Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u32>(c.r3.u32 + 4); });
    shape_box = &env.AddFake("tight box");
    // The shape's slot gets the output in r4 and the body in r5, so bodies that share one shape
    // can still have different boxes.
    shape_box->Does([this](PPCContext& c, u8*) { WriteBox(c.r4.u32, tight[c.r5.u32]); });
    env.PutTitle<u32>(kShapeVtable + 4 * 13, shape_count->address());
    env.PutTitle<u32>(kShapeVtable + 4 * 23, shape_box->address());
    owner_wake = &env.AddFake("owner wake");
    env.PutTitle<u32>(kOwnerVtable + 4 * 42, owner_wake->address());
    wake_near = &env.FakeAt(AddressOf(world::routine::MarkBodyRegionDirty), "wake near");
  }

  u32 NewCell() {
    const u32 cell = env.Alloc(96);
    std::memset(g.Host(cell), 0, 96);
    return cell;
  }
  // The entry joins the cell's ring (next at +8).
  void Join(u32 cell, u32 entry) {
    // The entry keeps a pointer to its cell at +4, and the cell keeps the ring's head at +72.
    g.Write<u32>(entry + 4, cell);
    const u32 head = g.Read<u32>(cell + 72);
    if (head == 0) {
      g.Write<u32>(cell + 72, entry);
      // A lone entry points to itself, which keeps the ring closed: a walk ends when it is back at
      // the head.
      g.Write<u32>(entry + 8, entry);
    } else {
      // New entries go right behind the head, which itself never changes. Joining A, B and C gives
      // A, C, B and back to A.
      g.Write<u32>(entry + 8, g.Read<u32>(head + 8));
      g.Write<u32>(head + 8, entry);
    }
  }
  void WriteBox(u32 at, const Box& b) {
    for (int i = 0; i < 3; ++i) {
      g.Write<float>(at + 4 * i, b.min[i]);
      g.Write<float>(at + 16 + 4 * i, b.max[i]);
    }
  }
  Box ReadBox(u32 at) {
    Box b;
    for (int i = 0; i < 3; ++i) b.min[i] = g.Read<float>(at + 4 * i), b.max[i] = g.Read<float>(at + 16 + 4 * i);
    return b;
  }
  static Box Around(float x, float y, float z, float r) { return {{x - r, y - r, z - r}, {x + r, y + r, z + r}}; }

  u32 Shape(u32 sub_shapes) {
    const u32 shape = env.Alloc(160);
    std::memset(g.Host(shape), 0, 160);
    g.Write<u32>(shape, kShapeVtable);
    g.Write<u32>(shape + 4, sub_shapes);
    return shape;
  }
  // A body with an inverted fat box, pair finding on.
  u32 NewBody(u32 shape, const Box& tight_box, u32 flags = body::kPairs) {
    const u32 b = env.Alloc(sizeof(Body));
    InitBody(b, shape, tight_box, flags);
    return b;
  }
  // Also used for records inside an array, so it clears and fills memory the caller owns. The
  // position at +48 becomes the centre of the tight box, and the fat box starts inverted.
  void InitBody(u32 b, u32 shape, const Box& tight_box, u32 flags) {
    std::memset(g.Host(b), 0, sizeof(Body));
    g.Write<u32>(b + offsetof(Body, carrier), carrier);
    g.Write<u32>(b + offsetof(Body, flags), flags);
    g.Write<u32>(b + offsetof(Body, shape), shape);
    WriteBox(b + 208, {{kEmptyMin, kEmptyMin, kEmptyMin}, {kEmptyMax, kEmptyMax, kEmptyMax}});
    tight[b] = tight_box;
    for (int i = 0; i < 3; ++i) g.Write<float>(b + 48 + 4 * i, 0.5f * (tight_box.min[i] + tight_box.max[i]));
  }
  void Add(u32 b) { env.Call(AddressOf(routine::BroadPhaseAddBody), bp, b); }
  // A registered body with its fat box from the shape (no refresh counted).
  u32 Registered(u32 shape, const Box& box, u32 flags = body::kPairs) {
    // Adding comes before the fat box is computed, so the body enters the tree with an inverted
    // box. Tests that count calls take their starting counts after this helper returns.
    const u32 b = NewBody(shape, box, flags);
    env.Call(AddressOf(routine::VmxObjectUpdate), b, 0u);  // not registered: no effect
    Add(b);
    env.Call(AddressOf(world::routine::UpdateBodyBounds), b, 0u);
    return b;
  }
  u32 Root() { return g.Read<u32>(bp + 8); }
  // Looks at one lane of each corner, which is enough because the boxes used here never reach 1e30
  // in size.
  bool Inverted(u32 b) {
    const Box box = ReadBox(b + 208);
    return box.min[0] == kEmptyMin && box.max[2] == kEmptyMax;
  }
  static size_t Calls(const FakeFunction* f) { return f->calls().size(); }

  u32 world = 0, bp = 0, carrier = 0;
  std::map<u32, Box> tight;
  std::map<u32, Box> cell_box;
  std::vector<std::string> events;
  std::vector<u32> query_flags;
  std::function<void(u32)> box_results;
  bool cast_hits = false;
  float hit_distance = 0.0f;
  FakeFunction *place, *place_node, *ring_add, *relocate, *relocate_node, *cell_bounds, *recompute, *touch, *touch_static, *remove_stale,
      *release_pairs, *walk_box, *walk_ray, *walk_sphere, *walk_gather, *shape_count, *shape_box, *owner_wake, *wake_near;
};

// ---------------------------------------------------------------------------
// Registration and pairs

TEST_F(BroadPhaseTest, AddingCreatesTheRootFirstAndPairsPerSubShape) {
  const u32 a = NewBody(Shape(2), Around(0, 0, 0, 1));
  const u32 b = NewBody(Shape(3), Around(0.5f, 0, 0, 1));
  // The fat boxes are ready before the bodies are added, so the refresh made by each Add already
  // has real boxes to compare. They span -2 to 2 and -1.5 to 2.5 in x and overlap.
  env.Call(AddressOf(world::routine::UpdateBodyBounds), a, 0u);
  env.Call(AddressOf(world::routine::UpdateBodyBounds), b, 0u);
  Add(a);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "root");
  EXPECT_EQ(events[1], "map");
  ASSERT_NE(Root(), 0u);
  // The root's address is known only after the first Add. Its box has to be set before b arrives,
  // or the search would test b against an all-zero cell box.
  cell_box[Root()] = Around(0, 0, 0, 100);
  EXPECT_EQ(Calls(place), 1u);
  EXPECT_EQ(Calls(touch), 0u) << "never paired with itself";
  Add(b);
  // b (3 sub-shapes) against a (2): six touches, b first.
  ASSERT_EQ(Calls(touch), 6u);
  for (size_t k = 0; k < 6; ++k) {
    const auto& r = touch->calls()[k].r;
    EXPECT_EQ(r[1], b);
    EXPECT_EQ(r[2], a);
    // The sub-shape of b is the outer loop and that of a the inner one: touch 3 is sub-shape 1 of
    // b with sub-shape 1 of a.
    EXPECT_EQ(r[3], k / 2);
    EXPECT_EQ(r[4], k % 2);
  }
  EXPECT_EQ(Calls(remove_stale), 2u);
  // 0x42 is 0x40 and 0x02 together. The driver test below shows what each does: 0x40 takes the
  // point at +112, and 0x02 leaves out the +60 tree.
  EXPECT_EQ(query_flags, (std::vector<u32>{0x42, 0x42})) << "the static query searches the +40 tree only";
  // Apart: no touches.
  const u32 c = NewBody(Shape(1), Around(50, 0, 0, 1));
  env.Call(AddressOf(world::routine::UpdateBodyBounds), c, 0u);
  Add(c);
  EXPECT_EQ(Calls(touch), 6u);
  // Added again: no second map entry, but a refresh.
  Add(c);
  // One entry each for a, b and c. The second Add of c finds its entry and only refreshes, which
  // brings the refreshes to four.
  EXPECT_EQ(std::count(events.begin(), events.end(), "map"), 3);
  EXPECT_EQ(Calls(remove_stale), 4u);
}

TEST_F(BroadPhaseTest, FlagsAndTheDisabledWorldGateRegistration) {
  const u32 outside = NewBody(Shape(1), Around(0, 0, 0, 1), body::kPairs | body::kNotInBroadPhase);
  Add(outside);
  // The flag is tested before anything is built, so not even the root cell exists afterwards.
  EXPECT_EQ(Root(), 0u);
  const u32 snap = NewBody(Shape(1), Around(0, 0, 0, 1), body::kPairs | body::kSnap);
  Add(snap);
  EXPECT_EQ(Calls(place), 1u) << "placed";
  EXPECT_EQ(Calls(remove_stale), 0u) << "but no pairs";
  // Without flag 0x1 the refresh neither marks nor removes.
  const u32 quiet = NewBody(Shape(1), Around(0, 0, 0, 1), 0);
  const u32 link = env.Alloc(96);
  std::memset(g.Host(link), 0, 96);
  // A hand-made link: it names the body at +16, points to itself at +40 and is the body's first
  // link at +256. The refresh would mark it if flag 0x1 were set.
  g.Write<u32>(link + 16, quiet);
  g.Write<u32>(link + 40, link);
  g.Write<u32>(quiet + 256, link);
  Add(quiet);
  EXPECT_EQ(g.Read<u16>(link + 64), 0u);
  EXPECT_EQ(Calls(remove_stale), 0u);
  // Stale marking: a link the refresh does not touch keeps bit 0x1.
  g.Write<u32>(quiet + offsetof(Body, flags), body::kPairs);
  env.Call(AddressOf(routine::BroadPhaseRefreshPairs), bp, quiet);
  // The touch fake would have cleared the bit, so it still being set means no touch took place.
  // The removal is a fake too, which is why the link is still there to be read.
  EXPECT_EQ(g.Read<u16>(link + 64), 1u);
  // A disabled world adds and updates nothing.
  g.Write<u8>(world + offsetof(PhysicsWorld, enabled), 0);
  const u32 late = NewBody(Shape(1), Around(0, 0, 0, 1));
  Add(late);
  env.Call(AddressOf(routine::BroadPhaseUpdateBody), bp, snap);
  // The two placements are those of `snap` and `quiet`; `late` added none.
  EXPECT_EQ(Calls(place), 2u);
  EXPECT_EQ(Calls(relocate), 0u);
  EXPECT_EQ(Calls(remove_stale), 1u);
}

TEST_F(BroadPhaseTest, MovesInsideTheFatBoxChangeNothingAndMovesOutRelocate) {
  const u32 a = Registered(Shape(1), Around(0, 0, 0, 1));
  cell_box[Root()] = Around(0, 0, 0, 100);
  const size_t refreshes = Calls(remove_stale);
  // Inside the fat box (grown by 1): one tight-box call and nothing else.
  tight[a] = Around(0.5f, 0, 0, 1);
  // The tight box now spans -0.5 to 1.5 in x, still within the fat -2 to 2.
  env.Call(AddressOf(routine::VmxObjectUpdate), a, 0u);
  EXPECT_EQ(Calls(relocate), 0u);
  EXPECT_EQ(Calls(remove_stale), refreshes);
  const size_t recomputes = Calls(recompute);
  // Out of it: rebuilt, relocated and refreshed.
  tight[a] = Around(5, 0, 0, 1);
  // 4 to 6 lies outside -2 to 2, so the fat box no longer covers the body.
  env.Call(AddressOf(routine::VmxObjectUpdate), a, 0u);
  EXPECT_EQ(Calls(recompute), recomputes + 1);
  ASSERT_EQ(Calls(relocate), 1u);
  EXPECT_EQ(relocate->calls()[0].r[0], Root());
  EXPECT_EQ(Calls(remove_stale), refreshes + 1);
  // Tight-only skips the containment test; an inverted box always rebuilds.
  env.Call(AddressOf(routine::VmxObjectUpdate), a, 1u);
  // The argument 1 is handed on to the bounds update, and relocation follows even though the body
  // hasn't moved since the last call.
  EXPECT_EQ(recompute->calls().back().r[1], 1u);
  const size_t box_calls = Calls(shape_box);
  WriteBox(a + 208, {{kEmptyMin, kEmptyMin, kEmptyMin}, {kEmptyMax, kEmptyMax, kEmptyMax}});
  env.Call(AddressOf(routine::VmxObjectUpdate), a, 0u);
  // With an inverted box there is nothing to test against, so the shape isn't asked for its tight
  // box before the rebuild.
  EXPECT_EQ(Calls(shape_box), box_calls);
  // One relocation each for the move out, the tight-only call and the inverted box.
  EXPECT_EQ(Calls(relocate), 3u);
  // A carrier whose +244 is 0 leaves the body alone.
  g.Write<u32>(carrier + 244, 0);
  tight[a] = Around(40, 0, 0, 1);
  env.Call(AddressOf(routine::VmxObjectUpdate), a, 0u);
  EXPECT_EQ(Calls(relocate), 3u);
}

TEST_F(BroadPhaseTest, StaticContactsAreTouchedOnlyAsFarAsTheAreaHoldsThem) {
  const u32 a = Registered(Shape(2), Around(0, 0, 0, 1));
  cell_box[Root()] = Around(0, 0, 0, 100);
  g.Write<u32>(a + offsetof(Body, group), 0x55);
  s32 claimed = 2;
  // Runs inside the query walk, so it can check the filled query and then write results before the
  // refresh reads them. Contacts are 20 bytes apart from the start of the area, and their count is
  // at +50000.
  box_results = [&](u32 q) {
    EXPECT_EQ(g.Read<u32>(q + 128), 0x55u);
    EXPECT_EQ(g.Read<u32>(q + 144), title::kBoxQueryKind);
    EXPECT_EQ(g.Read<float>(q + 112), g.Read<float>(a + 48));
    const u32 area = g.Read<u32>(q + 140);
    for (u32 k = 0; k < 2; ++k)
      for (u32 w = 0; w < 3; ++w) g.Write<u32>(area + 20 * k + 4 * w, 100 * k + w);
    g.Write<s32>(area + 50000, claimed);
  };
  env.Call(AddressOf(routine::BroadPhaseRefreshPairs), bp, a);
  // Two sub-shapes times two contacts. The last call pairs sub-shape 1 with the second contact,
  // whose words are 100, 101 and 102.
  ASSERT_EQ(Calls(touch_static), 4u);
  EXPECT_EQ(touch_static->calls()[3].r[2], 1u);
  EXPECT_EQ(touch_static->calls()[3].r[3], 100u);
  EXPECT_EQ(touch_static->calls()[3].r[5], 102u);
  claimed = 5000;
  env.Call(AddressOf(routine::BroadPhaseRefreshPairs), bp, a);
  // The count is limited to 2000 contacts per sub-shape. 2000 * 20 bytes is 40000, the offset
  // where the wake-box test below places a second kind of result in the same area.
  EXPECT_EQ(Calls(touch_static), 4u + 2 * 2000);
}

// A chain of `depth` cells, each with one body in its ring and its child in
// the last slot; every cell's box holds everything.
struct Chain {
  // The two run in step: `bodies[i]` sits in the ring of `cells[i]`, with the root at index 0.
  std::vector<u32> cells, bodies;
};

TEST_F(BroadPhaseTest, DeepTreesAreWalkedWhole) {
  Chain chain;
  const u32 shape = Shape(1);
  for (u32 level = 0; level < 300; ++level) {
    const u32 cell = NewCell();
    cell_box[cell] = Around(0, 0, 0, 100);
    if (level == 0) {
      g.Write<u32>(bp + 8, cell);
    } else {
      // Each cell hangs from the child slot at +68 of the one before it, which gives a tree 300
      // levels deep with no branches.
      g.Write<u32>(chain.cells.back() + 68, cell);
    }
    const u32 b = NewBody(shape, Around(0, 0, 0, 1));
    env.Call(AddressOf(world::routine::UpdateBodyBounds), b, 0u);
    // The entry is made by hand and joined to its cell, bypassing Add, because Add would place
    // every body in the root.
    const u32 entry = env.Alloc(32);
    std::memset(g.Host(entry), 0, 32);
    g.Write<u32>(entry, b);
    Join(cell, entry);
    chain.cells.push_back(cell);
    chain.bodies.push_back(b);
  }
  // The reset returns at once when the map is empty, as the end of this test shows, so the pointer
  // has to be nonzero although the bodies are found through the cells.
  g.Write<u32>(bp + 16, env.Alloc(32));  // a body map that is not empty
  // The first body against the 299 others.
  env.Call(AddressOf(routine::BroadPhaseRefreshPairs), bp, chain.bodies[0]);
  EXPECT_EQ(Calls(touch), 299u);
  // A cell inside the body's box passes that verdict down: one bounds test.
  tight[chain.bodies[1]] = Around(0, 0, 0, 1000);
  env.Call(AddressOf(world::routine::UpdateBodyBounds), chain.bodies[1], 0u);
  const size_t bounds = Calls(cell_bounds);
  env.Call(AddressOf(routine::BroadPhaseRefreshPairs), bp, chain.bodies[1]);
  // The body's box reaches 1000 and the root cell's only 100, so the root lies fully inside. The
  // 299 cells below it inherit that and need no test of their own.
  EXPECT_EQ(Calls(cell_bounds), bounds + 1);
  // Every body reset.
  env.Call(AddressOf(routine::EffectsRestoreStep), bp);
  ASSERT_EQ(Calls(release_pairs), 300u);
  // The bodies are released from the root downwards, so the deepest one comes last.
  EXPECT_EQ(release_pairs->calls()[299].r[1], chain.bodies[299]);
  for (const u32 b : chain.bodies) EXPECT_TRUE(Inverted(b));
  // An empty body map: nothing.
  g.Write<u32>(bp + 16, 0);
  env.Call(AddressOf(routine::EffectsRestoreStep), bp);
  EXPECT_EQ(Calls(release_pairs), 300u);
}

TEST_F(BroadPhaseTest, ACyclicBodyMapEndsTheSearch) {
  const u32 a = NewBody(Shape(1), Around(0, 0, 0, 1));
  const u32 entry = env.Alloc(32);
  std::memset(g.Host(entry), 0, 32);
  g.Write<u32>(entry, a - 16);  // below a: search goes right, to itself
  g.Write<u32>(entry + 24, entry);
  g.Write<u32>(bp + 16, entry);
  env.Call(AddressOf(routine::VmxObjectUpdate), a, 0u);
  // The search goes right from the entry to the same entry again, so it has to give up by itself.
  // Returning at all is half of this check; the other half is that giving up counts as not found.
  EXPECT_EQ(Calls(recompute), 0u) << "not registered";
}

// ---------------------------------------------------------------------------
// Query drivers

TEST_F(BroadPhaseTest, DriversPickTheirTreesAndPoint) {
  struct Case {
    u32 flags;
    bool statics, nodes;
  };
  // Flag 0x01 leaves out the +40 tree and 0x02 the +60 tree. 0x08 and 0x10 do nothing alone but
  // together also leave out the +60 tree. With 0x03 no tree is left.
  const Case cases[] = {{0x00, true, true}, {0x01, false, true}, {0x02, true, false}, {0x08, true, true},
                        {0x18, true, false}, {0x10, true, true}, {0x03, false, false}};
  const u32 q = env.Alloc(sizeof(CastQuery));
  for (const Case& c : cases) {
    for (const bool reference : {false, true}) {
      std::memset(g.Host(q), 0, sizeof(CastQuery));
      g.Write<u32>(q + 136, c.flags | (reference ? 0x40 : 0));
      // The three coordinates all differ, so the x value that reaches the walk tells which point
      // the driver chose.
      g.Write<float>(q + 112, 7.0f);
      g.Write<float>(q + 176, 3.0f);  // a cast's start
      g.Write<float>(q + 160, 1.0f);  // a box minimum
      for (FakeFunction* walk : {walk_ray, walk_sphere, walk_gather, walk_box}) {
        // The fakes keep their calls over all cases, so only those after this count belong to the
        // current run.
        const size_t before = Calls(walk);
        const u32 address = walk == walk_ray      ? AddressOf(routine::RayCastQueryRun)
                            : walk == walk_sphere ? AddressOf(routine::SphereCastQueryRun)
                            : walk == walk_gather ? AddressOf(routine::SphereGatherQueryRun)
                                                  : AddressOf(routine::BoxQueryRun);
        env.Call(address, q);
        std::vector<u32> trees;
        for (size_t k = before; k < Calls(walk); ++k) trees.push_back(static_cast<u32>(walk->calls()[k].r[2]));
        std::vector<u32> wanted;
        if (c.statics) wanted.push_back(bp + 40);
        if (c.nodes) wanted.push_back(bp + 60);
        // Compares order as well as content: the +40 tree has to be searched before the +60 tree.
        EXPECT_EQ(trees, wanted) << walk->name() << " flags " << c.flags;
        // Without a walk there is no point to read, and `calls().back()` would belong to an
        // earlier case or not exist.
        if (trees.empty()) continue;
        const float x = g.Read<float>(static_cast<u32>(walk->calls().back().r[1]));
        // The box's point is the centre of +160 and +176: (1 + 3) / 2.
        const float kind = walk == walk_gather ? 1.0f : walk == walk_box ? 2.0f : 3.0f;
        EXPECT_EQ(x, reference ? 7.0f : kind) << walk->name();
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Casts

class CastTest : public BroadPhaseTest {
 protected:
  // Fills a cleared request of either kind. The distance of 99 is a marker in the hit block at
  // +48: a run that casts overwrites it, while a rejected request leaves it as it is.
  u32 Request(bool sphere) {
    const u32 r = env.Alloc(272);
    std::memset(g.Host(r), 0, 272);
    CastRequest& q = g.At(Ptr<CastRequest>(r));
    q.group = 0x11;
    q.mask = 0xFFFFFFFF;
    q.exclusion_count = 2;
    q.exclusions[0] = 0xA0;
    q.exclusions[1] = 0xA1;
    q.distance = 99.0f;
    if (sphere) {
      q.radius = 0.5f;
      q.sweep_start[0] = 1.0f;
      q.sweep_direction[0] = 1.0f;
      q.sweep_length = 4.0f;
    } else {
      g.Write<float>(r + 128, 2.0f);
      q.ray_direction[1] = 1.0f;
      q.ray_length = 10.0f;
    }
    return r;
  }
};

TEST_F(CastTest, RayCastFillsItsQueryFromTheRequest) {
  const u32 r = Request(false);
  g.Write<u8>(r + 44, 1);
  g.Write<u8>(r + 45, 1);
  g.Write<u8>(r + 47, 1);
  g.Write<u8>(r + 176, 1);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::RayQueryRun), r), 0u);
  ASSERT_EQ(Calls(walk_ray), 2u) << "flag 0x08 alone searches both trees";
  // The query is read back from guest memory after the call has returned, so these checks come
  // before the next run, which may use the same memory again.
  const u32 q = static_cast<u32>(walk_ray->calls()[0].r[0]);
  // 0xAC is 0x80 + 0x20 + 0x08 + 0x04. The sphere test below sets only the bytes at +45 and +47
  // and gets 0xA0.
  EXPECT_EQ(g.Read<u32>(q + 136), 0xACu);
  EXPECT_EQ(g.Read<s32>(q + 96), 2);
  // Exclusions take 12 bytes each: the id, then -1, then a byte set to 1. The second one therefore
  // starts at +12, and the count follows the list at +96.
  EXPECT_EQ(g.Read<u32>(q + 12), 0xA1u);
  EXPECT_EQ(g.Read<s32>(q + 16), -1);
  EXPECT_EQ(g.Read<u8>(q + 20), 1u);
  EXPECT_EQ(g.Read<u32>(q + 144), title::kRayCastKind);
  // The query points at the request's own hit block, so the walk writes its result straight into
  // the request.
  EXPECT_EQ(g.Read<u32>(q + 164), r + 48);
  EXPECT_EQ(g.Read<float>(q + 176), 2.0f);
  EXPECT_EQ(g.Read<float>(q + 196), 1.0f);
  EXPECT_EQ(g.Read<float>(q + 208), 10.0f);
  // The marker 99 has been replaced by the largest distance, so the first real hit is nearer than
  // the starting value.
  EXPECT_EQ(g.Read<float>(r + 48), kEmptyMin);
  cast_hits = true;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::RayQueryRun), r), 1u);
  // Zero length: no cast and the hit block untouched.
  g.Write<float>(r + 48, 99.0f);
  g.Write<float>(r + 160, 0.0f);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::RayQueryRun), r), 0u);
  EXPECT_EQ(g.Read<float>(r + 48), 99.0f);
  // Two runs over two trees make four walks; the run with length zero added none.
  EXPECT_EQ(Calls(walk_ray), 4u);
}

TEST_F(CastTest, SphereCastTakesTheDirectOrThePrecisePath) {
  const u32 r = Request(true);
  g.Write<u8>(r + 45, 1);
  g.Write<u8>(r + 47, 1);
  cast_hits = true;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::SphereQueryRun), r), 1u);
  ASSERT_EQ(Calls(walk_sphere), 2u);
  u32 q = static_cast<u32>(walk_sphere->calls()[0].r[0]);
  EXPECT_EQ(g.Read<u32>(q + 136), 0xA0u);
  EXPECT_EQ(g.Read<u32>(q + 144), title::kSphereCastKind);
  EXPECT_EQ(g.Read<float>(q + 176), 1.0f);
  EXPECT_EQ(g.Read<float>(q + 208), 4.0f);
  EXPECT_EQ(g.Read<float>(q + 224), 0.5f);
  // The precise path: a gather, then the recording solver.
  g.Write<u32>(r + 128, 1);
  auto& construct = env.FakeAt(AddressOf(routine::SphereQueryVolumeConstruct), "solver");
  // Writes the hit into the solver object itself. The query has to copy it out from there, which
  // the check of r +64 confirms.
  auto& run = env.FakeAt(AddressOf(render::routine::RunSweepStep), "solve").Does([&](PPCContext& c, u8*) {
    g.Write<float>(c.r3.u32 + kSolverHitPoint, 6.5f);
    g.Write<u8>(c.r3.u32 + kSolverHit, 1);
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::SphereQueryRun), r), 1u);
  ASSERT_EQ(Calls(walk_gather), 2u);
  q = static_cast<u32>(walk_gather->calls()[0].r[0]);
  EXPECT_EQ(g.Read<u32>(q + 136), 0x80u) << "no flag 0x20 on the precise path";
  // The gather has to cover all that the moving sphere can reach: 0.5 + 4 = 4.5.
  EXPECT_EQ(g.Read<float>(q + 172), 4.5f) << "radius + length";
  ASSERT_EQ(construct.calls().size(), 1u);
  const auto& a = construct.calls()[0].r;
  EXPECT_EQ(a[1], 256u);
  EXPECT_EQ(a[2], g.Read<u32>(q + 140));
  // The radius travels in the fourth lane of the vector passed to the solver.
  EXPECT_EQ(g.Read<float>(static_cast<u32>(a[3]) + 12), 0.5f);
  EXPECT_EQ(a[4], r + 208);
  EXPECT_EQ(a[5], AddressOf(world::routine::CopyFirstQueryToResult));
  EXPECT_EQ(a[6], r + 48);
  // The solver is run on the same object that was constructed just before.
  EXPECT_EQ(run.calls()[0].r[0], a[0]);
  EXPECT_EQ(g.Read<float>(r + 64), 6.5f);
  // Zero radius or length: nothing, hit block untouched.
  for (const u32 at : {176u, 256u}) {
    // A new request each time, so exactly one of radius (+176) and length (+256) is zero and each
    // has to stop the query by itself.
    const u32 zeroed = Request(true);
    g.Write<float>(zeroed + at, 0.0f);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::SphereQueryRun), zeroed), 0u);
    EXPECT_EQ(g.Read<float>(zeroed + 48), 99.0f);
  }
  EXPECT_EQ(Calls(walk_gather), 2u);
  EXPECT_EQ(Calls(walk_sphere), 2u);
}

TEST_F(CastTest, SweepFractionAnswersEarlyOrFromTheHit) {
  const u32 shape = Shape(1);
  g.Write<float>(shape + 136, 0.3f);
  auto& part_fake = env.AddFake("part");
  auto& index_fake = env.AddFake("index").Returns(0);
  const u32 part = env.Alloc(16), part_vtable = 0x823FE600;
  g.Write<u32>(part, part_vtable);
  // The part comes from slot 14 of the shape, and its own slot 16 returns the index. Index 0 is
  // accepted; the end of the test makes it -1.
  env.PutTitle<u32>(part_vtable + 4 * 16, index_fake.address());
  part_fake.Returns(part);
  env.PutTitle<u32>(kShapeVtable + 4 * 14, part_fake.address());
  // The low half, 5, is the slot in the handle table. The object there must hold the complete
  // handle at +68, or the handle doesn't resolve.
  u32 handle = 0x00010005;
  const u32 target = env.Alloc(128);
  g.Write<u32>(target + 68, handle);
  g.Write<u32>(target + 88, 0x0F0F);
  g.Write<u32>(core::title::kHandleTable + 4 * 5, target);
  // Captures `handle` by reference, so a later change to the variable changes what the carrier
  // reports without a new fake.
  auto& carrier_handle = env.AddFake("carrier handle").Does([&](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32, handle); });
  env.PutTitle<u32>(kCarrierVtable + 4 * 22, carrier_handle.address());
  const u32 owner = env.Alloc(32);
  g.Write<u32>(owner + 12, 0xBEEF);
  const u32 b = NewBody(shape, Around(0, 0, 0, 1));
  g.Write<u32>(b + 244, owner);
  g.Write<float>(b + 48, 2.0f);  // moved from 0 to 2 in x
  const u32 link = env.Alloc(64), result = env.Alloc(16);
  g.Write<u32>(link + 36, b);
  g.Write<float>(link + 32, 0.1f);
  auto fraction = [&] { return env.Call<float>(AddressOf(routine::ComputeBodySweepFraction), 0u, link, result); };
  // Nothing hit.
  EXPECT_EQ(fraction(), 1.0f);
  ASSERT_EQ(Calls(walk_sphere), 2u);
  const u32 q = static_cast<u32>(walk_sphere->calls()[0].r[0]);
  // The word at owner +12 becomes the only exclusion, and the resolved object's word at +88
  // becomes the mask.
  EXPECT_EQ(g.Read<u32>(q + 0), 0xBEEFu);
  EXPECT_EQ(g.Read<s32>(q + 96), 1);
  EXPECT_EQ(g.Read<u32>(q + 132), 0x0F0Fu);
  EXPECT_EQ(g.Read<u32>(q + 136), 0x84u);
  EXPECT_EQ(g.Read<float>(q + 208), 2.0f);
  EXPECT_EQ(g.Read<float>(q + 192), 1.0f);
  // A hit: (radius * k + distance) / length, fused and rounded once, then divided.
  cast_hits = true;
  hit_distance = 0.7f;
  // 0.3 * 0.9 + 0.7 is about 0.97, and divided by the motion of 2 the fraction is about 0.485. The
  // product must not be rounded before the sum; the ASSERT_NE below confirms that this shows in
  // the bits.
  const float d = static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(0.3f), static_cast<double>(kSweepScale), static_cast<double>(0.7f)));
  const float separate = 0.3f * kSweepScale + 0.7f;
  ASSERT_NE(std::bit_cast<u32>(d), std::bit_cast<u32>(separate));
  EXPECT_EQ(std::bit_cast<u32>(fraction()), std::bit_cast<u32>(static_cast<float>(static_cast<double>(d) / 2.0)));
  // A hit beyond the motion keeps 1.
  hit_distance = 5.0f;
  // (0.27 + 5) / 2 is above 1, and the fraction never exceeds the full motion.
  EXPECT_EQ(fraction(), 1.0f);
  // Early answers: a motion no longer than radius - allowance, an owner
  // handle that does not resolve, a negative part index.
  const size_t casts = Calls(walk_sphere);
  // The motion of 0.1 is within 0.3 - 0.1 = 0.2, so no cast is needed. Each early case is undone
  // before the next, so only one reason to stop applies at a time.
  g.Write<float>(b + 48, 0.1f);
  EXPECT_EQ(fraction(), 1.0f);
  g.Write<float>(b + 48, 2.0f);
  // Same table slot 5 but another upper half, so the object found there no longer matches the
  // handle.
  handle = 0x00020005;
  EXPECT_EQ(fraction(), 1.0f);
  handle = 0x00010005;
  index_fake.Returns(static_cast<u64>(-1));
  EXPECT_EQ(fraction(), 1.0f);
  EXPECT_EQ(Calls(walk_sphere), casts);
}

// ---------------------------------------------------------------------------
// The wake-box queue

TEST_F(BroadPhaseTest, WakeBoxesWakeRestingSetBodiesAndEmptyTheQueue) {
  const u32 list = world + offsetof(PhysicsWorld, dirty);
  const u32 node = env.Alloc(16);
  const u32 owner = env.Alloc(16);
  g.Write<u32>(owner, kOwnerVtable);
  std::vector<u32> records;
  // Only the first body qualifies: the second lacks 0x40, the third lacks 0x02, and the fourth has
  // both but also 0x80.
  for (const u32 flags : {0x42u, 0x02u, 0x40u, 0xC2u}) {
    const u32 rec = env.Alloc(sizeof(Body));
    std::memset(g.Host(rec), 0, sizeof(Body));
    g.Write<u32>(rec + 248, flags);
    g.Write<u32>(rec + 244, owner);
    records.push_back(rec);
  }
  env.FakeAt(AddressOf(render::routine::ResolveLinkedHandle), "resolve").Does([&](PPCContext& c, u8*) {
    // Index 4 has no record and resolves to 0, so the queue also has to cope with a hit whose body
    // is gone.
    g.Write<u32>(c.r5.u32, c.r3.u32 == node && c.r4.u32 < records.size() ? records[c.r4.u32] : 0);
  });
  box_results = [&](u32 q) {
    EXPECT_EQ(g.Read<u32>(q + 128), 0xFFFFu);
    const u32 area = g.Read<u32>(q + 140);
    // These results start at +40000 of the area, again 20 bytes apart, with the node at +0 and the
    // index at +12. Their count is at +50004.
    for (u32 k = 0; k < 5; ++k) {
      g.Write<u32>(area + 40000 + 20 * k, node);
      g.Write<u16>(area + 40000 + 20 * k + 12, static_cast<u16>(k));
    }
    g.Write<s32>(area + 50004, 5);
  };
  auto queue = [&](s32 count) {
    g.Write<s32>(list + 8, count);
    g.Write<s32>(list + 4, 7);
    // Boxes are 48 bytes each from +16, with the pending byte at +32 of the box. All 32 are
    // filled, whatever `count` says, so the run with the damaged count reads defined data.
    for (u32 i = 0; i < 32; ++i) g.Write<u8>(list + 16 + 48 * i + 32, i == 1 ? 0 : 1);
  };
  // Disabled: the queue stays.
  queue(3);
  g.Write<u8>(world + 40, 0);
  env.Call(AddressOf(routine::WakeQueuedBoxes), world);
  EXPECT_EQ(g.Read<s32>(list + 8), 3);
  EXPECT_EQ(g.Read<s32>(list + 4), 7);
  EXPECT_EQ(Calls(walk_box), 0u);
  g.Write<u8>(world + 40, 1);
  env.Call(AddressOf(routine::WakeQueuedBoxes), world);
  // Two pending boxes (box 1 is skipped), each waking only the 0x42 body.
  EXPECT_EQ(query_flags, (std::vector<u32>(4, 0x100))) << "both trees per box";
  // The walk fake runs for both trees of a box but writes the same five results each time, so the
  // body is woken once per box and not once per tree.
  ASSERT_EQ(Calls(owner_wake), 2u);
  EXPECT_EQ(owner_wake->calls()[0].r[1], 0u);
  EXPECT_EQ(owner_wake->calls()[0].r[2], 1u);
  EXPECT_EQ(g.Read<s32>(list + 8), 0);
  EXPECT_EQ(g.Read<s32>(list + 4), -1);
  // A damaged count of 40: 32 boxes at most.
  queue(40);
  query_flags.clear();
  env.Call(AddressOf(routine::WakeQueuedBoxes), world);
  // The count of 40 is cut to 32 boxes. Box 1 isn't pending, which leaves 31 boxes with two walks
  // each.
  EXPECT_EQ(query_flags.size(), 2 * 31u);
  EXPECT_EQ(g.Read<s32>(list + 8), 0);
}

// ---------------------------------------------------------------------------
// A slotted node's records

class NodeRecordsTest : public BroadPhaseTest {
 protected:
  void SetUp() override {
    // The base must run first: InitBody stores its carrier, and Shape needs the shape table it
    // fills.
    BroadPhaseTest::SetUp();
    node = env.Alloc(512);
    std::memset(g.Host(node), 0, 512);
    const u32 array = env.Alloc(3 * sizeof(Body));
    // The records stand 10 apart in x and their fat boxes reach only 2 from the centre, so they
    // never pair with each other.
    for (u32 i = 0; i < 3; ++i) InitBody(array + 288 * i, Shape(1), Around(static_cast<float>(10 * i), 0, 0, 1), body::kPairs);
    g.Write<u32>(node + 468, array);
    g.Write<s32>(node + 472, 3);
    // The tracked object with variant (+92) and entry (+96) arrays.
    tracked = env.Alloc(128);
    g.Write<u32>(tracked + 68, kTracked);
    g.Write<u32>(core::title::kHandleTable + 4 * (kTracked & 0xFFFF), tracked);
    const u32 list = env.Alloc(16);
    // The list has its count in front and the pointers below skip it. Both arrays share this list,
    // so index 0 gives the live handle and index 1 gives 0x777 for entries and variants alike.
    g.Write<u32>(list, 2);
    g.Write<u32>(list + 4, kTracked);  // a live variant handle
    g.Write<u32>(list + 8, 0x777);
    g.Write<u32>(tracked + 92, list + 4);
    g.Write<u32>(tracked + 96, list + 4);
    g.Write<u32>(node + 428, kTracked);
  }
  u32 Record(u32 i) { return g.Read<u32>(node + 468) + 288 * i; }
  // The low half, 9, is the handle table slot where SetUp puts `tracked`.
  static constexpr u32 kTracked = 0x00030009;
  u32 node = 0, tracked = 0;
};

TEST_F(NodeRecordsTest, RegistrationFilesTheNodeAndAddsEveryRecord) {
  env.Call(AddressOf(routine::RegisterRecords), node);
  // Nodes have a tree of their own at +60, separate from the body tree at +8 that receives the
  // three records.
  ASSERT_NE(g.Read<u32>(bp + 60), 0u);
  ASSERT_EQ(Calls(place_node), 1u);
  EXPECT_EQ(g.Read<u32>(static_cast<u32>(place_node->calls()[0].r[1])), node);
  EXPECT_EQ(Calls(place), 3u);
  // Again: the node is relocated, no record added twice.
  env.Call(AddressOf(routine::RegisterRecords), node);
  EXPECT_EQ(Calls(relocate_node), 1u);
  EXPECT_EQ(Calls(place), 3u);
}

TEST_F(NodeRecordsTest, SelectionsAndTheRecordFlagRefreshEveryRecord) {
  env.Call(AddressOf(routine::RegisterRecords), node);
  for (u32 i = 0; i < 3; ++i) env.Call(AddressOf(world::routine::UpdateBodyBounds), Record(i), 0u);
  const size_t relocations = Calls(relocate);
  struct Case {
    s32 index;
    u32 wanted;
  };
  // Index 2 is one past the list and -1 lies before it; both select 0 instead of reading outside
  // the array.
  for (const Case c : {Case{1, 0x777u}, Case{2, 0u}, Case{-1, 0u}, Case{0, kTracked}}) {
    env.Call(AddressOf(routine::SelectEntryAndRefreshRecords), node, static_cast<u32>(c.index));
    EXPECT_EQ(g.Read<u32>(node + 460), c.wanted) << c.index;
  }
  // Four selections times three records, so the two that select nothing refresh as well.
  EXPECT_EQ(Calls(relocate), relocations + 12) << "every record re-registered each time";
  // Variants: a change from a live selection wakes only with node flag 0x2.
  env.Call(AddressOf(routine::SlottedNodeSelectVariant), node, 0u);
  EXPECT_EQ(g.Read<u32>(node + 464), kTracked);
  env.Call(AddressOf(routine::SlottedNodeSelectVariant), node, 1u);
  // The variant changed away from a live handle, but the node's flag 0x2 at +200 is still clear.
  EXPECT_EQ(Calls(wake_near), 0u);
  env.Call(AddressOf(routine::SlottedNodeSelectVariant), node, 0u);
  g.Write<u16>(node + 200, 0x2);
  env.Call(AddressOf(routine::SlottedNodeSelectVariant), node, 0u);
  EXPECT_EQ(Calls(wake_near), 0u) << "the same variant again";
  env.Call(AddressOf(routine::SlottedNodeSelectVariant), node, 5u);
  // Index 5 is out of range, so the selection drops from the live handle to 0. That is a change,
  // and it wakes once for each of the three records.
  EXPECT_EQ(Calls(wake_near), 3u);
  EXPECT_EQ(g.Read<u32>(node + 464), 0u);
  // Slot 9 is right but the upper half differs from the handle stored in `tracked`, so the list
  // can't be reached and the selection becomes 0.
  g.Write<u32>(node + 428, 0x00040009);  // does not resolve
  env.Call(AddressOf(routine::SlottedNodeSelectVariant), node, 0u);
  EXPECT_EQ(g.Read<u32>(node + 464), 0u);
  // The record flag.
  env.Call(AddressOf(routine::ApplyNodeEntryFlag), node, 1u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(Record(i) + 248), body::kPairs | body::kEntryFlag);
  // 0x100 has a zero low byte, so it clears the flag although the whole argument isn't zero.
  env.Call(AddressOf(routine::ApplyNodeEntryFlag), node, 0x100u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(Record(i) + 248), body::kPairs) << "only the low byte is the flag";
  // After the 12 from the entry selections come six variant selections and two flag changes, each
  // relocating all three records. The repeated variant and the handle that doesn't resolve count
  // too.
  EXPECT_EQ(Calls(relocate), relocations + 12 + 6 * 3 + 6);
}

}  // namespace
}  // namespace corvale::guest::effects
