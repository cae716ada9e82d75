/*
 * Checks the routines that list a box's corners, move a box into or out of a frame, and project
 * eight points on an axis. Matrices hold one row per 16 bytes and act on row vectors, with the
 * translation in row 3. BoxCorners also feeds the interval test, which then overwrites single
 * corners with NaN to fix how the order of the points matters.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using BoxesTest = MathTest;
using ::testing::ElementsAre;

TEST_F(BoxesTest, BoxCornersInBitOrder) {
  const u32 box = env.Alloc(32);
  WriteVector(box, {1, 2, 3, 10});
  WriteVector(box + 16, {4, 5, 6, 20});
  const u32 marker = 0x7F7F7F7F;
  const u32 out = Scratch(128, marker);
  env.Call(AddressOf(guest::math::routine::BoxCorners), box, out);
  // Bit 2 of the index picks max x, bit 1 max y and bit 0 max z. Corner 5 is binary 101, so it is
  // (4, 2, 6).
  const Vec3 expected[8] = {{1, 2, 3}, {1, 2, 6}, {1, 5, 3}, {1, 5, 6}, {4, 2, 3}, {4, 2, 6}, {4, 5, 3}, {4, 5, 6}};
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(ReadXyz(out + 16 * i), expected[i]) << "corner " << i;
  // Corners 0 and 7 are the whole min and max; the others get x, y, z only.
  EXPECT_EQ(F(out + 12), 10.0f);
  EXPECT_EQ(F(out + 7 * 16 + 12), 20.0f);
  for (u32 i = 1; i < 7; ++i) EXPECT_EQ(W(out + 16 * i + 12), marker);
}

TEST_F(BoxesTest, TransformBoxBoundsTheMovedBox) {
  struct Case {
    std::initializer_list<Vec4> m;
    Vec3 min, max;
  };
  // In the quarter turn a point maps to x' = 10 - y, y' = 20 + x and z' = 30 + z. With y from 2 to
  // 5 the new x runs from 5 to 8, and with x from 1 to 4 the new y runs from 21 to 24.
  const Case cases[] = {
      {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, {1, 2, 3}, {4, 5, 6}},
      // A quarter turn about z swaps the x and y extents.
      {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}, {5, 21, 33}, {8, 24, 36}},
      // Negative elements still give a non-negative extent.
      {{{-2, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, {-8, -5, 3}, {-2, -2, 6}},
  };
  for (const Case& c : cases) {
    const u32 out = Scratch(32);
    env.Call(AddressOf(guest::math::routine::TransformBox), out, Box({1, 2, 3}, {4, 5, 6}), Matrix(c.m));
    EXPECT_EQ(ReadXyz(out), c.min);
    EXPECT_EQ(ReadXyz(out + 16), c.max);
  }
  // out may be the input box.
  const u32 box = Box({1, 2, 3}, {4, 5, 6});
  // With output and input at one address, the min and max must both be used before either is
  // overwritten.
  env.Call(AddressOf(guest::math::routine::TransformBox), box, box, Matrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}}));
  EXPECT_THAT(ReadXyz(box), ElementsAre(2.0f, 3.0f, 4.0f));
  EXPECT_THAT(ReadXyz(box + 16), ElementsAre(5.0f, 6.0f, 7.0f));
}

TEST_F(BoxesTest, OnlyABoxInvertedOnEveryAxisIsEmpty) {
  const u32 out = Scratch(32);
  env.Call(AddressOf(guest::math::routine::TransformBox), out, Box({4, 2, 3}, {1, 5, 6}), Identity());
  // Inverted on x only: the normal computation, which keeps the inversion.
  EXPECT_THAT(ReadXyz(out), ElementsAre(4.0f, 2.0f, 3.0f));
  EXPECT_THAT(ReadXyz(out + 16), ElementsAre(1.0f, 5.0f, 6.0f));

  for (u32 routine_address : {AddressOf(guest::math::routine::TransformBox), AddressOf(guest::math::routine::InverseTransformBox)}) {
    // A box inverted on all three axes comes out as the standard empty box, with 1e30 and -1e30,
    // rather than as the moved inverted one. The same holds for both directions of the transform,
    // which take the same arguments.
    env.Call(routine_address, out, Box({4, 5, 6}, {1, 2, 3}), Identity());
    EXPECT_THAT(ReadXyz(out), ElementsAre(kBoxEmptyMin, kBoxEmptyMin, kBoxEmptyMin));
    EXPECT_THAT(ReadXyz(out + 16), ElementsAre(kBoxEmptyMax, kBoxEmptyMax, kBoxEmptyMax));
  }
}

TEST_F(BoxesTest, InverseTransformBoxTakesTheBoxIntoTheFrame) {
  const u32 out = Scratch(32);
  env.Call(AddressOf(guest::math::routine::InverseTransformBox), out, Box({1, 2, 3}, {4, 5, 6}),
           Matrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}));
  EXPECT_THAT(ReadXyz(out), ElementsAre(0.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 16), ElementsAre(3.0f, 3.0f, 3.0f));

  // The inverse of the quarter turn of TransformBox's case.
  env.Call(AddressOf(guest::math::routine::InverseTransformBox), out, Box({5, 21, 33}, {8, 24, 36}),
           Matrix({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}));
  // Undoing the turn gives x = y' - 20, from 1 to 4, and y = 10 - x', from 2 to 5, which is the
  // box that TransformBox started from.
  EXPECT_THAT(ReadXyz(out), ElementsAre(1.0f, 2.0f, 3.0f));
  EXPECT_THAT(ReadXyz(out + 16), ElementsAre(4.0f, 5.0f, 6.0f));
}

TEST_F(BoxesTest, AxisIntervalOfEightPoints) {
  const u32 corners = Scratch(128);
  env.Call(AddressOf(guest::math::routine::BoxCorners), Box({1, 2, 3}, {4, 5, 6}), corners);
  const u32 low = Scratch(4), high = Scratch(4);
  // The axis has 99 in its fourth element, and corners 1 to 6 still hold the marker in theirs, a
  // float near 3.4e38. A four-element dot product would therefore swamp the expected 1 and 4.
  env.Call(AddressOf(guest::math::routine::AxisIntervalOfEightPoints), Vector(1, 0, 0, 99), corners, low, high);
  EXPECT_EQ(F(low), 1.0f);
  EXPECT_EQ(F(high), 4.0f);
  env.Call(AddressOf(guest::math::routine::AxisIntervalOfEightPoints), Vector(0, -1, 2), corners, low, high);
  EXPECT_EQ(F(low), 1.0f);   // -5 + 6
  EXPECT_EQ(F(high), 10.0f);  // -2 + 12

  // A NaN projection replaces both results; the points after it start afresh.
  WriteVector(corners + 3 * 16, {std::nanf(""), 0, 0, 0});
  env.Call(AddressOf(guest::math::routine::AxisIntervalOfEightPoints), Vector(1, 0, 0), corners, low, high);
  // Corners 0 to 2 project to 1, but the NaN at corner 3 discards them. Corners 4 to 7 all have x
  // = 4, so low and high both end at 4.
  EXPECT_EQ(F(low), 4.0f);
  EXPECT_EQ(F(high), 4.0f);
  WriteVector(corners + 7 * 16, {std::nanf(""), 0, 0, 0});
  env.Call(AddressOf(guest::math::routine::AxisIntervalOfEightPoints), Vector(1, 0, 0), corners, low, high);
  // Corner 7 is the last point, so nothing after it can replace the NaN.
  EXPECT_TRUE(std::isnan(F(low)));
  EXPECT_TRUE(std::isnan(F(high)));
}

}  // namespace
}  // namespace corvale::guest::math::testing
