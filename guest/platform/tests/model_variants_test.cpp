// The pass tests of a model's variant records: a part belongs to the first
// pass when its counted array in the variant's second list array is not empty,
// to the second pass through the first list array; a model that does not
// resolve, or a null list or part array, belongs to neither.
#include <gtest/gtest.h>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/routines.h"

namespace corvale::guest::platform {
namespace {

namespace r = guest::platform::routine;

class ModelVariantsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    node = env.Alloc(256);
    const u32 definition = env.Alloc(128), model = env.Alloc(512), holder = env.Alloc(16);
    g.Write<u32>(node + 240, definition);
    g.Write<u32>(definition + 92, kModel);
    g.Write<u32>(model + 68, kModel);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (kModel & 0xFFFF), model);
    g.Write<u32>(model + 448, holder);
    // Two variant records {pass-2 lists, pass-1 lists}; variant 1 has no
    // pass-2 list array.
    records = Counted(2, 8);
    g.Write<u32>(holder, records);
    g.Write<u32>(records, Lists({1, 0, 2}));
    g.Write<u32>(records + 4, Lists({0, 3, 0}));
    g.Write<u32>(records + 12, Lists({4, 4, 0}));
  }
  // A counted array of n elements of `size` bytes (the count in the word before).
  u32 Counted(u32 n, u32 size) {
    const u32 block = env.Alloc(4 + n * size + 4);
    g.Write<u32>(block, n);
    return block + 4;
  }
  // A list array holding, per part, a counted array of that many words; a 0
  // for the third part leaves its pointer null, other zeros are empty arrays.
  u32 Lists(std::initializer_list<u32> counts) {
    const u32 lists = env.Alloc(4 * static_cast<u32>(counts.size()));
    u32 i = 0;
    for (const u32 n : counts) {
      g.Write<u32>(lists + 4 * i, i == 2 && n == 0 ? 0 : Counted(n, 4));
      ++i;
    }
    return lists;
  }
  u8 Pass1(s32 variant, s32 part) { return env.Call<u8>(AddressOf(r::PartInPass1), node, variant, part); }
  u8 Pass2(s32 variant, s32 part) { return env.Call<u8>(AddressOf(r::PartInPass2), node, variant, part); }

  static constexpr u32 kModel = 0x00070015;
  u32 node = 0, records = 0;
};

TEST_F(ModelVariantsTest, APartIsInAPassWhenItsCountedArrayThereIsNotEmpty) {
  struct Case {
    s32 variant, part;
    u8 pass1, pass2;
  };
  const Case cases[] = {
      {0, 0, 0, 1},  // pass-2 array of 1; pass-1 array empty
      {0, 1, 1, 0},  // pass-2 array empty; pass-1 array of 3
      {0, 2, 0, 1},  // a null pass-1 array
      {1, 0, 1, 0},  // no pass-2 list array at all
      {1, 2, 0, 0},  // a null pass-1 array
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.variant << " " << c.part);
    EXPECT_EQ(Pass1(c.variant, c.part), c.pass1);
    EXPECT_EQ(Pass2(c.variant, c.part), c.pass2);
  }
}

TEST_F(ModelVariantsTest, AModelThatDoesNotResolveOrHasNoTableHoldsNoPart) {
  EXPECT_EQ(Pass1(0, 1), 1u);
  // A negative variant names no record: the word where variant -1's pass-1
  // lists would be is the records' count, made here to look like a list.
  const u32 count = g.Read<u32>(records - 4);
  g.Write<u32>(records - 4, Lists({1, 1, 1}));
  EXPECT_EQ(Pass1(-1, 1), 0u) << "a negative variant";
  EXPECT_EQ(Pass1(0, -1), 0u) << "a negative part";
  g.Write<u32>(records - 4, count);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * (kModel & 0xFFFF), 0);
  EXPECT_EQ(Pass1(0, 1), 0u) << "a dead model handle";
  EXPECT_EQ(Pass2(0, 0), 0u);
  g.Write<u32>(node + 240, 0);
  EXPECT_EQ(Pass2(0, 0), 0u) << "no definition";
}

}  // namespace
}  // namespace corvale::guest::platform
