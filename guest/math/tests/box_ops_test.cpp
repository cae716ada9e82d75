/*
 * Checks union, extension by points and intersection of boxes, which change their first box in
 * place. A box is two 16-byte vectors, the min and then the max, and the empty box has min 1e30
 * and max -1e30 on x, y and z. Tests that expect no change take a copy with Read before the call,
 * because the box itself is the output.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using ::testing::ElementsAre;

class BoxOpsTestBase : public MathTest {
 protected:
  // With min above max on each axis, the first point merged in sets both ends: min(1e30, 1) and
  // max(-1e30, 1) are both 1.
  u32 EmptyBox() { return Box({kBoxEmptyMin, kBoxEmptyMin, kBoxEmptyMin}, {kBoxEmptyMax, kBoxEmptyMax, kBoxEmptyMax}); }
  std::array<Vec4, 2> Read(u32 box) { return {ReadVector(box), ReadVector(box + 16)}; }
};
using BoxUnionTest = BoxOpsTestBase;

TEST_F(BoxUnionTest, AnEmptyBIsIgnored) {
  const u32 a = Box({0, 0, 0}, {1, 1, 1});
  const auto before = Read(a);
  env.Call(AddressOf(guest::math::routine::BoxUnion), a, EmptyBox());
  EXPECT_EQ(Read(a), before);
  const u32 empty = EmptyBox();
  const auto empty_before = Read(empty);
  env.Call(AddressOf(guest::math::routine::BoxUnion), empty, EmptyBox());
  EXPECT_EQ(Read(empty), empty_before);
}

TEST_F(BoxUnionTest, AnEmptyABecomesACopyOfB) {
  const u32 a = EmptyBox();
  const u32 b = env.Alloc(32);
  // The fourth elements 40 and 50, which Box would set to 0, show that whole vectors are copied
  // and not just x, y and z.
  WriteVector(b, {1, 2, 3, 40});
  WriteVector(b + 16, {4, 5, 6, 50});
  env.Call(AddressOf(guest::math::routine::BoxUnion), a, b);
  EXPECT_EQ(Read(a), Read(b));
}

TEST_F(BoxUnionTest, MergesElementwise) {
  const u32 a = Box({0, 0, 0}, {1, 1, 1});
  env.Call(AddressOf(guest::math::routine::BoxUnion), a, Box({-1, 0.5f, 0.5f}, {0.5f, 3, 0.75f}));
  EXPECT_THAT(ReadXyz(a), ElementsAre(-1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(a + 16), ElementsAre(1.0f, 3.0f, 1.0f));
  // A b inverted on x only is not empty: its x range is merged as it is.
  env.Call(AddressOf(guest::math::routine::BoxUnion), a, Box({-5, 0, 0}, {-7, 1, 1}));
  // The box is (-1, 0, 0) to (1, 3, 1) by now, so x becomes min(-1, -5) = -5 and max(1, -7) = 1.
  EXPECT_THAT(ReadXyz(a), ElementsAre(-5.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(a + 16), ElementsAre(1.0f, 3.0f, 1.0f));
}

TEST_F(BoxOpsTestBase, BoxExtendByPoints) {
  const u32 points = env.Alloc(64);
  WriteVector(points, {1, 2, 3, 0});
  WriteVector(points + 32, {-1, 5, 0, 0});
  WriteVector(points + 16, {100, 100, 100, 0});  // skipped by the stride
  const u32 box = EmptyBox();
  // A count of 2 with a stride of 32 reads offsets 0 and 32. Starting from the empty box, y then
  // runs from min(2, 5) = 2 to max(2, 5) = 5.
  env.Call(AddressOf(guest::math::routine::BoxExtendByPoints), box, 2, points, 32);
  EXPECT_THAT(ReadXyz(box), ElementsAre(-1.0f, 2.0f, 0.0f));
  EXPECT_THAT(ReadXyz(box + 16), ElementsAre(1.0f, 5.0f, 3.0f));

  for (s32 count : {0, -3}) {
    const auto before = Read(box);
    // The address points at the 100s, so reading even one point would raise the max to 100 and
    // fail the comparison.
    env.Call(AddressOf(guest::math::routine::BoxExtendByPoints), box, count, points + 16, 16);
    EXPECT_EQ(Read(box), before);
  }
}

TEST_F(BoxOpsTestBase, BoxIntersect) {
  const u32 a = Box({0, 0, 0}, {2, 2, 2});
  env.Call(AddressOf(guest::math::routine::BoxIntersect), a, Box({1, 1, 1}, {3, 3, 3}));
  EXPECT_THAT(ReadXyz(a), ElementsAre(1.0f, 1.0f, 1.0f));
  EXPECT_THAT(ReadXyz(a + 16), ElementsAre(2.0f, 2.0f, 2.0f));

  // Touching in a face keeps the flat box.
  const u32 flat = Box({0, 0, 0}, {1, 1, 1});
  // On x the overlap runs from max(0, 1) = 1 to min(1, 2) = 1, which has no width but is not
  // inverted.
  env.Call(AddressOf(guest::math::routine::BoxIntersect), flat, Box({1, 0, 0}, {2, 1, 1}));
  EXPECT_THAT(ReadXyz(flat), ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(flat + 16), ElementsAre(1.0f, 1.0f, 1.0f));

  // One inverted axis empties the intersection.
  const u32 apart = Box({0, 0, 0}, {1, 1, 1});
  env.Call(AddressOf(guest::math::routine::BoxIntersect), apart, Box({2, 0, 0}, {3, 1, 1}));
  // On x the overlap would run from max(0, 2) = 2 to min(1, 3) = 1. The y and z ranges still
  // overlap, yet the result is empty on all three axes, the form that BoxUnion ignores.
  EXPECT_THAT(ReadXyz(apart), ElementsAre(kBoxEmptyMin, kBoxEmptyMin, kBoxEmptyMin));
  EXPECT_THAT(ReadXyz(apart + 16), ElementsAre(kBoxEmptyMax, kBoxEmptyMax, kBoxEmptyMax));
}

}  // namespace
}  // namespace corvale::guest::math::testing
