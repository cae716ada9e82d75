/*
 * Tests two small groups of script routines against faked callees. The entry getters take a signed
 * index from an object, fetch that entry from a counted array and hand it back if its class
 * matches, otherwise 0. The class fakes supply the wanted type and the kind fake looks the pair up
 * in a set filled by the test, so no real type data is needed. The heap-walk test checks which
 * arguments are passed on and how the answer drives a flag byte.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::GuestTest;

constexpr u32 kClass242 = 0x82009242, kClass187 = 0x82009187;

// Objects with a current index (+148) into a counted entry array (+724); the
// kind test answers from a set of (entry, type) pairs.
class CurrentEntryTest : public GuestTest {
 protected:
  void SetUp() override {
    env.FakeAt(0x821AC440, "242").Does([](PPCContext& ctx, u8*) { ctx.r3.u64 = kClass242; });
    env.FakeAt(0x821DC1C8, "187").Does([](PPCContext& ctx, u8*) { ctx.r3.u64 = kClass187; });
    // The kind test's refusal is 0x100, non-zero as a word but zero in its low byte, so a getter
    // that tested the whole register would accept an entry of the wrong class.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "kind").Does([this](PPCContext& ctx, u8*) {
      ctx.r3.u64 = kinds.contains({ctx.r3.u32, ctx.r4.u32}) ? 0x101 : 0x100;  // only the low byte counts
    });
  }
  // The word at +724 points past the count, at entry 0, so the count sits 4 bytes before the
  // address stored there. With `array` false the word is not written.
  u32 Object(s8 index, std::vector<u32> entries, bool array = true) {
    const u32 object = env.Alloc(728);
    g.Write<s8>(object + 148, index);
    if (array) {
      const u32 block = env.Alloc(4 + 4 * static_cast<u32>(entries.size()));
      g.Write<u32>(block, static_cast<u32>(entries.size()));
      for (size_t i = 0; i < entries.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), entries[i]);
      g.Write<u32>(object + 724, block + 4);
    }
    return object;
  }
  std::set<std::pair<u32, u32>> kinds;
};

TEST_F(CurrentEntryTest, EntryAtTheCurrentIndexOfTheWantedClass) {
  const u32 a = 0x40000010, b = 0x40000020;
  kinds = {{a, kClass242}, {b, kClass187}};
  struct Case {
    s8 index;
    std::vector<u32> entries;
    bool array;
    u32 of242, of187;
  };
  // With index 1 and {a, b} the entry is b, of class 187: the 242 getter gives 0 and the 187
  // getter gives b. Index 2 equals the count 2 and gives 0 from both, as does a zero entry.
  const Case cases[] = {
      {0, {a}, true, a, 0},       {1, {a, b}, true, 0, b},     {2, {a, b}, true, 0, 0},  // at the count
      {1, {a, 0}, true, 0, 0},    {0, {}, false, 0, 0},        {-1, {a}, true, 0, 0},
  };
  for (const Case& c : cases) {
    const u32 object = Object(c.index, c.entries, c.array);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetCurrentClass242Entry), object), c.of242) << int{c.index};
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetCurrentClass187Entry), object), c.of187) << int{c.index};
  }
  // Index -1 reads no array: a wild array word is never followed.
  const u32 object = Object(-1, {}, false);
  g.Write<u32>(object + 724, 0xFFFFFFF0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetCurrentClass242Entry), object), 0u);
}

TEST_F(GuestTest, HeapWalkStepSetsItsFlagWhenTheWalkAnswersZero) {
  std::vector<std::pair<u32, u32>> asked;
  u32 answer = 0;
  env.FakeAt(AddressOf(guest::script::routine::AcquireObjectBatch), "walk").Does([&](PPCContext& ctx, u8*) {
    asked.emplace_back(ctx.r3.u32, ctx.r4.u32);
    ctx.r3.u64 = answer;
  });
  const u32 object = env.Alloc(2120);
  g.Write<u32>(object + 2104, 0x33);
  // 0x100 counts as zero because its low byte is zero, so it sets the flag at +2116; 0x1 leaves it
  // clear. Both come back to the caller as whole words.
  for (const u32 result : {0x100u, 0x1u}) {
    answer = result;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::RunHeapWalkStep), object), result);
    EXPECT_EQ(g.Read<u8>(object + 2116), result == 0x100 ? 1 : 0) << std::hex << result;
    // Without this reset the 1 left by the first round would still be there when the second
    // expects 0.
    g.Write<u8>(object + 2116, 0);
  }
  EXPECT_EQ(asked, (std::vector<std::pair<u32, u32>>(2, {0x33, object + 84})));
}

}  // namespace
}  // namespace corvale::guest::script
