// Class540 and its typed-reference family, called through their guest
// addresses: getters, casts, creators, the reference constructor, thunks,
// copies, descriptor-word virtuals, the deleting destructor, Class28's
// constructor and Class16Slot's teardown.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

namespace title = guest::effects::title;
class TypedReferenceRowsTest : public guest::testing::ClassRowTest {
 protected:
  // The registry's first use registers an at-exit step.
  void SetUp() override { F(AddressOf(guest::console::routine::AtExit)); }
};

constexpr u32 kRegisterType = AddressOf(guest::core::routine::RegisterType);
constexpr u32 kIsKindOf = AddressOf(guest::core::routine::IsKindOf);
constexpr u32 kClass540GetType = AddressOf(routine::Class540GetType);

TEST_F(TypedReferenceRowsTest, GettersRegisterOnceAndReferencesTakeFlag0x10FromTheirTargetsBitZero) {
  // One row per getter: the word it caches its descriptor in, then what it must hand to the
  // registry.
  struct Case {
    u32 getter, cache, parent, id, creator, name, sort, word_a, word_b, flags;
    u32 target;  // a reference's target getter; 0 for a class with a parent getter
  };
  const Case cases[] = {
      {kClass540GetType, title::kClass540Type, AddressOf(guest::core::routine::SharedBaseGetType), 540, 0x82158470,
       title::kClass540Name, title::kClass540Sort, title::kClass540WordA, title::kClass540WordB, 3, 0},
      {0x8215B468, title::kClass28Type, AddressOf(guest::world::routine::Class14GetType), 28, 0x8215B400, title::kClass28Name,
       title::kClass28Sort, 0, 0, 0, 0},
      {0x8215C3A8, title::kClass541Type, 0, 541, 0x8215C340, title::kClass541Name, 0, 0, 0, 0, kClass540GetType},
      {0x82158320, title::kClass547Type, 0, 547, 0x821582B8, title::kClass547Name, 0, 0, 0, 0,
       AddressOf(guest::render::routine::Class546GetType)},
      {0x82158240, title::kClass433Type, 0, 433, 0x821581D8, title::kClass433Name, 0, 0, 0, 0,
       AddressOf(guest::render::routine::Class97GetType)},
  };
  // Read before the registry is replaced by a fake below, so this is the real descriptor. The
  // reference types pass it in the place where the plain classes pass their parent.
  const u32 aux = env.Call<u32>(AddressOf(guest::core::routine::CoreAuxGetType));
  for (const Case& c : cases) {
    for (const u32 target_flags : {1u, 2u}) {
      // A plain class has fixed flags and asks no target, so a second round would repeat the
      // first.
      if (c.target == 0 && target_flags == 2) continue;
      // An empty cache word is what makes the getter register. Left filled from the round before,
      // it would return the old descriptor and the registry would see no call.
      g.Write<u32>(c.cache, 0);
      if (c.target != 0) Answer(c.target, Descriptor(target_flags));
      if (c.parent != 0) Answer(c.parent, 0x40100000);
      // The answer differs per round (0x40E00001, then 0x40E00002), so a descriptor left over from
      // the earlier round cannot pass for the new one.
      auto& reg = Answer(kRegisterType, 0x40E00000 + target_flags);
      const size_t before = reg.calls().size();
      EXPECT_EQ(env.Call<u32>(c.getter), 0x40E00000 + target_flags);
      EXPECT_EQ(env.Call<u32>(c.getter), 0x40E00000 + target_flags) << "the cached descriptor";
      EXPECT_EQ(g.Read<u32>(c.cache), 0x40E00000 + target_flags);
      ASSERT_EQ(reg.calls().size(), before + 1) << Hex(c.getter);
      const auto& r = reg.calls().back().r;
      // Target flags 1 have bit 0 set and give 0x10; target flags 2 give 0. The target's other
      // bits are not carried over.
      const u32 flags = c.target == 0 ? c.flags : (target_flags & 1 ? 0x10u : 0u);
      EXPECT_EQ((std::array<u64, 8>{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}),
                (std::array<u64, 8>{c.name, c.sort, c.id, c.parent != 0 ? 0x40100000u : aux, c.creator, c.word_a, c.word_b, flags}))
          << Hex(c.getter);
    }
  }
}

TEST_F(TypedReferenceRowsTest, Class541RegistersClass540FirstWithTheRealRegistry) {
  // These two are registered up front so that the count taken next rises just for the reference
  // and its target.
  env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
  env.Call<u32>(AddressOf(guest::core::routine::CoreAuxGetType));
  const u32 before = g.Read<u32>(guest::core::title::kTypeCount);
  const u32 reference = env.Call<u32>(0x8215C3A8);
  // The cache word is read directly because calling the Class540 getter here would register the
  // class itself and hide a missing registration.
  const u32 target = g.Read<u32>(title::kClass540Type);
  ASSERT_NE(target, 0u) << "the target class is registered on the way";
  EXPECT_EQ(g.Read<u32>(title::kClass541Type), reference);
  // One entry for Class540 and one for Class541.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypeCount), before + 2);
  EXPECT_EQ(env.Call<u32>(kClass540GetType), target);
  EXPECT_EQ(env.Call<u32>(0x8215C3A8), reference);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypeCount), before + 2) << "later calls register nothing";
}

// A cast takes an object and gives it back if its kind matches the getter's type, or 0 if not. A
// thunk just passes on the descriptor of the getter it is paired with, so both kinds of row share
// one table.
TEST_F(TypedReferenceRowsTest, CastsAndThunksUseTheirClassGetter) {
  struct Case {
    u32 routine, getter;
    bool cast;
  };
  const Case cases[] = {
      {0x8215B240, kClass540GetType, true},         {0x82161818, 0x8215C3A8, true},
      {0x8215B1F0, 0x82158320, true},               {0x8215B1A0, 0x82158240, true},
      {0x8215C2F0, 0x8215B468, true},               {0x821583D8, AddressOf(guest::render::routine::Class759GetType), false},
      {0x82158420, AddressOf(guest::render::routine::Class778GetType), false},
      {0x82158468, AddressOf(guest::render::routine::Class787GetType), false},
      {0x82158F50, kClass540GetType, false},        {0x82159B40, AddressOf(guest::render::routine::Class60448585GetType), false},
      {0x8215B2D0, 0x82158240, false},              {0x8215B3B8, 0x82158320, false},
      {0x8215C460, 0x8215B468, false},              {0x82161A60, 0x8215C3A8, false},
  };
  const u32 mine = env.Alloc(16), other = env.Alloc(16);
  u32 type = 0;
  // The type is captured by reference, so this one fake follows the descriptor chosen for each
  // row. It accepts a single pair, the object mine with that type; a cast that asked about another
  // class would get 0.
  auto& kind = F(kIsKindOf).Does([mine, &type](PPCContext& x, u8*) { x.r3.u64 = x.r3.u32 == mine && x.r4.u32 == type ? 1 : 0; });
  for (const Case& c : cases) {
    type = Descriptor(0);
    auto& getter = Answer(c.getter, type);
    // Calls are compared as differences, since several rows share a getter and its record may
    // already hold calls.
    const size_t asked = getter.calls().size();
    if (!c.cast) {
      EXPECT_EQ(env.Call<u32>(c.routine, mine), type) << Hex(c.routine);
      continue;
    }
    const size_t kinds = kind.calls().size();
    EXPECT_EQ(env.Call<u32>(c.routine, mine), mine) << Hex(c.routine);
    EXPECT_EQ(env.Call<u32>(c.routine, other), 0u) << Hex(c.routine);
    EXPECT_EQ(env.Call<u32>(c.routine, 0u), 0u) << Hex(c.routine);
    // Three casts were made but two reached the getter: the null object is turned away before its
    // type is looked up.
    EXPECT_EQ(getter.calls().size(), asked + 2) << Hex(c.routine) << ": a null object asks nothing";
    EXPECT_EQ(kind.calls().size(), kinds + 2);
  }
}

// The creators take a heap and one more word, which goes on to the constructor as its second
// argument. The journal records allocation and construction in one list, so it checks their order
// as well as their arguments.
TEST_F(TypedReferenceRowsTest, CreatorsAllocateInTheHeapAndAFailedAllocationConstructsNothing) {
  struct Case {
    u32 creator, size, alignment, constructor;
    unsigned args;
  };
  // The two reference creators ask for 16 bytes at alignment 4 and use a constructor with three
  // arguments; the two object creators need alignment 16 and pass two.
  const Case cases[] = {
      {0x82158470, 320, 16, AddressOf(guest::render::routine::Class540Construct), 2},
      {0x8215C340, 16, 4, 0x8215B2D8, 3},
      {0x821582B8, 16, 4, 0x82150880, 3},
      {0x8215B400, 464, 16, 0x82159C58, 2},
  };
  for (const Case& c : cases) {
    journal.clear();
    auto& ctor = Track(c.constructor, c.args);
    const size_t constructed = ctor.calls().size();
    const u32 block = env.Alloc(c.size);
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(block), 0x0A0A0A0Au), block) << Hex(c.creator);
    std::vector<u32> ctor_args{block, 0x0A0A0A0A};
    // Creators of references pass 0 as the flag, which for Class541 leaves the choice to bit 0 of
    // the target's flags.
    if (c.args == 3) ctor_args.push_back(0);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, c.alignment, 0, 0}), Line(c.constructor, ctor_args)}))
        << Hex(c.creator);
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), 0x0A0A0A0Au), 0u);
    // One construction for two calls: the failed one returns 0 without touching the constructor.
    EXPECT_EQ(ctor.calls().size(), constructed + 1) << Hex(c.creator) << ": a failed allocation constructs nothing";
  }
}

TEST_F(TypedReferenceRowsTest, Class541ConstructorSetsItsFlagFromTheArgumentOrClass540sBitZero) {
  for (const u32 target_flags : {3u, 2u}) {
    Answer(kClass540GetType, Descriptor(target_flags));
    for (const u8 flag : {0, 1}) {
      const u32 memory = env.Alloc(16);
      // Filled beforehand so that the zero expected at +12 must have been written by the
      // constructor.
      g.Write<u32>(memory + 12, 0xFFFFFFFF);
      EXPECT_EQ(env.Call<u32>(0x8215B2D8, memory, 0x0B0B0B0Bu, u32{flag}), memory);
      // The flag byte is 1 if the argument is nonzero or the target's bit 0 is clear. With
      // argument 0, target flags 3 give 0 and target flags 2 give 1; with argument 1 both give 1.
      const u8 expected = flag != 0 || (target_flags & 1) == 0 ? 1 : 0;
      EXPECT_EQ((std::array<u32, 4>{g.Read<u32>(memory), g.Read<u32>(memory + 4), g.Read<u8>(memory + 8), g.Read<u32>(memory + 12)}),
                (std::array<u32, 4>{title::kClass541Vtable, 0x0B0B0B0B, expected, 0}))
          << "flag " << int{flag} << " target flags " << target_flags;
    }
  }
}

// Each copy routine first casts its source, and a cast that yields 0 leaves the destination as it
// was. The destination's address is returned in both cases, so the result does not tell a caller
// whether anything was copied.
TEST_F(TypedReferenceRowsTest, CopiesCastTheSourceAndCopyNothingFromAnotherClass) {
  struct Case {
    u32 copy, cast;
    u32 call;  // a member copy called with (this, source); 0 for a reference value's byte and word
    u32 word;  // a word copied after the call
  };
  const Case cases[] = {
      {0x82158398, 0x82157358, 0, 0},
      {0x821583E0, 0x821573A8, 0, 0},
      {0x82158428, 0x821573F8, 0, 0},
      {0x8215B290, AddressOf(routine::Class433DynamicCast), 0, 0},
      {0x8215B378, AddressOf(routine::Class547DynamicCast), 0, 0},
      {0x82161A20, AddressOf(routine::Class541DynamicCast), 0, 0},
      {0x82158550, 0x82157448, AddressOf(guest::render::routine::Class29CopyMembers), 0},
      {0x821599B0, 0x82157E80, AddressOf(guest::render::routine::Class90CopyFrom), 704},
      {0x8215B3C0, AddressOf(routine::Class540DynamicCast), AddressOf(guest::render::routine::Class540CopyMembers), 0},
  };
  for (const Case& c : cases) {
    const u32 object = env.Alloc(720), source = env.Alloc(720), other = env.Alloc(720);
    // Each word carries its owner in the upper half and its offset in the lower, so a copied word
    // shows where it came from.
    for (u32 at = 0; at < 720; at += 4) {
      g.Write<u32>(object + at, 0x11110000 + at);
      g.Write<u32>(source + at, 0x22220000 + at);
    }
    // Stands for the class check: source passes, and other is treated as an object of another
    // class.
    F(c.cast).Does([source](PPCContext& x, u8*) { x.r3.u64 = x.r3.u32 == source ? source : 0; });
    journal.clear();
    if (c.call != 0) Track(c.call, 2);
    EXPECT_EQ(env.Call<u32>(c.copy, object, other), object);
    EXPECT_TRUE(journal.empty()) << Hex(c.copy);
    EXPECT_EQ(g.Read<u32>(object + 8), 0x11110008u) << Hex(c.copy) << ": another class copies nothing";
    EXPECT_EQ(env.Call<u32>(c.copy, object, source), object);
    if (c.call != 0) {
      EXPECT_EQ(journal, std::vector<std::string>{Line(c.call, {object, source})}) << Hex(c.copy);
      if (c.word != 0) {
        // The row with 704 copies one word beyond the member copy: 0x222202C0 must arrive at that
        // same offset. Member copies are recorded without being run, so this word comes from the
        // routine itself.
        EXPECT_EQ(g.Read<u32>(object + c.word), 0x22220000 + c.word);
      }
      continue;
    }
    // Just the byte at +8 is copied, and guest words are big-endian, so it replaces the top byte:
    // 0x11110008 becomes 0x22110008. The word at +12 is taken whole, while the first two words
    // keep the destination's own values.
    EXPECT_EQ((std::array<u32, 4>{g.Read<u32>(object), g.Read<u32>(object + 4), g.Read<u32>(object + 8), g.Read<u32>(object + 12)}),
              (std::array<u32, 4>{0x11110000, 0x11110004, 0x22110008, 0x2222000C}))
        << Hex(c.copy) << ": the flag byte and the referenced word; the target stays";
  }
}

TEST_F(TypedReferenceRowsTest, Class540DescriptorVirtualsAndDeletingDestructor) {
  Answer(kClass540GetType, Descriptor(3, 0x0A0A0A0A, 0x0B0B0B0B));
  // The first two virtuals return the descriptor's two extra words, and the third returns bit 0 of
  // its flags: 1 for flags 3, 0 for flags 2.
  EXPECT_EQ(env.Call<u32>(0x82158F58), 0x0A0A0A0Au);
  EXPECT_EQ(env.Call<u32>(0x82158F80), 0x0B0B0B0Bu);
  EXPECT_EQ(env.Call<u32>(0x8215B350), 1u);
  Answer(kClass540GetType, Descriptor(2));
  EXPECT_EQ(env.Call<u32>(0x8215B350), 0u);

  const u32 object = env.Alloc(320);
  // Bit 0 decides whether the memory is given back after the body is destroyed. Flags 2 destroys
  // without freeing, so bit 1 has no effect here.
  for (const u32 flags : {0u, 1u, 2u, 3u}) {
    journal.clear();
    Track(AddressOf(guest::render::routine::Class540DestroyBody), 1);
    Track(AddressOf(guest::objects::routine::ObjectFree), 1);
    EXPECT_EQ(env.Call<u32>(0x82158FA8, object, flags), object);
    std::vector<std::string> expected{Line(AddressOf(guest::render::routine::Class540DestroyBody), {object})};
    if (flags & 1) expected.push_back(Line(AddressOf(guest::objects::routine::ObjectFree), {object}));
    EXPECT_EQ(journal, expected) << "flags " << flags;
  }
}

TEST_F(TypedReferenceRowsTest, Class28ConstructorAndClass16SlotTeardown) {
  const u32 object = env.Alloc(464);
  // A nonzero fill separates the fields the constructor sets from those it leaves alone. The base
  // constructor is replaced, so what changes is the work of Class28's own constructor.
  for (u32 at = 0; at < 464; at += 4) g.Write<u32>(object + at, 0xEEEEEEEE);
  env.PutTitle<u32>(guest::script::title::kRampTicksPerUnit, 0x40400000);
  env.PutTitle<u32>(guest::platform::title::kMinFrequencyRatio, 0x3F000000);
  journal.clear();
  Track(AddressOf(guest::render::routine::ManagedFloatObjectConstruct), 2, object);
  EXPECT_EQ(env.Call<u32>(0x82159C58, object, 0x0C0C0C0Cu), object);
  EXPECT_EQ(journal, std::vector<std::string>{Line(AddressOf(guest::render::routine::ManagedFloatObjectConstruct), {object, 0x0C0C0C0C})});
  EXPECT_EQ(g.Read<u32>(object), title::kClass28Vtable);
  for (u32 at = 400; at <= 408; at += 2) EXPECT_EQ(g.Read<u16>(object + at), 0u) << at;
  // The cleared half words end at +408; +410 still holds the fill, as does the word at +452
  // further down.
  EXPECT_EQ(g.Read<u16>(object + 410), 0xEEEEu);
  for (u32 at = 412; at <= 428; at += 4) EXPECT_EQ(g.Read<u32>(object + at), 0u) << at;
  // The words at +436 and +444 point back to the object itself, so a byte copy of the object would
  // still refer to the old address. Those at +108 and +112 are loaded from title data, here the
  // bits of 3.0 and 0.5.
  EXPECT_EQ((std::array<u32, 7>{g.Read<u32>(object + 432), g.Read<u32>(object + 436), g.Read<u32>(object + 440), g.Read<u32>(object + 444),
                                g.Read<u32>(object + 448), g.Read<u32>(object + 108), g.Read<u32>(object + 112)}),
            (std::array<u32, 7>{0, object, 0, object, 0, 0x40400000, 0x3F000000}));
  EXPECT_EQ(g.Read<u32>(object + 452), 0xEEEEEEEEu);

  journal.clear();
  const u32 slot = env.Alloc(168);
  Track(AddressOf(guest::render::routine::ReleaseOwnedRecord), 1);
  env.Call(0x8215A748, slot);
  std::vector<std::string> expected;
  // Six records of 28 bytes fill the 168-byte slot, and they are released from the last, at 5 x 28
  // = 140, down to the first.
  for (const u32 at : {140u, 112u, 84u, 56u, 28u, 0u}) expected.push_back(Line(AddressOf(guest::render::routine::ReleaseOwnedRecord), {slot + at}));
  EXPECT_EQ(journal, expected);
}

}  // namespace
}  // namespace corvale::guest::effects
