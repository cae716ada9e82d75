// Class225's follow step against a plain host loop doing the same single-
// precision arithmetic on host floats (see kAbout).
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
    "10,000 follow steps of a Class225 follower (its owner's offset turned to a target angle, clamped to\n"
    "a length limit, spread over the owner's rotation and added to its translation, the rotation rebuilt\n"
    "from three angles and the velocity derived), each through the step's guest address, against a plain\n"
    "host loop doing the same single-precision arithmetic (square roots, the products and sums; the arc\n"
    "tangent, sines and cosines in double as the title's math library takes them) on host floats.\n"
    "Goal: at most 3 times the host loop.";

constexpr int kSteps = 10000;
constexpr u32 kApplyFollowStep = 0x821F42D0;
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

// The host peer: one follow step over host floats.
struct HostFollower {
  std::array<float, 16> owner{};
  std::array<float, 16> m{};
  std::array<float, 3> velocity{};
  std::array<float, 3> angles{0.1f, 0.2f, 0.3f};
  std::array<float, 4> offset = kOffset;
  float limit = kLimit;

  static float Wrap(float a) { return a > 3.14159265f ? a - 6.28318531f : (a < -3.14159265f ? a + 6.28318531f : a); }
  void Step(int frames) {
    m = owner;
    float x = offset[0], y = offset[1];
    const float z = offset[2];
    const float d = std::sqrt(x * x + y * y + 0.0f);
    const float a = static_cast<float>(std::atan2(-static_cast<double>(m[4]), static_cast<double>(m[5])));
    const float delta = Wrap(kTargetAngle - a);
    // Sines and cosines in double, as the title's math library takes them.
    const float s = static_cast<float>(std::sin(static_cast<double>(delta)));
    const float c = static_cast<float>(std::cos(static_cast<double>(delta)));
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
      sn[i] = static_cast<float>(std::sin(static_cast<double>(angles[i])));
      cs[i] = static_cast<float>(std::cos(static_cast<double>(angles[i])));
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
    const float k = 1.0f / (static_cast<float>(frames) * 0.25f);
    for (u32 i = 0; i < 3; ++i) velocity[i] = (m[12 + i] - owner[12 + i]) * k;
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

  // Both sides agree on the moved translation before they are timed.
  const u32 out = env.Alloc(64);
  g.Write<float>(record + 92, kLimit);
  g.CallAt(AddressOf(routine::Class225ComputeFollowTransform), follower, 2, out, follower + 64);
  host.Step(2);
  for (u32 i = 0; i < 3; ++i) {
    if (!(std::fabs(g.Read<float>(out + 48 + 4 * i) - host.m[12 + i]) <= 1e-4f)) {
      std::fprintf(stderr, "the sides disagree on the translation (lane %u: %g against %g)\n", i,
                   g.Read<float>(out + 48 + 4 * i), host.m[12 + i]);
      return bench::kRunFailed;
    }
  }

  float guest_sum = 0.0f, host_sum = 0.0f;
  auto follow_round = [&] {
    g.Write<float>(record + 92, kLimit);
    g.CallAt(kApplyFollowStep, follower, 2);
    guest_sum += g.Read<float>(follower + 64);
  };
  auto host_round = [&] {
    host.limit = kLimit;
    // The inputs are memory the compiler cannot see into, as the guest's are.
    asm volatile("" : : "r"(&host) : "memory");
    host.Step(2);
    host_sum += host.velocity[0];
  };
  follow_round();
  host_round();
  if (!std::isfinite(guest_sum) || !std::isfinite(host_sum)) {
    std::fprintf(stderr, "the follow step did not give numbers\n");
    return bench::kRunFailed;
  }
  const auto ratio = bench::MedianRatio(follow_round, host_round, kSteps, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("follow step through its guest address: %10.1f ns per step\n", ratio.a_ns);
  std::printf("host loop of the same arithmetic:      %10.1f ns per step\n", ratio.b_ns);
  const bool met = bench::Report("follow step / host loop", ratio, bench::AtMost(3.0));
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
