// The quads of a particle list written into a draw batch through the real
// draw preparation: positions per billboard mode and streaks, texture
// coordinates with the mirror flags, the colour, the tangent frame, and
// lists longer than the reservation or cyclic.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/title_data.h"
#include "guest/render/particles.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using V = std::array<float, 4>;

class ParticleQuadsTest : public guest::testing::GuestTest {
 protected:
  ParticleQuadsTest() {
    math::testing::PutMathTitleData(env);
    math::testing::BindMathRuntimeFakes(env);
    // The ring's half 0 starts at `ring`; every stream on 16 bytes.
    ring = env.Alloc(0x4000);
    g.Write<u32>(guest::platform::title::kDynamicRingBase, ring);
    g.Write<u32>(guest::platform::title::kDynamicHalf, 0);
    const u32 sizes[6] = {16, 8, 4, 16, 16, 16};
    for (u32 k = 0; k < platform::kStreamSlots; ++k) {
      env.PutTitle<u32>(guest::platform::title::kStreamTableA + 4 * k, 16);
      env.PutTitle<u32>(guest::platform::title::kStreamTableC + 4 * k, k < 6 ? sizes[k] : 4);
    }
    for (u32 i = 0; i < 0x4000; i += 4) g.Write<u32>(ring + i, kUnwritten);
    config = env.Alloc(512);
    g.Write<u32>(config + 276, 64);
    env.PutTitle<u32>(guest::core::title::kCameraSettings, config);
    batch = env.Alloc(sizeof(platform::DynamicDraw));
    emitter = env.Alloc(80);
    view = env.Alloc(288);
    pass = env.Alloc(32);
    definition = env.Alloc(560);
    state = env.Alloc(sizeof(EmitterState));
    // Three distinct bases: the view's, the emitter's and the state's.
    PutRows(view + 240, {V{0, 1, 0, 0}, V{0, 0, 1, 0}, V{1, 0, 0, 0}});
    PutRows(emitter + 16, {V{0, 0, 1, 0}, V{1, 0, 0, 0}, V{0, 1, 0, 0}});
    PutRows(state + offsetof(EmitterState, basis), {V{2, 0, 0, 0}, V{0, 2, 0, 0}, V{0, 0, 2, 0}});
    g.Write<float>(pass + 20, 0.5f);
    g.Write<u32>(state + offsetof(EmitterState, colour), 0xFFFFFFFF);
    g.Write<float>(definition + 232, 1.0f);
    g.Write<float>(definition + 236, 1.0f);
    g.Write<float>(definition + 240, 2.0f);
  }

  void PutRows(u32 at, std::vector<V> rows) {
    for (size_t r = 0; r < rows.size(); ++r)
      for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 16 * static_cast<u32>(r) + 4 * i, rows[r][i]);
  }
  // A particle of size 2 (half-width 1 with the size scale 0.5) and aspect 1
  // at `centre`.
  u32 Particle(V centre, u32 next = 0) {
    const u32 p = env.Alloc(sizeof(EffectParticle));
    PutRows(p + 16, {centre});
    g.Write<float>(p + offsetof(EffectParticle, size), 2.0f);
    g.Write<float>(p + offsetof(EffectParticle, aspect), 1.0f);
    g.Write<u32>(p + offsetof(EffectParticle, colour), 0xFF804020);
    g.Write<u32>(p + offsetof(EffectParticle, next), next);
    return p;
  }
  u32 Draw(u32 first, s32 live, u32 tint = 0x00FFFFFF) {
    g.Write<s32>(state, live);
    return g.Call(routine::BuildElementGeometry, emitter, batch, view, pass, definition, first, state, tint);
  }
  u32 Stream(u32 slot) const { return g.Read<u32>(batch + offsetof(platform::DynamicDraw, stream_offsets) + 4 * slot); }
  V Vec(u32 at) const { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)}; }
  // Position, colour and coordinates of vertex v of the draw.
  V Position(u32 v) const { return Vec(ring + Stream(0) + 16 * v); }
  u32 Colour(u32 v) const { return g.Read<u32>(ring + Stream(2) + 4 * v); }
  std::array<float, 2> Uv(u32 v) const {
    return {g.Read<float>(ring + Stream(1) + 8 * v), g.Read<float>(ring + Stream(1) + 8 * v + 4)};
  }

  static constexpr u32 kUnwritten = 0x7FC0DEAD;
  u32 ring = 0, config = 0, batch = 0, emitter = 0, view = 0, pass = 0, definition = 0, state = 0;
};

V Plus(V c, V l, float e, V s, float f) {
  V r;
  for (int i = 0; i < 4; ++i) r[i] = c[i] + l[i] * e + s[i] * f;
  return r;
}

TEST_F(ParticleQuadsTest, BillboardModesSpanTheirBasis) {
  const V c{10, 20, 30, 1};
  struct Case {
    u32 mode;
    V length, side;
  };
  // L = R0 and S = R2 of each mode's basis.
  const Case cases[] = {{0, {0, 1, 0, 0}, {1, 0, 0, 0}}, {6, {0, 1, 0, 0}, {1, 0, 0, 0}},
                        {1, {1, 0, 0, 0}, {0, 1, 0, 0}}, {2, {0, 1, 0, 0}, {0, 0, 1, 0}},
                        {3, {0, 0, 1, 0}, {0, 1, 0, 0}}, {5, {2, 0, 0, 0}, {0, 0, 2, 0}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    g.Write<u32>(definition + 224, k.mode);
    ASSERT_EQ(Draw(Particle(c), 1), 1u);
    // C, D, B, A.
    EXPECT_EQ(Position(0), Plus(c, k.length, -1, k.side, -1));
    EXPECT_EQ(Position(1), Plus(c, k.length, 1, k.side, -1));
    EXPECT_EQ(Position(2), Plus(c, k.length, 1, k.side, 1));
    EXPECT_EQ(Position(3), Plus(c, k.length, -1, k.side, 1));
    // Alpha 255 / 256 × 0.5 × 256 truncated; the other bytes scaled by the
    // tint and the state colour.
    for (u32 v = 0; v < 4; ++v) EXPECT_EQ(Colour(v), 0x7F804020u);
    EXPECT_EQ(Uv(0), (std::array<float, 2>{0, 1}));
    EXPECT_EQ(Uv(3), (std::array<float, 2>{0, 0}));
  }
}

TEST_F(ParticleQuadsTest, StreaksRunAlongTheClampedDirection) {
  g.Write<u32>(definition + 224, 4);
  const V c{10, 20, 30, 1};
  struct Case {
    V direction, length;
  };
  // Limits 1 and 2: a long direction is cut to 2, a short one raised to 1, a
  // zero one takes R0 (the view's first row).
  const Case cases[] = {{{3, 0, 0, 0}, {2, 0, 0, 0}}, {{0.5f, 0, 0, 0}, {1, 0, 0, 0}},
                        {{1.5f, 0, 0, 0}, {1.5f, 0, 0, 0}}, {{0, 0, 0, 0}, {0, 1, 0, 0}}};
  for (const Case& k : cases) {
    const u32 p = Particle(c);
    PutRows(p + 32, {k.direction});
    ASSERT_EQ(Draw(p, 1), 1u);
    // S = the normalised cross of L and R1 = (0, 0, 1), on the side s = 1;
    // the quad runs from c + L × min(s, k1) to c.
    const V side = k.length[0] != 0 ? V{0, 1, 0, 0} : V{-1, 0, 0, 0};
    EXPECT_EQ(Position(0), Plus(c, k.length, 1, side, -1));
    EXPECT_EQ(Position(1), Plus(c, k.length, 0, side, -1));
    EXPECT_EQ(Position(2), Plus(c, k.length, 0, side, 1));
    EXPECT_EQ(Position(3), Plus(c, k.length, 1, side, 1));
  }
  // A half size below k1 is the reach: size 1, s = 0.5.
  const u32 p = Particle(c);
  g.Write<float>(p + offsetof(EffectParticle, size), 1.0f);
  PutRows(p + 32, {V{1.5f, 0, 0, 0}});
  ASSERT_EQ(Draw(p, 1), 1u);
  EXPECT_EQ(Position(0), Plus(c, V{1.5f, 0, 0, 0}, 0.5f, V{0, 1, 0, 0}, -0.5f));
}

TEST_F(ParticleQuadsTest, MirrorFlagsExchangeTheCellsEdges) {
  g.Write<u32>(definition + 224, 0);
  using UV = std::array<float, 2>;
  struct Case {
    u16 flags;
    UV c, d, b, a;
  };
  const Case cases[] = {{0, {0, 1}, {1, 1}, {1, 0}, {0, 0}},
                        {0x0400, {1, 1}, {0, 1}, {0, 0}, {1, 0}},
                        {0x0800, {0, 0}, {1, 0}, {1, 1}, {0, 1}},
                        {0x0C00, {1, 0}, {0, 0}, {0, 1}, {1, 1}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    g.Write<u16>(definition + 92, k.flags);
    ASSERT_EQ(Draw(Particle({0, 0, 0, 1}), 1), 1u);
    EXPECT_EQ(Uv(0), k.c);
    EXPECT_EQ(Uv(1), k.d);
    EXPECT_EQ(Uv(2), k.b);
    EXPECT_EQ(Uv(3), k.a);
  }
}

// With an atlas (4 columns, 2 rows), the particle's frame offset 5 picks the
// cell at column 1, row 1: its corners are the cell's, mirrored by the flags.
TEST_F(ParticleQuadsTest, AnAtlasCellGivesTheCoordinatesMirroredByTheFlags) {
  g.Write<u32>(definition + 224, 0);
  const s32 block[5] = {4, 2, 0, 0, 7};  // columns, rows, rate, first and last frame
  for (u32 i = 0; i < 5; ++i) g.Write<s32>(definition + 184 + 4 * i, block[i]);
  using UV = std::array<float, 2>;
  struct Case {
    u16 flags;
    UV c, d, b, a;
  };
  const Case cases[] = {{0x0004, {0.25f, 1}, {0.5f, 1}, {0.5f, 0.5f}, {0.25f, 0.5f}},
                        {0x0C04, {0.5f, 0.5f}, {0.25f, 0.5f}, {0.25f, 1}, {0.5f, 1}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    g.Write<u16>(definition + 92, k.flags);
    const u32 p = Particle({0, 0, 0, 1});
    g.Write<s16>(p + offsetof(EffectParticle, frame_offset), 5);
    ASSERT_EQ(Draw(p, 1), 1u);
    EXPECT_EQ(Uv(0), k.c);
    EXPECT_EQ(Uv(1), k.d);
    EXPECT_EQ(Uv(2), k.b);
    EXPECT_EQ(Uv(3), k.a);
  }
}

TEST_F(ParticleQuadsTest, InPlaneRotationTurnsBothAxesAboutTheNormalRow) {
  g.Write<u32>(definition + 224, 0);  // R0 = (0, 1, 0), R1 = (0, 0, 1), R2 = (1, 0, 0)
  const float half_pi = static_cast<float>(std::numbers::pi / 2);
  const float to_angle = math::testing::kInvAngleFactor;
  struct Case {
    const char* name;
    u16 flags;
    float angle;
    V direction;
    float turn;  // the expected rotation about R1, in degrees
    V centre;    // the centre the corners start from
  };
  const V c{10, 20, 30, 1};
  // Flag 0x0020 takes atan2(R0·d, R2·d) × the factor plus the particle's
  // angle; with 0x0002 the direction and the centre are first turned by the
  // emitter rows, (0, 1, 0) into (1, 0, 0) here.
  const Case cases[] = {
      {"angle only", 0, 33.0f, {0, 0, 0, 0}, 33.0f, c},
      {"from direction", 0x0020, 0.25f, {0, 1, 0, 0}, half_pi * to_angle + 0.25f, c},
      {"from direction in emitter space", 0x0022, 0, {0, 1, 0, 0}, std::atan2(0.0f, 1.0f) * to_angle, {20, 30, 10, 0}},
      {"from a diagonal direction", 0x0020, 0, {2, 2, 0, 0}, std::atan2(2.0f, 2.0f) * to_angle, c},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g.Write<u16>(definition + 92, k.flags);
    const u32 p = Particle(c);
    g.Write<float>(p + offsetof(EffectParticle, angle), k.angle);
    PutRows(p + 32, {k.direction});
    ASSERT_EQ(Draw(p, 1), 1u);
    // The rotation's rows from the library for the axis (0, 0, 1): L is its
    // row 1 (the image of R0), S its row 0 (the image of R2).
    const u32 q = env.Alloc(48), axis = env.Alloc(16);
    PutRows(axis, {V{0, 0, 1, 0}});
    g.Call(guest::math::routine::Mat33FromAxisAngle, q, axis, k.turn);
    V length = Vec(q + 16), side = Vec(q);
    length[3] = side[3] = 0;  // R0 and R2 have 0 there
    const auto corner = [&](float e, float f) {
      V r;
      for (int i = 0; i < 4; ++i) r[i] = std::fma(length[i], e, k.centre[i]) + side[i] * f;
      return r;
    };
    EXPECT_EQ(Position(0), corner(-1, -1));
    EXPECT_EQ(Position(1), corner(1, -1));
    EXPECT_EQ(Position(2), corner(1, 1));
    EXPECT_EQ(Position(3), corner(-1, 1));
  }
  // A quarter turn puts L on -x and S on +y.
  g.Write<u16>(definition + 92, 0);
  const u32 p = Particle({0, 0, 0, 1});
  g.Write<float>(p + offsetof(EffectParticle, angle), 90.0f);
  ASSERT_EQ(Draw(p, 1), 1u);
  const V d = Position(1);  // c + L - S
  EXPECT_NEAR(d[0], -1.0f, 1e-6f);
  EXPECT_NEAR(d[1], -1.0f, 1e-6f);
}

// A particle's scalar work (its half size, its reach and its alpha) runs in
// the vector mode that the corners of the particle before left, except where
// an operand could give other bits there: each case below is made in the
// scalar mode and gives the scalar mode's bits, worked out by hand, in both
// vscr_nj modes; the corners' own vector work flushes a denormal operand with
// vscr_nj set. The first particle of each draw is an ordinary one, so that
// the second starts in the vector mode.
TEST_F(ParticleQuadsTest, AParticlesScalarWorkGivesTheScalarModesBitsInEitherMode) {
  g.Write<u32>(definition + 224, 0);  // L = R0 = (0, 1, 0, 0), S = R2 = (1, 0, 0, 0)
  using Bits = std::array<u32, 4>;
  const auto bits = [](V v) { return Bits{std::bit_cast<u32>(v[0]), std::bit_cast<u32>(v[1]), std::bit_cast<u32>(v[2]),
                                          std::bit_cast<u32>(v[3])}; };
  const float least = std::ldexp(1.0f, -126);
  struct Case {
    const char* what;
    float size, aspect;
    float half, to_unit, factor, to_byte;  // the size scale, the alpha's three factors
    u32 colour;
    V flushed, kept;  // corner C of the second quad with vscr_nj 1 and 0
    u32 alpha;        // the alpha byte of its colour
  };
  const float x = std::ldexp(1.0f, -7), unit = math::testing::kByteToUnit, byte = math::testing::kUnitToByte;
  const Case cases[] = {
      // The reach 0.5 × 0x1.fffffep-126 is 2^-126 - 2^-150, which rounds up
      // to 2^-126 and which the flushing mode flushes before rounding.
      {"a reach that rounds up to the least normal", 1.0f, 0x1.fffffep-126f, 0.5f, unit, 0.5f, byte, 0xFF804020,
       {-0.5f, -least, 0, 1}, {-0.5f, -least, 0, 1}, 0x7F},
      // A denormal size's half is a denormal, whose reach 2^-141 × 2^100 is
      // normal.
      {"a denormal size", std::ldexp(1.0f, -140), std::ldexp(1.0f, 100), 0.5f, unit, 0.5f, byte, 0xFF804020,
       {0, -std::ldexp(1.0f, -41), 0, 1}, {-std::ldexp(1.0f, -141), -std::ldexp(1.0f, -41), 0, 1}, 0x7F},
      {"a denormal size scale", 1.0f, std::ldexp(1.0f, 10), std::ldexp(1.0f, -130), unit, 0.5f, byte, 0xFF804020,
       {0, -std::ldexp(1.0f, -120), 0, 1}, {-std::ldexp(1.0f, -130), -std::ldexp(1.0f, -120), 0, 1}, 0x7F},
      // The alpha 1 × 2^-120 × 2^-7 is the denormal 2^-127, which 2^127 makes 1.
      {"a denormal alpha from its unit", 2.0f, 1.0f, 0.5f, std::ldexp(1.0f, -120), x, std::ldexp(1.0f, 127), 0x01804020,
       {-1, -1, 0, 1}, {-1, -1, 0, 1}, 1},
      {"a denormal alpha from its factor", 2.0f, 1.0f, 0.5f, x, std::ldexp(1.0f, -120), std::ldexp(1.0f, 127), 0x01804020,
       {-1, -1, 0, 1}, {-1, -1, 0, 1}, 1},
      // The last product's factor a denormal: 255 × 2^110 × 2^10 times the
      // largest denormal, 2^-126 - 2^-149, is 3.98..., where the flushing
      // mode's 0 would truncate to 0.
      {"a denormal unit of the byte after a large alpha", 2.0f, 1.0f, 0.5f, std::ldexp(1.0f, 110), std::ldexp(1.0f, 10),
       0x1.fffffcp-127f, 0xFF804020, {-1, -1, 0, 1}, {-1, -1, 0, 1}, 3},
      // 255 × 2^110 × 2^30 is infinite, and so is its product with the
      // denormal, which truncates to the highest integer (low byte 255); the
      // flushing mode's infinity times 0 would be a NaN, which gives 0.
      {"a denormal unit of the byte after an infinite alpha", 2.0f, 1.0f, 0.5f, std::ldexp(1.0f, 110), std::ldexp(1.0f, 30),
       0x1.fffffcp-127f, 0xFF804020, {-1, -1, 0, 1}, {-1, -1, 0, 1}, 0xFF},
  };
  for (const Case& k : cases) {
    for (const u8 nj : {u8{1}, u8{0}}) {
      SCOPED_TRACE(::testing::Message() << k.what << ", vscr_nj " << int{nj});
      g.ctx.vscr_nj = nj;
      env.PutTitle<float>(guest::core::title::kFloatHalf, k.half);
      env.PutTitle<float>(guest::core::title::kByteToUnit, k.to_unit);
      env.PutTitle<float>(guest::core::title::kMathConstUnitToByte, k.to_byte);
      g.Write<float>(pass + 20, k.factor);
      const u32 second = Particle({0, 0, 0, 1});
      g.Write<float>(second + offsetof(EffectParticle, size), k.size);
      g.Write<float>(second + offsetof(EffectParticle, aspect), k.aspect);
      g.Write<u32>(second + offsetof(EffectParticle, colour), k.colour);
      ASSERT_EQ(Draw(Particle({5, 5, 5, 1}, second), 2), 1u);
      EXPECT_EQ(bits(Position(4)), bits(nj != 0 ? k.flushed : k.kept));
      EXPECT_EQ(Colour(4) >> 24, k.alpha);
    }
  }
}

// A particle's own angle is compared with k0 in the scalar mode where it is
// a denormal: the quad is turned by it in either mode.
TEST_F(ParticleQuadsTest, ADenormalAngleTurnsTheQuadInEitherMode) {
  g.Write<u32>(definition + 224, 0);
  g.Write<u16>(definition + 92, 0x0400);  // a flag other than the angle's own: the first particle (angle 0) stays unturned
  guest::testing::FakeFunction& rotation = env.FakeAt(AddressOf(guest::math::routine::Mat33FromAxisAngle));
  const float tiny = std::ldexp(1.0f, -140);
  for (const u8 nj : {u8{1}, u8{0}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    g.ctx.vscr_nj = nj;
    const size_t before = rotation.calls().size();
    const u32 second = Particle({0, 0, 0, 1});
    g.Write<float>(second + offsetof(EffectParticle, angle), tiny);
    ASSERT_EQ(Draw(Particle({5, 5, 5, 1}, second), 2), 1u);
    ASSERT_EQ(rotation.calls().size(), before + 1);
    EXPECT_EQ(rotation.calls().back().f[0], static_cast<double>(tiny));
  }
}

TEST_F(ParticleQuadsTest, TwoMaterialsDrawEachParticleInItsOwnPass) {
  g.Write<u32>(definition + 224, 0);
  g.Write<u16>(definition + 92, 0x0200);
  g.Write<u32>(definition + 412, 0x0400);  // block B mirrors u
  // Materials A and B behind handles 3 and 4 of the handle table.
  const u32 material_a = env.Alloc(96), material_b = env.Alloc(96);
  const auto bind = [&](u32 object, u32 handle) {
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
  };
  bind(material_a, 0x00010003);
  bind(material_b, 0x00020004);
  g.Write<u32>(definition + 180, 0x00010003);
  g.Write<u32>(definition + 420, 0x00020004);
  // Three particles, the middle one a child.
  const u32 third = Particle({3, 0, 0, 1}), second = Particle({2, 0, 0, 1}, third), first = Particle({1, 0, 0, 1}, second);
  g.Write<u8>(second, kChildParticle);
  g.Write<s32>(state + 4, 1);
  const auto centre_of_quad = [&](u32 quad) { return (Position(4 * quad)[0] + Position(4 * quad + 2)[0]) / 2; };
  const u32 pointers = batch + offsetof(platform::DynamicDraw, stream_pointers);

  // The pass of material B: only the child, with block B's flags, one quad
  // reserved.
  g.Write<u32>(pass, material_b);
  ASSERT_EQ(Draw(first, 3), 1u);
  EXPECT_EQ(g.Read<u32>(batch + offsetof(platform::DynamicDraw, vertex_count)), 4u);
  EXPECT_EQ(centre_of_quad(0), 2.0f);
  EXPECT_EQ(Uv(0), (std::array<float, 2>{1, 1}));
  EXPECT_EQ(g.Read<u32>(pointers), ring + Stream(0) + 64);

  // Any other pass: the two others with block A's flags.
  g.Write<u32>(pass, material_a);
  ASSERT_EQ(Draw(first, 3), 1u);
  EXPECT_EQ(g.Read<u32>(batch + offsetof(platform::DynamicDraw, vertex_count)), 8u);
  EXPECT_EQ(centre_of_quad(0), 1.0f);
  EXPECT_EQ(centre_of_quad(1), 3.0f);
  EXPECT_EQ(Uv(0), (std::array<float, 2>{0, 1}));

  // No child: the pass of B draws nothing.
  g.Write<s32>(state + 4, 0);
  g.Write<u32>(pass, material_b);
  EXPECT_EQ(Draw(first, 3), 0u);

  // Both handles on one object (or both dead): no filter, every particle in
  // one pass with block A's flags.
  for (const auto& [handle_a, handle_b] : {std::pair{0x00010003u, 0x00010003u}, std::pair{0x00090003u, 0x00090004u}}) {
    g.Write<u32>(definition + 180, handle_a);
    g.Write<u32>(definition + 420, handle_b);
    g.Write<u32>(pass, material_b);
    g.Write<s32>(state + 4, 1);
    ASSERT_EQ(Draw(first, 3), 1u);
    EXPECT_EQ(g.Read<u32>(batch + offsetof(platform::DynamicDraw, vertex_count)), 12u);
    EXPECT_EQ(centre_of_quad(1), 2.0f);
    EXPECT_EQ(Uv(4), (std::array<float, 2>{0, 1}));
  }
}

TEST_F(ParticleQuadsTest, TangentFrameIsWrittenToReservedStreams) {
  g.Write<u32>(definition + 224, 3);  // L = (0, 0, 1), S = (0, 1, 0)
  g.Write<u16>(definition + 92, 0x0100);
  ASSERT_EQ(Draw(Particle({10, 20, 30, 1}), 1), 1u);
  EXPECT_EQ(g.Read<u32>(batch + offsetof(platform::DynamicDraw, stream_mask)), 0x3Fu);
  // T = B - A normalised, U = C - A normalised, N = their cross product.
  const V t{0, 0, 1, 0}, u{0, -1, 0, 0}, n{1, 0, 0, 0};
  for (u32 v = 0; v < 4; ++v) {
    EXPECT_EQ(Vec(ring + Stream(4) + 16 * v), t);
    EXPECT_EQ(Vec(ring + Stream(3) + 16 * v), n);
    EXPECT_EQ(Vec(ring + Stream(5) + 16 * v), u);
  }
  // Streams 3 to 5 lie inside the reservation: nothing after stream 5's four
  // vectors is written.
  EXPECT_EQ(g.Read<u32>(ring + Stream(5) + 64), kUnwritten);
}

TEST_F(ParticleQuadsTest, ListsLongerThanTheReservationOrCyclicEndInside) {
  g.Write<u32>(definition + 224, 0);
  const u32 third = Particle({3, 0, 0, 1}), second = Particle({2, 0, 0, 1}, third), first = Particle({1, 0, 0, 1}, second);
  // A stale count of 1 over three particles: one quad, nothing past it.
  ASSERT_EQ(Draw(first, 1), 1u);
  const u32 pointers = batch + offsetof(platform::DynamicDraw, stream_pointers);
  EXPECT_EQ(g.Read<u32>(pointers), ring + Stream(0) + 64);
  EXPECT_EQ(g.Read<u32>(pointers + 4), ring + Stream(1) + 32);
  EXPECT_EQ(g.Read<u32>(pointers + 8), ring + Stream(2) + 16);
  EXPECT_EQ(g.Read<u32>(ring + Stream(2) + 16), kUnwritten);

  // A cycle with a count of 9 stops after as many steps as the pool has
  // records (2 here).
  g.Write<u32>(config + 276, 2);
  g.Write<u32>(third + offsetof(EffectParticle, next), first);
  ASSERT_EQ(Draw(first, 9), 1u);
  EXPECT_EQ(g.Read<u32>(batch + offsetof(platform::DynamicDraw, stream_pointers)), ring + Stream(0) + 128);

  // No particle, or a failed preparation, draws nothing.
  EXPECT_EQ(Draw(0, 1), 0u);
  g.Write<u32>(guest::platform::title::kDynamicVertexOffset, platform::ring::kVertexBytes);
  EXPECT_EQ(Draw(first, 1), 0u);
}

}  // namespace
}  // namespace corvale::guest::render
