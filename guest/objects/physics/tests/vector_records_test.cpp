/*
 * Exercises guest routines that work on vector records: support polygons, triangle lists, sample
 * accumulators, packed vectors, local frames and coefficient tables. Adding to an accumulator sums
 * up to 32 samples, finishing normalises the first sum and averages the others, and the facing
 * query compares the first sum's dot with a direction against a threshold. Several tests also
 * check which floating-point mode a routine leaves behind: scalar steps with a denormal operand or
 * result must give the unflushed answer, while normal values must not cause a switch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "guest/objects/physics/tests/physics_fixture.h"
#include "guest/objects/physics/vector_accumulator.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects::physics {
namespace {

using testing::Dot3;
using testing::V4;

class VectorRecordsTest : public testing::PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    // Spread patterns: x, y, z of the vector into every lane.
    for (u32 k = 0; k < 3; ++k) {
      // A pattern repeats the four byte indices of one source lane: for k = 1 it is 4, 5, 6, 7
      // four times over, which picks y for all four lanes.
      for (u32 b = 0; b < 16; ++b) {
        env.PutTitle<u8>(title::kTransformSpread[k] + b, static_cast<u8>(4 * k + b % 4));
        env.PutTitle<u8>(title::kRotateSpread[k] + b, static_cast<u8>(4 * k + b % 4));
      }
    }
  }
  u32 Filled(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0xEE, size);
    return at;
  }
  std::array<V4, 4> NextMatrix() { return {NextVec(), NextVec(), NextVec(), NextVec()}; }
  void ExpectVec(u32 at, const V4& expected, const char* what) {
    for (u32 lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(Bits(at + 4 * lane), BitsOf(expected[lane])) << what << " lane " << lane;
    }
  }
};

TEST_F(VectorRecordsTest, SetPolygonAndTransform) {
  const u32 record = Filled(sizeof(world::collision::ShapeRecord)), vertices = env.Alloc(16 * 70), indices = env.Alloc(70);
  for (u32 i = 0; i < 70; ++i) {
    PutVec(vertices + 16 * i, NextVec());
    // The index bytes run from 200 to 249, above 127, so widening them with a sign would show: 200
    // must be read back as 200 and not as 0xFFFFFFC8.
    g.Write<u8>(indices + i, static_cast<u8>(200 + i % 50));
  }
  // 70 vertices and 70 indices are cut to the 64 the record holds.
  const u32 after = Filled(64);
  env.Call(AddressOf(guest::objects::routine::SupportRecordSetPolygon), record, 70u, vertices, 70u, indices, 0x1234u);
  EXPECT_EQ(g.Read<u32>(record + 1360), 64u);
  EXPECT_EQ(g.Read<u32>(record + 1356), 64u);
  EXPECT_EQ(g.Read<u32>(record + 1352), 3u);
  EXPECT_EQ(g.Read<u32>(record + 1348), 0x1234u);
  // The 64 vertices of 16 bytes fill the first 1024 bytes and the 64 widened indices the next 256,
  // which makes +1280 the first word past the indices.
  EXPECT_EQ(std::memcmp(g.Host(record), g.Host(vertices), 1024), 0);
  for (u32 i = 0; i < 64; ++i) EXPECT_EQ(g.Read<u32>(record + 1024 + 4 * i), 200 + i % 50);
  EXPECT_EQ(Bits(record + 1280), 0xEEEEEEEEu);
  EXPECT_EQ(Bits(after), 0xEEEEEEEEu);

  // A small polygon stores exactly its counts.
  const u32 small = Filled(sizeof(world::collision::ShapeRecord));
  env.Call(AddressOf(guest::objects::routine::SupportRecordSetPolygon), small, 3u, vertices, 2u, indices, 7u);
  EXPECT_EQ(g.Read<u32>(small + 1360), 3u);
  EXPECT_EQ(g.Read<u32>(small + 1356), 2u);
  // Three vertices end at +48 and two indices end 8 bytes into the index area; the words right
  // after them keep the filling.
  EXPECT_EQ(Bits(small + 48), 0xEEEEEEEEu);
  EXPECT_EQ(Bits(small + 1024 + 8), 0xEEEEEEEEu);

  const auto m = NextMatrix();
  const u32 matrix = Matrix(m);
  std::vector<V4> before(3);
  for (u32 i = 0; i < 3; ++i) before[i] = ReadVec(small + 16 * i);
  // The vertices are transformed in place, so they are read beforehand. SupportRecordSetPolygon
  // left kind 3 in the record, which is transformed, unlike the kind 4 set later on.
  env.Call(AddressOf(guest::objects::routine::SupportRecordTransform), small, matrix);
  for (u32 i = 0; i < 3; ++i) {
    const V4& p = before[i];
    V4 expected;
    for (u32 lane = 0; lane < 4; ++lane) {
      // The position is the first term of the sum and the vertex's own w is not used; the order of
      // the terms settles the last bits.
      expected[lane] = ((m[3][lane] + m[0][lane] * p[0]) + m[1][lane] * p[1]) + m[2][lane] * p[2];
    }
    ExpectVec(small + 16 * i, expected, "vertex");
  }
  EXPECT_EQ(Bits(small + 48), 0xEEEEEEEEu);

  g.Write<u32>(small + 1352, 4);  // kind 4 stays as it is
  const V4 kept = ReadVec(small);
  env.Call(AddressOf(guest::objects::routine::SupportRecordTransform), small, matrix);
  EXPECT_EQ(ReadVec(small), kept);
}

TEST_F(VectorRecordsTest, FanTrianglesUntilTheListIsFull) {
  // The count is at +68 and the triangles start at +80, each three vertices of 16 bytes. The list
  // holds 256; room for one more lets the test see a write past the end.
  const u32 list = env.Alloc(80 + 48 * 257), fan = env.Alloc(16 * 5);
  for (u32 i = 0; i < 5; ++i) PutVec(fan + 16 * i, {float(i), float(10 + i), float(20 + i), float(30 + i)});
  g.Write<u32>(list + 68, 3);
  env.Call(AddressOf(guest::objects::routine::TriangleListAddFan), list, fan, 5u);
  EXPECT_EQ(g.Read<u32>(list + 68), 6u);
  // Each triangle takes the fan's first point and two neighbours, so n points give n - 2
  // triangles. Five points give three, placed in slots 3 to 5 because the count began at 3, and
  // two points give none.
  const u32 expected[3][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
  for (u32 t = 0; t < 3; ++t) {
    for (u32 v = 0; v < 3; ++v) {
      EXPECT_EQ(std::memcmp(g.Host(list + 80 + 48 * (3 + t) + 16 * v), g.Host(fan + 16 * expected[t][v]), 16), 0)
          << t << "," << v;
    }
  }
  env.Call(AddressOf(guest::objects::routine::TriangleListAddFan), list, fan, 2u);
  EXPECT_EQ(g.Read<u32>(list + 68), 6u);

  // One slot left: the first triangle fits, the rest are skipped.
  g.Write<u32>(list + 68, 255);
  g.Write<u32>(list + 80 + 48 * 256, 0xEEEEEEEE);
  env.Call(AddressOf(guest::objects::routine::TriangleListAddFan), list, fan, 5u);
  EXPECT_EQ(g.Read<u32>(list + 68), 256u);
  EXPECT_EQ(std::memcmp(g.Host(list + 80 + 48 * 255 + 16), g.Host(fan + 16), 32), 0);
  EXPECT_EQ(g.Read<u32>(list + 80 + 48 * 256), 0xEEEEEEEEu);
  env.Call(AddressOf(guest::objects::routine::TriangleListAddFan), list, fan, 5u);
  EXPECT_EQ(g.Read<u32>(list + 68), 256u);
}

TEST_F(VectorRecordsTest, AccumulatorSamplesAndFinish) {
  auto& normalize = env.FakeAt(AddressOf(guest::math::routine::Vec3Normalize), "normalize");
  // The sums are at +0, +16 and +32, the scalar at +52, the count at +56, the sample keys from +60
  // and the finished byte at +188. The 32 keys fill 128 bytes, so a 33rd key would land on the
  // finished byte.
  const u32 acc = env.Alloc(sizeof(VectorAccumulator));
  V4 sums[3] = {};
  float scalar = 0;
  for (u32 n = 0; n < 33; ++n) {
    const V4 a = NextVec(), b = NextVec(), c = NextVec();
    const float s = Next();
    env.Call(AddressOf(guest::objects::routine::VectorAccumulatorAdd), acc, Vec(a), Vec(b), Vec(c), s, 100 + n);
    if (n == 32) break;  // the 33rd is ignored
    for (u32 lane = 0; lane < 4; ++lane) {
      sums[0][lane] += a[lane];
      sums[1][lane] += b[lane];
      sums[2][lane] += c[lane];
    }
    scalar += s;
  }
  EXPECT_EQ(g.Read<u32>(acc + 56), 32u);
  for (u32 i = 0; i < 32; ++i) EXPECT_EQ(g.Read<u32>(acc + 60 + 4 * i), 100 + i);
  EXPECT_EQ(g.Read<u8>(acc + 188), 0u);
  for (u32 k = 0; k < 3; ++k) ExpectVec(acc + 16 * k, sums[k], "sum");
  EXPECT_EQ(BitsOf(g.Read<float>(acc + 52)), BitsOf(scalar));

  // A unit of 1.5 makes the factor 1.5 / 32 = 0.046875, where a built-in 1 would give 0.03125.
  env.PutTitle<float>(title::kUnit, 1.5f);
  env.Call(AddressOf(guest::objects::routine::VectorAccumulatorFinish), acc);
  ASSERT_EQ(normalize.calls().size(), 1u);
  EXPECT_EQ(normalize.calls()[0].r[0], acc);
  const float k = 1.5f / 32.0f;
  // The first sum is left to the normaliser, which is a fake here; the other two are scaled by the
  // factor.
  for (u32 j = 1; j < 3; ++j) {
    V4 scaled;
    for (u32 lane = 0; lane < 4; ++lane) scaled[lane] = sums[j][lane] * k;
    ExpectVec(acc + 16 * j, scaled, "average");
  }
  EXPECT_EQ(BitsOf(g.Read<float>(acc + 52)), BitsOf(scalar * k));
  EXPECT_EQ(g.Read<u8>(acc + 188), 1u);

  // One sample: the sums stay, the record is marked finished.
  const u32 one = env.Alloc(sizeof(VectorAccumulator));
  const V4 a = NextVec();
  // The title's unit is still 1.5, so scaling by it would turn 3.0 into 4.5, and the normaliser's
  // call count must stay at 1.
  env.Call(AddressOf(guest::objects::routine::VectorAccumulatorAdd), one, Vec(a), Vec(a), Vec(a), 3.0f, 1u);
  env.Call(AddressOf(guest::objects::routine::VectorAccumulatorFinish), one);
  EXPECT_EQ(normalize.calls().size(), 1u);
  ExpectVec(one + 16, a, "single sample");
  EXPECT_EQ(g.Read<float>(one + 52), 3.0f);
  EXPECT_EQ(g.Read<u8>(one + 188), 1u);
}

TEST_F(VectorRecordsTest, IsFacing) {
  // The stand-in normaliser turns any vector into the unit x axis.
  auto& normalize = env.FakeAt(AddressOf(guest::math::routine::Vec3Normalize), "normalize").Does([](PPCContext& ctx, u8* base) {
    Guest g(ctx, base);
    g.Write<float>(ctx.r3.u32, 1.0f);
    g.Write<float>(ctx.r3.u32 + 4, 0.0f);
    g.Write<float>(ctx.r3.u32 + 8, 0.0f);
  });
  const u32 acc = env.Alloc(sizeof(VectorAccumulator));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::VectorAccumulatorIsFacing), acc, Vec({-1, 0, 0, 0})), 1u);  // empty
  // A negative count is treated like an empty accumulator: the answer is 1 and the normaliser is
  // not called.
  g.Write<s32>(acc + 56, -3);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::VectorAccumulatorIsFacing), acc, Vec({-1, 0, 0, 0})), 1u);
  EXPECT_TRUE(normalize.calls().empty());

  g.Write<s32>(acc + 56, 2);
  PutVec(acc, {0, 5, 0, 0});
  struct Case {
    u8 finished;
    V4 direction;
    u32 expected;
  };
  // The stored sum lies along y and the fake's result along x, so a direction on one of these axes
  // tells which vector was used. {0, 0.1, 0, 0} gives 5 * 0.1 = 0.5 with the stored sum but 0 with
  // the normalised one.
  const Case cases[] = {
      {0, {0.5f, 0, 0, 0}, 1},    // normalised to x: 0.5 > 0.375
      {0, {0.375f, 0, 0, 0}, 0},  // equal is not greater
      {1, {0, 0.1f, 0, 0}, 1},    // finished: the stored sum, 0.5 > 0.375
      {1, {0.5f, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    g.Write<u8>(acc + 188, c.finished);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::VectorAccumulatorIsFacing), acc, Vec(c.direction)), c.expected);
  }
  EXPECT_EQ(ReadVec(acc), (V4{0, 5, 0, 0}));  // asking leaves the sum alone
}

// The accumulator's scalar sum and the facing comparison stay in the vector
// mode around them; a denormal operand or result still gets the scalar
// mode's answer, whether or not the vector unit flushes, and is the only
// thing that switches to the scalar mode.
TEST_F(VectorRecordsTest, ScalarStepsInTheVectorStretchKeepDenormals) {
  const float p126 = std::ldexp(1.0f, -126), p127 = std::ldexp(1.0f, -127);
  // The flush bits expected after a call: set when the vector unit flushes and the values were
  // normal, clear otherwise.
  const auto flushing = [&](bool denormal) { return g.ctx.vscr_nj != 0 && !denormal ? kDenormalFlushBits : 0u; };
  struct SumCase {
    const char* what;
    float sum, scalar, expected;
    bool denormal;
  };
  // 2^-126 + 2^-127 has a denormal operand but a normal result, while 1.5 * 2^-126 - 2^-126 has
  // normal operands and the denormal result 2^-127.
  const SumCase sums[] = {
      {"a denormal sample", p126, p127, 1.5f * p126, true},
      {"a denormal sum", 1.5f * p126, -p126, p127, true},
      {"normal values", 1.5f, 2.25f, 3.75f, false},
  };
  for (const u8 nj : {u8{0}, u8{1}}) {
    g.ctx.vscr_nj = nj;
    for (const SumCase& c : sums) {
      SCOPED_TRACE(::testing::Message() << c.what << ", vscr_nj " << int{nj});
      const u32 acc = env.Alloc(sizeof(VectorAccumulator)), zero = Vec({0, 0, 0, 0});
      std::memset(g.Host(acc), 0, sizeof(VectorAccumulator));
      g.Write<float>(acc + 52, c.sum);
      EnterVectorFloatMode(g.ctx);
      g.CallBodyInEitherMode<&VectorAccumulatorAdd>(guest::objects::routine::VectorAccumulatorAdd, acc, zero, zero,
                                                     zero, c.scalar, 1u);
      EXPECT_EQ(Bits(acc + 52), BitsOf(c.expected));
      EXPECT_EQ(g.ctx.fpscr & kDenormalFlushBits, flushing(c.denormal));
    }
    // +0 against a negative denormal threshold: greater in the scalar mode,
    // not where the threshold is taken as -0. A normal threshold is compared
    // where the normalising and the dot product left the mode.
    struct FacingCase {
      const char* what;
      float threshold;
      bool denormal;  // and so the answer is the scalar mode's 1
    };
    for (const FacingCase& c : {FacingCase{"a denormal threshold", -p127, true}, FacingCase{"a normal one", 0.375f, false}}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", vscr_nj " << int{nj});
      env.PutTitle<float>(guest::core::title::kFacingThreshold, c.threshold);
      const u32 acc = env.Alloc(sizeof(VectorAccumulator));
      std::memset(g.Host(acc), 0, sizeof(VectorAccumulator));
      PutVec(acc, {1, 0, 0, 0});
      g.Write<s32>(acc + 56, 1);
      // The finished byte makes the query use the stored sum directly. {1, 0, 0} against {0, 1, 0}
      // gives +0, which is greater than -2^-127 but not greater than -0 or 0.375.
      g.Write<u8>(acc + 188, 1);
      EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::VectorAccumulatorIsFacing), acc, Vec({0, 1, 0, 0})),
                c.denormal ? 1u : 0u);
      EXPECT_EQ(g.ctx.fpscr & kDenormalFlushBits, flushing(c.denormal));
    }
    env.PutTitle<float>(guest::core::title::kFacingThreshold, 0.375f);
  }
  g.ctx.vscr_nj = 1;
}

// While the library's normalising is bound, an unfinished sum is normalised
// in registers: the answers are those of the call through its address, in
// both modes, for sums of any length (zero among them) near the threshold,
// and with a denormal zero constant; the accumulator is left as it was.
TEST_F(VectorRecordsTest, FacingNormalisesInRegistersAsTheCallWould) {
  const u32 normalize = AddressOf(guest::math::routine::Vec3Normalize);
  // The linked body is fetched before the fake takes over the address, since the fake has to run
  // it later.
  PPCFunc* const body = env.LinkedBody(normalize);
  ASSERT_NE(body, nullptr);
  // {3, 4, 0, 2} carries a non-zero w, and {1e-20, 2e-20} has squares below the smallest normal
  // single. The sum along y with the direction {0.3, 0.4} gives 0.4, which lies between the two
  // thresholds.
  const V4 sums[] = {{0, 5, 0, 0}, {3, 4, 0, 2}, {0, 0, 0, 0}, {1e-20f, 2e-20f, 0, 0}, {0.6f, 0.8f, 0, 0}};
  const V4 directions[] = {{0, 1, 0, 0}, {0.3f, 0.4f, 0, 0}, {0.6f, 0.8f, 0, 0}, {-1, 0, 0, 0}};
  struct Question {
    float zero, threshold;
    u8 nj;
    V4 sum, direction;
  };
  std::vector<Question> questions;
  for (const float zero : {0.0f, std::ldexp(1.0f, -130)}) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      for (const float threshold : {0.375f, 0.9f}) {
        for (const V4& s : sums) {
          for (const V4& d : directions) questions.push_back({zero, threshold, nj, s, d});
        }
      }
    }
  }
  // Sets the inputs afresh for a question, so it meets the same state in both rounds. The count is
  // 2 and the cleared record is unfinished, which sends the query through normalising.
  const auto ask = [&](const Question& q) {
    env.PutTitle<float>(guest::core::title::kFloatZero, q.zero);
    env.PutTitle<float>(guest::core::title::kFacingThreshold, q.threshold);
    g.ctx.vscr_nj = q.nj;
    const u32 acc = env.Alloc(sizeof(VectorAccumulator));
    std::memset(g.Host(acc), 0, sizeof(VectorAccumulator));
    PutVec(acc, q.sum);
    g.Write<s32>(acc + 56, 2);
    const u32 direction = Vec(q.direction);
    EnterVectorFloatMode(g.ctx);
    const u32 answer = env.CallAt<u32>(AddressOf(guest::objects::routine::VectorAccumulatorIsFacing), acc, direction);
    EXPECT_EQ(ReadVec(acc), q.sum);
    return answer;
  };
  std::vector<u32> in_registers;
  // This round must be complete before FakeAt below rebinds the address. The second round then
  // calls through the fake, which runs the same body, and must give the same answers.
  for (const Question& q : questions) in_registers.push_back(ask(q));
  env.FakeAt(normalize).Does([body](PPCContext& c, u8* m) { body(c, m); });
  u32 facing = 0;
  for (size_t i = 0; i < questions.size(); ++i) {
    const Question& q = questions[i];
    SCOPED_TRACE(::testing::Message() << "zero " << q.zero << ", vscr_nj " << int{q.nj} << ", threshold " << q.threshold
                                      << ", sum " << q.sum[0] << " " << q.sum[1] << ", direction " << q.direction[0]
                                      << " " << q.direction[1]);
    EXPECT_EQ(in_registers[i], ask(q));
    facing += in_registers[i];
  }
  // There are 160 questions; more than 40 and fewer than 120 must be facing, so a constant answer
  // cannot pass.
  EXPECT_GT(facing, questions.size() / 4);
  EXPECT_LT(facing, questions.size() * 3 / 4);
  g.ctx.vscr_nj = 1;
}

// The finish runs in the vector mode the clustering leaves: its factor and
// its scaled scalar sum get the scalar mode's bits for a denormal unit or
// sum and for a denormal result, whether or not the vector unit flushes;
// normal values leave the mode where it was.
TEST_F(VectorRecordsTest, TheFinishScalesInEitherModeWithTheScalarModesBits) {
  const float p127 = std::ldexp(1.0f, -127), p130 = std::ldexp(1.0f, -130);
  struct Case {
    const char* what;
    float unit, sum, expected;
    bool denormal;
  };
  // With two samples the factor is unit / 2. The scalars are then 0.5 * 2^-130 = 2^-131, 2^-128 *
  // 1 = 2^-128 and 0.75 * 3 = 2.25.
  const Case cases[] = {
      {"a denormal sum and result", 1.0f, p130, std::ldexp(1.0f, -131), true},
      {"a denormal unit and factor", p127, 1.0f, std::ldexp(1.0f, -128), true},
      {"normal values", 1.5f, 3.0f, 2.25f, false},
  };
  for (const u8 nj : {u8{0}, u8{1}}) {
    g.ctx.vscr_nj = nj;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", vscr_nj " << int{nj});
      env.PutTitle<float>(title::kUnit, c.unit);
      const u32 acc = env.Alloc(sizeof(VectorAccumulator));
      std::memset(g.Host(acc), 0, sizeof(VectorAccumulator));
      PutVec(acc, {3, 0, 4, 0});
      // The count has to be above 1, because a single sample is finished without scaling.
      g.Write<s32>(acc + 56, 2);
      g.Write<float>(acc + 52, c.sum);
      EnterVectorFloatMode(g.ctx);
      env.Call(AddressOf(guest::objects::routine::VectorAccumulatorFinish), acc);
      EXPECT_EQ(Bits(acc + 52), BitsOf(c.expected));
      EXPECT_EQ(g.ctx.fpscr & kDenormalFlushBits, nj != 0 && !c.denormal ? kDenormalFlushBits : 0u);
    }
  }
  g.ctx.vscr_nj = 1;
}

TEST_F(VectorRecordsTest, UnpackVector11_11_10) {
  struct Case {
    u32 packed;
    float x, y, z;
  };
  // x is the top 11 bits, y the next 11 and z the low 10, as signed fields. The extremes set one
  // field at a time, so a bit leaking into a neighbour shows: 0x80000000 gives x = -1024 * 0.0625
  // = -64, and 0x00000200 gives z = -512 * 0.03125 = -16.
  const Case cases[] = {
      {0x80000000, -1024, 0, 0}, {0x7FE00000, 1023, 0, 0},  {0x00100000, 0, -1024, 0},
      {0x000FFC00, 0, 1023, 0},  {0x00000200, 0, 0, -512}, {0x000001FF, 0, 0, 511},
      {0xFFFFFFFF, -1, -1, -1},  {0x00000000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.packed);
    const u32 out = Filled(16), packed = env.Alloc(4);
    g.Write<u32>(packed, c.packed);
    env.Call(AddressOf(guest::objects::routine::UnpackVector11_11_10), out, packed);
    EXPECT_EQ(g.Read<float>(out), c.x * 0.0625f);
    EXPECT_EQ(g.Read<float>(out + 4), c.y * 0.0625f);
    EXPECT_EQ(g.Read<float>(out + 8), c.z * 0.03125f);
    EXPECT_EQ(Bits(out + 12), 0xEEEEEEEEu);
  }
}

TEST_F(VectorRecordsTest, ToLocalFrameAndRotation) {
  for (int n = 0; n < 8; ++n) {
    const auto t = NextMatrix();
    const V4 p0 = NextVec(), p1 = NextVec(), dir = NextVec();
    const u32 in = env.Alloc(64), out = Filled(64);
    PutVec(in, p0);
    PutVec(in + 16, p1);
    PutVec(in + 32, dir);
    g.Write<u32>(in + 48, 0xABCD0000 + n);
    env.Call(AddressOf(guest::objects::routine::ToLocalFrame), out, in, Matrix(t));
    const auto local = [&](const V4& v) { return V4{Dot3(t[0], v), Dot3(t[1], v), Dot3(t[2], v), 0}; };
    // Points lose the frame's position before the dots with its rows; the direction goes to the
    // dots unchanged. With unit rows and the position {3, 4, 5}, the point {4, 6, 8} becomes {1,
    // 2, 3}.
    const auto minus = [&](const V4& a) { return V4{a[0] - t[3][0], a[1] - t[3][1], a[2] - t[3][2], a[3] - t[3][3]}; };
    const V4 expected[3] = {local(minus(p0)), local(minus(p1)), local(dir)};
    for (u32 k = 0; k < 3; ++k) {
      for (u32 lane = 0; lane < 3; ++lane) EXPECT_EQ(Bits(out + 16 * k + 4 * lane), BitsOf(expected[k][lane]));
      EXPECT_EQ(Bits(out + 16 * k + 12), 0xEEEEEEEEu);
    }
    EXPECT_EQ(g.Read<u32>(out + 48), 0xABCD0000u + n);
  }

  const auto m = NextMatrix();
  const u32 record = env.Alloc(32 + 64 * 3);
  std::vector<V4> before;
  for (u32 i = 0; i < 2 + 16 * 3 / 4; ++i) before.push_back(NextVec());
  PutVec(record, before[0]);
  // The count covers two of the three entries, so the third must stay as it was.
  g.Write<s32>(record + 20, 2);
  for (u32 e = 0; e < 3; ++e) {
    // An entry is 64 bytes: a direction, two points and a vector that is not touched.
    for (u32 v = 0; v < 4; ++v) PutVec(record + 32 + 64 * e + 16 * v, before[1 + 4 * e + v]);
  }
  env.Call(AddressOf(guest::objects::routine::RotateRecordVectors), record, Matrix(m));
  const auto rotate = [&](const V4& v, bool point) {
    V4 r;
    for (u32 lane = 0; lane < 4; ++lane) {
      const float l = (m[0][lane] * v[0] + m[1][lane] * v[1]) + m[2][lane] * v[2];
      // A point adds the position to the finished rotation, whereas SupportRecordTransform begins
      // its sum with it, so the two can differ in the last bit.
      r[lane] = point ? m[3][lane] + l : l;
    }
    return r;
  };
  ExpectVec(record, rotate(before[0], false), "record direction");
  for (u32 e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    const u32 entry = record + 32 + 64 * e;
    const bool moved = e < 2;
    ExpectVec(entry, moved ? rotate(before[1 + 4 * e], false) : before[1 + 4 * e], "direction");
    ExpectVec(entry + 16, moved ? rotate(before[2 + 4 * e], true) : before[2 + 4 * e], "point");
    ExpectVec(entry + 32, moved ? rotate(before[3 + 4 * e], true) : before[3 + 4 * e], "point");
    ExpectVec(entry + 48, before[4 + 4 * e], "untouched");
  }
}

TEST_F(VectorRecordsTest, CoefficientTableModes) {
  env.PutTitle<float>(title::kUnit, 1.5f);
  env.PutTitle<float>(title::kNeutral, 0.25f);
  for (const u32 mode : {1u, 0u, 2u}) {
    SCOPED_TRACE(mode);
    const u32 table = Filled(192);
    env.Call(AddressOf(guest::objects::routine::CoefficientTableInit), table, mode);
    EXPECT_EQ(g.Read<float>(table), 1.5f);
    EXPECT_EQ(g.Read<float>(table + 4), 0.25f);
    EXPECT_EQ(g.Read<float>(table + 8), 0.25f);
    // The words from +12 to +152 number 36, a 6 by 6 block. Its diagonal repeats every 7 words or
    // 28 bytes, which gives +12, +40, +68, +96, +124 and +152 for modes 0 and 2. In mode 1 the
    // words 0, 1, 4 and 5 of the block are set instead.
    for (u32 offset = 12; offset < 156; offset += 4) {
      float expected = 0;
      if (mode == 1 && (offset == 12 || offset == 16 || offset == 28 || offset == 32)) expected = 6.0625f;  // the title constant at 0x82001C9C
      if (mode != 1 && (offset - 12) % 28 == 0) expected = 1.5f;
      EXPECT_EQ(g.Read<float>(table + offset), expected) << offset;
    }
    for (u32 offset : {156u, 160u, 164u}) EXPECT_EQ(g.Read<u32>(table + offset), 0xFFFFFFFFu);
    EXPECT_EQ(g.Read<float>(table + 168), 0.25f);
    for (u32 offset : {172u, 176u, 180u}) EXPECT_EQ(g.Read<u32>(table + offset), 0u);
    EXPECT_EQ(Bits(table + 184), 0xEEEEEEEEu);
  }
}

}  // namespace
}  // namespace corvale::guest::objects::physics
