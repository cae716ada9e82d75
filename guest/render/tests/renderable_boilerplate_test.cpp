// The renderable classes' standard routines, each called through its guest
// address: getters over the core runtime's real type registry, creators over
// a fake arena, casts over the real IsKindOf, and fakes at the routines the
// copies and companions call.
#include <gtest/gtest.h>

#include "guest/console/routines.h"

#include <array>
#include <string>
#include <vector>

#include "guest/render/tests/class_row_checks.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
using RenderableBoilerplateTest = ClassRowTest;

// These are getter addresses, not descriptors. The rows below name a parent by its getter, so a
// test can call that address to get the parent's descriptor at run time.
constexpr u32 kRoot = AddressOf(guest::core::routine::RootObjectGetType);
constexpr u32 kShared = AddressOf(guest::core::routine::SharedBaseGetType);
constexpr u32 kCoreB = AddressOf(guest::core::routine::CoreClassBGetType);

// Each row leads with the getter, the word where it caches its descriptor and the getter of the
// parent class; the sixth value is the class's creator, such as 0x82135748, which a later test
// calls directly. Rows whose fifth value is 0 also end in two zeros.
const GetterRow kGetters[] = {
    {0x82134D90, 0x824BD2D0, kRoot, 0x173F005E, 0, 0x82134D10, 0x82006A78, 0x82006A70, 0, 0},
    {0x821351D8, 0x824BCE20, kShared, 35, 5, 0x82135150, 0x82006BCC, 0x82006BAC, 0x82006BBC, 0x82006BA8},
    {0x821357C8, 0x82451C74, kRoot, 602, 0, 0x82135748, 0x82006C1C, 0x82006C14, 0, 0},
    {0x821358C0, 0x82451D98, kShared, 0x5245EFE1, 5, 0x82135838, 0x82006C44, 0x82006C38, 0x82006C2C, 0x82006C28},
    {0x82135A20, 0x8244E9F4, kRoot, 797, 0, 0x821359A8, 0x82006CDC, 0x82006CD0, 0, 0},
    {0x82136868, 0x824B4BF0, kCoreB, 757, 1, 0x82136800, 0x82006E78, 0x82002BF4, 0x82006E68, 0x82006E60},
    // under Class173F005E, the first row
    {0x821436D0, 0x824B87FC, 0x82134D90, 0x4EB3AE7D, 0, 0x82143648, 0x82007E54, 0x82004DFC, 0, 0},
    {0x821438B0, 0x82450C64, 0x82134D90, 0xE4F242B6, 0, 0x82143828, 0x82007E98, 0x82004E24, 0, 0},
    {0x821437B0, 0x8244FC68, AddressOf(guest::render::routine::Class8GetType), 13, 5, 0x82143748, 0x82007E84, 0x82007E64,
     0x82007E78, 0x82007E60},
};

TEST_F(RenderableBoilerplateTest, GettersRegisterOnceUnderTheirParentWithTheirTextsWordsAndFlags) {
  for (const auto& c : kGetters) ExpectGetterRegistersItsRow(c);
}

// A getter may store only a successful answer. If it cached the refusal as final, the class would
// stay unregistered, so the test refuses once, looks at the cache word and then lets the same
// getter try again.
TEST_F(RenderableBoilerplateTest, AFailedRegistrationCachesNothingAndIsTriedAgain) {
  // The real registry body, kept so that the fake can hand accepted registrations on to it and the
  // getters still receive genuine descriptors.
  PPCFunc* registry = env.LinkedBody(kRegisterType);
  // Captured by reference: flipping it changes what the installed fake does without installing it
  // again.
  bool refuse = true;
  auto& registration = F(kRegisterType).Does([&](PPCContext& c, u8* base) {
    if (refuse) {
      c.r3.u64 = 0;
    } else {
      registry(c, base);
    }
  });
  for (const auto& c : kGetters) {
    // The parent is registered while the registry still accepts. Otherwise the refusal could hit
    // the parent instead of the class under test, and the retry would make two registrations where
    // the test counts one.
    refuse = false;
    const u32 parent = env.Call<u32>(c.parent);
    refuse = true;
    EXPECT_EQ(env.Call<u32>(c.getter), 0u) << Hex(c.getter);
    EXPECT_EQ(g.Read<u32>(c.cache), 0u);
    refuse = false;
    // The fake's call list grows over the whole loop, so the count is taken just before the retry
    // and only the difference is compared.
    const size_t asked = registration.calls().size();
    const u32 type = env.Call<u32>(c.getter);
    EXPECT_NE(type, 0u) << Hex(c.getter) << ": asked again";
    EXPECT_EQ(registration.calls().size(), asked + 1) << Hex(c.getter);
    // Index 3 is the fourth argument, the parent's descriptor, which must be the one the parent's
    // getter answered above.
    EXPECT_EQ(registration.calls().back().r[3], parent);
    EXPECT_EQ(g.Read<u32>(c.cache), type);
  }
}

// Two paths for each creator: the arena hands out a block, and the constructor gets that block
// with the owner; or the arena answers 0, and the creator must return 0 without calling the
// constructor on address 0.
TEST_F(RenderableBoilerplateTest, CreatorsAllocateTheirSizeAndConstructWithTheOwner) {
  struct Case {
    u32 creator, size, constructor;
  };
  const Case cases[] = {
      {0x82134C38, 328, 0x82127D00}, {0x82136800, 112, 0x8212EEA0}, {0x82136A30, 168, 0x82126FC8},
      {0x82136E10, 124, 0x82128558}, {0x821372C8, 96, 0x82129240},  {0x82143748, 116, 0x82134E60},
      {0x82135838, 92, AddressOf(guest::core::routine::ManagedObjectConstruct)},
  };
  const u32 owner = 0x0E0E0E0E;
  for (const Case& c : cases) {
    journal.clear();
    const u32 block = env.Alloc(c.size);
    for (u32 i = 0; i < c.size; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
    Track(c.constructor, 2);
    EXPECT_EQ(env.Call<u32>(c.creator, Context(block), owner), block) << Hex(c.creator);
    ASSERT_EQ(journal.size(), 2u) << Hex(c.creator);
    // Only the end of the line is compared: the size, then 4 and two zeros. For 328 bytes it reads
    // " 00000148 00000004 00000000 00000000".
    EXPECT_TRUE(journal[0].ends_with(" " + Hex(c.size) + " 00000004 00000000 00000000")) << journal[0];
    EXPECT_EQ(journal[1], Line(c.constructor, {block, owner})) << Hex(c.creator);
    // A failing arena constructs nothing.
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.creator, Context(0), owner), 0u) << Hex(c.creator);
    EXPECT_EQ(journal.size(), 1u) << Hex(c.creator) << ": only the allocation";
  }
}

// These creators write the object's fields themselves, so the test reads memory instead of looking
// for a constructor call in the journal.
TEST_F(RenderableBoilerplateTest, InlineCreatorsStoreTheirTableAndFields) {
  const u32 owner = 0x0E0E0E0E;
  {
    const u32 block = env.Alloc(32);
    // The filler makes a stored zero distinguishable from a word nobody wrote. The object takes 28
    // of the 32 bytes, which leaves the last word as a guard against writing too far.
    for (u32 i = 0; i < 32; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
    EXPECT_EQ(env.Call<u32>(0x82135748u, Context(block), owner), block);  // Class602
    EXPECT_TRUE(journal.at(0).ends_with(" 0000001C 00000004 00000000 00000000")) << journal.at(0);
    EXPECT_EQ(g.Read<u32>(block), guest::render::title::kIndexedGeometryVtable);
    EXPECT_EQ(g.Read<u32>(block + 4), owner);
    // Offsets 8 to 24, five words; together with the table at +0 and the owner at +4 they make up
    // the 0x1C bytes asked of the arena.
    for (u32 i = 8; i < 28; i += 4) EXPECT_EQ(g.Read<u32>(block + i), 0u) << i;
    EXPECT_EQ(g.Read<u32>(block + 28), 0xEEEEEEEEu) << "past the object";
    journal.clear();
    EXPECT_EQ(env.Call<u32>(0x82135748u, Context(0), owner), 0u);
  }
  {
    const u32 block = env.Alloc(96);
    for (u32 i = 0; i < 96; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
    // With the base constructor faked, the table at +0 and the cleared word at +88, the last of
    // the 92 bytes, must come from the creator itself.
    Track(AddressOf(guest::core::routine::ManagedObjectConstruct), 2);
    EXPECT_EQ(env.Call<u32>(0x82135838u, Context(block), owner), block);  // Class5245EFE1
    EXPECT_EQ(g.Read<u32>(block), 0x82006550u);
    EXPECT_EQ(g.Read<u32>(block + 88), 0u);
  }
}

TEST_F(RenderableBoilerplateTest, TypeThunksContinueInTheirGetters) {
  // Thunk first, then the getter it must continue in. Some targets, such as 0x821358C0 and
  // 0x82134D90, are getters from the table above.
  const std::pair<u32, u32> thunks[] = {
      {0x82135948, AddressOf(guest::objects::routine::Class26GetType)},
      {0x82135AD0, 0x82125480},
      {0x82136920, 0x821269A8},
      {0x821378D0, 0x82137330},
      {0x82138D80, 0x821358C0},
      {0x82138EF8, 0x8212B1A8},
      {0x8213FFF0, 0x821351D8},
      {0x82143010, 0x82134780},
      {0x821435F8, AddressOf(guest::render::routine::Class798GetType)},
      {0x82143640, 0x82134D90},
  };
  ExpectThunksContinueInTheirTargets(thunks);
}

TEST_F(RenderableBoilerplateTest, TypeWordsAndFlagsReadTheirClassesDescriptor) {
  // Each row holds the function, the getter whose descriptor it reads and the byte offset of the
  // word, 20 or 24. An offset of -1 marks the functions that answer from the flags instead.
  const TypeWordCase cases[] = {
      {0x82136F28, 0x82136D98, 24}, {0x821372A0, 0x82136E78, 24}, {0x821378D8, 0x82137330, 24},
      {0x821382A0, AddressOf(guest::input::routine::GetType), 24}, {0x82138D88, 0x821358C0, 24},
      {0x8213A840, 0x82136670, 24}, {0x8213E048, 0x82136868, 20}, {0x8213F330, 0x821352B8, 20},
      {0x8213F358, 0x821352B8, 24}, {0x82142D38, 0x821350D8, -1}, {0x82142EC8, 0x821351D8, -1},
      {0x82143178, 0x82136670, -1}, {0x82143218, 0x82136D98, -1},
  };
  ExpectTypeWordsReadTheirDescriptor(cases);
}

TEST_F(RenderableBoilerplateTest, CastsAnswerObjectsOfTheClassOrASubclassAndZeroOtherwise) {
  const std::pair<u32, u32> casts[] = {
      {0x82141F98, AddressOf(guest::render::routine::Class798GetType)},  // Class798
      {0x82134430, 0x8212B1A8},                                          // Class744
      {0x821344D0, AddressOf(guest::effects::routine::Class563GetType)},  // Class563
  };
  ExpectCastsAnswerTheClassAndItsSubclasses(casts);
}

TEST_F(RenderableBoilerplateTest, AssignFromCopiesThroughItsCastAndCopiesNothingWhenItIsRefused) {
  const AssignCase cases[] = {
      {0x82135A90, 0x821342A0, 0x8210D918},
      {0x82138EB8, 0x82134430, 0x8211C708},
      {0x82139218, 0x821344D0, AddressOf(guest::input::routine::Class563Assign)},
  };
  // Three separate blocks for object, source and the cast's answer, so a copy taken from the raw
  // source can't be mistaken for one taken from the cast's answer.
  ExpectAssignsCopyThroughTheirCast(cases, env.Alloc(128), env.Alloc(128), env.Alloc(128));
}

TEST_F(RenderableBoilerplateTest, Class42CopiesItsFieldsAfterTheManagedObjectPart) {
  const u32 object = env.Alloc(128), source = env.Alloc(128);
  // The values run from 1 to 128 and are never 0, so every copied byte differs from the zeroed
  // destination.
  for (u32 i = 0; i < 128; ++i) g.Write<u8>(source + i, static_cast<u8>(i + 1));
  Track(AddressOf(guest::core::routine::ManagedObjectCopyFrom), 2);
  EXPECT_EQ(env.Call<u32>(0x8210D918u, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::core::routine::ManagedObjectCopyFrom), {object, source})}));
  for (u32 i = 0; i < 128; ++i) {
    // Bytes 0 to 87 belong to the faked base copy and stay 0. The class's own code moves 88 to 108
    // and 112 to 119, and leaves the gap from 109 to 111 alone.
    const bool copied = (i >= 88 && i <= 108) || (i >= 112 && i < 120);
    EXPECT_EQ(g.Read<u8>(object + i), copied ? static_cast<u8>(i + 1) : 0u) << "byte " << i;
  }
}

// The byte at +8 is 1 when an override is given, when the related class has no descriptor, or when
// bit 0 of its flags is clear. It is 0 only when the related class is asked and has bit 0 set.
TEST_F(RenderableBoilerplateTest, CoreAuxConstructorsTakeTheirFlagFromTheOverrideOrTheRelatedClass) {
  struct Case {
    u32 constructor, vtable, related;
  };
  const Case cases[] = {
      {0x82143018, 0x82007C18, 0x821358C0},
      {0x821431A0, 0x82007CA8, 0x82136D98},
      {0x82143240, 0x82007CF0, 0x82136E78},
      {0x821432E0, 0x82007D38, 0x821369B8},
  };
  for (const Case& c : cases) {
    // The related class's flags (kNone: its getter answers no descriptor).
    constexpr u32 kNone = 0xFFFFFFFF;
    for (const u32 flags : {0u, 1u, 4u, 5u, kNone}) {
      for (const u32 override_flag : {0u, 1u, 0x100u}) {
        auto& related = Answer(c.related, flags == kNone ? 0 : Descriptor(flags));
        const size_t asked = related.calls().size();
        const u32 memory = env.Alloc(16);
        for (u32 i = 0; i < 16; i += 4) g.Write<u32>(memory + i, 0xEEEEEEEE);
        EXPECT_EQ(env.Call<u32>(c.constructor, memory, 0x0D0D0D0Du, override_flag), memory);
        // Only the low byte of the override counts.
        const bool overridden = (override_flag & 0xFF) != 0;
        // With flags 5 and override 0x100 the low byte is 0, so the related class decides: bit 0
        // is set and the result is 0. Flags 4 with the same override give 1.
        const u8 expected = overridden || flags == kNone || (flags & 1) == 0 ? 1 : 0;
        EXPECT_EQ(g.Read<u32>(memory), c.vtable);
        EXPECT_EQ(g.Read<u32>(memory + 4), 0x0D0D0D0Du);
        EXPECT_EQ(g.Read<u8>(memory + 8), expected) << Hex(c.constructor) << " flags " << flags << " override " << override_flag;
        EXPECT_EQ(g.Read<u32>(memory + 12), 0u);
        // An override settles the matter before the related getter is called, so that getter must
        // see no call at all.
        EXPECT_EQ(related.calls().size() - asked, overridden ? 0u : 1u) << Hex(c.constructor);
      }
    }
  }
}

TEST_F(RenderableBoilerplateTest, SmallVirtuals) {
  // The whole word is compared with 1: 0x101 has the same low byte as 1 and still answers 0, so a
  // byte comparison would be wrong here.
  for (const auto& [value, expected] : {std::pair{0u, 0u}, {1u, 1u}, {2u, 0u}, {0xFFFFFFFFu, 0u}, {0x101u, 0u}}) {
    EXPECT_EQ(env.Call<u32>(0x8213ED00u, 0u, value), expected) << value;
  }
  for (const u32 empty : {0x82138D7Cu, 0x82138EB0u}) {
    EXPECT_EQ(env.Call<u32>(empty, 0x12345678u, 9u), 0x12345678u) << Hex(empty) << ": r3 as it was";
  }
}

TEST_F(RenderableBoilerplateTest, Class69AnswersTheAddressOfItsSecondWordAndTheAlignedCreatorBuildsACopy) {
  const u32 descriptor = Descriptor(5, 0xAAAA0000, 0xBBBB0000);
  Answer(0x821369B8, descriptor);
  EXPECT_EQ(env.Call<u32>(0x82138278, 0u), descriptor + 24) << "the address, not the word";
  Answer(0x821369B8, 0);
  // A missing descriptor must be caught before the offset is added, or the answer would be 24
  // instead of 0.
  EXPECT_EQ(env.Call<u32>(0x82138278, 0u), 0u);

  const u32 block = env.Alloc(128);
  auto& allocate = env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Returns(block);
  auto& copy = env.FakeAt(0x82128D08);
  // The second argument is the source of the copy; the first reaches neither the allocation nor
  // the copy.
  EXPECT_EQ(env.Call<u32>(0x821373A8, 0x40100000u, 0x40200000u), block);
  ASSERT_EQ(allocate.calls().size(), 1u);
  EXPECT_EQ(allocate.calls()[0].r[0], 128u);
  EXPECT_EQ(allocate.calls()[0].r[1], 16u);
  ASSERT_EQ(copy.calls().size(), 1u);
  EXPECT_EQ(copy.calls()[0].r[0], block);
  EXPECT_EQ(copy.calls()[0].r[1], 0x40200000u);
  // The same fake now fails. The copy fake keeps its earlier call, so a count still at 1 means
  // that nothing was built.
  allocate.Returns(0);
  EXPECT_EQ(env.Call<u32>(0x821373A8, 0x40100000u, 0x40200000u), 0u);
  EXPECT_EQ(copy.calls().size(), 1u) << "a failed allocation builds nothing";
}

}  // namespace
}  // namespace corvale::guest::render
