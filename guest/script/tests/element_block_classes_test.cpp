// The element block's creator, constructors, copy assignments, destructor
// body and Class103-descendant copy, each called through its guest address.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

constexpr u32 kClass165Create = 0x821D8AB8;
constexpr u32 kClass9313D8A8Construct = 0x821D3658;
constexpr u32 kClass592Construct = 0x821D7430;
constexpr u32 kClass266Construct = 0x821D96D8;
constexpr u32 kClass195Assign = 0x821D94C0;
constexpr u32 kClass266Assign = 0x821D9C40;
constexpr u32 kClass592DestroyBody = 0x821D7818;
constexpr u32 kClass103DescendantCopy = 0x821D0190;
constexpr u32 kClass103Cast = 0x821C3C00;
constexpr u32 kClass103Assign = 0x8217C288;
constexpr u32 kFill = 0xEEEEEEEE;
constexpr u32 kOwner = 0x4F000030;

// A value the object holds at an offset, one, two or four bytes wide.
struct Held {
  u32 at;
  u32 value;
  u32 bytes = 4;
};

class ElementBlockClassesTest : public guest::testing::ClassRowTest {
 protected:
  u32 Filled(u32 size) {
    const u32 object = env.Alloc(size);
    for (u32 at = 0; at < size; at += 4) g.Write<u32>(object + at, kFill);
    return object;
  }
  void ExpectHeld(u32 object, const std::vector<Held>& held, const std::string& what) {
    for (const Held& h : held) {
      const u32 value = h.bytes == 1 ? g.Read<u8>(object + h.at) : g.Read<u32>(object + h.at);
      EXPECT_EQ(value, h.value) << what << " +" << h.at;
    }
  }
};

// The creator and the three constructors that other code reaches: every word
// and byte each lays, untouched padding, and a failing arena constructing
// nothing.
TEST_F(ElementBlockClassesTest, TheCreatorAndConstructorsLayTheirRecords) {
  const u32 c165 = Filled(72);
  EXPECT_EQ(env.Call<u32>(kClass165Create, Heap(c165), kOwner), c165);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 72, 4, 0, 0})}));
  ExpectHeld(c165, {{0, 0x8200E2D0}, {4, kOwner}, {8, 0}, {12, c165 | 1}, {16, 0}, {20, 0}, {24, 0},
                    {28, 1, 1}, {29, 0xEE, 1}, {32, 0x8200D818}, {36, c165}, {40, (c165 + 32) | 1}, {44, 7},
                    {48, 0}, {52, c165 | 1}, {56, 1, 1}, {57, 0, 1}, {58, 0xEE, 1}, {60, c165 | 1},
                    {64, c165 | 1}, {68, 1, 1}, {69, 1, 1}, {70, 0xEE, 1}},
             "Class165");
  journal.clear();
  EXPECT_EQ(env.Call<u32>(kClass165Create, Heap(0), kOwner), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 72, 4, 0, 0})})) << "nothing constructed";

  const u32 c266 = Filled(88);
  EXPECT_EQ(env.Call<u32>(kClass266Construct, c266, kOwner), c266);
  const u32 r = c266 + 12;
  ExpectHeld(c266, {{0, 0x82011A80}, {4, kOwner}, {8, 0}, {12, 0x82010548}, {16, c266}, {20, r | 1},
                    {24, 1, 1}, {25, 0, 1}, {26, 0, 1}, {27, 0xEE, 1}, {28, 0}, {32, 0x8200D490}, {36, r},
                    {40, 0}, {44, 0}, {48, 0}, {52, r | 1}, {56, 0}, {60, 0x8200D490}, {64, c266}, {68, 0},
                    {72, 0}, {76, 0}, {80, c266 | 1}, {84, c266 | 1}},
             "Class266");

  // Class9313D8A8: the tracked element base first, then its own words.
  const u32 kTrackedBase = AddressOf(guest::script::model::routine::TrackedElementBConstruct);
  Track(kTrackedBase, 2, 0u);
  journal.clear();
  const u32 c9313 = Filled(352);
  EXPECT_EQ(env.Call<u32>(kClass9313D8A8Construct, c9313, kOwner), c9313);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kTrackedBase, {c9313, kOwner})}));
  ExpectHeld(c9313, {{0, 0x82011310}, {4, kFill}, {316, kFill}, {320, 0}, {324, c9313 | 1}, {328, 0}, {332, 0},
                     {336, 0}, {340, kFill}},
             "Class9313D8A8");

  // Class592: the holder op's constructor first, then its own records.
  Track(AddressOf(guest::script::routine::HolderOpConstruct), 2);
  journal.clear();
  const u32 c592 = Filled(140);
  EXPECT_EQ(env.Call<u32>(kClass592Construct, c592, kOwner), c592);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::script::routine::HolderOpConstruct), {c592, kOwner})}));
  const u32 own = c592 + 76, rec = c592 + 96;
  ExpectHeld(c592, {{0, guest::script::title::kClass592Vtable}, {12, kFill}, {76, 0x82010848}, {80, c592},
                    {84, own | 1}, {88, 7}, {92, 0}, {96, 0x82010548}, {100, c592}, {104, rec | 1}, {108, 0, 1},
                    {109, 0, 1}, {110, 0, 1}, {112, 0}, {116, 0x8200D490}, {120, rec}, {124, 0}, {128, 0},
                    {132, 0}, {136, rec | 1}},
             "Class592");
}

// The float-pair level: the tracked element's base constructor at its
// address with (object, owner), then the pair, each the title's default
// float; the words between and after stay.
TEST_F(ElementBlockClassesTest, TheFloatPairLevelConstructsThroughTheTrackedElementBase) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);
  const u32 kBase = AddressOf(guest::script::elements::routine::TrackedElementConstruct);
  Track(kBase, 2, 0u);
  const u32 element = Filled(320);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::model::routine::TrackedElementBConstruct), element, kOwner), element);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBase, {element, kOwner})}));
  ExpectHeld(element, {{0, kFill}, {300, kFill}, {304, std::bit_cast<u32>(0.25f)}, {308, std::bit_cast<u32>(0.25f)},
                       {312, kFill}, {316, kFill}},
             "ClassC3E82354");
}

// Both copy assignments: flag bits 0 and 1 only, then the record at +12 (its
// owned pointer, its two words, its ElementRef at +32), the words and the
// owned members in order.
TEST_F(ElementBlockClassesTest, CopyAssignmentsTakeTwoFlagBitsAndTheirMembersInOrder) {
  const u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);
  const u32 kElementRefAssign = AddressOf(guest::script::routine::ElementRefAssign);
  Track(kOwnedPtrAssign, 2);
  Track(kElementRefAssign, 2);
  struct Row {
    u32 assign;
    u32 size;
    std::vector<u32> copied;                        // plain words
    std::vector<std::pair<u32, u32>> calls;         // (routine, offset)
  };
  const Row rows[] = {
      {kClass195Assign, 76, {24, 28, 56, 64, 68},
       {{kOwnedPtrAssign, 20}, {kElementRefAssign, 32}, {kOwnedPtrAssign, 60}, {kOwnedPtrAssign, 72}}},
      {kClass266Assign, 88, {24, 28, 56},
       {{kOwnedPtrAssign, 20}, {kElementRefAssign, 32}, {kElementRefAssign, 60}, {kOwnedPtrAssign, 84}}},
  };
  for (const Row& row : rows) {
    journal.clear();
    const u32 to = Filled(row.size), from = env.Alloc(row.size);
    for (u32 at = 0; at < row.size; at += 4) g.Write<u32>(from + at, 0x10000000 + at);
    g.Write<u32>(to + 8, 0xF0F0F0F0);
    g.Write<u32>(from + 8, 0x0F0F0F0D);
    EXPECT_EQ(env.Call<u32>(row.assign, to, from), to);
    std::vector<std::string> expected;
    for (const auto& [routine, at] : row.calls) expected.push_back(Line(routine, {to + at, from + at}));
    EXPECT_EQ(journal, expected) << Hex(row.assign);
    EXPECT_EQ(g.Read<u32>(to + 8), 0xF0F0F0F1u) << "bits 0 and 1 from the source, the rest kept";
    for (const u32 at : row.copied) EXPECT_EQ(g.Read<u32>(to + at), 0x10000000 + at) << Hex(row.assign) << " +" << at;
    EXPECT_EQ(g.Read<u32>(to + 12), kFill) << "the record keeps its vtable";
    EXPECT_EQ(g.Read<u32>(to + 4), kFill) << "the owner stays";
  }
}

// Class592's destructor body: the record at +96, the owned reference's
// element, the holder op's child and RefHolder, in that order; the root
// vtable into the owned reference at +76 and, last, into the object.
TEST_F(ElementBlockClassesTest, Class592DestructorReleasesItsMembersInOrder) {
  const u32 kReset = AddressOf(guest::core::routine::OwnedPtrReset);
  const u32 kPair = AddressOf(guest::script::routine::DestroyOwnedPair);
  const u32 kHolder = AddressOf(guest::script::routine::RefHolderDestroyBody);
  const u32 object = Filled(140);
  g.Write<u32>(object, guest::script::title::kClass592Vtable);
  // The owned reference's vtable as each release sees it.
  std::vector<u32> seen;
  for (const u32 at : {kReset, kPair, kHolder}) {
    F(at).Does([this, at, object, &seen](PPCContext& c, u8*) {
      journal.push_back(Line(at, {c.r3.u32}));
      seen.push_back(g.Read<u32>(object + 76));
    });
  }
  env.Call(kClass592DestroyBody, object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kPair, {object + 96}), Line(kReset, {object + 84}),
                                               Line(kReset, {object + 68}), Line(kHolder, {object + 12})}));
  const u32 root = guest::core::title::kRootVtable;
  EXPECT_EQ(seen, (std::vector<u32>{kFill, kFill, root, root}));
  EXPECT_EQ(g.Read<u32>(object), root);
}

// A Class103 source goes to Class103's assignment; another class copies
// nothing; the object is answered either way.
TEST_F(ElementBlockClassesTest, Class103DescendantCopyTakesOnlyAClass103Source) {
  const u32 object = Filled(16), source = Filled(16), other = Filled(16);
  F(kClass103Cast).Does([source](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == source ? source : 0; });
  Track(kClass103Assign, 2, 0u);
  EXPECT_EQ(env.Call<u32>(kClass103DescendantCopy, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kClass103Assign, {object, source})}));
  journal.clear();
  EXPECT_EQ(env.Call<u32>(kClass103DescendantCopy, object, other), object);
  EXPECT_TRUE(journal.empty());
}

// The block's deleting destructors run their bodies, then free the object
// only with bit 0 of the flags; the member-line describe is its step.
TEST_F(ElementBlockClassesTest, DeletingDestructorsAndTheMemberLineDescribeReachTheirBodies) {
  constexpr u32 kFree = AddressOf(guest::objects::routine::ObjectFree);
  for (const auto& [deleting, body] : {std::pair<u32, u32>{0x821D78D0, 0x821D7818}, {0x821DACA0, 0x821DAAF8}}) {
    for (const u32 flags : {0u, 1u, 3u}) {
      SCOPED_TRACE(::testing::Message() << std::hex << deleting << " flags " << flags);
      journal.clear();
      Track(body, 1);
      Track(kFree, 1);
      const u32 object = Filled(16);
      EXPECT_EQ(env.Call<u32>(deleting, object, flags), object);
      std::vector<std::string> want = {Line(body, {object})};
      if ((flags & 1) != 0) want.push_back(Line(kFree, {object}));
      EXPECT_EQ(journal, want);
    }
  }
  journal.clear();
  Track(0x821DB1A0, 2);
  env.Call(0x821DB320, 0x1000u, 0x2000u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x821DB1A0, {0x1000, 0x2000})}));
}

}  // namespace
}  // namespace corvale::guest::script
