// The copy virtuals (same class, derived class, another class), type thunks,
// link-class creators and getters, accessors with the clamped setter and the
// bounded list item, deleting destructors and the destructor bodies.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input {
namespace {

// Runs copy, type, accessor and destructor routines by address on objects filled with known bytes,
// then checks memory and the journal of calls they made. Callees are replaced by tracked fakes, so
// a test sees which routine was called, with what arguments and in what order, without the
// callee's own effects. These three vtable addresses serve as class marks: the fake cast accepts
// the own and derived ones and refuses the third.
constexpr u32 kOwnVtable = 0x82310000, kDerivedVtable = 0x82310100, kOtherVtable = 0x82310200;
// Large enough for the highest field the copy table names, the 16 bytes at +208, with room behind
// it to show stray writes.
constexpr u32 kObjectSize = 256;
constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);
constexpr u32 kFreeCountedArray = AddressOf(guest::core::routine::FreeCountedArray);
constexpr u32 kManagedObjectDestroy = AddressOf(guest::core::routine::ManagedObjectDestroy);

// Supplies patterned objects, whole-object snapshots and a fake checked cast on top of the class
// test's journal and fakes.
class CopyVirtualsTest : public guest::testing::ClassRowTest {
 protected:
  // An object of `size` bytes with a distinct byte pattern and a vtable.
  u32 Object(u32 vtable, u8 seed) {
    const u32 object = env.Alloc(kObjectSize);
    // Starts after the vtable word. Two objects with different seeds differ by the same amount at
    // each offset, so no copied byte can go unnoticed: with seeds 0x11 and 0x5A, the byte at +8 is
    // 0x49 in one and 0x92 in the other.
    for (u32 i = 4; i < kObjectSize; ++i) g.Write<u8>(object + i, static_cast<u8>(seed + 7 * i));
    g.Write<u32>(object, vtable);
    return object;
  }
  // Takes the vtable word as well, so a comparison of snapshots also catches a copy that
  // overwrites the target's class.
  std::vector<u8> Bytes(u32 object) {
    std::vector<u8> out;
    for (u32 i = 0; i < kObjectSize; ++i) out.push_back(g.Read<u8>(object + i));
    return out;
  }
  // A checked cast that accepts objects of the class and of a derived class.
  void Cast(u32 at) {
    F(at).Does([this](PPCContext& c, u8*) {
      // A null pointer is turned into vtable 0 without a read, and so gives a null result like an
      // object of a foreign class.
      const u32 vtable = c.r3.u32 != 0 ? g.Read<u32>(c.r3.u32) : 0;
      c.r3.u64 = vtable == kOwnVtable || vtable == kDerivedVtable ? c.r3.u32 : 0;
    });
  }
};

struct CopyCase {
  // A base of 0 means the class calls no base copy, and the journal must then stay empty.
  u32 copy, cast, base;
  std::vector<std::pair<u32, u32>> fields;  // offset, width
};

TEST_F(CopyVirtualsTest, CopyVirtualsCopyTheirFieldsFromTheClassAndNothingFromAnother) {
  const std::vector<CopyCase> cases = {
      {0x82112540, 0x8210AC68, 0, {{8, 4}, {12, 1}, {16, 16}, {32, 4}, {36, 4}, {40, 4}}},  // Class443
      {0x821125B0, 0x8210ACB8, 0x820A3DD0, {}},                                            // Class442
      {0x82113DF0, 0x8210B200, 0x820A8DC0, {{208, 16}}},                                   // Class553
      {0x82113F58, 0x8210B250, 0x820A8DC0, {{208, 4}, {212, 4}}},                          // Class554
      {0x821141D8, 0x8210B2A0, 0x820C6230, {}},                                            // Class557
      {0x82114220, 0x8210B2F0, 0x820CBED0, {}},                                            // Class475
      {0x82114D30, 0x8210B340, 0x820CAD38, {}},                                            // Class555
      {0x82115998, 0x8210B390, 0, {{8, 24}}},                                              // Class570
      {0x82115A18, 0x8210B3E0, 0, {{8, 40}}},                                              // Class613
      {0x821160A8, 0x8210B430, 0x820CB4A8, {{28, 4}}},                                     // Class561
      {0x82116278, 0x8210B480, 0, {{8, 48}}},                                              // ClassAE393073
      {0x821186A8, 0x8210B4D0, 0x820D3158, {}},                                            // Class76090933
      {0x821186F0, 0x8210B520, 0x820DEF60, {}},                                            // Class642
      {0x82118738, 0x8210B570, 0x820A0730, {{112, 1}}},                                    // Class12
      {0x82118790, 0x8210B5C0, 0x820D33A8, {}},                                            // Class4240F7C5
      {0x82118AD0, 0x8210B610, 0x820D81D0, {}},                                            // Class636
      {0x8211A140, 0x8210B660, 0x820D65D8, {}},                                            // Class467
      {0x8211A280, 0x8210B6B0, 0x820D6CD0, {}},                                            // Class53
      {0x8211A478, 0x8210B700, 0x820DEB70, {}},                                            // Class640
      {0x8211ACC8, 0x8210B750, 0x820DBEC8, {}},                                            // Class631
      {0x8211AD10, 0x8210B7A0, 0x820DC5D8, {}},                                            // Class73CEB6A4
      {0x8211B830, 0x8210B7F0, 0x820DB6E0, {}},                                            // Class49
      {0x8211C898, 0x8210B840, 0x820A0730, {{112, 1}}},                                    // Class644
      {0x8211CBA8, 0x8210B890, 0x820A0730, {{108, 4}}},                                    // Class313
      {0x8211CC00, 0x82198A10, 0x820A0730, {{108, 8}}},                                    // Class85D09245
      {0x82121260, 0x8210B8E0, 0x820DF560, {}},                                            // Class643
  };
  for (const CopyCase& c : cases) {
    Cast(c.cast);
    // The base copy is a fake that moves no bytes, so the fields listed for a case are the ones
    // the class copies by itself.
    if (c.base != 0) Track(c.base, 2);
    for (const u32 vtable : {kOwnVtable, kDerivedVtable, kOtherVtable}) {
      const std::string what = Hex(c.copy) + " from " + Hex(vtable);
      const u32 object = Object(kOwnVtable, 0x11), source = Object(vtable, 0x5A);
      const std::vector<u8> before = Bytes(object), from = Bytes(source);
      journal.clear();
      // The copy returns its target in all three cases, including the one where the cast refuses
      // the source.
      EXPECT_EQ(env.Call<u32>(c.copy, object, source), object) << what;
      const bool accepted = vtable != kOtherVtable;
      // Builds the expected object from the old target bytes and replaces just the listed ranges.
      // Class443, for instance, takes a single byte at +12, so +13 to +15 must keep the target's
      // values.
      std::vector<u8> expected = before;
      if (accepted) {
        for (const auto& [offset, width] : c.fields) {
          for (u32 i = 0; i < width; ++i) expected[offset + i] = from[offset + i];
        }
      }
      EXPECT_EQ(Bytes(object), expected) << what;
      EXPECT_EQ(Bytes(source), from) << what;
      // The base copy is expected once, with the same object and source, and not at all after a
      // refused cast.
      const std::vector<std::string> base_calls =
          accepted && c.base != 0 ? std::vector<std::string>{Line(c.base, {object, source})} : std::vector<std::string>{};
      EXPECT_EQ(journal, base_calls) << what;
    }
  }
}

TEST_F(CopyVirtualsTest, CheckedCastsAnswerObjectsOfTheirClassOnly) {
  const u32 shape_type = Descriptor(0);
  Answer(0x820A0160, Descriptor(0));
  F(AddressOf(guest::core::routine::RegisterType)).Returns(shape_type);  // the shape classes register by id
  // Each pair is a cast and the getter of its type. A getter of 0 marks the shape classes, whose
  // type comes from the RegisterType fake instead.
  const std::vector<std::pair<u32, u32>> casts = {
      {0x8210AC68, 0x820F16C8}, {0x8210ACB8, 0x820F17A0}, {0x8210B4D0, 0x820FBD98}, {0x8210B570, 0x820FC430},
      {0x8210B5C0, 0x820FC658}, {0x8210B610, 0x820FCA88}, {0x8210B6B0, 0x820FEC48}, {0x8210B700, 0x820FF1F8},
      {0x8210B750, 0x820FF788}, {0x8210B7A0, 0x820FF9B0}, {0x8210B7F0, 0x82100750}, {0x8210B840, 0x821045B8},
      {0x8210B890, 0x82105028}, {0x8210B200, 0}, {0x8210B250, 0}, {0x8210B2A0, 0}, {0x8210B2F0, 0},
      {0x8210B340, 0}};
  const u32 kind = Object(kOwnVtable, 0), other = Object(kOtherVtable, 0);
  u32 type = 0;
  // The answer depends on both the object and the type under test. The type is captured by
  // reference, so the fake follows the loop, and a cast that asks about another type gets no.
  F(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == kind && c.r4.u32 == type; });
  for (const auto& [cast, getter] : casts) {
    type = getter != 0 ? Descriptor(0) : shape_type;
    if (getter != 0) Answer(getter, type);
    EXPECT_EQ(env.Call<u32>(cast, kind), kind) << Hex(cast);
    EXPECT_EQ(env.Call<u32>(cast, other), 0u) << Hex(cast);
    // A null object must come back as null, as it does for an object of another class.
    EXPECT_EQ(env.Call<u32>(cast, 0u), 0u) << Hex(cast);
  }
}

TEST_F(CopyVirtualsTest, Class744MemberCopyRunsTheManagedCopyAndGivesItsOwnFloatArray) {
  Track(AddressOf(guest::core::routine::ManagedObjectCopyFrom), 2);
  Track(0x82110478, 2);  // FloatArray::Assign
  // The source deliberately carries a foreign vtable: this copy makes no class check, so its
  // fields are expected to arrive anyway.
  const u32 object = Object(kOwnVtable, 0x11), source = Object(kOtherVtable, 0x5A);
  std::vector<u8> expected = Bytes(object);
  const std::vector<u8> from = Bytes(source);
  // The gaps matter here. The byte at +104 leaves +105 to +107 alone, and +120 to +123 is the
  // array pointer, which must not be copied raw or both objects would refer to one array.
  for (const auto& [offset, width] :
       std::vector<std::pair<u32, u32>>{{88, 16}, {104, 1}, {108, 12}, {124, 8}}) {
    for (u32 i = 0; i < width; ++i) expected[offset + i] = from[offset + i];
  }
  env.Call(0x8211C708, object, source);
  EXPECT_EQ(Bytes(object), expected) << "the array field is left to its assignment";
  // The base copy comes first. The array assignment then gets the addresses of the two pointer
  // fields, not the arrays they point to.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::core::routine::ManagedObjectCopyFrom), {object, source}),
                                               Line(0x82110478, {object + 120, source + 120})}));
}

TEST_F(CopyVirtualsTest, TypeThunksAnswerTheirGettersRecordEveryTime) {
  const std::vector<std::pair<u32, u32>> thunks = {
      {0x821125A8, 0x820F16C8}, {0x821125F0, 0x820F17A0}, {0x82115A10, 0x820F88F0}, {0x82115A60, 0x820F89E0},
      {0x821160F8, 0x820F94E0}, {0x821162D8, 0x820F9778}, {0x821186E8, 0x820FBD98}, {0x82118788, 0x820FC430},
      {0x821187D0, 0x820FC658}, {0x82118B10, 0x820FCA88}, {0x8211A2C0, 0x820FEC48}, {0x8211A4B8, 0x820FF1F8},
      {0x8211AD08, 0x820FF788}, {0x8211AD50, 0x820FF9B0}, {0x8211B870, 0x82100750}, {0x8211C8E8, 0x821045B8},
      {0x8211CBF8, 0x82105028}, {0x8211CC58, 0x82105100}, {0x821212A0, 0x82106108}, {0x82118730, 0x820FBE78},
      {0x8211A180, 0x820FE8C8},
  };
  for (const auto& [thunk, getter] : thunks) {
    const u32 descriptor = Descriptor(0);
    Answer(getter, descriptor);
    const u32 object = Object(kOwnVtable, 1);
    // Asked twice, since a getter may take a different path once its type is known; both answers
    // must be the same descriptor.
    EXPECT_EQ(env.Call<u32>(thunk, object), descriptor) << Hex(thunk);
    EXPECT_EQ(env.Call<u32>(thunk, object), descriptor) << Hex(thunk);
  }
}

TEST_F(CopyVirtualsTest, ShapeClassThunksRegisterTheirIdUnderTheShapeBase) {
  const u32 shape_base = Descriptor(0), registered = Descriptor(0);
  Answer(0x820A0160, shape_base);
  auto& register_type = F(AddressOf(guest::core::routine::RegisterType)).Returns(registered);
  const std::vector<std::pair<u32, u32>> thunks = {
      {0x82113E48, 553}, {0x82113FB0, 554}, {0x82114218, 557}, {0x82114260, 475}, {0x82114D70, 555}};
  for (const auto& [thunk, id] : thunks) {
    // Passing 0 as the object shows that the answer depends on the class alone.
    EXPECT_EQ(env.Call<u32>(thunk, 0u), registered) << id;
    // The newest call belongs to this thunk, and its third and fourth arguments are the class id
    // and the parent type.
    const auto& call = register_type.calls().back();
    EXPECT_EQ(call.r[2], id);
    EXPECT_EQ(call.r[3], shape_base) << id;
  }
}

TEST_F(CopyVirtualsTest, LinkClassesAreCreatedLinkedToThemselvesAndRegisteredOnce) {
  // The creator takes the value 1.0 from title data, so it has to be in place before the second
  // case runs.
  env.PutTitle<u32>(guest::core::title::kFloatOne, 0x3F800000);
  struct Case {
    u32 creator, size, vtable;
    bool has_float;
    u32 getter, parent, id, flags, name, sort, cache;
  };
  // The second class is one word longer, 32 bytes against 28, and that word is the float at +28.
  const Case cases[] = {
      {0x82115A68, 28, 0x82004020, false, 0x82115AF0, 0x820A1520, 569, 2, 0x82005E38, 0x82005E1C, 0x8244DFB4},
      {0x821162E0, 32, 0x820053E4, true, 0x82116378, 0x820F94E0, 0xA16918A3, 0, 0x82005F20, 0x82005EFC, 0x8244EA3C},
  };
  for (const Case& c : cases) {
    // The block is filled with a pattern first, so the zeros found later must have been written by
    // the creator.
    const u32 block = Object(0, 0x33);
    // The fake heap hands out this very block, which lets the test predict the returned address.
    const u32 heap = Heap(block);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.creator, heap, 0x0A0Au), block);
    // The requested size is checked per class with an alignment argument of 4, and the allocation
    // must be the creator's one tracked call.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, 4, 0, 0})}));
    EXPECT_EQ(g.Read<u32>(block), c.vtable);
    EXPECT_EQ(g.Read<u32>(block + 4), 0x0A0Au);
    EXPECT_EQ(g.Read<u32>(block + 8), 0u);
    EXPECT_EQ(g.Read<u32>(block + 12), block) << "a node linked to itself";
    EXPECT_EQ(g.Read<u32>(block + 16), 1u);
    EXPECT_EQ(g.Read<u32>(block + 20), 0u);
    EXPECT_EQ(g.Read<u32>(block + 24), 0u);
    if (c.has_float) {
      EXPECT_EQ(g.Read<u32>(block + 28), 0x3F800000u);
    }

    // When the heap gives no memory the creator must return 0 without storing through the null
    // block.
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), 0x0A0Au), 0u) << "no block, no object";

    const u32 parent = Descriptor(0), registered = Descriptor(0);
    Answer(c.parent, parent);
    auto& register_type = F(AddressOf(guest::core::routine::RegisterType)).Returns(registered);
    // The getter keeps its descriptor in this word. Clearing it makes the next call take the
    // registering path.
    g.Write<u32>(c.cache, 0);
    const size_t before = register_type.calls().size();
    EXPECT_EQ(env.Call<u32>(c.getter), registered);
    EXPECT_EQ(env.Call<u32>(c.getter), registered);
    // The fake is shared by both cases, so the check is for one call more than before, not for a
    // total of one. It must hold before the last call is examined.
    ASSERT_EQ(register_type.calls().size(), before + 1) << "registered on the first call only";
    const auto& call = register_type.calls().back();
    EXPECT_EQ(call.r[0], c.name);
    EXPECT_EQ(call.r[1], c.sort);
    EXPECT_EQ(call.r[2], c.id);
    EXPECT_EQ(call.r[3], parent);
    // Registration stores the creator's own address, which ties the type to the routine tested
    // above.
    EXPECT_EQ(call.r[4], c.creator);
    EXPECT_EQ(call.r[7], c.flags);
  }
}

TEST_F(CopyVirtualsTest, AccessorsReadTheirMembers) {
  const u32 object = Object(kOwnVtable, 0);
  // Each member holds a different value, so an accessor that reads the wrong offset cannot pass by
  // chance.
  g.Write<u32>(object + 40, 0x40404040);
  g.Write<u32>(object + 24, 0x24242424);
  g.Write<float>(object + 28, 2.5f);
  g.Write<float>(object + 20, -0.75f);
  EXPECT_EQ(env.Call<u32>(0x82116978, object), 0x40404040u);
  EXPECT_EQ(env.Call<u32>(0x82116A30, object), 0x24242424u);
  EXPECT_EQ(env.Call<float>(0x82116A38, object), 2.5f);
  EXPECT_EQ(env.Call<float>(0x82116A40, object), -0.75f);
}

TEST_F(CopyVirtualsTest, ClampedSetterKeepsTheFloatBetweenItsBounds) {
  constexpr float kLo = 0.25f, kHi = 4.0f;
  // The lower bound is read from a shared title constant. Storing 0.25 there, although its name
  // says zero, shows that the setter uses the value in memory and not a built-in 0.
  env.PutTitle<float>(guest::core::title::kFloatZero, kLo);
  env.PutTitle<float>(0x82001D08, kHi);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN must end up as the lower bound, which a comparison written the other way round could turn
  // into the upper bound or let through. The neighbours just inside each bound must be stored
  // unchanged, so the limits are exact.
  const std::vector<std::pair<float, float>> cases = {
      {kLo, kLo}, {kHi, kHi}, {nan, kLo}, {-3.0f, kLo}, {9.0f, kHi}, {1.5f, 1.5f}, {std::nextafter(kLo, 1.0f), std::nextafter(kLo, 1.0f)},
      {std::nextafter(kHi, 0.0f), std::nextafter(kHi, 0.0f)}};
  for (const auto& [value, stored] : cases) {
    const u32 object = Object(kOwnVtable, 0);
    env.Call(0x82116A90, object, value);
    EXPECT_EQ(g.Read<float>(object + 28), stored) << value;
  }
}

TEST_F(CopyVirtualsTest, ListAccessorsCountRawAndGiveZeroOutsideTheArray) {
  const u32 holder = env.Alloc(16), array = env.Alloc(32) + 4;
  g.Write<u32>(array - 4, 0x40000003);  // three elements, a flag in the top bits
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(array + 4 * i, 0x100 + i);
  // A value right behind the last element makes the bound check visible: index 3 has to give 0,
  // and a read past the end would give 0xBAD.
  g.Write<u32>(array + 12, 0xBAD);
  const u32 object = Object(kOwnVtable, 0);
  // The object points to a holder and the holder to the array, so the accessors follow two
  // pointers before they reach the count.
  g.Write<u32>(object + 48, holder);
  g.Write<u32>(holder, array);
  EXPECT_EQ(env.Call<u32>(0x82116A48, object), 0x40000003u) << "the whole count word";
  // The count accessor returns the flag bits too, but the item accessor must bound by three
  // elements. Compared with the raw word 0x40000003, index 3 would wrongly count as inside.
  const std::vector<std::pair<u32, u32>> items = {{0, 0x100}, {2, 0x102}, {3, 0}, {0xFFFFFFFF, 0}};
  for (const auto& [index, item] : items) EXPECT_EQ(env.Call<u32>(0x82116A68, object, index), item) << index;
  // An empty list is a null array pointer. The count word in front of it must then not be read,
  // and both accessors give 0.
  g.Write<u32>(holder, 0);
  EXPECT_EQ(env.Call<u32>(0x82116A48, object), 0u);
  EXPECT_EQ(env.Call<u32>(0x82116A68, object, 0u), 0u);
}

TEST_F(CopyVirtualsTest, Class126AccessorsRegisterTheClassFirst) {
  // The fake getter returns a recognisable value, and since the accessors return the members
  // instead, its result is evidently not what they hand back.
  Track(0x8210FDF0, 0, 0x7000);
  const u32 object = Object(kOwnVtable, 0);
  g.Write<u32>(object + 20, 0x2020);
  g.Write<u32>(object + 24, 0x2424);
  EXPECT_EQ(env.Call<u32>(0x82114588, object), 0x2020u);
  EXPECT_EQ(env.Call<u32>(0x821145B0, object), 0x2424u);
  // One getter call per accessor, without arguments, is expected even on the second access.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x8210FDF0, {}), Line(0x8210FDF0, {})}));
  env.Call(0x82112794, 0x1234u);
  EXPECT_EQ(ctx.r3.u32, 0x1234u) << "the empty virtual leaves its argument";
}

TEST_F(CopyVirtualsTest, DeletingDestructorsFreeOnlyWithBitZero) {
  const std::vector<std::pair<u32, u32>> cases = {
      {0x82117F28, 0x820FB378}, {0x8211AD58, 0x820FFBC8}, {0x8211C7A0, 0x8211C6B8},
      {0x821211C0, 0x821059F0}, {0x82121210, 0x82105D30}};
  Track(kObjectFree, 1);
  for (const auto& [destructor, body] : cases) {
    Track(body, 1);
    // Bit 0 alone decides whether the memory is freed: flags 1 and 3 free the object, 0 and 2 just
    // run the destructor body. The object's address is returned in all four cases.
    for (const u32 flags : {0u, 1u, 2u, 3u}) {
      const u32 object = Object(kOwnVtable, 0);
      journal.clear();
      EXPECT_EQ(env.Call<u32>(destructor, object, flags), object);
      // The body is expected before the free, since it still needs the object's memory.
      std::vector<std::string> expected = {Line(body, {object})};
      if (flags & 1) expected.push_back(Line(kObjectFree, {object}));
      EXPECT_EQ(journal, expected) << Hex(destructor) << " flags " << flags;
    }
  }
}

TEST_F(CopyVirtualsTest, Class744DestructorFreesItsArrayUnderItsOwnTable) {
  // The free routine is called for a null array as well, so the destructor leaves that case to the
  // callee and has no branch of its own.
  for (const u32 array : {0u, 0x40001000u}) {
    const u32 object = Object(kOwnVtable, 0);
    g.Write<u32>(object + 120, array);
    std::vector<u32> tables;
    F(kFreeCountedArray).Does([&, object](PPCContext& c, u8*) {
      // Reads the vtable while the free is running, because the destructor replaces it afterwards
      // and a check at the end would see just the base table.
      tables.push_back(g.Read<u32>(object));
      journal.push_back(Line(kFreeCountedArray, {c.r3.u32}));
    });
    Track(kManagedObjectDestroy, 1);
    journal.clear();
    env.Call(0x8211C6B8, object);
    // The argument is the address of the field at +120, not the array pointer stored there.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kFreeCountedArray, {object + 120}),
                                                 Line(kManagedObjectDestroy, {object})}));
    EXPECT_EQ(tables, std::vector<u32>{0x820062A0});
    EXPECT_EQ(g.Read<u32>(object), 0x82001BD8u) << "the base table before the base destructor";
  }
}

TEST_F(CopyVirtualsTest, Class757DestructorDeletesItsPoolInsideTheHeapBracket) {
  const u32 heap = 0x40777000;
  for (const bool with_pool : {true, false}) {
    const u32 object = Object(kOwnVtable, 0);
    const u32 pool = env.Alloc(16), table = env.Alloc(16);
    g.Write<u32>(pool, table);
    // The first slot of the pool's table leads to a tracked fake, so deleting the pool through its
    // vtable appears in the journal.
    g.Write<u32>(table, Track(0x82390000, 2).address());
    g.Write<u32>(object + 108, with_pool ? pool : 0);
    Track(AddressOf(guest::core::routine::DeleteChildObjects), 1);
    Track(AddressOf(guest::core::routine::FindHeapForPointer), 1, heap);
    Track(AddressOf(guest::core::routine::ScopeSuspendGuardConstruct), 2);
    Track(AddressOf(guest::core::routine::ScopeSuspendGuardDestroy), 1);
    Track(AddressOf(guest::core::routine::DeleteOwnedPtrArray), 1);
    Track(kFreeCountedArray, 1);
    Track(kManagedObjectDestroy, 1);
    journal.clear();
    env.Call(0x8211ADA8, object);
    // Checked with an assertion that stops the test, because the next statement indexes the
    // journal. The pool's deletion accounts for the eighth line.
    ASSERT_EQ(journal.size(), with_pool ? 8u : 7u) << ::testing::PrintToString(journal);
    // The guard's address is chosen by the destructor, so it is taken from the recorded construct
    // call: its first argument is the eight hex digits from character 9. The later destroy call
    // must name the same guard.
    const u32 guard = static_cast<u32>(std::stoul(journal[2].substr(9, 8), nullptr, 16));
    std::vector<std::string> expected = {Line(AddressOf(guest::core::routine::DeleteChildObjects), {object}),
                                         Line(AddressOf(guest::core::routine::FindHeapForPointer), {object}),
                                         Line(AddressOf(guest::core::routine::ScopeSuspendGuardConstruct), {guard, heap})};
    // The pool is deleted after the guard is constructed and before it is destroyed, with flag 1.
    // Without a pool the guard pair still runs, empty.
    if (with_pool) expected.push_back(Line(0x82390000, {pool, 1}));
    expected.push_back(Line(AddressOf(guest::core::routine::ScopeSuspendGuardDestroy), {guard}));
    // The owned pointers at +100 go before the counted array at +96, and the base destructor comes
    // last, once the class's own members are released.
    expected.push_back(Line(AddressOf(guest::core::routine::DeleteOwnedPtrArray), {object + 100}));
    expected.push_back(Line(kFreeCountedArray, {object + 96}));
    expected.push_back(Line(kManagedObjectDestroy, {object}));
    EXPECT_EQ(journal, expected);
    // The pool pointer must read 0 afterwards in both cases, so no dangling address is left in the
    // object.
    EXPECT_EQ(g.Read<u32>(object + 108), 0u);
    EXPECT_EQ(g.Read<u32>(object), 0x82006248u);
  }
}

TEST_F(CopyVirtualsTest, Class406TypeWordsReadItsDescriptor) {
  // The fake descriptor carries two distinct words, and each of the two routines must return its
  // own one. They are called with a null object, so the words come from the descriptor and not
  // from an instance.
  Answer(0x8210FD10, Descriptor(0, 0x82005B78, 0x82005B68));
  EXPECT_EQ(env.Call<u32>(0x82117E50, 0u), 0x82005B78u);
  EXPECT_EQ(env.Call<u32>(0x82117E78, 0u), 0x82005B68u);
}

}  // namespace
}  // namespace corvale::guest::input
