// Lifetimes of the collision classes, each called through its guest address,
// over the real type registry and with fakes at the routines they call.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {
namespace {

using core::TypeDescriptor;

// Fixture for tests that call the classes' routines by guest address and compare the journal, the
// calls logged in order, with the lines expected.
class CollisionClassLifetimesTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override { F(0x822DDE20); }  // the C runtime's at-exit registration
  u32 TypeCount() { return g.Read<u32>(guest::core::title::kTypeCount); }
  const TypeDescriptor& Type(u32 d) { return g.At<TypeDescriptor>(d); }
};

// Class551's constructor and copy are what the shape classes below build on, so these two
// addresses also serve as the journal keys for the base step.
constexpr u32 kShapeBase = AddressOf(guest::objects::routine::Class551Construct);
constexpr u32 kShapeCopy = AddressOf(guest::objects::routine::Class551CopyFrom);

TEST_F(CollisionClassLifetimesTest, GettersRegisterOnceUnderTheirParents) {
  struct Case {
    u32 getter, cache, parent, id, creator, name, sort;
  };
  const Case cases[] = {
      {0x820C23B0, 0x824BD2F0, AddressOf(guest::objects::routine::Class551GetType), 552, 0x820C2340, 0x82003D7C, 0x82003D70},
      {0x820CC4D0, 0x824BACC4, AddressOf(guest::objects::routine::Class573GetType), 575, 0x820CC450, 0x8200411C, 0x820040FC},
  };
  for (const Case& c : cases) {
    // The parent's getter runs before the count is taken. If it registers the parent on first use,
    // that addition must not fall inside the difference of one checked below.
    const u32 parent = env.Call<u32>(c.parent);
    ASSERT_NE(parent, 0u);
    const u32 count = TypeCount();
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u);
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    // Counted after two calls of the getter, so a second registration would show as count + 2.
    EXPECT_EQ(TypeCount(), count + 1) << Hex(c.getter);
    EXPECT_EQ(g.Read<u32>(c.cache), type);
    const TypeDescriptor& t = Type(type);
    // The expected list follows the descriptor's order here, not that of Case, where the creator
    // stands before the name.
    EXPECT_EQ((std::vector<u32>{t.id, t.name, t.sort_text, t.creator, t.parent}),
              (std::vector<u32>{c.id, c.name, c.sort, c.creator, parent}))
        << Hex(c.getter);
  }
}

TEST_F(CollisionClassLifetimesTest, CreatorsAndConstructors) {
  // The zero constant is deliberately given the bits of 0.125. A field loaded from it then reads
  // 0x3E000000, while a field stored as a plain zero reads 0; the Class542 check at the end
  // depends on that difference.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x3E000000);
  env.PutTitle<u32>(guest::core::title::kFloatOne, 0x3F800000);
  // Class552: the shape base, then its table.
  {
    const u32 block = env.Alloc(208);
    // This tracking is also relied on by the shape constructors further down, which expect a base
    // line without tracking the routine again.
    Track(kShapeBase, 2);
    EXPECT_EQ(env.Call<u32>(0x820C2340u, Heap(block), 0x0E0Eu), block);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 208, 16, 0, 0}), Line(kShapeBase, {block, 0x0E0E})}));
    EXPECT_EQ(g.Read<u32>(block), guest::core::title::kSphereVtable);
    journal.clear();
    // With Heap(0) the allocation yields no block. The creator must return 0, and the single
    // journal line is the allocation itself, so the base constructor never ran on a null address.
    EXPECT_EQ(env.Call<u32>(0x820C2340u, Heap(0), 0x0E0Eu), 0u);
    EXPECT_EQ(journal.size(), 1u) << "a failing arena constructs nothing";
  }
  // Class575: 52 bytes of fields.
  {
    journal.clear();
    const u32 block = env.Alloc(64);
    // The fill makes untouched memory recognisable, so each zero read back below must have been
    // written by the creator.
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
    EXPECT_EQ(env.Call<u32>(0x820CC450u, Heap(block), 0x0E0Eu), block);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 52, 4, 0, 0})}));
    EXPECT_EQ(g.Read<u32>(block), 0x82002418u);
    EXPECT_EQ(g.Read<u32>(block + 4), 0x0E0Eu);
    EXPECT_EQ(g.Read<u8>(block + 8), 0u);
    // Byte 9 keeps the fill, which shows that the field at 8 is stored as one byte and not as a
    // word.
    EXPECT_EQ(g.Read<u8>(block + 9), 0xEEu);
    EXPECT_EQ(g.Read<u32>(block + 44), 0u);
    EXPECT_EQ(g.Read<u32>(block + 48), 0u);
    // The first word past the 52 allocated bytes must survive, or the creator would be writing
    // beyond its block.
    EXPECT_EQ(g.Read<u32>(block + 52), 0xEEEEEEEEu);
    const u32 untouched = env.Alloc(64);
    EXPECT_EQ(env.Call<u32>(0x820CC450u, Heap(0), 0x0E0Eu), 0u);
    EXPECT_EQ(g.Read<u32>(untouched), 0u);
  }
  // The shapes' constructors: the base, the table, unit floats, no owned object.
  for (const auto& [constructor, vtable] : {std::pair{0x820CACE8u, guest::world::title::kClass555Vtable},
                                            std::pair{0x820CBE80u, guest::world::title::kSphereChainVtable}}) {
    journal.clear();
    const u32 object = env.Alloc(288);
    // Only the owned-object slot needs a fill, because its expected value, 0, could otherwise pass
    // without any store.
    g.Write<u32>(object + 216, 0xEEEEEEEE);
    EXPECT_EQ(env.Call<u32>(constructor, object, 0x0E0Eu), object);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kShapeBase, {object, 0x0E0E})}));
    EXPECT_EQ((std::vector<u32>{g.Read<u32>(object), g.Read<u32>(object + 208), g.Read<u32>(object + 212), g.Read<u32>(object + 216)}),
              (std::vector<u32>{vtable, 0x3F800000, 0x3F800000, 0}))
        << Hex(constructor);
  }
  // Class542.
  journal.clear();
  const u32 object = env.Alloc(272);
  for (u32 i = 0; i < 272; i += 4) g.Write<u32>(object + i, 0xEEEEEEEE);
  Track(AddressOf(guest::core::routine::ManagedObjectConstruct), 2);
  EXPECT_EQ(env.Call<u32>(0x820CCE28u, object, 0x0E0Eu), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::core::routine::ManagedObjectConstruct), {object, 0x0E0E})}));
  // Offsets 240 and 244 come from the title's zero constant, 248 and 252 are plain zeros, and 256
  // is a single byte set to 1 with the fill still intact at 257.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(object), g.Read<u32>(object + 240), g.Read<u32>(object + 244), g.Read<u32>(object + 248),
                              g.Read<u32>(object + 252), g.Read<u8>(object + 256), g.Read<u8>(object + 257)}),
            (std::vector<u32>{0x820022E0, 0x3E000000, 0x3E000000, 0, 0, 1, 0xEE}));
}

TEST_F(CollisionClassLifetimesTest, DeletingDestructorsRunTheirBodyAndFreeOnBitZeroOnly) {
  // A vtable of 0 marks a destructor that leaves the object's first word alone before it calls the
  // body.
  struct Case {
    u32 destructor, vtable, body, free;
  };
  const Case cases[] = {
      {0x820CCE90, 0x820022E0, AddressOf(guest::core::routine::ManagedObjectDestroy), AddressOf(guest::objects::routine::ObjectFree)},
      {0x820CB390, 0, AddressOf(guest::objects::routine::OwnedObjectHolderDestroy), AddressOf(guest::objects::routine::ObjectFree)},
      {0x820CCC70, 0, AddressOf(guest::objects::routine::OwnedArrayHolderDestroyBody), AddressOf(guest::core::routine::FreeToOwningHeap)},
  };
  for (const Case& c : cases) {
    // Values 2 and 3 show that bit one has no effect: 2 runs the body only, as 0 does, and 3 also
    // frees, as 1 does.
    for (const u32 flags : {0u, 1u, 2u, 3u}) {
      journal.clear();
      const u32 object = env.Alloc(32);
      g.Write<u32>(object, 0x11111111);
      // The fake body logs the object's first word as it stands during the call, so a destructor
      // that stored its table only afterwards would be caught.
      F(c.body).Does([&, object](PPCContext& x, u8*) { journal.push_back(Line(c.body, {x.r3.u32, g.Read<u32>(object)})); });
      Track(c.free, 1);
      EXPECT_EQ(env.Call<u32>(c.destructor, object, flags), object);
      std::vector<std::string> expected{Line(c.body, {object, c.vtable != 0 ? c.vtable : 0x11111111})};
      if (flags & 1) expected.push_back(Line(c.free, {object}));
      EXPECT_EQ(journal, expected) << Hex(c.destructor) << " flags " << flags;
    }
  }
}

TEST_F(CollisionClassLifetimesTest, TheSphereChainCopiesItsFieldsAndAllFourSpheres) {
  const u32 object = env.Alloc(320), source = env.Alloc(320);
  for (u32 i = 0; i < 320; i += 4) {
    // Each source word differs from the others, so a word copied to the wrong offset cannot match
    // by chance.
    g.Write<u32>(source + i, 0x01000000 + i);
    g.Write<u32>(object + i, 0xEEEEEEEE);
  }
  g.Write<s32>(source + 216, 1);  // one sphere counted; all four copied
  Track(kShapeCopy, 2);
  EXPECT_EQ(env.Call<u32>(0x820CBED0u, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kShapeCopy, {object, source})}));
  for (u32 i = 0; i < 320; i += 4) {
    // Copied are the three words at 208, 212 and 216, then 64 bytes from 224, four spheres of 16
    // bytes. A copy that obeyed the count of 1 would stop at 240. The word at 220 and everything
    // from 288 on stay as they were, and so do the first 208 bytes, which belong to the tracked
    // base copy.
    const bool copied = (i >= 208 && i <= 216) || (i >= 224 && i < 288);
    EXPECT_EQ(g.Read<u32>(object + i), copied ? g.Read<u32>(source + i) : 0xEEEEEEEEu) << i;
  }
}

// Owned objects of Class555: slot 1 clones (into the heap given), slot 9
// deletes; every deletion and clone is counted.
class Class555OwnedTest : public CollisionClassLifetimesTest {
 protected:
  void SetUp() override {
    CollisionClassLifetimesTest::SetUp();
    table = env.Alloc(64);
    // Table entries are four bytes wide, so slot 1 lies at offset 4 and slot 9 at 36. The fake
    // clone returns a fresh owned object and records its three arguments beside it.
    g.Write<u32>(table + 4, F(0x82381600).Does([this](PPCContext& c, u8*) {
      const u32 copy = Owned();
      clones.push_back({c.r3.u32, c.r4.u32, c.r5.u32, copy});
      c.r3.u64 = copy;
    }).address());
    g.Write<u32>(table + 36, F(0x82381610).Does([this](PPCContext& c, u8*) {
      ++deleted[c.r3.u32];
      EXPECT_EQ(c.r4.u32, 1u) << "deleted with its memory";
    }).address());
    // The fake heap carries the low 16 bits of the pointer asked about: one ending in 1230 gives
    // 0x4EA71230. A test can thus tell which object's heap was looked up.
    F(AddressOf(guest::core::routine::FindHeapForPointer)).Does([](PPCContext& c, u8*) { c.r3.u64 = 0x4EA70000 | (c.r3.u32 & 0xFFFF); });
    Track(kShapeCopy, 2);
  }
  u32 Owned() {
    const u32 o = env.Alloc(16);
    g.Write<u32>(o, table);
    return o;
  }
  u32 Shape(u32 owned) {
    const u32 s = env.Alloc(224);
    g.Write<u32>(s + 208, 0x3F000000);
    g.Write<u32>(s + 212, 0x3F400000);
    g.Write<u32>(s + 216, owned);
    return s;
  }
  struct Clone {
    u32 of, heap, owner, copy;
  };
  u32 table = 0;
  std::vector<Clone> clones;
  // Counts per object rather than a set, so a double deletion shows as 2.
  std::map<u32, int> deleted;
};

TEST_F(Class555OwnedTest, ACopyClonesTheOwnedObjectSoThatEachIsDeletedOnce) {
  const u32 mine = Owned(), theirs = Owned();
  const u32 a = Shape(mine), b = Shape(theirs);
  // Differs from the 0x3F000000 that Shape writes, so finding it in the destination proves the
  // field was copied.
  g.Write<u32>(b + 208, 0x40000000);
  EXPECT_EQ(env.Call<u32>(0x820CAD38u, a, b), a);
  EXPECT_EQ(g.Read<u32>(a + 208), 0x40000000u);
  ASSERT_EQ(clones.size(), 1u);
  EXPECT_EQ(clones[0].of, theirs);
  EXPECT_EQ(clones[0].heap, 0x4EA70000 | (a & 0xFFFF)) << "in the destination's heap";
  EXPECT_EQ(clones[0].owner, a);
  EXPECT_EQ(g.Read<u32>(a + 216), clones[0].copy);
  // The copy deletes the destination's former object once and leaves the source's object alone,
  // since b still owns it.
  EXPECT_EQ(deleted, (std::map<u32, int>{{mine, 1}}));
  // Both destroyed: each owned object goes once.
  env.Call(0x820CAD90u, a);
  env.Call(0x820CAD90u, b);
  // Had the copy shared the pointer instead of cloning, theirs would be counted twice here and no
  // clone would appear.
  EXPECT_EQ(deleted, (std::map<u32, int>{{mine, 1}, {theirs, 1}, {clones[0].copy, 1}}));
  for (const u32 s : {a, b}) {
    EXPECT_EQ(g.Read<u32>(s + 216), 0u);
    EXPECT_EQ(g.Read<u32>(s), guest::core::title::kRootVtable);
  }
}

TEST_F(Class555OwnedTest, EmptySlotsCopyAndDestroyWithoutCalls) {
  const u32 a = Shape(0), b = Shape(0);
  env.Call(0x820CAD38u, a, b);
  EXPECT_EQ(g.Read<u32>(a + 216), 0u);
  const u32 owned = Owned(), c = Shape(owned);
  // Source and destination are the same, so deleting the old object before cloning would destroy
  // the very object to be cloned. The empty logs below show that neither happens.
  env.Call(0x820CAD38u, c, c);
  EXPECT_EQ(g.Read<u32>(c + 216), owned) << "a copy onto itself keeps its object";
  env.Call(0x820CAD90u, a);
  EXPECT_TRUE(clones.empty());
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(g.Read<u32>(a), guest::core::title::kRootVtable);
}

}  // namespace
}  // namespace corvale::guest::world
