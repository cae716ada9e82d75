// Which contact pairs are accepted, and the surfaces of a pair's sides.
#include <gtest/gtest.h>

#include <functional>
#include <cstring>
#include <map>

#include "guest/render/tests/collision_world_fixture.h"
#include "guest/core/objects.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision {
namespace {

using namespace testing;  // NOLINT

// The tests mask the result with 0xFF, so just its low byte is taken as the answer and the upper
// bits may hold anything.
constexpr u32 kShouldCollide = AddressOf(guest::render::routine::CollisionPairShouldCollide);

// The sides of a pair as a case sets them; the defaults make an accepted pair.
struct Sides {
  // Make copies these words whole into the bodies. A row that assigns one of them drops the
  // default bit, while a row that ORs into it keeps the bit.
  u32 fa = body::kTakesContacts, fb = body::kTakesContacts;
  u32 mask_a = ~0u, mask_b = ~0u;
  // Each category belongs to one side's surface: w for the first, z for the second. mask_a is held
  // to category_z and mask_b to category_w, so with both categories at 1 a mask of 2 misses and a
  // mask of 1 hits.
  u32 category_w = 1, category_z = 1;
  // x and y say whether the lookup by surface key finds anything for the first and the second
  // side. The flagged pair sets the low bit of those surfaces, and has no effect on a side whose x
  // or y is false.
  bool x = true, y = true, x_flagged = false, y_flagged = false;
  bool same_owner = false, owner_a = true;
  // A group is a bit number in the other side's group mask, and the groups count just when both
  // bodies share an owner.
  u8 group_a = 0, group_b = 0;
  u32 group_mask_a = ~0u, group_mask_b = ~0u;
  // A link is written into an owner, so link_a has no effect without owner_a, and link_b has none
  // when both bodies share one owner.
  int link_a = 0, link_b = 0;  // 0 none, 1 the other owner, 2 a third owner
  bool related = false;        // the third owner relates to the other
  // Run leaves the pair's second body null for a static contact. Side b's body is still built but
  // the pair does not refer to it.
  bool is_static = false;
};

// One row of the truth table: set changes a default Sides, keep is the expected answer, and
// flagged is whether the pair must carry kReportOnly afterwards.
struct Case {
  const char* name;
  std::function<void(Sides&)> set;
  bool keep;
  bool flagged;
};

// Runs the acceptance routine with its surface lookups replaced by fakes. The fakes read the
// members below when they are called, so Make has to fill those members before the routine runs,
// and each Make replaces the answers of the one before.
class AcceptanceTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    PutCollisionTitleData(env);
    // Answers yes just for the third owner, and just when the case relates it. The argument naming
    // the other end of the chain is not looked at.
    env.FakeAt(AddressOf(guest::objects::routine::IsInLinkChain)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == third && related ? 1 : 0;
    });
    // Builds a fake that writes a tag where a surface key would go. The key is handed on to
    // ObjectHandleFindMember, whose fake reads the tag back, so one lookup can answer x for the
    // first side and y for the second.
    const auto key = [](u32 tag) {
      return [tag](PPCContext& c, u8* m) {
        Guest guest(c, m);
        guest.Write<u32>(c.r3.u32, tag);
        guest.Write<u32>(c.r3.u32 + 4, 0);
      };
    };
    env.FakeAt(AddressOf(guest::input::routine::CollisionPairGetFirstSurfaceKey)).Does(key(1));
    env.FakeAt(AddressOf(guest::render::routine::CollisionPairGetSecondSurfaceKey)).Does(key(2));
    env.FakeAt(AddressOf(guest::world::routine::ObjectHandleFindMember)).Does([this](PPCContext& c, u8* m) {
      const u32 tag = Guest(c, m).Read<u32>(c.r3.u32);
      // A tag other than 1 or 2 finds nothing, as does a side whose surface Make left at 0.
      c.r3.u64 = tag == 1 ? x : tag == 2 ? y : 0;
    });
    env.FakeAt(AddressOf(guest::world::routine::ContactReportResolveObject)).Does([this](PPCContext& c, u8*) { c.r3.u64 = w; });
    env.FakeAt(AddressOf(guest::render::routine::CollisionPairGetSecondSurface)).Does([this](PPCContext& c, u8*) { c.r3.u64 = z; });
  }
  // Guest addresses of the surfaces the fakes answer, with 0 for none: x and y come from the key
  // lookups, w and z from the direct ones. third is the owner that belongs to neither body.
  u32 x = 0, y = 0, w = 0, z = 0, third = 0;
  bool related = false;

  // Runs the test on a pair built from the sides; the four surface lookups
  // and the key resolution are fakes answering the surfaces made here.
  std::pair<bool, bool> Run(const Sides& s) {
    // Make comes first because it sets the surfaces and the relation that the fakes answer during
    // the call.
    const auto [a, b] = Make(s);
    const u32 pair = env.Alloc(sizeof(PairNode));
    g.Write<u32>(pair + offsetof(PairNode, first), a);
    g.Write<u32>(pair + offsetof(PairNode, second), s.is_static ? 0 : b);
    const bool keep = (env.Call<u32>(kShouldCollide, pair) & 0xFF) != 0;
    // The routine reports a flagged surface by setting a bit in the pair itself, so the pair is
    // read after the call.
    return {keep, (g.At<PairNode>(pair).flags & pair::kReportOnly) != 0};
  }

  // The two bodies of the sides, with their owners and surfaces.
  std::pair<u32, u32> Make(const Sides& s) {
    const u32 a = env.Alloc(sizeof(CollisionBody)), b = env.Alloc(sizeof(CollisionBody));
    // With a shared owner both names hold one address, and the bodies compare as belonging to the
    // same owner.
    const u32 oa = env.Alloc(512), ob = s.same_owner ? oa : env.Alloc(512);
    third = env.Alloc(512);
    related = s.related;
    auto& ba = g.At<CollisionBody>(a);
    auto& bb = g.At<CollisionBody>(b);
    ba.flags = s.fa;
    bb.flags = s.fb;
    ba.category_mask = s.mask_a;
    bb.category_mask = s.mask_b;
    ba.surface_owner = s.owner_a ? oa : 0;
    bb.surface_owner = ob;
    ba.group = s.group_a;
    bb.group = s.group_b;
    ba.group_mask = s.group_mask_a;
    bb.group_mask = s.group_mask_b;
    // Kind 1 links straight to the other side's owner. Kind 2 links to the third owner, which the
    // routine can tie to the other side just through the faked chain test.
    const auto link = [&](int kind, u32 other) { return kind == 1 ? other : kind == 2 ? third : 0u; };
    if (s.owner_a) g.Write<u32>(oa + offsetof(BodyOwner, exclusion), link(s.link_a, ob));
    // Skipped for a shared owner, since ob is then oa and the write would replace the link_a value
    // stored one line earlier.
    if (!s.same_owner) g.Write<u32>(ob + offsetof(BodyOwner, exclusion), link(s.link_b, s.owner_a ? oa : 0));
    const auto surface = [&](u32 category, bool flagged) {
      const u32 object = env.Alloc(sizeof(Surface));
      g.At<Surface>(object).category = category;
      // Bit 0x1 alone tells a flagged surface from a plain one; 0x10 is set on both.
      g.At<Surface>(object).flags = flagged ? 0x11 : 0x10;
      return object;
    };
    // w and z carry the categories and are left unflagged, while x and y carry the flag and a
    // category of 0. A case about masks and a case about flagged surfaces therefore act on
    // different objects.
    w = surface(s.category_w, false);
    z = surface(s.category_z, false);
    x = s.x ? surface(0, s.x_flagged) : 0;
    y = s.y ? surface(0, s.y_flagged) : 0;
    return {a, b};
  }
};

// Each row starts from an accepted pair and changes as little as it needs, so a wrong answer
// points at the one condition named in the row.
TEST_F(AcceptanceTest, TruthTable) {
  // Rows that let a body accept flagged surfaces assign its flag word whole, so they repeat
  // kTakes; without it the body would no longer take contacts.
  constexpr u32 kTakes = body::kTakesContacts, kFlaggedOk = body::kAcceptsFlagged;
  // In the group rows the first body is in group 3 and the second in group 5, so the first's mask
  // needs bit 5 (0x20) and the second's needs bit 3 (0x8). Group 40 has no bit in a 32-bit mask,
  // so it is refused even with every mask bit set, unless the owners differ.
  const Case cases[] = {
      {"both take contacts", [](Sides&) {}, true, false},
      {"only the second takes contacts", [](Sides& s) { s.fa = 0; }, true, false},
      {"neither takes contacts", [](Sides& s) { s.fa = s.fb = 0; }, false, false},
      {"first has contacts off", [](Sides& s) { s.fa |= body::kContactsOff; }, false, false},
      {"second has contacts off", [](Sides& s) { s.fb |= body::kContactsOff; }, false, false},
      {"first's mask misses the second surface", [](Sides& s) { s.mask_a = 2; }, false, false},
      {"second's mask misses the first surface", [](Sides& s) { s.mask_b = 2; }, false, false},
      {"masks hit both ways", [](Sides& s) { s.mask_a = s.mask_b = 1; }, true, false},
      // Each mask is held to the other side's surface, not its own.
      {"surfaces of two categories, each mask taking the other's",
       [](Sides& s) { s.category_w = 1; s.category_z = 2; s.mask_a = 2; s.mask_b = 1; }, true, false},
      {"a mask is not applied without 0x6", [](Sides& s) { s.fa = 0; s.mask_a = 0; }, true, false},
      {"mask bit 0x4 alone applies it", [](Sides& s) { s.fa = 0x4; s.mask_a = 0; }, false, false},
      {"first surface flagged, second refuses it", [](Sides& s) { s.x_flagged = true; }, false, false},
      {"first surface flagged, second accepts it", [](Sides& s) { s.x_flagged = true; s.fb = kTakes | kFlaggedOk; }, true, true},
      {"second surface flagged, first refuses it", [](Sides& s) { s.y_flagged = true; }, false, false},
      {"second surface flagged, first accepts it", [](Sides& s) { s.y_flagged = true; s.fa = kTakes | kFlaggedOk; }, true, true},
      {"accepting 0x100 without a flagged surface", [](Sides& s) { s.fa = s.fb = kTakes | kFlaggedOk; }, true, false},
      {"one owner, groups 3 and 5 accepted both ways",
       [](Sides& s) { s.same_owner = true; s.group_a = 3; s.group_b = 5; s.group_mask_a = 1u << 5; s.group_mask_b = 1u << 3; }, true, false},
      {"one owner, the first lacks the second's group",
       [](Sides& s) { s.same_owner = true; s.group_a = 3; s.group_b = 5; s.group_mask_a = 1u << 3; s.group_mask_b = 1u << 3; }, false, false},
      {"one owner, the second lacks the first's group",
       [](Sides& s) { s.same_owner = true; s.group_a = 3; s.group_b = 5; s.group_mask_a = 1u << 5; s.group_mask_b = 1u << 5; }, false, false},
      {"one owner, group 40 never passes", [](Sides& s) { s.same_owner = true; s.group_b = 40; }, false, false},
      {"two owners ignore the groups", [](Sides& s) { s.group_b = 40; s.group_mask_a = 0; }, true, false},
      {"first owner's link names the second", [](Sides& s) { s.link_a = 1; }, false, false},
      {"second owner's link names the first", [](Sides& s) { s.link_b = 1; }, false, false},
      {"first owner's link relates to the second", [](Sides& s) { s.link_a = 2; s.related = true; }, false, false},
      {"second owner's link relates to the first", [](Sides& s) { s.link_b = 2; s.related = true; }, false, false},
      {"an unrelated link", [](Sides& s) { s.link_a = s.link_b = 2; }, true, false},
      {"a body without an owner has no link", [](Sides& s) { s.owner_a = false; s.link_b = 2; }, true, false},
      {"static: accepted", [](Sides& s) { s.is_static = true; }, true, false},
      {"static: not taking contacts", [](Sides& s) { s.is_static = true; s.fa = 0; }, false, false},
      {"static: contacts off", [](Sides& s) { s.is_static = true; s.fa |= body::kContactsOff; }, false, false},
      {"static: the mask applies without 0x6", [](Sides& s) { s.is_static = true; s.fa = kTakes; s.mask_a = 2; }, false, false},
      {"static: flagged surface refused", [](Sides& s) { s.is_static = true; s.y_flagged = true; }, false, false},
      {"static: flagged surface accepted", [](Sides& s) { s.is_static = true; s.y_flagged = true; s.fa = kTakes | kFlaggedOk; }, true, true},
      {"static: no keyed surface", [](Sides& s) { s.is_static = true; s.y = false; s.fa = kTakes | kFlaggedOk; }, true, false},
  };
  for (const Case& c : cases) {
    // A fresh Sides for each row, so that no change carries over into the next.
    Sides s;
    c.set(s);
    const auto [keep, flagged] = Run(s);
    EXPECT_EQ(keep, c.keep) << c.name;
    EXPECT_EQ(flagged, c.flagged) << c.name;
  }
}

// The pair cache's touch asks the acceptance test about each pair it is
// handed: a pair whose masks exclude each other's surfaces makes no contact
// pair, one whose masks take them does.
TEST_F(AcceptanceTest, ThePairCacheTouchMakesAPairOnlyWhereTheMasksAllowIt) {
  std::vector<u32> inserted;
  // The search finds nothing, so each touch is handled as a pair not yet in the cache.
  env.FakeAt(AddressOf(guest::world::routine::SortedTreeFind)).Returns(0);
  // Stands in for the tree: copies the record passed in r4 into a node of its own and returns that
  // node, which lets the test count insertions and see the address come back from the touch.
  env.FakeAt(AddressOf(guest::effects::routine::SortedTreeInsert)).Does([&](PPCContext& c, u8* m) {
    Guest guest(c, m);
    const u32 node = env.Alloc(sizeof(PairNode));
    std::memcpy(guest.Host(node), guest.Host(c.r4.u32), sizeof(PairNode));
    inserted.push_back(node);
    c.r3.u64 = node;
  });
  struct Case {
    const char* name;
    u32 mask_a, mask_b;
    bool paired;
  };
  // Both surfaces have category 1, so a mask of 2 excludes them. The last case shows that one
  // refusing side is enough.
  for (const Case& c : {Case{"masks take each other's surfaces", ~0u, ~0u, true}, Case{"masks exclude each other", 2, 2, false},
                        Case{"the first's mask excludes the second's surface", 2, ~0u, false}}) {
    SCOPED_TRACE(c.name);
    Sides s;
    s.mask_a = c.mask_a;
    s.mask_b = c.mask_b;
    // Make is used without Run because the touch builds the pair itself from the two bodies.
    const auto [a, b] = Make(s);
    // The list grows over all the cases, so each case checks the difference and not the total.
    const size_t before = inserted.size();
    const u32 node = env.Call<u32>(AddressOf(guest::render::routine::TouchPair), env.Alloc(64), a, b, 0u, 0u);
    EXPECT_EQ(inserted.size() - before, c.paired ? 1u : 0u);
    EXPECT_EQ(node != 0, c.paired);
  }
}

TEST_F(AcceptanceTest, MissingSurfacesReject) {
  for (const bool first : {true, false}) {
    for (const bool is_static : {false, true}) {
      Sides s;
      s.is_static = is_static;
      Run(s);  // makes the surfaces; one is then taken away
      const u32 pair = env.Alloc(sizeof(PairNode));
      const u32 a = env.Alloc(sizeof(CollisionBody));
      // The body takes contacts with a full mask, so neither its flags nor its mask can be the
      // reason for the refusal.
      g.At<CollisionBody>(a).flags = body::kTakesContacts;
      g.At<CollisionBody>(a).category_mask = ~0u;
      g.At<PairNode>(pair).first = a;
      (first ? w : z) = 0;
      EXPECT_EQ(env.Call<u32>(kShouldCollide, pair) & 0xFF, 0u) << first << is_static;
    }
  }
}

// ---- Surface lookups ------------------------------------------------------------

class SurfaceLookupTest : public guest::testing::GuestTest {
 protected:
  // The GetType fake returns this and the IsKindOf fake compares against it, so both have to use
  // the same value.
  static constexpr u32 kTreeType = 0x556;
  void SetUp() override {
    PutCollisionTitleData(env);
    env.FakeAt(AddressOf(guest::input::routine::Class556GetType)).Returns(kTreeType);
    // Just tree_shape counts as a Class556. The member is read at call time, so it may be filled
    // in later in SetUp.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == tree_shape && c.r4.u32 == kTreeType ? 1 : 0;
    });
    // The owner answers key pair {material, 0x4B} through slot 21 and
    // surface 0x5000 + material through slot 22.
    owner = ObjectWithSlots(env, 512, {{body::kOwnerSurfaceKeySlot, env.AddFake("key").Does([](PPCContext& c, u8* m) {
                                          Guest guest(c, m);
                                          // Keys live at fixed guest addresses, eight bytes for
                                          // each low byte of the material: material 9 is written
                                          // at 0x70100048. Keys of different materials below 256
                                          // do not overwrite each other.
                                          const u32 key = 0x70100000 + 8 * (c.r4.u32 & 0xFF);
                                          guest.Write<u32>(key, c.r4.u32);
                                          guest.Write<u32>(key + 4, 0x4B);
                                          c.r3.u64 = key;
                                        }).address()},
                                       {body::kOwnerSurfaceSlot, env.AddFake("surface").Does([this](PPCContext& c, u8*) {
                                          c.r3.u64 = SurfaceOf(c.r4.u32);
                                        }).address()}});
    surfaces = env.Alloc(sizeof(collision::Surface) * 64);
    // Category 1 gives the surfaces a bit for a body's mask to hit when the whole acceptance test
    // runs over them.
    for (u32 m = 0; m < 64; ++m) g.At<collision::Surface>(SurfaceOf(m)).category = 1;
    // The part index picks the material: indices 0, 1 and 2 of tree_shape give 7, 8 and 9, and
    // other_shape has index 0 alone, giving 4.
    tree_shape = MeshWithMaterials({7, 8, 9});
    other_shape = MeshWithMaterials({4});
  }
  // Builds a shape whose part array hangs at +232. Parts are 24 bytes with the material in the
  // last two, so the third material goes to 2 * 24 + 22 = 70 bytes into the array. The array's
  // count is what bounds a part index.
  u32 MeshWithMaterials(std::initializer_list<u16> materials) {
    const u32 shape = env.Alloc(272);
    const u32 parts = CountedArray(env, static_cast<u32>(materials.size()), 24);
    u32 k = 0;
    for (const u16 m : materials) g.Write<u16>(parts + 24 * k++ + 22, m);
    g.Write<u32>(shape + 232, parts);
    return shape;
  }
  u32 Key(u32 pair, s32 index, bool first) {
    const u32 out = env.Alloc(8);
    // A marker in the first word: a lookup that finds nothing has to write zeros, since an
    // untouched key would come back nonzero.
    g.Write<u32>(out, 0xDEAD);
    env.Call<u32>(first ? AddressOf(guest::input::routine::CollisionPairGetFirstSurfaceKey)
                        : AddressOf(guest::render::routine::CollisionPairGetSecondSurfaceKey),
                  out, pair, index);
    // Packs both words of the key into one number to compare: material 9 with 0x4B gives 0x94B,
    // and 0 means that both words are zero.
    return g.Read<u32>(out) << 8 | g.Read<u32>(out + 4);
  }
  u32 SurfaceFor(u32 pair, s32 index, bool first) {
    return env.Call<u32>(first ? AddressOf(guest::world::routine::ContactReportResolveObject)
                               : AddressOf(guest::render::routine::CollisionPairGetSecondSurface),
                         pair, index);
  }
  // The mask keeps the result inside the 64 surfaces made in SetUp, so material 0x10021 lands on
  // the same entry as 0x21.
  u32 SurfaceOf(u32 material) const { return surfaces + static_cast<u32>(sizeof(collision::Surface)) * (material & 63); }
  u32 owner = 0, tree_shape = 0, other_shape = 0, surfaces = 0;
};

TEST_F(SurfaceLookupTest, BodiesAndStaticSurfaces) {
  const u32 a = env.Alloc(sizeof(CollisionBody)), b = env.Alloc(sizeof(CollisionBody));
  g.At<CollisionBody>(a).shape = other_shape;
  g.At<CollisionBody>(a).surface_owner = owner;
  g.At<CollisionBody>(b).shape = tree_shape;
  g.At<CollisionBody>(b).surface_owner = owner;
  const u32 pair = env.Alloc(sizeof(PairNode));
  auto& p = g.At<PairNode>(pair);
  p.first = a;
  p.second = b;
  p.word_a = 0;
  // The sides get different indices of their own, so a lookup that took the wrong side's index
  // would find another part: index 2 on the second side is material 9, index 0 would be material
  // 7.
  p.word_b = 2;
  // The index argument, or the side's own index when it is negative.
  EXPECT_EQ(Key(pair, -1, false), (9u << 8) | 0x4B);
  EXPECT_EQ(Key(pair, 1, false), (8u << 8) | 0x4B);
  EXPECT_EQ(SurfaceFor(pair, -1, false), SurfaceOf(9));
  EXPECT_EQ(Key(pair, -1, true), (4u << 8) | 0x4B);
  // A part index past the part array finds nothing.
  EXPECT_EQ(Key(pair, 3, false), 0u);
  EXPECT_EQ(SurfaceFor(pair, 3, false), 0u);

  // Flag 0x400: the shape's part (slot 14) for the pair's own index gives the
  // material (slot 16).
  const u32 part = ObjectWithSlots(env, 32, {{body::kPartMaterialSlot, env.AddFake("material").Returns(0x10021).address()}});
  auto& part_query = env.AddFake("part").Returns(part);
  const u32 slotted = ObjectWithSlots(env, 272, {{body::kShapePartSlot, part_query.address()}});
  g.At<CollisionBody>(b).shape = slotted;
  g.At<CollisionBody>(b).flags = body::kTreeShape;
  // The argument is 0 but the part is asked for with 2, the pair's own index, as the recorded call
  // shows below.
  EXPECT_EQ(SurfaceFor(pair, 0, false), SurfaceOf(0x21));
  // Stops the test here if the call count is wrong, because the next line indexes the first
  // recorded call.
  ASSERT_EQ(part_query.calls().size(), 1u);
  EXPECT_EQ(part_query.calls()[0].r[1], 2u);

  // Static: the surface object must be a Class556, the owner asked is +24.
  p.second = 0;
  p.key_word24 = owner;
  p.key_word28 = tree_shape;
  EXPECT_EQ(SurfaceFor(pair, 0, false), SurfaceOf(7));
  // other_shape does have a part 0 with material 4, so the empty result comes from the type check
  // and not from a missing part.
  p.key_word28 = other_shape;
  EXPECT_EQ(SurfaceFor(pair, 0, false), 0u);
  EXPECT_EQ(Key(pair, 0, false), 0u);
}

// A static contact on a surface object that is not a Class556 finds no
// surface and is refused.
TEST_F(SurfaceLookupTest, StaticContactOnAnotherShapeIsRefused) {
  const u32 a = env.Alloc(sizeof(CollisionBody));
  g.At<CollisionBody>(a).flags = body::kTakesContacts;
  g.At<CollisionBody>(a).category_mask = ~0u;
  // The first side's surface is supplied, which leaves the second side's lookup, run for real
  // here, to decide the outcome.
  env.FakeAt(AddressOf(guest::world::routine::ContactReportResolveObject)).Returns(env.Alloc(sizeof(collision::Surface)));
  // No surface is found by key. That alone does not refuse a static contact, as the acceptance at
  // the end shows.
  env.FakeAt(AddressOf(guest::world::routine::ObjectHandleFindMember)).Returns(0);
  const u32 pair = env.Alloc(sizeof(PairNode));
  g.At<PairNode>(pair).first = a;
  g.At<PairNode>(pair).key_word24 = owner;
  g.At<PairNode>(pair).key_word28 = other_shape;
  EXPECT_EQ(env.Call<u32>(kShouldCollide, pair) & 0xFF, 0u);
  // Changing just the surface object to the Class556 shape turns the refusal into an acceptance,
  // so the shape's type was the cause.
  g.At<PairNode>(pair).key_word28 = tree_shape;
  EXPECT_EQ(env.Call<u32>(kShouldCollide, pair) & 0xFF, 1u);
}

}  // namespace
}  // namespace corvale::guest::render::collision
