// The identity source, matrix comparisons, the rigid inverse, planes, rays
// and the small vector helpers against host references, bit for bit, and the
// render context's matrix setters byte for byte.
#include <atomic>
#include <functional>
#include <string_view>
#include <random>
#include <thread>
#include <vector>

#include "guest/render/routines.h"
#include "guest/render/tests/transform_fixture.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

using namespace testing;  // NOLINT

// A rigid matrix from a random rotation and translation.
Mat RandomRigid(std::mt19937& rng) {
  // Four normal samples scaled to unit length give a quaternion spread evenly over all rotations.
  std::normal_distribution<double> n(0.0, 1.0);
  std::uniform_real_distribution<double> t(-50.0, 50.0);
  double q[4] = {n(rng), n(rng), n(rng), n(rng)};
  const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= len;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  // Laid out for row vectors: a point is multiplied from the left and the translation sits in row
  // 3. Swapping the signs of the w terms would give the opposite rotation.
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                          {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                          {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
  Mat m{};
  // The work is done in double and rounded here, so the rotation is orthonormal only to single
  // precision. Checks of a round trip therefore need a tolerance.
  for (u32 i = 0; i < 3; ++i) m[i] = {float(r[i][0]), float(r[i][1]), float(r[i][2]), 0.0f};
  m[3] = {float(t(rng)), float(t(rng)), float(t(rng)), 1.0f};
  return m;
}

// The rigid inverse: rotation transposed, translation -t through it.
Mat RigidInverse(const Mat& m) {
  Mat out{};
  // Rows 0 to 2 end in 0, so the w lane of row 3 below also sums to zero instead of 1.
  for (u32 r = 0; r < 3; ++r) out[r] = {m[0][r], m[1][r], m[2][r], 0.0f};
  const Vec neg{-m[3][0], -m[3][1], -m[3][2], m[3][3]};
  // The order of operations is part of the reference. Products are rounded one by one, x and y are
  // added first and z comes last; another grouping can change the last bit and fail the
  // comparison.
  for (u32 l = 0; l < 4; ++l) out[3][l] = Sum(Mul(out[2][l], neg[2]), Sum(Mul(out[0][l], neg[0]), Mul(out[1][l], neg[1])));
  return out;
}

// A plane is stored as normal and distance with n.p = d. With no rotation, normal (1, 0, 0),
// distance 5 and translation (2, 0, 0), the local distance is 5 - 2 = 3.
Vec PlaneToLocal(const Mat& m, const Vec& v) {
  return {Dot3(v, m[0]), Dot3(v, m[1]), Dot3(v, m[2]), Diff(v[3], Dot3(v, m[3]))};
}

class MatrixHelpersTest : public TransformFixture {};

TEST_F(MatrixHelpersTest, IdentityRowsAreBuiltOnceKeepingTheGuardsOtherBits) {
  env.PutTitle<float>(kZero, 0.125f);  // distinct values show which constant lands where
  env.PutTitle<float>(kOne, 2.0f);
  const u32 guard = 0x824CF660;
  // Bit 0 is clear, so the rows count as not yet built, while the pattern in the other bits
  // reveals a plain overwrite of the guard.
  g.Write<u32>(guard, 0xF0F0F0F0);
  // The 64-byte result goes to offset 16, leaving 16 marked bytes on either side to catch a write
  // outside it.
  const u32 first = env.Alloc(96), second = env.Alloc(96);
  for (u32 at = 0; at < 96; at += 4) g.Write<u32>(first + at, 0xEEEEEEEE), g.Write<u32>(second + at, 0xEEEEEEEE);
  // Two guest threads ask first, at once.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (const u32 out : {first + 16, second + 16}) {
    threads.emplace_back([&, out] {
      // Registers belong to a thread, so each one works on its own copy of the context while
      // sharing guest memory through base.
      PPCContext own = ctx;
      Guest guest(own, base);
      while (!go.load()) std::this_thread::yield();
      guest.Call(routine::GetVmxConstants, out);
    });
  }
  // Released once both threads exist, so that their first calls overlap as closely as possible.
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(g.Read<u32>(guard), 0xF0F0F0F1u) << "bit 0 set, the other bits kept";
  for (const u32 out : {first + 16, second + 16}) {
    for (u32 r = 0; r < 4; ++r) {
      // Three diagonal lanes hold the title's one, 2.0 here. Row 3 is filled with the zero
      // constant throughout, including its last lane.
      ExpectBits(out + 16 * r, {r == 0 ? 2.0f : 0.125f, r == 1 ? 2.0f : 0.125f, r == 2 ? 2.0f : 0.125f, 0.125f});
    }
    EXPECT_EQ(g.Read<u32>(out - 4), 0xEEEEEEEEu);
    EXPECT_EQ(g.Read<u32>(out + 64), 0xEEEEEEEEu);
  }
  // Later calls copy the cache: changed constants no longer matter.
  env.PutTitle<float>(kOne, 3.0f);
  env.Call(AddressOf(routine::GetVmxConstants), first + 16);
  EXPECT_EQ(g.Read<float>(first + 16), 2.0f);
}

TEST_F(MatrixHelpersTest, MatrixCompareMergesUnderTheControlAndStopsAtRowThree) {
  const Mat base_m{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
  struct Case {
    const char* name;
    // The value is put into A at this row and lane, while B keeps the base matrix.
    u32 row, lane;
    float value;
    u32 want;
    bool upper_rows_asked;
  };
  const Case cases[] = {
      {"equal", 0, 0, 1, 1, true},
      {"w differs: taken from B", 1, 3, -99, 1, true},
      {"-0 equals +0", 2, 1, -0.0f, 1, true},
      {"row 1 differs", 1, 2, 7.5f, 0, true},
      {"row 3 differs", 3, 0, 13.5f, 0, false},
      {"NaN in A never matches", 0, 0, kNaN, 0, true},
  };
  const u32 a = env.Alloc(64), b = env.Alloc(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mat ma = base_m, mb = base_m;
    ma[c.row][c.lane] = c.value;
    // The base value in this lane is 11, so B needs a +0 of its own. The case shows that lanes are
    // compared as numbers and not as bits.
    if (std::string_view(c.name).starts_with("-0")) mb[c.row][c.lane] = 0.0f;
    Put(a, ma);
    Put(b, mb);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::Mat44Compare), a, b), c.want);
    // The helpers cover fewer rows. A difference in row 3 gives 0 from the full compare but 1 from
    // both of these, and one in row 2 would be missed by the two-row helper.
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::CompareRows3Masked), a, b), c.row < 3 ? c.want : 1u);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::CompareRows2Masked), a, b), c.row < 2 ? c.want : 1u);
  }
  // Row 3 differing answers before rows 0-2 are asked.
  auto& upper = env.FakeAt(AddressOf(routine::CompareRows3Masked)).Returns(1);
  Mat ma = base_m;
  ma[3][1] = 0;
  Put(a, ma);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Mat44Compare), a, b), 0u);
  EXPECT_TRUE(upper.calls().empty());
  // A control taking every lane from B compares B with itself.
  PutControl(kMerge, Words({4, 5, 6, 7}));
  // The fake for the upper rows is still in place and answers 1, so this result depends on row 3
  // alone.
  ma[3][1] = 1;
  Put(a, ma);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Mat44Compare), a, b), 1u);
}

TEST_F(MatrixHelpersTest, RigidInverseUndoesRandomRigidMatricesInAndOutOfPlace) {
  // A fixed seed keeps the matrices the same from run to run, so a failing trial can be repeated.
  std::mt19937 rng(1234);
  const u32 in = env.Alloc(64), out = env.Alloc(64);
  bool fused_differs = false;
  for (int trial = 0; trial < 200; ++trial) {
    const Mat m = RandomRigid(rng);
    Put(in, m);
    env.Call(AddressOf(routine::VmxMaskedPermute), out, in);
    const Mat want = RigidInverse(m);
    for (u32 r = 0; r < 4; ++r) ExpectBits(out + 16 * r, want[r]);
    const Vec neg{-m[3][0], -m[3][1], -m[3][2], 1};
    // Recomputes one translation lane with fused steps in the same order. At least one of the 200
    // trials must differ in its bits, otherwise the exact comparison could not tell the two kinds
    // of rounding apart.
    fused_differs |= Bits(qel::FusedMultiplyAdd(want[2][0], neg[2], qel::FusedMultiplyAdd(want[1][0], neg[1], Mul(want[0][0], neg[0])))) != Bits(want[3][0]);
    // The product with the input is the identity within rounding.
    const Mat inv = ReadMat(out);
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 3; ++c) {
        // The inverse's stored w is zero, so row 3 adds the input's translation here as if w were
        // 1.
        double s = r == 3 ? m[3][c] : 0.0;
        for (u32 k = 0; k < 3; ++k) s += double{inv[r][k]} * m[k][c];
        EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-4) << r << "," << c;
      }
    }
    // Input and output are the same address, so a row written too early would spoil the ones still
    // to be read.
    env.Call(AddressOf(routine::VmxMaskedPermute), in, in);
    for (u32 r = 0; r < 4; ++r) ExpectBits(in + 16 * r, want[r]);
  }
  EXPECT_TRUE(fused_differs) << "the cases tell separate roundings from fused ones";
  // The second set of controls: first and second swapped give rows 1 and 0.
  PutControl(kTransposeFirst, kMergeLow);
  PutControl(kTransposeSecond, kMergeHigh);
  const Mat m = RandomRigid(rng);
  Put(in, m);
  env.Call(AddressOf(routine::VmxMaskedPermute), out, in);
  // Row 0 now receives column 1 and row 1 column 0. Row 2 receives the w column, which is 0 in a
  // rigid matrix.
  ExpectBits(out, {m[0][1], m[1][1], m[2][1], 0});
  ExpectBits(out + 16, {m[0][0], m[1][0], m[2][0], 0});
  ExpectBits(out + 32, {m[0][3], m[1][3], m[2][3], 0});
}

TEST_F(MatrixHelpersTest, PlanesGoToLocalSpaceAndBackThroughTheBoundsTransform) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const u32 planes = env.Alloc(96), local = env.Alloc(96), back = env.Alloc(96), matrix = env.Alloc(64);
  for (int trial = 0; trial < 50; ++trial) {
    const Mat m = RandomRigid(rng);
    Put(matrix, m);
    std::array<Vec, 6> p{};
    for (Vec& v : p) {
      v = {u(rng), u(rng), u(rng), 20 * u(rng)};
      const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      // Unit normals keep the absolute tolerances below meaningful. The distance in lane 3 is left
      // unscaled.
      for (u32 l = 0; l < 3; ++l) v[l] /= len;
    }
    for (u32 i = 0; i < 6; ++i) Put(planes + 16 * i, p[i]);
    env.Call(AddressOf(routine::TransformSixVec3), local, planes, matrix);
    env.Call(AddressOf(routine::TransformBoundsByMatrix), back, local, matrix);
    for (u32 i = 0; i < 6; ++i) {
      ExpectBits(local + 16 * i, PlaneToLocal(m, p[i]));
      const Vec got = Read(back + 16 * i);
      // The way in is compared bit for bit, but the way back passes through two rounded rotations.
      // The distance also mixes in translations of up to 50 per axis, so its tolerance is a
      // hundred times wider.
      for (u32 l = 0; l < 4; ++l) EXPECT_NEAR(got[l], p[i][l], l == 3 ? 1e-3 : 1e-5) << i << " lane " << l;
    }
    // In place.
    env.Call(AddressOf(routine::Mat44TransformVec3), planes, planes, matrix);
    ExpectBits(planes, PlaneToLocal(m, p[0]));
  }
  // The second set of controls: swapping the x and y splats swaps the
  // rows that turn the normal.
  PutControl(kSplat[0], Replicate(1));
  PutControl(kSplat[1], Replicate(0));
  const Mat m = RandomRigid(rng);
  Put(matrix, m);
  const Vec n{0.6f, 0.8f, 0.0f, 3.0f};
  Put(planes, n);
  env.Call(AddressOf(routine::TransformBoundsByMatrix), back, planes, matrix);
  // With the splats swapped, row 0 is scaled by the normal's y, 0.8, and row 1 by its x, 0.6.
  for (u32 l = 0; l < 3; ++l) EXPECT_EQ(Bits(g.Read<float>(back + 4 * l)), Bits(Sum(Sum(Mul(m[0][l], n[1]), Mul(m[1][l], n[0])), Mul(m[2][l], n[2]))));
}

TEST_F(MatrixHelpersTest, RaysMoveIntoLocalSpaceWithTheZResultRepeated) {
  std::mt19937 rng(5);
  const u32 in = env.Alloc(48), out = env.Alloc(48), matrix = env.Alloc(64);
  const Mat m = RandomRigid(rng);
  Put(matrix, m);
  Put(in, Vec{3.3f, -7.1f, 12.9f, 1.0f});
  Put(in + 16, Vec{0.48f, 0.6f, 0.64f, 0.0f});
  g.Write<float>(in + 32, 17.5f);
  env.Call(AddressOf(routine::TransformRayToLocal), out, in, matrix);
  // The origin is taken relative to the translation first, and the rows then turn it. Both w
  // values are 1, so w cancels to 0.
  const Vec o{Diff(3.3f, m[3][0]), Diff(-7.1f, m[3][1]), Diff(12.9f, m[3][2]), Diff(1.0f, m[3][3])};
  const Vec d{0.48f, 0.6f, 0.64f, 0.0f};
  ExpectBits(out, {Dot3(m[0], o), Dot3(m[1], o), Dot3(m[2], o), Dot3(m[2], o)});
  // The direction is turned without the translation, but its last lane repeats the origin's z
  // result, not its own.
  ExpectBits(out + 16, {Dot3(m[0], d), Dot3(m[1], d), Dot3(m[2], d), Dot3(m[2], o)});
  EXPECT_EQ(g.Read<float>(out + 32), 17.5f);

  // A point along a ray: lengths below the title's 0 take the far value.
  struct Case {
    float length, used;
  };
  // The test is a strict less-than: 0 stays 0 and -1 becomes 4096. NaN is not below anything, so
  // it passes through.
  const Case cases[] = {{2.5f, 2.5f}, {0.0f, 0.0f}, {-1.0f, 4096.0f}, {kNaN, kNaN}};
  const Vec origin{1.5f, -2.25f, 3.1f, 1.0f}, direction{0.1f, 0.7f, -0.3f, 0.2f};
  Put(in, origin);
  Put(in + 16, direction);
  for (const Case& c : cases) {
    g.Write<float>(in + 32, c.length);
    env.Call(AddressOf(routine::PointAlongRay), in, out);
    ExpectBits(out, MulAdd(origin, c.used, direction));
  }
}

TEST_F(MatrixHelpersTest, SmallVectorHelpersFillEveryLane) {
  // Axis mask: flags pick the object's value or the title's 1; w is 0.
  const u32 object = env.Alloc(96), out = env.Alloc(16);
  g.Write<float>(object + 84, 2.5f);
  struct Case {
    u16 flags;
    Vec want;
  };
  // The bits 0x00E0 select the axes, and 0x0040 alone picks y. The last case sets every other bit
  // and must still give ones.
  const Case cases[] = {{0x0000, {1, 1, 1, 0}}, {0x00E0, {2.5f, 2.5f, 2.5f, 0}}, {0x0040, {1, 2.5f, 1, 0}},
                        {0xFF1F, {1, 1, 1, 0}}};
  for (const Case& c : cases) {
    // Marks w beforehand, so the 0 expected there has to be written by the routine.
    g.Write<u32>(out + 12, 0xEEEEEEEE);
    g.Write<u16>(object + 88, c.flags);
    env.Call(AddressOf(routine::AxisMaskScaleVector), object, out);
    ExpectBits(out, c.want);
  }
  // Angles: the library's three results in x, y, z; w is 0.
  env.FakeAt(0x82261B08).Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    // The library hands its results back through three pointers, in r4 to r6. The fake writes
    // fixed values there, so the contents of the matrix passed below do not matter.
    guest.Write<float>(c.r4.u32, 0.5f);
    guest.Write<float>(c.r5.u32, -1.25f);
    guest.Write<float>(c.r6.u32, 3.0f);
  });
  g.Write<u32>(out + 12, 0xEEEEEEEE);
  env.Call(AddressOf(routine::MatrixToAngleVector), env.Alloc(64), out);
  ExpectBits(out, {0.5f, -1.25f, 3.0f, 0});
  // Shorts: each product rounded to single.
  const u32 shorts = env.Alloc(8);
  // Both ends of the 16-bit range show that the values are read as signed.
  const s16 values[4] = {-32768, 32767, 3, -7};
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(shorts + 2 * i, static_cast<u16>(values[i]));
  env.Call(AddressOf(routine::DequantizeShort4), out, shorts);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(out + 4 * i), Bits(Mul(0.1f, float(values[i])))) << i;
}

TEST_F(MatrixHelpersTest, ContextSettersWriteExactlyTheirBytes) {
  constexpr u32 kContextSize = 19600;
  const u32 context = env.Alloc(kContextSize), matrix = env.Alloc(64), scale = env.Alloc(16);
  Put(matrix, Mat{{{1.5f, -2, 3.3f, 7}, {0.1f, 0.2f, 0.3f, 8}, {-4, 5, 6.6f, 9}, {11, 12, 13, 14}}});
  Put(scale, Vec{0.3f, 2, -1, 5});
  env.PutTitle<float>(0x82003654, 0.25f);  // the cosine setter's angle factor
  struct Case {
    const char* name;
    // The bytes a setter may change, from first up to but not including end.
    u32 first, end;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"matrix params", 18352, 18480, [&] { env.Call(AddressOf(routine::StoreMatrixParams), context, matrix, scale); }},
      {"matrix from floats", 18480, 18544,
       [&] { env.Call(AddressOf(routine::SetMatrixFromFloats), context, 1.0f, 2.0f, 3.0f, 4.0f); }},
      {"cosine param", 0x4880, 0x4890, [&] {
         // The angle is placed in f1 directly, as the call itself passes just the context.
         ctx.f[1] = 0.5;  // the angle
         env.Call(AddressOf(routine::StoreAngleCosine), context);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The factor 7 is odd, so the byte pattern repeats only after 256 bytes and shifted or copied
    // data stands out.
    for (u32 at = 0; at < kContextSize; ++at) g.Write<u8>(context + at, static_cast<u8>(at * 7 + 1));
    c.call();
    u32 changed_outside = 0, changed_inside = 0;
    for (u32 at = 0; at < kContextSize; ++at) {
      const bool same = g.Read<u8>(context + at) == static_cast<u8>(at * 7 + 1);
      if (at >= c.first && at < c.end) {
        changed_inside += same ? 0 : 1;
      } else if (!same) {
        ++changed_outside;
      }
    }
    EXPECT_EQ(changed_outside, 0u);
    // A byte that was written can match the pattern by chance, so more than half must change
    // instead of all: for the cosine's 16 bytes, at least 9.
    EXPECT_GT(changed_inside, (c.end - c.first) / 2);
  }
}

}  // namespace
}  // namespace corvale::guest::render
