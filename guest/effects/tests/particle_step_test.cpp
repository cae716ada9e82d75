// The step of a primary particle, bit for bit against a host reference on
// the fixture's test constants: tracks at the normalised age, the velocity
// with and without the pull toward the attraction centre, the speed change
// and clamp, the pulse kick, spin and angle wrap, size and aspect, and the
// swept motion that ends where the sweep solver says.
#include <gtest/gtest.h>

#include <cmath>

#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/effect_elements.h"
#include "guest/effects/routines.h"
#include "guest/effects/tests/effect_element_fixture.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using testing::Fused;
using testing::Vec;

constexpr u32 kStep = AddressOf(routine::UpdateEffectParticle);

class ParticleStepTest : public testing::ElementTest {
 protected:
  void SetUp() override {
    ElementTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatTwo, 2.0f);
    definition = env.Alloc(688);
    state = env.Alloc(144);
    matrix = env.Alloc(64);
    particle = env.Alloc(144);
    g.Write<float>(state + 48, 1.25f);  // size scale
    g.Write<float>(definition + 292, 9.0f);  // maximum speed
    g.Write<float>(definition + 476, 0.75f);
    g.Write<float>(definition + 204, 0.375f);
    WriteVec(matrix, {0.0f, 1.0f, 0.0f, 0.0f});
    WriteVec(matrix + 16, {-1.0f, 0.0f, 0.0f, 0.0f});
    WriteVec(matrix + 32, {0.0f, 0.0f, 1.0f, 0.0f});
    WriteVec(matrix + 48, {5.0f, 6.0f, 7.0f, 1.0f});
    ResetParticle();
  }
  void ResetParticle() {
    g.Write<u8>(particle, 0);
    WriteVec(particle + 16, {1.0f, 2.0f, 3.0f, 1.0f});
    WriteVec(particle + 32, {0.6f, 0.8f, 0.0f, 0.0f});
    WriteVec(particle + 64, {0.1f, -0.2f, 0.3f, 0.0f});
    g.Write<float>(particle + 48, 2.0f);
    g.Write<s32>(particle + 92, 50);
    g.Write<s32>(particle + 96, 200);
    g.Write<float>(particle + 84, 0.5f);
    g.Write<float>(particle + 108, 0.5f);
    g.Write<float>(particle + 104, 1.0f);
  }
  void Step(s32 dt, u32 trigger = 0) { env.Call(kStep, particle, definition, state, matrix, dt, trigger, state + 32); }
  float F(u32 at) { return g.Read<float>(at); }

  // The host reference of the velocity part: the normalised velocity, its
  // length and the motion vector's scale.
  struct Motion {
    Vec v;
    float length;
  };
  Motion Velocity(const Vec& pull, float dts, float gain) {
    const Vec acc = ReadVec(particle + 64), dir = ReadVec(particle + 32);
    const float speed = F(particle + 48);
    Vec v;
    for (u32 i = 0; i < 4; ++i) v[i] = gain * pull[i] + (acc[i] * dts + speed * dir[i]);
    const float length = Normalize(v);
    return {v, length};
  }

  // The pull of a definition without attraction: k0 in every lane.
  Vec Still() const { return {k.zero, k.zero, k.zero, k.zero}; }

  u32 definition = 0, state = 0, matrix = 0, particle = 0;
};

// Every track at the age fraction, the speed change fused, the angle fused
// and wrapped, size and aspect held in their bounds.
TEST_F(ParticleStepTest, TracksAtTheNormalisedAge) {
  const float dts = k.tick * 10.0f;
  const float w = (50.0f * k.tick) * (k.one / (200.0f * k.tick));
  // A slope and a spin on which the fused steps and their separate forms
  // give other bits.
  float slope_value = 0.1f, spin_value = 0.2f;
  const Motion m = Velocity(Still(), dts, 0.375f * dts);
  while (Fused(dts, slope_value + w, m.length) == dts * (slope_value + w) + m.length) slope_value += 0.0013f;
  while (Fused(0.5f + (spin_value + w), dts, 1.0f) == (0.5f + (spin_value + w)) * dts + 1.0f) spin_value += 0.0017f;
  g.Write<u32>(definition + 316, Track(0, 0x80402010));
  g.Write<u32>(definition + 344, Track(0.3f));
  g.Write<u32>(definition + 284, Track(0, 0, slope_value));
  g.Write<u32>(definition + 300, Track(spin_value));
  g.Write<u32>(definition + 324, Track(0.7f));
  g.Write<u32>(definition + 336, Track(9.0f));  // held at the aspect bound
  Step(10);

  const float alpha = std::min(std::max(0.3f + w, k.zero), k.one);
  const u32 colour = ((0x80402010u ^ std::bit_cast<u32>(w)) & 0x00FFFFFF) |
                     (static_cast<u32>(static_cast<u8>(static_cast<s64>(k.byte_scale * alpha))) << 24);
  EXPECT_EQ(g.Read<u32>(particle + 112), colour);
  EXPECT_EQ(ReadVec(particle + 32), m.v);
  const float speed = Fused(dts, slope_value + w, m.length);
  EXPECT_EQ(F(particle + 48), speed);
  const float spin = 0.5f + (spin_value + w);
  EXPECT_EQ(F(particle + 100), spin);
  EXPECT_EQ(F(particle + 104), Fused(spin, dts, 1.0f));
  EXPECT_EQ(F(particle + 80), (0.5f + (0.7f + w)) * 1.25f);
  EXPECT_EQ(F(particle + 88), k.third_high);
  const Vec p = ReadVec(particle + 16);
  const Vec start = {1.0f, 2.0f, 3.0f, 1.0f};
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(p[i], dts * (speed * m.v[i]) + start[i]) << i;
  EXPECT_EQ(g.Read<s32>(particle + 92), 60);
}

// Lifetime 0 reads the tracks at the scaled age; an unresolved alpha track
// takes the definition's alpha.
TEST_F(ParticleStepTest, LifetimeZeroUsesTheScaledAge) {
  g.Write<s32>(particle + 96, 0);
  g.Write<u32>(definition + 324, Track(0.0f));
  g.Write<u32>(definition + 344, StaleTrack());
  g.Write<float>(definition + 340, 0.5f);
  Step(10);
  ASSERT_EQ(sampled.size(), 1u);
  EXPECT_EQ(sampled[0].second, (50.0f * k.tick) * k.one);
  EXPECT_EQ(g.Read<u8>(particle + 112), static_cast<u8>(static_cast<s64>(k.byte_scale * 0.5f)));
}

// The pull toward the centre: the centre moved by the whole emitter matrix
// unless the definition keeps its particles in emitter space or shares its
// state; a child particle pulls with +476.
TEST_F(ParticleStepTest, AttractionInAndOutOfEmitterSpace) {
  const Vec c = {0.5f, -1.5f, 2.5f, 0.0f};
  WriteVec(state + 32, c);
  struct Case {
    u16 flags;
    u8 particle_flags;
    bool moved;
    float strength;
  } cases[] = {{0x0010, 0, true, 9.0f}, {0x0012, 0, false, 9.0f}, {0x0011, 0, false, 9.0f}, {0x0010, 0x04, true, 0.75f}};
  const float dts = k.tick * 10.0f;
  for (const Case& x : cases) {
    SCOPED_TRACE(x.flags);
    ResetParticle();
    g.Write<u16>(definition + 92, x.flags);
    g.Write<u8>(particle, x.particle_flags);
    Vec centre = c;
    if (x.moved) {
      const Vec m0 = ReadVec(matrix), m1 = ReadVec(matrix + 16), m2 = ReadVec(matrix + 32), m3 = ReadVec(matrix + 48);
      for (u32 i = 0; i < 4; ++i) centre[i] = m2[i] * c[2] + (m1[i] * c[1] + (m0[i] * c[0] + m3[i]));
    }
    const Vec pos = ReadVec(particle + 16), dir = ReadVec(particle + 32);
    Vec r;
    for (u32 i = 0; i < 4; ++i) r[i] = pos[i] - centre[i];
    Normalize(r);
    Vec pull;
    for (u32 i = 0; i < 4; ++i) pull[i] = dir[i] - x.strength * r[i];
    const Motion m = Velocity(pull, dts, 0.375f * dts);
    Step(10);
    const Vec got = ReadVec(particle + 32);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(got[i], m.v[i]) << i;
    EXPECT_EQ(F(particle + 48), std::min(m.length, 9.0f));
  }
}

// The work before the velocity runs in whichever mode the step finds (an
// emitter leaves the vector mode after a particle's bounds), with the scalar
// mode's bits: a denormal tick time makes a denormal step, which the angle's
// fused step still sees; a denormal alpha scaled to the byte 1; a denormal
// steering gain made normal by a long step turns the velocity toward the
// pull. With flushing on each would be zero in the vector mode.
TEST_F(ParticleStepTest, TheWorkBeforeTheVelocityHasTheScalarModesBitsInEitherMode) {
  namespace c = element_constant;
  const float tiny = std::ldexp(1.0f, -127), spin = std::ldexp(1.0f, 120);
  const auto step_in_vector_mode = [&](s32 dt) {
    EnterVectorFloatMode(g.ctx);
    Step(dt);
    EnterScalarFloatMode(g.ctx);
  };
  Vec turned_by_gain{};
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    g.ctx.vscr_nj = nj;

    ResetParticle();
    env.PutTitle<float>(c::kTickTime, std::ldexp(1.0f, -140));
    g.Write<float>(particle + 100, spin);
    step_in_vector_mode(16);
    EXPECT_EQ(F(particle + 104), Fused(spin, std::ldexp(1.0f, -136), 1.0f));
    EXPECT_NE(F(particle + 104), 1.0f);
    env.PutTitle<float>(c::kTickTime, k.tick);
    g.Write<float>(particle + 100, 0.0f);

    ResetParticle();
    env.PutTitle<float>(c::kByteScale, std::ldexp(1.0f, 127));
    g.Write<u32>(definition + 344, StaleTrack());
    g.Write<float>(definition + 340, tiny);
    step_in_vector_mode(10);
    EXPECT_EQ(g.Read<u8>(particle + 112), 1u);
    env.PutTitle<float>(c::kByteScale, k.byte_scale);

    ResetParticle();
    g.Write<u16>(definition + 92, 0x0010);
    g.Write<float>(definition + 204, tiny);
    g.Write<float>(definition + 476, std::ldexp(1.0f, 100));
    g.Write<float>(definition + 292, std::ldexp(1.0f, 100));
    WriteVec(particle + 32, {0.0f, 0.0f, 0.0f, 0.0f});
    WriteVec(particle + 64, {0.0f, 0.0f, 0.0f, 0.0f});
    g.Write<float>(particle + 48, 0.0f);
    step_in_vector_mode(1 << 30);
    const Vec turned = ReadVec(particle + 32);
    EXPECT_NE(turned, Vec{});
    if (nj == 0) turned_by_gain = turned;
    EXPECT_EQ(turned, turned_by_gain);
    g.Write<u16>(definition + 92, 0);
    g.Write<float>(definition + 204, 0.375f);
    g.Write<float>(definition + 292, 9.0f);
  }
}

// The spin and the wrap after the velocity run in the vector mode the step
// leaves them in, with the scalar mode's bits (reference values worked out
// in exact arithmetic): a fused turn of normal operands whose result is a
// denormal; a wrap step up or down whose result is a denormal; and a
// denormal period, which the flushing mode would take as no period at all,
// returning k0 (here -0) for a negative angle that the scalar mode's steps
// bring up to +0. The normalising's own body is bound, so that the step
// stays in the vector mode past the velocity.
TEST_F(ParticleStepTest, TheSpinAndWrapHaveTheScalarModesBitsInEitherMode) {
  namespace c = element_constant;
  env.RestoreLinked(AddressOf(guest::math::routine::Vec3Normalize));
  const auto f = [](u32 bits) { return std::bit_cast<float>(bits); };
  const float p120 = std::ldexp(1.0f, -120), p140 = std::ldexp(1.0f, -140), p136 = std::ldexp(1.0f, -136);
  struct Case {
    const char* what;
    float zero, period, spin, angle;
    u32 expected;
  } cases[] = {
      {"fused turn to a denormal", -1.0f, k.period, f(0x8DA66666), f(0x0B317E40), 0x000DA740},
      {"wrap up to a denormal", 0.0f, p120, 0.0f, -(p120 - p140), std::bit_cast<u32>(p140)},
      {"wrap down to a denormal", 0.0f, p120, 0.0f, p120 + p140, std::bit_cast<u32>(p140)},
      {"denormal period", -0.0f, p136, 0.0f, -(std::ldexp(1.0f, -126) + p136), 0x00000000},
  };
  for (const u8 nj : {u8{0}, u8{1}}) {
    for (const Case& x : cases) {
      SCOPED_TRACE(::testing::Message() << x.what << ", vscr_nj " << int{nj});
      g.ctx.vscr_nj = nj;
      ResetParticle();
      env.PutTitle<float>(c::kZero, x.zero);
      env.PutTitle<float>(c::kPeriod, x.period);
      g.Write<float>(particle + 100, x.spin);
      g.Write<float>(particle + 104, x.angle);
      EnterVectorFloatMode(g.ctx);
      Step(1);
      EnterScalarFloatMode(g.ctx);
      EXPECT_EQ(g.Read<u32>(particle + 104), x.expected);
    }
  }
  // The reference of the fused turn, in the scalar mode.
  EXPECT_EQ(std::bit_cast<u32>(Fused(f(0x8DA66666), k.tick, f(0x0B317E40))), 0x000DA740u);
}

// With the normalising's own body bound the velocity is normalised in
// registers, else through the call (here a fake that passes it on to the
// body): both leave the particle with the same bits, in either float mode.
// The cases: a velocity; a zero one against a negative denormal k0, whose
// zero length is above that k0 in the scalar mode, so that the direction
// becomes what the normalising made of the zero vector and the speed stays
// zero (the flushing mode would keep the old direction and clamp the speed
// to k0); and one whose squared length is k0, which the normalising leaves
// alone with k0 as its length, so that the direction is kept and the speed
// is k0.
TEST_F(ParticleStepTest, TheVelocityNormalisesInRegistersAsTheCallWould) {
  namespace c = element_constant;
  const u32 normalize = AddressOf(guest::math::routine::Vec3Normalize);
  env.RestoreLinked(normalize);
  PPCFunc* const body = env.LinkedBody(normalize);
  ASSERT_NE(body, nullptr);
  enum Velocity { kMoving, kZero, kAtK0 };
  const auto run = [&](Velocity velocity, u8 nj) {
    g.ctx.vscr_nj = nj;
    ResetParticle();
    if (velocity == kZero) {
      env.PutTitle<float>(c::kZero, -std::ldexp(1.0f, -140));
      WriteVec(particle + 64, {0.0f, 0.0f, 0.0f, 0.0f});
      g.Write<float>(particle + 48, 0.0f);
    } else if (velocity == kAtK0) {
      // No pull and no acceleration: the velocity is 0.125 along x, its
      // squared length 0.015625, the fixture's k0.
      g.Write<float>(definition + 204, 0.0f);
      WriteVec(particle + 32, {1.0f, 0.0f, 0.0f, 0.0f});
      WriteVec(particle + 64, {0.0f, 0.0f, 0.0f, 0.0f});
      g.Write<float>(particle + 48, 0.125f);
    }
    EnterVectorFloatMode(g.ctx);
    Step(10);
    EnterScalarFloatMode(g.ctx);
    env.PutTitle<float>(c::kZero, k.zero);
    g.Write<float>(definition + 204, 0.375f);
    return Bytes(particle, 144);
  };
  for (const Velocity velocity : {kMoving, kZero, kAtK0}) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << "velocity " << int{velocity} << ", vscr_nj " << int{nj});
      env.RestoreLinked(normalize);
      const std::vector<u8> in_registers = run(velocity, nj);
      u32 calls = 0;
      env.FakeAt(normalize).Does([&](PPCContext& x, u8* m) {
        ++calls;
        body(x, m);
      });
      const std::vector<u8> called = run(velocity, nj);
      EXPECT_EQ(calls, 1u);
      EXPECT_EQ(in_registers, called);
      if (velocity == kZero) {
        EXPECT_EQ(g.Read<u32>(particle + 48), 0u);
      } else if (velocity == kAtK0) {
        EXPECT_EQ(ReadVec(particle + 32), (Vec{1.0f, 0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(F(particle + 48), k.zero);
      }
    }
  }
}

// The speed is held in [k0, +292]; the pulse kicks the direction with three
// fused draws after the motion vector was taken.
TEST_F(ParticleStepTest, SpeedClampAndPulseKick) {
  g.Write<float>(definition + 292, 0.5f);
  g.Write<u16>(definition + 92, 0x0080);
  const Vec kicks = {0.25f, -0.5f, 0.125f, 0.0f};
  WriteVec(definition + 352, kicks);
  const float dts = k.tick * 10.0f;
  const Motion m = Velocity(Still(), dts, 0.375f * dts);
  Step(10, 1);
  EXPECT_EQ(F(particle + 48), 0.5f);
  const Vec dir = ReadVec(particle + 32);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(dir[i], Fused(RefFloat(), kicks[i], m.v[i])) << i;
  EXPECT_EQ(draws, 3u);
  const Vec p = ReadVec(particle + 16);
  EXPECT_EQ(p[0], dts * (0.5f * m.v[0]) + 1.0f);
  // Without the trigger nothing is drawn.
  Step(10, 0);
  EXPECT_EQ(draws, 3u);
}

// The angle comes back into [k0, period); one that no step can change
// becomes k0.
TEST_F(ParticleStepTest, AngleWrap) {
  struct Case {
    float angle, expected;
  } cases[] = {{-1.0f, -1.0f + k.period}, {2 * k.period + 1.0f, (2 * k.period + 1.0f - k.period) - k.period},
               {testing::kInf, k.zero}, {-testing::kInf, k.zero}, {1e30f, k.zero}, {1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    g.Write<float>(particle + 104, c.angle);
    g.Write<float>(particle + 100, 0.0f);
    Step(10);
    EXPECT_EQ(F(particle + 104), c.expected);
  }
}

// A particle that sweeps gathers the candidates around it (group +380,
// sphere of radius sqrt(size² × 2) × ½), hands the segment to the solver
// with the contact callback and itself, and ends at the solver's point.
TEST_F(ParticleStepTest, SweptMotionEndsAtTheSolversPoint) {
  g.Write<u8>(particle, 0x21);
  g.Write<float>(particle + 80, 0.75f);
  g.Write<u32>(definition + 380, 0x55);
  g.Write<u32>(definition + 392, Track(0.25f));
  u32 gathered_group = 0, gathered_kind = 0;
  Vec sphere{};
  env.FakeAt(AddressOf(routine::SphereGatherQueryRun)).Does([&](PPCContext& c, u8*) {
    gathered_group = g.Read<u32>(c.r3.u32 + 128);
    gathered_kind = g.Read<u32>(c.r3.u32 + 144);
    sphere = ReadVec(c.r3.u32 + 160);
  });
  std::vector<u32> solver_args;
  Vec segment_end{};
  env.FakeAt(AddressOf(routine::SphereQueryVolumeConstruct)).Does([&](PPCContext& c, u8*) {
    solver_args = {c.r4.u32, c.r8.u32, c.r9.u32};
    segment_end = ReadVec(c.r7.u32 + 16);
  });
  env.FakeAt(AddressOf(render::routine::RunSweepStep)).Does([&](PPCContext& c, u8*) {
    WriteVec(c.r3.u32 + 112, {-4.0f, -5.0f, -6.0f, 1.0f});
  });
  const float dts = k.tick * 10.0f;
  const Motion m = Velocity(Still(), dts, 0.375f * dts);
  Step(10);
  EXPECT_EQ(gathered_group, 0x55u);
  EXPECT_EQ(gathered_kind, guest::effects::title::kSphereGatherKind);
  EXPECT_EQ(sphere, (Vec{1.0f, 2.0f, 3.0f, std::sqrt((0.75f * 0.75f) * 2.0f) * k.half}));
  EXPECT_EQ(solver_args, (std::vector<u32>{256, AddressOf(world::routine::ReflectOffFirstContact), particle}));
  EXPECT_EQ(segment_end[0], dts * (m.length * m.v[0]) + 1.0f);
  EXPECT_EQ(ReadVec(particle + 16), (Vec{-4.0f, -5.0f, -6.0f, 1.0f}));
  EXPECT_EQ(g.Read<u8>(particle), 0x01);
  EXPECT_EQ(F(particle + 124), 0.25f + (50.0f * k.tick) * (k.one / (200.0f * k.tick)));
}

}  // namespace
}  // namespace corvale::guest::effects
