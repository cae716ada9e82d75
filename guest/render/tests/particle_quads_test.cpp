// The quads of a particle list written into a draw batch through the real
// draw preparation: positions per billboard mode and streaks, texture
// coordinates with the mirror flags, the colour, the tangent frame, and
// lists longer than the reservation or cyclic.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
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
