// The copies and value accessors of the tracked-element classes, on objects
// in guest memory: every copy writes exactly its members (the gaps, the
// vtable and the owner stay), runs its parent's copy first, and the
// accessors hand out their two floats or their word.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {
namespace {

constexpr u32 kE51B89D2Copy = 0x823F5B00;
constexpr u32 kC9313D8A8Copy = 0x823F5B04;
constexpr u32 kC3E82354Pair = 0x823F5B08;
constexpr u32 kE51B89D2Pair = 0x823F5B0C;
constexpr u32 kEF7F8415Pair = 0x823F5B10;
constexpr u32 kEF7F8415Word = 0x823F5B14;
GUEST_FUNCTION(0x823F5B00, ClassE51B89D2CopyFrom);
GUEST_FUNCTION(0x823F5B04, Class9313D8A8CopyFrom);
GUEST_FUNCTION(0x823F5B08, ClassC3E82354GetValuePair);
GUEST_FUNCTION(0x823F5B0C, ClassE51B89D2GetValuePair);
GUEST_FUNCTION(0x823F5B10, ClassEF7F8415GetValuePair);
GUEST_FUNCTION(0x823F5B14, ClassEF7F8415GetValueWord);

constexpr u32 kBaseAssign = AddressOf(guest::script::routine::BaseClassAAssign);
constexpr u32 kFloatPairAssign = AddressOf(routine::ClassC3E82354Assign);
constexpr u32 kEF7F8415Assign = 0x821D4388;
constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);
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

}  // namespace
}  // namespace corvale::guest::script::elements
