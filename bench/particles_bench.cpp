// UpdateEffectEmitter and DrawParticleQuads against host twins of the same
// arithmetic (see kAbout).
//   build/default/bench/corvale_bench_particles [trials]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/title_data.h"
#include "guest/effects/effect_elements.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/title_data.h"
#include "guest/render/particles.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

// Checks and times two pieces of guest particle work, each beside a host function doing the same
// arithmetic on native structs. RunEmitter and RunQuads follow one pattern: build a fresh
// environment, write the same random particles to guest records and a host vector, play both sides
// once, compare, then measure. The guest particles form a linked list and the host ones an array,
// but both are visited from particle 0 upwards. RunEmitter returns only whether its run was valid
// and leaves its goal in emitter_met, which Run combines with the result of RunQuads.
constexpr u32 kParticles = 2000;
// Starts false, so the goal counts as met only after RunEmitter has reached its report.
bool emitter_met = false;

constexpr char kAbout[] =
    "One update of an emitter with 2,000 live particles (UpdateEffectEmitter called through its guest address:\n"
    "every particle stepped by the bound particle step - opacity byte, velocity with its acceleration, normalised\n"
    "direction and clamped speed, spin with the angle wrap, motion - kept, and taken into the bounding box whose\n"
    "radius the update returns; no tracks, no spawns), against a host C++ twin of the same float work over native\n"
    "structs. Then the quads of one emitter's 2,000 live particles (view-aligned billboards, no rotation, no atlas) written by\n"
    "DrawParticleQuads called through its guest address into a draw batch through the real draw preparation\n"
    "(four corners, the modulated colour and the texture coordinates per particle), against a host C++ twin of\n"
    "the same float and colour work over native structs into host arrays. Goal: the update at most 2.5 times its twin, the quads at most 2.5 times theirs.";

// The top byte of colour is the opacity; the other three are the colour channels.
struct HostParticle {
  float centre[4];
  float size, aspect;
  u32 colour;
};
// One interleaved record of 28 bytes, where the guest writes position, texture coordinates and
// colour to separate streams.
struct HostVertex {
  float position[4];
  u32 colour;
  float uv[2];
};

// Counts from the most significant byte: for 0x80FFEEDD, byte 0 is 0x80 and byte 3 is 0xDD.
u32 Byte(u32 word, int i) { return word >> (24 - 8 * i) & 0xFF; }

// The quad work as the guest routine does it, on host floats.
[[gnu::noinline]] void HostQuads(const std::vector<HostParticle>& particles, const float (&rows)[3][4], u32 tint,
                                 u32 state_colour, float alpha_factor, std::vector<HostVertex>& out) {
  // Vertices are written by index, so out must already hold four entries for every particle.
  size_t at = 0;
  for (const HostParticle& p : particles) {
    // s is half the height and h half the width: size 2 with aspect 3 gives s = 1 and h = 3, a
    // quad 6 wide and 2 high.
    const float s = p.size * 0.5f, h = p.aspect * s;
    u32 colour = 0;
    // Each product is divided by 255 and truncated before the next, so the order of tint and state
    // colour matters for an exact match. With channel 0xFF, tint 0xF0 and state 0xC0, the first
    // step gives 240 and the second 46080 / 255, cut to 180.
    for (int i = 1; i < 4; ++i) colour |= ((Byte(p.colour, i) * Byte(tint, i) / 255) & 0xFF) * Byte(state_colour, i) / 255 << (24 - 8 * i);
    // The brackets fix the order of the float products, because the colours are later compared bit
    // for bit. The tint's top byte takes no part in the opacity.
    const float alpha = ((static_cast<float>(Byte(p.colour, 0)) * math::testing::kByteToUnit) * alpha_factor) *
                        math::testing::kUnitToByte;
    // Going through s64 keeps the conversion defined for a negative value or one too large for
    // u32; only the low byte is then used.
    colour |= ((static_cast<u32>(static_cast<s64>(alpha)) & 0xFF) * Byte(state_colour, 0) / 255) << 24;
    float corner[4][4];
    for (int i = 0; i < 4; ++i) {
      // The first row spans the width and the third the height; the second row is not needed. All
      // four components are computed, and as the rows end in 0 the fourth stays the centre's 1.
      const float near = rows[0][i] * -h + p.centre[i], far = rows[0][i] * h + p.centre[i], side = rows[2][i] * s;
      corner[0][i] = near - side, corner[1][i] = far - side, corner[2][i] = far + side, corner[3][i] = near + side;
    }
    const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
    for (int v = 0; v < 4; ++v, ++at) {
      HostVertex& x = out[at];
      for (int i = 0; i < 4; ++i) x.position[i] = corner[v][i];
      x.colour = colour;
      x.uv[0] = us[v], x.uv[1] = vs[v];
    }
  }
}


// The emitter half: the particle's moving fields on the host.
struct HostMover {
  // A direction is kept at unit length with the speed beside it, so velocity is their product. The
  // fourth components take part in the step but not in the length.
  float position[4], direction[4], acceleration[4];
  float speed, size, angle, spin;
  s32 age;
  u8 opacity;
};

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The update's work as the guest routines do it, on host floats: the step
// of every particle, the box of the kept ones and its radius.
[[gnu::noinline]] float HostUpdate(std::vector<HostMover>& movers, float dts, s32 dt, float byte_scale, float alpha,
                                   float gain, float top_speed, float period, const float (&origin)[4]) {
  // The box starts inverted, so the first particle sets both ends on every axis.
  float low[4] = {math::testing::kBoxEmptyMin, math::testing::kBoxEmptyMin, math::testing::kBoxEmptyMin,
                  math::testing::kBoxEmptyMin};
  float high[4] = {math::testing::kBoxEmptyMax, math::testing::kBoxEmptyMax, math::testing::kBoxEmptyMax,
                   math::testing::kBoxEmptyMax};
  float largest = 0;
  for (HostMover& p : movers) {
    p.opacity = static_cast<u8>(static_cast<s64>(byte_scale * alpha));
    float v[4];
    // Old velocity plus acceleration over the step; the gain term is multiplied by zero and adds
    // nothing. Speed 2 along z with acceleration 3 and a step of 1/30 gives 2.1 along z.
    for (int i = 0; i < 4; ++i) v[i] = gain * 0.0f + (p.acceleration[i] * dts + p.speed * p.direction[i]);
    const float length = std::sqrt(Dot3(v, v));
    // A zero vector is left as it is, since dividing by its length would turn it into NaN.
    if (length != 0) {
      const float inverse = 1.0f / length;
      for (int i = 0; i < 3; ++i) v[i] *= inverse;
    }
    p.speed = length;
    // Copied only for a moving particle, so one that comes to rest keeps its last heading.
    if (length > 0) std::copy(v, v + 4, p.direction);
    // Clamps to the range 0 to top_speed after the direction has been taken: with a limit of 4, a
    // length of 5 keeps its heading but moves at 4.
    const float speed = p.speed <= 0 ? 0 : (top_speed <= p.speed ? top_speed : p.speed);
    p.speed = speed;
    // The two loops that follow bring the angle into the range from 0 up to, but not including,
    // period. They rely on a positive period; with 0 the second would not end.
    float angle = std::fma(p.spin, dts, p.angle);
    while (angle < 0) angle += period;
    while (period <= angle) angle -= period;
    p.angle = angle;
    // Needs the normalised v and the clamped speed from above; the unclamped length would carry
    // fast particles too far.
    for (int i = 0; i < 4; ++i) p.position[i] = std::fma(dts, speed * v[i], p.position[i]);
    p.age += dt;
    // Takes in the position after the move and covers centres only; the particle sizes are added
    // once at the end through largest.
    for (int i = 0; i < 4; ++i) low[i] = std::min(low[i], p.position[i]), high[i] = std::max(high[i], p.position[i]);
    largest = std::max(largest, p.size);
  }
  float farthest = 0;
  for (int c = 0; c < 8; ++c) {
    float d[3];
    // The bits of c choose the box corner: c = 5 takes high x, low y and high z. Each side is
    // first pushed out by the largest size, and the distance is taken from the emitter's origin,
    // not from the box's centre.
    for (int i = 0; i < 3; ++i) d[i] = ((c >> i & 1) != 0 ? high[i] + largest : low[i] - largest) - origin[i];
    farthest = std::max(farthest, Dot3(d, d));
  }
  // Squared distances are enough to find the farthest corner, so one root serves all eight.
  return std::sqrt(farthest);
}

// Relative agreement: the guest normalises with the refined reciprocal
// estimate, the host divides.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(b)); }

// False means the comparison failed, the guest trapped or particles were lost. A missed goal still
// returns true.
bool RunEmitter(int trials) {
  guest::testing::GuestEnvironment env;
  Guest& g = env.g();
  math::testing::PutMathTitleData(env);
  constexpr float kTick = 1.0f / 30.0f;
  constexpr s32 kDt = 1;
  // The guest receives the step as a whole number of ticks and this scale separately, while the
  // host twin gets their product, 1/30.
  env.PutTitle<float>(guest::core::title::kTickScale, kTick);
  env.PutTitle<float>(guest::effects::title::kSpawnAxisZ, 1.0f);
  const u32 config = env.Alloc(512);
  g.Write<u32>(config + 276, kParticles);
  env.PutTitle<u32>(guest::core::title::kCameraSettings, config);

  using effects::EmitterDefinition;
  const u32 definition = env.Alloc(688), matrix = env.Alloc(64), head = env.Alloc(16), state = env.Alloc(sizeof(EmitterState));
  const float alpha = 0.625f, gain = 0.5f, top_speed = 4.0f;
  g.Write<float>(definition + offsetof(EmitterDefinition, initial_opacity), 0.75f);
  g.Write<float>(definition + offsetof(EmitterDefinition, alpha), alpha);
  g.Write<float>(definition + offsetof(EmitterDefinition, steering_gain), gain);
  // The field named steering_strength carries the speed limit that the host twin takes as
  // top_speed.
  g.Write<float>(definition + offsetof(EmitterDefinition, steering_strength), top_speed);
  const float origin[4] = {5, -3, 2, 1};
  // An unrotated matrix whose last row is the emitter's position, the same origin from which the
  // host measures its radius.
  const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {origin[0], origin[1], origin[2], origin[3]}};
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 4; ++i) g.Write<float>(matrix + 16 * r + 4 * i, rows[r][i]);
  g.Write<s32>(state + offsetof(EmitterState, live), kParticles);
  g.Write<s32>(state + offsetof(EmitterState, capacity), kParticles);

  // A fixed seed, so repeated runs of one build time the same particles.
  std::mt19937 rng(2001);
  std::uniform_real_distribution<float> spread(-50.0f, 50.0f), unit(-1.0f, 1.0f), small(0.1f, 3.0f);
  std::vector<HostMover> host(kParticles);
  std::vector<u32> records(kParticles);
  u32 next = 0;
  // Built from the last particle to the first: each record links to the one made before it, so the
  // list reads 0, 1, 2 and so on, and particle 1999 ends it with a zero link.
  for (u32 n = kParticles; n-- > 0;) {
    HostMover& p = host[n];
    for (int i = 0; i < 3; ++i) p.position[i] = spread(rng), p.direction[i] = unit(rng), p.acceleration[i] = unit(rng);
    p.position[3] = 1, p.direction[3] = 0, p.acceleration[3] = 0;
    const float length = std::sqrt(Dot3(p.direction, p.direction));
    // The step multiplies direction by speed, so a direction that is not of unit length would
    // change the starting velocity.
    for (int i = 0; i < 3; ++i) p.direction[i] /= length;
    p.speed = small(rng), p.size = small(rng), p.angle = 360.0f * (unit(rng) + 1) / 2, p.spin = 90 * unit(rng);
    p.age = 0;
    const u32 at = env.Alloc(sizeof(EffectParticle));
    records[n] = at;
    for (int i = 0; i < 4; ++i) {
      g.Write<float>(at + 16 + 4 * i, p.position[i]);
      g.Write<float>(at + 32 + 4 * i, p.direction[i]);
      g.Write<float>(at + 64 + 4 * i, p.acceleration[i]);
    }
    g.Write<float>(at + offsetof(EffectParticle, speed), p.speed);
    g.Write<float>(at + offsetof(EffectParticle, size), p.size);
    g.Write<float>(at + offsetof(EffectParticle, aspect), 1.0f);
    g.Write<float>(at + offsetof(EffectParticle, angle), p.angle);
    g.Write<float>(at + offsetof(EffectParticle, spin_rate), p.spin);
    g.Write<s32>(at + offsetof(EffectParticle, bounces), -1);
    g.Write<u32>(at + offsetof(EffectParticle, next), next);
    next = at;
  }
  g.Write<u32>(head, next);

  const u32 update = AddressOf(guest::effects::routine::UpdateEffectEmitter);
  float guest_radius = 0, host_radius = 0;
  auto guest_round = [&] { guest_radius = g.CallAt<float>(update, definition, matrix, head, state, kDt); };
  auto host_round = [&] {
    host_radius = HostUpdate(host, kTick * static_cast<float>(kDt), kDt, math::testing::kUnitToByte, alpha, gain,
                             top_speed, math::testing::kHeadingWrap, origin);
  };
  // Compared after exactly one step. The timed rounds go on moving the same particles, and the
  // small differences between the two normalisations could add up.
  guest_round();
  host_round();
  // The sides agree on every particle and on the radius.
  bool agree = Near(guest_radius, host_radius) && g.Read<s32>(state) == static_cast<s32>(kParticles);
  for (u32 n = 0; n < kParticles && agree; ++n) {
    const HostMover& p = host[n];
    const u32 at = records[n];
    for (u32 i = 0; i < 4; ++i) agree = agree && Near(g.Read<float>(at + 16 + 4 * i), p.position[i]);
    agree = agree && Near(g.Read<float>(at + offsetof(EffectParticle, speed)), p.speed) &&
            Near(g.Read<float>(at + offsetof(EffectParticle, angle)), p.angle) &&
            g.Read<u8>(at + offsetof(EffectParticle, colour)) == p.opacity &&
            g.Read<s32>(at + offsetof(EffectParticle, age)) == p.age;
    if (!agree) std::fprintf(stderr, "the emitter sides disagree at particle %u\n", n);
  }
  if (!agree) return false;
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  // The live count is read again because particles dropped during timing would have made the later
  // updates cheaper.
  if (!bench::NoGuestTraps(env) || g.Read<s32>(state) != static_cast<s32>(kParticles)) return false;
  std::printf("UpdateEffectEmitter, %u particles: %10.1f ns per update\n", kParticles, r.a_ns);
  std::printf("host twin over native structs: %10.1f ns per update\n", r.b_ns);
  emitter_met = bench::Report("guest update / host twin", r, bench::AtMost(2.5));
  return true;
}

int RunQuads(int trials) {
  guest::testing::GuestEnvironment env;
  Guest& g = env.g();
  math::testing::PutMathTitleData(env);
  // Room for one draw: 8,000 vertices at 16 + 8 + 4 bytes take 224,000 of the 262,144 bytes.
  const u32 ring = env.Alloc(0x40000);
  g.Write<u32>(guest::platform::title::kDynamicRingBase, ring);
  g.Write<u32>(guest::platform::title::kDynamicHalf, 0);
  // Bytes per vertex in the first three streams: position, texture coordinates and colour.
  const u32 sizes[3] = {16, 8, 4};
  for (u32 k = 0; k < platform::kStreamSlots; ++k) {
    env.PutTitle<u32>(guest::platform::title::kStreamTableA + 4 * k, 16);
    env.PutTitle<u32>(guest::platform::title::kStreamTableC + 4 * k, k < 3 ? sizes[k] : 4);
  }
  const u32 config = env.Alloc(512);
  g.Write<u32>(config + 276, kParticles);
  env.PutTitle<u32>(guest::core::title::kCameraSettings, config);
  const u32 batch = env.Alloc(sizeof(platform::DynamicDraw)), emitter = env.Alloc(80), view = env.Alloc(288);
  const u32 pass = env.Alloc(32), definition = env.Alloc(560), state = env.Alloc(sizeof(EmitterState));
  // The first and third rows are at right angles and of unit length (0.96 and 0.28 squared add up
  // to 1), so the quads are turned but not skewed.
  const float rows[3][4] = {{0.96f, 0.28f, 0, 0}, {0, 0, 1, 0}, {-0.28f, 0.96f, 0, 0}};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i) g.Write<float>(view + 240 + 16 * r + 4 * i, rows[r][i]);
  const float alpha_factor = 0.75f;
  const u32 tint = 0x00F0E0D0, state_colour = 0xFFC0B0A0;
  g.Write<float>(pass + 20, alpha_factor);
  g.Write<u32>(state + offsetof(EmitterState, colour), state_colour);
  g.Write<s32>(state, kParticles);

  std::mt19937 rng(2000);
  std::uniform_real_distribution<float> spread(-50.0f, 50.0f), small(0.1f, 3.0f);
  std::vector<HostParticle> host(kParticles);
  u32 next = 0;
  for (u32 n = kParticles; n-- > 0;) {
    HostParticle& p = host[n];
    for (int i = 0; i < 3; ++i) p.centre[i] = spread(rng);
    p.centre[3] = 1.0f;
    // Mixes the index into all four bytes so that neighbours differ: particle 1 gets 0x81FEEFDC.
    // Above index 255 the unsigned product carries between bytes and wraps, which is harmless
    // here.
    p.size = small(rng), p.aspect = small(rng), p.colour = 0x80FFEEDD ^ (n * 0x01010101u);
    const u32 at = env.Alloc(sizeof(EffectParticle));
    for (int i = 0; i < 4; ++i) g.Write<float>(at + 16 + 4 * i, p.centre[i]);
    g.Write<float>(at + offsetof(EffectParticle, size), p.size);
    g.Write<float>(at + offsetof(EffectParticle, aspect), p.aspect);
    g.Write<u32>(at + offsetof(EffectParticle, colour), p.colour);
    g.Write<u32>(at + offsetof(EffectParticle, next), next);
    next = at;
  }
  const u32 first = next;

  const u32 draw = AddressOf(routine::BuildElementGeometry);
  bool drawn = true;
  auto guest_round = [&] {
    // Rewinds the ring before every draw, as a second draw would not fit behind the first.
    g.Write<u32>(guest::platform::title::kDynamicVertexOffset, 0);
    // The call stands before the && so that it is made even after a failure, and one failed draw
    // keeps drawn false for good.
    drawn = g.CallAt<u32>(draw, emitter, batch, view, pass, definition, first, state, tint) == 1 && drawn;
  };
  std::vector<HostVertex> out(4 * kParticles);
  auto host_round = [&] { HostQuads(host, rows, tint, state_colour, alpha_factor, out); };
  guest_round();
  host_round();
  // The sides agree on every vertex.
  const u32 positions = ring + g.Read<u32>(batch + offsetof(platform::DynamicDraw, stream_offsets));
  // Offsets are four bytes each, so byte 8 is the third entry, the colour stream.
  const u32 colours = ring + g.Read<u32>(batch + offsetof(platform::DynamicDraw, stream_offsets) + 8);
  for (u32 v = 0; v < 4 * kParticles; ++v) {
    for (u32 i = 0; i < 4; ++i) {
      // Exact equality, unlike the emitter's check, so the host twin has to round each step just
      // as the guest does.
      if (!drawn || g.Read<float>(positions + 16 * v + 4 * i) != out[v].position[i] ||
          g.Read<u32>(colours + 4 * v) != out[v].colour) {
        std::fprintf(stderr, "the sides disagree at vertex %u\n", v);
        return bench::kRunFailed;
      }
    }
  }
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env) || !drawn) return bench::kRunFailed;
  std::printf("DrawParticleQuads, %u particles: %10.1f ns per emitter\n", kParticles, r.a_ns);
  std::printf("host twin over native structs: %10.1f ns per emitter\n", r.b_ns);
  return bench::Report("guest quads / host twin", r, bench::AtMost(2.5)) ? bench::kGoalsMet : bench::kGoalMissed;
}

int Run(int trials) {
  if (!RunEmitter(trials)) return bench::kRunFailed;
  const int quads = RunQuads(trials);
  // Returned as it is, so a failed run stays distinct from a missed goal; the emitter's goal is
  // consulted only once the quads have met theirs.
  if (quads != bench::kGoalsMet) return quads;
  return emitter_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::render

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::render::kAbout, 101, corvale::guest::render::Run);
}
