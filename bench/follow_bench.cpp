// Class225's follow transform against a plain host loop doing the same
// single-precision arithmetic on host floats (see kAbout).
//   build/default/bench/corvale_bench_follow [trials]
#include <array>
#include <cmath>
#include <cstdio>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/title_data.h"
#include "guest/render/title_data.h"
#include "guest/script/placement/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

constexpr char kAbout[] =
    "The follow transform of a Class225 follower (its owner's offset turned to a target angle, clamped to\n"
    "a length limit, spread over the owner's rotation and added to its translation, the rotation rebuilt\n"
    "from three angles), called by its declaration again and again, against a plain host loop doing the\n"
    "same single-precision arithmetic (square roots, the products and sums; the arc tangent, sines and\n"
    "cosines in double as the title's math library takes them) on host floats. Both sides' matrices are\n"
    "checked against each other first. Goal: at most 3 times the host loop.";

constexpr float kLimit = 0.75f, kFactor = 1.25f, kTargetAngle = 0.6f;
constexpr std::array<float, 4> kOffset = {1.5f, -0.75f, 0.25f, 0.0f};

// The owner's offset for the step: a fixed vector, no turn rate.
void BenchOffsetVectors(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  for (u32 i = 0; i < 4; ++i) {
    g.Write<float>(ctx.r5.u32 + 4 * i, kOffset[i]);
    g.Write<float>(ctx.r6.u32 + 4 * i, 0.0f);
  }
}

// The host peer: one follow transform over host floats.
struct HostFollower {
  std::array<float, 16> owner{};
  std::array<float, 16> m{};
  std::array<float, 3> angles{0.1f, 0.2f, 0.3f};
  std::array<float, 4> offset = kOffset;
  float limit = kLimit;

  // A sine and a cosine of one angle as two calls, as the title's math
  // library makes them: the compiler would otherwise fuse the pair into one
  // sincos, half the work the guest side does.
  static double Sine(double a) { return std::sin(Opaque(a)); }
  static double Cosine(double a) { return std::cos(Opaque(a)); }
  static double Opaque(double a) {
    asm volatile("" : "+x"(a));
    return a;
  }
  static float Wrap(float a) { return a > 3.14159265f ? a - 6.28318531f : (a < -3.14159265f ? a + 6.28318531f : a); }
  void Step() {
    m = owner;
    float x = offset[0], y = offset[1];
    const float z = offset[2];
    const float d = std::sqrt(x * x + y * y + 0.0f);
    const float a = static_cast<float>(std::atan2(-static_cast<double>(m[4]), static_cast<double>(m[5])));
    const float delta = Wrap(kTargetAngle - a);
    // Sines and cosines in double, as the title's math library takes them.
    const float s = static_cast<float>(Sine(static_cast<double>(delta)));
    const float c = static_cast<float>(Cosine(static_cast<double>(delta)));
    x = -(d * c);
    y = d * s;
    const float len = std::sqrt(x * x + y * y + 0.0f);
    x /= len;
    y /= len;
    float r = kFactor * len;
    r = r <= -limit ? -limit : (limit <= r ? limit : r);
    x *= r;
    y *= r;
    limit = -1.0f;
    for (u32 lane = 0; lane < 4; ++lane) m[12 + lane] += m[lane] * x + m[4 + lane] * y + m[8 + lane] * z;
    float sn[3], cs[3];
    for (u32 i = 0; i < 3; ++i) {
      sn[i] = static_cast<float>(Sine(static_cast<double>(angles[i])));
      cs[i] = static_cast<float>(Cosine(static_cast<double>(angles[i])));
    }
    m[0] = cs[2] * cs[0] - sn[0] * (sn[2] * sn[1]);
    m[1] = cs[2] * sn[0] + (sn[2] * sn[1]) * cs[0];
    m[2] = -(cs[1] * sn[2]);
    m[4] = -(sn[0] * cs[1]);
    m[5] = cs[1] * cs[0];
    m[6] = sn[1];
    m[8] = (cs[2] * sn[1]) * sn[0] + sn[2] * cs[0];
    m[9] = sn[2] * sn[0] - cs[0] * (cs[2] * sn[1]);
    m[10] = cs[1] * cs[2];
  }
};

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  const std::pair<u32, float> constants[] = {
      {guest::core::title::kFloatZero, 0.0f},
      {guest::core::title::kFloatOne, 1.0f},
      {guest::core::title::kTickScale, 0.25f},
      {guest::core::title::kMathConstHeadingThreshold, -3.14159265f},
      {guest::core::title::kMathConstHeadingWrap, 6.28318531f},
      {guest::render::title::kDefinitionWrap, 3.14159265f},
      {guest::core::title::kFloatMinusOne, -1.0f},
      {guest::core::title::kMathConstInvAngleFactor, 1.0f},
      {guest::math::title::kMathConstAngleFactor, 1.0f},
  };
  for (auto [at, v] : constants) env.PutTitle<float>(at, v);
  // The spread controls: every lane takes guest element 0, 1 or 2 of the offset.
  const u32 spread[] = {placement::title::kOffsetSpreadX, placement::title::kOffsetSpreadY,
                        placement::title::kOffsetSpreadZ};
  for (u32 k = 0; k < 3; ++k) {
    for (u32 b = 0; b < 16; ++b) env.PutTitle<u8>(spread[k] + b, static_cast<u8>(4 * k + b % 4));
  }
  const qel::ppc::PPCFuncMapping offsets[] = {
      {AddressOf(guest::world::routine::OwnerOffsetVectors), 0, BenchOffsetVectors}};
  if (!env.binding().Patch(offsets)) {
    std::fprintf(stderr, "the offset routine could not be bound\n");
    return bench::kRunFailed;
  }

  HostFollower host;
  const u32 owner = env.Alloc(1024), record = env.Alloc(128), follower = env.Alloc(128);
  g.Write<u32>(follower + 4, owner);
  g.Write<u32>(owner + 748, record);
  g.Write<u8>(owner + 676, 0xFF);  // no slot object
  const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  for (u32 i = 0; i < 16; ++i) {
    g.Write<float>(owner + 304 + 4 * i, rows[i]);
    host.owner[i] = rows[i];
  }
  g.Write<float>(record + 64, kTargetAngle);
  g.Write<float>(record + 80, kFactor);
  // The follower's angles (the element-angle routine leaves them as they are).
  for (u32 i = 0; i < 3; ++i) g.Write<float>(follower + 64 + 4 * i, 0.1f * static_cast<float>(i + 1));

  // What is timed is what both sides agree on: the rotation rows and the
  // moved translation of the transform.
  const u32 out = env.Alloc(64);
  auto follow_round = [&] {
    g.Write<float>(record + 92, kLimit);
    g.Call(routine::Class225ComputeFollowTransform, follower, 2, out, follower + 64);
  };
  auto host_round = [&] {
    host.limit = kLimit;
    // The inputs are memory the compiler cannot see into, as the guest's are.
    asm volatile("" : : "r"(&host) : "memory");
    host.Step();
  };
  follow_round();
  host_round();
  for (const u32 i : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u, 12u, 13u, 14u}) {
    if (!(std::fabs(g.Read<float>(out + 4 * i) - host.m[i]) <= 1e-4f)) {
      std::fprintf(stderr, "the sides disagree on the transform (element %u: %g against %g)\n", i,
                   g.Read<float>(out + 4 * i), host.m[i]);
      return bench::kRunFailed;
    }
  }
  const auto ratio = bench::MedianRatio(follow_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("follow transform by its declaration: %10.1f ns per transform\n", ratio.a_ns);
  std::printf("host loop of the same arithmetic:    %10.1f ns per transform\n", ratio.b_ns);
  const bool met = bench::Report("follow transform / host loop", ratio, bench::AtMost(3.0));
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
