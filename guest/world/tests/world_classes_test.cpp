// The world classes' standard routines, each called through its guest
// address, with fakes at the routines they call (recording into one journal)
// and the core runtime's real type registry where registration is what counts.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/platform/platform_calls.h"
#include "guest/world/world_classes.h"
#include "guest/world/world_classes_unbound.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/objects/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {
namespace {

using core::TypeDescriptor;

// Calls guest routines by address, and some host functions by name, and compares what they store,
// answer and call with expected tables. The object tests share a shape: fill a block with a
// marker, put fakes at the routines underneath, clear the journal, make the call, then compare the
// block's words and the journal. The registration tests use the real type registry and read back
// the descriptors, taking the type count only after the parents are registered. Tracked fakes
// write into one shared journal, so it has to be cleared between cases, and after any set-up that
// might add to it.
constexpr u32 kIsKindOf = AddressOf(guest::core::routine::IsKindOf);
constexpr u32 kAtExit = 0x822DDE20;  // the C runtime's at-exit registration

class WorldClassesTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override { F(kAtExit); }

  // A block of `size` bytes filled with a marker.
  u32 Filled(u32 size, u32 marker = 0x0B0B0B0B) {
    // The size has to be a multiple of four, as the marker is written a word at a time. Tests
    // often ask for a word or two more than the object has, so that a store past its end changes a
    // marker.
    const u32 block = env.Alloc(size);
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(block + i, marker);
    return block;
  }
  // Word i of the result is the guest word at offset 4 * i, which is why the tests index their
  // expected vectors with at / 4. A 112-byte object gives 28 words.
  std::vector<u32> Words(u32 at, u32 size) {
    std::vector<u32> words;
    for (u32 i = 0; i < size; i += 4) words.push_back(g.Read<u32>(at + i));
    return words;
  }
  u32 TypeCount() { return g.Read<u32>(guest::core::title::kTypeCount); }
  const TypeDescriptor& Type(u32 d) { return g.At<TypeDescriptor>(d); }
};

// ---------------------------------------------------------------------------
// Getters

struct GetterCase {
  u32 getter;
  u32 parent;
  u32 id;
  u32 creator;
  u32 name;
  u32 sort;
  // A zero in word_a, word_b or flags means that the row gives none and the class takes its
  // parent's value. The three are judged one by one: class 74 has both words of its own but
  // inherits its flags.
  u32 word_a;
  u32 word_b;
  u32 flags;
  // Address of the guest word in which the getter keeps its descriptor. A zero there makes the
  // getter register again, so it also serves as the sign that nothing is registered yet.
  u32 cache;
};

const GetterCase kGetters[] = {
    {0x820E89D8, 0x8209F378, 615, 0x820E8960, 0x82004D9C, 0x820037E8, 0, 0, 0, 0x82450C5C},
    {0x820E8B50, 0x8209F378, 616, 0x820E8AD8, 0x82004DB8, 0x82003828, 0, 0, 0, 0x824B8F64},
    {0x820E8CA8, 0x8209F378, 786, 0x820E8C30, 0x82004DD8, 0x82000F70, 0, 0, 0, 0x82451D94},
    {0x820E8EF0, 0x8209F378, 0x2972FEE0, 0x820E8E78, 0x82004E08, 0x82004DFC, 0, 0, 0, 0x8244DFA8},
    {0x820E9158, 0x8209B488, 794, 0x820E90F0, 0x82004E6C, 0x82004E50, 0x82004E5C, 0x82004E4C, 5, 0x824BD2E4},
    {0x820E9788, 0x8209B418, 695, 0x820E96F0, 0x82004E90, 0x82004E7C, 0, 0, 0, 0x8245211C},
    {0x820E9A20, 0x8209B2D0, 0x46275ED8, 0x820E9960, 0x82004EBC, 0x82004EA4, 0, 0, 0, 0x8244FC64},
    {0x820E9D88, 0x8209B488, 696, 0x820E9D20, 0x82004F04, 0x82004ED8, 0x82004EF0, 0x82004ED4, 3, 0x824B8A78},
    {0x820EA0C8, 0x8209B488, 777, 0x820EA060, 0x82004F38, 0x82004F20, 0x82004F2C, 0x82004F1C, 5, 0x82451D90},
    {0x820EA3F8, 0x8209FA28, 774, 0x820EA380, 0x82004F80, 0x82004F6C, 0, 0, 0, 0x82452110},
    {0x820EB510, 0x8209B488, 74, 0x820EB4A8, 0x82004FBC, 0x82004F9C, 0x82004FAC, 0x82004E4C, 0, 0x824BD2F4},
    {0x820EC188, 0x8209B2D0, 43, 0x820EC110, 0x82004FE0, 0x82004FCC, 0, 0, 0, 0x824BA5C4},
    {0x820EC9C8, 0x8209B2D0, 760, 0x820EC938, 0x820050D8, 0x820050C0, 0, 0, 0, 0x824523A4},
    {0x820ECEC0, 0x820B77A0, 61, 0x820ECE58, 0x820050F0, 0x820038BC, 0, 0, 0, 0x824B8A74},
    {0x820ED700, 0x8209B488, 14, 0x820ED698, 0x82005188, 0x82005178, 0x82005180, 0x82005174, 1, 0x82452120},
    {0x820FBD98, 0x820B4CB0, 0x76090933, 0x820FBD30, 0x8200549C, 0x82005480, 0, 0, 0, 0x824B8A84},
    {0x820FC430, 0x820B6688, 12, 0x820FC3C8, 0x820054E0, 0x820054D4, 0, 0, 0, 0x824BD2CC},
    {0x820FCA88, 0x8209B488, 636, 0x820FCA20, 0x82005538, 0x82005528, 0x82005530, 0x82005524, 4, 0x824BD2EC},
    {0x820FF1F8, 0x820B6688, 640, 0x820FF190, 0x820055C8, 0x820055B4, 0, 0, 0, 0x824B8800},
    {0x820FF788, 0x820B4CB0, 631, 0x820FF720, 0x820055F0, 0x820055DC, 0, 0, 0, 0x824B79DC},
    {0x820DCB38, 0x820B4CB0, 746, 0x820DCAD0, 0x82004664, 0x82004650, 0, 0, 0, 0x8244DFAC},
    {0x821045B8, 0x820B67D0, 644, 0x82104550, 0x820056C0, 0x820056B4, 0, 0, 0, 0x824BD324},
};

TEST_F(WorldClassesTest, GettersRegisterOnceUnderTheirParentWithTheirRowsAndInheritedWords) {
  // Parents whose getters are not translated yet stand in as a registered
  // class with words and flags to inherit.
  const u32 stand_in = env.Call<u32>(AddressOf(guest::core::routine::RegisterType), 0x82000100u, 0u, 9001u, 0u, 0u, 0x11u, 0x22u, 6u);
  for (const u32 p : {0x820B77A0u, 0x820B4CB0u, 0x820B6688u, 0x820B67D0u}) Answer(p, stand_in);
  for (const GetterCase& c : kGetters) {
    // The parent is asked before the count is taken. Its first call may register it and its own
    // ancestors, and those must not be counted against the getter, which is allowed to add exactly
    // one type over its two calls.
    const u32 parent = env.Call<u32>(c.parent);
    ASSERT_NE(parent, 0u) << Hex(c.getter);
    const u32 count = TypeCount();
    const u32 type = env.Call<u32>(c.getter);
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    EXPECT_EQ(TypeCount(), count + 1) << Hex(c.getter) << ": registered once";
    EXPECT_EQ(g.Read<u32>(c.cache), type);
    const TypeDescriptor& up = Type(parent);
    const TypeDescriptor& t = Type(type);
    // Compared as one array, so a failure prints the whole row. The parent field is checked
    // against the descriptor the parent's getter answered, not against the getter's address from
    // the table.
    EXPECT_EQ((std::array<u32, 8>{t.id, t.name, t.sort_text, t.creator, t.parent, t.word_a, t.word_b, t.flags}),
              (std::array<u32, 8>{c.id, c.name, c.sort, c.creator, parent, c.word_a ? c.word_a : up.word_a.value(),
                                  c.word_b ? c.word_b : up.word_b.value(), c.flags ? c.flags : up.flags.value()}))
        << Hex(c.getter);
  }
}

TEST_F(WorldClassesTest, AFailedRegistrationIsCachedAsZeroAndTriedAgain) {
  Answer(0x8209F378, Descriptor(0));  // Class624
  // The first call gets 0 from the registry and answers 0. The second finds that zero in the cache
  // and registers again, now getting 0x40E00000, and the third is served from the cache. That
  // makes two registry calls for three getter calls, counted across both answers set here.
  auto& reg = Answer(AddressOf(guest::core::routine::RegisterType), 0);
  EXPECT_EQ(env.Call<u32>(0x820E8B50), 0u);
  Answer(AddressOf(guest::core::routine::RegisterType), 0x40E00000);
  EXPECT_EQ(env.Call<u32>(0x820E8B50), 0x40E00000u);
  EXPECT_EQ(env.Call<u32>(0x820E8B50), 0x40E00000u);
  EXPECT_EQ(reg.calls().size(), 2u);
}

TEST_F(WorldClassesTest, ExtraWordAccessorsAnswerTheWordsGivenAtRegistration) {
  struct Case {
    u32 accessor;
    u32 word;
  };
  const Case cases[] = {
      {0x820FFBA0, 0x82005524},  // Class636, word B
      {0x820FBB08, 0x82005088},  // Class763, word A
      {0x821004F8, 0x82005180},  // Class14, word A
      {0x82104680, 0x82004E5C},  // Class794, word A
  };
  // The argument is a made-up address. The accessors go by the class they belong to, so the result
  // must not depend on the object they are given.
  for (const Case& c : cases) EXPECT_EQ(env.Call<u32>(c.accessor, 0xDEADBEEFu), c.word) << Hex(c.accessor);
  // Class763's uncached getter registers once however often it is asked.
  const u32 count = TypeCount();
  const u32 type = env.Call<u32>(0x820EC8C0);
  // The loop above has already asked this accessor for word A, which registered class 763. Neither
  // the direct getter call nor this second accessor call may add another record, even though the
  // count was taken before them.
  EXPECT_EQ(env.Call<u32>(0x820FBB08), 0x82005088u);
  EXPECT_EQ(TypeCount(), count);
  EXPECT_EQ(Type(type).id, 763u);
  EXPECT_EQ(Type(type).flags, 1u);
  EXPECT_EQ(Type(type).word_b, 0x82005068u);
  EXPECT_EQ(Type(type).creator, 0x820EC858u);
}

TEST_F(WorldClassesTest, RegisterWorldClassesRegistersEveryClassOnce) {
  const u32 before = TypeCount();
  // Run twice with the count compared, since start-up registration must be repeatable. The tally
  // that follows covers the whole table up to the first run's count, including types that were
  // there before it.
  RegisterWorldClasses(g);
  const u32 after = TypeCount();
  RegisterWorldClasses(g);
  EXPECT_EQ(TypeCount(), after) << "a second start-up registers nothing";
  std::map<u32, int> ids;
  for (u32 i = 0; i < after; ++i) {
    const u32 record = g.Read<u32>(guest::core::title::kTypeTable + 4 * i);
    // Indexing the map creates a zero entry for an id not seen yet, so below a class that was not
    // registered reads as 0 and one registered twice reads as 2. Both differ from the expected 1.
    ++ids[Type(record).id];
  }
  for (const GetterCase& c : kGetters) {
    EXPECT_EQ(ids[c.id], 1) << Hex(c.id);
    EXPECT_EQ(Type(g.Read<u32>(c.cache)).id, c.id);
  }
  for (const u32 id : {10u, 32u, 34u, 33u, 91u, 600u, 790u, 634u, 635u, 641u, 781u, 782u, 783u, 38u, 76u, 622u, 749u,
                       603u, 72u, 196u, 617u, 618u, 619u, 620u, 621u, 725u, 575u, 731u, 732u, 627u, 8u, 792u, 552u}) {
    EXPECT_EQ(ids[id], 1) << "neighbour " << id;
  }
  // The world classes and the core and object-base classes they name.
  EXPECT_GE(after - before, std::size(kGetters));
}

// ---------------------------------------------------------------------------
// Type thunks, casts, type flags

TEST_F(WorldClassesTest, TypeThunksContinueInTheirGettersWithTheRegistersAsTheyAre) {
  const std::pair<u32, u32> cases[] = {
      {0x820E8958, 0x820B3EC0}, {0x820E8D50, 0x820B4188}, {0x820E8D98, 0x820B42F0}, {0x820E8E30, 0x820B46E0},
      {0x820EA4A8, 0x820B5730}, {0x820ECE50, 0x820B77A0}, {0x820ED7E8, 0x820B7A48}, {0x820EA930, 0x820BCD98},
      {0x82103928, 0x820DCB38}, {0x82104678, 0x820E9158}, {0x821049E0, 0x820EB510},
  };
  for (const auto& [entry, target] : cases) {
    journal.clear();
    // The target is replaced by a fake that records its two arguments and answers a value made
    // from its own address: 0x820B3EC0 answers 0x7EC0. A thunk that went to another routine would
    // show in the journal, and one that changed r3 or r4 on the way would show in the recorded
    // arguments.
    Track(target, 2, 0x7000 + (target & 0xFFF));
    ctx.r4.u64 = 0x4444;
    env.Call(entry, 0x3333u, 0x4444u);
    EXPECT_EQ(journal, std::vector<std::string>{Line(target, {0x3333, 0x4444})}) << Hex(entry);
    EXPECT_EQ(ctx.r3.u32, 0x7000 + (target & 0xFFF)) << Hex(entry);
  }
}

TEST_F(WorldClassesTest, TheEndOfWorldStepClearsAnEmptyPendingListQuietly) {
  // The entry is one of the thunks checked above, but its target is not replaced here, so the real
  // step runs. The word at 0x8244DDC0 is the head of the pending list, and with zero there the
  // step must answer 0 and leave it zero.
  g.Write<u32>(0x8244DDC0, 0);
  EXPECT_EQ(env.Call<u32>(0x820EA930), 0u);
  EXPECT_EQ(g.Read<u32>(0x8244DDC0), 0u);
}

TEST_F(WorldClassesTest, CastsAnswerTheObjectOfTheirClassAndZeroOtherwise) {
  const std::pair<u32, u32> cases[] = {
      {0x820E60C0, 0x820B44E8}, {0x820E6110, 0x820B46E0}, {0x820E6160, 0x820B48D0}, {0x820E61B0, 0x820B4E80},
      {0x820E6200, 0x820B5180}, {0x820E6340, 0x820B7C50}, {0x820E6480, 0x820CC4D0}, {0x820E64D0, 0x820CFE08},
      {0x820E6520, 0x820D08B0}, {0x820E6610, 0x820D9740}, {0x820E6660, 0x820D9CB0}, {0x820E6020, 0x820B4188},
      {0x820E6250, 0x820B58B0}, {0x820E62A0, 0x820B6760}, {0x820E6700, 0x820B64B0}, {0x820E6750, 0x820DF6E8},
  };
  const u32 mine = env.Alloc(16), derived = env.Alloc(16), other = env.Alloc(16);
  u32 type = 0;
  // The fake accepts two of the three objects, and only when asked about the descriptor in type.
  // That variable is captured by reference, so the loop points the fake at the next class by
  // assigning to it.
  auto& kind = F(kIsKindOf).Does([&](PPCContext& x, u8*) {
    x.r3.u64 = (x.r3.u32 == mine || x.r3.u32 == derived) && x.r4.u32 == type ? 1 : 0;
  });
  for (const auto& [cast, getter] : cases) {
    type = Descriptor(0);
    auto& asked = Answer(getter, type);
    // The kind fake serves all the casts and its call list keeps growing, so each round compares
    // with the length at its start. The getter's own count can be compared with 3 directly,
    // because each getter appears in the table once.
    const size_t kinds = kind.calls().size();
    EXPECT_EQ(env.Call<u32>(cast, mine), mine) << Hex(cast);
    EXPECT_EQ(env.Call<u32>(cast, derived), derived) << Hex(cast);
    EXPECT_EQ(env.Call<u32>(cast, other), 0u) << Hex(cast);
    EXPECT_EQ(env.Call<u32>(cast, 0u), 0u) << Hex(cast);
    // Three questions for four casts: the two accepted objects and the refused one each ask the
    // getter and then the kind test. A null object is answered with zero before either is called.
    EXPECT_EQ(asked.calls().size(), 3u) << Hex(cast) << ": a null object asks nothing";
    EXPECT_EQ(kind.calls().size(), kinds + 3);
  }
}

TEST_F(WorldClassesTest, TypeFlagMethodsAnswerBitZeroOfTheirClassesFlags) {
  const std::pair<u32, u32> cases[] = {
      {0x820E8478, 0x820B3F98}, {0x820E8518, 0x820B3DB8}, {0x820E85B8, 0x820B4BC8}, {0x820E8798, 0x820B4E80}};
  for (const auto& [method, getter] : cases) {
    // The values 6 and 7 set higher bits as well, to show that they are ignored: 6 must give 0 and
    // 7 must give 1. The answer is the bit itself, not the masked flags word or any non-zero
    // value.
    for (const u32 flags : {0u, 1u, 6u, 7u}) {
      Answer(getter, Descriptor(flags));
      EXPECT_EQ(env.Call<u32>(method, 0xDEADBEEFu), flags & 1) << Hex(method);
    }
  }
}

TEST_F(WorldClassesTest, HolderInitialisersStoreTheValueAndAFlagFromTheArgumentOrTheClassFlag) {
  const std::array<u32, 3> cases[] = {
      {0x820E8400, 0x82004B60, 0x820B3F98},
      {0x820E8540, 0x82004BF0, 0x820B4BC8},
      {0x820E8680, 0x82004C80, 0x820B77A0},
      {0x820E8720, 0x82004CC8, 0x820B4E80},
      // The CoreAux companions whose tables are not known, over their data.
      {0x820E84A0, guest::world::title::kClass11Vtable, 0x820B3DB8},
      {0x820E85E0, guest::world::title::kClass39Vtable, 0x820B55D8},
      {0x820E87C0, guest::world::title::kClass784Vtable, 0x820B5650},
      {0x820E8860, guest::world::title::kClass793Vtable, AddressOf(guest::render::routine::Class792GetType)},
  };
  for (const auto& [init, vtable, getter] : cases) {
    struct Flag {
      u32 argument;
      u32 class_flags;
      u8 active;
    };
    // The flag becomes 1 when the argument's low byte is non-zero or when bit 0 of the class flags
    // is clear. An argument of 0x100 has a zero low byte, so with class flags 1 the result is 0,
    // the same as for argument 0. Class flags 2 leave bit 0 clear and give 1.
    for (const Flag f : {Flag{0, 1, 0}, Flag{0, 0, 1}, Flag{0, 2, 1}, Flag{1, 1, 1}, Flag{0x100, 1, 0}}) {
      Answer(getter, Descriptor(f.class_flags));
      const u32 holder = Filled(16);
      env.Call(init, holder, 0x5150u, f.argument);
      // The flag is one byte at +8, the top byte of a big-endian word, and the three bytes after
      // it keep the marker: a set flag reads 0x010B0B0B. The word at +12 is cleared whatever the
      // flag is.
      EXPECT_EQ(Words(holder, 16), (std::vector<u32>{vtable, 0x5150, static_cast<u32>(f.active) << 24 | 0x0B0B0B, 0}))
          << Hex(init) << " argument " << f.argument << " flags " << f.class_flags;
    }
  }
}

TEST_F(WorldClassesTest, HandleRefResetClearsBothWords) {
  // The block is one word longer than the reference, so the third word has to keep its marker.
  const u32 ref = Filled(12);
  env.Call(0x820EA048, ref);
  EXPECT_EQ(Words(ref, 12), (std::vector<u32>{0, 0, 0x0B0B0B0B}));
}

// ---------------------------------------------------------------------------
// Creators

TEST_F(WorldClassesTest, ConstructingCreatorsAllocateAndAnswerTheConstructorsResult) {
  struct Case {
    u32 creator;
    u32 size;
    u32 alignment;
    u32 constructor;
  };
  const Case cases[] = {
      {0x820EB4A8, 144, 16, 0x820DD490}, {0x820EC858, 96, 4, 0x820D2E00},  {0x820ECF30, 272, 16, 0x820CCE28},
      {0x820ED010, 112, 4, 0x820B7870},  {0x820FC5F0, 120, 4, 0x820D32F8}, {0x820FCA20, 196, 4, 0x820D80E0},
      {0x820FE860, 144, 4, 0x820D6538},  {0x820FF190, 144, 4, 0x820DEAE8}, {0x820FF720, 128, 4, 0x820DBE48},
      {0x82104550, 120, 4, 0x820DD1C0}, {0x820E90F0, 144, 4, 0x820DD380},  {0x820E9D20, 108, 4, 0x820BF120},
      {0x820EA060, 108, 4, 0x820BE6E0},  {0x820ECE58, 128, 4, AddressOf(render::routine::Class61Construct)}, {0x820ED698, 400, 16, 0x820D8748},
      {0x820FBD30, 108, 4, 0x820D30F0},  {0x820FBE10, 140, 4, 0x820DEEE0}, {0x821006E8, 688, 16, 0x820DB3A8},
      {0x820FF948, 132, 4, 0x820DC500},  {0x820FEBE0, 124, 4, 0x820D6C48},
  };
  for (const Case& c : cases) {
    // The constructor's answer differs from the block it was given, for example 0xC0DE0090 for a
    // size of 144. The creator has to hand on what the constructor answered, and one that returned
    // the allocated block instead would fail.
    Track(c.constructor, 2, 0xC0DE0000 | c.size);
    const u32 block = env.Alloc(c.size);
    journal.clear();
    const u32 heap = Heap(block);
    EXPECT_EQ(env.Call<u32>(c.creator, heap, 0x0A0Au), 0xC0DE0000 | c.size) << Hex(c.creator);
    // The order matters as well as the arguments: the arena is asked for the size and alignment
    // first, and the constructor then gets the block that came back, together with the owner
    // 0x0A0A passed to the creator.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, c.alignment, 0, 0}),
                                                  Line(c.constructor, {block, 0x0A0A})}))
        << Hex(c.creator);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), 0x0A0Au), 0u) << Hex(c.creator);
    EXPECT_EQ(journal.size(), 1u) << Hex(c.creator) << ": a failing arena constructs nothing";
  }
}

TEST_F(WorldClassesTest, StoringCreatorsBuildTheirObjectsInPlace) {
  constexpr u32 M = 0x0B0B0B0B;
  // Some creators copy constants out of the title's data into the object, so those words are put
  // in place first. The first four end up at +32, +36, +40 and +44 of the 48-byte object, and the
  // fifth at +24 of the 28-byte one.
  env.PutTitle(0x820036AC, 0x3F800000u);
  env.PutTitle(0x82000A08, 0x40000000u);
  env.PutTitle(0x82001A38, 0x40400000u);
  env.PutTitle(0x8200294C, 0x40800000u);
  env.PutTitle(0x82000A10, 0x3F000000u);
  struct Case {
    u32 creator;
    u32 size;
    std::vector<u32> words;
  };
  const Case cases[] = {
      {0x820E8AD8, 12, {0x820033D0, 0x0A0A, 0}},
      {0x820E8F68, 12, {0x82003548, 0x0A0A, 0}},
      {0x820E9960,
       48,
       {0x820036B0, 0x0A0A, 0, 0, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x3F800000, 0x40000000, 0x40400000, 0x40800000}},
      {0x820EC938, 28, {0x820041D0, 0x0A0A, 0, 0, 0, 0, 0x3F000000}},
      {0x820ED590, 40, {0x82004494, 0x0A0A, 0, 0, 0, 0, 0xABCD1234, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Each block is one word longer than the object. The object's words must all match the row, so
    // a field the creator forgot would still show the marker, and the extra word must keep it.
    const u32 block = Filled(c.size + 4);
    journal.clear();
    const u32 heap = Heap(block);
    EXPECT_EQ(env.Call<u32>(c.creator, heap, 0x0A0Au), block) << Hex(c.creator);
    EXPECT_EQ(journal, std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, 4, 0, 0})});
    std::vector<u32> expected = c.words;
    expected.push_back(M);  // nothing past the object
    EXPECT_EQ(Words(block, c.size + 4), expected) << Hex(c.creator);
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), 0x0A0Au), 0u);
  }
}

// ---------------------------------------------------------------------------
// Copies

TEST_F(WorldClassesTest, TypedCopiesCopyTheirMembersFromTheCastSourceAndNothingWhenItIsRefused) {
  struct Case {
    u32 copy;
    u32 cast;
    // Offsets not listed must keep the destination's marker. A row with an empty list leaves all
    // the copying to its member copy.
    std::vector<u32> words;  // offsets copied as words
    u32 call;                // member copy called with (this, cast), 0 for none
  };
  const Case cases[] = {
      {0x820E8D18, 0x820E6020, {8}, 0},          {0x820E8DE8, 0x820E6110, {8, 12}, 0},
      {0x820E8E38, 0x820E6160, {8}, 0},          {0x820EB588, 0x820E62A0, {108}, 0x820A0730},
      {0x820EA4B0, 0x820E6250, {}, 0x820A4A40},  {0x820ED7F0, 0x820E6340, {}, 0x820A90D8},
  };
  for (const Case& c : cases) {
    for (const bool accepted : {true, false}) {
      const u32 object = Filled(112), source = Filled(112, 0x5A5A5A5A);
      // The cast is faked, so the copy's behaviour does not depend on the objects having a real
      // class. A zero answer stands for a source of another class.
      Answer(c.cast, accepted ? source : 0);
      if (c.call) Track(c.call, 2);
      journal.clear();
      env.Call(c.copy, object, source);
      std::vector<u32> expected(28, 0x0B0B0B0B);
      if (accepted)
        for (const u32 at : c.words) expected[at / 4] = 0x5A5A5A5A;
      EXPECT_EQ(Words(object, 112), expected) << Hex(c.copy) << " accepted " << accepted;
      // When a row has a member copy it is called once with the object and the cast source, and
      // not at all after a refusal. The fake copies nothing, so the comparison before this one
      // covers only the words the copy routine stores itself.
      EXPECT_EQ(journal, accepted && c.call ? std::vector<std::string>{Line(c.call, {object, source})}
                                            : std::vector<std::string>{})
          << Hex(c.copy);
    }
  }
}

TEST_F(WorldClassesTest, Class792CopyPassesTheCastSourceZeroIncludedAndAnswersTheMemberCopy) {
  const u32 object = env.Alloc(16), source = env.Alloc(16);
  Track(0x820D9860, 2, 0x792);
  // Unlike the typed copies above, this one does not test the cast's answer: the member copy is
  // called with 0 too, and its answer 0x792 is returned in both cases. Dealing with the zero is
  // thus left to the member copy.
  for (const u32 cast : {source, 0u}) {
    Answer(0x820E6610, cast);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(0x82100548, object, source), 0x792u);
    EXPECT_EQ(journal, std::vector<std::string>{Line(0x820D9860, {object, cast})});
  }
}

// ---------------------------------------------------------------------------
// Other members

TEST_F(WorldClassesTest, TransformRecordCloneAllocatesAlignedAndCopiesOrAnswersZero) {
  const u32 record = env.Alloc(128);
  Track(0x820D6D58, 2);
  for (const u32 block : {0x40001000u, 0u}) {
    // The non-zero block is only a number here, as the copy constructor is a fake and nothing is
    // written to it. With block 0 the clone must answer 0 and the journal must end at the
    // allocation, or the copy would be made at address zero.
    Track(AddressOf(guest::console::routine::AlignedAlloc), 2, block);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(0x820FF030, record), block);
    std::vector<std::string> expected{Line(AddressOf(guest::console::routine::AlignedAlloc), {128, 16})};
    if (block) expected.push_back(Line(0x820D6D58, {block, record}));
    EXPECT_EQ(journal, expected);
  }
}

TEST_F(WorldClassesTest, ReleaseDeviceStatePassesTheRecordOnceThenZero) {
  const u32 object = env.Alloc(120);
  g.Write<u32>(object + 112, 0x1234);
  Track(0x820E2E00, 1);
  // The first call hands over 0x1234 and clears the word at +112. The second therefore hands over
  // 0: the release routine is called again with an empty record, not skipped.
  env.Call(0x82105178, object);
  env.Call(0x82105178, object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x820E2E00, {0x1234}), Line(0x820E2E00, {0})}));
  EXPECT_EQ(g.Read<u32>(object + 112), 0u);
}

TEST_F(WorldClassesTest, Class12DeletingDestructorFreesOnlyWithBitZero) {
  const u32 object = env.Alloc(120);
  Track(0x820DE0F8, 1);
  Track(AddressOf(guest::objects::routine::ObjectFree), 1);
  // The flags 2 case shows that bit 0 alone decides, not a non-zero argument. The destructor runs
  // in all three cases, before the free, and the object's address is answered even when its memory
  // was given back.
  for (const u32 flags : {0u, 2u, 1u}) {
    journal.clear();
    EXPECT_EQ(env.Call<u32>(0x821051B0, object, flags), object);
    std::vector<std::string> expected{Line(0x820DE0F8, {object})};
    if (flags & 1) expected.push_back(Line(AddressOf(guest::objects::routine::ObjectFree), {object}));
    EXPECT_EQ(journal, expected) << flags;
  }
}

}  // namespace
}  // namespace corvale::guest::world

namespace corvale::guest::world {
namespace {

// ---------------------------------------------------------------------------
// Routines without a guest address

TEST_F(WorldClassesTest, UnboundCastsAndTypeSlotsUseTheirClassesGetters) {
  const u32 mine = env.Alloc(16), other = env.Alloc(16);
  u32 type = 0;
  F(kIsKindOf).Does([&](PPCContext& x, u8*) { x.r3.u64 = x.r3.u32 == mine && x.r4.u32 == type ? 1 : 0; });
  // These have no guest address to call through, so the host functions are called directly with
  // the guest. The expectations are the same as for the addressed casts: the object itself, or
  // zero for another class and for null.
  const std::pair<u32 (*)(Guest&, u32), u32> casts[] = {
      {Class749DynamicCast, 0x820B3EC0}, {Class618DynamicCast, 0x820B42F0}, {Class72DynamicCast, 0x820B7A48},
      {Class746DynamicCast, 0x820DCB38}, {Class782DynamicCast, 0x820B5730}, {Class196DynamicCast, 0x820BA338},
      {Class600DynamicCast, 0x820BB8B0}, {Class552DynamicCast, 0x820C23B0}};
  for (const auto& [cast, getter] : casts) {
    type = Descriptor(0);
    Answer(getter, type);
    EXPECT_EQ(cast(g, mine), mine) << Hex(getter);
    EXPECT_EQ(cast(g, other), 0u) << Hex(getter);
    EXPECT_EQ(cast(g, 0), 0u) << Hex(getter);
  }
  const std::pair<void (*)(PPCContext&, u8*), u32> slots[] = {
      {Class619TypeVirtual, 0x820B44E8}, {Class621TypeVirtual, 0x820B48D0}, {Class91TypeVirtual, 0x820B4CB0},
      {Class603TypeVirtual, 0x820B5180}, {Class627TypeVirtual, 0x820D9CB0}, {Class34TypeVirtual, 0x820B4C40},
      {Class38TypeVirtual, 0x820B55D8},  {Class783TypeVirtual, 0x820B58B0}};
  for (const auto& [slot, getter] : slots) {
    Answer(getter, 0x7000 + (getter & 0xFFF));
    // A type slot works on the register context like a guest routine, so it returns nothing to C++
    // and its answer is read from r3 afterwards.
    slot(ctx, env.base());
    EXPECT_EQ(ctx.r3.u32, 0x7000 + (getter & 0xFFF)) << Hex(getter);
  }
  for (const auto& [flagged, getter] :
       {std::pair{Class76IsFlagged, 0x820B77A0u}, std::pair{Class792IsFlagged, 0x820D9740u},
        std::pair{Class38IsFlagged, 0x820B55D8u}, std::pair{Class781IsFlagged, 0x820B5650u}}) {
    for (const u32 flags : {0u, 3u}) {
      Answer(getter, Descriptor(flags));
      EXPECT_EQ(flagged(g), flags & 1) << Hex(getter);
    }
  }
}

TEST_F(WorldClassesTest, UnboundCopiesCopyTheirMembersOnlyFromTheirOwnClass) {
  struct Case {
    const char* name;
    u32 (*copy)(Guest&, u32, u32);
    // Two kinds of cast are mixed in this table. A host cast asks the class's getter and then the
    // kind test, so both are faked; a guest cast is a routine of its own and is answered directly
    // with the source or zero.
    u32 getter_or_cast;  // the getter a host cast asks, or the guest cast
    bool host_cast;
    std::vector<u32> words;
  };
  const Case cases[] = {
      {"Class618", Class618CopyFrom, 0x820B42F0, true, {16, 20, 24, 28}},
      {"Class619", Class619CopyFrom, 0x820E60C0, false, {16, 20, 24, 28}},
      {"Class749", Class749CopyFrom, 0x820B3EC0, true, {8, 12, 16, 20, 24}},
      {"Class603", Class603CopyFrom, 0x820E6200, false, {8, 12, 16}},
  };
  for (const Case& c : cases) {
    for (const bool accepted : {true, false}) {
      const u32 object = Filled(48), source = Filled(48, 0x5A5A5A5A);
      if (c.host_cast) {
        const u32 type = Descriptor(0);
        Answer(c.getter_or_cast, type);
        F(kIsKindOf).Does([=](PPCContext& x, u8*) { x.r3.u64 = accepted && x.r4.u32 == type ? 1 : 0; });
      } else {
        Answer(c.getter_or_cast, accepted ? source : 0);
      }
      // The destination is answered whether or not the source was accepted, so a caller cannot
      // learn from the result that nothing was copied.
      EXPECT_EQ(c.copy(g, object, source), object);
      std::vector<u32> expected(12, 0x0B0B0B0B);
      if (accepted)
        for (const u32 at : c.words) expected[at / 4] = 0x5A5A5A5A;
      EXPECT_EQ(Words(object, 48), expected) << c.name << " accepted " << accepted;
    }
  }
}

TEST_F(WorldClassesTest, UnboundAccessorsGettersAndThePlainDestructor) {
  struct Word {
    u32 (*accessor)(Guest&);
    u32 getter;
    u32 offset;
  };
  const Word words[] = {{Class636TypeWordA, 0x820FCA88, 20}, {Class74TypeWordA, 0x820EB510, 20},
                        {Class74TypeWordB, 0x820EB510, 24}, {Class14TypeWordB, 0x820ED700, 24},
                        {Class794TypeWordB, 0x820E9158, 24}};
  for (const Word& w : words) {
    // The two words are made from the halves of the getter's address under different tags. For
    // 0x820FCA88 they are 0xAAAA820F and 0xBBBBCA88, so reading the wrong word, or the right word
    // of another class, gives a value that does not match.
    const u32 type = Descriptor(0, 0xAAAA0000 | w.getter >> 16, 0xBBBB0000 | (w.getter & 0xFFFF));
    Answer(w.getter, type);
    EXPECT_EQ(w.accessor(g), g.Read<u32>(type + w.offset)) << Hex(w.getter) << "+" << w.offset;
  }

  // Both parents are registered before the count is taken, which leaves exactly the two classes
  // under test to raise it by 2, however often their getters are asked.
  const u32 class624 = env.Call<u32>(0x8209F378), root = env.Call<u32>(0x8209B2D0);
  const u32 count = TypeCount();
  const u32 f0 = env.Call<u32>(0x820E8FE0);
  const u32 c779 = Class779GetType(g);
  EXPECT_EQ(env.Call<u32>(0x820E8FE0), f0);
  EXPECT_EQ(Class779GetType(g), c779);
  EXPECT_EQ(Type(f0).id, 0xF0EC85B0u);
  EXPECT_EQ(Type(f0).creator, 0x820E8F68u);
  EXPECT_EQ(Type(f0).parent, class624);
  EXPECT_EQ(Type(c779).id, 779u);
  EXPECT_EQ(Type(c779).parent, root);
  EXPECT_EQ(TypeCount(), count + 2) << "each once";

  const u32 object = Filled(16);
  Track(AddressOf(guest::core::routine::FreeToOwningHeap), 1);
  for (const u32 flags : {0u, 1u}) {
    journal.clear();
    // The marker is put back before each pass, since the previous one left the root table there.
    // Without it the check of the first word would prove nothing for the second flag value.
    g.Write<u32>(object, 0x0B0B0B0B);
    EXPECT_EQ(PlainObjectDeletingDestructor(g, object, flags), object);
    EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable_820029B4);
    EXPECT_EQ(journal, flags ? std::vector<std::string>{Line(AddressOf(guest::core::routine::FreeToOwningHeap), {object})}
                             : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corvale::guest::world

namespace corvale::guest::world {
namespace {

// ---------------------------------------------------------------------------
// Registrations, creators and small methods of the loadable group

TEST_F(WorldClassesTest, GettersRegisteredByIdRegisterOnceWithTheirRows) {
  struct Case {
    u32 getter;
    u32 parent;
    u32 id;
    u32 creator;
    u32 word_a;
    u32 word_b;
    u32 flags;
    // A zero name or sort text is checked as zero, so these classes are known to the registry by
    // id alone. The cache is compared only for rows that give one.
    u32 name = 0, sort = 0, cache = 0;  // a getter with a cache word keeps the record there
  };
  const Case cases[] = {
      {0x820EC690, 0x8209B418, 766, 0x820EC5F0, 0, 0, 0},
      {0x820EC8C0, 0x8209B488, 763, 0x820EC858, 0x82005088, 0x82005068, 1, 0x820050A4, 0x8200506C, 0x824B96D0},
      {0x820ECF98, 0x8209B488, 542, 0x820ECF30, 0x8200510C, 0x82005100, 3},
      {0x820ED628, 0x8209B2D0, 758, 0x820ED590, 0, 0, 0},
      {0x820FC658, 0x820B4CB0, 0x4240F7C5, 0x820FC5F0, 0, 0, 0, 0x82005508, 0x820054EC, 0x824BD308},
      {0x820ED078, 0x820B63C0, 30, 0x820ED010, 0, 0, 0},
      {0x820FBE78, 0x820B67D0, 642, 0x820FBE10, 0, 0, 0},
      {0x820FE8C8, 0x820B4C40, 467, 0x820FE860, 0, 0, 0},
      {0x82100750, 0x820B4C40, 49, 0x821006E8, 0, 0, 0},
      {0x820FEC48, 0x820B4C40, 53, 0x820FEBE0, 0, 0, 0},
      {0x820FF9B0, 0x820B4CB0, 0x73CEB6A4, 0x820FF948, 0, 0, 0},
      {0x82105028, 0x820B6688, 313, 0x82104FC0, 0, 0, 0},
      {0x82105100, 0x820B6688, 0x85D09245, 0x82105098, 0, 0, 0},
  };
  // Parents with flags and words of their own, to see them inherited.
  Answer(0x820B4CB0, env.Call<u32>(AddressOf(guest::core::routine::RegisterType), 0u, 0u, 91u, 0u, 0u, 0x11u, 0x22u, 6u));
  // Class 30 sits under this parent and has no values of its own, so it must show 0x33, 0x44 and
  // flags 2, while the rows under 0x820B4CB0 must show 0x11, 0x22 and 6. Using different values
  // keeps one parent from passing for the other.
  Answer(0x820B63C0, env.Call<u32>(AddressOf(guest::core::routine::RegisterType), 0u, 0u, 33u, 0u, 0u, 0x33u, 0x44u, 2u));
  for (const Case& c : cases) {
    const u32 parent = env.Call<u32>(c.parent);
    const u32 count = TypeCount();
    const u32 type = env.Call<u32>(c.getter);
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    EXPECT_EQ(TypeCount(), count + 1) << Hex(c.getter);
    const TypeDescriptor& up = Type(parent);
    const TypeDescriptor& t = Type(type);
    EXPECT_EQ((std::array<u32, 6>{t.id, t.creator, t.parent, t.word_a, t.word_b, t.flags}),
              (std::array<u32, 6>{c.id, c.creator, parent, c.word_a ? c.word_a : up.word_a.value(),
                                  c.word_b ? c.word_b : up.word_b.value(), c.flags ? c.flags : up.flags.value()}))
        << Hex(c.getter);
    EXPECT_EQ((std::array<u32, 2>{t.name, t.sort_text}), (std::array<u32, 2>{c.name, c.sort})) << Hex(c.getter);
    if (c.cache != 0) {
      EXPECT_EQ(g.Read<u32>(c.cache), type) << Hex(c.getter);
    }
  }
  EXPECT_EQ(env.Call<u32>(0x820FBB30, 0u), 0x82005068u) << "Class763's second word";
  for (const auto& [slot, getter] : {std::pair{0x820ED830u, 0x820B7C50u}, std::pair{0x820FBB00u, 0x820EC8C0u},
                                      std::pair{0x820EB498u, 0x820B63C0u}, std::pair{0x820EB4A0u, 0x820B64B0u},
                                      std::pair{0x820EB5D8u, 0x820B6760u}}) {
    Answer(getter, 0x7000 + (getter & 0xFFF));
    EXPECT_EQ(env.Call<u32>(slot), 0x7000 + (getter & 0xFFF)) << Hex(slot);
  }
}

TEST_F(WorldClassesTest, Class766IsBuiltWithTheTimeBaseOverSixAndDestroyedWithItsElements) {
  // The division is signed and rounds toward zero: 13 gives 2, -13 gives -2 where rounding down
  // would give -3, and 5 gives 0.
  for (const auto& [constant, quotient] : {std::pair{13, 2}, std::pair{-13, -2}, std::pair{5, 0}}) {
    env.PutTitle(guest::core::title::kTimebaseFrequency, static_cast<u32>(constant));
    const u32 block = Filled(68);
    Class766Construct(g, block, 0x0A0Au);
    // Only some fields are set: the table, the owner, the byte at +8, and the words from +44 to
    // +60. The quotient is at +48 and the object's own address at +56, so the object cannot be
    // moved by copying its bytes. The words from +12 to +40 and the one past the end keep the
    // marker.
    EXPECT_EQ(Words(block, 68), (std::vector<u32>{guest::world::title::kClass766Vtable, 0x0A0A, 0x000B0B0B, 0x0B0B0B0B,
                                                  0x0B0B0B0B, 0x0B0B0B0B, 0x0B0B0B0B, 0x0B0B0B0B,
                                                  0x0B0B0B0B, 0x0B0B0B0B, 0x0B0B0B0B, 0x00000000,
                                                  static_cast<u32>(quotient), 0, block, 0, 0x0B0B0B0B}))
        << constant;
  }
  // Its creator makes nothing while Class766's table is not known.
  journal.clear();
  EXPECT_EQ(env.Call<u32>(0x820EC5F0, Heap(Filled(68)), 0x0A0Au), 0u);
  EXPECT_TRUE(journal.empty());

  const u32 object = env.Alloc(64);
  Track(AddressOf(guest::core::routine::DeleteOwnedPtrArray), 1);
  Track(AddressOf(guest::objects::routine::ObjectFree), 1);
  for (const u32 flags : {0u, 1u}) {
    journal.clear();
    // The array at +52 is deleted by its address inside the object, so this has to come before the
    // object's own memory is freed. The table word ends as 0x820009D4 on both paths.
    EXPECT_EQ(env.Call<u32>(0x820EC7F8, object, flags), object);
    EXPECT_EQ(g.Read<u32>(object), 0x820009D4u);
    std::vector<std::string> expected{Line(AddressOf(guest::core::routine::DeleteOwnedPtrArray), {object + 52})};
    if (flags) expected.push_back(Line(AddressOf(guest::objects::routine::ObjectFree), {object}));
    EXPECT_EQ(journal, expected);
  }
}

TEST_F(WorldClassesTest, Class12AndClass746AreCreatedThroughTheirConstructors) {
  for (const auto& [creator, constructor] : {std::pair{0x820FC3C8u, 0x820DE0A8u}, std::pair{0x820DCAD0u, 0x820AB3B0u}}) {
    const u32 block = env.Alloc(120);
    // The constructor's answer 0x1234 is not what these two creators return. They answer the block
    // they allocated, unlike the creators checked earlier that pass on the constructor's result.
    Track(constructor, 2, 0x1234);
    journal.clear();
    const u32 heap = Heap(block);
    EXPECT_EQ(env.Call<u32>(creator, heap, 0x0A0Au), block) << Hex(creator);
    EXPECT_EQ(journal,
              (std::vector<std::string>{Line(kArenaAlloc, {arena, 120, 4, 0, 0}), Line(constructor, {block, 0x0A0A})}));
  }
}

TEST_F(WorldClassesTest, Class72CopiesItsBytesFromItsOwnClassOnly) {
  const u32 type = Descriptor(0);
  Answer(0x820B7A48, type);
  for (const bool accepted : {true, false}) {
    F(kIsKindOf).Does([=](PPCContext& x, u8*) { x.r3.u64 = accepted && x.r4.u32 == type ? 1 : 0; });
    const u32 object = Filled(80), source = Filled(80, 0x5A5A5A5A);
    EXPECT_EQ(env.Call<u32>(0x820ED778, object, source), object);
    std::vector<u32> expected(20, 0x0B0B0B0B);
    if (accepted) {
      // Only the top byte of this word changes, so the three bytes after +8 are not copied along
      // with it. The whole words from +12 to +68 follow, and +72 and +76 stay as they were.
      expected[2] = 0x5A0B0B0B;  // the byte at +8
      for (u32 at = 12; at < 72; at += 4) expected[at / 4] = 0x5A5A5A5A;
    }
    EXPECT_EQ(Words(object, 80), expected) << accepted;
  }
}

TEST_F(WorldClassesTest, KindEntriesCompareTheirWordsAsIntegers) {
  const u32 a = Filled(96), b = Filled(96);
  EXPECT_EQ(env.Call<u32>(0x820ECA38, a, b), 1u);
  for (u32 at = 0; at < 96; at += 4) {
    const u32 other = Filled(96);
    // One word at a time is made to differ, which maps out exactly which fields count. A change at
    // +20 makes the entries unequal; a change at +24 goes unnoticed, as does everything up to +76.
    g.Write<u32>(other + at, 0x0B0B0B0C);
    const bool compared = at <= 20 || at == 80 || at == 84;
    EXPECT_EQ(env.Call<u32>(0x820ECA38, a, other), compared ? 0u : 1u) << "+" << at;
  }
  // +0.0 and -0.0 differ as integers.
  const u32 c = Filled(96), d = Filled(96);
  g.Write<u32>(c + 80, 0x00000000);
  g.Write<u32>(d + 80, 0x80000000);
  EXPECT_EQ(env.Call<u32>(0x820ECA38, c, d), 0u);
}

TEST_F(WorldClassesTest, FindByKeyPairPrefersAnExactMatchAndElseTheLastWildcard) {
  auto element = [&](u32 first, u32 second) {
    const u32 e = env.Alloc(32);
    g.Write<u32>(e + 20, first);
    g.Write<u32>(e + 24, second);
    return e;
  };
  // The key is the pair 7 and 9. A second word of 0 in an element acts as the wildcard; an element
  // with 7 and 5 matches neither way, and one with 8 fails on its first word although the second
  // agrees.
  const u32 w1 = element(7, 0), w2 = element(7, 0), exact = element(7, 9), other = element(8, 9), wrong = element(7, 5);
  const u32 key = env.Alloc(8);
  g.Write<u32>(key, 7);
  g.Write<u32>(key + 4, 9);
  auto owner = [&](std::vector<u32> elements, u32 flags = 0) {
    const u32 o = env.Alloc(64);
    if (elements.empty()) return o;
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(elements.size()));
    // The count stands in the word before the first element, and the owner's +52 points past it,
    // at block + 4. The top bits of that word can carry flags: two elements with 0xC0000000 must
    // still be searched as two.
    g.Write<u32>(block, static_cast<u32>(elements.size()) | flags);
    for (size_t i = 0; i < elements.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), elements[i]);
    g.Write<u32>(o + 52, block + 4);
    return o;
  };
  struct Case {
    std::vector<u32> elements;
    u32 found;
  };
  // The search must not stop at a wildcard, because an exact match may come later. With w1, wrong,
  // w2 the later wildcard w2 wins, and with w1, w2, exact the exact element does.
  const Case cases[] = {
      {{}, 0},
      {{other, wrong}, 0},
      {{w1, wrong, w2}, w2},
      {{w1, exact, w2}, exact},
      {{w1, w2, exact}, exact},
      {{other, exact}, exact},
  };
  for (const Case& c : cases) EXPECT_EQ(env.Call<u32>(0x820FBC88, owner(c.elements), key), c.found);
  EXPECT_EQ(env.Call<u32>(0x820FBC88, owner({w1, exact}, 0xC0000000), key), exact) << "count flags masked";
}

TEST_F(WorldClassesTest, TransformRecordResetWritesTheIdentityAndCollectsTheList) {
  env.PutTitle(guest::core::title::kFloatZero, 0x00000000u);
  env.PutTitle(guest::core::title::kFloatOne, 0x3F800000u);
  const u32 record = Filled(112);
  Track(0x820D41D0, 1);
  env.Call(0x820ECDC0, record);
  std::vector<u32> expected(28, 0x0B0B0B0B);
  expected[0] = 0x00000B0B;  // u16 flags
  // Every fifth of sixteen words is 1.0, the diagonal of a four-by-four matrix starting at +16:
  // the ones land at +16, +36, +56 and +76.
  for (u32 i = 0; i < 16; ++i) expected[4 + i] = i % 5 == 0 ? 0x3F800000 : 0;
  expected[20] = expected[21] = expected[22] = 0;
  // The word at +92, between the three cleared words and this one, is not written and keeps the
  // marker.
  expected[24] = 0;
  EXPECT_EQ(Words(record, 112), expected);
  EXPECT_EQ(journal, std::vector<std::string>{Line(0x820D41D0, {record})});
}

}  // namespace
}  // namespace corvale::guest::world

namespace corvale::guest::world {
namespace {

TEST_F(WorldClassesTest, ValueFieldCopiesPassTheCastSourceAndCopyNothingFromZero) {
  const u32 type746 = Descriptor(0);
  Answer(0x820DCB38, type746);
  for (const bool accepted : {true, false}) {
    const u32 object = Filled(128), source = Filled(128, 0x5A5A5A5A);
    F(kIsKindOf).Does([=](PPCContext& x, u8*) { x.r3.u64 = accepted && x.r4.u32 == type746 ? 1 : 0; });
    Answer(0x820E6660, accepted ? source : 0);  // Class627's cast
    for (auto copy : {Class627CopyFrom, Class746CopyFrom}) {
      // Both copies write into the same object, so it is filled again before each one. Otherwise
      // the second would be judged by what the first had copied.
      for (u32 at = 0; at < 128; at += 4) g.Write<u32>(object + at, 0x0B0B0B0B);
      Track(0x82092900, 2);
      journal.clear();
      copy(g, object, source);
      std::vector<u32> expected(32, 0x0B0B0B0B);
      // Eight words, +88 to +116, are copied by the routine itself. The part before them is left
      // to the tracked routine, which copies nothing here, and +120 and +124 are not touched.
      if (accepted)
        for (u32 at = 88; at <= 116; at += 4) expected[at / 4] = 0x5A5A5A5A;
      EXPECT_EQ(Words(object, 128), expected) << accepted;
      EXPECT_EQ(journal, accepted ? std::vector<std::string>{Line(0x82092900, {object, source})}
                                  : std::vector<std::string>{});
    }
  }
}

// ---------------------------------------------------------------------------
// The neighbours' least forms that the world classes reach

TEST_F(WorldClassesTest, NeighbourGettersRegisterTheirClassesOnceUnderTheirParents) {
  struct Case {
    u32 getter;
    u32 parent;
    u32 id;
    u32 flags;
    u32 word_a;
    u32 word_b;
    u32 creator = 0;
    u32 name = 0, sort = 0, cache = 0;  // where the row gives them
  };
  constexpr u32 kShared = 0x8209B488, kRoot = 0x8209B2D0, k624 = 0x8209F378;
  // Inheritance runs through several levels here, with the real getters all the way up. Class 34
  // takes flags 5 and both words from class 32, and class 91 takes them from class 34. Class 790
  // has flags 2 of its own but gets its words through class 33.
  const Case cases[] = {
      {0x820B3DB8, kShared, 10, 5, 0x82003318, 0x8200330C},
      {0x820B4BC8, kShared, 32, 5, 0x820035A4, 0x82003590},
      {0x820B4C40, 0x820B4BC8, 34, 0, 0, 0},
      {0x820B63C0, 0x820B4BC8, 33, 0, 0, 0},
      {0x820B4CB0, 0x820B4C40, 91, 0, 0, 0},
      {0x820BB8B0, 0x820B4C40, 600, 0, 0, 0, 0x820BB848, 0x820039D0, 0x820039B8, 0x824BD2A4},
      {0x820B64B0, 0x820B63C0, 790, 2, 0, 0, 0x820B6430},
      {0x820B6688, 0x820B3DB8, 634, 0, 0, 0},
      {0x820B67D0, 0x820B3DB8, 635, 0, 0, 0},
      {0x820B6760, 0x820B3DB8, 641, 0, 0, 0, 0x820B66F8},
      {0x820DF6E8, 0x820B6688, 288, 0, 0, 0},
      {0x820B5650, kShared, 781, 5, 0x82003718, 0x82003708},
      {0x820B5730, 0x820B5650, 782, 5, 0x82003718, 0x82003708, 0x820B56C8},
      {0x820B58B0, 0x820B5650, 783, 5, 0x82003718, 0x82003754, 0x820B5848},
      {0x820B55D8, kShared, 38, 1, 0x820036F4, 0x820036E4},
      {0x820B77A0, kShared, 76, 5, 0x820038C4, 0x820038B8},
      {0x820B4E80, kShared, 622, 5, 0x82003630, 0x8200361C, 0x820B4E18},
      {0x820B3F98, kShared, 8, 5, 0x8200336C, 0x82003358},
      {0x820D9740, kShared, 792, 0, 0x820044D8, 0x820044C8, 0x820D96D8},
      {0x820B3EC0, kRoot, 749, 0, 0, 0, 0x820B3E30},
      {0x820B5180, kRoot, 603, 0, 0, 0, 0x820B50F0},
      {0x820B7A48, kRoot, 72, 0, 0, 0, 0x820B79A8},
      {0x820BA338, kRoot, 196, 0, 0, 0, 0x820BA2B0},
      {0x820B4188, k624, 617, 0, 0, 0, 0x820B4110},
      {0x820B42F0, k624, 618, 0, 0, 0, 0x820B4268},
      {0x820B44E8, k624, 619, 0, 0, 0, 0x820B4468},
      {0x820B46E0, k624, 620, 0, 0, 0, 0x820B4660},
      {0x820B48D0, k624, 621, 0, 0, 0, 0x820B4858},
      {0x820B7C50, 0x820A0160, 725, 0, 0, 0, 0x820B7BE0},
      {0x820C23B0, 0x820A0160, 552, 0, 0, 0, 0x820C2340},
      {0x820CC4D0, 0x820A14B8, 575, 0, 0, 0, 0x820CC450},
      {0x820CFE08, 0x820A1388, 731, 0, 0, 0, 0x820CFDA0},
      {0x820D08B0, 0x820A1388, 732, 0, 0, 0, 0x820D0848},
      {0x820D9CB0, 0x820B4CB0, 627, 0, 0, 0, 0x820D9C48},
  };
  for (const Case& c : cases) {
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u) << Hex(c.getter);
    // The count is taken after the first call, which may also have registered ancestors. The
    // second call must then add nothing at all, in contrast to the tests that allow one new type.
    const u32 count = TypeCount();
    EXPECT_EQ(env.Call<u32>(c.getter), type) << Hex(c.getter);
    EXPECT_EQ(TypeCount(), count) << Hex(c.getter) << ": registered once";
    const u32 parent = env.Call<u32>(c.parent);
    const TypeDescriptor& up = Type(parent);
    const TypeDescriptor& t = Type(type);
    EXPECT_EQ((std::array<u32, 6>{t.id, t.parent, t.creator, t.flags, t.word_a, t.word_b}),
              (std::array<u32, 6>{c.id, parent, c.creator, c.flags ? c.flags : up.flags.value(),
                                  c.word_a ? c.word_a : up.word_a.value(), c.word_b ? c.word_b : up.word_b.value()}))
        << Hex(c.getter);
    if (c.cache != 0) {
      EXPECT_EQ((std::array<u32, 3>{t.name, t.sort_text, g.Read<u32>(c.cache)}), (std::array<u32, 3>{c.name, c.sort, type}))
          << Hex(c.getter);
    }
  }
}

// A Class53 made from its registration by id is built by its constructor:
// the parameter record's table and owner are in place.
TEST_F(WorldClassesTest, AClass53CreatedByIdIsBuilt) {
  // The getter has to run first, because the lookup by id finds only classes that are already
  // registered. The constructor is not replaced, so the table and the owner read below were stored
  // by the real one.
  env.Call<u32>(0x820FEC48);
  const u32 type = g.Call(guest::core::routine::FindTypeById, 53u);
  ASSERT_NE(type, 0u);
  ASSERT_EQ(Type(type).creator, 0x820FEBE0u);
  const u32 block = Filled(124);
  const u32 object = env.Call<u32>(Type(type).creator, Heap(block), 0x0A0Au);
  ASSERT_EQ(object, block);
  EXPECT_EQ(g.Read<u32>(object), guest::render::title::kClass53Vtable);
  EXPECT_EQ(g.Read<u32>(object + 4), 0x0A0Au) << "the owner";
}

TEST_F(WorldClassesTest, CreatorsWithoutTheirClassesTablesAnswerNoObject) {
  // Creators whose class's table is not known allocate nothing.
  for (const u32 creator : {0x820E8960u, 0x820E8C30u, 0x820E8E78u, 0x820E96F0u, 0x820EA380u, 0x820EC110u}) {
    journal.clear();
    // An arena that could serve the request is supplied, so the zero comes from the creator's own
    // refusal. The empty journal shows that it refuses before asking for memory, and no block is
    // left without an owner.
    EXPECT_EQ(env.Call<u32>(creator, Heap(env.Alloc(68)), 0x0A0Au), 0u) << Hex(creator);
    EXPECT_TRUE(journal.empty()) << Hex(creator);
  }
  journal.clear();
  EXPECT_EQ(Class779Create(g, Heap(env.Alloc(16)), 0x0A0A), 0u);
  EXPECT_TRUE(journal.empty());
}

// What those creators make once their tables are known: each run over a
// table of the test's own asks its block of the heap and builds the object
// over that table.
TEST_F(WorldClassesTest, CreatorsOverATableOfTheTestsOwnBuildTheirObjects) {
  constexpr u32 kTable = 0x82007500, kMarker = 0x0B0B0B0B;
  struct Case {
    const char* name;
    u32 (*create_over)(Guest&, u32, u32, u32);
    u32 size;
    std::vector<u32> words;  // after the table and the owner
  };
  const Case cases[] = {
      {"Class615", Class615CreateOver, 12, {0}},
      {"Class786", Class786CreateOver, 16, {0, 0}},
      {"Class2972FEE0", Class2972FEE0CreateOver, 12, {0}},
      {"Class774", Class774CreateOver, 16, {0, 0}},
      // The byte +8 and the halves +44 and +46 over the block's bytes, +48 = -1,
      // then four zero words.
      {"Class695", Class695CreateOver, 68,
       {0x000B0B0B, kMarker, kMarker, kMarker, kMarker, kMarker, kMarker, kMarker, kMarker, 0, 0xFFFFFFFF, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two words more than the object needs, both of which must keep the marker. The expected list
    // is put together from the table, the owner, the row's words and these two.
    const u32 block = Filled(c.size + 8);
    journal.clear();
    EXPECT_EQ(c.create_over(g, kTable, Heap(block), 0x0A0A), block);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, 4, 0, 0})}));
    std::vector<u32> want = {kTable, 0x0A0A};
    want.insert(want.end(), c.words.begin(), c.words.end());
    want.insert(want.end(), {kMarker, kMarker});  // nothing past the object
    EXPECT_EQ(Words(block, c.size + 8), want);
    journal.clear();
    // Both things a creator needs are taken away in turn. A heap that gives no block and a table
    // given as kNoTable each have to end in zero.
    EXPECT_EQ(c.create_over(g, kTable, Heap(0), 0x0A0A), 0u) << "no block";
    EXPECT_EQ(c.create_over(g, kNoTable, Heap(block), 0x0A0A), 0u) << "no table";
  }
}

TEST_F(WorldClassesTest, TextureSourceCreatorsBuildThroughThePlatformConstructors) {
  // Class313 and Class85D09245 are built on the small-record base with their
  // own tables; without memory no constructor runs.
  struct Created {
    u32 creator;
    u32 size;
    u32 vtable;
  };
  const Created created[] = {
      {0x82104FC0, 112, guest::platform::title::kClass313Vtable},
      {0x82105098, 116, guest::platform::title::kClass85D09245Vtable},
  };
  Track(AddressOf(guest::objects::routine::SmallRecordAConstruct), 2);
  for (const Created& c : created) {
    const u32 block = Filled(c.size);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(block), 0x0A0Au), block) << Hex(c.creator);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, 4, 0, 0}),
                                                 Line(AddressOf(guest::objects::routine::SmallRecordAConstruct),
                                                      {block, 0x0A0A})}))
        << Hex(c.creator);
    // The base constructor is a fake that stores nothing, so the table found here was written by
    // the creator itself after the base was built. It replaces the marker the block was filled
    // with.
    EXPECT_EQ(g.Read<u32>(block), c.vtable) << Hex(c.creator);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), 0x0A0Au), 0u) << Hex(c.creator);
    EXPECT_EQ(journal, std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, 4, 0, 0})}) << Hex(c.creator);
  }
}

TEST_F(WorldClassesTest, Class644IsConstructedOnTheSmallRecordBase) {
  const u32 object = Filled(124);
  Track(0x820ABAC8, 2);
  EXPECT_EQ(env.Call<u32>(0x820DD1C0, object, 0x0A0Au), object);
  EXPECT_EQ(journal, std::vector<std::string>{Line(0x820ABAC8, {object, 0x0A0A})});
  std::vector<u32> expected(31, 0x0B0B0B0B);
  // The base constructor is faked, so these stores are the class's own: its table, a zero at +108,
  // a byte of 1 at +112 with the three bytes after it left alone, and a zero at +116. The word at
  // +120 lies past them and stays.
  expected[0] = 0x82004680;
  expected[108 / 4] = 0;
  expected[112 / 4] = 0x010B0B0B;
  expected[116 / 4] = 0;
  EXPECT_EQ(Words(object, 124), expected);
}

TEST_F(WorldClassesTest, TransformRecordCopyConstructorCopiesItsTableAndFields) {
  const u32 source = env.Alloc(128), record = Filled(128);
  // Each source word carries its own offset in its low bits, so a word copied to the wrong place
  // shows where it came from. The word expected at +32 is 0x5A000020.
  for (u32 at = 0; at < 128; at += 4) g.Write<u32>(source + at, 0x5A000000 | at);
  EXPECT_EQ(env.Call<u32>(0x820D6D58, record, source), record);
  std::vector<u32> expected(32, 0x0B0B0B0B);
  // The first word is the record's own table and not the source's 0x5A000000. The words at +4 to
  // +12, +20 to +28 and +116 to +124 are not copied, and keep the destination's marker.
  expected[0] = 0x82004434;
  expected[16 / 4] = 0x5A000000 | 16;
  for (u32 at = 32; at <= 112; at += 4) expected[at / 4] = 0x5A000000 | at;
  EXPECT_EQ(Words(record, 128), expected);
}

// Class622's copy is the small record B copy, given the cast source.
TEST_F(WorldClassesTest, Class622CopiesAsTheSmallRecordB) {
  const u32 object = Filled(48), source = Filled(48, 0x5A5A5A5A), cast = Filled(48, 0x5B5B5B5B);
  // The cast answers a third block, different from both object and source. The tracked call must
  // show that block, which proves that the cast's answer is passed on and not the original
  // argument.
  Answer(0x820E61B0, cast);
  Track(AddressOf(guest::objects::routine::SmallRecordBCopyFrom), 2);
  EXPECT_EQ(Class622CopyFrom(g, object, source), object);
  EXPECT_EQ(journal, std::vector<std::string>{Line(AddressOf(guest::objects::routine::SmallRecordBCopyFrom), {object, cast})});
}

// Class782's copy is the float block copy with the cast source: the managed
// object's part, then the ten words +88..+124; +128 and +132 stay. A source
// the cast refuses copies nothing.
TEST_F(WorldClassesTest, Class782CopiesItsManagedPartAndTenFloatsThroughTheFloatBlockCopy) {
  const u32 type = Descriptor(0);
  Answer(0x820B5730, type);
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted);
    const u32 object = Filled(136), source = Filled(136, 0x5A5A5A5A);
    F(kIsKindOf).Does([=](PPCContext& x, u8*) { x.r3.u64 = accepted && x.r4.u32 == type ? 1 : 0; });
    Track(AddressOf(guest::core::routine::ManagedObjectCopyFrom), 2);
    journal.clear();
    EXPECT_EQ(Class782CopyFrom(g, object, source), object);
    std::vector<u32> expected(34, 0x0B0B0B0B);
    if (accepted)
      for (u32 at = 88; at < 128; at += 4) expected[at / 4] = 0x5A5A5A5A;
    EXPECT_EQ(Words(object, 136), expected);
    EXPECT_EQ(journal, accepted ? std::vector<std::string>{Line(AddressOf(guest::core::routine::ManagedObjectCopyFrom), {object, source})}
                                : std::vector<std::string>{});
  }
}

TEST_F(WorldClassesTest, TheArenaReleaseUnflagsThePendingEntriesOfTheHeapsObjectsInRingOrder) {
  const u32 heap = env.Alloc(64), arena = env.Alloc(16);
  g.Write<u32>(heap + classes::kHeapArenaOffset, arena);
  // Four entries in the pending ring; their objects by handle: inside, dead,
  // outside, inside.
  std::array<u32, 4> entries{}, objects{};
  for (u32 i = 0; i < 4; ++i) {
    entries[i] = env.Alloc(320);
    objects[i] = env.Alloc(80);
    // The low half is the index into the handle table, 40 to 43, and the high half must agree with
    // the handle the object itself keeps at +68. For entry 1 the object holds 0x00080029 against
    // the entry's 0x00070029, so the entry counts as dead.
    const u32 handle = 0x00070000 | (40 + i);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (40 + i), objects[i]);
    g.Write<u32>(objects[i] + 68, i == 1 ? handle + 0x10000 : handle);  // entry 1's handle is stale
    g.Write<u32>(entries[i] + 252, handle);
  }
  // The link at +304 closes the ring: entry 3 points back to entry 0. A walk has to stop on coming
  // back to the head, as there is no zero link to end it.
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(entries[i] + 304, entries[(i + 1) % 4]);
  g.Write<u32>(0x8244DDC0, entries[0]);
  F(0x820900B8).Does([&](PPCContext& c, u8*) {
    journal.push_back(Line(0x820900B8, {c.r3.u32, c.r4.u32}));
    c.r3.u64 = c.r4.u32 == objects[0] || c.r4.u32 == objects[3] ? 1 : 0;
  });
  Track(0x820BC3E8, 3);
  EXPECT_EQ(env.Call<u32>(0x820EA938, heap), 0u);
  // Entry 1 is never asked about, because its handle no longer leads to its object. The three live
  // ones are all asked first, and only then are entries 0 and 3 passed on with 0 and 1, so no
  // entry is changed while the ring is still being examined.
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line(0x820900B8, {arena, objects[0]}), Line(0x820900B8, {arena, objects[2]}),
                         Line(0x820900B8, {arena, objects[3]}), Line(0x820BC3E8, {entries[0], 0, 1}),
                         Line(0x820BC3E8, {entries[3], 0, 1})}));
  // An empty ring asks nothing, not even the heap.
  journal.clear();
  g.Write<u32>(0x8244DDC0, 0);
  EXPECT_EQ(env.Call<u32>(0x820EA938, 0u), 0u);
  EXPECT_TRUE(journal.empty());
}

// A virtual delete through Class644's table lands on its deleting destructor.
TEST_F(WorldClassesTest, TheOwnedRecordDeletingDestructorEndsOnTheSmallRecordTable) {
  constexpr u32 kClass644DeletingDestructor = 0x82104628;
  const u32 object = Filled(120);
  Track(AddressOf(guest::platform::routine::CubeTextureResourceRelease), 1);
  Track(AddressOf(guest::core::routine::ManagedObjectDestroy), 1);
  Track(AddressOf(guest::objects::routine::ObjectFree), 1);
  for (const u32 flags : {0u, 2u, 1u}) {
    journal.clear();
    EXPECT_EQ(env.Call<u32>(kClass644DeletingDestructor, object, flags), object);
    // The table word ends on the base's table whatever the flags are, and the release comes before
    // the base destruction. The fakes free nothing, so the same object can be used for all passes
    // and read afterwards.
    EXPECT_EQ(g.Read<u32>(object), 0x82002A08u);
    std::vector<std::string> expected{Line(AddressOf(guest::platform::routine::CubeTextureResourceRelease), {object}),
                                      Line(AddressOf(guest::core::routine::ManagedObjectDestroy), {object})};
    if (flags & 1) expected.push_back(Line(AddressOf(guest::objects::routine::ObjectFree), {object}));
    EXPECT_EQ(journal, expected) << flags;
  }
  // The delete of an owned object: slot 9 of the class's table, flag 1.
  constexpr u32 kDeletingSlot = 9;
  for (u32 slot = 0; slot < kDeletingSlot; ++slot) env.PutTitle<u32>(guest::core::title::kClass644Vtable + 4 * slot, 0);
  env.PutTitle<u32>(guest::core::title::kClass644Vtable + 4 * kDeletingSlot, kClass644DeletingDestructor);
  // The passes above left the base's table in the object, so the class's own has to be put back
  // before a virtual call can find slot 9, at +36 in the table. The slots before it are zero, so a
  // call through a wrong one would not reach the destructor.
  g.Write<u32>(object, guest::core::title::kClass644Vtable);
  journal.clear();
  EXPECT_EQ(g.CallVirtual<u32>(object, kDeletingSlot, 1u), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::platform::routine::CubeTextureResourceRelease), {object}),
                                               Line(AddressOf(guest::core::routine::ManagedObjectDestroy), {object}),
                                               Line(AddressOf(guest::objects::routine::ObjectFree), {object})}));
}

}  // namespace
}  // namespace corvale::guest::world
