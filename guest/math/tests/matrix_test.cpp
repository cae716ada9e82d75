/*
 * Runs the guest's matrix routines and its quaternion product through env.Call and compares the
 * rows they leave in guest memory with values worked out by hand. Matrix and Vector place inputs
 * in guest memory, Scratch provides the output block, and rows are read back 16 bytes apart.
 * Vectors are rows here, so a matrix carries its translation in row 3. Some tests look for a
 * marker word in the output, which tells an element the routine left alone from one it wrote.
 */
#include "guest/math/tests/math_test.h"
#include "guest/console/routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using MatrixTest = MathTest;
using ::testing::ElementsAre;

using Mat = std::array<Vec4, 4>;

// Row-by-column product a * b on the host. The sums accumulate with +=, so out has to start at
// zero.
Mat Product(const Mat& a, const Mat& b) {
  Mat out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) out[i][j] += a[i][k] * b[k][j];
  return out;
}

class InverseTest : public MathTest {
 protected:
  Mat ReadMatrix(u32 m) { return {ReadVector(m), ReadVector(m + 16), ReadVector(m + 32), ReadVector(m + 48)}; }
};

TEST_F(InverseTest, Mat44InverseOfIdentityAndScale) {
  const u32 out = Scratch(64);
  env.Call(AddressOf(guest::math::routine::Mat44Inverse), out, Identity());
  EXPECT_EQ(ReadMatrix(out), (Mat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}));

  // Powers of two have exact reciprocals, which allows an exact comparison. Reusing out also shows
  // that the earlier identity is fully replaced.
  env.Call(AddressOf(guest::math::routine::Mat44Inverse), out, Matrix({{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {0, 0, 0, 1}}));
  EXPECT_EQ(ReadMatrix(out), (Mat{{{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.125f, 0}, {0, 0, 0, 1}}}));
}

TEST_F(InverseTest, Mat44InverseOfAGeneralMatrix) {
  const Mat m = {{{2, 1, 0, 1}, {0, 3, 1, 0}, {1, 0, 4, 2}, {0, 2, 1, 5}}};
  const u32 out = Scratch(64);
  env.Call(AddressOf(guest::math::routine::Mat44Inverse), out, Matrix({m[0], m[1], m[2], m[3]}));
  // The determinant of m is 122, so most elements of the inverse are not exact floats. Multiplying
  // back and allowing a tolerance avoids fixing their last bits.
  const Mat product = Product(m, ReadMatrix(out));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(product[i][j], i == j ? 1.0f : 0.0f, 1e-6f) << i << "," << j;
}

TEST_F(InverseTest, Mat44InverseOfASingularMatrixWritesOnlyColumnZero) {
  const u32 marker = 0x7F7F7F7F;
  const u32 out = Scratch(64, marker);
  // Row 1 is all zero, which makes the determinant zero. The routine is then expected to write
  // zeros to column 0 and leave the other twelve words alone.
  env.Call(AddressOf(guest::math::routine::Mat44Inverse), out, Matrix({{1, 2, 3, 4}, {0, 0, 0, 0}, {5, 6, 7, 8}, {1, 0, 1, 0}}));
  for (u32 r = 0; r < 4; ++r) {
    EXPECT_EQ(F(out + 16 * r), 0.0f) << "row " << r;
    for (u32 c = 1; c < 4; ++c) EXPECT_EQ(W(out + 16 * r + 4 * c), marker) << r << "," << c;
  }
}

// A quarter turn about z followed by a translation.
const std::initializer_list<Vec4> kRigid = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {3, -2, 5, 1}};

TEST_F(MatrixTest, RelativeTransformOfAFrameToItselfIsTheIdentity) {
  const u32 out = Scratch(64);
  // Each element is a dot product of a row of one frame with a row of the other: row 0 with itself
  // gives 1, row 0 with row 1 gives 0. The origins cancel before row 3 is formed.
  env.Call(AddressOf(guest::math::routine::Mat44RelativeTransform), out, Matrix(kRigid), Matrix(kRigid));
  EXPECT_THAT(ReadXyz(out), ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 16), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 32), ElementsAre(0.0f, 0.0f, 1.0f));
  EXPECT_THAT(ReadXyz(out + 48), ElementsAre(0.0f, 0.0f, 0.0f));
}

TEST_F(MatrixTest, RelativeTransformUndoesTheFrame) {
  // With B the identity, A's x, y and z come through.
  const u32 a = Matrix({{1, 2, 3, 9}, {4, 5, 6, 9}, {7, 8, 9, 9}, {10, 11, 12, 9}});
  const u32 out = Scratch(64);
  env.Call(AddressOf(guest::math::routine::Mat44RelativeTransform), out, a, Identity());
  for (u32 r = 0; r < 4; ++r) EXPECT_EQ(ReadXyz(out + 16 * r), ReadXyz(a + 16 * r));

  // A point at (1, 0, 0) of a frame placed by the rigid B, written over B.
  const u32 b = Matrix(kRigid);
  // The origin difference is (3, -1, 5) - (3, -2, 5) = (0, 1, 0). Its dot products with b's rows
  // (0, 1, 0), (-1, 0, 0) and (0, 0, 1) are 1, 0 and 0, the point expected below.
  const u32 world = Matrix({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {3, -1, 5, 1}});
  // Row 3 needs b's axes and b's origin, so the result is right only if b is read before the
  // output replaces it.
  env.Call(AddressOf(guest::math::routine::Mat44RelativeTransform), b, world, b);
  EXPECT_THAT(ReadXyz(b + 48), ElementsAre(1.0f, 0.0f, 0.0f));
}

// Each element is a vector-unit three-element dot product: every product
// rounded to single, then (p0 + p1) + p2, each sum rounded once; products and
// inputs below the normal range are flushed when vscr_nj is set. The scalar
// mode is back in force when the routine returns.
TEST_F(MatrixTest, RelativeTransformRoundsLikeTheVectorDotProductInTheVectorMode) {
  // A double holds the product of two floats exactly, so each cast to float is the single rounding
  // of that step. Summing in double without the inner casts would give other last bits.
  auto reference = [](const Vec4& a, const Vec4& b) {
    const double p0 = static_cast<float>(double{a[0]} * b[0]);
    const double p1 = static_cast<float>(double{a[1]} * b[1]);
    const double p2 = static_cast<float>(double{a[2]} * b[2]);
    return static_cast<float>(static_cast<float>(p0 + p1) + p2);
  };
  const Mat a = {{{0.1f, 0.7f, 1.3f, 0}, {-2.9f, 0.33f, 5.1f, 0}, {1e-20f, 0, 0, 0}, {7.5f, -1.25f, 0.6f, 0}}};
  const Mat b = {{{0.3f, -0.9f, 1.7f, 0}, {1e-20f, 0.11f, 2.3f, 0}, {4.4f, 0.01f, -0.77f, 0}, {0.5f, 0.25f, -3.0f, 0}}};
  // Row 3 is taken relative to b's origin first.
  Mat shifted = a;
  // The subtraction is done in single precision, since its rounding feeds the dot products that
  // are compared bit for bit.
  for (int k = 0; k < 3; ++k) shifted[3][k] = a[3][k] - b[3][k];
  bool differs_from_one_rounding = false;
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    ctx.vscr_nj = nj;
    const u32 out = Scratch(64);
    env.Call(AddressOf(guest::math::routine::Mat44RelativeTransform), out, Matrix({a[0], a[1], a[2], a[3]}), Matrix({b[0], b[1], b[2], b[3]}));
    for (u32 i = 0; i < 4; ++i) {
      for (u32 j = 0; j < 3; ++j) {
        float expected = reference(shifted[i], b[j]);
        // Row 2 against b's row 1: 1e-20 * 1e-20 is the only product, below the normal range.
        if (i == 2 && j == 1) {
          // The product 1e-40 lies under the smallest normal float, about 1.2e-38, but is still
          // representable as a denormal. If the host flushed it, both modes would expect zero and
          // the test could not tell them apart.
          ASSERT_NE(Bits(expected), 0u);
          if (nj) expected = 0.0f;
        }
        EXPECT_EQ(Bits(F(out + 16 * i + 4 * j)), Bits(expected)) << i << "," << j;
        // The same dot product carried in double and narrowed to single only once, at the
        // comparison.
        const double once = double{shifted[i][0]} * b[j][0] + double{shifted[i][1]} * b[j][1] +
                            double{shifted[i][2]} * b[j][2];
        differs_from_one_rounding |= Bits(static_cast<float>(once)) != Bits(expected);
      }
    }
    EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, 0u);
  }
  EXPECT_TRUE(differs_from_one_rounding);
}

TEST_F(MatrixTest, Mat33MultiplyTransposeMayWriteOverAnInput) {
  const u32 a = Matrix({{1, 2, 3, 5}, {0, 1, 0, 5}, {2, 0, 1, 5}, {8, 8, 8, 8}});
  const u32 b = Matrix({{1, 0, 0, 0}, {1, 1, 1, 0}, {0, 2, -1, 0}, {0, 0, 0, 0}});
  // Elements are dot products of a's rows with b's rows, not b's columns. Row 0 gives (1, 2, 3) .
  // (1, 1, 1) = 6 in column 1 and 4 - 3 = 1 in column 2. As the output is a itself, a whole row
  // must be read before its first element is replaced.
  env.Call(AddressOf(guest::math::routine::Mat33MultiplyTranspose), a, a, b);
  EXPECT_THAT(ReadXyz(a), ElementsAre(1.0f, 6.0f, 1.0f));
  EXPECT_THAT(ReadXyz(a + 16), ElementsAre(0.0f, 1.0f, 2.0f));
  EXPECT_THAT(ReadXyz(a + 32), ElementsAre(2.0f, 3.0f, -1.0f));
  EXPECT_THAT(ReadVector(a + 48), ElementsAre(8.0f, 8.0f, 8.0f, 8.0f));
}

TEST_F(MatrixTest, OrthonormalizeWorksFromRowTwoDown) {
  const u32 m = Matrix({{1, 0.1f, 0, 0}, {0.2f, 2, 0.1f, 0}, {0, 0, 3, 0}, {4, 5, 6, 1}});
  // Row 2 is only scaled, from (0, 0, 3) to (0, 0, 1). Row 1 then loses its z part and becomes
  // (0.2, 2, 0) / 2.01, about (0.0995, 0.995, 0), which is why the bound on its y is 0.99.
  env.Call(AddressOf(guest::math::routine::Mat33Orthonormalize), m);
  const Vec4 r0 = ReadVector(m), r1 = ReadVector(m + 16), r2 = ReadVector(m + 32);
  EXPECT_THAT(r2, XyzNear(Vec3{0, 0, 1}));
  auto dot = [](const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  EXPECT_NEAR(dot(r0, r0), 1.0f, 1e-6f);
  EXPECT_NEAR(dot(r1, r1), 1.0f, 1e-6f);
  EXPECT_NEAR(dot(r0, r1), 0.0f, 1e-6f);
  EXPECT_NEAR(dot(r0, r2), 0.0f, 1e-6f);
  EXPECT_NEAR(dot(r1, r2), 0.0f, 1e-6f);
  // Row 1 keeps its direction within the plane orthogonal to row 2.
  EXPECT_GT(r1[1], 0.99f);
  // Row 3 is outside the 3x3 part and keeps its translation and w.
  EXPECT_THAT(ReadVector(m + 48), ElementsAre(4.0f, 5.0f, 6.0f, 1.0f));

  const u32 rotation = Matrix(kRigid);
  env.Call(AddressOf(guest::math::routine::Mat33Orthonormalize), rotation);
  EXPECT_THAT(ReadXyz(rotation), XyzNear(Vec3{0, 1, 0}));
  EXPECT_THAT(ReadXyz(rotation + 16), XyzNear(Vec3{-1, 0, 0}));

  // A row that becomes zero stays zero.
  const u32 flat = Matrix({{1, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  // Row 1 is (0, 0, 2), wholly along row 2, so removing that component leaves nothing to
  // normalize. Dividing by its zero length would give NaN instead of the expected zeros.
  env.Call(AddressOf(guest::math::routine::Mat33Orthonormalize), flat);
  EXPECT_THAT(ReadXyz(flat + 16), ElementsAre(0.0f, 0.0f, 0.0f));
}

TEST_F(MatrixTest, Mat33FromAxisAngleWritesOnlyTheRotation) {
  const u32 marker = 0x7F7F7F7F;
  const u32 out = Scratch(64, marker);
  // At angle zero the rotation is the identity whatever the axis, so exact values can be expected.
  env.Call(AddressOf(guest::math::routine::Mat33FromAxisAngle), out, Vector(0.6f, 0.8f, 0), 0.0f);
  EXPECT_THAT(ReadXyz(out), ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 16), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 32), ElementsAre(0.0f, 0.0f, 1.0f));
  // The w of each rotation row and all of row 3 must still hold the marker.
  for (u32 r = 0; r < 3; ++r) EXPECT_EQ(W(out + 16 * r + 12), marker);
  for (u32 k = 0; k < 16; k += 4) EXPECT_EQ(W(out + 48 + k), marker);

  // About +z by the angle whose sine is 1 and cosine 0: +x turns to +y.
  env.FakeAt(AddressOf(guest::console::routine::Sine)).ReturnsFloat(1.0);
  // The fakes fix sine and cosine, so the 90 passed below does not set the result. A computed
  // cosine of a rounded quarter turn would be a tiny nonzero number, and the exact comparison
  // would fail.
  env.FakeAt(AddressOf(guest::console::routine::Cosine)).ReturnsFloat(0.0);
  env.Call(AddressOf(guest::math::routine::Mat33FromAxisAngle), out, Vector(0, 0, 1), 90.0f);
  EXPECT_THAT(ReadXyz(out), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 16), ElementsAre(-1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 32), ElementsAre(0.0f, 0.0f, 1.0f));
}

TEST_F(MatrixTest, Mat33FromAxisAngleIsARotationAboutTheAxis) {
  const u32 out = Scratch(64);
  const u32 axis = Vector(0.48f, 0.6f, 0.64f);  // unit length
  env.Call(AddressOf(guest::math::routine::Mat33FromAxisAngle), out, axis, 40.0f);
  // The axis is fixed: axis * M = axis.
  const Vec4 r0 = ReadVector(out), r1 = ReadVector(out + 16), r2 = ReadVector(out + 32);
  // Element j of axis * M is the axis dotted with column j, because vectors multiply from the
  // left.
  for (int j = 0; j < 3; ++j) {
    const float image = 0.48f * r0[j] + 0.6f * r1[j] + 0.64f * r2[j];
    EXPECT_NEAR(image, F(axis + 4 * j), 1e-6f);
  }
  // The trace is 1 + 2 cos(angle).
  EXPECT_NEAR(r0[0] + r1[1] + r2[2], 1.0f + 2.0f * std::cos(40.0f * kAngleFactor), 1e-6f);
}

TEST_F(MatrixTest, QuatMultiplyComposesRotations) {
  const u32 out = Scratch(16);
  const Vec4 q = {0.5f, -0.5f, 0.5f, 0.5f};
  env.Call(AddressOf(guest::math::routine::QuatMultiply), out, Vector(0, 0, 0, 1), Vector(q));
  EXPECT_EQ(ReadVector(out), q);
  env.Call(AddressOf(guest::math::routine::QuatMultiply), out, Vector(q), Vector(0, 0, 0, 1));
  EXPECT_EQ(ReadVector(out), q);
  // (out, i, j) is j i = -k.
  env.Call(AddressOf(guest::math::routine::QuatMultiply), out, Vector(1, 0, 0, 0), Vector(0, 1, 0, 0));
  EXPECT_EQ(ReadVector(out), (Vec4{0, 0, -1, 0}));
  // out may be an input.
  const u32 a = Vector(0, 1, 0, 0);
  // The same two units in the opposite order: i j = k, so the sign is the reverse of the result
  // above. This pins the operand order while the output overwrites the first input.
  env.Call(AddressOf(guest::math::routine::QuatMultiply), a, a, Vector(1, 0, 0, 0));
  EXPECT_EQ(ReadVector(a), (Vec4{0, 0, 1, 0}));
}

}  // namespace
}  // namespace corvale::guest::math::testing

namespace corvale::guest::math::testing {
namespace {

class AffineInverseTest : public InverseTest {
 protected:
  // Inverts into a fresh block and returns a host copy. The w of rows 0-2 is whatever Scratch put
  // there, so callers must not rely on it.
  Mat Inverse(std::initializer_list<Vec4> rows) {
    const u32 out = Scratch(64);
    env.Call(AddressOf(guest::math::routine::Mat44InverseAffine), out, Matrix(rows));
    return ReadMatrix(out);
  }
};

MATCHER_P(RowsNear, expected, "") {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) {
      // Written as a negated <= so that a NaN, for which every ordered comparison is false, counts
      // as a mismatch.
      if (!(std::fabs(arg[i][j] - expected[i][j]) <= 1e-6f)) {
        *result_listener << "element " << i << "," << j << " is " << arg[i][j];
        return false;
      }
    }
  return true;
}

TEST_F(AffineInverseTest, InvertsRotationScaleAndTranslation) {
  EXPECT_THAT(Inverse({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
              RowsNear(Mat{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}));
  EXPECT_THAT(Inverse({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}),
              RowsNear(Mat{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, -2, -3}}}));
  // The new translation is the negated old one times the inverted 3x3 part: -2 * 0.5 = -1.
  EXPECT_THAT(Inverse({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {2, 0, 0, 1}}),
              RowsNear(Mat{{{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {-1, 0, 0}}}));
  // A quarter turn about z: its transpose.
  EXPECT_THAT(Inverse({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
              RowsNear(Mat{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}}}));
}

TEST_F(AffineInverseTest, ShearedMatrixTimesItsInverseIsTheIdentity) {
  // The 9s in the w column are there to be ignored; using them would disturb the result.
  const Mat m = {{{1, 0.5f, 0, 9}, {0.25f, 2, 0.1f, 9}, {0, 0.3f, 3, 9}, {4, -5, 6, 1}}};
  Mat inverse = Inverse({m[0], m[1], m[2], m[3]});
  for (auto& row : inverse) row[3] = 0;  // w of rows 0-2 is left alone
  inverse[3][3] = 1;
  Mat affine = m;
  // Product is a full 4x4 multiply, so a 9 left here would add nine times the inverse's
  // translation to rows 0-2.
  for (int r = 0; r < 3; ++r) affine[r][3] = 0;
  const Mat product = Product(affine, inverse);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(product[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
}

TEST_F(AffineInverseTest, ASingularMatrixGivesTheNegatedTranslation) {
  // With a zero 3x3 part the expected result is the identity in rows 0-2 and (1, -2, 3) negated in
  // row 3, rather than infinities or NaNs.
  const Mat inverse = Inverse({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, -2, 3, 1}});
  EXPECT_THAT(inverse, RowsNear(Mat{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 2, -3}}}));
  EXPECT_EQ(inverse[3][3], -1.0f);  // row 3's w is negated too
}

}  // namespace
}  // namespace corvale::guest::math::testing
