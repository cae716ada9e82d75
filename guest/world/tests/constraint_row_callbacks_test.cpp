/*
 * Checks the numbers that a row's callbacks produce: the clamp on an impulse, and the relative
 * velocities and corrections of a pair of bodies. The fixture lays out rows and solver bodies in
 * guest memory field by field, and each test then calls the guest routine by address. Expected
 * values are computed here with the same float operations in the same order, because many
 * comparisons are exact to the bit.
 */
#include <random>
#include <vector>

#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"
#include "guest/world/tests/contact_solving_fixture.h"

namespace corvale::guest::world::testing {
namespace {

namespace routine = guest::world::routine;

constexpr float kZ = 0.25f;  // distinct from 0, so a literal zero shows

class RowCallbackTest : public ContactSolvingTest {
 protected:
  void SetUp() override {
    ContactSolvingTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kZ);
    // The title's cross-product controls, (y, z, x) and (z, x, y).
    const u32 yzx[4] = {1, 2, 0, 3}, zxy[4] = {2, 0, 1, 3};
    // Each control is sixteen byte indices, four per lane, and each lane names the source lane's
    // four bytes. For yzx, lane 0 takes source lane 1, so its bytes are 4, 5, 6, 7; lane 3 maps to
    // itself as 12 to 15.
    for (u32 lane = 0; lane < 4; ++lane) {
      for (u32 byte = 0; byte < 4; ++byte) {
        env.PutTitle<u8>(guest::core::title::kRotateYzx + 4 * lane + byte, u8(4 * yzx[lane] + byte));
        env.PutTitle<u8>(guest::core::title::kRotateZxy + 4 * lane + byte, u8(4 * zxy[lane] + byte));
      }
    }
  }
  u32 Row(s16 tag, float limit, u32 run = 0) {
    const u32 row = env.Alloc(sizeof(ConstraintRow));
    g.Write<s16>(row + offsetof(ConstraintRow, tag), tag);
    g.Write<float>(row + offsetof(ConstraintRow, limit), limit);
    g.Write<u32>(row + offsetof(ConstraintRow, run), run);
    return row;
  }
  float Clamp(u32 row, float x) { return env.Call<float>(AddressOf(routine::ClampJointImpulse), row, x); }
  // `count` consecutive rows whose result slots hold the values.
  u32 Run(const std::vector<float>& values) {
    const u32 run = env.Alloc(static_cast<u32>(sizeof(ConstraintRow) * values.size()));
    for (u32 i = 0; i < values.size(); ++i) {
      const u32 row = run + sizeof(ConstraintRow) * i;
      g.Write<float>(row + offsetof(ConstraintRow, own_result), values[i]);
      // The result field is a guest address rather than a value, so each row has to be pointed at
      // its own slot after the slot is placed.
      g.Write<u32>(row + offsetof(ConstraintRow, result), row + offsetof(ConstraintRow, own_result));
    }
    return run;
  }
  u32 Body(const V4& w, const V4& c1, const V4& c2, const V4& cw, u32 flags) {
    const u32 body = env.Alloc(sizeof(SolverBody));
    PutVec(body + offsetof(SolverBody, angular_velocity), w);
    PutVec(body + offsetof(SolverBody, correction), c1);
    PutVec(body + offsetof(SolverBody, correction_second), c2);
    PutVec(body + offsetof(SolverBody, correction_angular), cw);
    g.Write<u32>(body + offsetof(SolverBody, flags), flags);
    return body;
  }
};

TEST_F(RowCallbackTest, ClampFollowsEachTagsRule) {
  struct Case {
    s16 tag;
    float x, expected;
  };
  // L = 2, Z = 0.25; the bounds are met as written (<= and >=).
  const Case cases[] = {
      {-1, 5.0f, 5.0f},    {-1, -7.0f, -7.0f},  {-2, -2.0f, -2.0f}, {-2, -3.0f, -2.0f},  {-2, 3.0f, 2.0f},
      {-2, 1.0f, 1.0f},    {-3, kZ, kZ},        {-3, 0.0f, kZ},     {-3, 2.0f, 2.0f},    {-3, 5.0f, 2.0f},
      {-3, 1.0f, 1.0f},    {-4, -5.0f, -2.0f},  {-4, kZ, kZ},       {-4, 1.0f, kZ},      {-4, 0.0f, 0.0f},
      {-5, 0.0f, kZ},      {-5, kZ, kZ},        {-5, 1.0f, 1.0f},   {-6, 1.0f, kZ},      {-6, kZ, kZ},
      {-6, 0.0f, 0.0f},    {-7, 1.0f, 0.5f},    {-7, -1.0f, -0.5f}, {-7, 0.125f, 0.125f}, {-20000, 9.0f, 0.5f},
      {0, 1.0f, 0.5f},  // no rows: L * |Z|
  };
  // Tags of zero and below never add up the run. The run here holds 100, so a clamp that summed
  // one row would allow 2 * 100.25 = 200.5 where tags 0, -7 and -20000 expect a bound of 0.5.
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(Clamp(Row(c.tag, 2.0f, Run({100.0f})), c.x)), Bits(c.expected)) << c.tag << " " << c.x;
  }
}

TEST_F(RowCallbackTest, FrictionBoundFollowsTheNormalRowsImpulses) {
  // Two normal rows holding 3 and -5: the bound is L * |Z + 3 - 5|, summed in row order.
  const u32 row = Row(2, 2.0f, Run({3.0f, -5.0f, 1000.0f}));
  // The bound is 2 * |0.25 + 3 - 5| = 3.5. The third slot holds 1000 and lies past the tag's count
  // of 2, so reading one row too many would show at once.
  const float m = 2.0f * std::fabs((kZ + 3.0f) + -5.0f);
  EXPECT_EQ(Clamp(row, 10.0f), m);
  EXPECT_EQ(Clamp(row, -10.0f), -m);
  EXPECT_EQ(Clamp(row, 1.0f), 1.0f);
  // Rounding in f32 row order: (Z + 2^24) + 1 loses the 1 and the Z.
  const u32 order = Row(2, 1.0f, Run({16777216.0f, 1.0f}));
  // Adding the small terms first would give 1.25 + 2^24, which rounds to 16777218 instead of
  // 16777216, so this fails if the summing order changes.
  EXPECT_EQ(Clamp(order, 1e9f), (kZ + 16777216.0f) + 1.0f);
  // A run address of 0 sums nothing.
  EXPECT_EQ(Clamp(Row(3, 2.0f, 0), 10.0f), 2.0f * kZ);
  // At most 5,000 slots are summed.
  std::vector<float> many(5001, 1.0f);
  // The 1000 sits at index 5000, the first slot past the cap, while the tag asks for 32767 rows.
  // Summing it as well would give 6000.25 instead of 5000.25.
  many.back() = 1000.0f;
  EXPECT_EQ(Clamp(Row(0x7FFF, 1.0f, Run(many)), 1e9f), kZ + 5000.0f);
}

TEST_F(RowCallbackTest, VelocityCallbacksTakeTheDifferencesTheFlagsAllow) {
  std::mt19937 rng(146);
  std::uniform_real_distribution<float> d(-4.0f, 4.0f);
  const auto vec = [&](bool w) { return V4{d(rng), d(rng), d(rng), w ? d(rng) : 0.0f}; };
  const auto sub = [](const V4& a, const V4& b) { return V4{a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; };
  const auto add = [](const V4& a, const V4& b) { return V4{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; };
  const u32 out = env.Alloc(16);
  // The low five bits of the trial number choose the two flags of each body and whether B exists,
  // so trials 0 to 31 cover every combination once.
  for (int trial = 0; trial < 50; ++trial) {
    const V4 wa = vec(true), wb = vec(true), c1a = vec(true), c2a = vec(true), cwa = vec(false), c1b = vec(true),
             c2b = vec(true), cwb = vec(false), ra = vec(false), rb = vec(false);
    const u32 fa = (trial & 1 ? 0x2u : 0u) | (trial & 2 ? 0x8000u : 0u);
    const u32 fb = (trial & 4 ? 0x2u : 0u) | (trial & 8 ? 0x8000u : 0u);
    const bool has_b = (trial & 16) == 0;
    const u32 a = Body(wa, c1a, c2a, cwa, fa), b = has_b ? Body(wb, c1b, c2b, cwb, fb) : 0;
    const u32 la = Vec(ra), lb = Vec(rb);
    // The angular differences ignore the flags: the expected value depends only on whether B
    // exists.
    env.Call<void>(AddressOf(routine::RelativeAngularVelocity), a, b, la, lb, out);
    EXPECT_EQ(ReadVec(out), has_b ? sub(wa, wb) : wa) << trial;
    env.Call<void>(AddressOf(routine::RelativeAngularCorrection), a, b, la, lb, out);
    EXPECT_EQ(ReadVec(out), has_b ? sub(cwa, cwb) : cwa) << trial;
    // Point correction: w x r when the body rotates, its two linear terms when it moves.
    V4 expected{};
    // Flag 0x8000 adds nothing unless 0x2 is set too. The cross product goes in first, then the
    // two linear terms; regrouping them could change the last bit, and the lanes are compared by
    // their bits.
    if (fa & 0x2) expected = add(add((fa & 0x8000) ? Cross(cwa, ra) : V4{}, c1a), c2a);
    if (has_b && (fb & 0x2)) {
      if (fb & 0x8000) expected = sub(expected, Cross(cwb, rb));
      expected = sub(sub(expected, c1b), c2b);
    }
    env.Call<void>(AddressOf(routine::RelativePointCorrection), a, b, la, lb, out);
    const V4 got = ReadVec(out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Bits(got[i]), Bits(expected[i])) << trial << " lane " << i;
  }
}

}  // namespace
}  // namespace corvale::guest::world::testing
