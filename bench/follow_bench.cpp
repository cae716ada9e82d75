// Class225's follow transform against a plain host loop doing the same
// single-precision arithmetic on host floats (see kAbout).
//   build/default/bench/corvale_bench_follow [trials]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/console/routines.h"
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
    "a length limit, spread over the owner's rotation and added to its translation; the angles blended from\n"
    "the owner's motion record against its node's current angles, the owner cast to its family first; the\n"
    "rotation rebuilt from three angles), called by its declaration again and again, against a plain host\n"
    "loop doing the same work (the node's pending test, the matrix's angles, the cast as a virtual type call\n"
    "and a walk up the type's parents, the blend, the square roots, products and sums; the arc tangents, arc\n"
    "sine, sines and cosines in double as the title's math library takes them) on host floats. Both sides'\n"
    "matrices and angles are checked against each other first. Goal: at most 2.5 times the host loop.";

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

// The owner's motion record: the target angles of its frame and their blend
// factors.
constexpr std::array<float, 4> kFrameAngles = {0.1f, 0.2f, 0.3f, 0.0f};
constexpr std::array<float, 4> kBlendFactors = {0.25f, 0.5f, 0.75f, 0.0f};
constexpr u32 kMotionFrame = 32, kMotionBlendFactors = 48;
// The owner's class table: slot 0 names its type getter, the family's own.
constexpr u32 kOwnerVtable = 0x82007000;

// The host peer's types: a type record names its parent, and the owner's
// virtual type call answers its own.
struct HostType {
  const HostType* parent;
};
constexpr HostType kHostRootType{nullptr};
constexpr HostType kHostFamilyType{&kHostRootType};
struct HostTyped {
  virtual ~HostTyped() = default;
  virtual const HostType* Type() const = 0;
};
struct HostOwner final : HostTyped {
  u16 node_flags = 0;  // the node's pending bit
  const HostType* Type() const override { return &kHostFamilyType; }
};
// The family's getter, out of line as the cast calls it.
[[gnu::noinline]] const HostType* HostFamilyType() {
  static const HostType* cached = &kHostFamilyType;
  return cached;
}
[[gnu::noinline]] bool HostIsKindOf(const HostTyped& object, const HostType* wanted) {
  for (const HostType* type = object.Type(); type != nullptr; type = type->parent) {
    if (type == wanted) return true;
  }
  return false;
}

// The host peer: one follow transform over host floats.
struct HostFollower {
  std::array<float, 16> owner{};
  std::array<float, 16> m{};
  std::array<float, 3> angles{};
  std::array<float, 4> offset = kOffset;
  std::array<float, 4> frame = kFrameAngles;
  std::array<float, 4> factors = kBlendFactors;
  // The blend's snap threshold: no address gives it, so every axis takes its
  // target angle, as on the guest side.
  float snap = 0.0f;
  float limit = kLimit;
  HostOwner* typed = nullptr;

  // A sine and a cosine of one angle as two calls, as the title's math
  // library makes them: the compiler would otherwise fuse the pair into one
  // sincos, half the work the guest side does.
  static double Sine(double a) { return std::sin(Opaque(a)); }
  static double Cosine(double a) { return std::cos(Opaque(a)); }
  static double Opaque(double a) {
    asm volatile("" : "+x"(a));
    return a;
  }
  static double ArcTangent2(double y, double x) { return std::atan2(Opaque(y), Opaque(x)); }
  static double ArcSine(double x) { return std::asin(Opaque(x)); }
  static float Wrap(float a) { return a > 3.14159265f ? a - 6.28318531f : (a < -3.14159265f ? a + 6.28318531f : a); }
  // The owner's angle blend: the node's pending test, the current angles of
  // the owner's matrix (heading, pitch clamped, roll off the pole), the cast,
  // then each axis's wrapped difference against the snap threshold.
  void Blend() {
    if ((typed->node_flags & 1) != 0) std::abort();
    const float h0 = static_cast<float>(ArcTangent2(-static_cast<double>(owner[4]), static_cast<double>(owner[5])));
    const float h = h0 > -3.14159265f ? h0 : h0 + 6.28318531f;
    const float unit = std::clamp(owner[6], -1.0f, 1.0f);
    const float p = static_cast<float>(ArcSine(static_cast<double>(unit)));
    const float off_pole = std::fabs(std::fabs(p) - 1.57079637f);
    const float r = off_pole > 1e-6f
                        ? static_cast<float>(ArcTangent2(-static_cast<double>(owner[2]), static_cast<double>(owner[10])))
                        : static_cast<float>(ArcTangent2(static_cast<double>(owner[8]), static_cast<double>(owner[0])));
    const float current[3] = {h, p, r};
    if (!HostIsKindOf(*typed, HostFamilyType())) std::abort();
    for (u32 i = 0; i < 3; ++i) {
      const double a = frame[i], b = current[i], c = factors[i];
      double d = static_cast<float>(a - b);
      if (std::fabs(d) > 3.14159265) d = d < 0.0 ? static_cast<float>(d + 6.28318531) : static_cast<float>(d - 6.28318531);
      double out = a;
      if (std::fabs(d) < snap) out = static_cast<float>(b + static_cast<float>((1.0 - c) * d + c * 0.0));
      angles[i] = static_cast<float>(out);
    }
  }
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
    Blend();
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
      {guest::core::title::kCubeAngle, 1.57079637f},
      {guest::core::title::kFloatEpsilon, 1e-6f},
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

  // The C runtime's at-exit registration, which the first cast's type
  // registration reaches (no kernel runs here).
  env.FakeAt(AddressOf(guest::console::routine::AtExit));
  // The owner is of the follower family: its type getter is the family's.
  env.PutTitle<u32>(kOwnerVtable, AddressOf(routine::FamilyF12BaseGetType));

  HostOwner host_owner;
  HostFollower host;
  host.typed = &host_owner;
  const u32 owner = env.Alloc(1024), record = env.Alloc(128), follower = env.Alloc(128);
  g.Write<u32>(owner, kOwnerVtable);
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
  // The owner's motion record (the offset control record too): the frame's
  // target angles and their blend factors, which the angle blend reads.
  for (u32 i = 0; i < 4; ++i) {
    g.Write<float>(record + kMotionFrame + 4 * i, kFrameAngles[i]);
    g.Write<float>(record + kMotionBlendFactors + 4 * i, kBlendFactors[i]);
  }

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
  // The blended angles, which the rotation is rebuilt from: every axis takes
  // the frame's target angle.
  for (u32 i = 0; i < 3; ++i) {
    if (g.Read<float>(follower + 64 + 4 * i) != host.angles[i] || host.angles[i] != kFrameAngles[i]) {
      std::fprintf(stderr, "the sides disagree on the blended angles (axis %u: %g against %g)\n", i,
                   g.Read<float>(follower + 64 + 4 * i), host.angles[i]);
      return bench::kRunFailed;
    }
  }
  const auto ratio = bench::MedianRatio(follow_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("follow transform by its declaration: %10.1f ns per transform\n", ratio.a_ns);
  std::printf("host loop of the same arithmetic:    %10.1f ns per transform\n", ratio.b_ns);
  const bool met = bench::Report("follow transform / host loop", ratio, bench::AtMost(2.5));
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
