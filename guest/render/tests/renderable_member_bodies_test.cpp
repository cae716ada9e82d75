// The object-model bodies of the renderable classes: constructors, the
// embedded member's visit, destructors, member copies and the 48-byte entry
// array, the matrix setter and the array-count check.
#include <cstring>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/tests/node_class_fixture.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

namespace rr = guest::render::routine;
using testing::FakeFunction;
using testing::kFill;

// Guest addresses of bodies that the tests call directly; the other routines are reached through
// AddressOf.
constexpr u32 kClass13Construct = 0x82134E60, kClass546Construct = 0x821379E8, kVisitEmbedded = 0x82134F30;
constexpr u32 kArrayQuadDestroy = 0x82134E08, kSpatialLeafDestroy = 0x82135950, kEntryOwnerBody = 0x82136CB0;
constexpr u32 kClass97CopyFrom = 0x82136288, kClass409CopyFrom = 0x82136C60, kClass633CopyFrom = 0x82135330;
constexpr u32 kClass546CopyFrom = 0x82137EC8, kSetMatrix = 0x82138E68, kSyncCounts = 0x82138D40;

class RenderableBodiesTest : public testing::NodeClassFixture {
 protected:
  void SetUp() override {
    NodeClassFixture::SetUp();
    Note(AddressOf(guest::core::routine::ManagedObjectConstruct), "managed", 2);
    Note(AddressOf(guest::core::routine::ManagedObjectCopyFrom), "managed copy", 2);
  }
  void ExpectCopied(u32 destination, u32 source, u32 before, u32 size, const std::vector<std::pair<u32, u32>>& ranges,
                    const char* what) {
    // One flag per byte, set for the half-open ranges: {96, 97} is the single byte 96. Flagged
    // bytes must equal the source and the rest must equal before, which has to be a separate
    // buffer with the destination's original contents. A byte copied by mistake therefore fails as
    // surely as one left out.
    std::vector<bool> copied(size, false);
    for (const auto& [from, to] : ranges) {
      for (u32 k = from; k < to; ++k) copied[k] = true;
    }
    for (u32 k = 0; k < size; ++k) {
      // A failed ASSERT ends this helper and not the calling test, so each call reports at most
      // one wrong byte.
      ASSERT_EQ(g.Read<u8>(destination + k), g.Read<u8>((copied[k] ? source : before) + k)) << what << " +" << k;
    }
  }
};

TEST_F(RenderableBodiesTest, ConstructionTables) {
  const u32 c13 = Filled(116);
  EXPECT_EQ(env.Call<u32>(kClass13Construct, c13, 0x1313u), c13);
  EXPECT_EQ(g.Read<u32>(c13), guest::render::title::kClass13Vtable);
  EXPECT_EQ(g.Read<u32>(c13 + 88), guest::render::title::kClass13MemberVtable);
  // The embedded member starts at +88 with its own table, and its second word points back to the
  // object that holds it.
  EXPECT_EQ(g.Read<u32>(c13 + 92), c13);
  for (const u32 at : {96u, 100u, 104u, 112u}) EXPECT_EQ(g.Read<u32>(c13 + at), 0u) << at;
  EXPECT_EQ(g.Read<u8>(c13 + 108), 0);
  ExpectFill(c13, 4, 88, kFill, "Class13 base");
  // The zero at +108 is stored as one byte, so the three bytes up to +112 keep the fill.
  ExpectFill(c13, 109, 112, kFill, "Class13 +109");

  const u32 c546 = Filled(112);
  EXPECT_EQ(env.Call<u32>(kClass546Construct, c546, 0x0546u), c546);
  EXPECT_EQ(g.Read<u32>(c546), guest::render::title::kClass546Vtable);
  for (u32 at = 88; at < 112; at += 4) EXPECT_EQ(g.Read<u32>(c546 + at), 0u) << at;
  ExpectFill(c546, 4, 88, kFill, "Class546 base");
  EXPECT_EQ(journal, (std::vector<std::string>{Line("managed", {c13, 0x1313}), Line("managed", {c546, 0x0546})}));
}

// The object's own visit comes first in each case. After that the embedded member at +88 is either
// reported through the callback or entered through its own visit, but not both.
TEST_F(RenderableBodiesTest, EmbeddedMemberIsReportedWhenMarkedAndEnteredOtherwise) {
  Note(AddressOf(guest::core::routine::InvokeCallbackAndFlag), "self", 5);
  FakeFunction& callback = env.AddFake("callback");
  callback.Does([this](PPCContext& c, u8*) { NoteCall(c, "callback", 3); });
  FakeFunction& visit = env.AddFake("member visit");
  visit.Does([this](PPCContext& c, u8*) { NoteCall(c, "member", 6); });
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});  // r3 kept: a SharedBase
  const u32 member_table = env.Alloc(4 * 12);
  // Offset 44 is slot 11, hence a table of 12 words.
  g.Write<u32>(member_table + 44, visit.address());
  struct Case {
    u32 flags, mask, callback;
    bool reported, entered;
  };
  // The member counts as marked when its flags and the mask share a bit: 0x00300000 and 0x00100000
  // do. With mask 0x000FFFFF, or with flags of 0, nothing is shared and the member is entered.
  const Case cases[] = {
      {0x00300000, 0x00100000, 1, true, false},
      {0x00300000, 0x00100000, 0, false, false},  // marked, no callback: nothing further
      {0x00300000, 0x000FFFFF, 1, false, true},   // low bits are no category
      {0x00000000, 0xFFF00000, 1, false, true},
  };
  for (const Case& c : cases) {
    journal.clear();
    const u32 object = env.Alloc(116);
    g.Write<u32>(object + 88, member_table);
    g.Write<u32>(object + 88 + 56, c.flags);
    const u32 cb = c.callback != 0 ? callback.address() : 0;
    env.Call(kVisitEmbedded, object, c.mask, 0x7A7Au, cb, 0x5151u, 0x6161u);
    std::vector<std::string> expected{Line("self", {object, c.mask, 0x7A7A, cb, 0x5151})};
    if (c.reported) expected.push_back(Line("callback", {object, object + 88, 0x5151}));
    // The third argument changes on the way down: the object was visited with 0x7A7A there, while
    // the member receives the object's address.
    if (c.entered) expected.push_back(Line("member", {object + 88, c.mask, object, cb, 0x5151, 0x6161}));
    EXPECT_EQ(journal, expected) << c.flags << " " << c.mask;
  }
}

TEST_F(RenderableBodiesTest, DestructorsRunTheirBodiesAndFreeWithBitZero) {
  Note(AddressOf(guest::core::routine::FreeCountedArray), "free array");
  Note(AddressOf(guest::input::routine::ArrayTripleDestroy), "triple");
  Note(AddressOf(guest::objects::routine::ObjectFree), "object free");
  Note(AddressOf(guest::effects::routine::SpatialNodeDestroyBody), "node body");
  Note(AddressOf(guest::core::routine::FreeToOwningHeap), "free");
  Note(AddressOf(guest::input::routine::ReleaseMarkRing), "entry", 2);
  // Flag 0 runs the body alone and flag 1 adds the free, which must come last because the body
  // still works on the object. The two classes give their memory back through different routines.
  for (const u32 flags : {0u, 1u}) {
    journal.clear();
    const u32 quad = Filled(32);
    EXPECT_EQ(env.Call<u32>(kArrayQuadDestroy, quad, flags), quad);
    std::vector<std::string> expected{Line("free array", {quad + 24}), Line("triple", {quad})};
    if (flags != 0) expected.push_back(Line("object free", {quad}));
    EXPECT_EQ(journal, expected);

    journal.clear();
    const u32 leaf = Filled(256);
    EXPECT_EQ(env.Call<u32>(kSpatialLeafDestroy, leaf, flags), leaf);
    expected = {Line("node body", {leaf})};
    if (flags != 0) expected.push_back(Line("free", {leaf}));
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(g.Read<u32>(leaf), guest::render::title::kSpatialNodeMidVtable);  // the body is faked
  }
  journal.clear();
  const u32 owner = Filled(272);
  const u32 entries = Array(2, 12);
  g.Write<u32>(owner + 256, entries);
  EXPECT_EQ(env.Call<u32>(kEntryOwnerBody, owner), owner);
  // Each entry is released with its owner while the array still exists, in ascending order and 12
  // bytes apart. The array's storage goes next and the node body last.
  EXPECT_EQ(journal, (std::vector<std::string>{Line("entry", {owner, entries}), Line("entry", {owner, entries + 12}),
                                               Line("free array", {owner + 256}), Line("node body", {owner})}));
  EXPECT_EQ(g.Read<u32>(owner), guest::render::title::kAttachedNodeVtable);
}

TEST_F(RenderableBodiesTest, SpatialNodeCopyCarriesTheBaseLayout) {
  Note(AddressOf(rr::PlacementRecordCopyFrom), "sub record", 2);
  const u32 source = Patterned(256, 3), destination = Patterned(256, 101), before = Patterned(256, 101);
  env.Call(AddressOf(rr::SpatialNodeCopyMembers), destination, source);
  EXPECT_EQ(journal, std::vector<std::string>{Line("sub record", {destination + 16, source + 16})});
  ExpectCopied(destination, source, before, 256, {{128, 212}, {224, 252}}, "base layout");
  const u32 self = Patterned(256, 9), same = Patterned(256, 9);
  env.Call(AddressOf(rr::SpatialNodeCopyMembers), self, self);
  ExpectBytes(self, same, 0, 256, "onto itself");
}

// Most of each object is copied by the noted callees, which leaves one byte at +96 for Class97 and
// one word at +260 for Class409. The journal is not cleared in between, so it lists the calls of
// both copies in sequence.
TEST_F(RenderableBodiesTest, CopiesOfTheClassesThatEmbedTheBaseLayout) {
  Note(AddressOf(rr::SpatialNodeCopyMembers), "base", 2);
  Note(AddressOf(guest::core::routine::CloneOwnedPtrArray), "clone", 2);
  Note(AddressOf(guest::input::routine::Array12Assign), "array12", 2);
  const u32 s97 = Patterned(368, 3), d97 = Patterned(368, 101), b97 = Patterned(368, 101);
  EXPECT_EQ(env.Call<u32>(kClass97CopyFrom, d97, s97), d97);
  ExpectCopied(d97, s97, b97, 368, {{96, 97}}, "Class97");
  const u32 s409 = Patterned(272, 3), d409 = Patterned(272, 101), b409 = Patterned(272, 101);
  EXPECT_EQ(env.Call<u32>(kClass409CopyFrom, d409, s409), d409);
  ExpectCopied(d409, s409, b409, 272, {{260, 264}}, "Class409");
  EXPECT_EQ(journal, (std::vector<std::string>{Line("managed copy", {d97, s97}), Line("clone", {d97 + 88, s97 + 88}),
                                               Line("base", {d97 + 112, s97 + 112}), Line("base", {d409, s409}),
                                               Line("array12", {d409 + 256, s409 + 256})}));
}

TEST_F(RenderableBodiesTest, Class633CopyCarriesEveryListedField) {
  Note(AddressOf(guest::effects::routine::CopyManagedObjectWithArray), "base", 2);
  Note(AddressOf(guest::input::routine::FloatArrayAssign), "floats", 2);
  Note(AddressOf(guest::script::routine::PointerArrayAssign), "pointers", 2);
  const u32 source = Patterned(528, 3), destination = Patterned(528, 101), before = Patterned(528, 101);
  EXPECT_EQ(env.Call<u32>(kClass633CopyFrom, destination, source), destination);
  EXPECT_EQ(journal, (std::vector<std::string>{Line("base", {destination, source}),
                                               Line("floats", {destination + 104, source + 104}),
                                               Line("pointers", {destination + 108, source + 108})}));
  ExpectCopied(destination, source, before, 528, {{100, 104}, {112, 528}}, "Class633");
}

class Entry48Test : public RenderableBodiesTest {
 protected:
  void SetUp() override {
    RenderableBodiesTest::SetUp();
    // Clears the array pointer as well as logging the call. That zero is what the destination is
    // left with if the following allocation fails.
    env.FakeAt(AddressOf(guest::world::routine::FreeAlignedCountedArray)).Does([this](PPCContext& c, u8* b) {
      NoteCall(c, "release", 1);
      Guest(c, b).Write<u32>(c.r3.u32, 0);
    });
    env.FakeAt(AddressOf(guest::world::routine::AllocateArray48)).Does([this](PPCContext& c, u8*) {
      NoteCall(c, "allocate", 2);
      c.r3.u64 = allocation_fails ? 0 : Entries(c.r4.u32, 0xEE);
    });
  }
  // Builds an array of 48-byte entries with its count in the word before the data, and returns the
  // data address. The same count and seed give the same contents, so a second call serves as the
  // reference for the first.
  u32 Entries(u32 count, u8 seed) {
    const u32 data = Patterned(4 + 48 * count, seed) + 4;
    g.Write<u32>(data - 4, count);
    return data;
  }
  bool allocation_fails = false;
};

// With equal counts the assign reuses the destination's array: nothing is released or allocated
// and the pointer stays the same. Copying an array onto itself must leave its 3 x 48 = 144 bytes
// as they were.
TEST_F(Entry48Test, EqualCountsCopyInPlaceAndKeepBytesFourToFifteen) {
  const u32 from = Entries(3, 3), to = Entries(3, 101), before = Entries(3, 101);
  const u32 source = env.Alloc(4), destination = env.Alloc(4);
  g.Write<u32>(source, from);
  g.Write<u32>(destination, to);
  env.Call(AddressOf(rr::Entry48ArrayAssign), destination, source);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(g.Read<u32>(destination), to);
  for (u32 k = 0; k < 3; ++k) {
    ExpectCopied(to + 48 * k, from + 48 * k, before + 48 * k, 48, {{0, 4}, {16, 48}}, "entry");
  }
  env.Call(AddressOf(rr::Entry48ArrayAssign), source, source);  // onto itself
  ExpectBytes(from, Entries(3, 3), 0, 144, "onto itself");
}

// The old array of five goes before the new one of two is requested. The old entries are therefore
// already lost when the allocation fails.
TEST_F(Entry48Test, OtherCountsReleaseFirstThenCopyIntoTheNewArray) {
  const u32 from = Entries(2, 3), to = Entries(5, 101);
  const u32 source = env.Alloc(4), destination = env.Alloc(4);
  g.Write<u32>(source, from);
  g.Write<u32>(destination, to);
  env.Call(AddressOf(rr::Entry48ArrayAssign), destination, source);
  EXPECT_EQ(journal, (std::vector<std::string>{Line("release", {destination}), Line("allocate", {destination, 2})}));
  const u32 fresh = g.Read<u32>(destination);
  ASSERT_NE(fresh, to);
  for (u32 k = 0; k < 2; ++k) {
    // Bytes 4 to 15 are left out of the comparison, because the copy skips them and they hold
    // whatever the new array came with.
    ExpectBytes(fresh + 48 * k, from + 48 * k, 0, 4, "halfwords");
    ExpectBytes(fresh + 48 * k, from + 48 * k, 16, 48, "vectors");
  }
  // A failed allocation leaves the destination empty.
  allocation_fails = true;
  g.Write<u32>(destination, to);
  env.Call(AddressOf(rr::Entry48ArrayAssign), destination, source);
  EXPECT_EQ(g.Read<u32>(destination), 0u);
}

// The entry array and the two pointer arrays are assigned by their own routines, so the words at
// +88, +92 and +96 must not change here. The three words from +100 are copied directly.
TEST_F(Entry48Test, Class546CopyAssignsItsArraysAndWords) {
  Note(AddressOf(rr::Entry48ArrayAssign), "entries", 2);
  Note(AddressOf(guest::script::routine::PointerArrayAssign), "pointers", 2);
  const u32 source = Patterned(112, 3), destination = Patterned(112, 101), before = Patterned(112, 101);
  EXPECT_EQ(env.Call<u32>(kClass546CopyFrom, destination, source), destination);
  EXPECT_EQ(journal, (std::vector<std::string>{Line("managed copy", {destination, source}),
                                               Line("entries", {destination + 88, source + 88}),
                                               Line("pointers", {destination + 92, source + 92}),
                                               Line("pointers", {destination + 96, source + 96})}));
  ExpectCopied(destination, source, before, 112, {{100, 112}}, "Class546");
}

TEST_F(RenderableBodiesTest, MatrixSetterAndArrayCountCheck) {
  Note(AddressOf(guest::input::routine::UpdateRecordAttachment), "attach", 2);
  Note(AddressOf(guest::effects::routine::AssignMemberHandles), "handles");
  const u32 matrix = Patterned(64, 3);
  for (const u32 owner : {0u, 0x4000u}) {
    journal.clear();
    const u32 object = Patterned(128, 101), before = Patterned(128, 101);
    g.Write<u32>(object + 32, owner);
    g.Write<u32>(before + 32, owner);
    env.Call(kSetMatrix, object, matrix);
    // The 64 matrix bytes land at +48 in the object. ExpectCopied uses one offset for both sides,
    // so the source is passed as matrix - 48: offset 48 then reads the first matrix byte, and
    // nothing before the matrix is read.
    ExpectCopied(object, matrix - 48, before, 128, {{48, 112}}, "matrix rows");
    EXPECT_EQ(journal, owner != 0 ? std::vector<std::string>{Line("attach", {owner, object})} : std::vector<std::string>{});
  }
  journal.clear();
  const u32 list = env.Alloc(112);
  g.Write<u32>(list + 88, Array(2, 4));
  g.Write<u32>(list + 100, Array(2, 4));
  env.Call(kSyncCounts, list);
  EXPECT_TRUE(journal.empty());
  // Now the array at +88 holds two elements and the one at +100 holds one, and the mismatch
  // triggers a single call. With equal counts the check did nothing.
  g.Write<u32>(list + 100, Array(1, 4));
  env.Call(kSyncCounts, list);
  EXPECT_EQ(journal, std::vector<std::string>{Line("handles", {list})});
}

}  // namespace
}  // namespace corvale::guest::render
