// The render-side classes' routines, each called through its guest address,
// with fakes at the routines they call (recording into one journal) and the
// core runtime's real type registry where registration is what counts.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/render/render_classes.h"
#include "guest/script/routines.h"

#include "guest/render/tests/render_test_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
using RenderClassesTest = RenderTest;

// ---------------------------------------------------------------------------
// Checked casts

struct CastCase {
  // Returns its argument when the object is of the class and 0 otherwise; it asks getter for the
  // class's descriptor first.
  u32 cast;
  u32 getter;
};

// Each row pairs one cast with the getter that cast must call; the test fakes the getter, so a
// cast that asked another one would not see the expected descriptor.
const CastCase kCasts[] = {
    // the renderable classes' casts
    {0x82142038, 0x821350D8}, {0x82142088, 0x821351D8}, {0x821420D8, 0x821352B8}, {0x82142128, 0x821357C8},
    {0x82142178, 0x821358C0}, {0x821421C8, 0x82135A20}, {0x82142218, 0x82135B88}, {0x82142268, 0x82136578},
    {0x821422B8, 0x82136670}, {0x82142308, 0x82136790}, {0x82142358, 0x82136868}, {0x821423F8, 0x82136A98},
    {0x82142448, 0x82136B70}, {0x82142498, 0x82136D98}, {0x821424E8, 0x82136E78}, {0x82142538, 0x82137330},
    // the volume-pass group
    {0x8214F5F8, 0x82142F58}, {0x8214F6E8, 0x821438B0}, {0x8214FA08, 0x821473F0}, {0x8214FBE8, 0x8214BFB0},
    // the first block
    {0x8214F648, 0x821436D0}, {0x8214F698, 0x821437B0}, {0x8214F738, 0x82143990}, {0x8214F788, 0x82143C50},
    {0x8214F7D8, 0x82143E40}, {0x8214F828, 0x82144CE0}, {0x8214F878, 0x82144E08}, {0x8214F8C8, 0x821452C8},
    {0x8214F918, 0x82145588}, {0x8214F968, 0x82146CF0}, {0x8214F9B8, 0x82146EC0}, {0x8214FA58, 0x8214AA10},
    {0x8214FAA8, 0x8214AB48}, {0x8214FAF8, 0x8214B4C0}, {0x8214FB48, 0x8214B6E8}, {0x8214FB98, 0x8214B828},
    {0x8214FC38, 0x8214D2B8},
    // the fourth block
    {0x821570D8, 0x82150100}, {0x82157128, 0x821501E0}, {0x82157178, 0x821502C0}, {0x821571C8, 0x821503E8},
    {0x82157218, 0x821504C8}, {0x82157268, 0x821505A8}, {0x821572B8, 0x82150688}, {0x82157308, 0x82150768},
    {0x82157358, 0x82150988}, {0x821573A8, 0x82150A68}, {0x821573F8, 0x82150B48}, {0x82157448, 0x82151AE0},
    {0x82157E80, 0x821547C8}, {0x82157ED0, 0x821548B0},
};

TEST_F(RenderClassesTest, CastsAnswerTheObjectOfTheirClassAndZeroOtherwise) {
  const u32 mine = env.Alloc(16), other = env.Alloc(16);
  u32 type = 0;
  // type is captured by reference, so this one fake follows the loop to the class under test. It
  // says yes only for mine together with that class's descriptor, so a cast handing on another
  // descriptor gets 0.
  auto& kind = F(kIsKindOf).Does([mine, &type](PPCContext& x, u8*) {
    x.r3.u64 = x.r3.u32 == mine && x.r4.u32 == type ? 1 : 0;
  });
  for (const CastCase& c : kCasts) {
    type = Descriptor(0);
    auto& getter = Answer(c.getter, type);
    // The kind check is shared by the rows and its calls add up, so the count is taken relative to
    // this point.
    const size_t asked = kind.calls().size();
    EXPECT_EQ(env.Call<u32>(c.cast, mine), mine) << Hex(c.cast);
    EXPECT_EQ(env.Call<u32>(c.cast, other), 0u) << Hex(c.cast);
    EXPECT_EQ(env.Call<u32>(c.cast, 0u), 0u) << Hex(c.cast);
    EXPECT_EQ(getter.calls().size(), 2u) << Hex(c.cast) << ": a null object asks nothing";
    // Two of the three calls got here, mine and other; the null object returned before both the
    // getter and the kind check.
    EXPECT_EQ(kind.calls().size(), asked + 2);
  }
}

TEST_F(RenderClassesTest, Class69CastAndThunkUseItsRegisteredDescriptor) {
  const u32 shared = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
  // Taken after the shared base is registered, so the difference at the end is Class69 alone.
  const u32 before = TypeCount();
  const u32 object = env.Alloc(16);
  env.Call(0x82145638);  // type thunk
  const u32 type = ctx.r3.u32;
  ASSERT_NE(type, 0u);
  EXPECT_EQ(Type(type).id, 69u);
  EXPECT_EQ(Type(type).flags, 5u);
  EXPECT_EQ(Type(type).parent, shared);
  // From here the kind check answers yes to anything, so the cast's result says little; what
  // counts is the descriptor it passes as second argument.
  auto& kind = Answer(kIsKindOf, 1);
  EXPECT_EQ(env.Call<u32>(0x821423A8, object), object);
  EXPECT_EQ(kind.calls().at(0).r[1], type);
  EXPECT_EQ(TypeCount(), before + 1) << "Class69 once";
}

// ---------------------------------------------------------------------------
// Getters

TEST_F(RenderClassesTest, PlainGettersRegisterOnceUnderTheirParentAndInheritExtraWords) {
  struct Case {
    u32 getter;
    u32 id;
    u32 creator;
    u32 name;
    u32 sort;
    // Address of the word in which the getter keeps its descriptor after the first call.
    u32 cache;
  };
  const Case cases[] = {
      {0x8214B828, 632, 0x8214B7A8, guest::render::title::kClass632Name, guest::render::title::kClass632Sort, guest::render::title::kClass632Type},
      {0x821547C8, 0x59818DD0, 0x82154760, guest::render::title::kClass59818DD0Name, guest::render::title::kClass59818DD0Sort,
       guest::render::title::kClass59818DD0Type},
      {0x821548B0, 0x60448585, 0x82154848, guest::render::title::kClass60448585Name, guest::render::title::kClass60448585Sort,
       guest::render::title::kClass60448585Type},
      {0x8214BFB0, 0x60D6C773, 0x8214BF30, 0x82008280, 0x82008268, 0x8244FC48},
  };
  // The parent's extra words 0x11 and 0x22 and flags 6 are the values expected back from the four
  // classes, which shows that they are taken from the parent and not from constants of their own.
  const u32 parent = env.Call<u32>(kRegisterType, 0x82000100u, 0u, 90u, 0u, 0u, 0x11u, 0x22u, 6u);
  auto& parent_getter = Answer(AddressOf(guest::objects::routine::Class90GetType), parent);
  for (const Case& c : cases) {
    const u32 count = TypeCount();
    const u32 type = env.Call<u32>(c.getter);
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    EXPECT_EQ(TypeCount(), count + 1) << Hex(c.getter);
    EXPECT_EQ(g.Read<u32>(c.cache), type);
    const TypeDescriptor& t = Type(type);
    EXPECT_EQ((std::array<u32, 8>{t.id, t.name, t.sort_text, t.creator, t.parent, t.word_a, t.word_b, t.flags}),
              (std::array<u32, 8>{c.id, c.name, c.sort, c.creator, parent, 0x11, 0x22, 6}))
        << Hex(c.getter);
  }
  // Four classes asked the parent once apiece: the second call of a getter answers from its cache
  // word.
  EXPECT_EQ(parent_getter.calls().size(), 4u);
}

TEST_F(RenderClassesTest, CompanionFlagsFollowThePartnersBitZero) {
  struct Case {
    u32 getter;
    // Getter of the class whose flags decide the companion's own.
    u32 partner;
    u32 id;
    u32 creator;
    u32 name;
    u32 cache;
  };
  const Case cases[] = {
      {0x82150100, 0x821350D8, 17, 0x82150098, guest::render::title::kClass17Name, guest::render::title::kClass17Type},
      {0x821501E0, 0x82137330, 25, 0x82150178, guest::render::title::kClass25Name, guest::render::title::kClass25Type},
      {0x821502C0, 0x821351D8, 40, 0x82150258, guest::render::title::kClass40Name, guest::render::title::kClass40Type},
      {0x821503E8, 0x821358C0, 0x811B48D6, 0x82150380, guest::render::title::kClass811B48D6Name, guest::render::title::kClass811B48D6Type},
      {0x821504C8, 0x82136670, 60, 0x82150460, guest::render::title::kClass60Name, guest::render::title::kClass60Type},
      {0x821505A8, 0x82136D98, 65, 0x82150540, guest::render::title::kClass65Name, guest::render::title::kClass65Type},
      {0x82150688, 0x82136E78, 0x1CCC5042, 0x82150620, guest::render::title::kClass1CCC5042Name, guest::render::title::kClass1CCC5042Type},
      {0x82150988, 0x82136868, 759, 0x82150920, guest::render::title::kClass759Name, guest::render::title::kClass759Type},
      {0x82150A68, 0x82135B88, 778, 0x82150A00, guest::render::title::kClass778Name, guest::render::title::kClass778Type},
      {0x82150B48, 0x821352B8, 787, 0x82150AE0, guest::render::title::kClass787Name, guest::render::title::kClass787Type},
  };
  const u32 aux = env.Call<u32>(AddressOf(guest::core::routine::CoreAuxGetType));
  for (const Case& c : cases) {
    // 1 has bit 0 set and must give flags 0x10; 2 has it clear and must give 0, although the flags
    // aren't zero.
    for (const u32 partner_flags : {1u, 2u}) {
      // Without this the second round would answer from the cache and register nothing.
      g.Write<u32>(c.cache, 0);
      Answer(c.partner, Descriptor(partner_flags));
      // The registration is faked with a different answer per round, so a descriptor left from the
      // first round would not pass for the second.
      auto& reg = Answer(kRegisterType, 0x40E00000 + partner_flags);
      const size_t before = reg.calls().size();
      EXPECT_EQ(env.Call<u32>(c.getter), 0x40E00000 + partner_flags);
      EXPECT_EQ(env.Call<u32>(c.getter), 0x40E00000 + partner_flags);
      ASSERT_EQ(reg.calls().size(), before + 1) << Hex(c.getter);
      const auto& r = reg.calls().back().r;
      // The fourth argument, the parent, is aux: the partner gives only its flag bit and is not
      // registered as the parent.
      EXPECT_EQ((std::array<u64, 8>{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}),
                (std::array<u64, 8>{c.name, 0, c.id, aux, c.creator, 0, 0, partner_flags & 1 ? 0x10u : 0u}))
          << Hex(c.getter);
    }
  }
}

TEST_F(RenderClassesTest, Class70TakesItsFlagsFromClass69AndClass546RegistersOnce) {
  const u32 type70 = env.Call<u32>(AddressOf(guest::render::routine::Class70GetType));
  // Counted after Class70, whose registration has already brought in Class69 and the shared base
  // above it. The later count + 1 is therefore Class546 alone.
  const u32 count = TypeCount();
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::Class70GetType)), type70);
  EXPECT_EQ(g.Read<u32>(guest::render::title::kClass70Type), type70);
  const TypeDescriptor& t = Type(type70);
  EXPECT_EQ(t.id, 70u);
  EXPECT_EQ(t.flags, 0x10u) << "Class69's flags 5 have bit 0 set";
  EXPECT_EQ(t.creator, 0x82150700u);
  EXPECT_EQ(t.name, guest::render::title::kClass70Name);
  EXPECT_EQ(Type(t.parent).id, 69u);

  const u32 shared = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
  // Changed before Class546 registers, since it takes over the parent's extra word at that time;
  // the routine at 0x82146D68 must then answer 0x5151.
  g.At<TypeDescriptor>(shared).word_b = 0x5151;
  const u32 type546 = env.Call<u32>(AddressOf(guest::render::routine::Class546GetType));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::render::routine::Class546GetType)), type546);
  EXPECT_EQ(TypeCount(), count + 1) << "Class546 once";
  EXPECT_EQ((std::array<u32, 4>{Type(type546).id, Type(type546).flags, Type(type546).creator, Type(type546).parent}),
            (std::array<u32, 4>{546, 3, 0x82146C88, shared}));
  EXPECT_EQ(env.Call<u32>(0x82146D68), 0x5151u) << "the extra word comes from the parent";
  EXPECT_EQ(env.Call<u32>(0x821508F8), 1u) << "bit 0 of flags 3";
}

TEST_F(RenderClassesTest, Class97ExtraWordAndTypeFlagReadItsDescriptor) {
  for (const u32 flags : {0u, 1u}) {
    // Bit 2 is set as well, so the flag routine must isolate bit 0: flags 4 answer 0 and flags 5
    // answer 1. Returning the flags whole would fail.
    Answer(AddressOf(guest::render::routine::Class97GetType), Descriptor(flags | 4, 0, 0x9797));
    EXPECT_EQ(env.Call<u32>(0x82144F10), 0x9797u);
    EXPECT_EQ(env.Call<u32>(0x82150858), flags);
  }
}

// ---------------------------------------------------------------------------
// Type thunks

TEST_F(RenderClassesTest, TypeThunksContinueInTheirTargetWithTheRegistersAsTheyAre) {
  // Thunk and target. Some targets are getters tested above: 0x82157FD8, for one, continues in
  // 0x82150100, the getter of class 17.
  const std::pair<u32, u32> thunks[] = {
      {0x82143D08, 0x82135B88}, {0x82145518, 0x82136868}, {0x8214AAD8, 0x8214AA10}, {0x82150378, 0x82142F58},
      {0x82150C18, 0x821436D0}, {0x82150C88, 0x821437B0}, {0x82150CE8, 0x821438B0}, {0x82150D58, 0x82143990},
      {0x82150E20, 0x82143C50}, {0x82150E68, 0x82143E40}, {0x82154840, 0x821547C8}, {0x82154B58, 0x8214AB48},
      {0x821558A8, 0x8214B4C0}, {0x821559A8, 0x8214B6E8}, {0x82155E58, 0x8214D2B8}, {0x82157FD8, 0x82150100},
      {0x82158020, 0x821501E0}, {0x82158068, 0x821502C0}, {0x821580B0, 0x821503E8}, {0x821580F8, 0x821504C8},
      {0x82158140, 0x821505A8}, {0x82158188, 0x82150688}, {0x821581D0, 0x82150768}, {0x82154758, 0x821492C8},
      {0x8214BF28, 0x8214B828}, {0x8214C8C8, 0x8214BFB0}, {0x8214D230, 0x821473F0},
  };
  ExpectThunksContinueInTheirTargets(thunks);
}

// ---------------------------------------------------------------------------
// Copies

struct CopyCase {
  u32 entry;
  u32 cast;
  std::vector<std::pair<u32, u32>> calls;  // (routine, member offset); kFindHeap: a host array assignment
  std::vector<u32> words;                  // plain word copies
  std::vector<u32> bytes;                  // plain byte copies
  // kThis is the destination passed in; kCast is whatever the cast returned for the source. The
  // rows with kCast are otherwise plain member copies.
  enum { kThis, kCast } result;
};

TEST_F(RenderClassesTest, CopiesCastTheSourceThenCopyInOrderAndCopyNothingFromAnotherClass) {
  constexpr u32 kMo = AddressOf(guest::core::routine::ManagedObjectCopyFrom), kTwo = AddressOf(guest::effects::routine::KeyTimelineAssign),
                kFloats = AddressOf(guest::input::routine::FloatArrayAssign);
  const CopyCase cases[] = {
      {0x82143AF0, 0x82142128, {{0x821250A0, 0}}, {}, {}, CopyCase::kThis},
      {0x82143CC8, 0x82142218, {{0x82125628, 0}}, {}, {}, CopyCase::kThis},
      {0x82145640, 0x821423F8, {{0x82127090, 0}}, {}, {}, CopyCase::kThis},
      {0x82145688, 0x82142448, {{0x821271D8, 0}}, {}, {}, CopyCase::kThis},
      {0x82145EF8, 0x82142498, {{0x821282B0, 0}}, {}, {}, CopyCase::kThis},
      {0x82145F40, 0x821424E8, {{0x821285F8, 0}}, {}, {}, CopyCase::kThis},
      {0x82143B38, 0x82142178, {{kMo, 0}, {kFindHeap, 88}}, {}, {}, CopyCase::kThis},
      {0x82145380, 0x821422B8, {{kMo, 0}, {kFindHeap, 88}}, {}, {}, CopyCase::kThis},
      {0x82150338, 0x8214F5F8, {}, {12}, {8}, CopyCase::kThis},
      {0x82157FE0, 0x82157128, {}, {12}, {8}, CopyCase::kThis},
      {0x82150C90, 0x8214F6E8, {{kTwo, 0}, {kFindHeap, 24}}, {}, {}, CopyCase::kThis},
      {0x82150CF0, 0x8214F738, {{kMo, 0}, {kTwo, 88}, {kFindHeap, 112}}, {}, {}, CopyCase::kThis},
      {0x82150BC0, 0x8214F648, {{kTwo, 0}, {kFloats, 24}}, {}, {}, CopyCase::kThis},
      {0x82150C20, 0x8214F698, {{kMo, 0}, {kTwo, 88}, {kFloats, 112}}, {}, {}, CopyCase::kThis},
      {0x82150DD0, 0x8214F788, {{0x82136140, 0}}, {256}, {}, CopyCase::kThis},
      {0x82150E28, 0x8214F7D8, {{0x8213E418, 0}}, {}, {}, CopyCase::kThis},
      {0x82154AD8, 0x8214FA58, {{0x8213CAA8, 0}}, {}, {}, CopyCase::kThis},
      {0x82154B18, 0x8214FAA8, {{0x8213D2D8, 0}}, {}, {}, CopyCase::kThis},
      {0x82155868, 0x8214FAF8, {{0x8213E698, 0}}, {}, {}, CopyCase::kThis},
      {0x82155968, 0x8214FB48, {{0x8213E8C8, 0}}, {}, {}, CopyCase::kThis},
      {0x821559B0, 0x8214FB98, {{0x8213EC30, 0}}, {}, {}, CopyCase::kThis},
      {0x82155AC8, 0x8214FBE8, {{0x8213ED10, 0}}, {}, {}, CopyCase::kThis},
      {0x82155E18, 0x8214FC38, {{0x8213E698, 0}}, {}, {}, CopyCase::kThis},
      {0x82152958, 0x8214FA08, {{0x8213E698, 0}}, {}, {}, CopyCase::kThis},
      {0x82157F98, 0x821570D8, {}, {12}, {8}, CopyCase::kCast},
      {0x82158028, 0x82157178, {}, {12}, {8}, CopyCase::kCast},
      {0x82158070, 0x821571C8, {}, {12}, {8}, CopyCase::kCast},
      {0x821580B8, 0x82157218, {}, {12}, {8}, CopyCase::kCast},
      {0x82158100, 0x82157268, {}, {12}, {8}, CopyCase::kCast},
      {0x82158148, 0x821572B8, {}, {12}, {8}, CopyCase::kCast},
      {0x82158190, 0x82157308, {}, {12}, {8}, CopyCase::kCast},
  };
  // The cast fakes know only the row's own source, so this block gets 0 from them and plays an
  // object of another class.
  const u32 foreign = env.Alloc(512);
  for (const CopyCase& c : cases) {
    journal.clear();
    // The cast answers a block apart from the source. The source stays blank, so a copy that read
    // from it instead of the cast's answer would show.
    const u32 object = env.Alloc(512), source = env.Alloc(512), cast = env.Alloc(512);
    // Each word holds its own offset, so a member copied from another place is visible: offset 12
    // reads 0xC0DE000C.
    for (u32 i = 0; i < 512; i += 4) g.Write<u32>(cast + i, 0xC0DE0000 + i);
    // Every array the copy may assign holds one element in the source and
    // none in the destination, so a host assignment asks for the heap.
    for (const auto& [routine, offset] : c.calls) {
      if (routine != kFindHeap) continue;
      // The first word of the block is the count and the elements follow, so the member gets block
      // + 4. The destination's pointer is null, so the counts differ, 1 against 0.
      const u32 data = env.Alloc(16) + 4;
      g.Write<u32>(data - 4, 1);
      g.Write<u32>(cast + offset, data);
    }
    F(c.cast).Does([source, cast](PPCContext& x, u8*) { x.r3.u64 = x.r3.u32 == source ? cast : 0; });
    std::vector<std::string> expected;
    // A host assignment is seen only through its heap request, which names the destination member;
    // a called routine is seen with both member addresses. The list is in copy order, and the
    // journal must equal it line by line.
    for (const auto& [routine, offset] : c.calls) {
      if (routine == kFindHeap) {
        Track(kFindHeap, 1, 0);
        expected.push_back(Line(kFindHeap, {object + offset}));
      } else {
        Track(routine, 2);
        expected.push_back(Line(routine, {object + offset, cast + offset}));
      }
    }
    const u32 result = env.Call<u32>(c.entry, object, source);
    EXPECT_EQ(result, c.result == CopyCase::kThis ? object : cast) << Hex(c.entry);
    EXPECT_EQ(journal, expected) << Hex(c.entry);
    for (u32 w : c.words) EXPECT_EQ(g.Read<u32>(object + w), 0xC0DE0000 + w) << Hex(c.entry);
    for (u32 b : c.bytes) EXPECT_EQ(g.Read<u8>(object + b), g.Read<u8>(cast + b)) << Hex(c.entry);
    // The pattern's next byte must not come along, as it would if the member were copied as a
    // word.
    for (u32 b : c.bytes) EXPECT_EQ(g.Read<u8>(object + b + 1), 0) << Hex(c.entry) << ": one byte only";

    journal.clear();
    // A fresh destination, so any write by the refused copy shows against zeros.
    const u32 untouched = env.Alloc(512);
    env.Call<u32>(c.entry, untouched, foreign);
    EXPECT_TRUE(journal.empty()) << Hex(c.entry) << ": a source of another class copies nothing";
    for (u32 i = 0; i < 512; i += 4) ASSERT_EQ(g.Read<u32>(untouched + i), 0u) << Hex(c.entry);
  }
}

TEST_F(RenderClassesTest, Class1363F5B0CopyCopiesNothingUntilItsCastIsTranslated) {
  // Only the fake's call count matters: both blocks are blank, and the copy must return without
  // reaching this routine.
  auto& base_copy = F(0x8213ABD8);
  env.Call(0x82154008, env.Alloc(64), env.Alloc(64));
  EXPECT_TRUE(base_copy.calls().empty());
}

TEST_F(RenderClassesTest, Class540CopiesEveryMemberInOrder) {
  const u32 d = env.Alloc(320), s = env.Alloc(320);
  for (u32 i = 0; i < 320; i += 4) g.Write<u32>(s + i, 0x54000000 + i);
  // The array members differ in count from the destination's, so each host
  // assignment asks for the heap of its member.
  for (u32 offset : {216u, 224u, 236u, 240u, 244u}) {
    // Two elements against a null destination, with the count in the word before the data.
    const u32 data = env.Alloc(32) + 4;
    g.Write<u32>(data - 4, 2);
    g.Write<u32>(s + offset, data);
  }
  for (u32 at : {AddressOf(guest::core::routine::ManagedObjectCopyFrom), AddressOf(guest::render::routine::ByteArrayArrayAssign), AddressOf(guest::core::routine::CloneOwnedPtrArray),
                 AddressOf(guest::objects::routine::OwnedPtrAssign)}) {
    Track(at, 2);
  }
  Track(kFindHeap, 1, 0);
  env.Call(AddressOf(guest::render::routine::Class540CopyMembers), d, s);
  // Nine calls: the base copy, then the members in order of offset. The five heap requests come
  // from the arrays at +216, +224, +236, +240 and +244; the other members go through their own
  // assignment routines.
  const std::vector<std::string> expected{
      Line(AddressOf(guest::core::routine::ManagedObjectCopyFrom), {d, s}),   Line(kFindHeap, {d + 216}),
      Line(AddressOf(guest::render::routine::ByteArrayArrayAssign), {d + 220, s + 220}), Line(kFindHeap, {d + 224}),
      Line(AddressOf(guest::core::routine::CloneOwnedPtrArray), {d + 228, s + 228}),     Line(kFindHeap, {d + 236}),
      Line(kFindHeap, {d + 240}),                                 Line(kFindHeap, {d + 244}),
      Line(AddressOf(guest::objects::routine::OwnedPtrAssign), {d + 248, s + 248}),
  };
  EXPECT_EQ(journal, expected);
  for (u32 off : {96u, 100u, 104u, 108u, 112u, 124u, 128u, 140u, 144u, 156u, 160u, 176u, 188u, 192u, 204u, 208u,
                  212u, 252u, 256u, 260u, 264u, 272u, 280u, 284u, 288u, 292u, 296u, 300u, 304u, 308u}) {
    EXPECT_EQ(g.Read<u32>(d + off), 0x54000000 + off) << off;
  }
  // +268 and +269 are separate byte members, and +270 right behind them must stay zero, so neither
  // may be copied as a wider unit.
  for (u32 off : {268u, 269u, 276u}) EXPECT_EQ(g.Read<u8>(d + off), g.Read<u8>(s + off)) << off;
  for (u32 off : {164u, 270u, 277u, 312u}) EXPECT_EQ(g.Read<u8>(d + off), 0) << off << " is no member";
}

// ---------------------------------------------------------------------------
// Creators, constructors and destructors

TEST_F(RenderClassesTest, CreatorsAllocateConstructAndAnswerAsTheirClassSays) {
  struct Case {
    u32 creator;
    u32 size;
    u32 alignment;
    u32 constructor;
    // The constructor takes a third argument, and the creator passes 0 for it.
    bool zero_arg;
    // Whether the creator answers what the constructor returned or the block it allocated.
    bool constructor_result;
    // Vtable the creator itself stores in the block; with the constructor faked, nothing else
    // could have written it. 0 when the row checks none.
    u32 vtable;
  };
  const Case cases[] = {
      {0x82143DD8, 304, 16, 0x8213E098, false, false, 0},
      {0x82147370, 704, 16, 0x8213DEF0, false, false, guest::render::title::kClass745Vtable},
      {0x8214B680, 560, 16, 0x8213E838, false, false, 0},
      {0x8214D238, 704, 16, 0x8213DEF0, false, false, guest::render::title::kClass747Vtable},
      {0x8214BF30, 1056, 16, 0x8213DEF0, false, false, 0x82007868},
      {0x82150258, 16, 4, 0x82142E00, true, false, 0},
      {0x82150620, 16, 4, 0x82143240, true, false, 0},
      {0x82150700, 16, 4, 0x821432E0, true, false, 0},
      {0x82150AE0, 16, 4, 0x821434C0, true, false, 0},
      {0x82150098, 16, 4, 0x82142CC0, true, true, 0},
      {0x82150178, 16, 4, 0x82142D60, true, true, 0},
      {0x82150380, 16, 4, 0x82143018, true, true, 0},
      {0x82150460, 16, 4, 0x82143100, true, true, 0},
      {0x82150540, 16, 4, 0x821431A0, true, true, 0},
      {0x82150920, 16, 4, 0x82143380, true, true, 0},
      {0x82150A00, 16, 4, 0x82143420, true, true, 0},
      {0x82154760, 720, 16, 0x82149580, false, true, 0},
      {0x82154848, 720, 16, 0x821495C8, false, true, 0},
      {0x821581D8, 16, 4, 0x821507E0, true, true, 0},
  };
  for (const Case& c : cases) {
    journal.clear();
    const u32 block = env.Alloc(c.size);
    const u32 context = Context(block);
    // The fake answers an address other than the block, so the result tells the two kinds of
    // creator apart.
    auto& ctor = Track(c.constructor, c.zero_arg ? 3 : 2, 0x40A00000);
    // Three rows share the constructor 0x8213DEF0, so its calls are counted from here.
    const size_t constructed = ctor.calls().size();
    const u32 result = env.Call<u32>(c.creator, context, 0x0A0A0A0Au);
    EXPECT_EQ(result, c.constructor_result ? 0x40A00000u : block) << Hex(c.creator);
    std::vector<u32> ctor_args{block, 0x0A0A0A0A};
    if (c.zero_arg) ctor_args.push_back(0);
    // The allocation comes first, from the word at context + 40, with size, alignment and two
    // zeros; then the constructor gets the new block and the creator's second argument.
    const std::vector<std::string> expected{
        Line(0x82380000, {g.Read<u32>(context + 40), c.size, c.alignment, 0, 0}),
        Line(c.constructor, ctor_args)};
    EXPECT_EQ(journal, expected) << Hex(c.creator);
    if (c.vtable != 0) {
      EXPECT_EQ(g.Read<u32>(block), c.vtable) << Hex(c.creator);
    }

    // The allocator now answers null, and the creator must return 0 without constructing, even
    // where it otherwise returns the constructor's answer.
    EXPECT_EQ(env.Call<u32>(c.creator, Context(0), 0x0A0A0A0Au), 0u) << Hex(c.creator);
    EXPECT_EQ(ctor.calls().size(), constructed + 1) << Hex(c.creator) << ": a failed allocation constructs nothing";
  }
}

TEST_F(RenderClassesTest, SmallMemberConstructorsSetTheirFlagFromTheArgumentOrThePartner) {
  struct Case {
    u32 constructor;
    u32 vtable;
    u32 partner;
  };
  const Case cases[] = {{0x821507E0, guest::render::title::kClass433Vtable, AddressOf(guest::render::routine::Class97GetType)},
                        {0x82150880, guest::render::title::kClass547Vtable, AddressOf(guest::render::routine::Class546GetType)}};
  for (const Case& c : cases) {
    // A low byte of 1 sets the flag; with a zero low byte the flag is the inverse of the partner's
    // bit 0. Argument 0 gives 0 for partner flags 1 and 1 for partner flags 2. 0x100 has a zero
    // low byte, so it behaves like 0.
    for (const auto& [flag, partner_flags, expected] :
         {std::tuple<u32, u32, u8>{0, 1, 0}, {0, 2, 1}, {1, 1, 1}, {0x100, 1, 0}}) {
      Answer(c.partner, Descriptor(partner_flags));
      const u32 memory = env.Alloc(16);
      // Filled with ones so that the constructor's own clearing of this word shows.
      g.Write<u32>(memory + 12, 0xFFFFFFFF);
      EXPECT_EQ(env.Call<u32>(c.constructor, memory, 0x0B0B0B0Bu, flag), memory);
      EXPECT_EQ(g.Read<u32>(memory), c.vtable);
      EXPECT_EQ(g.Read<u32>(memory + 4), 0x0B0B0B0Bu);
      EXPECT_EQ(g.Read<u8>(memory + 8), expected) << Hex(c.constructor) << " flag " << flag << " partner "
                                                   << partner_flags;
      EXPECT_EQ(g.Read<u32>(memory + 12), 0u);
    }
  }
}

TEST_F(RenderClassesTest, Class59818DD0ConstructorAndTheRenderNodeAssignment) {
  // The constructor fills +704 from this title constant, 1.0 as a float, so it has to be in place
  // before the call.
  env.PutTitle<u32>(guest::core::title::kFloatOne, 0x3F800000);
  const u32 object = env.Alloc(720);
  // With the base constructor faked, what the object holds afterwards was written by the derived
  // one.
  Track(AddressOf(guest::render::routine::Class90Construct), 2, 0);
  EXPECT_EQ(env.Call<u32>(0x82149580, object, 0x0C0C0C0Cu), object);
  EXPECT_EQ(journal, std::vector<std::string>{Line(AddressOf(guest::render::routine::Class90Construct), {object, 0x0C0C0C0C})});
  EXPECT_EQ(g.Read<u32>(object), guest::render::title::kClass59818DD0Vtable);
  EXPECT_EQ(g.Read<u32>(object + 704), 0x3F800000u);

  journal.clear();
  const u32 source = env.Alloc(720);
  // Signalling NaN patterns, 0x7F8002C1 at +704 for one. A copy that passed through a double
  // conversion could set the quiet bit and change the word; a copy of the bits does not. +700 and
  // +716 frame the three members.
  for (u32 off : {700u, 704u, 708u, 712u, 716u}) g.Write<u32>(source + off, 0x7F800001 + off);  // NaNs stay as they are
  Track(AddressOf(guest::render::routine::Class90CopyFrom), 2, 0);
  EXPECT_EQ(env.Call<u32>(0x82149620, object, source), object);
  EXPECT_EQ(journal, std::vector<std::string>{Line(AddressOf(guest::render::routine::Class90CopyFrom), {object, source})});
  for (u32 off : {704u, 708u, 712u}) EXPECT_EQ(g.Read<u32>(object + off), 0x7F800001 + off);
  for (u32 off : {700u, 716u}) EXPECT_EQ(g.Read<u32>(object + off), 0u);
}

TEST_F(RenderClassesTest, DeletingDestructorsRunTheirBodiesAndFreeOnlyOnBitZero) {
  struct Case {
    u32 entry;
    u32 vtable;  // stored before the bodies, 0 when none
    std::vector<u32> bodies;
  };
  const Case cases[] = {
      {0x8214AA80, guest::render::title::kClass468Vtable, {AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody)}},
      {0x8214ABB8, 0, {0x8213D338}},
      {0x8214B758, 0, {0x8213E918}},
      {0x82155C48, 0, {0x8214C8D0}},
      {0x82155C98, 0, {0x8214CB58}},
      {0x82154928, guest::render::title::kClass90FamilyVtable, {0x8211A630, AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody)}},
  };
  for (const Case& c : cases) {
    for (const u32 flags : {0u, 1u, 2u}) {
      journal.clear();
      const u32 object = env.Alloc(64);
      // A recognisable vtable. A row whose destructor stores one of its own must replace it before
      // the first body runs; in the other rows the bodies still see this value.
      g.Write<u32>(object, 0x820FFFF0);
      for (u32 body : c.bodies) {
        F(body).Does([this, body](PPCContext& x, u8* b) {
          // Reads the vtable at the time of the call, so the journal proves the order of the store
          // and the body.
          journal.push_back(Line(body, {x.r3.u32, Guest(x, b).Read<u32>(x.r3.u32)}));
        });
      }
      Track(address::kObjectFree, 1);
      EXPECT_EQ(env.Call<u32>(c.entry, object, flags), object);
      std::vector<std::string> expected;
      for (u32 body : c.bodies) expected.push_back(Line(body, {object, c.vtable != 0 ? c.vtable : 0x820FFFF0}));
      // Flags 2 must not free: only bit 0 hands the object to the free routine, and that comes
      // after the bodies.
      if (flags & 1) expected.push_back(Line(address::kObjectFree, {object}));
      EXPECT_EQ(journal, expected) << Hex(c.entry) << " flags " << flags;
    }
  }
}

TEST_F(RenderClassesTest, ForwardersDropArgumentsAndContinueInTheShapeTests) {
  struct Case {
    u32 entry;
    u32 target;
    std::array<u64, 8> seen;  // r3..r10 at the target
  };
  // The arguments 1 to 8 arrive in r3 to r10. The first forwarder drops the third and fourth and
  // moves 5, 6 and 7 down to r5 to r7; the second drops the third and moves 4 to 7 down to r5 to
  // r8. The registers above keep their old values, which is why 6 and 7 appear twice in the first
  // row and 7 in the second.
  const Case cases[] = {{0x82148B50, 0x82148138, {1, 2, 5, 6, 7, 6, 7, 8}},
                        {0x82148B60, 0x821482E8, {1, 2, 4, 5, 6, 7, 7, 8}}};
  for (const Case& c : cases) {
    auto& target = Answer(c.target, 1);
    // The target must see the same link register: the forwarder branches to it, so the target
    // returns straight to the forwarder's caller.
    ctx.lr.u64 = 0x82123450;
    EXPECT_EQ(env.Call<u32>(c.entry, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u), 1u);
    ASSERT_EQ(target.calls().size(), 1u);
    EXPECT_EQ(target.calls()[0].r, c.seen) << Hex(c.entry);
    EXPECT_EQ(target.calls()[0].lr, 0x82123450u);
  }
}

TEST_F(RenderClassesTest, ArgumentCastCastsTheSecondArgument) {
  const u32 object = env.Alloc(16);
  auto& cast = Answer(0x82142358, object);
  // 0x1234 in the first argument is not an object address and must be ignored.
  EXPECT_EQ(env.Call<u32>(0x82145510, 0x1234u, object), object);
  EXPECT_EQ(cast.calls().at(0).r[0], object);
}

// ---------------------------------------------------------------------------
// Stand-ins for the neighbouring areas

TEST_F(RenderClassesTest, ArrayAssignmentsCopyElementsOfTheirSize) {
  struct Case {
    u32 assign;
    u32 element;
  };
  for (const Case& c : {Case{AddressOf(script::routine::PointerArrayAssign), 4}, Case{AddressOf(effects::routine::PairArrayAssignB), 8},
                        Case{AddressOf(routine::ByteArrayAssign), 1}}) {
    const u32 from = env.Alloc(64) + 4, to = env.Alloc(64) + 4;
    // The top two bits must be masked off: compared whole, 0xC0000003 and 3 would differ and the
    // copy would not stay in place.
    g.Write<u32>(from - 4, 0xC0000003);  // flag bits above the count
    g.Write<u32>(to - 4, 3);
    for (u32 i = 0; i < 3 * c.element; ++i) g.Write<u8>(from + i, static_cast<u8>(0x10 + i));
    // d and s are members holding array pointers; the routine takes the members' addresses, not
    // those of the data.
    const u32 d = env.Alloc(8), s = env.Alloc(8);
    g.Write<u32>(d, to);
    g.Write<u32>(s, from);
    env.Call(c.assign, d, s);
    EXPECT_EQ(g.Read<u32>(d), to) << "equal counts copy in place";
    EXPECT_EQ(std::memcmp(g.Host(to), g.Host(from), 3 * c.element), 0);
    EXPECT_EQ(g.Read<u8>(to + 3 * c.element), 0) << "nothing past the elements";
  }
}

}  // namespace
}  // namespace corvale::guest::render
