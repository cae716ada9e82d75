/*
 * Calls the matrix chain routines at their guest addresses and checks them by reading guest memory
 * back at the offsets in MatrixChain. The fixture writes the title constants first and then
 * allocates one chain block, which every test fills and reads through the same address. Calls
 * within a test build on what earlier ones left there: an entry is stored relative to the one
 * before it, a partial blend rewrites the world matrices, and a computed share replaces its own
 * input. Reordering calls inside a test therefore changes the expected numbers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/objects/objects_engine.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

using C = MatrixChain;

class MatrixChainTest : public guest::testing::GuestTest {
 protected:
  // Title constants have to be in place before a routine that loads them runs. The two tables go
  // in byte by byte, so their order in guest memory is exactly the order listed here.
  MatrixChainTest() {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    const u8 yzx[16] = {4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 12, 13, 14, 15};
    const u8 zxy[16] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
    for (u32 i = 0; i < 16; ++i) {
      env.PutTitle<u8>(guest::core::title::kRotateYzx + i, yzx[i]);
      env.PutTitle<u8>(guest::core::title::kRotateZxy + i, zxy[i]);
    }
    chain = env.Alloc(23600);
  }
  // A rotation about z by `angle` with a translation.
  u32 Matrix(float angle, float x, float y, float z) {
    // The matrix is laid out for row vectors, with the translation in the fourth row. That row
    // starts at byte 48, which is why the tests add 48 to read x and then pick y or z by lane.
    const u32 m = env.Alloc(64);
    const float c = std::cos(angle), s = std::sin(angle);
    const float rows[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    for (u32 i = 0; i < 16; ++i) g.Write<float>(m + 4 * i, rows[i]);
    return m;
  }
  float At(u32 address, u32 lane = 0) { return g.Read<float>(address + 4 * lane); }
  s32 Count() { return g.Read<s32>(chain + C::kCount); }

  u32 chain = 0;
};

TEST_F(MatrixChainTest, EntriesAreRelativeToTheirParentAndStopAtFifty) {
  std::memmove(g.Host(chain + C::kBaseMatrix), g.Host(Matrix(0, 1, 2, 3)), 64);
  env.Call(AddressOf(guest::objects::routine::MatrixChainAddEntry), chain, Matrix(0, 5, 5, 5), 0xFC000007u);
  env.Call(AddressOf(guest::objects::routine::MatrixChainAddEntry), chain, Matrix(0, 6, 7, 8), 8u);
  ASSERT_EQ(Count(), 2);
  // With no rotation, relative translations are plain differences. The base is at (1, 2, 3) and
  // the first entry at (5, 5, 5), so x is 5 - 1 = 4 and z is 5 - 3 = 2; the second at (6, 7, 8)
  // gives 6 - 5 = 1 and 8 - 5 = 3.
  const u32 first = C::Entry(chain, 0), second = C::Entry(chain, 1);
  EXPECT_EQ(At(first + C::kRelative + 48), 4.0f) << "the first entry against the base matrix";
  EXPECT_EQ(At(first + C::kRelative + 48, 2), 2.0f);
  EXPECT_EQ(At(second + C::kRelative + 48), 1.0f) << "the second against the first";
  EXPECT_EQ(At(second + C::kRelative + 48, 2), 3.0f);
  EXPECT_EQ(g.Read<u32>(first + C::kIndexWord), 0xFC000007u);
  EXPECT_EQ(g.Read<u32>(chain + C::kLastIndex), 8u);

  g.Write<s32>(chain + C::kCount, 50);
  // Taken after the count is forced to 50, so the comparison of the whole block also proves that
  // the refused entry leaves the count and the last index alone.
  const std::vector<u8> before(g.Host(chain), g.Host(chain) + 23600);
  env.Call(AddressOf(guest::objects::routine::MatrixChainAddEntry), chain, Matrix(0, 9, 9, 9), 9u);
  EXPECT_EQ(std::memcmp(before.data(), g.Host(chain), before.size()), 0) << "a 51st entry";
}

TEST_F(MatrixChainTest, JointModesAndValuesAreBounded) {
  const u32 joint = Matrix(0, 1, 1, 1), vector = env.Alloc(16);
  const std::vector<u8> empty(g.Host(chain), g.Host(chain) + 23600);
  env.Call(AddressOf(guest::objects::routine::MatrixChainSetLastJoint), chain, joint, joint, 0u, vector, vector);
  EXPECT_EQ(std::memcmp(empty.data(), g.Host(chain), empty.size()), 0) << "no entry: nothing is written";

  env.Call(AddressOf(guest::objects::routine::MatrixChainAddEntry), chain, Matrix(0, 0, 0, 0), 1u);
  env.Call(AddressOf(guest::objects::routine::MatrixChainAddEntry), chain, Matrix(0, 0, 0, 0), 2u);
  // Each pair is the mode passed in and the value stored: 0 becomes 2, 1 stays 1, and the
  // out-of-range 7 becomes 0. Only the last entry receives it, so entry 0 still reads 0 after the
  // loop.
  for (const auto& [mode, stored] : {std::pair{0u, 2u}, {1u, 1u}, {7u, 0u}}) {
    env.Call(AddressOf(guest::objects::routine::MatrixChainSetLastJoint), chain, joint, joint, mode, vector, vector);
    EXPECT_EQ(g.Read<u32>(C::Entry(chain, 1) + C::kJointMode), stored) << mode;
  }
  EXPECT_EQ(g.Read<u32>(C::Entry(chain, 0) + C::kJointMode), 0u);
  EXPECT_EQ(At(C::Entry(chain, 1) + C::kJointB + 48), 1.0f);

  // Both inputs hold 60 values, more than the chain has entries. Fifty of them sum to 50 x 1.0 =
  // 50 and 50 x 0.5 = 25. Entry 49 is written although only two entries were added, so the count
  // does not limit this routine.
  const u32 a = env.Alloc(4 * 60), b = env.Alloc(4 * 60);
  for (u32 k = 0; k < 60; ++k) {
    g.Write<float>(a + 4 * k, 1.0f);
    g.Write<float>(b + 4 * k, 0.5f);
  }
  g.Write<float>(chain + C::kChainPoint, 42.0f);
  env.Call(AddressOf(guest::objects::routine::MatrixChainSetEntryValues), chain, a, b, 60);
  EXPECT_EQ(At(chain + C::kFirstSum), 50.0f) << "n is capped at 50";
  EXPECT_EQ(At(chain + C::kSecondSum), 25.0f);
  EXPECT_EQ(At(chain + C::kChainPoint), 42.0f);
  EXPECT_EQ(At(C::Entry(chain, 49) + C::kSecondValue), 0.5f);
  env.Call(AddressOf(guest::objects::routine::MatrixChainSetEntryValues), chain, a, b, -1);
  EXPECT_EQ(At(chain + C::kFirstSum), 0.0f) << "n below 1 only resets the sums";
}

TEST_F(MatrixChainTest, BlendWeightsZeroBetweenAndOne) {
  std::memmove(g.Host(chain + C::kBaseMatrix), g.Host(Matrix(0, 0, 0, 0)), 64);
  env.Call(AddressOf(guest::objects::routine::MatrixChainAddEntry), chain, Matrix(0, 1, 0, 0), 0x04000003u);  // pose 3
  env.Call(AddressOf(guest::objects::routine::MatrixChainAddEntry), chain, Matrix(0, 1, 2, 0), 5u);
  // Pose and output are both arrays of 64-byte slots, picked by the low part of an entry's index
  // word: 0x04000003 selects slot 3, whatever the high bits hold. Eight slots cover the slots used
  // here, 3 and 5.
  const u32 pose = env.Alloc(64 * 8), out = env.Alloc(64 * 8);
  // Pose 3 turns by 90 degrees about z.
  const float h = std::sqrt(0.5f);
  // The quaternion sits at +16 of a slot as x, y, z, w. Its z and w are the sine and cosine of
  // half the angle, so two values of sqrt(0.5) mean a turn of 90 degrees.
  const float quat[4] = {0, 0, h, h};
  for (u32 i = 0; i < 4; ++i) g.Write<float>(pose + 64 * 3 + 16 + 4 * i, quat[i]);
  g.Write<float>(pose + 64 * 5 + 28, 1.0f);  // pose 5: no turn

  env.Call(AddressOf(guest::objects::routine::MatrixChainBlendToPose), chain, pose, out, 0.0f);
  for (u32 i = 0; i < 64 * 8; i += 4) ASSERT_EQ(g.Read<u32>(out + i), 0u) << "weight 0 writes nothing";

  env.Call(AddressOf(guest::objects::routine::MatrixChainBlendToPose), chain, pose, out, 1.0f);
  EXPECT_EQ(std::memcmp(g.Host(out + 64 * 3), g.Host(C::Entry(chain, 0)), 64), 0) << "at one: copied unchanged";
  EXPECT_EQ(std::memcmp(g.Host(out + 64 * 5), g.Host(C::Entry(chain, 1)), 64), 0);
  EXPECT_EQ(At(out + 64 * 3), 1.0f) << "not turned";

  // Entry 1 lies at (0, 2, 0) relative to entry 0. The turned parent's second row is about (0.707,
  // 0.707), so entry 1 moves to x = 1 + 2 x 0.707 = 2.414 and y = 1.414. Full weight is tested
  // before this because the chain's own matrices change here.
  env.Call(AddressOf(guest::objects::routine::MatrixChainBlendToPose), chain, pose, out, 0.5f);
  // Entry 0 turns halfway to pose 3 (45 degrees, in the math library's row
  // convention); entry 1, relative to it, moves with its parent.
  EXPECT_NEAR(At(out + 64 * 3), std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(At(out + 64 * 3, 1), -std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(At(out + 64 * 3 + 48), 1.0f, 1e-6) << "translation kept";
  EXPECT_NEAR(At(out + 64 * 5 + 48), 1.0f + 2 * std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(At(out + 64 * 5 + 48, 1), 2 * std::sqrt(0.5f), 1e-5);
  EXPECT_EQ(std::memcmp(g.Host(out + 64 * 5), g.Host(C::Entry(chain, 1)), 64), 0) << "the world matrix is recomputed";

  g.Write<u32>(C::Entry(chain, 1) + C::kIndexWord, 0x08000003u);  // the same pose slot as entry 0
  env.Call(AddressOf(guest::objects::routine::MatrixChainBlendToPose), chain, pose, out, 1.0f);
  EXPECT_EQ(std::memcmp(g.Host(out + 64 * 3), g.Host(C::Entry(chain, 1)), 64), 0) << "the later entry wins";
}

TEST_F(MatrixChainTest, AxisDistanceAndShares) {
  env.Call(AddressOf(guest::objects::routine::MatrixChainAddEntry), chain, Matrix(0, 1, 0, 0), 0u);
  const u32 e = C::Entry(chain, 0);
  g.Write<float>(e + C::kAxis, 1.0f);  // along x
  g.Write<float>(chain + C::kChainPoint, 7.0f);
  g.Write<float>(chain + C::kChainPoint + 4, 3.0f);
  // The entry stands at (1, 0, 0) with its axis along x, so the offset to the point is (6, 3, -4).
  // Dropping the part along the axis leaves (3, -4), whose length is 5.
  g.Write<float>(chain + C::kChainPoint + 8, -4.0f);
  g.Write<float>(e + C::kSecondValue, 1.0f);
  g.Write<float>(e + C::kCleared, 9.0f);
  g.Write<float>(chain + C::kDistanceTotal, 0.5f);
  env.Call(AddressOf(guest::objects::routine::MatrixChainMeasureAxisDistance), chain, 0u);
  EXPECT_EQ(At(e + C::kCleared), 0.0f);
  EXPECT_EQ(At(e + C::kAxisDistance), 0.0f) << "the gate is K0";
  EXPECT_EQ(At(chain + C::kDistanceTotal), 0.5f);
  // Opening the gate lets the distance be stored and added to the running total, 0.5 + 5 = 5.5.
  // With the gate closed the call had still reset the cleared field.
  g.Write<float>(chain + C::kDistanceGate, 1.0f);
  env.Call(AddressOf(guest::objects::routine::MatrixChainMeasureAxisDistance), chain, 0u);
  EXPECT_EQ(At(e + C::kAxisDistance), 5.0f);
  EXPECT_EQ(At(chain + C::kDistanceTotal), 5.5f);

  g.Write<float>(chain + C::kFirstSum, 4.0f);
  g.Write<float>(chain + C::kSecondSum, 2.0f);
  g.Write<float>(chain + C::kShareFactors, 3.0f);
  g.Write<float>(chain + C::kShareFactors + 4, 0.25f);
  g.Write<float>(chain + C::kShareFactors + 8, 0.75f);
  g.Write<float>(e + C::kFirstValue, 1.0f);
  g.Write<float>(e + C::kShareWeight, 2.0f);
  g.Write<float>(e + C::kSecondShareWeight, 8.0f);
  g.Write<float>(e + C::kShareInput, 0.0f);
  g.Write<float>(e + C::kSecondShareInput, 3.0f);
  // A zero first input selects the second formula: 1 / 2 x 8 = 4, and 4 x 3 = 12. The result
  // replaces the second input and is added to the total.
  env.Call(AddressOf(guest::objects::routine::MatrixChainComputeShare), chain, 0u);
  EXPECT_EQ(At(e + C::kSecondShareInput), 3.0f * ((1.0f / 2.0f) * 1.0f * 8.0f)) << "x at K0: the second formula";
  EXPECT_EQ(At(chain + C::kShareTotal), 12.0f);
  g.Write<float>(e + C::kShareInput, 5.0f);
  env.Call(AddressOf(guest::objects::routine::MatrixChainComputeShare), chain, 0u);
  EXPECT_EQ(At(chain + C::kShareTotal), 12.0f) << "both inputs positive: nothing";
  // The second input still holds 12 from the first call, so it must be zeroed before the first
  // formula can run: 1 / 4 x 3 x 2 x 5 = 7.5.
  g.Write<float>(e + C::kSecondShareInput, 0.0f);
  env.Call(AddressOf(guest::objects::routine::MatrixChainComputeShare), chain, 0u);
  EXPECT_EQ(At(e + C::kShareInput), (1.0f / 4.0f) * 3.0f * 2.0f * 5.0f);
  EXPECT_EQ(At(chain + C::kShareTotal), 12.0f + 7.5f);
}

}  // namespace
}  // namespace corvale::guest::objects
