/*
 * Runs the guest's box, capsule, cylinder, sphere and triangle queries on shapes written field by
 * field into guest memory and compares the answers with references computed on the host. A test
 * writes the dimensions at fixed offsets, calls the routine through its address and reads the
 * output back. The references repeat the rounding steps in a fixed order, because most results are
 * compared bit for bit. Matrices hold the three axes in rows 0 to 2 and the position in row 3.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "guest/objects/physics/tests/physics_fixture.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects::physics {
namespace {

using testing::Dot3;
using testing::Fused;
using testing::V4;

class ShapeQueriesTest : public testing::PhysicsTest {
 protected:
  u32 Shape() { return env.Alloc(272); }
  std::array<V4, 4> NextMatrix() { return {NextVec(), NextVec(), NextVec(), NextVec()}; }
  // Compares bit patterns, so +0 and -0 differ and an error in the last place fails. The two
  // floats in the message can therefore look alike.
  void ExpectBits(u32 address, float expected, const char* what) {
    EXPECT_EQ(Bits(address), BitsOf(expected)) << what << " = " << g.Read<float>(address) << ", expected " << expected;
  }
};

// The reference of the box's projection: the half-extent terms fused from
// the z axis down.
struct BoxProjection {
  float min, max, unfused_radius, radius;
};
BoxProjection ReferenceBoxProjection(const std::array<float, 4>& d, const std::array<std::array<float, 4>, 4>& m,
                                     const float e[3]) {
  // The absolute dots below make the radius independent of which way an axis points. With half
  // extents {0, 0, 2}, unit rows, a position z of 3 and d along z, the centre is 3, the radius 2
  // and the interval 1 to 5.
  const float centre = testing::Dot3(m[3], d);
  float a[3];
  for (int i = 0; i < 3; ++i) a[i] = std::fabs(testing::Dot3(m[i], d));
  // The z product is rounded on its own, then the y and x products join through fused steps that
  // round once each. Starting from another axis could change the last bit.
  float radius = a[2] * e[2];
  radius = testing::Fused(a[1], e[1], radius);
  radius = testing::Fused(a[0], e[0], radius);
  const float unfused = (a[2] * e[2] + a[1] * e[1]) + a[0] * e[0];
  return {centre - radius, centre + radius, unfused, radius};
}

TEST_F(ShapeQueriesTest, BoxProjectionAndBoundsMatchTheFusedReference) {
  int differs = 0;
  for (int n = 0; n < 64; ++n) {
    SCOPED_TRACE(n);
    const u32 box = Shape();
    const float e[3] = {std::fabs(Next()), std::fabs(Next()), std::fabs(Next())};
    for (int i = 0; i < 3; ++i) g.Write<float>(box + 208 + 4 * i, e[i]);
    const auto m = NextMatrix();
    const V4 d = NextVec();
    const u32 matrix = Matrix(m), out = env.Alloc(32);
    env.Call(AddressOf(guest::objects::routine::BoxProjectOntoAxis), box, Vec(d), matrix, out, out + 4);
    const BoxProjection ref = ReferenceBoxProjection(d, m, e);
    differs += ref.unfused_radius != ref.radius;
    ExpectBits(out, ref.min, "min");
    ExpectBits(out + 4, ref.max, "max");

    // The fourth lane of both bounds vectors gets a marker that must still be there afterwards:
    // the routine stores x, y and z and leaves w alone.
    g.Write<u32>(out + 12, 0xEEEEEEEE);
    g.Write<u32>(out + 28, 0xEEEEEEEE);
    env.Call(AddressOf(guest::objects::routine::BoxComputeWorldBounds), box, out, matrix);
    for (u32 k = 0; k < 3; ++k) {
      // The bounds are the projections onto the world axes. For k = 1 the axis is {0, 1, 0, 0},
      // min is read at out + 4 and max at out + 20.
      V4 axis{};
      axis[k] = 1.0f;
      const BoxProjection b = ReferenceBoxProjection(axis, m, e);
      ExpectBits(out + 4 * k, b.min, "bounds min");
      ExpectBits(out + 16 + 4 * k, b.max, "bounds max");
    }
    EXPECT_EQ(Bits(out + 12), 0xEEEEEEEEu);
    EXPECT_EQ(Bits(out + 28), 0xEEEEEEEEu);
  }
  // Had the two radii agreed in all 64 passes, the comparisons above would also accept a routine
  // that rounds each product separately.
  EXPECT_GT(differs, 0) << "no case tells the fused radius from the separate one";

  // A direction perpendicular to all three axes gives min = max = the centre's projection.
  const u32 box = Shape();
  for (int i = 0; i < 3; ++i) g.Write<float>(box + 208 + 4 * i, 2.0f);
  // Row 2 is zero, so the half extent of 2 along it adds nothing, and the other two rows have a
  // zero dot with z. The radius is 0 and both ends equal the position's z, 5.
  const u32 m = Matrix({V4{1, 0, 0, 0}, V4{0, 1, 0, 0}, V4{0, 0, 0, 0}, V4{3, 4, 5, 1}}), out = env.Alloc(8);
  env.Call(AddressOf(guest::objects::routine::BoxProjectOntoAxis), box, Vec({0, 0, 1, 0}), m, out, out + 4);
  EXPECT_EQ(g.Read<float>(out), 5.0f);
  EXPECT_EQ(g.Read<float>(out + 4), 5.0f);
}

// The radius steps are scalar code: a denormal single among them is kept
// whether or not the vector unit flushes denormals.
TEST_F(ShapeQueriesTest, BoxProjectionKeepsDenormalSinglesUnderEitherVectorMode) {
  const float p140 = std::ldexp(1.0f, -140), p126 = std::ldexp(1.0f, -126);
  struct Case {
    const char* what;
    V4 extents, row2, position;
    float min, max;
  };
  // 2^-126 is the smallest normal single. The first case has a denormal operand, the second
  // multiplies two normal values of 2^-70 into 2^-140, and the third subtracts 2^-126 from 1.5 *
  // 2^-126, which leaves a denormal min while max stays normal.
  const Case cases[] = {
      {"a denormal half extent", {0, 0, p140, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, -p140, p140},
      {"a product below the normal range", {0, 0, std::ldexp(1.0f, -70), 0}, {0, 0, std::ldexp(1.0f, -70), 0},
       {0, 0, 0, 1}, -p140, p140},
      {"an end below the normal range", {0, 0, p126, 0}, {0, 0, 1, 0}, {0, 0, 1.5f * p126, 1}, 0.5f * p126,
       2.5f * p126},
      {"normal values", {0, 0, 2, 0}, {0, 0, 1, 0}, {0, 0, 3, 1}, 1, 5},
  };
  for (const u8 nj : {u8{0}, u8{1}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", vscr_nj " << int{nj});
      g.ctx.vscr_nj = nj;
      const u32 box = Shape();
      for (u32 i = 0; i < 3; ++i) g.Write<float>(box + 208 + 4 * i, c.extents[i]);
      const u32 m = Matrix({V4{1, 0, 0, 0}, V4{0, 1, 0, 0}, c.row2, c.position}), out = env.Alloc(8);
      env.Call(AddressOf(guest::objects::routine::BoxProjectOntoAxis), box, Vec({0, 0, 1, 0}), m, out, out + 4);
      ExpectBits(out, c.min, "min");
      ExpectBits(out + 4, c.max, "max");
    }
  }
}

TEST_F(ShapeQueriesTest, BoxSupportVolumeAndRadius) {
  for (int n = 0; n < 32; ++n) {
    SCOPED_TRACE(n);
    const u32 box = Shape();
    const float e[3] = {std::fabs(Next()), std::fabs(Next()), std::fabs(Next())};
    for (int i = 0; i < 3; ++i) g.Write<float>(box + 208 + 4 * i, e[i]);
    auto m = NextMatrix();
    V4 d = NextVec();
    if (n == 0) m[1] = {0, 0, 0, 0};  // a dot of exactly 0 takes the positive sign
    const u32 out = env.Alloc(16);
    env.Call(AddressOf(guest::objects::routine::BoxSupportPoint), box, Vec(d), Matrix(m), out);
    float c[3];
    for (int i = 0; i < 3; ++i) c[i] = (Dot3(m[i], d) >= 0.0f ? 1.0f : -1.0f) * e[i];
    if (n == 0) {
      EXPECT_EQ(c[1], e[1]);
    }
    for (u32 lane = 0; lane < 4; ++lane) {
      // The terms are added z, y, x and then the position, since another order may round
      // differently. The w lane goes through the same sum.
      const float expected = ((c[2] * m[2][lane] + c[1] * m[1][lane]) + c[0] * m[0][lane]) + m[3][lane];
      ExpectBits(out + 4 * lane, expected, "support");
    }
    const float sx = e[0] * 1.75f, sy = e[1] * 1.75f, sz = e[2] * 1.75f;
    EXPECT_EQ(BitsOf(env.CallAt<float>(AddressOf(guest::objects::routine::BoxVolume), box)), BitsOf((sy * sz) * sx));
    EXPECT_EQ(BitsOf(env.CallAt<float>(AddressOf(guest::objects::routine::BoxBoundingRadius), box)),
              BitsOf(std::sqrt((e[0] * e[0] + e[1] * e[1]) + e[2] * e[2])));
  }
  // The negative sign factor is the title's, not a negation.
  env.PutTitle<float>(title::kNegativeSign, -0.5f);
  const u32 box = Shape(), out = env.Alloc(16);
  for (int i = 0; i < 3; ++i) g.Write<float>(box + 208 + 4 * i, 2.0f);
  // The dots are all -1, so a half extent of 2 times the factor -0.5 gives -1 per axis, where
  // plain negation would give -2. The last lane is 1 from the position row.
  env.Call(AddressOf(guest::objects::routine::BoxSupportPoint), box, Vec({-1, -1, -1, 0}),
           Matrix({V4{1, 0, 0, 0}, V4{0, 1, 0, 0}, V4{0, 0, 1, 0}, V4{0, 0, 0, 1}}), out);
  EXPECT_EQ(ReadVec(out), (V4{-1, -1, -1, 1}));
}

TEST_F(ShapeQueriesTest, CapsuleAndCylinder) {
  int differs = 0;
  for (int n = 0; n < 64; ++n) {
    SCOPED_TRACE(n);
    const u32 capsule = Shape();
    const float r = std::fabs(Next()), h = std::fabs(Next());
    g.Write<float>(capsule + 208, r);
    g.Write<float>(capsule + 212, h);
    auto m = NextMatrix();
    const V4 d = NextVec();
    if (n == 0) m[2] = {0, 0, 0, 0};  // a dot of exactly 0 takes the negative half length
    const u32 out = env.Alloc(16);
    env.Call(AddressOf(guest::objects::routine::CapsuleSupportPoint), capsule, Vec(d), Matrix(m), out);
    // The comparison is strict here, whereas the box's takes 0 as positive.
    const float hh = Dot3(m[2], d) > 0.0f ? h : -h;
    for (u32 lane = 0; lane < 4; ++lane) ExpectBits(out + 4 * lane, (m[3][lane] + hh * m[2][lane]) + r * d[lane], "support");

    // With r = 1 and h = 2 the core is 3.5 and the caps 4.18879, so the cylinder's volume is about
    // 10.9956 and the capsule's about 15.1844. The capsule's last step is fused; the cylinder has
    // no sum to fuse.
    const float r2 = r * r, core = r2 * (1.75f * h), caps = 4.18879032f * (r2 * r);
    const float volume = Fused(core, 3.14159274f, caps);
    differs += volume != core * 3.14159274f + caps;
    EXPECT_EQ(BitsOf(env.CallAt<float>(AddressOf(guest::objects::routine::CapsuleVolume), capsule)), BitsOf(volume));
    EXPECT_EQ(BitsOf(env.CallAt<float>(AddressOf(guest::objects::routine::CapsuleBoundingRadius), capsule)), BitsOf(r + h));
    EXPECT_EQ(BitsOf(env.CallAt<float>(AddressOf(guest::objects::routine::CylinderVolume), capsule)), BitsOf(3.14159274f * core));
  }
  EXPECT_GT(differs, 0) << "no case tells the fused volume from the separate one";
}

TEST_F(ShapeQueriesTest, BaseProjectionReferencesAndOffsets) {
  const u32 shape = Shape(), out = env.Alloc(16);
  // The base projection treats the shape as a sphere whose radius is the float at +132; rows 0 to
  // 2 do not enter the expected ends.
  g.Write<float>(shape + 132, 0.5f);
  const auto m = NextMatrix();
  const V4 d = NextVec();
  env.Call(AddressOf(guest::objects::routine::ShapeProjectOntoAxis), shape, Vec(d), Matrix(m), out, out + 4);
  const float centre = Dot3(m[3], d);
  ExpectBits(out, centre - 0.5f, "min");
  ExpectBits(out + 4, centre + 0.5f, "max");

  // The reference answers for its target.
  const u32 reference = Shape(), target = Shape(), vtable = env.Alloc(4 * 40);
  // The reference holds its target's address at +216, and the target's first word points to a
  // table of 40 slots. The indices in kShapeReferenceSlots must stay below 40 to fit it.
  g.Write<u32>(reference + 216, target);
  g.Write<u32>(target, vtable);
  g.Write<float>(target + 132, 6.5f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::ShapeReferenceRadius), reference), 6.5f);
  // A forwarder swaps the first argument for the target and passes the rest on: arguments 1 to 4
  // are 7 to 10, so register k must hold 6 + k. The return values 40 to 43 differ, so reaching
  // another slot's fake is noticed.
  for (u32 i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto& slot = env.AddFake().Returns(40 + i);
    g.Write<u32>(vtable + 4 * kShapeReferenceSlots[i], slot.address());
    EXPECT_EQ(env.Call<u32>(address::kShapeReferenceForwarders[i], reference, 7u, 8u, 9u, 10u), 40 + i);
    ASSERT_EQ(slot.calls().size(), 1u);
    EXPECT_EQ(slot.calls()[0].r[0], target);
    for (u32 k = 1; k <= 4; ++k) EXPECT_EQ(slot.calls()[0].r[k], 6 + k);
  }

  // Placing a local frame: rows 0-2 kept, the position moved by the offset.
  const u32 local = Shape(), placed = Shape(), result = env.Alloc(64);
  const V4 o = NextVec(), extents = NextVec();
  // The offset is at +224 and the extents at +240; the extents end up at +208 of the placed shape,
  // where a box keeps its half extents. With unit rows, an offset of {1, 2, 3} moves the position
  // {3, 4, 5} to {4, 6, 8}.
  PutVec(local + 224, o);
  PutVec(local + 240, extents);
  const auto p = NextMatrix();
  env.Call(AddressOf(guest::objects::routine::ApplyShapeOffset), local, Matrix(p), placed, result);
  EXPECT_EQ(ReadVec(placed + 208), extents);
  for (u32 r = 0; r < 3; ++r) EXPECT_EQ(ReadVec(result + 16 * r), p[r]);
  for (u32 lane = 0; lane < 4; ++lane) {
    ExpectBits(result + 48 + 4 * lane, ((p[3][lane] + o[0] * p[0][lane]) + o[1] * p[1][lane]) + o[2] * p[2][lane],
               "position");
  }
}

TEST_F(ShapeQueriesTest, SphereQueries) {
  for (int n = 0; n < 32; ++n) {
    SCOPED_TRACE(n);
    const u32 sphere = Shape(), out = env.Alloc(32);
    const float r = n == 0 ? 0.0f : std::fabs(Next());
    g.Write<float>(sphere + 132, r);
    const auto m = NextMatrix();
    const V4 d = NextVec();
    const u32 matrix = Matrix(m);
    env.Call(AddressOf(guest::objects::routine::SphereComputeWorldBounds), sphere, out, matrix);
    for (u32 k = 0; k < 3; ++k) {
      V4 axis{};
      axis[k] = 1.0f;
      const float c = Dot3(m[3], axis);
      ExpectBits(out + 4 * k, c - r, "min");
      ExpectBits(out + 16 + 4 * k, c + r, "max");
    }
    EXPECT_EQ(BitsOf(env.CallAt<float>(AddressOf(guest::objects::routine::SphereVolume), sphere)), BitsOf(4.18879032f * ((r * r) * r)));
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::SphereBoundingRadius), sphere), r);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SphereQueryRadius), sphere, out), 1u);
    EXPECT_EQ(g.Read<float>(out), r);

    env.Call(AddressOf(guest::objects::routine::SphereSupportPoint), sphere, Vec(d), matrix, out);
    for (u32 lane = 0; lane < 4; ++lane) ExpectBits(out + 4 * lane, m[3][lane] + r * d[lane], "support");

    // The feature is the point opposite the support: with r = 2, d along x and the position at the
    // origin, the support is at x = 2 and the feature at x = -2. The record gets one vertex and
    // one index, 0, and the second index word at +1028 keeps its filling.
    const u32 record = env.Alloc(1368);
    std::memset(g.Host(record), 0xEE, 1368);
    env.Call(AddressOf(guest::objects::routine::SphereSupportFeature), sphere, Vec(d), matrix, record);
    for (u32 lane = 0; lane < 4; ++lane) ExpectBits(record + 4 * lane, m[3][lane] + -r * d[lane], "feature");
    EXPECT_EQ(g.Read<u32>(record + 1024), 0u);
    EXPECT_EQ(g.Read<u32>(record + 1352), 0u);
    EXPECT_EQ(g.Read<u32>(record + 1356), 1u);
    EXPECT_EQ(g.Read<u32>(record + 1360), 1u);
    EXPECT_EQ(g.Read<u32>(record + 1028), 0xEEEEEEEEu);
  }
}

TEST_F(ShapeQueriesTest, TriangleProjectionAndCopy) {
  struct Case {
    V4 a, b, c, axis;
    float min, max;
  };
  // The dots of the second case are 5, 1 and 2, so min must move on from the first vertex while
  // max stays. Those of the third are 3, -2 and 7, with neither end at the first vertex.
  const Case cases[] = {
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, 0, 0},   // perpendicular to the plane
      {{5, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}, 1, 5},   // first vertex the largest
      {{0, 0, 3, 0}, {0, 0, -2, 0}, {0, 0, 7, 0}, {0, 0, 1, 9}, -2, 7},
  };
  for (const Case& c : cases) {
    const u32 t = Shape(), out = env.Alloc(8);
    PutVec(t + 208, c.a);
    PutVec(t + 224, c.b);
    PutVec(t + 240, c.c);
    env.Call(AddressOf(guest::objects::routine::TriangleProjectOntoAxis), t, Vec(c.axis), 0u, out, out + 4);
    EXPECT_EQ(g.Read<float>(out), c.min);
    EXPECT_EQ(g.Read<float>(out + 4), c.max);
  }
  // Random vertices against the reference dot products.
  for (int n = 0; n < 16; ++n) {
    const V4 v[3] = {NextVec(), NextVec(), NextVec()}, axis = NextVec();
    const u32 t = Shape(), out = env.Alloc(8);
    for (u32 i = 0; i < 3; ++i) PutVec(t + 208 + 16 * i, v[i]);
    env.Call(AddressOf(guest::objects::routine::TriangleProjectOntoAxis), t, Vec(axis), 0u, out, out + 4);
    const float d[3] = {Dot3(axis, v[0]), Dot3(axis, v[1]), Dot3(axis, v[2])};
    ExpectBits(out, std::min({d[0], d[1], d[2]}), "min");
    ExpectBits(out + 4, std::max({d[0], d[1], d[2]}), "max");
  }

  // The pairs are start and end offsets, the end excluded. The last range covers the three
  // vertices from +208 to +255 and one more word.
  ExpectCopiesExactly(AddressOf(guest::objects::routine::TriangleCopyFrom), 272, {{16, 81}, {84, 148}, {160, 260}});
}

}  // namespace
}  // namespace corvale::guest::objects::physics
