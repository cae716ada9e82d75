// The renderable classes' registration rows and the companion classes'
// members, each called through its guest address: getters over the core
// runtime's real type registry, creators over a fake arena, casts over the
// real IsKindOf, and fakes at the routines the copies, destructors and slot
// arrays call.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/render/tests/class_row_checks.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
using RenderableClassRowsTest = ClassRowTest;

constexpr u32 kRoot = AddressOf(guest::core::routine::RootObjectGetType);
constexpr u32 kShared = AddressOf(guest::core::routine::SharedBaseGetType);
constexpr u32 kCoreB = AddressOf(guest::core::routine::CoreClassBGetType);
// The getter of Class46. It serves below as a cast's class, a thunk's target and the getter that
// Class47's companion code asks for its flag.
constexpr u32 kClass46 = 0x821264A8;
constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);

TEST_F(RenderableClassRowsTest, GettersRegisterOnceUnderTheirParentWithTheirTextsWordsAndFlags) {
  // Same column order as in the other getter table. Two rows give their parent as a plain getter
  // address, 0x820B77A0 and 0x820B4C40, and the rest use the core getters above.
  const GetterRow rows[] = {
      {0x82134BC8, 0x824BD314, kRoot, 651, 0, 0x82134B60, 0x82006A40, 0x82006A30, 0, 0},
      {0x821350D8, 0x824B86FC, kShared, 16, 5, 0x82135070, 0x82006B9C, 0x82006B84, 0x82006B90, 0x82006B80},
      {0x821352B8, 0x82452394, kCoreB, 633, 1, 0x82135250, 0x82006C04, 0x82006BE4, 0x82006BF4, 0x82006BDC},
      {0x82136578, 0x824BACBC, kRoot, 761, 0, 0x82136510, 0x82006DF8, 0x82006DE0, 0, 0},
      {0x82136670, 0x8244FC58, kShared, 59, 5, 0x821365E8, 0x82006E34, 0x82006E0C, 0x82006E20, 0x82006C28},
      {0x82136790, 0x824B4BD4, 0x820B77A0, 77, 0, 0x82136728, 0x82006E54, 0x82006E48, 0, 0},
      {0x82136A98, 0x82450920, 0x820B4C40, 44, 0, 0x82136A30, 0x82006EC0, 0x82006EA8, 0, 0},
      {0x82136D98, 0x824BD334, kShared, 64, 5, 0x82136D30, 0x82006F7C, 0x82006F6C, 0x82006F74, 0x82006F68},
      {0x82136E78, 0x824523C4, kShared, 0xD7E6D82A, 5, 0x82136E10, 0x82006FA0, 0x82006F94, 0x82006F88, 0x82006F84},
      {0x821369B8, 0x824B4C00, kShared, 69, 5, 0x82136928, 0x82006EA0, 0x820031C8, 0x82006E98, 0x82006E94},
  };
  for (const GetterRow& row : rows) ExpectGetterRegistersItsRow(row);
}

TEST_F(RenderableClassRowsTest, Class798RegistersClass651FirstAndTheCompanionFollowsClass46sFlag) {
  // Both core types are registered before the recording fake goes in, so the list of ids holds
  // only what the Class798 getter itself sets off.
  const u32 root = env.Call<u32>(kRoot);
  const u32 aux = env.Call<u32>(AddressOf(guest::core::routine::CoreAuxGetType));
  ASSERT_NE(root, 0u);
  std::vector<u32> ids;
  PPCFunc* registry = env.LinkedBody(kRegisterType);
  F(kRegisterType).Does([&](PPCContext& c, u8* base) {
    // r5 carries the third argument, the class id. The call is then passed on to the real
    // registry, so the descriptors read below are real ones.
    ids.push_back(c.r5.u32);
    registry(c, base);
  });
  const u32 type = env.Call<u32>(0x82134CA0u);
  ASSERT_NE(type, 0u);
  EXPECT_EQ(ids, (std::vector<u32>{651, 798})) << "the parent first";
  // The parent must be the very descriptor that Class651's getter left in its cache word, not a
  // second registration of the same class.
  EXPECT_EQ(Type(type).parent, g.Read<u32>(0x824BD314));
  EXPECT_EQ((std::vector<u32>{Type(type).name, Type(type).sort_text, Type(type).creator}),
            (std::vector<u32>{0x82006A64, 0x82006A4C, 0x82134C38}));
  EXPECT_EQ(g.Read<u32>(0x824B4BF8), type);
  EXPECT_EQ(env.Call<u32>(0x82134CA0u), type);
  EXPECT_EQ(ids.size(), 2u) << "the second call registers nothing";

  // Class47: under CoreAux, flags 0x10 exactly when Class46's bit 0 is set.
  for (const u32 flags : {1u, 4u}) {
    // The cache is emptied on each round. Otherwise the getter would answer the descriptor from
    // the first round, register nothing, and the second flag value would go untested.
    g.Write<u32>(0x824B8D4C, 0);
    Answer(kClass46, Descriptor(flags));
    const u32 companion = Descriptor(0);
    journal.clear();
    // This replaces the recording fake: all eight arguments go to the journal and the made-up
    // descriptor is the answer, which the getter must return and cache.
    Track(kRegisterType, 8, companion);
    EXPECT_EQ(env.Call<u32>(0x82142F58u), companion);
    // The arguments are a text address, 0, the id 47, the CoreAux descriptor as parent, the
    // creator, two zeros and the flags. Class46 flags 1 give 0x10 in the last place, and flags 4,
    // with bit 0 clear, give 0.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kRegisterType, {0x82007C04, 0, 47, aux, 0x82142EF0, 0, 0,
                                                                      (flags & 1) ? 0x10u : 0u})}))
        << "Class46 flags " << flags;
    EXPECT_EQ(g.Read<u32>(0x824B8D4C), companion);
  }
}

TEST_F(RenderableClassRowsTest, CreatorsAllocateTheirSizeAndConstructOrBuildNothingOnAFailedAllocation) {
  struct Case {
    u32 creator, size, constructor;
  };
  const Case cases[] = {
      {0x82135070, 172, 0x82132878}, {0x82135250, 528, 0x82131D70}, {0x82136510, 36, 0x8212CDF8},
      {0x82136728, 112, 0x8212ABD0}, {0x82136D30, 116, 0x82127DE0}, {0x82143928, 116, 0x82134EC8},
      {0x82134D10, 24, 0x82128800},
  };
  // The 4 is the word that follows the size in the arena call, the same value the inline checks
  // below spell out as 00000004.
  for (const Case& c : cases) ExpectCreatorConstructs(c.creator, c.size, 4, c.constructor);

  // Class47's companion constructor gets force byte 0.
  journal.clear();
  const u32 block = env.Alloc(16);
  Track(0x82134678, 3);
  EXPECT_EQ(env.Call<u32>(0x82142EF0u, Context(block), 0x0E0Eu), block);
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_TRUE(journal[0].ends_with(" 00000010 00000004 00000000 00000000")) << journal[0];
  // The third argument is the force byte. Passing 0 leaves the choice to Class46's flags, which
  // the companion constructor then has to ask for.
  EXPECT_EQ(journal[1], Line(0x82134678, {block, 0x0E0E, 0}));
}

TEST_F(RenderableClassRowsTest, InlineCreatorsStoreTheirTableAndFields) {
  const u32 owner = 0x0E0E0E0E;
  struct Case {
    u32 creator, size, vtable;
    // Offsets of the words the creator must clear. They are listed one by one because two of the
    // layouts have a single byte among them that is cleared on its own.
    std::vector<u32> zero_words;
    int zero_byte;  // -1: none
  };
  // In the 28-byte layouts, +20 is cleared as a byte and the words on both sides, +16 and +24, as
  // words, so bytes 21 to 23 keep what the arena gave.
  const Case cases[] = {
      {0x821359A8, 16, 0x82005C88, {8, 12}, -1},
      {0x82143648, 28, 0x82006A80, {8, 12, 16, 24}, 20},
      {0x82143828, 28, 0x82006B00, {8, 12, 16, 24}, 20},
  };
  for (const Case& c : cases) {
    journal.clear();
    // 32 bytes are enough for the largest of these objects, 28 bytes, and one guard word directly
    // after it.
    const u32 block = env.Alloc(32);
    for (u32 i = 0; i < 32; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
    EXPECT_EQ(env.Call<u32>(c.creator, Context(block), owner), block) << Hex(c.creator);
    EXPECT_TRUE(journal.at(0).ends_with(" " + Hex(c.size) + " 00000004 00000000 00000000")) << journal.at(0);
    EXPECT_EQ(g.Read<u32>(block), c.vtable);
    EXPECT_EQ(g.Read<u32>(block + 4), owner);
    for (const u32 offset : c.zero_words) EXPECT_EQ(g.Read<u32>(block + offset), 0u) << Hex(c.creator) << " +" << offset;
    if (c.zero_byte >= 0) {
      EXPECT_EQ(g.Read<u8>(block + c.zero_byte), 0u);
      EXPECT_EQ(g.Read<u8>(block + c.zero_byte + 1), 0xEEu) << "only the byte";
    }
    EXPECT_EQ(g.Read<u32>(block + c.size), 0xEEEEEEEEu) << Hex(c.creator) << ": past the object";
    EXPECT_EQ(env.Call<u32>(c.creator, Context(0), owner), 0u) << Hex(c.creator);
  }
  // The managed-object classes: the base constructor, then the table (and
  // Class35's +88).
  struct Managed {
    u32 creator, size, vtable;
    bool clears_88;
  };
  // The last value tells whether the creator clears +88. That offset lies inside all three
  // objects, of 92, 92 and 100 bytes.
  const Managed managed[] = {{0x82135150, 92, 0x82006508, true}, {0x821365E8, 92, 0x82006608, false},
                             {0x82136928, 100, 0x820066A0, false}};
  for (const Managed& c : managed) {
    journal.clear();
    const u32 block = env.Alloc(c.size);
    for (u32 i = 0; i < c.size; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
    // The faked base constructor leaves the filler in place, so whatever has changed in the block
    // afterwards was written by the creator.
    Track(AddressOf(guest::core::routine::ManagedObjectConstruct), 2);
    EXPECT_EQ(env.Call<u32>(c.creator, Context(block), owner), block) << Hex(c.creator);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_TRUE(journal[0].ends_with(" " + Hex(c.size) + " 00000004 00000000 00000000")) << journal[0];
    EXPECT_EQ(journal[1], Line(AddressOf(guest::core::routine::ManagedObjectConstruct), {block, owner}));
    EXPECT_EQ(g.Read<u32>(block), c.vtable);
    // For the two classes that don't clear it, the filler must survive, which shows that the
    // creator leaves this word untouched.
    EXPECT_EQ(g.Read<u32>(block + 88), c.clears_88 ? 0u : 0xEEEEEEEEu) << Hex(c.creator);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.creator, Context(0), owner), 0u);
    EXPECT_EQ(journal.size(), 1u) << Hex(c.creator) << ": nothing constructed";
  }
}

TEST_F(RenderableClassRowsTest, CastsAnswerObjectsOfTheClassOrASubclassAndZeroOtherwise) {
  // Cast first, then the getter of its class. The match covers subclasses: 0x82134BC8 is Class651,
  // under which Class798 registers, so a Class798 object passes that cast as well.
  const std::pair<u32, u32> casts[] = {
      {0x82141EA8, 0x82134780}, {0x82141EF8, 0x821348A8}, {0x82141F48, 0x82134BC8},
      {0x82141FE8, 0x82134D90}, {0x82134340, kClass46},   {0x821343E0, 0x821269A8},
  };
  ExpectCastsAnswerTheClassAndItsSubclasses(casts);
}

TEST_F(RenderableClassRowsTest, TypeThunksAndTheForwarderContinueInTheirTargets) {
  // Each pair is an entry address and the routine that it must continue in. Most targets are type
  // getters, so the thunk's answer is the target's answer.
  const std::pair<u32, u32> thunks[] = {
      {0x82135B18, AddressOf(guest::effects::routine::Class773GetType)},
      {0x82136508, kClass46},
      {0x82137270, 0x82136E78},
      {0x82139130, 0x8212B8E0},
      {0x8213AAF0, AddressOf(guest::effects::routine::Class727GetType)},
      {0x8213E040, AddressOf(guest::objects::routine::Class90GetType)},
      {0x821430F8, 0x821348A8},
      {0x821435A0, 0x82134BC8},
      {0x8213ABD0, 0x820CE1F0},
  };
  ExpectThunksContinueInTheirTargets(thunks);
  // The first argument and the result share r3, so a body that does nothing hands its argument
  // back.
  EXPECT_EQ(env.Call<u32>(0x82139184u, 0x12345678u), 0x12345678u) << "returns at once";
}

TEST_F(RenderableClassRowsTest, TypeWordsAndTargetFlagsReadTheirClassesDescriptor) {
  // Offsets 20 and 24 pick the first and second type word of the descriptor that the getter in the
  // middle column answers, and -1 picks the flags. Several classes have one function for each
  // word, such as 0x821350D8 with both offsets.
  const TypeWordCase cases[] = {
      {0x82136F00, 0x82136D98, 20}, {0x82137278, 0x82136E78, 20}, {0x82137900, 0x82137330, 24},
      {0x82138250, 0x821369B8, 20}, {0x821382C8, 0x82135B88, 24}, {0x82138DB0, 0x821358C0, 24},
      {0x8213E070, 0x82136868, 24}, {0x8213FFA0, 0x821350D8, 20}, {0x8213FFC8, 0x821350D8, 24},
      {0x8213FFF8, 0x821351D8, 20}, {0x82140020, 0x821351D8, 24}, {0x8213A818, 0x82136670, 20},
      {0x821346F0, kClass46, -1},   {0x82142DD8, 0x82137330, -1}, {0x82143090, 0x821358C0, -1},
      {0x821432B8, 0x82136E78, -1}, {0x82143358, 0x821369B8, -1}, {0x821433F8, 0x82136868, -1},
      {0x82143498, 0x82135B88, -1}, {0x82143538, 0x821352B8, -1},
  };
  ExpectTypeWordsReadTheirDescriptor(cases);
}

// The companion objects are 16 bytes: table at +0, owner at +4, a flag byte at +8 and a cleared
// word at +12. The flag is 1 when forced or when the target's bit 0 is clear.
TEST_F(RenderableClassRowsTest, CompanionConstructorsTakeTheirFlagFromTheForceByteOrTheTarget) {
  struct Case {
    u32 constructor, vtable, target;
  };
  const Case cases[] = {
      {0x82134678, 0x820069C8, kClass46},   {0x82142CC0, 0x82007B30, 0x821350D8}, {0x82142D60, 0x82007B78, 0x82137330},
      {0x82142E00, 0x82007BC0, 0x821351D8}, {0x82143100, 0x82007C60, 0x82136670}, {0x82143380, 0x82007D80, 0x82136868},
      {0x82143420, 0x82007DC8, 0x82135B88}, {0x821434C0, 0x82007E10, 0x821352B8},
  };
  for (const Case& c : cases) {
    for (const u32 flags : {0u, 1u}) {
      for (const u32 force : {0u, 1u}) {
        auto& target = Answer(c.target, Descriptor(flags));
        // Taken before the constructor runs, because the fake may already hold calls from an
        // earlier round with the same target.
        const size_t asked = target.calls().size();
        const u32 memory = env.Alloc(16);
        for (u32 i = 0; i < 16; i += 4) g.Write<u32>(memory + i, 0xEEEEEEEE);
        EXPECT_EQ(env.Call<u32>(c.constructor, memory, 0x0D0D0D0Du, force), memory);
        EXPECT_EQ(g.Read<u32>(memory), c.vtable);
        EXPECT_EQ(g.Read<u32>(memory + 4), 0x0D0D0D0Du);
        // Of the four combinations only flags 1 with force 0 gives 0. Forcing gives 1 whatever the
        // target's flags say, and then the target isn't asked.
        EXPECT_EQ(g.Read<u8>(memory + 8), force != 0 || flags == 0 ? 1u : 0u)
            << Hex(c.constructor) << " flags " << flags << " force " << force;
        EXPECT_EQ(g.Read<u32>(memory + 12), 0u);
        EXPECT_EQ(target.calls().size() - asked, force != 0 ? 0u : 1u) << Hex(c.constructor);
      }
    }
  }
}

// A companion copy sends its source through a cast and reads only from the cast's answer. It takes
// over the flag byte and the last word but never the owner, which belongs to the destination.
TEST_F(RenderableClassRowsTest, CopiesGoThroughTheirCastKeepTheOwnerAndCopyNothingWhenRefused) {
  struct Companion {
    u32 copy, cast;
  };
  const Companion companions[] = {
      {0x82134630, 0x82133F80}, {0x82134920, 0x82134020}, {0x82134968, 0x82134070}, {0x821349B0, 0x821340C0},
      {0x82134A40, 0x82134160}, {0x82134A88, 0x821341B0}, {0x82134AD0, 0x82134200}, {0x82134B18, 0x82134250},
      {0x82142FD0, 0x82141EA8}, {0x821430B8, 0x82141EF8},
      // the companions of the effect-definition area
      {0x82123F40, 0x82123258}, {0x82123F88, 0x821232A8}, {0x821240B0, 0x821232F8}, {0x821240F8, 0x82123348},
      {0x82124360, 0x82123398}, {0x82124728, 0x821233E8}, {0x82124978, 0x82123488},
  };
  // The raw source gets no values of its own. The numbers found in the destination can therefore
  // only have come through the cast's answer.
  const u32 source = env.Alloc(16), cast_source = env.Alloc(16);
  g.Write<u32>(cast_source + 4, 0x0A0A0A0A);
  g.Write<u32>(cast_source + 8, 0x01020304);
  g.Write<u32>(cast_source + 12, 0x0C0C0C0C);
  for (const Companion& c : companions) {
    const u32 object = env.Alloc(16);
    g.Write<u32>(object + 4, 0x0D0D0D0D);
    g.Write<u32>(object + 8, 0xEEEEEEEE);
    // The cast refuses first, while the destination still holds its filler; the same object is
    // then used for the accepted copy.
    Track(c.cast, 1, 0u);
    EXPECT_EQ(env.Call<u32>(c.copy, object, source), object) << Hex(c.copy);
    EXPECT_EQ(g.Read<u32>(object + 8), 0xEEEEEEEEu) << Hex(c.copy) << ": refused, nothing copied";
    Track(c.cast, 1, cast_source);
    EXPECT_EQ(env.Call<u32>(c.copy, object, source), object) << Hex(c.copy);
    EXPECT_EQ((std::array<u32, 3>{g.Read<u32>(object + 4), g.Read<u32>(object + 8), g.Read<u32>(object + 12)}),
              (std::array<u32, 3>{0x0D0D0D0D, 0x01EEEEEE, 0x0C0C0C0C}))
        << Hex(c.copy) << ": the owner stays, the byte +8 and the word +12 come over";
  }
}

TEST_F(RenderableClassRowsTest, AssignThunksAndClassCopiesPassTheCastSourceToTheirCopyBody) {
  // Assign function, its cast and the copy body it ends in. Class651 and its subclass Class798
  // share the body 0x82124B80, which is why Class798's extra word needs a check of its own.
  const AssignCase cases[] = {
      {0x82135AD8, 0x821342F0, 0x82112A58}, {0x821364C8, 0x82134340, 0x82126520},
      {0x821366E8, 0x82134390, 0x82117320}, {0x821368E0, 0x821343E0, 0x82126A20},
      {0x821390F0, 0x82134480, 0x82114F58}, {0x82143560, 0x82141F48, 0x82124B80},  // Class651
      {0x82143600, 0x82141FE8, 0x82124DD0},                                        // Class173F005E
      {0x821435A8, 0x82141F98, 0x82124B80},                                        // Class798
  };
  // 328 bytes reach exactly to the end of the word at +324, the furthest offset this test looks
  // at.
  const u32 object = env.Alloc(328), source = env.Alloc(328), cast_source = env.Alloc(328);
  g.Write<u32>(cast_source + 324, 0x32432432);
  ExpectAssignsCopyThroughTheirCast(cases, object, source, cast_source);
  // Class798's copy also takes the word +324; the others leave it.
  for (const AssignCase& c : cases) {
    // Cleared for every row, so a value left by an earlier assign can't be taken for one that this
    // row copied.
    g.Write<u32>(object + 324, 0);
    Track(c.cast, 1, cast_source);
    env.Call(c.assign, object, source);
    EXPECT_EQ(g.Read<u32>(object + 324), c.assign == 0x821435A8 ? 0x32432432u : 0u) << Hex(c.assign);
  }
}

// Bit 0 of the second argument decides whether the memory is released. The destroy routine runs in
// every case, so flags 2 destroys without freeing and flags 3 does both. The object's address is
// returned either way.
TEST_F(RenderableClassRowsTest, DeletingDestructorsFreeOnlyOnFlagBitZero) {
  const std::pair<u32, u32> rows[] = {{0x82131AB0, 0x8211C8F0}, {0x82142E78, 0x8209AD28}};
  for (const auto& [destructor, base] : rows) {
    for (const u32 flags : {0u, 1u, 2u, 3u}) {
      journal.clear();
      Track(base, 1);
      Track(kObjectFree, 1);
      EXPECT_EQ(env.Call<u32>(destructor, 0x40300000u, flags), 0x40300000u);
      std::vector<std::string> expected{Line(base, {0x40300000})};
      // The release has to come second: the destroy routine still works on the object's memory.
      if (flags & 1) expected.push_back(Line(kObjectFree, {0x40300000}));
      EXPECT_EQ(journal, expected) << Hex(destructor) << " flags " << flags;
    }
  }
}

// The assign routines treat their destination as a live record. A new object's memory holds
// leftovers, so the constructors must empty the member before the call or the old bits would be
// taken for existing contents.
TEST_F(RenderableClassRowsTest, RecordCopyConstructorsClearTheirMembersBeforeAssigningThem) {
  const u32 list_copy = AddressOf(guest::effects::routine::CopyLinkedListRecord);
  const u32 array_assign = AddressOf(guest::world::routine::AssignArray8);
  u32 seen_at_copy = 0xFFFFFFFF;
  const u32 object = env.Alloc(32), source = env.Alloc(32);
  for (u32 i = 0; i < 32; i += 4) {
    g.Write<u32>(object + i, 0xEEEEEEEE);
    // Each source word repeats its own position: 0x11111111 at +0, 0x22222222 at +4, up to
    // 0x88888888 at +28. A value in the destination thus tells where it was read.
    g.Write<u32>(source + i, 0x11111111 * (i / 4 + 1));
  }
  F(list_copy).Does([&](PPCContext& c, u8*) {
    journal.push_back(Line(list_copy, {c.r3.u32, c.r4.u32}));
    // The two words are joined with OR, so the result is 0 only if both were already clear when
    // the assign routine was entered.
    seen_at_copy = g.Read<u32>(c.r3.u32) | g.Read<u32>(c.r3.u32 + 4);
  });
  EXPECT_EQ(env.Call<u32>(0x82142830u, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(list_copy, {object + 4, source + 4})}));
  EXPECT_EQ(seen_at_copy, 0u) << "the list record is empty when it is assigned";
  EXPECT_EQ(g.Read<u8>(object), 0x11u);
  EXPECT_EQ(g.Read<u8>(object + 1), 0xEEu) << "only the byte +0";
  // The source holds 0x55555555, 0x66666666 and 0x77777777 at these offsets, so zeros here mean
  // that the constructor clears the words and doesn't copy them itself.
  for (const u32 offset : {16u, 20u, 24u}) EXPECT_EQ(g.Read<u32>(object + offset), 0u) << offset;
  EXPECT_EQ(g.Read<u32>(object + 28), 0xEEEEEEEEu) << "past the record";

  journal.clear();
  // The filler is put back so that the second constructor can't profit from what the first one
  // cleared.
  for (u32 i = 0; i < 32; i += 4) g.Write<u32>(object + i, 0xEEEEEEEE);
  F(array_assign).Does([&](PPCContext& c, u8*) {
    journal.push_back(Line(array_assign, {c.r3.u32, c.r4.u32}));
    seen_at_copy = g.Read<u32>(c.r3.u32);
  });
  // This record is 12 bytes: two words copied directly and an array member at +8, which must be
  // empty when the array assign gets it.
  EXPECT_EQ(env.Call<u32>(0x821345D8u, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(array_assign, {object + 8, source + 8})}));
  EXPECT_EQ(seen_at_copy, 0u);
  EXPECT_EQ(g.Read<u32>(object), 0x11111111u);
  EXPECT_EQ(g.Read<u32>(object + 4), 0x22222222u);
  EXPECT_EQ(g.Read<u32>(object + 12), 0xEEEEEEEEu) << "past the record";
}

TEST_F(RenderableClassRowsTest, Class727Class563AndClass1363F5B0CopyAndDestroy) {
  // Class727: the cast source's base part, then its pointer array at +208.
  const u32 object = env.Alloc(2096), source = env.Alloc(2096), cast_source = env.Alloc(2096);
  const u32 base_copy = AddressOf(guest::objects::routine::Class551CopyFrom);
  const u32 pointers = AddressOf(guest::script::routine::PointerArrayAssign);
  Track(0x82134520, 1, cast_source);
  Track(base_copy, 2);
  Track(pointers, 2);
  EXPECT_EQ(env.Call<u32>(0x8213AA98u, object, source), object);
  // Only the cast sees the raw source. The base part and the pointer array at +208 are both read
  // from the cast's answer, the base part first.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x82134520, {source}), Line(base_copy, {object, cast_source}),
                                               Line(pointers, {object + 208, cast_source + 208})}));
  journal.clear();
  Track(0x82134520, 1, 0u);
  EXPECT_EQ(env.Call<u32>(0x8213AA98u, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x82134520, {source})})) << "not a Class727: nothing copied";

  // Class563's deleting destructor.
  const u32 body = AddressOf(guest::effects::routine::Class563DestroyBody);
  // The same bit 0 rule as for the other deleting destructors, with Class563's destroy body in the
  // place of the base routine.
  for (const u32 flags : {0u, 1u}) {
    journal.clear();
    Track(body, 1);
    Track(kObjectFree, 1);
    EXPECT_EQ(env.Call<u32>(0x8213AD50u, object, flags), object);
    std::vector<std::string> expected{Line(body, {object})};
    if (flags & 1) expected.push_back(Line(kObjectFree, {object}));
    EXPECT_EQ(journal, expected) << "flags " << flags;
  }

  // Class1363F5B0: the Class563 part, then its own fields, the padding left.
  for (u32 i = 0; i < 2096; ++i) {
    // The destination is filled with 0xEE to show what stays untouched. In the source the step of
    // 7 gives 256 different values in a row, so a field copied from a slightly wrong offset shows
    // up.
    g.Write<u8>(object + i, 0xEE);
    g.Write<u8>(source + i, static_cast<u8>(i * 7 + 1));
  }
  journal.clear();
  Track(AddressOf(guest::input::routine::Class563Assign), 2);
  EXPECT_EQ(env.Call<u32>(0x8213ABD8u, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::input::routine::Class563Assign), {object, source})}));
  // The range starts at 1920 because everything before it is left to the faked Class563 assign.
  for (u32 i = 1920; i < 2096; ++i) {
    // Bytes 1988 to 1999, 2058 to 2059, 2066 to 2067 and 2088 to 2095 must keep the filler.
    // Copying the whole range as one block would overwrite them.
    const bool copied = (i < 1988) || (i >= 2000 && i < 2058) || (i >= 2060 && i < 2066) || (i >= 2068 && i < 2088);
    EXPECT_EQ(g.Read<u8>(object + i), copied ? static_cast<u8>(i * 7 + 1) : 0xEEu) << "byte " << i;
  }
}

// The slot arrays over fakes of the pointer-array allocation and release and
// of the element assign (journalled as destination and source).
class SlotArrayTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    F(AddressOf(guest::script::routine::NewPointerArray)).Does([this](PPCContext& c, u8*) {
      // Read as signed, so a negative count lands in the same branch as 0.
      const s32 count = static_cast<s32>(c.r4.u32);
      journal.push_back("new " + std::to_string(count));
      // Null is the answer both for an empty array and for a refused allocation. The caller has to
      // tell the two apart by the count it asked for.
      if (count <= 0 || refuse) {
        c.r3.u64 = 0;
        return;
      }
      const u32 block = env.Alloc(4 + 4 * count);
      // New slots start out as filler, so the zero expected by the assign fake must come from the
      // code under test.
      for (s32 i = 0; i < count; ++i) g.Write<u32>(block + 4 + 4 * i, 0xEEEEEEEE);
      g.Write<u32>(block, static_cast<u32>(count));
      c.r3.u64 = block + 4;
    });
    // Release gets the address of the word that holds the array, not the array itself, and sets
    // that word to 0.
    F(AddressOf(guest::effects::routine::ReleasePointerArray)).Does([this](PPCContext& c, u8*) {
      journal.push_back("release " + Hex(g.Read<u32>(c.r3.u32)));
      g.Write<u32>(c.r3.u32, 0);
    });
    F(AddressOf(guest::render::routine::Array48Assign)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u32>(c.r3.u32), 0u) << "a new slot is cleared first";
      journal.push_back("assign " + Hex(c.r3.u32) + " " + Hex(c.r4.u32));
    });
  }
  // Builds an array in the same layout with empty slots. They must be 0, because the assign fake
  // expects a clear destination even when an existing slot is assigned.
  u32 Array(u32 count) {
    const u32 block = env.Alloc(4 + 4 * count);
    g.Write<u32>(block, count);
    for (u32 i = 0; i < count; ++i) g.Write<u32>(block + 4 + 4 * i, 0);
    return block + 4;
  }
  bool refuse = false;
};

TEST_F(SlotArrayTest, ResizeKeepsTheSameCountGrowsFromThePrototypeAndFailsWithoutLosingTheOldArray) {
  const u32 member = env.Alloc(4), prototype = env.Alloc(4);
  const u32 old = Array(2);
  g.Write<u32>(member, old);
  EXPECT_EQ(env.Call<u32>(0x82142AC0u, member, 2u, prototype), 1u);
  EXPECT_TRUE(journal.empty()) << "the same count allocates nothing";

  // Growing from 2 to 3 fills slots 0 and 1 from the old array and slot 2 from the prototype. The
  // old array is released last, since its slots are read until then.
  EXPECT_EQ(env.Call<u32>(0x82142AC0u, member, 3u, prototype), 1u);
  const u32 grown = g.Read<u32>(member);
  EXPECT_EQ(journal, (std::vector<std::string>{"new 3", "assign " + Hex(grown) + " " + Hex(old),
                                               "assign " + Hex(grown + 4) + " " + Hex(old + 4),
                                               "assign " + Hex(grown + 8) + " " + Hex(prototype), "release " + Hex(old)}));

  journal.clear();
  // A refusal must answer 0 and stop there: nothing is assigned or released, so the member still
  // owns a usable array.
  refuse = true;
  EXPECT_EQ(env.Call<u32>(0x82142AC0u, member, 5u, prototype), 0u);
  EXPECT_EQ(g.Read<u32>(member), grown) << "a failed allocation keeps the old array";
  EXPECT_EQ(journal, (std::vector<std::string>{"new 5"}));

  journal.clear();
  // The allocation answers null here too, yet with a count of 0 this is success: the result is 1,
  // the old array is released and the member becomes 0.
  EXPECT_EQ(env.Call<u32>(0x82142AC0u, member, 0u, prototype), 1u);
  EXPECT_EQ(g.Read<u32>(member), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{"new 0", "release " + Hex(grown)}));
}

// With equal counts the existing array is kept and each slot is assigned in place, without any
// allocation or release.
TEST_F(SlotArrayTest, AssignCopiesSlotBySlotOrReplacesTheArrayWhenTheCountsDiffer) {
  const u32 member = env.Alloc(4), source = env.Alloc(4);
  const u32 mine = Array(2), theirs = Array(2);
  g.Write<u32>(member, mine);
  g.Write<u32>(source, theirs);
  EXPECT_EQ(env.Call<u32>(0x82142B90u, member, source), member);
  EXPECT_EQ(journal, (std::vector<std::string>{"assign " + Hex(mine) + " " + Hex(theirs),
                                               "assign " + Hex(mine + 4) + " " + Hex(theirs + 4)}));
  EXPECT_EQ(g.Read<u32>(member), mine);

  journal.clear();
  const u32 one = Array(1);
  g.Write<u32>(source, one);
  EXPECT_EQ(env.Call<u32>(0x82142B90u, member, source), member);
  const u32 fresh = g.Read<u32>(member);
  // With counts 2 and 1 the order differs from the resize: the member's own array is released
  // first, then a new one is made and filled from the source.
  EXPECT_EQ(journal, (std::vector<std::string>{"release " + Hex(mine), "new 1", "assign " + Hex(fresh) + " " + Hex(one)}));
}

}  // namespace
}  // namespace corvale::guest::render
