// UpdateEffectElementMotion against a host twin of the same arithmetic (see
// kAbout).
//   build/default/bench/corvale_bench_effects [trials]
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/effects/effect_elements.h"
#include "guest/effects/routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kElements = 4096;
// The guest receives this as an argument and the twin multiplies it by kTick, so one frame has dt
// = 2 * 1/30, about 0.0667, and adds 2 to each age.
constexpr s32 kStep = 2;

constexpr char kAbout[] =
    "A frame of 4,096 motion-kind effect elements, each advanced by UpdateEffectElementMotion called through its\n"
    "guest address (steering toward a transformed point, acceleration, the speed limit, the spin angle and its\n"
    "period, the opacity byte; no tracks), against a host C++ twin of the same arithmetic on host floats over\n"
    "native structs. Goal: at most 2.5 times the twin.";

// Run writes these same values into title data for the guest while HostFrame uses them directly,
// so an edit here changes both sides together.
constexpr float kZero = 0.0f, kOne = 1.0f, kTick = 1.0f / 30.0f, kByteScale = 255.0f, kPeriod = 6.2831855f;
constexpr float kGain = 0.25f, kStrength = 0.5f, kMaximum = 40.0f, kOpacity = 0.75f;

// Vectors keep four lanes as in guest memory. The twin carries lifetime along without reading it.
struct HostElement {
  float position[4], direction[4], speed, acceleration[4];
  s32 age, lifetime;
  float spin, angle;
  u32 colour;
};

struct HostScene {
  float matrix[4][4];
  float point[4];
  std::vector<HostElement> elements;
};

// Scales the first three lanes and leaves v[3] as it was: (3, 0, 4, 1) becomes (0.6, 0, 0.8, 1)
// with length 5. A zero vector is left unchanged and reports length 0, which avoids the division
// by zero.
void Normalize(float (&v)[4], float& length) {
  const float squared = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
  if (squared == kZero) {
    length = kZero;
    return;
  }
  length = std::sqrt(squared);
  const float inverse = 1.0f / length;
  for (int i = 0; i < 3; ++i) v[i] = v[i] * inverse;
}

// The motion step as the guest routine computes it, on host floats.
[[gnu::noinline]] void HostFrame(HostScene& scene) {
  // The point goes through the matrix as a row vector with an implied fourth component of 1, so
  // scene.point[3] is not read. With Run's data, q[0] = 0.96 * 4 + 12 - 0.28 * 8 + 0 = 13.6.
  float q[4];
  for (int i = 0; i < 4; ++i) {
    q[i] = ((scene.matrix[0][i] * scene.point[0] + scene.matrix[3][i]) + scene.matrix[1][i] * scene.point[1]) +
           scene.matrix[2][i] * scene.point[2];
  }
  const float dt = kTick * static_cast<float>(kStep);
  const float gain = kGain * dt;
  for (HostElement& e : scene.elements) {
    // The conversion truncates: 0.75 * 255 = 191.25 gives 191, or 0xBF, so the starting colour
    // 0x80FFEEDD becomes 0xBFFFEEDD.
    const u8 opacity = static_cast<u8>(static_cast<s64>(kOpacity * kByteScale));
    e.colour = (e.colour & 0x00FFFFFF) | u32{opacity} << 24;
    float n[4];
    // The difference points away from q, which is why the steering below subtracts it. Both fourth
    // lanes are 1 in Run's data, so n[3] is 0 and position[3] stays 1.
    for (int i = 0; i < 4; ++i) n[i] = e.position[i] - q[i];
    float ignored;
    Normalize(n, ignored);
    float v[4];
    for (int i = 0; i < 4; ++i) {
      const float steer = e.direction[i] - kStrength * n[i];
      v[i] = gain * steer + (e.acceleration[i] * dt + e.speed * e.direction[i]);
    }
    float length;
    Normalize(v, length);
    // A zero velocity has no direction, so the element keeps its old one and just its speed drops
    // to 0.
    if (length > kZero) {
      for (int i = 0; i < 4; ++i) e.direction[i] = v[i];
    }
    float speed = length;
    // Limits the speed to the range 0 to kMaximum: 52 becomes 40. A NaN fails both comparisons and
    // ends as 0.
    if (!(speed > kZero && kMaximum > speed)) speed = speed > kZero ? kMaximum : kZero;
    e.speed = speed;
    // The fused form rounds once, so a separate multiply and add could differ in the last bit. The
    // loops then bring the angle into [0, kPeriod): angle 0.1 with spin -4 gives about -0.167,
    // then 6.117. The subtracting loop must come second, because a tiny negative angle plus
    // kPeriod can round to kPeriod itself.
    float angle = qel::FusedMultiplyAdd(e.spin, dt, e.angle);
    while (angle < kZero) angle = angle + kPeriod;
    while (angle >= kPeriod) angle = angle - kPeriod;
    e.angle = angle;
    // Moves along the normalised v with the limited speed, so the speed limit also bounds the
    // distance covered in a frame.
    for (int i = 0; i < 4; ++i) e.position[i] = dt * (speed * v[i]) + e.position[i];
    // Adding as unsigned makes an overflowing age wrap instead of being undefined.
    e.age = static_cast<s32>(static_cast<u32>(e.age) + static_cast<u32>(kStep));
  }
}

// Builds one scene twice, in guest memory and in native structs, checks one frame of each against
// the other, and then times both. A disagreement or a guest trap gives kRunFailed; a ratio over
// the limit gives kGoalMissed.
int Run(int trials) {
  guest::testing::GuestEnvironment env;
  Guest& g = env.g();
  math::testing::PutMathTitleData(env);
  namespace c = element_constant;
  env.PutTitle<float>(c::kZero, kZero);
  env.PutTitle<float>(c::kOne, kOne);
  env.PutTitle<float>(c::kTickTime, kTick);
  env.PutTitle<float>(c::kByteScale, kByteScale);
  env.PutTitle<float>(c::kPeriod, kPeriod);
  for (u32 lane = 0; lane < 3; ++lane) {
    // Lane n gets the byte offsets 4n to 4n + 3, four times over: lane 1 holds 4, 5, 6, 7, 4, 5
    // and so on.
    for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(c::kPointSplat[lane] + i, static_cast<u8>(4 * lane + i % 4));
  }

  // The fixed seed gives the same sequence of draws on every run.
  std::mt19937 rng(4096);
  std::uniform_real_distribution<float> spread(-50.0f, 50.0f), unit(-1.0f, 1.0f), small(0.1f, 3.0f);
  HostScene scene;
  const u32 def = env.Alloc(688), runtime = env.Alloc(128), matrix = env.Alloc(64);
  g.Write<u16>(def + offsetof(EmitterDefinition, flags), kSteering);
  g.Write<float>(def + offsetof(EmitterDefinition, steering_gain), kGain);
  g.Write<float>(def + offsetof(EmitterDefinition, steering_strength), kStrength);
  g.Write<float>(def + offsetof(EmitterDefinition, maximum_speed), kMaximum);
  g.Write<float>(def + offsetof(EmitterDefinition, opacity), kOpacity);
  g.Write<float>(runtime + offsetof(EmitterRuntime, size_scale), 1.0f);
  const float rows[4][4] = {{0.96f, 0.28f, 0.0f, 0.0f}, {-0.28f, 0.96f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                            {12.0f, -7.5f, 3.0f, 1.0f}};
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; i < 4; ++i) {
      scene.matrix[r][i] = rows[r][i];
      g.Write<float>(matrix + 16 * r + 4 * i, rows[r][i]);
    }
  }
  const float point[4] = {4.0f, 8.0f, -2.0f, 1.0f};
  const u32 guest_point = runtime + offsetof(EmitterRuntime, steering_point);
  for (int i = 0; i < 4; ++i) scene.point[i] = point[i], g.Write<float>(guest_point + 4 * i, point[i]);
  // The elements' flag bytes are clear: they steer with the definition's
  // steering strength, not with the maximum speed.
  std::vector<u32> elements;
  for (u32 n = 0; n < kElements; ++n) {
    HostElement e{};
    for (int i = 0; i < 3; ++i) {
      // These are comma operators, so the draws happen from left to right; reordering them changes
      // the whole data set.
      e.position[i] = spread(rng), e.direction[i] = unit(rng), e.acceleration[i] = unit(rng) * 0.1f;
    }
    e.position[3] = 1.0f;
    e.speed = small(rng), e.spin = unit(rng) * 4.0f, e.angle = small(rng);
    e.age = static_cast<s32>(n), e.lifetime = 0, e.colour = 0x80FFEEDD;
    const u32 at = env.Alloc(144);
    // The offsets here and below must match the layout the guest routine reads. The vectors sit on
    // 16-byte steps, with speed at 48 between direction and acceleration.
    for (int i = 0; i < 4; ++i) {
      g.Write<float>(at + 16 + 4 * i, e.position[i]);
      g.Write<float>(at + 32 + 4 * i, e.direction[i]);
      g.Write<float>(at + 64 + 4 * i, e.acceleration[i]);
    }
    g.Write<float>(at + 48, e.speed);
    g.Write<s32>(at + 92, e.age);
    g.Write<s32>(at + 96, e.lifetime);
    g.Write<float>(at + 100, e.spin);
    g.Write<float>(at + 104, e.angle);
    g.Write<u32>(at + 112, e.colour);
    scene.elements.push_back(e);
    elements.push_back(at);
  }

  // Looked up once here, so the timed loop does not repeat the lookup for each element.
  const u32 update = AddressOf(routine::UpdateEffectElementMotion);
  auto guest_round = [&] {
    for (const u32 e : elements) g.CallAt<void>(update, e, def, runtime, matrix, kStep, 0u, guest_point);
  };
  auto host_round = [&] { HostFrame(scene); };
  // Both sides must advance by the same number of frames from equal state before the comparison
  // below means anything.
  guest_round();
  host_round();
  // The sides agree on every element after a frame (the twin's normalising
  // divide is not the guest's refined reciprocal: a small tolerance).
  for (u32 n = 0; n < kElements; ++n) {
    const HostElement& e = scene.elements[n];
    for (int i = 0; i < 3; ++i) {
      const float guest_position = g.Read<float>(elements[n] + 16 + 4 * i);
      // The tolerance grows with the coordinate: 0.001 at 0 and 0.051 at 50. Colour and age are
      // integers and must match exactly.
      if (std::fabs(guest_position - e.position[i]) > 1e-3f * (1.0f + std::fabs(e.position[i])) ||
          g.Read<u32>(elements[n] + 112) != e.colour || g.Read<s32>(elements[n] + 92) != e.age) {
        std::fprintf(stderr, "the sides disagree at element %u: %g against %g\n", n, guest_position, e.position[i]);
        return bench::kRunFailed;
      }
    }
  }
  // The rounds do not reset the elements, so each one continues from the positions, speeds and
  // ages left by the last.
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("UpdateEffectElementMotion, %u elements: %10.1f ns per frame\n", kElements, r.a_ns);
  std::printf("host twin over native structs:        %10.1f ns per frame\n", r.b_ns);
  return bench::Report("guest update / host twin", r, bench::AtMost(2.5)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::effects

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::effects::kAbout, 101, corvale::guest::effects::Run);
}
