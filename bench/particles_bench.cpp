// DrawParticleQuads against a host twin of the same arithmetic (see kAbout).
//   build/default/bench/corvale_bench_particles [trials]
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/title_data.h"
#include "guest/render/particles.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kParticles = 2000;

constexpr char kAbout[] =
    "The quads of one emitter's 2,000 live particles (view-aligned billboards, no rotation, no atlas) written by\n"
    "DrawParticleQuads called through its guest address into a draw batch through the real draw preparation\n"
    "(four corners, the modulated colour and the texture coordinates per particle), against a host C++ twin of\n"
    "the same float and colour work over native structs into host arrays. Goal: at most 3 times the twin.";

struct HostParticle {
  float centre[4];
  float size, aspect;
  u32 colour;
};
struct HostVertex {
  float position[4];
  u32 colour;
  float uv[2];
};

u32 Byte(u32 word, int i) { return word >> (24 - 8 * i) & 0xFF; }

// The quad work as the guest routine does it, on host floats.
[[gnu::noinline]] void HostQuads(const std::vector<HostParticle>& particles, const float (&rows)[3][4], u32 tint,
                                 u32 state_colour, float alpha_factor, std::vector<HostVertex>& out) {
  size_t at = 0;
  for (const HostParticle& p : particles) {
    const float s = p.size * 0.5f, h = p.aspect * s;
    u32 colour = 0;
    for (int i = 1; i < 4; ++i) colour |= ((Byte(p.colour, i) * Byte(tint, i) / 255) & 0xFF) * Byte(state_colour, i) / 255 << (24 - 8 * i);
    const float alpha = ((static_cast<float>(Byte(p.colour, 0)) * math::testing::kByteToUnit) * alpha_factor) *
                        math::testing::kUnitToByte;
    colour |= ((static_cast<u32>(static_cast<s64>(alpha)) & 0xFF) * Byte(state_colour, 0) / 255) << 24;
    float corner[4][4];
    for (int i = 0; i < 4; ++i) {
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

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  Guest& g = env.g();
  math::testing::PutMathTitleData(env);
  const u32 ring = env.Alloc(0x40000);
  g.Write<u32>(guest::platform::title::kDynamicRingBase, ring);
  g.Write<u32>(guest::platform::title::kDynamicHalf, 0);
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
    g.Write<u32>(guest::platform::title::kDynamicVertexOffset, 0);
    drawn = g.CallAt<u32>(draw, emitter, batch, view, pass, definition, first, state, tint) == 1 && drawn;
  };
  std::vector<HostVertex> out(4 * kParticles);
  auto host_round = [&] { HostQuads(host, rows, tint, state_colour, alpha_factor, out); };
  guest_round();
  host_round();
  // The sides agree on every vertex.
  const u32 positions = ring + g.Read<u32>(batch + offsetof(platform::DynamicDraw, stream_offsets));
  const u32 colours = ring + g.Read<u32>(batch + offsetof(platform::DynamicDraw, stream_offsets) + 8);
  for (u32 v = 0; v < 4 * kParticles; ++v) {
    for (u32 i = 0; i < 4; ++i) {
      if (!drawn || g.Read<float>(positions + 16 * v + 4 * i) != out[v].position[i] ||
          g.Read<u32>(colours + 4 * v) != out[v].colour) {
        std::fprintf(stderr, "the sides disagree at vertex %u\n", v);
        return bench::kRunFailed;
      }
    }
  }
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round, 2e6), trials);
  if (!bench::NoGuestTraps(env) || !drawn) return bench::kRunFailed;
  std::printf("DrawParticleQuads, %u particles: %10.1f ns per emitter\n", kParticles, r.a_ns);
  std::printf("host twin over native structs: %10.1f ns per emitter\n", r.b_ns);
  return bench::Report("guest quads / host twin", r, bench::AtMost(3.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::render

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::render::kAbout, 101, corvale::guest::render::Run);
}
