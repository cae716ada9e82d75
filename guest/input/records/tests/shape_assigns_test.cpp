// The shape base assignments of Class475 and Class555, Class85D09245's cast and the U16 array resize.
#include <functional>
#include <string>
#include <vector>

#include "guest/kit/testing/class_row_test.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input {
namespace {


// Checks two assignments, a cast and a resize of u16 arrays by calling each guest routine at its
// address. The assignments must return their destination and make a single journaled call that
// copies from the second argument to the first. The cast is driven by a fake type check. The
// resize tests replace allocation and release with fakes and then read the array back through the
// member that points to it.
class ShapeAssignsTest : public guest::testing::ClassRowTest {
 protected:
  // The block is 64 bytes, so a list may hold up to 16 words. An empty list still yields a block,
  // which the cast test uses purely as an object address.
  u32 Words(std::initializer_list<u32> words) {
    const u32 at = env.Alloc(64);
    u32 i = 0;
    for (const u32 w : words) g.Write<u32>(at + 4 * i++, w);
    return at;
  }
};

TEST_F(ShapeAssignsTest, EachRoutineMakesItsCallsAndAnswers) {
  constexpr u32 kCopyVectorBlock = 0x820A8DC0;
  Track(kCopyVectorBlock, 2);
  const u32 a = 0x40100000, b = 0x40200000;
  struct Case {
    std::string name;
    std::function<u32()> run;
    u32 result;
    std::function<std::vector<std::string>()> calls;
  };
  const std::vector<Case> cases = {
      {"Class475 assign", [&] { return env.Call<u32>(0x820CBED0, a, b); }, a,
       [&] { return std::vector<std::string>{Line(kCopyVectorBlock, {a, b})}; }},
      {"Class555 assign", [&] { return env.Call<u32>(0x820CAD38, a, b); }, a,
       [&] { return std::vector<std::string>{Line(kCopyVectorBlock, {a, b})}; }},
  };
  for (const Case& c : cases) {
    journal.clear();
    EXPECT_EQ(c.run(), c.result) << c.name;
    EXPECT_EQ(journal, c.calls()) << c.name;
  }
}

TEST_F(ShapeAssignsTest, Class85D09245CastAsksItsTypeAndRefusesOthers) {
  const u32 type = Descriptor(0);
  Answer(0x82105100, type);
  const u32 kind = Words({});
  const u32 other = Words({});
  F(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == kind && c.r4.u32 == type ? 1 : 0; });
  EXPECT_EQ(env.Call<u32>(0x82198A10, kind), kind);
  EXPECT_EQ(env.Call<u32>(0x82198A10, other), 0u);
  EXPECT_EQ(env.Call<u32>(0x82198A10, 0u), 0u);
}

class U16ResizeTest : public ShapeAssignsTest {
 protected:
  // An array of `count` u16 values 1, 2, ... in scratch memory.
  u32 Array(u32 count) {
    const u32 data = env.Alloc(8 + 2 * count) + 4;
    g.Write<u32>(data - 4, count);
    for (u32 i = 0; i < count; ++i) g.Write<u16>(data + 2 * i, static_cast<u16>(i + 1));
    return data;
  }
  // Takes the address of the member, not of the array, and treats a null pointer as an empty
  // array. The count is masked because only those bits of its word are the length.
  std::vector<u16> Values(u32 member) {
    const u32 data = g.Read<u32>(member);
    std::vector<u16> out;
    if (data == 0) return out;
    for (u32 i = 0; i < (g.Read<u32>(data - 4) & classes::kCountedArrayCountMask); ++i) out.push_back(g.Read<u16>(data + 2 * i));
    return out;
  }
  void SetUp() override {
    ShapeAssignsTest::SetUp();
    F(0x820E4928).Does([this](PPCContext& c, u8*) { c.r3.u64 = fail ? 0 : Array(c.r4.u32); });
    // The routine is given the member's address, so the array it held must be noted before the
    // member is cleared.
    F(AddressOf(guest::core::routine::FreeCountedArray)).Does([this](PPCContext& c, u8*) {
      freed.push_back(g.Read<u32>(c.r3.u32));
      g.Write<u32>(c.r3.u32, 0);
    });
  }
  bool fail = false;
  std::vector<u32> freed;
};

TEST_F(U16ResizeTest, KeepsElementsFillsNewOnesAndReportsAFailedAllocation) {
  const u32 fill = env.Alloc(4);
  g.Write<u16>(fill, 0xEEEE);
  struct Case {
    u32 old_count;
    s32 count;
    bool fail, result;
    std::vector<u16> values;
    bool replaced;
  };
  // Growing 2 to 4 keeps 1 and 2 and fills two places; shrinking 3 to 1 still moves to another
  // array. An equal count keeps the same pointer, and a failed allocation answers 0 with the old
  // array and its values in place.
  const Case cases[] = {
      {2, 4, false, true, {1, 2, 0xEEEE, 0xEEEE}, true},
      {3, 1, false, true, {1}, true},
      {3, 3, false, true, {1, 2, 3}, false},
      {2, 0, false, true, {}, true},
      {2, 5, true, false, {1, 2}, false},
      {0, 2, false, true, {0xEEEE, 0xEEEE}, true},
  };
  for (const Case& c : cases) {
    const u32 member = env.Alloc(4);
    const u32 old = c.old_count != 0 ? Array(c.old_count) : 0;
    g.Write<u32>(member, old);
    fail = c.fail;
    freed.clear();
    EXPECT_EQ(env.Call<u32>(0x821C1F00, member, c.count, fill) & 0xFF, c.result ? 1u : 0u) << c.old_count << "->" << c.count;
    EXPECT_EQ(Values(member), c.values) << c.old_count << "->" << c.count;
    EXPECT_EQ(g.Read<u32>(member) != old, c.replaced && (old != 0 || c.count > 0));
    // Growing from a null member replaces the pointer too, but there is no old array to release.
    if (c.replaced && old != 0) {
      EXPECT_EQ(freed, std::vector<u32>{old});
    }
  }
}

}  // namespace
}  // namespace corvale::guest::input
