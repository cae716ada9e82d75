// The collision world record's set-up, body shape binding, the instance kept
// for a definition, and the collision queries' walk over the world's bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "guest/core/objects.h"
#include "guest/render/tests/collision_world_fixture.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision {
namespace {

using namespace testing;  // NOLINT
// Runs guest collision routines against fake callees and checks the memory and the calls they
// leave behind. CollisionWorldTest supplies the title data and the tree type answer, and
// QueryWalkTest adds a world of three bodies on top of it. There, Walk turns a WalkSetup into
// guest memory, runs one of the two walks and returns the body indices that reached a hit handler.
// The fakes read the current setup when they are called, so it has to be stored before the guest
// call.
constexpr u32 kTreeType = 0x556, kOtherType = 0x557;

class CollisionWorldTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    PutCollisionTitleData(env);
    // A shape whose slot 0 gives this same value counts as the tree type; kOtherType stands for
    // anything else.
    env.FakeAt(AddressOf(guest::input::routine::Class556GetType)).Returns(kTreeType);
  }
};

TEST_F(CollisionWorldTest, InitSetsUpTheRecord) {
  env.PutTitle<float>(guest::render::title::kCollisionWorldLevel, 0.75f);
  std::vector<std::array<u32, 4>> asked;
  bool fail = false;
  // The fake pool logs the four argument registers of each request. Only the 80-byte request gets
  // its full size: the large one gets 64 bytes, which is enough because the routine that would
  // fill it is faked too. `fail` is captured by reference, so the second run below can make the
  // same pool give nothing.
  const u32 pool = ObjectWithSlots(env, 16, {{4, env.AddFake("pool").Does([&](PPCContext& c, u8*) {
                                                asked.push_back({c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32});
                                                c.r3.u64 = fail ? 0 : env.Alloc(c.r4.u32 == 80 ? 80 : 64);
                                              }).address()}});
  g.Write<u32>(guest::core::title::kContactRecordAllocator, pool);
  auto& build = env.FakeAt(AddressOf(guest::world::routine::ConstraintPoolReset)).Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  const u32 record = env.Alloc(99920);
  // The fill makes words the routine leaves alone differ from words it sets to zero.
  std::memset(base + record, 0xCC, 99920);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::CollisionWorldInit), record), record);
  const CollisionWorld& w = g.At<CollisionWorld>(record);
  EXPECT_EQ(w.header[0], 2u);
  EXPECT_EQ(w.header[1], 10u);
  EXPECT_EQ(w.header[2], 10u);
  // The last two offsets lie behind the entry array: 64 + 1024 * 96 = 98368.
  for (const u32 at : {12u, 16u, 20u, 32u, 36u, 48u, 98368u, 98376u}) EXPECT_EQ(g.Read<u32>(record + at), 0u) << at;
  EXPECT_EQ(F(g, record + 24), 0.75f);
  EXPECT_EQ(g.Read<u8>(record + 40), 1);
  EXPECT_EQ(g.Read<u8>(record + 41), 0);
  // Only the first 16 bytes of a 96-byte entry are cleared. The other 80 must still hold the fill,
  // so clearing whole entries would fail here.
  for (u32 i = 0; i < 1024; ++i) {
    const u32 entry = record + 64 + 96 * i;
    for (u32 k = 0; k < 96; k += 4) {
      ASSERT_EQ(g.Read<u32>(entry + k), k < 16 ? 0u : 0xCCCCCCCCu) << i << " " << k;
    }
  }
  // The log order is checked as well: the ring is requested before the large block.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (std::array<u32, 4>{80, 0, 0, 0xFFFFFFFFu}));
  EXPECT_EQ(asked[1], (std::array<u32, 4>{0x1443B0, 16, 0, 0}));
  const u32 ring = w.ring;
  ASSERT_NE(ring, 0u);
  EXPECT_EQ(g.Read<u32>(ring + 72), 0u);
  ASSERT_EQ(build.calls().size(), 1u);
  EXPECT_EQ(w.block, build.calls()[0].r[0]);  // the block itself, whatever r3 holds after the reset

  // Without memory the routine still returns the record. Both pointers from the first run must be
  // overwritten with 0, and the reset count stays at 1 because there is no block to reset.
  fail = true;
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::CollisionWorldInit), record), record);
  EXPECT_EQ(g.At<CollisionWorld>(record).ring, 0u);
  EXPECT_EQ(g.At<CollisionWorld>(record).block, 0u);
  EXPECT_EQ(build.calls().size(), 1u);
}

// Since the kind-of fake accepts everything, a routine that asked it would flag the subclass too.
// The flag is added to the bits already there: 0x2 | 0x400 = 0x402.
TEST_F(CollisionWorldTest, SetShapeFlagsOnlyTheExactTreeType) {
  const u32 tree = ObjectWithSlots(env, 272, {{0, env.AddFake("tree type").Returns(kTreeType).address()}});
  const u32 subclass = ObjectWithSlots(env, 272, {{0, env.AddFake("subclass type").Returns(kOtherType).address()}});
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Returns(1);  // a subclass is a kind of Class556
  const u32 b = env.Alloc(sizeof(CollisionBody));
  g.At<CollisionBody>(b).flags = 0x2;
  env.Call(AddressOf(guest::render::routine::CollisionBodySetShape), b, subclass);
  EXPECT_EQ(g.At<CollisionBody>(b).shape, subclass);
  EXPECT_EQ(g.At<CollisionBody>(b).flags, 0x2u);
  env.Call(AddressOf(guest::render::routine::CollisionBodySetShape), b, tree);
  EXPECT_EQ(g.At<CollisionBody>(b).flags, 0x402u);
  env.Call(AddressOf(guest::render::routine::CollisionBodySetShape), b, subclass);
  EXPECT_EQ(g.At<CollisionBody>(b).flags, 0x402u);  // never cleared here
  EXPECT_EQ(g.At<CollisionBody>(b).shape, subclass);
}

// The slot is followed through three definitions: the first creates an instance and then reuses
// it, the second replaces it, and the third gets an object of the wrong class.
TEST_F(CollisionWorldTest, DefinitionInstanceFollowsTheDefinition) {
  std::set<u32> instances;
  std::vector<u32> events;  // 1 created, 2 deleted, 3 refreshed
  auto& refresh = env.AddFake("refresh").Does([&](PPCContext&, u8*) { events.push_back(3); });
  auto& remove = env.AddFake("delete").Does([&](PPCContext&, u8*) { events.push_back(2); });
  bool make_other = false;
  // Only objects entered in `instances` pass the cast fake below, so `make_other` yields an object
  // that is created normally and then rejected.
  auto& creator = env.AddFake("creator").Does([&](PPCContext& c, u8*) {
    events.push_back(1);
    const u32 object = ObjectWithSlots(env, 176, {{6, refresh.address()}, {9, remove.address()}});
    if (!make_other) instances.insert(object);
    c.r3.u64 = object;
  });
  env.FakeAt(AddressOf(guest::effects::routine::Class738DynamicCast)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = instances.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
  });
  const u32 type = env.Alloc(32);
  g.Write<u32>(type + 16, creator.address());
  // All definitions return the same type record, whose word at +16 is the creator. A new instance
  // for d2 is therefore due to the changed definition and not to a changed type.
  const auto definition = [&] { return ObjectWithSlots(env, 32, {{13, env.AddFake("instance type").Returns(type).address()}}); };
  const u32 d1 = definition(), d2 = definition(), d3 = definition();
  const u32 slot = env.Alloc(4);
  const auto ensure = [&](u32 d) { env.Call(AddressOf(guest::render::routine::EnsureDefinitionInstance), 0x1234u, 0x55u, d, slot); };
  ensure(d1);
  ensure(d1);
  // The first call creates and refreshes; the second finds d1 at +144 of the instance and only
  // refreshes.
  EXPECT_EQ(events, (std::vector<u32>{1, 3, 3}));
  const u32 first = g.Read<u32>(slot);
  EXPECT_EQ(g.Read<u32>(first + 144), d1);
  EXPECT_EQ(creator.calls()[0].r[0], 0x1234u);
  EXPECT_EQ(creator.calls()[0].r[1], 0x55u);
  EXPECT_EQ(refresh.calls()[0].r[1], 0x1234u);
  EXPECT_EQ(refresh.calls()[0].r[2], 1u);
  events.clear();
  ensure(d2);
  // The old instance is deleted before its successor is created, and the new one is refreshed at
  // once.
  EXPECT_EQ(events, (std::vector<u32>{2, 1, 3}));
  EXPECT_EQ(remove.calls()[0].r[0], first);
  EXPECT_EQ(remove.calls()[0].r[1], 1u);
  EXPECT_NE(g.Read<u32>(slot), first);
  // A created object that is not a Class738 leaves the slot empty.
  events.clear();
  make_other = true;
  ensure(d3);
  // The old instance is already gone when the new object is rejected, so the slot must not keep
  // its address. No refresh follows.
  EXPECT_EQ(events, (std::vector<u32>{2, 1}));
  EXPECT_EQ(g.Read<u32>(slot), 0u);
}

// ---- Query walks --------------------------------------------------------------

constexpr u32 kHandle = 0x00030005;

// The defaults let all three bodies through, so a case changes only the fields it is about.
struct WalkSetup {
  u32 query_flags = 0;
  s32 mode = 0;
  // Body index the binding table fake reports as excluded; -1 matches no body.
  s32 skip = -1;
  bool excluded = false;
  bool stale_root = false;
  bool coarse = true;
  bool tree_body = false;
  bool flagged_member = false;
  u32 surface_mask = ~0u, body_mask = ~0u;
  bool no_surface = false;
};

// In the four fake lists, index 0 belongs to walk A and index 1 to walk B, because each loop in
// SetUp names A's routine first. Keep that order when adding routines.
class QueryWalkTest : public CollisionWorldTest {
 protected:
  void SetUp() override {
    CollisionWorldTest::SetUp();
    // Root object whose +92 handle resolves through the handle table.
    const u32 target = env.Alloc(128);
    // The low 16 bits of a handle pick the table entry, and the target repeats the whole handle at
    // +68. For 0x00030005 that is entry 5.
    g.Write<u32>(target + 68, kHandle);
    env.PutTitle<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), target);
    root = env.Alloc(128);
    g.Write<u32>(root + 92, kHandle);
    world = env.Alloc(512);
    g.At<QueryWorld>(world).root = root;
    bodies = env.Alloc(3 * sizeof(CollisionBody));
    g.At<QueryWorld>(world).bodies = bodies;
    g.At<QueryWorld>(world).body_count = 3;
    // Surfaces by part id: category 1; member objects flagged or not.
    surface = env.Alloc(128);
    g.At<Surface>(surface).category = 1;
    const u32 surface_target = env.Alloc(128);
    // The surface gets the next handle, 0x00030006, so its entry 6 does not overwrite the root's
    // entry 5.
    g.Write<u32>(surface_target + 68, kHandle + 1);
    g.At<Surface>(surface_target).category = 1;
    env.PutTitle<u32>(guest::core::title::kHandleTable + 4 * ((kHandle + 1) & 0xFFFF), surface_target);
    surface_word = env.Alloc(8);
    member = env.Alloc(128);
    env.FakeAt(AddressOf(guest::render::routine::GetRedirectedMemberHandle)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = setup.no_surface ? 0 : surface_word;
    });
    env.FakeAt(AddressOf(guest::world::routine::ResolveSlotHandleRef)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
    env.FakeAt(AddressOf(guest::world::routine::ObjectHandleFindMember)).Does([this](PPCContext& c, u8*) { c.r3.u64 = member; });
    // This fake answers twice: the return value excludes the whole world, while the word written
    // through r5 excludes a single body.
    env.FakeAt(AddressOf(guest::objects::routine::BindingTableFind)).Does([this](PPCContext& c, u8* m) {
      Guest(c, m).Write<s32>(c.r5.u32, setup.skip);
      c.r3.u64 = setup.excluded ? 1 : 0;
    });
    for (const u32 address : {AddressOf(guest::render::routine::RayQuerySetObjectFrame), AddressOf(guest::render::routine::SweptSphereQuerySetObjectFrame)}) {
      transforms.push_back(&env.FakeAt(address));
    }
    for (const u32 address : {AddressOf(guest::math::routine::RayHitsBox), AddressOf(guest::render::routine::SweptSphereQueryTouchesWorldBox)}) {
      coarse.push_back(&env.FakeAt(address).Does([this](PPCContext& c, u8*) { c.r3.u64 = setup.coarse ? 1 : 0; }));
    }
    for (const u32 address : {AddressOf(guest::render::routine::QueryTreeShapeA), AddressOf(guest::render::routine::QueryTreeShapeB)}) {
      trees.push_back(&env.FakeAt(address));
    }
    for (const u32 address : {AddressOf(guest::render::routine::RayQueryRecordHit), AddressOf(guest::render::routine::ProbeQueryHit)}) {
      handlers.push_back(&env.FakeAt(address).Does([this](PPCContext& c, u8* m) {
        const PartCandidate& k = Guest(c, m).At<PartCandidate>(c.r4.u32);
        // The fields are copied during the call, so the tests do not depend on the candidate
        // record outliving it. Walk later picks out element 3, the body index.
        seen.push_back({k.world, k.shape, k.part, k.body, k.part_id, k.copied_flag});
      }));
    }
    bounds = &env.AddFake("bounds");
    // The id has a bit above the low sixteen on purpose: 0x10042 must arrive in the candidate as
    // 0x42.
    const u32 part = ObjectWithSlots(env, 96, {{query::kPartIdSlot, env.AddFake("id").Returns(0x10042).address()},
                                               {query::kPartHasMatrixSlot, env.AddFake("has matrix").Returns(0).address()}});
    // One part per shape means a body yields at most one candidate, so the returned indices hold
    // no repeats.
    plain_shape = ObjectWithSlots(env, 272, {{0, env.AddFake("plain type").Returns(kOtherType).address()},
                                             {query::kPartCountSlot, env.AddFake("count").Returns(1).address()},
                                             {body::kShapePartSlot, env.AddFake("part").Returns(part).address()},
                                             {body::kShapeBoxSlot, bounds->address()}});
    // Only the type slot is filled, because a tree body goes to the tree query and is not asked
    // for parts or a box.
    tree_shape = ObjectWithSlots(env, 272, {{0, env.AddFake("tree type").Returns(kTreeType).address()}});
    query_record = env.Alloc(512);
  }

  // Bodies 0 and 2 take contacts (flag 0x2), body 1 does not; body 2's
  // category mask is 2.
  std::vector<u32> Walk(const WalkSetup& s, bool kind_b = false) {
    // Everything a case can change is rewritten on each walk, so one case does not leak into the
    // next. The call logs of the fakes are not cleared and add up within a test.
    setup = s;
    seen.clear();
    for (u32 i = 0; i < 3; ++i) {
      CollisionBody& b = g.At<CollisionBody>(bodies + 288 * i);
      b.flags = i == 1 ? 0 : body::kTakesContacts;
      b.category_mask = i == 2 ? 2 : 1;
      b.shape = s.tree_body && i == 1 ? tree_shape : plain_shape;
      // The x of the row at +48 is the body index, which lets a copied matrix be traced back to
      // its body.
      PutVec(g, bodies + 288 * i + 48, static_cast<float>(i), 0, 0, 1);
    }
    g.Write<u32>(surface_word, s.stale_root ? 0 : kHandle + 1);
    // The stale handle 0x00040005 still picks entry 5, but the target there holds 0x00030005, so
    // the two no longer match.
    g.Write<u32>(root + 92, s.stale_root ? kHandle + 0x10000 : kHandle);
    g.At<Surface>(member).flags = s.flagged_member ? 1 : 0;
    CollisionQuery& q = g.At<CollisionQuery>(query_record);
    q.flags = s.query_flags;
    q.surface_mask = s.surface_mask;
    q.body_mask = s.body_mask;
    env.Call(kind_b ? AddressOf(guest::render::routine::CollisionQueryWalkBodiesB) : AddressOf(guest::render::routine::CollisionQueryWalkBodiesA),
             query_record, world, s.mode);
    std::vector<u32> bodies_seen;
    for (const auto& k : seen) bodies_seen.push_back(k[3]);
    return bodies_seen;
  }

  u32 root = 0, world = 0, bodies = 0, surface = 0, surface_word = 0, member = 0, plain_shape = 0, tree_shape = 0, query_record = 0;
  WalkSetup setup;
  std::vector<guest::testing::FakeFunction*> transforms, coarse, trees, handlers;
  guest::testing::FakeFunction* bounds = nullptr;
  std::vector<std::array<u32, 6>> seen;
};

TEST_F(QueryWalkTest, FilterTable) {
  using V = std::vector<u32>;
  struct Case {
    const char* name;
    std::function<void(WalkSetup&)> set;
    V bodies;
  };
  // Body 1 is the one without the taker flag, so takers-only leaves 0 and 2. With body mask 1,
  // body 2 drops out because 2 & 1 = 0. A tree body is missing from the list because its query
  // does not go through the hit handler. In the last case body 0 is skipped and body 1 is the
  // tree; the empty list shows that the walk stopped there, as body 2 would otherwise appear.
  const Case cases[] = {
      {"every body", [](WalkSetup&) {}, V{0, 1, 2}},
      {"disabled query", [](WalkSetup& s) { s.query_flags = query::kDisabled; }, V{}},
      {"excluded world", [](WalkSetup& s) { s.excluded = true; }, V{}},
      {"excluded body", [](WalkSetup& s) { s.skip = 1; }, V{0, 2}},
      {"stale root handle", [](WalkSetup& s) { s.stale_root = true; }, V{}},
      {"takers only (0x100)", [](WalkSetup& s) { s.query_flags = query::kTakersOnly; }, V{0, 2}},
      {"body mask (0x80) on takers", [](WalkSetup& s) { s.query_flags = query::kTestBodyMask; s.body_mask = 1; }, V{0, 1}},
      {"flagged member with 0x4", [](WalkSetup& s) { s.query_flags = query::kHonourMember; s.flagged_member = true; }, V{}},
      {"flagged member without 0x4", [](WalkSetup& s) { s.flagged_member = true; }, V{0, 1, 2}},
      {"surface mask misses", [](WalkSetup& s) { s.surface_mask = 2; }, V{}},
      {"no surface", [](WalkSetup& s) { s.no_surface = true; }, V{}},
      {"coarse test fails", [](WalkSetup& s) { s.coarse = false; }, V{}},
      {"mode 2 skips the coarse test", [](WalkSetup& s) { s.coarse = false; s.mode = 2; }, V{0, 1, 2}},
      {"stop after the first candidate", [](WalkSetup& s) { s.query_flags = query::kStopBits; }, V{0}},
      {"0x08 alone does not stop", [](WalkSetup& s) { s.query_flags = 0x08; }, V{0, 1, 2}},
      {"tree shape body", [](WalkSetup& s) { s.tree_body = true; }, V{0, 2}},
      {"stop after a tree shape", [](WalkSetup& s) { s.tree_body = true; s.query_flags = query::kStopBits; s.skip = 0; }, V{}},
  };
  for (const Case& c : cases) {
    WalkSetup s;
    c.set(s);
    EXPECT_EQ(Walk(s), c.bodies) << c.name;
  }
}

TEST_F(QueryWalkTest, CandidatesAndCallees) {
  WalkSetup s;
  s.query_flags = query::kCopyFlag;
  s.tree_body = true;
  s.mode = 3;
  ASSERT_EQ(Walk(s), (std::vector<u32>{0, 2}));
  EXPECT_EQ(seen[0], (std::array<u32, 6>{world, plain_shape, 0, 0, 0x42, 1}));
  // Kind A: transform with the body's matrix, coarse test on the segment
  // (+176) and the bounds slot 23 filled, the tree query with a copy of the
  // body matrix, the mode and the body index.
  ASSERT_EQ(transforms[0]->calls().size(), 2u);
  // The second transform is for body 2: the tree body between them gets none here.
  EXPECT_EQ(transforms[0]->calls()[1].r[1], bodies + 2 * 288);
  ASSERT_EQ(coarse[0]->calls().size(), 2u);
  EXPECT_EQ(coarse[0]->calls()[0].r[0], query_record + 176);
  // The coarse test must receive the very buffer that the shape's box slot was given to fill.
  EXPECT_EQ(coarse[0]->calls()[0].r[1], bounds->calls()[0].r[1]);
  EXPECT_EQ(bounds->calls()[0].r[2], bodies);  // no local matrix: the body's
  ASSERT_EQ(trees[0]->calls().size(), 1u);
  const auto& t = trees[0]->calls()[0].r;
  EXPECT_EQ(t[0], query_record);
  EXPECT_EQ(t[1], world);
  EXPECT_EQ(t[2], tree_shape);
  // 1.0 is the x written for body 1. It is read before the next walk, which may reuse the memory
  // of the copy.
  EXPECT_EQ(F(g, static_cast<u32>(t[3]) + 48), 1.0f);
  EXPECT_EQ(t[4], 3u);
  EXPECT_EQ(t[5], 1u);
  EXPECT_EQ(t[6], 0u);
  EXPECT_TRUE(handlers[1]->calls().empty());

  // Kind B: its own four callees, the coarse test on the query itself.
  Walk(s, true);
  EXPECT_EQ(handlers[1]->calls().size(), 2u);
  EXPECT_EQ(transforms[1]->calls().size(), 2u);
  EXPECT_EQ(trees[1]->calls().size(), 1u);
  ASSERT_EQ(coarse[1]->calls().size(), 2u);
  EXPECT_EQ(coarse[1]->calls()[0].r[0], query_record);
  // Still the two calls from the first walk, so walk B did not use A's handler.
  EXPECT_EQ(handlers[0]->calls().size(), 2u);
}

}  // namespace
}  // namespace corvale::guest::render::collision
