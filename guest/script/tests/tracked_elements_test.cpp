// The copies and value accessors of the tracked-element classes, on objects
// in guest memory: every copy writes exactly its members (the gaps, the
// vtable and the owner stay), runs its parent's copy first, and the
// accessors hand out their two floats or their word.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {
namespace {

constexpr u32 kC9313D8A8Copy = 0x823F5B04;
constexpr u32 kC3E82354Pair = 0x823F5B08;
constexpr u32 kE51B89D2Pair = 0x823F5B0C;
constexpr u32 kEF7F8415Pair = 0x823F5B10;
constexpr u32 kEF7F8415Word = 0x823F5B14;
GUEST_FUNCTION(0x823F5B04, Class9313D8A8CopyFrom);
GUEST_FUNCTION(0x823F5B08, ClassC3E82354GetValuePair);
GUEST_FUNCTION(0x823F5B0C, ClassE51B89D2GetValuePair);
GUEST_FUNCTION(0x823F5B10, ClassEF7F8415GetValuePair);
GUEST_FUNCTION(0x823F5B14, ClassEF7F8415GetValueWord);
constexpr u32 kC9313D8A8Destroy = AddressOf(routine::Class9313D8A8DestroyBody);
constexpr u32 kC8CCAB06DDestroy = AddressOf(routine::Class8CCAB06DDestroyBody);
constexpr u32 kDestroyAndFree = 0x823F5B20;
constexpr u32 kC8CCAB06DUpdate = 0x823F5B24;
constexpr u32 kC9313D8A8Snapshot = 0x823F5B28;
constexpr u32 kE51B89D2Construct = 0x823F5B2C;
constexpr u32 kE51B89D2Vtable = 0x82007B00;
GUEST_FUNCTION(0x823F5B20, BaseClassADestroyAndFree);
GUEST_FUNCTION(0x823F5B24, Class8CCAB06DUpdate);
GUEST_FUNCTION(0x823F5B28, Class9313D8A8SavePreviousState);
GUEST_FUNCTION(0x823F5B2C, ClassE51B89D2Construct<kE51B89D2Vtable>);

constexpr u32 kBaseAssign = AddressOf(guest::script::routine::BaseClassAAssign);
constexpr u32 kFloatPairAssign = AddressOf(routine::ClassC3E82354Assign);
constexpr u32 kEF7F8415Assign = 0x821D4388, kE51B89D2Copy = 0x821D42A0;
constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);
constexpr u32 kOwnedPtrReset = AddressOf(guest::core::routine::OwnedPtrReset);
constexpr u32 kFreeToOwningHeap = AddressOf(guest::core::routine::FreeToOwningHeap);
constexpr u32 kTrackedElementBConstruct = AddressOf(model::routine::TrackedElementBConstruct);
constexpr u32 kClass9313D8A8Vtable = 0x82011310, kClass8CCAB06DVtable = 0x82011520;
constexpr u32 kSlot9 = 0x823F5B80, kSlot15 = 0x823F5B84, kSlot24 = 0x823F5B88;
constexpr u32 kSize = 352;

using Ranges = std::vector<std::pair<u32, u32>>;  // [from, to) byte ranges

// The base block's copied bytes: +8..+40, +40, +48..+175, +176..+179,
// +192..+199, +208..+303.
const Ranges kBaseBytes = {{8, 41}, {48, 180}, {192, 200}, {208, 304}};

class TrackedElementsTest : public guest::testing::ClassRowTest {
 protected:
  // An object whose byte i is fill + i (the vtable and owner words too).
  u32 Object(u8 fill) {
    const u32 o = env.Alloc(kSize);
    for (u32 b = 0; b < kSize; ++b) g.Write<u8>(o + b, static_cast<u8>(fill + b));
    return o;
  }
  // Every byte in `copied` comes from the source, every other byte below
  // kSize is the destination's own.
  void ExpectCopied(u32 dst, u32 src, u8 dst_fill, const Ranges& copied, const std::string& what) {
    for (u32 b = 0; b < kSize; ++b) {
      bool in = false;
      for (const auto& [from, to] : copied) in = in || (b >= from && b < to);
      const u8 want = in ? g.Read<u8>(src + b) : static_cast<u8>(dst_fill + b);
      ASSERT_EQ(g.Read<u8>(dst + b), want) << what << " byte +" << b;
    }
  }
  // An object whose vtable sends slots 9, 15 and 24 to journalled fakes.
  u32 Listener() {
    const u32 vtable = env.Alloc(4 * 25), o = env.Alloc(128);
    g.Write<u32>(vtable + 4 * 9, kSlot9);
    g.Write<u32>(vtable + 4 * 15, kSlot15);
    g.Write<u32>(vtable + 4 * 24, kSlot24);
    g.Write<u32>(o, vtable);
    return o;
  }
};

// One table over the five copies: the bytes each one moves and the copies
// it hands on (the parent's copy first, then an owned pointer's assignment).
TEST_F(TrackedElementsTest, EachCopyMovesItsMembersInOrderAndLeavesGapsVtableAndOwner) {
  struct Case {
    const char* name;
    u32 copy;
    bool base_bound;  // the parent copies run for real (else journalled)
    Ranges bytes;
    bool owned;  // the owned pointer +324 is assigned after the parent copy
  };
  const std::vector<Case> cases = {
      {"BaseClassA", kBaseAssign, true, kBaseBytes, false},
      {"ClassC3E82354", kFloatPairAssign, true, {{8, 41}, {48, 180}, {192, 200}, {208, 320}}, false},
      {"ClassEF7F8415", kEF7F8415Assign, true, {{8, 41}, {48, 180}, {192, 200}, {208, 328}}, false},
      {"ClassE51B89D2", kE51B89D2Copy, false, {{320, 336}}, false},
      {"Class9313D8A8", kC9313D8A8Copy, false, {{320, 324}, {328, 340}}, true},
  };
  // The cases whose parent copies run for real come first: a fake stays
  // for the rest of the test.
  for (const Case& c : cases) {
    journal.clear();
    Track(kOwnedPtrAssign, 2);
    if (!c.base_bound) Track(kFloatPairAssign, 2);
    const u32 dst = Object(0x10), src = Object(0x80);
    EXPECT_EQ(env.Call<u32>(c.copy, dst, src), dst) << c.name;
    ExpectCopied(dst, src, 0x10, c.bytes, c.name);
    std::vector<std::string> want;
    if (!c.base_bound) want.push_back(Line(kFloatPairAssign, {dst, src}));
    if (c.owned) want.push_back(Line(kOwnedPtrAssign, {dst + 324, src + 324}));
    EXPECT_EQ(journal, want) << c.name;
  }
}

TEST_F(TrackedElementsTest, TheAccessorsHandOutTheirPairOrWord) {
  struct Case {
    u32 accessor, first;
    unsigned words;
  };
  const Case cases[] = {{kC3E82354Pair, 304, 2}, {kE51B89D2Pair, 320, 2}, {kEF7F8415Pair, 312, 2},
                        {kEF7F8415Word, 304, 1}};
  for (const Case& c : cases) {
    const u32 object = Object(0x20), result = env.Alloc(12);
    for (u32 i = 0; i < 3; ++i) g.Write<u32>(result + 4 * i, 0xEEEEEEEE);
    env.Call(c.accessor, result, object);
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(g.Read<u32>(result + 4 * i), i < c.words ? g.Read<u32>(object + c.first + 4 * i) : 0xEEEEEEEE)
          << Hex(c.accessor) << " word " << i;
    }
  }
}

// Class9313D8A8: slot 15 only for an owned object (non-zero, low bit clear);
// the owned pointer is reset in every case and the vtable is the class's.
// Class8CCAB06D: a child is pointed at itself, deleted with flag 1 and
// cleared; without a child nothing is called.
TEST_F(TrackedElementsTest, TheDestructorsReleaseAnOwnedChildAndLeaveATaggedOrMissingOne) {
  Track(kOwnedPtrReset, 1);
  Track(kSlot9, 2);
  Track(kSlot15, 1);
  Track(kFreeToOwningHeap, 1);
  const u32 owned = Listener();
  // A borrowed object read through its tag would still hear slot 15.
  const u32 tagged = env.Alloc(16) + 1;
  g.Write<u32>(tagged, g.Read<u32>(owned));
  const u32 child_8cc = Listener();
  struct Case {
    const char* name;
    u32 destroy, vtable, offset, member;
    std::vector<std::string> calls;
  };
  const u32 o = Object(0x40);
  const std::vector<Case> cases = {
      {"owned", kC9313D8A8Destroy, kClass9313D8A8Vtable, 324, owned,
       {Line(kSlot15, {owned}), Line(kOwnedPtrReset, {o + 324})}},
      {"tagged", kC9313D8A8Destroy, kClass9313D8A8Vtable, 324, tagged, {Line(kOwnedPtrReset, {o + 324})}},
      {"none", kC9313D8A8Destroy, kClass9313D8A8Vtable, 324, 0, {Line(kOwnedPtrReset, {o + 324})}},
      {"child", kC8CCAB06DDestroy, kClass8CCAB06DVtable, 304, child_8cc, {Line(kSlot9, {child_8cc, 1})}},
      {"no child", kC8CCAB06DDestroy, kClass8CCAB06DVtable, 304, 0, {}},
  };
  for (const Case& c : cases) {
    journal.clear();
    g.Write<u32>(o, 0x11111111);
    g.Write<u32>(o + 4, 0);   // no parent
    g.Write<u32>(o + 28, 0);  // no children
    g.Write<u32>(o + c.offset, c.member);
    g.Write<u32>(child_8cc + 116, 0);
    env.Call(c.destroy, o);
    // The base destructor ends on the root table.
    EXPECT_EQ(g.Read<u32>(o), guest::core::title::kRootVtable) << c.name;
    EXPECT_EQ(journal, c.calls) << c.name;
    if (c.destroy == kC8CCAB06DDestroy) {
      EXPECT_EQ(g.Read<u32>(o + 304), 0u) << c.name;
      EXPECT_EQ(g.Read<u32>(child_8cc + 116), c.member != 0 ? child_8cc : 0u) << c.name;
    }
  }
  for (const u32 flags : {0u, 1u, 2u, 3u}) {
    journal.clear();
    EXPECT_EQ(env.Call<u32>(kDestroyAndFree, o, flags), o);
    EXPECT_EQ(journal, (flags & 1) != 0 ? std::vector<std::string>{Line(kFreeToOwningHeap, {o})}
                                        : std::vector<std::string>{})
        << flags;
  }
}

// The update first runs the base pointer test over the element's own tree,
// then reaches slot 24 of the object at child+112 with the word and the
// float; without a child only the base runs.
TEST_F(TrackedElementsTest, TheUpdateRunsTheBaseThenForwardsToTheChildsEmbeddedObject) {
  struct Heard {
    u32 at, object, value;
    float amount;
    bool operator==(const Heard&) const = default;
  };
  std::vector<Heard> heard;
  const auto hear = [&](u32 at) {
    F(at).Does([&heard, at](PPCContext& c, u8*) {
      heard.push_back({at, c.r3.u32, c.r4.u32, static_cast<float>(c.f[1])});
    });
  };
  const u32 base = AddressOf(routine::TrackedElementTestPointersTree);
  hear(kSlot24);
  hear(base);
  const u32 o = Object(0x50), child = env.Alloc(240);
  const u32 embedded = Listener();
  for (u32 w = 0; w < 4; ++w) g.Write<u32>(child + 112 + 4 * w, g.Read<u32>(embedded + 4 * w));
  g.Write<u32>(o + 304, 0);
  env.Call(kC8CCAB06DUpdate, o, 7u, 0.375f);
  EXPECT_EQ(heard, (std::vector<Heard>{{base, o, 7u, 0.375f}}));
  heard.clear();
  g.Write<u32>(o + 304, child);
  env.Call(kC8CCAB06DUpdate, o, 9u, -2.5f);
  EXPECT_EQ(heard, (std::vector<Heard>{{base, o, 9u, -2.5f}, {kSlot24, child + 112, 9u, -2.5f}}));
}

// The snapshot runs the base snapshot, then saves the pair into +312/+316
// and the word +328 into +332; nothing else of the class's own members moves. The constructor runs the
// float-pair level's constructor, then sets its vtable and four floats.
TEST_F(TrackedElementsTest, TheSnapshotSavesThePairAndWordAndTheConstructorSetsItsFloats) {
  const u32 o = Object(0x60), before = Object(0x60);
  Track(AddressOf(routine::TrackedElementCommitSnapshot), 1);
  env.Call(kC9313D8A8Snapshot, o);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(routine::TrackedElementCommitSnapshot), {o})}))
      << "the base snapshot first";
  journal.clear();
  for (u32 b = 0; b < kSize; b += 4) {
    const u32 from = b == 312 ? 304 : b == 316 ? 308 : b == 332 ? 328 : b;
    EXPECT_EQ(g.Read<u32>(o + b), g.Read<u32>(before + from)) << "+" << b;
  }
  env.PutTitle<float>(0x82000A0C, 1.75f);
  Track(kTrackedElementBConstruct, 2);
  const u32 e = Object(0x70), untouched = Object(0x70), owner = 0x4242;
  env.Call(kE51B89D2Construct, e, owner);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kTrackedElementBConstruct, {e, owner})}));
  EXPECT_EQ(g.Read<u32>(e), kE51B89D2Vtable);
  for (u32 b = 4; b < kSize; b += 4) {
    const bool set = b >= 320 && b < 336;
    if (set) {
      EXPECT_EQ(g.Read<float>(e + b), 1.75f) << "+" << b;
    } else {
      EXPECT_EQ(g.Read<u32>(e + b), g.Read<u32>(untouched + b)) << "+" << b;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::elements
