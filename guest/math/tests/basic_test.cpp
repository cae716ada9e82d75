#include "guest/math/tests/math_test.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"

namespace corvale::guest::math::testing {
namespace {

using BasicTest = MathTest;
using ::testing::ElementsAre;

TEST_F(BasicTest, SinCosScalesTheAngleAndStoresSineBeforeCosine) {
  const u32 s = Scratch(4), c = Scratch(4);
  env.Call(AddressOf(guest::math::routine::SinCos), 30.0f, s, c);
  const double t = static_cast<double>(30.0f * kAngleFactor);
  EXPECT_EQ(F(s), static_cast<float>(std::sin(t)));
  EXPECT_EQ(F(c), static_cast<float>(std::cos(t)));

  // One float for both: the cosine, stored last, is what remains.
  env.Call(AddressOf(guest::math::routine::SinCos), 30.0f, s, s);
  EXPECT_EQ(F(s), static_cast<float>(std::cos(t)));
}

TEST_F(BasicTest, Vec3NormalizeReturnsTheLengthAndScalesXyz) {
  const u32 v = Vector(3, 4, 0, 2);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::math::routine::Vec3Normalize), v), 5.0f);
  EXPECT_NEAR(F(v), 0.6f, 1e-7f);
  EXPECT_NEAR(F(v + 4), 0.8f, 1e-7f);
  EXPECT_EQ(F(v + 8), 0.0f);
  // w times the refined reciprocal of one, which is one.
  EXPECT_EQ(F(v + 12), 2.0f);

  const u32 tiny = Vector(0, 0, 1e-3f, 7);
  EXPECT_NEAR(env.CallAt<float>(AddressOf(guest::math::routine::Vec3Normalize), tiny), 1e-3f, 1e-10f);
  EXPECT_NEAR(F(tiny + 8), 1.0f, 1e-6f);
}

TEST_F(BasicTest, NormalizeLeavesAZeroVectorAlone) {
  for (u32 routine_address : {AddressOf(guest::math::routine::Vec3Normalize), AddressOf(guest::math::routine::Vec4Normalize)}) {
    const u32 v = Vector(0, 0, 0, routine_address == AddressOf(guest::math::routine::Vec3Normalize) ? -3.0f : 0.0f);
    const Vec4 before = ReadVector(v);
    EXPECT_EQ(env.Call<float>(routine_address, v), 0.0f);
    EXPECT_EQ(ReadVector(v), before);
  }
  // The zero result is the title's zero constant.
  env.PutTitle<float>(guest::core::title::kFloatZero, -0.0f);
  EXPECT_EQ(Bits(env.CallAt<float>(AddressOf(guest::math::routine::Vec3Normalize), Vector(0, 0, 0))), 0x80000000u);
}

// The squared length is the vector unit's (flushed below the normal range when
// vscr_nj is set); the zero test and the root are the scalar unit's, which
// keeps denormals.
TEST_F(BasicTest, Vec3NormalizeTakesTheVectorSquaredLengthAndTheScalarRoot) {
  struct Case {
    u8 nj;
    float x, zero;
    bool zero_length;  // the vector is left alone and the zero constant comes back
  };
  const float denormal_zero = std::bit_cast<float>(1u);
  const float tiny = 1e-20f;  // its square is below the normal range
  for (const Case& c : {Case{0, tiny, 0.0f, false}, Case{1, tiny, 0.0f, true}, Case{1, 0.0f, denormal_zero, false},
                        Case{1, 0.0f, 0.0f, true}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{c.nj} << " x " << c.x);
    ctx.vscr_nj = c.nj;
    env.PutTitle<float>(guest::core::title::kFloatZero, c.zero);
    const u32 v = Vector(c.x, 0, 0, 2);
    const float length = env.Call<float>(AddressOf(guest::math::routine::Vec3Normalize), v);
    if (c.zero_length) {
      EXPECT_EQ(Bits(length), Bits(c.zero));
      EXPECT_EQ(ReadVector(v), (Vec4{c.x, 0, 0, 2}));
      continue;
    }
    const float square = static_cast<float>(double{c.x} * c.x);
    EXPECT_EQ(Bits(length), Bits(static_cast<float>(std::sqrt(double{square}))));
    if (c.x == 0.0f) {
      EXPECT_TRUE(std::isnan(F(v)));  // zero times the reciprocal of a zero length
    } else {
      EXPECT_NE(length, 0.0f);
    }
  }
}

TEST_F(BasicTest, Vec3NormalizeLetsNanThrough) {
  const u32 v = Vector(std::nanf(""), 1, 0);
  EXPECT_TRUE(std::isnan(env.CallAt<float>(AddressOf(guest::math::routine::Vec3Normalize), v)));
  EXPECT_TRUE(std::isnan(F(v + 4)));
}

TEST_F(BasicTest, Vec4NormalizeUsesAllFourElements) {
  const u32 v = Vector(0, 0, 0, 2);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::math::routine::Vec4Normalize), v), 2.0f);
  EXPECT_THAT(ReadVector(v), ElementsAre(0.0f, 0.0f, 0.0f, 1.0f));

  const u32 u = Vector(1, 1, 1, 1);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::math::routine::Vec4Normalize), u), 2.0f);
  EXPECT_THAT(ReadVector(u), VecNear(Vec4{0.5f, 0.5f, 0.5f, 0.5f}));
}

// Small integers keep every product and sum exact.
const std::initializer_list<Vec4> kA = {{1, 2, 3, 4}, {-1, 0, 2, 1}, {3, 1, -2, 0}, {5, -3, 1, 2}};
const std::initializer_list<Vec4> kB = {{2, 0, 1, 0}, {1, 3, 0, 0}, {0, -1, 4, 0}, {7, 8, 9, 1}};

TEST_F(BasicTest, Mat44MultiplyIsTheFullProduct) {
  const u32 out = Scratch(64);
  env.Call(AddressOf(guest::math::routine::Mat44Multiply), out, Matrix(kA), Matrix(kB));
  EXPECT_EQ(ReadVector(out), (Vec4{32, 35, 49, 4}));
  EXPECT_EQ(ReadVector(out + 16), (Vec4{5, 6, 16, 1}));
  EXPECT_EQ(ReadVector(out + 32), (Vec4{7, 5, -5, 0}));
  EXPECT_EQ(ReadVector(out + 48), (Vec4{21, 6, 27, 2}));

  const u32 copy = Scratch(64);
  const u32 b = Matrix(kB);
  env.Call(AddressOf(guest::math::routine::Mat44Multiply), copy, Identity(), b);
  for (u32 r = 0; r < 4; ++r) EXPECT_EQ(ReadVector(copy + 16 * r), ReadVector(b + 16 * r));

  // Into a itself: each term reads the row that the terms before it stored,
  // so I B is not B. Row 0 runs 1 b0 = (2, 0, 1, 0), then its y (0), z (1)
  // and w (0) take b1, b2, b3 in turn; the other rows start from 0.
  const u32 a = Identity();
  env.Call(AddressOf(guest::math::routine::Mat44Multiply), a, a, Matrix(kB));
  EXPECT_EQ(ReadVector(a), (Vec4{2, -1, 5, 0}));
  for (u32 r = 1; r < 4; ++r) EXPECT_EQ(ReadVector(a + 16 * r), (Vec4{0, 0, 0, 0}));
}

TEST_F(BasicTest, Mat44MultiplyAffineIgnoresColumnThreeOfA) {
  const u32 b = Matrix({{2, 0, 1, 0}, {1, 3, 0, 0}, {0, -1, 4, 0}, {7, 8, 9, 1}});
  const u32 a0 = Matrix({{1, 2, 3, 0}, {-1, 0, 2, 0}, {3, 1, -2, 0}, {5, -3, 1, 1}});
  const u32 a5 = Matrix({{1, 2, 3, 5}, {-1, 0, 2, 5}, {3, 1, -2, 5}, {5, -3, 1, 5}});
  const u32 out0 = Scratch(64);
  env.Call(AddressOf(guest::math::routine::Mat44MultiplyAffine), out0, a0, b);
  // Row 3 of B reaches output row 3 only.
  EXPECT_EQ(ReadVector(out0), (Vec4{4, 3, 13, 0}));
  EXPECT_EQ(ReadVector(out0 + 16), (Vec4{-2, -2, 7, 0}));
  EXPECT_EQ(ReadVector(out0 + 32), (Vec4{7, 5, -5, 0}));
  EXPECT_EQ(ReadVector(out0 + 48), (Vec4{14, -2, 18, 1}));

  // With out equal to A, and A's w elements changed, the result is the same.
  env.Call(AddressOf(guest::math::routine::Mat44MultiplyAffine), a5, a5, b);
  for (u32 r = 0; r < 4; ++r) EXPECT_EQ(ReadVector(a5 + 16 * r), ReadVector(out0 + 16 * r)) << "row " << r;
}

// Operands of normal size are multiplied with no mode to enter; one below
// 2^-51 takes steps with the vector mode's bits: where vscr_nj is set the
// denormal product 2^-70 * 2^-70 = 2^-140 is flushed to zero, where it is
// zero it is kept. Either way the control register is left as the caller had
// it, not switched to the vector mode.
TEST_F(BasicTest, Mat44MultiplyAffineFlushesAsTheVectorUnitAndLeavesTheRegisterAlone) {
  const float tiny = 0x1p-70f;
  const u32 b = Matrix({{tiny, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  const u32 tiny_a = Matrix({{tiny, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {2, 3, 4, 1}});
  const u32 normal_a = Matrix({{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {2, 3, 4, 1}});
  const u32 out = Scratch(64);
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    ctx.vscr_nj = nj;
    EnterScalarFloatMode(ctx);
    env.Call(AddressOf(guest::math::routine::Mat44MultiplyAffine), out, tiny_a, b);
    EXPECT_EQ(W(out), nj != 0 ? 0u : Bits(0x1p-140f));
    EXPECT_EQ(ReadVector(out + 48), (Vec4{2 * tiny, 3, 4, 1}));
    EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, 0u);
    EXPECT_EQ(_mm_getcsr() & kDenormalFlushBits, 0u);
    env.Call(AddressOf(guest::math::routine::Mat44MultiplyAffine), out, normal_a, b);
    EXPECT_EQ(F(out), 2 * tiny);
    EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, 0u);
    EXPECT_EQ(_mm_getcsr() & kDenormalFlushBits, 0u);
  }
}

// The operand check covers every row of both inputs: a lane of 2^-100 in any
// one row, whose product with 2^-40 in the other input is the denormal
// 2^-140, is flushed where vscr_nj is set, and so is a denormal in row 3 of B.
TEST_F(BasicTest, Mat44MultiplyAffineChecksEveryRowOfBothInputs) {
  ctx.vscr_nj = 1;
  const u32 out = Scratch(64);
  for (u32 row = 0; row < 8; ++row) {
    SCOPED_TRACE(::testing::Message() << (row < 4 ? "row of A " : "row of B ") << row % 4);
    Vec4 a[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Vec4 b[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    u32 out_row = 0;
    if (row < 4) {
      a[row] = {0x1p-100f, 0, 0, 0};  // times B's x of row 0
      b[0][0] = 0x1p-40f;
      out_row = row;
    } else {
      const u32 k = row - 4;
      // Row 3 of B is added, not multiplied: a denormal there, taken as zero.
      b[k] = {k == 3 ? 0x1p-140f : 0x1p-100f, 0, 0, k == 3 ? 1.0f : 0.0f};
      a[0] = {0, 0, 0, 0};
      if (k < 3) a[0][k] = 0x1p-40f;
      out_row = 0;
      if (k == 3) a[3] = {0, 0, 0, 1};
      if (k == 3) out_row = 3;
    }
    const u32 ma = Matrix({a[0], a[1], a[2], a[3]}), mb = Matrix({b[0], b[1], b[2], b[3]});
    EnterScalarFloatMode(ctx);
    env.Call(AddressOf(guest::math::routine::Mat44MultiplyAffine), out, ma, mb);
    if (row == 7) {
      EXPECT_EQ(W(out + 48), 0u) << "the denormal 2^-140 added, taken as zero";
    } else {
      EXPECT_EQ(W(out + 16 * out_row), 0u);
    }
  }
}

// Vec3Normalize called in the scalar mode gives the vector unit's bits
// without loading the control register: a status flag set in the register
// beforehand is still there after the call (a load of the image clears it).
// Called in the vector mode it gives the same bits.
TEST_F(BasicTest, Vec3NormalizeInTheScalarModeLoadsNothing) {
  constexpr u32 kDivideByZeroFlag = 0x4;
  ctx.vscr_nj = 1;
  for (const bool vector_mode : {false, true}) {
    SCOPED_TRACE(vector_mode ? "vector mode" : "scalar mode");
    const u32 v = Vector(3, 0, 4);
    if (vector_mode) {
      EnterVectorFloatMode(ctx);
    } else {
      EnterScalarFloatMode(ctx);
      _mm_setcsr(ctx.fpscr | kDivideByZeroFlag);
    }
    EXPECT_EQ(g.CallLeavingMode(guest::math::routine::Vec3Normalize, v), 5.0f);
    EXPECT_EQ(ReadVector(v), (Vec4{0.6f, 0, 0.8f, 0}));
    if (!vector_mode) {
      EXPECT_EQ(_mm_getcsr() & kDivideByZeroFlag, kDivideByZeroFlag);
    }
  }
  EnterScalarFloatMode(ctx);
  _mm_setcsr(ctx.fpscr);
}

// Vec3Normalize leaves the mode the caller had in force but for a vector in
// the scalar mode whose lanes flushing could change (here a squared 2^-64):
// its work is made in the vector mode's steps, in whose mode it returns. A
// call through the declaration is back in the scalar mode for its length.
TEST_F(BasicTest, Vec3NormalizeLeavesTheModeItFindsButForTheVectorModesSteps) {
  ctx.vscr_nj = 1;
  struct Case {
    bool vector_mode;
    Vec4 in;
    bool vector_mode_after;
  };
  const Case cases[] = {
      {false, {3, 0, 4, 0}, false},
      {false, {3.12f, 0, 0x1p-64f, 0.54f}, true},
      {true, {3, 0, 4, 0}, true},
      {true, {3.12f, 0, 0x1p-64f, 0.54f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.vector_mode ? "vector mode " : "scalar mode ") << c.in[2]);
    for (const bool declared : {false, true}) {
      if (c.vector_mode) {
        EnterVectorFloatMode(ctx);
      } else {
        EnterScalarFloatMode(ctx);
      }
      const u32 at = Vector(c.in[0], c.in[1], c.in[2], c.in[3]);
      if (declared) {
        g.Call(guest::math::routine::Vec3Normalize, at);
      } else {
        g.CallLeavingMode(guest::math::routine::Vec3Normalize, at);
      }
      const u32 wanted = c.vector_mode_after && !declared ? kDenormalFlushBits : 0u;
      EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, wanted) << declared;
      EXPECT_EQ(_mm_getcsr() & kDenormalFlushBits, wanted) << declared;
    }
  }
  EnterScalarFloatMode(ctx);
}

TEST_F(BasicTest, Mat33MultiplyMayWriteOverAnInput) {
  const u32 a = Matrix({{1, 2, 3, 1}, {-1, 0, 2, 0}, {3, 1, -2, 2}, {9, 9, 9, 9}});
  const u32 b = Matrix({{2, 0, 1, 1}, {1, 3, 0, 2}, {0, -1, 4, 3}, {5, 5, 5, 5}});
  env.Call(AddressOf(guest::math::routine::Mat33Multiply), a, a, b);
  // The w elements are the same sums over the inputs' w elements.
  EXPECT_EQ(ReadVector(a), (Vec4{4, 3, 13, 14}));
  EXPECT_EQ(ReadVector(a + 16), (Vec4{-2, -2, 7, 5}));
  EXPECT_EQ(ReadVector(a + 32), (Vec4{7, 5, -5, -1}));
  EXPECT_EQ(ReadVector(a + 48), (Vec4{9, 9, 9, 9}));
}

TEST_F(BasicTest, Vec4MulMat44TransformsARowVector) {
  const u32 m = Matrix(kB);
  const u32 out = Scratch(16);
  env.Call(AddressOf(guest::math::routine::Vec4MulMat44), m, Vector(0, 0, 0, 1), out);
  EXPECT_EQ(ReadVector(out), (Vec4{7, 8, 9, 1}));
  env.Call(AddressOf(guest::math::routine::Vec4MulMat44), m, Vector(1, 2, 3, 1), out);
  EXPECT_EQ(ReadVector(out), (Vec4{11, 11, 22, 1}));
}

TEST_F(BasicTest, ElementSplatsComeFromTheTitleControls) {
  // A control that splats element 1 in place of element 0 changes the first term.
  for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(SplatControlC[0] + i, static_cast<u8>(4 + i % 4));
  const u32 out = Scratch(16);
  env.Call(AddressOf(guest::math::routine::Vec4MulMat44), Matrix(kB), Vector(1, 2, 3, 1), out);
  EXPECT_EQ(ReadVector(out), (Vec4{13, 11, 23, 1}));
}

TEST_F(BasicTest, StaticIdentityRowsAreBuiltOnce) {
  const u32 out = Scratch(48);
  env.Call(AddressOf(guest::math::routine::GetStaticIdentityRows), out);
  EXPECT_THAT(ReadXyz(out), ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 16), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 32), ElementsAre(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(W(guest::math::title::kStaticIdentityGuard) & 1, 1u);

  env.PutTitle<float>(guest::core::title::kFloatOne, 2.0f);
  const u32 again = Scratch(48);
  env.Call(AddressOf(guest::math::routine::GetStaticIdentityRows), again);
  EXPECT_THAT(ReadXyz(again), ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(again + 32), ElementsAre(0.0f, 0.0f, 1.0f));
}

}  // namespace
}  // namespace corvale::guest::math::testing
