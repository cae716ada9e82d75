// The op classes' getters, creators and IfOp's deleting destructor, each
// called through its guest address over a recording registry and arena.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {
namespace {

using guest::testing::FakeFunction;

// One row per type getter: the getter's guest address, the guest word it caches its descriptor in,
// and the values it must hand to the registry. parent is the address of the getter whose answer
// becomes the parent descriptor. It defaults to the script op's, so only rows with a different
// base give an eighth value.
struct GetterCase {
  u32 getter, cache, id, flags, creator, name, second;
  u32 parent = AddressOf(guest::script::routine::ScriptOpGetType);
};
constexpr GetterCase kGetters[] = {
    {0x821ACBE8, 0x824FE5D0, 118, 2, 0x821ACB58, 0x8200E4FC, 0x8200E4F0},
    {0x821B3140, 0x824FDA58, 214, 2, 0x821B30B0, 0x8200EBB0, 0x8200EBA8},
    {0x821AFE30, 0x824FDA08, 362, 0, 0x821AFDC8, 0x8200E8A4, 0x8200E894},
    {0x821B0648, 0x824FE338, 331, 128, 0x821B05C0, 0x8200E8D4, 0x8200E8B8},
    {0x821B08E0, 0x824FE5CC, 168, 0, 0x821B0860, 0x8200E904, 0x8200E8F0},
    {0x821B0A60, 0x824FE5AC, 338, 0, 0x821B09A8, 0x8200E928, 0x8200E91C},
    {0x821B14A0, 0x824FA7E8, 119, 0, 0x821B1420, 0x8200E940, 0x8200E938},
    {0x821B15A0, 0x824FE298, 423, 0, 0x821B1510, 0x8200E95C, 0x8200E94C},
    {0x821B1BB0, 0x824FE5E8, 246, 0, 0x821B1B30, 0x8200E9F0, 0x8200E9DC},
    {0x821B1CA8, 0x824FE5F0, 509, 0, 0x821B1C20, 0x8200EA1C, 0x8200EA04},
    {0x821B1F40, 0x824FE6D0, 312, 0, 0x821B1EC0, 0x8200EA4C, 0x8200EA34},
    {0x821B22A0, 0x824FA820, 384, 0, 0x821B2220, 0x8200EA74, 0x8200EA68},
    {0x821B2398, 0x824FA720, 120, 2, 0x821B2310, 0x8200EA94, 0x8200EA88},
    {0x821B27A8, 0x824FE7B4, 694, 128, 0x821B2740, 0x8200EB2C, 0x8200EB14},
    {0x821B2A50, 0x824FE780, 231, 128, 0x821B29C0, 0x8200EB5C, 0x8200EB44},
    {0x821B2D58, 0x824FE424, 215, 2, 0x821B2CF0, 0x8200EB7C, 0x8200EB70},
    {0x821830C0, 0x824FE314, 250, 0, 0, 0x8200AE58, 0x8200AE4C},  // Class250: no creator address
    {0x821ADAB0, 0x824FE808, 394, 0, 0x821ADA28, 0x8200E5FC, 0x8200E5E4},
    {0x821ADD98, 0x824FE7F8, 499, 0, 0x821ADD10, 0x8200E658, 0x8200E640},
    {0x821AF450, 0x824FE370, 612, 0, 0x821AF3D0, 0x8200E7F8, 0x8200E7EC},
    {0x821B4098, 0x824FE4A0, 0x85C582E2, 0, 0x821B4030, 0x8200EC94, 0x8200EC84},
    {0x821ACE40, 0x824FE6F0, 115, 128, 0x821ACDD8, 0x8200E518, 0x8200E50C},
    {0x821B7670, 0x824FE6E4, 465, 2, 0x821B75E8, 0x8200F1F8, 0x8200F1F0},
    {0x821B2F48, 0x824FD9F8, 208, 2, 0x821B2EE0, 0x8200EB98, 0x8200EB8C, AddressOf(guest::script::routine::ScriptNodeGetType)},
    {0x821ED298, 0x824FE744, 524, 0, 0x821ED1E8, 0x82013188, 0x82013178},
    {0x821EE0F0, 0x824FE634, 420, 0, 0x821EE040, 0x82013228, 0x82013208},
    {0x821EEBB8, 0x824FA760, 249, 128, 0x821EEB00, 0x820132D0, 0x820132C0},
    {0x821EF4E0, 0x824FE5B8, 340, 0, 0x821EF438, 0x82013380, 0x82013368},
    {0x821EFC08, 0x824FA70C, 538, 0, 0x821EFBA0, 0x820133C8, 0x820133BC},
    {0x821F0558, 0x824FE2A8, 372, 0, 0x821F0488, 0x820134FC, 0x820134EC},
    {0x821F1BB0, 0x824FE810, 478, 0, 0x821F1AE8, 0x8201369C, 0x8201368C},
    {0x821F1D40, 0x824FA7E0, 516, 0, 0x821F1CD8, 0x820136C0, 0x820136AC},
    {0x821F1E18, 0x824FA694, 514, 0, 0x821F1DB0, 0x820136E4, 0x820136D4},
    {0x821F2040, 0x824FE65C, 236, 0, 0x821F1F80, 0x82013704, 0x820136F8},
    {0x821F2290, 0x824FE264, 367, 0, 0x821F2228, 0x82013724, 0x82013714},
    {0x821F2448, 0x824FDA2C, 253, 0, 0x821F23E0, 0x82013740, 0x82013734},
    {0x821F27C0, 0x824FE728, 506, 0, 0x821F26F8, 0x82013764, 0x82013750},
    {0x821F2958, 0x824FA7C8, 336, 0, 0x821F28F0, 0x8201378C, 0x82013778},
    {0x821F3648, 0x824FA81C, 466, 0, 0x821F3588, 0x82013880, 0x82013864},
    {0x821AC530, 0x824FA7BC, 322, 0, 0x821AC4B0, 0x8200E380, 0x8200535C, AddressOf(guest::script::routine::FamilyF10BaseGetType)},
    {0x821AC640, 0x824FE37C, 323, 0, 0x821AC5A0, 0x8200E3B8, 0x8200E3A0, AddressOf(guest::script::routine::FamilyF12BaseGetType)},
    {0x821AC8E0, 0x824FA71C, 471, 0, 0x821AC878, 0x8200E46C, 0x8200E454, AddressOf(guest::script::routine::FamilyF5BaseGetType)},
    {0x821AC9B8, 0x824FE794, 504, 0, 0x821AC950, 0x8200E4A0, 0x8200E484, AddressOf(guest::script::routine::FamilyF5BaseGetType)},
    {0x821ACAE8, 0x824FE638, 226, 0, 0x821ACA28, 0x8200E4D4, 0x8200E4BC, AddressOf(guest::script::routine::FamilyF5BaseGetType)},
    {0x821AD380, 0x824FA854, 671, 0, 0x821AD2C0, 0x8200E53C, 0x8200E528, AddressOf(guest::script::routine::FamilyF5BaseGetType)},
};

// A creator's object: its size, vtable and the words after the head (s =
// the object's own address with bit 0 set, o = the object's own address).
constexpr u32 kS = 0xFFFFFFF1, kO = 0xFFFFFFF0;
// An embedded record's own address with bit 0 set, for a record at +12 or +16.
constexpr u32 kR12 = 0xFFFFFFE1, kR16 = 0xFFFFFFE2;
// words lists the object from +12 to its end, so a row needs (size - 12) / 4 entries. A 32-byte
// object takes five, for +12, +16, +20, +24 and +28. The three head words before them are checked
// separately, because their pattern is the same for all rows.
struct CreatorCase {
  u32 creator, size, vtable;
  std::vector<u32> words;  // from +12
};

class OpRegistrationsTest : public guest::testing::ClassRowTest {
 protected:
  // A block of `size` bytes filled with 0xA5, handed out by the arena to the
  // creator (owner 0x4F000000), which must answer it after one allocation.
  u32 Created(u32 creator, u32 size) {
    const u32 block = env.Alloc(size, 16);
    // The fill makes untouched bytes visible. An expected word of 0x00A5A5A5 means the creator
    // cleared only the top byte, and 0x0000A5A5 means it cleared the upper two. The loop writes
    // whole words, so size must be a multiple of 4.
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(block + b, 0xA5A5A5A5);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(creator, Heap(block), 0x4F000000u), block);
    // The journal line carries the requested size, so a row's size column is checked against what
    // the creator asks for and is not just used for the fill.
    EXPECT_EQ(journal.front(), Line(kArenaAlloc, {arena, size, 4, 0, 0}));
    return block;
  }
};

TEST_F(OpRegistrationsTest, GettersRegisterOnceUnderTheScriptOpWithTheirRows) {
  for (const GetterCase& c : kGetters) {
    SCOPED_TRACE(Hex(c.getter));
    const u32 parent = Descriptor(4);
    // The parent getter is replaced by a fake that answers this row's own descriptor, so the
    // registry check below shows that the getter under test really called the parent named in its
    // row.
    Answer(c.parent, parent);
    const u32 type = Descriptor(0);
    FakeFunction& registry = Answer(AddressOf(guest::core::routine::RegisterType), type);
    // Calls are counted relative to this point, so the check does not depend on whether the
    // recorder still holds calls from earlier rows.
    const size_t before = registry.calls().size();
    // Zero is the unregistered state. With a word left over in the cache, the getter would answer
    // that word and never reach the registry.
    g.Write<u32>(c.cache, 0);
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    // The second call must be answered from the cache word. It gives the same type while the
    // registry count stays at one.
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    // This has to be an ASSERT, because the next line takes the last recorded call and needs one
    // to exist.
    ASSERT_EQ(registry.calls().size(), before + 1) << "registered once";
    const auto& r = registry.calls().back().r;
    // The arguments in order are name, second text, id, parent descriptor, creator, two zeros and
    // flags. The first row therefore expects 0x8200E4FC, 0x8200E4F0, 118, parent, 0x821ACB58, 0,
    // 0, 2. Class250's row passes 0 in the creator position.
    EXPECT_EQ((std::array<u32, 8>{u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3]), u32(r[4]), u32(r[5]), u32(r[6]), u32(r[7])}),
              (std::array<u32, 8>{c.name, c.second, c.id, parent, c.creator, 0, 0, c.flags}));
    EXPECT_EQ(g.Read<u32>(c.cache), type);
  }
}

TEST_F(OpRegistrationsTest, Class476RegistersByIdUnderTheScriptOpOnEveryCall) {
  const u32 parent = Descriptor(4);
  Answer(AddressOf(guest::script::routine::ScriptOpGetType), parent);
  const u32 type = Descriptor(0);
  FakeFunction& registry = Answer(AddressOf(guest::core::routine::RegisterType), type);
  EXPECT_EQ(env.Call<u32>(0x82186DF8), type);
  EXPECT_EQ(env.Call<u32>(0x82186DF8), type);
  // Unlike the getters in the table, this one keeps no cache, so two calls mean two registrations.
  // The count can be absolute because the test starts with a new fixture and a new recorder.
  ASSERT_EQ(registry.calls().size(), 2u);
  const auto& r = registry.calls().back().r;
  EXPECT_EQ((std::array<u32, 8>{u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3]), u32(r[4]), u32(r[5]), u32(r[6]), u32(r[7])}),
            (std::array<u32, 8>{0x8200B5E8, 0x8200B5F4, 476, parent, 0, 0, 0, 0}))
      << "its two texts, no creator";
}

TEST_F(OpRegistrationsTest, CreatorsStoreTheirDefaultsOrRunTheirConstructor) {
  // These creators are checked by the fields they leave in the block. For the first row, a block
  // at address B must read B|1 at +12, 0 at +16, B at +20, 0 at +24 and B at +28. The list is not
  // const because the rows with an embedded record are appended further down.
  std::vector<CreatorCase> inline_creators = {
      {0x821ACB58, 32, 0x8200AED0, {kS, 0, kO, 0, kO}},
      {0x821B30B0, 32, 0x8200BB98, {kS, 0, kO, 0, kO}},
      {0x821B05C0, 24, 0x8200B4F0, {1, kS, kS}},
      {0x821B0860, 20, 0x8200B560, {kS, kS}},
      {0x821B1420, 16, 0x8200B678, {kS}},
      {0x821B1510, 32, 0x8200B6F0, {0, kS, kS, kS, kS}},
      {0x821B1B30, 20, 0x8200B770, {0, kS}},
      {0x821B1C20, 28, 0x8200B7F0, {0, 0, kO, kS}},
      {0x821B1EC0, 20, 0x8200B878, {kS, kS}},
      {0x821B2220, 20, 0x8200B8E8, {kS, kS}},
      {0x821B2310, 24, 0x8200B958, {0, kS, kS}},
      {0x821B29C0, 32, 0x8200BA38, {1, kS, kS, kS, kS}},
      {0x821AD810, 28, 0x8200B020, {0, kS, kS, 0xA5A5A5A5 & 0x0000FFFF}},
      {0x821ADA28, 20, 0x8200B090, {1, kS}},
      {0x821ADC18, 24, 0x8200B110, {2, kS, 0x00A5A5A5}},
      {0x821ADD10, 24, 0x8200B188, {0, 4, kS}},
      {0x821ADF00, 28, 0x8200B210, {1, kS, kS, kS}},
      {0x821AE8E8, 28, 0x8200B308, {0, 0, kS, 0x00A5A5A5}},
      {0x821AF3D0, 20, 0x8200B400, {0, kS}},
      {0x821AD3F0, 56, 0x8200AFB0, {0, 0x00A5A5A5, kS, 0, 0, 0x00A5A5A5, kS, 0, 0, kS, kS}},
      {0x821B09A8, 100, 0x8200B608, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kS, 0x01A5A5A5, 0, 0, 0, 0, 0, kS, kS, kS, kS, kS}},
      {0x821B75E8, 24, 0x8200BDF0, {kS, 0, kO}},
      {0x821B3388, 40, 0x8200BC08, {kS, kS, 1, kS, kS, kS, 0x00A5A5A5}},
      {0x821EEB00, 56, 0x8200E808, {0, 0x8200D7C8, kO, kR16, 7, 0, kS, kS, kS, kS, 0x00A5A5A5}},  // Class249
      {0x821EE040, 48, 0x8200E780, {kS, 0x8200D490, kO, 0, 0, 0, kS, 0, kO}},                    // Class420
      {0x821EF438, 40, 0x8200E970, {0x8200D490, kO, 0, 0, 0, kS, 0}},                           // Class340
  };
  // The RefRecordC ops: the record at +12 (its byte pairs {1, 0} leave their
  // padding as it was), then their own members.
  const std::vector<u32> record = {0x8200D9D8, kO, kR12, 1, 0x0100A5A5, 0, 0, 0x0100A5A5, 0};
  // Puts a class's own words behind the shared record. The record's nine words cover +12 to +47,
  // so own words start at +48. Class372 adds three, at +48, +52 and +56, which fills its 60 bytes.
  const auto with_record = [&](std::vector<u32> own) {
    std::vector<u32> words = record;
    words.insert(words.end(), own.begin(), own.end());
    return words;
  };
  inline_creators.push_back({0x821F0488, 60, 0x8200ECA8, with_record({3, kS, kS})});           // Class372
  inline_creators.push_back({0x821F1AE8, 56, 0x8200ED20, with_record({kS, 0})});              // Class478
  inline_creators.push_back({0x821F1F80, 52, 0x8200EEB0, with_record({0})});                  // Class236
  // The final 0xFFFFFFFF is a literal -1 expected at +52. It differs from the four address
  // markers, so the translation below leaves it alone. A marker value could not be used as a
  // literal in these rows.
  inline_creators.push_back({0x821F26F8, 56, 0x8200F020, with_record({0, 0xFFFFFFFF})});      // Class506
  inline_creators.push_back({0x821F3588, 56, 0x8200F128, with_record({0, kO})});              // Class466
  for (const CreatorCase& c : inline_creators) {
    SCOPED_TRACE(Hex(c.creator));
    const u32 block = Created(c.creator, c.size);
    std::vector<u32> words;
    // Reading starts at +12 because the words before it have their own checks below.
    for (u32 at = 12; at < c.size; at += 4) words.push_back(g.Read<u32>(block + at));
    std::vector<u32> expected;
    for (u32 w : c.words) {
      // Turns the address markers into real addresses, which are known only once the block exists.
      // With a block at 0x40001000, kS becomes 0x40001001, kO 0x40001000, kR12 0x4000100D and kR16
      // 0x40001011. Other words pass through unchanged.
      expected.push_back(w == kS ? block | 1 : w == kO ? block : w == kR12 ? (block + 12) | 1 : w == kR16 ? (block + 16) | 1 : w);
    }
    // Comparing whole vectors also catches a row with too few or too many words for its size,
    // since the lengths would differ.
    EXPECT_EQ(words, expected);
    EXPECT_EQ(g.Read<u32>(block), c.vtable);
    // The owner passed as the second argument must land at +4, and the flag word at +8 must start
    // clear.
    EXPECT_EQ(g.Read<u32>(block + 4), 0x4F000000u);
    EXPECT_EQ(g.Read<u32>(block + 8), 0u);
    // Heap(0) makes the arena answer 0, and the creator must pass that 0 back to its caller
    // without building anything.
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), 0x4F000000u), 0u) << "a refused allocation writes nothing";
  }
  // The four that run their constructor on the block with the owner.
  for (const auto& [creator, size, constructor] : std::vector<std::array<u32, 3>>{
           {0x821AFDC8, 52, 0x82186688}, {0x821B2740, 24, 0x821883D8}, {0x821B2CF0, 28, 0x82188AB0},
           {0x821B4030, 36, 0x821896C0}, {0x821ACDD8, 28, 0x82183428}, {0x821B2EE0, 16, 0x82188CD0},
           {0x821AC878, 56, 0x8218D1C0}, {0x821AC950, 60, 0x8218E1B8}, {0x821EFBA0, 132, 0x821B3850},
           {0x821F1CD8, 72, 0x821B4AE8}, {0x821F1DB0, 88, 0x821B5288}, {0x821F2228, 68, 0x821B5B30},
           {0x821F23E0, 80, 0x821B5F08}, {0x821F28F0, 72, 0x821B6650}}) {
    SCOPED_TRACE(Hex(creator));
    const u32 block = env.Alloc(size, 16);
    journal.clear();
    // The constructor is replaced by a recorder that logs two arguments and answers the block, so
    // its body does not run here. That is why the block needs no fill and no field is read. The
    // creators at 0x821AC878 and 0x821AC950 run their real constructors in the family test further
    // down.
    Track(constructor, 2, block);
    EXPECT_EQ(env.Call<u32>(creator, Heap(block), 0x4F000000u), block);
    // The complete journal is compared, which fixes the order as well: the allocation comes first,
    // then exactly one constructor call with the new block and the owner.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, size, 4, 0, 0}), Line(constructor, {block, 0x4F000000u})}));
    journal.clear();
    EXPECT_EQ(env.Call<u32>(creator, Heap(0), 0x4F000000u), 0u);
    // The only line left is the allocation, so the creator tests the block before it calls the
    // constructor.
    EXPECT_EQ(journal.size(), 1u) << "no constructor without a block";
  }
}

// The two head-only ops' creators, which have no guest address: the op head
// over the class's table; a refused block is left untouched.
TEST_F(OpRegistrationsTest, HeadOnlyOpsAreBuiltByTheirCreatorsOverTheirTables) {
  constexpr u32 kOwner = 0x4F000000, kFill = 0xA5A5A5A5;
  // The creators are called as host functions taking the guest directly, and the expected vtables
  // come from the title data constants.
  for (const auto& [create, table] :
       {std::pair{&Class250Create, title::kClass250Vtable}, std::pair{&Class476Create, title::kClass476Vtable}}) {
    SCOPED_TRACE(Hex(table));
    // The block is 16 bytes although the creator asks for 12. The extra word at +12 acts as a
    // guard: it must still hold the fill afterwards, which shows that nothing is written past the
    // three head words.
    const u32 block = env.Alloc(16);
    for (u32 at = 0; at < 16; at += 4) g.Write<u32>(block + at, kFill);
    journal.clear();
    EXPECT_EQ(create(g, Heap(block), kOwner), block);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 12, 4, 0, 0})}));
    EXPECT_EQ((std::array<u32, 4>{g.Read<u32>(block), g.Read<u32>(block + 4), g.Read<u32>(block + 8), g.Read<u32>(block + 12)}),
              (std::array<u32, 4>{table, kOwner, 0, kFill}));
    journal.clear();
    EXPECT_EQ(create(g, Heap(0), kOwner), 0u);
    EXPECT_EQ(journal.size(), 1u) << "the allocation alone";
  }
}

TEST_F(OpRegistrationsTest, CopyVirtualsCastTheirSourceAndRunTheirClasssCopy) {
  struct Case {
    // copy_from passes its source to cast and, if the result is not 0, calls assign with the
    // object and that result. type is the class's slot-0 thunk and getter is where it must
    // continue. Several rows share an assign routine, 0x82186210 for example, so the cast and
    // getter columns are what tell those classes apart.
    u32 copy_from, cast, assign, type, getter;
  };
  const Case cases[] = {
      {0x821EDFF8, 0x821C4388, 0x82186210, 0x821EE038, 0x821AEF28}, {0x821EEAB8, 0x821C43D8, 0x82186628, 0x821EEAF8, 0x821AF450},
      {0x821EEF58, 0x821C4428, 0x82186780, 0x821EEF98, 0x821AFE30}, {0x821EEFA0, 0x821C4478, 0x82186210, 0x821EEFE0, 0x821B0648},
      {0x821EF318, 0x821C44C8, 0x82187DA0, 0x821EF358, 0x821B08E0}, {0x821EF360, 0x821C4518, 0x82186ED0, 0x821EF3A0, 0x821B0A60},
      {0x821EF3A8, 0x821C4568, 0x821871A8, 0x821EF3E8, 0x821B14A0}, {0x821EF3F0, 0x821C45B8, 0x821889D0, 0x821EF430, 0x821B15A0},
      {0x821EF5B0, 0x821C4608, 0x82186628, 0x821EF5F0, 0x821B1BB0}, {0x821EF5F8, 0x821C4658, 0x82187AE8, 0x821EF638, 0x821B1CA8},
      {0x821EF640, 0x821C46A8, 0x82187DA0, 0x821EF680, 0x821B1F40}, {0x821EF688, 0x821C46F8, 0x82187DA0, 0x821EF6C8, 0x821B22A0},
      {0x821EF6D0, 0x821C4748, 0x82186210, 0x821EF710, 0x821B2398}, {0x821EF940, 0x821C4798, 0x82188570, 0x821EF980, 0x821B27A8},
      {0x821EFA38, 0x821C47E8, 0x821889D0, 0x821EFA78, 0x821B2A50}, {0x821EFA80, 0x821C4838, 0x82188B68, 0x821EFAC0, 0x821B2D58},
      {0x821EFB10, 0x821C48D8, 0x82183270, 0x821EFB50, 0x821B3140}, {0x821F0380, 0x821C4978, 0x82189750, 0x821F03C0, 0x821B4098},
      {0x821EFB58, 0x821C4928, 0x821895D0, 0x821EFB98, 0x821B3420}, {0x82223578, 0x82219B90, 0x821EF248, 0x822235B8, 0x82213980},
  };
  // One pair of objects serves all rows, because cast, assign and getter are replaced by fakes and
  // no row depends on the contents.
  const u32 object = env.Alloc(64), source = env.Alloc(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.copy_from));
    // The slot-0 thunk continues in the getter.
    Answer(c.getter, 0x40000100);
    EXPECT_EQ(env.Call<u32>(c.type, object), 0x40000100u);
    // A source the cast takes is copied; one it refuses is not.
    Answer(c.cast, source);
    journal.clear();
    Track(c.assign, 2, object);
    EXPECT_EQ(env.Call<u32>(c.copy_from, object, source), object);
    // The copy must run once, with the destination first and the source second. Swapped arguments
    // would overwrite the source.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(c.assign, {object, source})}));
    Answer(c.cast, 0);
    journal.clear();
    // The object is returned even when the cast refuses the source. The return value therefore
    // does not tell a caller whether anything was copied.
    EXPECT_EQ(env.Call<u32>(c.copy_from, object, source), object);
    EXPECT_TRUE(journal.empty());
  }
}

TEST_F(OpRegistrationsTest, HeadOnlyCopiesMoveFlagBitsZeroAndOneAndNothingElse) {
  struct Case {
    u32 copy_from, cast, type, getter;
  };
  for (const Case& c : {Case{0x821ABA78, 0x821988D8, 0x821ABAC8, 0x821830C0},    // Class250
                        Case{0x821B0950, 0x821989C0, 0x821B09A0, 0x82186DF8}}) {  // Class476
    SCOPED_TRACE(Hex(c.copy_from));
    Answer(c.getter, 0x40000100);
    // The object argument is 0 here, so the thunk has to reach the getter without needing an
    // object.
    EXPECT_EQ(env.Call<u32>(c.type, 0u), 0x40000100u);
    const u32 object = env.Alloc(16), source = env.Alloc(16);
    // Object and source get different words at each offset, 0x11111114 against 0x22222224 at +4
    // for example, so a word copied by mistake shows up in the check of the other offsets.
    for (u32 at = 0; at < 16; at += 4) {
      g.Write<u32>(object + at, 0x11111110 + at);
      g.Write<u32>(source + at, 0x22222220 + at);
    }
    // The two flag words are exact bit complements, so a wrong bit from either side would be seen.
    // The expected result keeps 0xF0F0F0F0 from the object and takes binary 10 from the source's
    // low bits, giving 0xF0F0F0F2.
    g.Write<u32>(object + 8, 0xF0F0F0F1);
    g.Write<u32>(source + 8, 0x0F0F0F0E);
    // The cast itself: the registry decides (a source of another class gives 0).
    Answer(AddressOf(guest::core::routine::IsKindOf), 1);
    EXPECT_EQ(env.Call<u32>(c.cast, source), source);
    // A source of 0 must cast to 0 even while the registry fake answers 1.
    EXPECT_EQ(env.Call<u32>(c.cast, 0u), 0u);
    EXPECT_EQ(env.Call<u32>(c.copy_from, object, source), object);
    EXPECT_EQ(g.Read<u32>(object + 8), 0xF0F0F0F2u) << "bits 2..31 kept, bits 0 and 1 from the source";
    for (u32 at : {0u, 4u, 12u}) EXPECT_EQ(g.Read<u32>(object + at), 0x11111110 + at) << at;
    Answer(AddressOf(guest::core::routine::IsKindOf), 0);
    // The source bits change from 10 to 01 before the refused copy. If they stayed the same, a
    // copy made by mistake would give the same 0xF0F0F0F2 and go unnoticed. Now it would give
    // 0xF0F0F0F1.
    g.Write<u32>(source + 8, 1);
    EXPECT_EQ(env.Call<u32>(c.copy_from, object, source), object);
    EXPECT_EQ(g.Read<u32>(object + 8), 0xF0F0F0F2u) << "a source of another class copies nothing";
  }
}

// The classes under the family bases: their inline layouts (Class322,
// Class323, Class226 and Class671, the last two alike but for the vtable)
// and the constructors of Class471 and Class504, with the title's true and
// false values at test values.
TEST_F(OpRegistrationsTest, FamilyClassesAreBuiltWithTheirHeadersAndTheTitlesFloats) {
  // The float constants are written into guest memory before any creator runs, because the
  // constructors read them from there. 0x3F800000 is 1.0f, which the header then shows at +16 and
  // +20.
  g.Write<u32>(guest::core::title::kFloatOne, 0x3F800000);
  g.Write<u32>(guest::core::title::kFloatZero, 0x00000000);
  // The last two words are only partly written: at +28 the lowest byte keeps its fill, and at +32
  // the lower two bytes do.
  constexpr u32 kF5Header[] = {0, 0, 0x3F800000, 0x3F800000, 0, 0x000000A5, 0x0000A5A5};  // +8 .. +32
  struct Case {
    u32 creator, size, vtable;
    std::vector<std::pair<u32, u32>> words;  // (offset, word) beyond the header
    // Rows with f5 set are checked against the shared seven-word header as well as their own
    // words. Class322 and Class323 have other bases and layouts, so they clear it and list their
    // words from +8.
    bool f5 = true;
  };
  // Fill bytes inside a word mark padding. Class504's 0x00A50000 at +56 means the first byte and
  // the last two were cleared while the second was left as it was.
  const std::vector<Case> cases = {
      {0x821ACA28, 44, 0x8200BF10, {{36, 0x000000A5}, {40, 0x0000A5A5}}},
      {0x821AD2C0, 44, 0x8200C0C0, {{36, 0x000000A5}, {40, 0x0000A5A5}}},
      {0x821AC878, 56, 0x8200BFD8, {{36, 0}, {40, 0}, {44, 0x0000FFFF}, {48, 0x000000A5}, {52, 0x0000A5A5}}},
      {0x821AC950, 60, 0x8200C134, {{36, 0}, {40, 0}, {44, 0x0000FFFF}, {48, 0xFFFFFFFF}, {52, 0}, {56, 0x00A50000}}},
      {0x821AC4B0, 20, 0x8200C204, {{8, 0}, {12, 0}, {16, 1}}, false},
      {0x821AC5A0, 64, 0x820097D8, {{8, 0x00A5A5A5}, {44, 0}, {48, 0}, {52, 0x0000A5A5}, {56, 0x000000A5}, {60, 0x0000A5A5}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.creator));
    // No constructor is tracked in this test, so for Class471 and Class504 this call runs the real
    // one, and the words below are its results.
    const u32 block = Created(c.creator, c.size);
    EXPECT_EQ(g.Read<u32>(block), c.vtable);
    EXPECT_EQ(g.Read<u32>(block + 4), 0x4F000000u);
    if (c.f5) {
      for (u32 i = 0; i < 7; ++i) EXPECT_EQ(g.Read<u32>(block + 8 + 4 * i), kF5Header[i]) << 8 + 4 * i;
    }
    for (const auto& [at, word] : c.words) EXPECT_EQ(g.Read<u32>(block + at), word) << at;
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), 0x4F000000u), 0u) << "a refused allocation builds nothing";
  }
}

// Class524's and Class223's creators build the whole object: their words
// (Class524's +16 starts at -1) and their OwnedRef keyed to itself (kind 7
// for Class524's Class366, 1 for Class223's Class303), vtables included.
TEST_F(OpRegistrationsTest, Class524AndClass223AreBuiltWholeByTheirCreators) {
  constexpr u32 kB = 0xB0000000;  // stands for the block's own address
  struct Case {
    u32 creator, size;
    // These words start at +0, unlike those of CreatorCase, so the vtable and the owner are part
    // of the list.
    std::vector<u32> words;
  };
  // The embedded reference sits at +24 in the first row and at +12 in the second. After its vtable
  // comes the block's address, then the reference's own address with bit 0 set: kB + 25 is (24 |
  // 1) and kB + 13 is (12 | 1). The kind follows.
  const Case cases[] = {
      {0x821ED1E8, 44, {0x8200E6E0, 0x4F000000, 0, 0, 0xFFFFFFFF, 0, 0x8200D818, kB, kB + 25, 7, 0}},
      {0x82213EB8, 36, {0x820133D8, 0x4F000000, 0, 0x82010AF8, kB, kB + 13, 1, 0, 0x0100A5A5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.creator));
    const u32 block = Created(c.creator, c.size);
    std::vector<u32> words, expected;
    for (u32 at = 0; at < c.size; at += 4) words.push_back(g.Read<u32>(block + at));
    // Words from kB up to kB + 63 are taken as offsets into the block, which covers both sizes, 44
    // and 36. With a block at 0x40001000, kB + 25 becomes 0x40001019. Vtables and the owner lie
    // below the range and 0xFFFFFFFF above it, so they stay literal.
    for (u32 w : c.words) expected.push_back(w >= kB && w < kB + 64 ? block + (w - kB) : w);
    EXPECT_EQ(words, expected);
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), 0x4F000000u), 0u);
  }
}

TEST_F(OpRegistrationsTest, IfOpsDeletingDestructorFreesOnlyForFlagBitZero) {
  // Both the destructor and the free routine are replaced by recorders, so the op's contents are
  // never used and the same op can be destroyed twice.
  Track(0x821832E8, 1);
  Track(AddressOf(guest::objects::routine::ObjectFree), 1);
  const u32 op = env.Alloc(32);
  EXPECT_EQ(env.Call<u32>(0x821ACD88, op, 0u), op);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x821832E8, {op})}));
  journal.clear();
  // Flags of 3 set bit 1 as well as bit 0, and the result is still one destructor call and one
  // free. The destructor must come first, since it needs the object's memory.
  EXPECT_EQ(env.Call<u32>(0x821ACD88, op, 3u), op);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x821832E8, {op}), Line(AddressOf(guest::objects::routine::ObjectFree), {op})}));
}

}  // namespace
}  // namespace corvale::guest::script::ops
