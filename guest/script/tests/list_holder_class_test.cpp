// Class470: what the constructor stores, the member visit (base step, list
// holder, owned element, handle, the pairs' handles with stale ones
// skipped), the copy (the head words stay) and the destructor body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

constexpr u32 kConstruct = 0x821F5DE8, kVisit = 0x821F5EA8, kCopy = 0x821F6170, kDestroy = 0x821F61F8;

// Supplies objects whose vtable and handle state the tests choose, so that a visit can be followed
// through the journal.
class ListHolderClassTest : public guest::testing::ClassRowTest {
 protected:
  // An object of `size` bytes with its category word clear.
  u32 Object(u32 size, u32 vtable) {
    // The words are cleared one by one because the visit reads the category word, and leftover
    // bits there could match the mask by chance.
    const u32 o = env.Alloc(size);
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(o + i, 0);
    g.Write<u32>(o, vtable);
    return o;
  }
  // A target the handle table names by `handle`; the handle word is stored
  // in it only when `live`.
  u32 Target(u32 handle, u32 vtable, bool live, u32 category = 0) {
    const u32 t = Object(80, vtable);
    g.Write<u32>(t + members::kObjectFlagsOffset, category);
    // The low 16 bits of a handle are the table index. The entry is filled for stale targets too;
    // what makes them stale is that their own handle word differs in the upper half. For
    // 0x00060043 the slot is 0x43 and the object holds 0x00070043.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), t);
    g.Write<u32>(t + members::kObjectHandleOffset, live ? handle : handle + 0x10000);
    return t;
  }
};

TEST_F(ListHolderClassTest, ConstructorStoresTheDefaultsOfEveryMember) {
  // The title's "zero" is planted as 0x3E000000, which is 0.125, so the expected words show that
  // the constructor loads this constant from title memory and does not store a literal 0.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x3E000000);
  env.PutTitle<u32>(guest::core::title::kFloatOne, 0x3F800000);
  const u32 o = env.Alloc(192);
  // The 0xEE filler makes untouched bytes visible: the rows below that expect 0xEE, at +13, +76,
  // +92 and +108, state that the constructor leaves those gaps alone.
  for (u32 i = 0; i < 192; ++i) g.Write<u8>(o + i, 0xEE);
  EXPECT_EQ(env.Call<u32>(kConstruct, o, 0x4F000050u), o);
  const struct {
    u32 at, width, value;
  } stores[] = {{0, 4, guest::script::title::kClass470Vtable}, {4, 4, 0x4F000050}, {8, 4, 0}, {12, 1, 0}, {13, 1, 0xEE},
                {48, 2, 0}, {50, 2, 0}, {52, 4, 0}, {64, 4, 0x3E000000}, {68, 4, 0x3E000000}, {72, 4, 0x3E000000},
                {76, 4, 0xEEEEEEEE}, {80, 4, 0x3E000000}, {88, 4, 0x3E000000}, {92, 4, 0xEEEEEEEE},
                {96, 4, 0x3F800000}, {104, 4, 0x3F800000}, {108, 4, 0xEEEEEEEE}, {112, 1, 0}, {128, 1, 0},
                {132, 4, 1}, {136, 4, guest::app::title::kListVtable}, {140, 4, o}, {144, 4, 0}, {148, 4, o + 136},
                {152, 4, guest::script::title::kClass470ListTag}, {156, 4, 0}, {160, 4, 0}, {164, 4, o | 1},
                {168, 4, 0xFFFFFFFF}, {172, 4, 0}, {176, 4, 0}, {180, 4, 0}};
  for (const auto& s : stores) {
    const u32 got = s.width == 4 ? g.Read<u32>(o + s.at) : s.width == 2 ? g.Read<u16>(o + s.at) : g.Read<u8>(o + s.at);
    EXPECT_EQ(got, s.value) << "+" << s.at;
  }
}

TEST_F(ListHolderClassTest, VisitTakesTheBaseStepTheHolderTheElementTheHandleAndLivePairs) {
  constexpr u32 kBase = AddressOf(guest::script::routine::VisitHandleMembers);
  constexpr u32 kSlot11 = 0x823FA600, kCallback = 0x823FA604;
  Track(kBase, 3);
  const u32 visit_vtable = env.Alloc(4 * 16);
  g.Write<u32>(visit_vtable + 4 * members::kSlotVisitMembers, Track(kSlot11, 3).address());
  // The embedded list holder gets its vtable from the constructor, so its visit slot is redirected
  // in title memory. It shares the tracker with the other members, and the first argument tells
  // them apart.
  env.PutTitle<u32>(guest::app::title::kListVtable + 4 * members::kSlotVisitMembers, kSlot11);
  const u32 callback = Track(kCallback, 3).address();
  // Leaves r3 unchanged, so each member passes the cast as a shared object.
  F(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  constexpr u32 kMask = 0x00300000;

  // A fresh object: the base step and the list holder only.
  const u32 fresh = Object(256, guest::script::title::kClass470Vtable);
  env.Call(kConstruct, fresh, 0u);
  env.Call(kVisit, fresh, kMask, 0x70u, callback, 0x71u, 0x72u);
  // The tagged empty element, the zero handle and the null pair array are each skipped without a
  // call.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBase, {fresh, kMask, 0x70}), Line(kSlot11, {fresh + 136, kMask, fresh})}));

  // An owned element, a live handle, and three pairs: live, stale, and live
  // of a category in the mask (reported, not entered).
  const u32 o = Object(256, guest::script::title::kClass470Vtable);
  env.Call(kConstruct, o, 0u);
  const u32 element = Object(80, visit_vtable);
  g.Write<u32>(o + 164, element);
  const u32 handled = Target(0x00060041, visit_vtable, true);
  g.Write<u32>(o + 172, 0x00060041);
  // The category of `c` shares the bit 0x00100000 with the mask, so the visit hands it to the
  // callback; `a` has category 0 and is entered through its slot 11.
  const u32 a = Target(0x00060042, visit_vtable, true), c = Target(0x00060044, visit_vtable, true, 0x00100000);
  Target(0x00060043, visit_vtable, false);
  const u32 array = env.Alloc(4 + 3 * 8);
  // The count word sits just before the first pair, and its top two bits are not part of the
  // count: 0xC0000003 & 0x3FFFFFFF = 3.
  g.Write<u32>(array, 0xC0000003);  // the count in the low 30 bits
  const u32 handles[] = {0x00060042, 0x00060043, 0x00060044};
  for (u32 i = 0; i < 3; ++i) {
    // The first word of a pair is filler that a visit must not take for a handle; the handle is
    // the second word.
    g.Write<u32>(array + 4 + 8 * i, 0xAAAA0000 + i);
    g.Write<u32>(array + 8 + 8 * i, handles[i]);
  }
  // The member points at the first pair, four bytes past the count.
  g.Write<u32>(o + 180, array + 4);
  journal.clear();
  env.Call(kVisit, o, kMask, 0x70u, callback, 0x71u, 0x72u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBase, {o, kMask, 0x70}), Line(kSlot11, {o + 136, kMask, o}),
                                               Line(kSlot11, {element, kMask, o}), Line(kSlot11, {handled, kMask, o}),
                                               Line(kSlot11, {a, kMask, o}), Line(kCallback, {o, c, 0x71})}));
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ListHolderClassTest, CopyTakesTheBasePartAndMembersAndKeepsTheHeadWords) {
  constexpr u32 kBase = 0x8218C940;  // the base record part's assignment
  constexpr u32 kList = AddressOf(guest::script::routine::RefRecordDAssign);
  constexpr u32 kOwned = AddressOf(guest::objects::routine::OwnedPtrAssign);
  constexpr u32 kPairs = AddressOf(guest::input::routine::PairArrayAssign);
  // The four part assignments are only journaled and copy nothing, so any byte that changes was
  // copied by the routine itself.
  for (const u32 at : {kBase, kList, kOwned, kPairs}) Track(at, 2);
  const u32 o = env.Alloc(192), s = env.Alloc(192);
  // At each offset the source byte is 0x70 above the target byte, so a copied field and a kept one
  // can always be told apart.
  for (u32 i = 0; i < 192; ++i) {
    g.Write<u8>(o + i, static_cast<u8>(0x10 + i));
    g.Write<u8>(s + i, static_cast<u8>(0x80 + i));
  }
  EXPECT_EQ(env.Call<u32>(kCopy, o, s), o);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBase, {o, s}), Line(kList, {o + 136, s + 136}),
                                               Line(kOwned, {o + 164, s + 164}), Line(kPairs, {o + 180, s + 180})}));
  // Subtracting 0x70 from each source byte gives the target's original filler, without borrows
  // because these source bytes are 0x80 or more. Equality therefore means that the vtable and the
  // word at +4 were kept.
  for (const u32 at : {0u, 4u}) EXPECT_EQ(g.Read<u32>(o + at), g.Read<u32>(s + at) - 0x70707070) << "+" << at;
  EXPECT_EQ(g.Read<u8>(o + 128), g.Read<u8>(s + 128));
  for (const u32 at : {132u, 168u, 172u, 176u}) EXPECT_EQ(g.Read<u32>(o + at), g.Read<u32>(s + at)) << "+" << at;
  // Byte 129 still holds its filler 0x91, so the field at 128 is copied as one byte and not as a
  // whole word.
  EXPECT_EQ(g.Read<u8>(o + 129), static_cast<u8>(0x10 + 129)) << "the padding after the byte";
}

TEST_F(ListHolderClassTest, DestructorBodyReleasesThePairsTheElementAndTheList) {
  constexpr u32 kFree = AddressOf(guest::core::routine::FreeCountedArray);
  constexpr u32 kReset = AddressOf(guest::core::routine::OwnedPtrReset);
  constexpr u32 kList = AddressOf(guest::script::routine::ListHolderDestroy);
  for (const u32 at : {kFree, kReset, kList}) Track(at, 1);
  const u32 o = Object(192, guest::script::title::kClass470Vtable);
  env.Call(kDestroy, o);
  // Members go in the reverse of their order in the object: +180, +164, then +136. The root vtable
  // is left in the head word at the end.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kFree, {o + 180}), Line(kReset, {o + 164}), Line(kList, {o + 136})}));
  EXPECT_EQ(g.Read<u32>(o), guest::core::title::kRootVtable);
}

}  // namespace
}  // namespace corvale::guest::script::nodes
