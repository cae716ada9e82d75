// The object model's class rows, each called through its guest address:
// type getters and companions over a recording registry, checked casts,
// type virtuals and creators over fakes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/classes/classes.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {
namespace {

using guest::testing::FakeFunction;

template <typename R>
constexpr u32 A(const R& routine) {
  return AddressOf(routine);
}

struct GetterCase {
  u32 getter, cache, parent, id, flags, creator, name, second, word_a, word_b;
};
const GetterCase kGetters[] = {
    {0x821DBB78, 0x824FE664, A(guest::script::routine::FamilyF7BaseGetType), 262, 0, 0x821DBAF0, 0x82011D54, 0x82011D30, 0, 0},  // Class262
    {0x821DC1C8, 0x824FE3E8, A(guest::script::routine::Class185GetType), 187, 0, 0x821DC108, 0x82011E1C, 0x82011E08, 0, 0},  // Class187
    {0x821E3E90, 0x824FDA00, A(guest::script::routine::FamilyF7BaseGetType), 0x48F2775F, 0, 0x821E3E08, 0x8201294C, 0x82012924, 0, 0},  // Class48F2775F
    {0x821F5B20, 0x824FE7C0, A(guest::script::routine::FamilyF6BaseGetType), 306, 0, 0x821F5A68, 0x820139A8, 0x82013994, 0, 0},  // Class306
    {0x821F5D30, 0x824FE5DC, A(guest::script::routine::FamilyF6BaseGetType), 518, 0, 0x821F5C80, 0x820139E0, 0x820139C0, 0, 0},  // Class518
    {0x821FC528, 0x824FE428, A(guest::script::routine::ScriptNodeGetType), 341, 0, 0x821FC488, 0x820145E4, 0x82000F70, 0, 0},  // Class341
    {0x821FC648, 0x824FE498, A(guest::script::routine::ScriptNodeGetType), 41796, 0, 0x821FC5A8, 0x8201460C, 0x820145FC, 0, 0},  // Class41796
    {0x821FC7A8, 0x824FA7A0, A(guest::script::routine::ScriptNodeBGetType), 436, 0, 0x821FC700, 0x82014630, 0x82014620, 0, 0},  // Class436
    {0x821FD018, 0x824FE394, A(guest::script::routine::ScriptNodeGetType), 307, 0, 0x821FCF70, 0x82014710, 0x820146FC, 0, 0},  // Class307
    {0x821FD130, 0x824FA6EC, A(guest::script::routine::ScriptNodeGetType), 320, 0, 0x821FD088, 0x8201473C, 0x82014728, 0, 0},  // Class320
    {0x821FE370, 0x824FE488, A(guest::script::routine::ScriptNodeBGetType), 536, 0, 0x821FE2C8, 0x82014990, 0x82014984, 0, 0},  // Class536
    {0x821FE538, 0x824FDA5C, A(guest::script::routine::ScriptNodeGetType), 584, 0, 0x821FE490, 0x820149AC, 0x820149A0, 0, 0},  // Class584
    {0x821FE770, 0x824FE644, A(guest::script::routine::ScriptNodeBGetType), 144, 0, 0x821FE6B8, 0x820149C8, 0x820149BC, 0, 0},  // Class144
    {0x821FE898, 0x824FE390, A(guest::script::routine::ScriptNodeBGetType), 147, 0, 0x821FE7E0, 0x820149E4, 0x820149D8, 0, 0},  // Class147
    {0x821FE9C0, 0x824FE248, A(guest::script::routine::ScriptNodeBGetType), 0x22AFBA7E, 0, 0x821FE908, 0x82014A00, 0x820149F4, 0, 0},  // Class22AFBA7E
    {0x821FEAF8, 0x824FE3D4, A(guest::script::routine::ScriptNodeGetType), 497, 0, 0x821FEA38, 0x82014A24, 0x82014A10, 0, 0},  // Class497
    {0x821FECD8, 0x824FE6A4, A(guest::script::routine::ScriptNodeGetType), 0x50C2D799, 0, 0x821FEC20, 0x82014A48, 0x82014A38, 0, 0},  // Class50C2D799
    {0x821FEE08, 0x824FE48C, A(guest::script::routine::ScriptNodeBGetType), 149, 0, 0x821FED50, 0x82014A68, 0x82014A5C, 0, 0},  // Class149
    {0x821FEF30, 0x824FE6D8, A(guest::script::routine::ScriptNodeBGetType), 145, 0, 0x821FEE78, 0x82014A84, 0x82014A78, 0, 0},  // Class145
    {0x821FF150, 0x824FA858, A(guest::script::routine::ScriptNodeBGetType), 735, 0, 0x821FF0E8, 0x82014A94, 0x82008CC0, 0, 0},  // Class735
    {0x821FF280, 0x824FE44C, A(guest::script::routine::ScriptNodeBGetType), 0xE180F55C, 0, 0x821FF1C0, 0x82014AB0, 0x82014AA4, 0, 0},  // ClassE180F55C
    {0x821FF3B0, 0x824FE30C, A(guest::script::routine::ScriptNodeBGetType), 146, 0, 0x821FF2F8, 0x82014AC8, 0x82014AC0, 0, 0},  // Class146
    {0x821FF618, 0x824FE600, A(guest::script::routine::ScriptNodeBGetType), 151, 0, 0x821FF550, 0x82014AE4, 0x82014AD4, 0, 0},  // Class151
    {0x821FF898, 0x824FE670, A(guest::script::routine::ScriptNodeBGetType), 0x46AA2537, 0, 0x821FF830, 0x82014B04, 0x82014AF4, 0, 0},  // Class46AA2537
    {0x821FF978, 0x824FA724, A(guest::script::routine::ScriptNodeBGetType), 152, 0, 0x821FF910, 0x82014B24, 0x82014B18, 0, 0},  // Class152
    {0x821FFAA0, 0x824FE6EC, A(guest::script::routine::ScriptNodeBGetType), 148, 0, 0x821FF9E8, 0x82014B3C, 0x82014B30, 0, 0},  // Class148
    {0x82203088, 0x824FE458, A(guest::script::routine::BaseClassAGetType), 0xC3E82354, 0, 0x82203020, 0x82014DE0, 0x82014DCC, 0, 0},  // ClassC3E82354
    {A(guest::script::routine::Class8CCAB06DGetType), 0x824FE5E0, A(guest::script::routine::BaseClassAGetType), 0x8CCAB06D, 0, 0x822032C8, 0x82014E4C, 0x82014E30, 0, 0},  // Class8CCAB06D
    {0x82203490, 0x824FA76C, A(guest::core::routine::RootObjectGetType), 356, 0, 0x82203428, 0x82014E78, 0x82014E68, 0, 0},  // Class356
    {0x82203618, 0x824FE704, A(guest::core::routine::SharedBaseGetType), 355, 0, 0x822035B0, 0x82014EA8, 0x82014E90, 0x82014E9C, 0x82014E8C},  // Class355
    {0x822036F8, 0x824FE358, A(guest::core::routine::SharedBaseGetType), 521, 1, 0x82203690, 0x82014ECC, 0x82014EB8, 0x82014E9C, 0x82014EB4},  // Class521
    {0x82203848, 0x824FE828, A(guest::core::routine::RootObjectGetType), 238, 0, 0x822037E0, 0x82014EEC, 0x82014EE0, 0, 0},  // Class238
    {0x82203C10, 0x824FA714, A(guest::script::routine::Class217GetType), 209, 0, 0x82203B70, 0x82014F08, 0x82014EF8, 0, 0},  // Class209
    {0x82203D30, 0x824FE730, A(guest::core::routine::SharedBaseGetType), 182, 5, 0x82203CC8, 0x82014F3C, 0x82014F1C, 0x82014F2C, 0x82014F18},  // Class182
    {0x82203FB8, 0x824FDA3C, A(guest::script::routine::MultiBaseElementGetType), 301, 0, 0x82203F00, 0x82014F5C, 0x82014F4C, 0, 0},  // Class301
    {0x82204090, 0x824FE620, A(guest::script::routine::ScriptNodeGetType), 137, 0, 0x82204028, 0x82014F80, 0x82014F6C, 0, 0},  // Class137
    {0x82204D20, 0x824FE6CC, A(guest::core::routine::RootObjectGetType), 166, 0, 0x82204CB8, 0x82014FAC, 0x82014F9C, 0, 0},  // Class166
    {0x82205770, 0x824FA7AC, A(guest::script::routine::MultiBaseElementGetType), 333, 0, 0x822056E8, 0x82015018, 0x82015008, 0, 0},  // Class333
    {0x82205948, 0x824FE274, A(guest::script::routine::MultiBaseElementGetType), 533, 0, 0x822058B8, 0x82015038, 0x82015028, 0, 0},  // Class533
    {0x82205CF0, 0x824FA824, A(guest::script::routine::FamilyF13BaseGetType), 578, 0, 0x82205C78, 0x82015058, 0x82015048, 0, 0},  // Class578
    {0x82205E40, 0x824FE430, A(guest::script::routine::FamilyF13BaseGetType), 579, 0, 0x82205DC8, 0x82015080, 0x8201506C, 0, 0},  // Class579
    {0x82205F30, 0x824FA6DC, A(guest::script::routine::FamilyF13BaseGetType), 580, 0, 0x82205EB8, 0x820150A8, 0x82015094, 0, 0},  // Class580
    {0x82206210, 0x824FE6AC, A(guest::core::routine::SharedBaseGetType), 534, 5, 0x822061A8, 0x82015148, 0x82015128, 0x82015138, 0x82015124},  // Class534
    {0x82206398, 0x824FE674, A(guest::script::routine::MultiBaseElementGetType), 303, 0, 0x82206310, 0x82015168, 0x82015158, 0, 0},  // Class303
    {0x82206490, 0x824FA828, A(guest::script::routine::MultiBaseElementGetType), 302, 0, 0x82206408, 0x82015188, 0x82015178, 0, 0},  // Class302
};

struct CompanionCase {
  u32 getter, cache, element, id, creator, name;
};
const CompanionCase kCompanions[] = {
    {0x82202828, 0x824FE66C, A(guest::script::routine::Class103GetType), 104, 0x822027C0, 0x82014C64},  // Class104
    {0x82202A38, 0x824FE328, A(guest::script::routine::Class284GetType), 136, 0x822029D0, 0x82014CC4},  // Class136
    {0x82202CE8, 0x824FE4B4, A(guest::script::routine::ClassA28D1B71GetType), 690, 0x82202C80, 0x82014D64},  // Class690
    {0x82202DC8, 0x824FE29C, A(guest::script::routine::Class1DD1E51DGetType), 723, 0x82202D60, 0x82014D78},  // Class723
};

struct CastCase {
  u32 cast, getter;
};
const CastCase kCasts[] = {
    {0x82200B58, A(guest::script::routine::Class217GetType)},  // Class217
    {0x82201798, 0x821DBB78},  // Class262
    {0x822017E8, 0x821DC1C8},  // Class187
    {0x82201888, 0x821E3E90},  // Class48F2775F
    {0x82201E78, 0x821F5B20},  // Class306
    {0x82201EC8, 0x821F5D30},  // Class518
    {0x82201FB0, 0x821FC528},  // Class341
    {0x82202000, 0x821FC648},  // Class41796
    {0x82202050, 0x821FC7A8},  // Class436
    {0x822020A0, 0x821FD018},  // Class307
    {0x822020F0, 0x821FD130},  // Class320
    {0x82202140, 0x821FE370},  // Class536
    {0x82202190, 0x821FE538},  // Class584
    {0x822021E0, 0x821FE770},  // Class144
    {0x82202230, 0x821FE898},  // Class147
    {0x82202280, 0x821FE9C0},  // Class22AFBA7E
    {0x822022D0, 0x821FEAF8},  // Class497
    {0x82202320, 0x821FECD8},  // Class50C2D799
    {0x82202370, 0x821FEE08},  // Class149
    {0x822023C0, 0x821FEF30},  // Class145
    {0x82202410, 0x821FF150},  // Class735
    {0x82202460, 0x821FF280},  // ClassE180F55C
    {0x822024B0, 0x821FF3B0},  // Class146
    {0x82202500, 0x821FF618},  // Class151
    {0x82202550, 0x821FF898},  // Class46AA2537
    {0x822025A0, 0x821FF978},  // Class152
    {0x822025F0, 0x821FFAA0},  // Class148
};

struct CreatorCase {
  u32 creator, size, alignment, constructor, third_argument;
};
const CreatorCase kCreators[] = {
    {0x821FF0E8, 68, 4, 0x821C0CD8, 0},  // Class735
    {0x821FF830, 76, 4, 0x821C14C0, 0},  // Class46AA2537
    {0x821FF910, 80, 4, 0x821C16B8, 0},  // Class152
    {0x822027C0, 16, 4, 0x821C5928, 1},  // Class104
    {0x822029D0, 16, 4, 0x821C5B88, 1},  // Class136
    {0x82202C80, 16, 4, 0x821C5DE8, 1},  // Class690
    {0x82202D60, 16, 4, 0x821C5E88, 1},  // Class723
    {0x82203020, 320, 16, 0x821D3470, 0},  // ClassC3E82354
    {0x82203428, 76, 4, 0x821C8A48, 0},  // Class356
    {0x822035B0, 148, 4, 0x821C90C8, 0},  // Class355
    {0x82203690, 236, 4, 0x821C9608, 0},  // Class521
    {0x822037E0, 18912, 16, 0x821D6130, 0},  // Class238
    {0x82203CC8, 128, 4, 0x821D0E20, 0},  // Class182
    {0x82204028, 68, 4, 0x821F75A8, 0},  // Class137
    {0x82204CB8, 56, 4, 0x821C9698, 0},  // Class166
    {0x822061A8, 108, 4, 0x821D2368, 0},  // Class534
};

class ObjectModelRowsTest : public guest::testing::ClassRowTest {
 protected:
  const u32 kRegisterType = A(guest::core::routine::RegisterType);
  const u32 kIsKindOf = A(guest::core::routine::IsKindOf);
  // The registry's eight arguments of its last call.
  std::array<u32, 8> LastRegistration(FakeFunction& registry) {
    const auto& r = registry.calls().back().r;
    return {u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3]), u32(r[4]), u32(r[5]), u32(r[6]), u32(r[7])};
  }
};

TEST_F(ObjectModelRowsTest, GettersRegisterOnceUnderTheirParentWithTheRowsWords) {
  for (const GetterCase& c : kGetters) {
    const u32 parent = Descriptor(4);
    Answer(c.parent, parent);
    const u32 type = Descriptor(0);
    FakeFunction& registry = Answer(kRegisterType, type);
    const size_t before = registry.calls().size();
    g.Write<u32>(c.cache, 0);
    EXPECT_EQ(env.Call<u32>(c.getter), type) << Hex(c.getter);
    EXPECT_EQ(env.Call<u32>(c.getter), type) << Hex(c.getter);
    ASSERT_EQ(registry.calls().size(), before + 1) << Hex(c.getter) << ": registered once";
    EXPECT_EQ(LastRegistration(registry),
              (std::array<u32, 8>{c.name, c.second, c.id, parent, c.creator, c.word_a, c.word_b, c.flags}))
        << Hex(c.getter);
    EXPECT_EQ(g.Read<u32>(c.cache), type) << Hex(c.getter);
  }
}

TEST_F(ObjectModelRowsTest, AFullPoolGivesZeroAndTheNextCallRegisters) {
  const GetterCase& c = kGetters[0];
  Answer(c.parent, Descriptor(4));
  g.Write<u32>(c.cache, 0);
  FakeFunction& full = Answer(kRegisterType, 0);
  EXPECT_EQ(env.Call<u32>(c.getter), 0u);
  EXPECT_EQ(g.Read<u32>(c.cache), 0u);
  const u32 type = Descriptor(0);
  Answer(kRegisterType, type);
  EXPECT_EQ(env.Call<u32>(c.getter), type);
  EXPECT_EQ(full.calls().size(), 2u);
  EXPECT_EQ(g.Read<u32>(c.cache), type);
}

TEST_F(ObjectModelRowsTest, CompanionsTakeFlag0x10ExactlyWhenTheElementsBit0IsSet) {
  const u32 aux = Descriptor(0);
  Answer(A(guest::core::routine::CoreAuxGetType), aux);
  for (const CompanionCase& c : kCompanions) {
    for (const u32 element_flags : {5u, 4u, 0u, 1u}) {
      Answer(c.element, Descriptor(element_flags));
      const u32 type = Descriptor(0);
      FakeFunction& registry = Answer(kRegisterType, type);
      g.Write<u32>(c.cache, 0);
      EXPECT_EQ(env.Call<u32>(c.getter), type);
      EXPECT_EQ(env.Call<u32>(c.getter), type);
      EXPECT_EQ(LastRegistration(registry),
                (std::array<u32, 8>{c.name, 0, c.id, aux, c.creator, 0, 0, element_flags & 1 ? 0x10u : 0u}))
          << Hex(c.getter) << " element flags " << element_flags;
    }
    // An element getter that answers 0: flags 0, nothing read at 0, nothing
    // cached, so the next call asks again.
    Answer(c.element, 0);
    g.Write<u32>(0, 1);
    FakeFunction& registry = Answer(kRegisterType, Descriptor(0));
    g.Write<u32>(c.cache, 0);
    const size_t before = registry.calls().size();
    env.Call<u32>(c.getter);
    EXPECT_EQ(LastRegistration(registry)[7], 0u) << Hex(c.getter);
    EXPECT_EQ(g.Read<u32>(c.cache), 0u) << Hex(c.getter);
    env.Call<u32>(c.getter);
    EXPECT_EQ(registry.calls().size(), before + 2) << Hex(c.getter);
  }
}

TEST_F(ObjectModelRowsTest, CastsAnswerTheObjectOnlyWhenItIsOfTheClass) {
  const u32 object = env.Alloc(16);
  for (const CastCase& c : kCasts) {
    const u32 type = Descriptor(0);
    FakeFunction& getter = Answer(c.getter, type);
    const size_t asked = getter.calls().size();
    EXPECT_EQ(env.Call<u32>(c.cast, 0u), 0u) << Hex(c.cast);
    EXPECT_EQ(getter.calls().size(), asked) << Hex(c.cast) << ": a null object asks no getter";
    // IsKindOf's low byte decides: the class or derived (1), unrelated (0,
    // and 0x100 with a clear low byte).
    for (const auto& [kind, expected] : std::vector<std::pair<u32, u32>>{{1, object}, {0, 0}, {0x100, 0}}) {
      FakeFunction& is_kind_of = Answer(kIsKindOf, kind);
      EXPECT_EQ(env.Call<u32>(c.cast, object), expected) << Hex(c.cast) << " kind " << kind;
      EXPECT_EQ(is_kind_of.calls().back().r[0], object);
      EXPECT_EQ(is_kind_of.calls().back().r[1], type);
    }
  }
}

TEST_F(ObjectModelRowsTest, TypeVirtualsContinueInTheirGetter) {
  const struct {
    u32 virtual_at, getter;
  } cases[] = {{0x82205150, 0x822036F8}, {0x82203B68, A(guest::script::routine::Class217GetType)}};
  for (const auto& c : cases) {
    const u32 type = Descriptor(0);
    Answer(c.getter, type);
    EXPECT_EQ(env.Call<u32>(c.virtual_at, 0u), type);
    EXPECT_EQ(env.Call<u32>(c.virtual_at, 0x12345678u), type);
  }
}

TEST_F(ObjectModelRowsTest, CreatorsAskForTheRowsSizeAndAlignmentAndConstructOnlyABlock) {
  for (const CreatorCase& c : kCreators) {
    journal.clear();
    const u32 block = env.Alloc(64);
    const u32 heap = Heap(block);
    Track(c.constructor, c.third_argument ? 3 : 2, block);
    constexpr u32 kOwner = 0x4F000000;
    EXPECT_EQ(env.Call<u32>(c.creator, heap, kOwner), block) << Hex(c.creator);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, c.alignment, 0, 0}),
                                                 c.third_argument ? Line(c.constructor, {block, kOwner, 0})
                                                                  : Line(c.constructor, {block, kOwner})}))
        << Hex(c.creator);

    // A failing arena: 0, nothing constructed.
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), kOwner), 0u) << Hex(c.creator);
    EXPECT_EQ(journal.size(), 1u) << Hex(c.creator);
  }
}

TEST_F(ObjectModelRowsTest, Class341sCreatorStoresAnOwnedEmptyElementReference) {
  constexpr u32 kCreate = 0x821FC488, kOwner = 0x4F000000;
  const u32 block = env.Alloc(32);
  for (u32 i = 0; i < 32; i += 4) g.Write<u32>(block + i, 0xA5A5A5A5);
  EXPECT_EQ(env.Call<u32>(kCreate, Heap(block), kOwner), block);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 32, 4, 0, 0})}));
  EXPECT_EQ((std::array<u32, 8>{g.Read<u32>(block), g.Read<u32>(block + 4), g.Read<u32>(block + 8), g.Read<u32>(block + 12),
                                g.Read<u32>(block + 16), g.Read<u32>(block + 20), g.Read<u32>(block + 24), g.Read<u32>(block + 28)}),
            (std::array<u32, 8>{0x8200F620, kOwner, 0x8200D490, block, 0x0000A5A5, 0, 0, block | 1}));
  EXPECT_EQ(env.Call<u32>(kCreate, Heap(0), kOwner), 0u) << "a failing arena: nothing written";
}

}  // namespace
}  // namespace corvale::guest::script::classes
