// Each called through its guest address: the getters of the classes the
// object model's casts name, registered by id under their parent, the
// forwarders, and the typed-registry slot getters with the stubs that
// continue in them.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/small_class_virtuals.h"
#include "guest/script/elements/title_data.h"
#include "guest/script/model/title_data.h"
#include "guest/script/placement/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {
namespace {

using guest::testing::FakeFunction;

// Calls guest routines with their callees faked and checks the arguments handed on, the value
// returned and the words cached. One group covers getters that fetch a parent's descriptor and
// pass it to RegisterType, together with the forwarders and one creator; the other covers getters
// that call DefineTypeSlot and the stubs that lead into them. Most tests loop over a table inside
// a single environment, so recorded calls and cache words carry over from row to row. Counts are
// therefore taken as differences, or the journal is cleared before a call.
template <typename R>
constexpr u32 A(const R& routine) {
  return AddressOf(routine);
}

// One getter and the registration expected of it. A zero in name, sort, creator or flags is an
// expectation too: the getter must pass 0 in that argument.
struct NeighbourCase {
  // The parent is the address of the parent's getter, not a descriptor. The test fakes that getter
  // and expects the descriptor it answers among the registration's arguments.
  u32 getter, id, parent, flags = 0, creator = 0, name = 0, sort = 0;
  u32 cache = 0;  // 0: registered by id on every call
};
// The node classes' getters, with their names and caches, are tested with the
// node classes. A row here gives the registration as the title makes it: the
// texts and the cache word where they are known.
const NeighbourCase kNeighbours[] = {
    {0x821C5A30, 122, A(guest::core::routine::CoreAuxGetType)},  // Class122
    {0x821C5FB0, 105, A(guest::core::routine::RootObjectGetType)},  // Class105
    {0x821C6170, 237, A(guest::core::routine::RootObjectGetType), 0, 0, 0, 0, 0x824FE470},  // Class237
    {0x821C63A0, 0xA4A4420E, A(guest::script::routine::FamilyF8BaseGetType)},  // ClassA4A4420E
    {0x821C6538, 0x05FD0C0A, A(guest::script::routine::FamilyF9BaseGetType)},  // Class05FD0C0A
    {0x821C6630, 0x40727E07, A(guest::core::routine::RootObjectGetType)},  // Class40727E07
    {0x821C71B0, 200, A(guest::core::routine::CoreObjectGetType)},  // Class200
    {0x821C73F8, 181, A(guest::core::routine::CoreObjectGetType)},  // Class181
    {0x821C75E8, 717, 0x821718C0},  // Class717
    {0x821C7808, 421, A(guest::core::routine::RootObjectGetType)},  // Class421
    {0x821C69E8, 354, 0x820B55D8},  // Class354
    {0x821C97E8, 511, A(guest::script::routine::MultiBaseElementGetType)},  // Class511
    {0x821C98E8, 0xC6B2F8DB, A(guest::core::routine::RootObjectGetType)},  // ClassC6B2F8DB
    {0x821C9A90, 461, A(guest::core::routine::SharedBaseGetType), 5},  // Class461
    {0x821C9C60, 463, A(guest::script::routine::MultiBaseElementGetType)},  // Class463
    {0x821C9F48, 422, A(guest::script::routine::MultiBaseElementGetType)},  // Class422
    {0x821CA138, 705, A(guest::script::routine::MultiBaseElementGetType)},  // Class705
    {0x821CAA40, 9512, A(guest::script::routine::MultiBaseElementGetType)},  // Class9512
    {0x821CAB38, 646, A(guest::script::routine::MultiBaseElementGetType)},  // Class646
    {0x821CAC98, 319, A(guest::script::routine::MultiBaseElementGetType)},  // Class319
    {0x821CAE20, 508, A(guest::script::routine::MultiBaseElementGetType)},  // Class508
    {0x821CAF18, 366, A(guest::script::routine::MultiBaseElementGetType)},  // Class366
    {0x821CB010, 464, A(guest::script::routine::MultiBaseElementGetType)},  // Class464
    {0x821CBC80, 235, A(guest::script::routine::MultiBaseElementGetType)},  // Class235
    {0x821CBD58, 221, A(guest::core::routine::SharedBaseGetType), 4},  // Class221
    {0x821CC028, 365, A(guest::script::routine::MultiBaseElementGetType)},  // Class365
    {0x821CC150, 0x9FF938D2, A(guest::script::routine::MultiBaseElementGetType)},  // Class9FF938D2
    {0x821CC4E0, 489, A(guest::script::routine::MultiBaseElementGetType)},  // Class489
    {0x821CC758, 530, A(guest::script::routine::MultiBaseElementGetType)},  // Class530
    // Class234, Class116, Class505 and Class597 register their creators'
    // addresses, title data not known.
    {0x821CC900, 234, A(guest::script::routine::ScriptUnaryNodeGetType), 0, model::title::kClass234Creator},  // Class234
    {0x821CCB78, 116, A(guest::core::routine::SharedBaseGetType), 5, model::title::kClass116Creator},  // Class116
    {0x821CFFC0, 494, A(guest::script::routine::ScriptUnaryNodeBGetType)},  // Class494
    {0x821D2160, 537, A(guest::script::routine::ScriptUnaryNodeBGetType), 0, 0x821D20B8},  // Class537
    {0x821D2D00, 130, A(guest::objects::routine::Class23GetType), 0, 0x821D2C98},  // Class130
    {0x821D3328, 131, 0x820B4C40},  // Class131
    {0x821D41B8, 0x23CD4D67, A(guest::script::routine::ScriptUnaryNodeBGetType)},  // Class23CD4D67
    {0x821D5168, 0xD0E6F5A4, A(guest::script::routine::FamilyF6BaseGetType)},  // ClassD0E6F5A4
    {0x821D5818, 378, A(guest::script::routine::ScriptUnaryNodeBGetType), 0, A(guest::script::routine::Class378Create)},  // Class378
    {0x821D86F8, 194, A(guest::script::routine::ScriptOpGetType)},  // Class194
    {0x821D8B90, 165, A(guest::script::routine::ScriptOpGetType), 0, 0x821D8AB8},  // Class165
    {0x821D9668, 261, A(guest::core::routine::RootObjectGetType), 0, 0x821D95A0},  // Class261
    {0x821DADA8, 241, A(guest::script::routine::FamilyF10BaseGetType), 0, 0x821DACF0},  // Class241
    {0x821E3698, 269, A(guest::script::routine::FamilyF7BaseGetType)},  // Class269
    {0x8219D1C0, 160, A(guest::core::routine::RootObjectGetType), 0, 0x8219D100},  // FamilyF11Base
    {0x821B8378, 505, 0x8219D1C0, 0, placement::title::kClass505Creator},  // Class505
    {0x821BB568, 596, A(guest::script::routine::FamilyF5BaseGetType)},  // Class596
    {0x821BB698, 597, 0x8219D1C0, 0, placement::title::kClass597Creator},  // Class597
    {0x821BB820, 670, 0x8219D1C0},  // Class670
    {0x821BC2C8, 481, A(guest::script::routine::ScriptUnaryNodeBGetType)},  // Class481
    {0x821BC838, 243, A(guest::script::routine::FamilyF10BaseGetType), 0, 0x821BC7B8},  // Class243
    {0x821BCC78, 480, A(guest::script::routine::ScriptNodeGetType)},  // Class480
    {0x821BDA18, 358, A(guest::script::routine::ScriptNodeBGetType)},  // Class358
    {0x821BF688, 444, A(guest::script::routine::ScriptNodeGetType)},  // Class444
    {0x821C1BF8, 110, A(guest::script::routine::ScriptNodeGetType), 2},  // Class110
    {0x82213078, 529, A(guest::script::routine::ScriptOpGetType), 0, 0x82213010},  // Class529
    {0x82213150, 645, A(guest::script::routine::ScriptOpGetType), 0, 0x822130E8},  // Class645
    {0x82213F60, 223, A(guest::script::routine::ScriptOpGetType), 0, 0x82213EB8, 0, 0, 0x824FE648},  // Class223
    {0x82213490, 413, A(guest::script::routine::ScriptOpGetType), 128, 0x82213428},  // Class413
    {0x822149C8, 138, A(guest::script::routine::ScriptOpGetType), 0, 0x82214960, 0x820162E8, 0x820162D8, 0x824FE3E4},  // Class138
    {0x822154C8, 216, A(guest::script::routine::ScriptNodeBGetType), 0, 0x822153F0},  // Class216
    {0x822155C0, 595, A(guest::script::routine::ScriptNodeBGetType), 0, 0x82215538},  // Class595
    {0x82215938, 203, A(guest::script::routine::ScriptNodeBGetType), 0, 0x82215868},  // Class203
    {0x82216210, 415, A(guest::script::routine::ScriptNodeGetType), 0, 0x82216140, 0x820165A0, 0x82016580},  // Class415
    {0x822169C8, 210, A(guest::script::routine::ScriptNodeBGetType), 0, 0x82216960, 0x82016768, 0x82016758, 0x824FE748},  // Class210
    {0x8221B868, 99, A(guest::core::routine::CoreClassBGetType), 0, 0x8221B800},  // Class99
    {0x8221F908, 0x75B25FBC, 0x8220A6C8},  // Class75B25FBC
    {0x82215A10, 240, A(guest::script::routine::ScriptNodeGetType), 0, 0x822159A8, 0x82016444, 0x82016430},  // Class240
    {0x82222200, 281, A(guest::script::routine::ScriptOpGetType), 0x80, 0x82222198},  // Class281
    {0x8221C468, 583, A(guest::script::routine::FamilyF13BaseGetType)},  // Class583
    {0x822181E0, 0xB54B170E, A(guest::script::routine::ScriptNodeBGetType), 0, 0x82218110},  // ClassB54B170E
    {0x8221B1D0, 0xD023D958, A(guest::script::routine::Class8065089CGetType), 0, 0x8221B150},  // ClassD023D958
    {0x82199920, 278, A(guest::core::routine::RootObjectGetType), 0, 0x82199898},  // Class278
    {0x821A0058, 452, A(guest::script::routine::ScriptUnaryNodeGetType), 0, 0x8219FFD8},  // Class452
    {0x821A0240, 503, A(guest::script::routine::ScriptUnaryNodeGetType), 0, 0x821A01C0},  // Class503
    {0x821A0680, 296, A(guest::script::routine::ScriptUnaryNodeGetType), 0, 0x821A0600},  // Class296
    {0x821A0770, 396, A(guest::script::routine::ScriptUnaryNodeGetType), 0, 0x821A06F0},  // Class396
    {0x821A2FD0, 248, A(guest::script::routine::ScriptUnaryNodeGetType), 0, 0x821A2F50},  // Class248
    {0x821B7978, 767, A(guest::objects::routine::Class762GetType), 0, 0x821B78F0, 0x8200F204, 0x8200E50C},  // Class767
    {0x8219A968, 0x1DD1E51D, A(guest::core::routine::SharedBaseGetType), 5, 0x8219A900},  // Class1DD1E51D
    {0x821A3D60, 103, A(guest::core::routine::SharedBaseGetType), 0, 0x821A3CF8},  // Class103
    {0x8219A4A8, 0xAD48A8B4, A(guest::script::routine::FamilyF9BaseGetType)},  // ClassAD48A8B4
    {0x8219A5A0, 0x422CD051, A(guest::script::routine::FamilyF9BaseGetType)},  // Class422CD051
};

class GettersByIdTest : public guest::testing::ClassRowTest {};

// Each getter runs twice: the first call shows what it registers, the second whether it kept the
// record.
TEST_F(GettersByIdTest, GettersRegisterTheirIdUnderTheParentTheirCastsName) {
  for (const NeighbourCase& c : kNeighbours) {
    // The parent's flags are 4 while most rows expect 0, so a getter that copied its parent's
    // flags into the registration would fail.
    const u32 parent = Descriptor(4);
    // Faking the parent's getter makes the descriptor known and cuts off its own registration,
    // which would otherwise add to the count. Row order matters here: 0x8219D1C0 is tested as a
    // getter in the row for id 160 and becomes a faked parent in the rows for 505, 597 and 670, so
    // its own row has to stay ahead of them.
    Answer(c.parent, parent);
    const u32 type = Descriptor(0);
    FakeFunction& registry = Answer(A(guest::core::routine::RegisterType), type);
    // The comparison is with the count at this point, so calls recorded for earlier rows do not
    // matter.
    const size_t before = registry.calls().size();
    EXPECT_EQ(env.Call<u32>(c.getter), type) << Hex(c.getter);
    // This stops the test on a mismatch, because the arguments below are read from the last
    // recorded call, which has to be the one this row made.
    ASSERT_EQ(registry.calls().size(), before + 1) << Hex(c.getter);
    const auto& r = registry.calls().back().r;
    // The argument order is name, sort, id, parent, creator, two zeros, flags. The row for id 138
    // thus expects 0x820162E8, 0x820162D8, 138, the parent's descriptor, 0x82214960, 0, 0, 0.
    EXPECT_EQ((std::array<u32, 8>{u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3]), u32(r[4]), u32(r[5]), u32(r[6]), u32(r[7])}),
              (std::array<u32, 8>{c.name, c.sort, c.id, parent, c.creator, 0, 0, c.flags}))
        << Hex(c.getter);
    // A getter with a cache word keeps the record there; the others ask the
    // registry again, which answers the record it holds.
    EXPECT_EQ(env.Call<u32>(c.getter), type) << Hex(c.getter);
    // Over both calls, a getter with a cache word registers once and one without registers twice.
    // The row for id 237 has a cache and expects one, while the row for id 122 has none and
    // expects two.
    EXPECT_EQ(registry.calls().size(), before + (c.cache != 0 ? 1 : 2)) << Hex(c.getter);
    if (c.cache != 0) {
      // The cache word holds the address of the record itself, the same value the getter returned.
      EXPECT_EQ(g.Read<u32>(c.cache), type) << Hex(c.getter);
    }
  }
  // Checked once after the loop, so a trap raised by any of the rows fails the test here.
  EXPECT_TRUE(env.traps().empty());
}

// Class245's getter, which has no address of its own, is reached through the
// class's type thunk: it registers under ScriptOp with its texts and no
// creator, and caches.
TEST_F(GettersByIdTest, Class245RegistersWithItsTextsAndCaches) {
  // Both are guest addresses: the thunk is what the test calls, and the cache word is where the
  // record must be found afterwards.
  constexpr u32 kThunk = 0x821AB208, kCache = 0x824FE4C8;
  const u32 parent = Descriptor(4);
  Answer(A(guest::script::routine::ScriptOpGetType), parent);
  const u32 type = Descriptor(0);
  FakeFunction& registry = Answer(A(guest::core::routine::RegisterType), type);
  // The first call registers and the second must answer from the cache. The exact count of one
  // below holds because this test makes no other registrations.
  EXPECT_EQ(env.Call<u32>(kThunk, 0u), type);
  EXPECT_EQ(env.Call<u32>(kThunk, 0u), type);
  ASSERT_EQ(registry.calls().size(), 1u);
  const auto& r = registry.calls().back().r;
  // The two texts come first, then id 245 and the parent. The fifth word is the absent creator,
  // and the last is 0 although the parent's flags are 4.
  EXPECT_EQ((std::array<u32, 8>{u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3]), u32(r[4]), u32(r[5]), u32(r[6]), u32(r[7])}),
            (std::array<u32, 8>{0x8200ADC0, 0x8200ADB8, 245, parent, 0, 0, 0, 0}));
  EXPECT_EQ(g.Read<u32>(kCache), type);
}

// Class245's creator, which has no address either, builds the op head over
// its class's table; a refused block is left untouched.
TEST_F(GettersByIdTest, Class245sCreatorBuildsTheOpHeadOverItsTable) {
  // The owner is a recognisable word that the creator only has to store. The fill marks the words
  // that it does not write.
  constexpr u32 kOwner = 0x4F000000, kFill = 0xA5A5A5A5;
  // The block is one word longer than the 12 bytes the creator asks for, so a write past the end
  // of the object would show in the fourth word.
  const u32 block = env.Alloc(16);
  for (u32 at = 0; at < 16; at += 4) g.Write<u32>(block + at, kFill);
  journal.clear();
  // The heap is set up to hand out this block, so the returned address must be the block itself,
  // with no offset added.
  EXPECT_EQ(elements::Class245Create(g, Heap(block), kOwner), block);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 12, 4, 0, 0})}));
  // The head is three words: the class's table, the owner and a zero. The word at +12 still holds
  // the fill, so the creator kept to its 12 bytes.
  EXPECT_EQ((std::array<u32, 4>{g.Read<u32>(block), g.Read<u32>(block + 4), g.Read<u32>(block + 8), g.Read<u32>(block + 12)}),
            (std::array<u32, 4>{elements::title::kClass245Vtable, kOwner, 0, kFill}));
  journal.clear();
  // A heap that answers 0 stands for a failed allocation. The creator must pass the 0 on as its
  // result and make no further journaled call.
  EXPECT_EQ(elements::Class245Create(g, Heap(0), kOwner), 0u);
  EXPECT_EQ(journal.size(), 1u) << "the allocation alone";
}

// A companion stands for its element class under CoreAux, registered by id
// on every call: flags 0x10 exactly when the element's flag bit 0 is set.
TEST_F(GettersByIdTest, CompanionsTakeFlag0x10FromTheirElementsBit0) {
  // The element is the address of the element class's getter, whose descriptor supplies the flags.
  // A creator of 0 means that the companion registers without one.
  const struct {
    u32 getter, id, element, creator;
  } companions[] = {
      {0x8221A898, 117, A(guest::script::routine::Class116GetType), 0x8221A830},  // Class117
      {0x821C5B10, 124, 0x82173740, 0},                                             // Class124 for Class123
      {0x821C5C90, 359, A(guest::script::routine::Class357GetType), 0},             // Class359
      {0x821C5D70, 711, 0x821718C0, 0},                                             // Class711 for Class710
  };
  // One parent descriptor serves all the rows, since each companion registers under CoreAux
  // whatever its element's parent is.
  const u32 aux = Descriptor(0);
  Answer(A(guest::core::routine::CoreAuxGetType), aux);
  for (const auto& c : companions) {
    // These values separate bit 0 from bit 2: 5 and 1 have bit 0 set and give 0x10, while 0 and 4
    // do not and give 0. A getter testing for any nonzero flag would fail on 4.
    for (const u32 element_flags : {5u, 0u, 1u, 4u}) {
      // The same getter is called again with a new element descriptor each time, so it must read
      // the element's flags afresh on every call; a kept result would be wrong from the second
      // value on.
      Answer(c.element, Descriptor(element_flags));
      const u32 type = Descriptor(0);
      FakeFunction& registry = Answer(A(guest::core::routine::RegisterType), type);
      EXPECT_EQ(env.Call<u32>(c.getter), type);
      const auto& r = registry.calls().back().r;
      // The name and sort words are 0 for all companions. The parent is the CoreAux descriptor and
      // not the element's, which only influences the last word.
      EXPECT_EQ((std::array<u32, 8>{u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3]), u32(r[4]), u32(r[5]), u32(r[6]), u32(r[7])}),
                (std::array<u32, 8>{0, 0, c.id, aux, c.creator, 0, 0, element_flags & 1 ? 0x10u : 0u}))
          << "class " << c.id << ", element flags " << element_flags;
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

// For a forwarder with offset 8, such as 0x82205D60, the first argument 0x40001000 must reach the
// target as 0x40001008. The second and third arguments pass unchanged, and so does the target's
// answer.
TEST_F(GettersByIdTest, ForwardersHandTheirArgumentsOnTheMemberFormsAtPlus8) {
  const struct {
    u32 forwarder, target, offset;
  } cases[] = {
      {0x822005B8, 0x821C23A0, 0}, {0x82200608, 0x821C2428, 0}, {0x82200610, 0x821C24D8, 0}, {0x82200618, 0x821C2560, 0},
      {0x82200620, 0x821C25E8, 0}, {0x82200830, 0x821C27A8, 0}, {0x82205438, 0x821CA1A8, 0}, {0x82205D60, 0x821CB788, 8},
      {0x82205EB0, 0x821CB9C8, 8}, {0x82205FA0, 0x821C5378, 8},
  };
  for (const auto& c : cases) {
    // The whole journal is compared for each row, so entries from the row before have to go first.
    journal.clear();
    // The tracked target records three arguments and answers a value with the offset mixed in,
    // 0x5A5A0000 or 0x5A5A0008, which the forwarder must return untouched.
    Track(c.target, 3, 0x5A5A0000 + c.offset);
    EXPECT_EQ(env.Call<u32>(c.forwarder, 0x40001000u, 0x40002000u, 7u), 0x5A5A0000 + c.offset) << Hex(c.forwarder);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(c.target, {0x40001000 + c.offset, 0x40002000, 7})})) << Hex(c.forwarder);
  }
}

// One slot getter and the definition expected of it. The cache is the address of the word that
// keeps the record, and the code selects the record in the registry's table.
struct SlotCase {
  u32 getter, cache, code, name, constructor;
};
// Each row has its own code and its own cache word, so no row can be answered from a record that
// an earlier row cached.
const SlotCase kSlots[] = {
    {0x82204D90, 0x824FE800, 29, 0x82014FBC, 0x8219C830},
    {0x82204DF0, 0x824FE6A8, 12, 0x82014FD0, 0x8219C898},
    {0x82204E48, 0x824FE650, 13, 0x82014FE0, 0x8219C8F8},
    {0x82204EA8, 0x824FE768, 27, 0x82014FF4, 0x8219C958},
    {0x82207768, 0x824FE46C, 25, 0x82015228, 0x821A17A0},
    {0x822077C0, 0x824FE2EC, 24, 0x8201523C, 0x821A18C8},
    {0x82207840, 0x824FE3EC, 26, 0x82015254, 0x821A18F0},
    {0x822078B0, 0x824FA75C, 5, 0x82015268, 0x821A25A0},
    {0x821C8998, 0x824FE284, 30, 0x82010598, 0x821734A8},
    {0x821C89F0, 0x824FA830, 31, 0x820105AC, 0x82173548},
};

// Stubs that continue in a slot getter bound here, and in the other slot
// getters of the script classes.
const std::array<u32, 2> kStubs[] = {
    {0x8221BFE8, 0x82204DF0},
    {0x8221BFF0, 0x82204E48},
    {0x8221E360, 0x822077C0},
    {0x8221E3C8, 0x82207840},
    {0x8221E3D0, 0x822078B0},
    {0x82204DE8, 0x821C8998},
    {0x82204EA0, 0x821C89F0},
    {0x82206D88, 0x821CD6E8},
    {0x82207748, 0x821CEC88},
    {0x82207750, 0x821CEE50},
    {0x82207758, 0x821CEEA8},
    {0x82207760, 0x821CEF00},
    {0x82207818, 0x821CF1E0},
    {0x82207820, 0x821CF238},
    {0x82207828, 0x821CF290},
    {0x82207830, 0x821CF2E8},
    {0x82207838, 0x821CF340},
    {0x82207898, 0x821CF398},
    {0x822078A0, 0x821CF7C8},
    {0x822078A8, 0x821CF820},
    {0x82207908, 0x821CF878},
    {0x82207910, 0x821CF8D0},
    {0x82207918, 0x821CF928},
};

// Replaces the registry's defining routine with a calculation, so the record expected for a code
// can be worked out without a real table.
class TypeSlotGettersTest : public guest::testing::ClassRowTest {
 protected:
  static constexpr u32 kRecords = 0x825E65B0;  // the registry's record table
  // The fake reads the code from r3 and overwrites r3 with the record's address, 12 bytes per
  // code: code 5 gives 0x825E65B0 + 60 = 0x825E65EC, and code 29 gives 0x825E65B0 + 348 =
  // 0x825E670C.
  FakeFunction& Registry() {
    return F(A(guest::app::routine::DefineTypeSlot)).Does([](PPCContext& c, u8*) { c.r3.u64 = kRecords + 12 * c.r3.u32; });
  }
};

TEST_F(TypeSlotGettersTest, EachDefinesItsCodeOnceAndCachesTheRecord) {
  FakeFunction& define = Registry();
  for (const SlotCase& c : kSlots) {
    // Taken before both calls, so the check below sees the definitions made by this row alone.
    const size_t before = define.calls().size();
    EXPECT_EQ(env.Call<u32>(c.getter), kRecords + 12 * c.code) << Hex(c.getter);
    EXPECT_EQ(env.Call<u32>(c.getter), kRecords + 12 * c.code) << Hex(c.getter);
    // Two calls may add only one definition, so the second answer must have come from the cache
    // word. It also makes sure that the last recorded call belongs to this row.
    ASSERT_EQ(define.calls().size(), before + 1) << Hex(c.getter) << ": defined once";
    const auto& r = define.calls().back().r;
    // The defining call takes the code, a zero, the name's address and the constructor's address,
    // in that order.
    EXPECT_EQ((std::array<u32, 4>{u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3])}),
              (std::array<u32, 4>{c.code, 0, c.name, c.constructor}))
        << Hex(c.getter);
    EXPECT_EQ(g.Read<u32>(c.cache), kRecords + 12 * c.code) << Hex(c.getter);
  }
}

TEST_F(TypeSlotGettersTest, AStubAnswersWhatItsGetterAnswersTheDefiningCallIncluded) {
  FakeFunction& define = Registry();
  // The first seven stubs lead into getters that kSlots also lists; the others lead into getters
  // for which only the answer is compared here.
  for (const auto& [stub, getter] : kStubs) {
    const size_t before = define.calls().size();
    // The stub goes first, while nothing has been cached for its getter in this test, so the
    // defining call itself runs through the stub. Calling the getter first would leave only the
    // cached path to check.
    const u32 first = env.Call<u32>(stub);
    EXPECT_NE(first, 0u) << Hex(stub);
    // The getter, now called directly, must answer the record that the call through the stub
    // produced.
    EXPECT_EQ(env.Call<u32>(getter), first) << Hex(stub);
    // An unrelated value in the first argument must not change the answer once the record is
    // cached.
    EXPECT_EQ(env.Call<u32>(stub, 0x12345678u), first) << Hex(stub);
    // Only a lower bound is checked here; the exact count of one definition is checked for the
    // getters in kSlots.
    EXPECT_GE(define.calls().size(), before + 1) << Hex(stub) << ": the first call defines";
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::classes
