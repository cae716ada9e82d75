// Clip sampling and a pose-layer blend against the same work as plain host
// code (see kAbout).
//   build/default/bench/corvale_bench_pose [trials]
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/animation.h"
#include "guest/world/title_data.h"

namespace corvale::guest::render {
namespace {

// Times a guest pose sample followed by a guest layer blend against host code doing the same
// arithmetic, and fails when the two disagree. Run makes one set of clip keys and two poses,
// stores them in guest memory and in host structs, and builds a round for each side over them. A
// round samples first and blends second, since the blend reads and overwrites the pose the sample
// has just written. One round of each side is compared before the timing starts, so a ratio is
// printed just for poses that agree.
constexpr u32 kEntries = 125, kKeysPerTrack = 3;
// 14 / 10 = 1.4 selects keys 1 and 2, and 2 is the last of a track's three keys. A time of 20 or
// more would make HostSample read into the next track's keys.
constexpr s32 kTime = 14, kDuration = 10;  // frames 1 and 2 at 0.4
// RotationKey multiplies by 32767 while decoding divides by 32768, so a component of 1 comes back
// as about 0.99997.
constexpr float kKeyScale = 1.0f / 32768.0f, kTranslationScale = 0.01f, kScaleScale = 0.003f;
constexpr float kWeight = 0.85f, kLayerWeight = 0.3f;
constexpr std::array<float, 4> kStart = {0, 0, 0, 1}, kDefaultScale = {1, 1, 1, 1};

constexpr char kAbout[] =
    "AnimClip::SamplePose of a 125-track clip (translation, rotation and scale keys interpolated; the root\n"
    "without a previous time) and BlendPoseLayer of a 125-entry layer over that pose against a reference\n"
    "pose, in guest memory through their guest addresses, against the same float work written as plain host\n"
    "code over host structs: key decoding, lane-wise interpolation, dequantised rotations, the same slerp\n"
    "(arc cosine and three sines) and the layer's completion and blend steps.\n"
    "Goal: at most 3 times the host peer.";

using Vec = std::array<float, 4>;
using Key3 = std::array<s16, 3>;
using Key4 = std::array<s16, 4>;

// 64 bytes with the same field order as the guest entry, whose offsets WriteEntries and
// LargestDifference spell out; pad stands for the word at +60, which neither of them touches.
struct Entry {
  Vec t, r, s;
  float wt, wr, ws, pad;
};

// Keys of all tracks lie end to end, three per track. A track whose flag has bit 0x08 has no
// entries in scale, so scale needs its own running index.
struct HostClip {
  std::vector<u8> flags;
  std::vector<Key3> translation, scale;
  std::vector<Key4> rotation;
};

// Keys that move and turn a little from frame to frame, different per track.
Key3 TranslationKey(u32 track, u32 k) {
  // The unsigned arithmetic wraps below zero and the cast to s16 brings the sign back: track 0, k
  // = 2 gives -200 - 194 = -394 in the middle lane. Across 125 tracks the values stay well inside
  // 16 bits.
  return {static_cast<s16>(100 + 37 * track + 211 * k), static_cast<s16>(-200 + 13 * track - 97 * k),
          static_cast<s16>(300 - 29 * track + 53 * k)};
}
Key3 ScaleKey(u32 track, u32 k) {
  // With kScaleScale these decode to between 0.9 and about 1.06, for example 330 * 0.003 = 0.99.
  return {static_cast<s16>(330 + track % 7 + 9 * k), static_cast<s16>(320 - track % 5 + 7 * k),
          static_cast<s16>(310 + track % 3 - 5 * k)};
}
// Unit quaternion for a turn by angle about an axis picked by the seed. The x part of the axis is
// at least 0.3, so the length n is never zero.
Vec Turn(double angle, u32 axis_seed) {
  const double ax = 0.3 + 0.1 * (axis_seed % 5), ay = 0.8 - 0.05 * (axis_seed % 7), az = 0.2 + 0.07 * (axis_seed % 3);
  const double n = std::sqrt(ax * ax + ay * ay + az * az), s = std::sin(angle / 2);
  return {static_cast<float>(s * ax / n), static_cast<float>(s * ay / n), static_cast<float>(s * az / n),
          static_cast<float>(std::cos(angle / 2))};
}
Key4 RotationKey(u32 track, u32 k) {
  // Consecutive keys of a track share their axis and differ by 0.2 radians, so their dot product
  // is about cos(0.1) = 0.995 and the sampling slerp has no sign to flip.
  const Vec q = Turn(0.05 * track + 0.2 * k, track);
  Key4 key{};
  for (u32 i = 0; i < 4; ++i) key[i] = static_cast<s16>(std::lround(q[i] * 32767.0f));
  return key;
}

// The host peer ---------------------------------------------------------------

Vec Decode(const Key3& k, float scale) {
  return {static_cast<float>(k[0]) * scale, static_cast<float>(k[1]) * scale, static_cast<float>(k[2]) * scale, 0.0f};
}
Vec Dequantize(const Key4& k) {
  return {kKeyScale * static_cast<float>(k[0]), kKeyScale * static_cast<float>(k[1]),
          kKeyScale * static_cast<float>(k[2]), kKeyScale * static_cast<float>(k[3])};
}
// ref + (x - ref) * (w, w, w, 1).
Vec Lerp(const Vec& ref, const Vec& x, float w) {
  // The last lane has weight 1 whatever w is, so it takes x's value, up to rounding.
  return {ref[0] + (x[0] - ref[0]) * w, ref[1] + (x[1] - ref[1]) * w, ref[2] + (x[2] - ref[2]) * w,
          ref[3] + (x[3] - ref[3]) * 1.0f};
}
Vec Slerp(const Vec& a, Vec b, float t) {
  // Exact ends and equal inputs return unchanged, before any arithmetic can round them.
  if (t == 0.0f) return a;
  if (t == 1.0f) return b;
  if (a == b) return a;
  float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // q and -q are the same rotation; negating b when the dot product is negative takes the shorter
  // arc.
  if (d < 0.0f) {
    d = -d;
    for (float& x : b) x = -x;
  }
  float wa = 1.0f - t, wb = t;
  // For nearly parallel inputs sin(theta) approaches zero and its reciprocal blows up, so the
  // linear weights set above stay in use. The result is not renormalised.
  if (1.0f - d > math::testing::kTolerance) {
    // The clamp keeps the cosine inside the domain of acos, which returns NaN beyond it.
    const float c = d <= -1.0f ? -1.0f : (d >= 1.0f ? 1.0f : d);
    const float theta = static_cast<float>(std::acos(static_cast<double>(c)));
    const float r = 1.0f / static_cast<float>(std::sin(static_cast<double>(theta)));
    wa = static_cast<float>(std::sin(static_cast<double>((1.0f - t) * theta))) * r;
    wb = static_cast<float>(std::sin(static_cast<double>(t * theta))) * r;
  }
  return {a[0] * wa + wb * b[0], a[1] * wa + wb * b[1], a[2] * wa + wb * b[2], a[3] * wa + wb * b[3]};
}

__attribute__((noinline)) void HostSample(const HostClip& clip, std::vector<Entry>& pose) {
  const float q = static_cast<float>(kTime) / static_cast<float>(kDuration);
  const u32 a = static_cast<u32>(q), b = a + 1;
  const float t = q - static_cast<float>(a);
  u32 tc = 0, rc = 0, sc = 0;
  for (u32 i = 0; i < kEntries; ++i) {
    Entry& e = pose[i];
    // The root gets no motion from its keys: zero translation, identity rotation and scale weight
    // 0. Its scale is left as it was, which is harmless because HostBlend replaces a scale of
    // weight 0.
    if (i == 0) {
      e.t = {0, 0, 0, e.t[3]};
      e.r = kStart;
      e.wt = e.wr = 1.0f;
      e.ws = 0.0f;
    } else {
      e.t = Lerp(Decode(clip.translation[tc + a], kTranslationScale), Decode(clip.translation[tc + b], kTranslationScale), t);
      e.r = Slerp(Dequantize(clip.rotation[rc + a]), Dequantize(clip.rotation[rc + b]), t);
      e.s = Lerp(Decode(clip.scale[sc + a], kScaleScale), Decode(clip.scale[sc + b], kScaleScale), t);
      e.wt = e.wr = e.ws = kWeight;
    }
    // The root's translation and rotation keys exist though unused, so these indices move for it
    // too. Scale keys are skipped for it: track 1 reads translation keys 4 and 5 but scale keys 1
    // and 2. The sampling above doesn't test the flag, so no track but the root may carry it.
    tc += kKeysPerTrack;
    rc += kKeysPerTrack;
    if ((clip.flags[i] & 0x08) == 0) sc += kKeysPerTrack;
  }
}

__attribute__((noinline)) void HostBlend(std::vector<Entry>& pose, const std::vector<Entry>& layer,
                                         const std::vector<Entry>& reference, float u) {
  for (u32 i = 0; i < kEntries; ++i) {
    Entry& a = pose[i];
    const Entry &b = layer[i], &v = reference[i];
    // First step, completion: a channel with weight below 1 is filled up from the reference pose.
    // At 0.85 the result is 85% sampled pose and 15% reference; at 0 it is the reference itself.
    const float w1 = a.wt, w2 = a.wr, w3 = a.ws;
    if (w1 < 1.0f) a.t = w1 == 0.0f ? v.t : Lerp(v.t, a.t, w1);
    if (w2 < 1.0f) a.r = w2 == 0.0f ? v.r : Slerp(v.r, a.r, w2);
    if (w3 < 1.0f) {
      const Vec ref = v.ws > 0.0f ? v.s : kDefaultScale;
      a.s = w3 == 0.0f ? ref : Lerp(ref, a.s, w3);
    }
    // Second step, the layer: u is the share of the pose, not of the layer, so kLayerWeight = 0.3
    // keeps 30% of the completed pose and takes 70% from the layer.
    a.t = Lerp(b.t, a.t, u);
    a.r = Slerp(b.r, a.r, u);
    a.wt = a.wr = 1.0f;
    // Uses the scale weight the pose had before completion. The root's 0 thus becomes the layer's
    // 1.
    const float larger = b.ws > w3 ? b.ws : w3;
    a.ws = larger;
    if (larger > 0.0f && b.ws > 0.0f) a.s = Lerp(b.s, a.s, u);
  }
}

// Guest memory ------------------------------------------------------------------

u32 CountedArray(guest::testing::GuestEnvironment& env, u32 count, u32 size) {
  // One header word holding the count under a flag bit, then the elements, then 16 bytes of slack.
  // The returned address is that of the first element, so the count sits at -4.
  const u32 header = env.Alloc(4 + count * size + 16);
  env.g().Write<u32>(header, 0x40000000u | count);
  return header + 4;
}

void WriteVec(Guest& g, u32 at, const Vec& v) {
  for (u32 k = 0; k < 4; ++k) g.Write<float>(at + 4 * k, v[k]);
}

void WriteEntries(Guest& g, u32 at, const std::vector<Entry>& entries) {
  for (u32 i = 0; i < entries.size(); ++i) {
    const u32 e = at + 64 * i;
    WriteVec(g, e, entries[i].t);
    WriteVec(g, e + 16, entries[i].r);
    WriteVec(g, e + 32, entries[i].s);
    g.Write<float>(e + 48, entries[i].wt);
    g.Write<float>(e + 52, entries[i].wr);
    g.Write<float>(e + 56, entries[i].ws);
  }
}

// The largest difference between the pose in guest memory and the host's.
float LargestDifference(Guest& g, u32 at, const std::vector<Entry>& pose) {
  float worst = 0.0f;
  const auto take = [&](float x, float y) {
    const float d = std::fabs(x - y);
    // The negated test also lets NaN through, which is recorded as infinity and can't be lowered
    // by later values.
    if (!(d <= worst)) worst = std::isnan(d) ? INFINITY : d;
  };
  for (u32 i = 0; i < kEntries; ++i) {
    const u32 e = at + 64 * i;
    // The fourth lanes of translation and scale are not compared; the rotation uses all four.
    for (u32 k = 0; k < 3; ++k) {
      take(g.Read<float>(e + 4 * k), pose[i].t[k]);
      take(g.Read<float>(e + 32 + 4 * k), pose[i].s[k]);
    }
    for (u32 k = 0; k < 4; ++k) take(g.Read<float>(e + 16 + 4 * k), pose[i].r[k]);
    take(g.Read<float>(e + 48), pose[i].wt);
    take(g.Read<float>(e + 52), pose[i].wr);
    take(g.Read<float>(e + 56), pose[i].ws);
  }
  return worst;
}

std::vector<Entry> MadePose(u32 seed) {
  std::vector<Entry> pose(kEntries);
  for (u32 i = 0; i < kEntries; ++i) {
    const float x = 0.01f * static_cast<float>(i + seed);
    pose[i].t = {0.5f + x, -0.25f + 0.5f * x, 1.0f - x, 0.0f};
    pose[i].r = Turn(0.03 * (i + seed) + 0.1, i + seed);
    pose[i].s = {1.0f + 0.5f * x, 0.9f + x, 1.1f - 0.25f * x, 0.0f};
    // Full weights, so neither the layer nor the reference leaves a channel out of the blend.
    pose[i].wt = pose[i].wr = pose[i].ws = 1.0f;
  }
  return pose;
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  math::testing::PutMathTitleData(env);
  Guest& g = env.g();
  env.PutTitle<float>(title::kShortScale, kKeyScale);
  for (u32 k = 0; k < 4; ++k) {
    env.PutTitle<float>(world::title::kBlendDefault + 4 * k, kStart[k]);
    // Sign bits on x, y and z but not on w: flipping them conjugates a quaternion.
    env.PutTitle<u32>(title::kQuatConjugateMask + 4 * k, k == 3 ? 0u : 0x80000000u);
    env.PutTitle<float>(guest::core::title::kMatrixParamVector + 4 * k, kDefaultScale[k]);
  }

  HostClip host;
  host.flags.assign(kEntries, 0x00);
  host.flags[0] = 0x08;  // the root has no scale keys
  for (u32 i = 0; i < kEntries; ++i) {
    for (u32 k = 0; k < kKeysPerTrack; ++k) {
      host.translation.push_back(TranslationKey(i, k));
      host.rotation.push_back(RotationKey(i, k));
      if (i != 0) host.scale.push_back(ScaleKey(i, k));
    }
  }
  const u32 flags = CountedArray(env, kEntries, 1);
  for (u32 i = 0; i < kEntries; ++i) g.Write<u8>(flags + i, host.flags[i]);
  const auto keys3 = [&](const std::vector<Key3>& keys) {
    const u32 a = CountedArray(env, static_cast<u32>(keys.size()), 6);
    for (u32 i = 0; i < keys.size(); ++i) {
      for (u32 k = 0; k < 3; ++k) g.Write<s16>(a + 6 * i + 2 * k, keys[i][k]);
    }
    return a;
  };
  const u32 rotation = CountedArray(env, static_cast<u32>(host.rotation.size()), 8);
  for (u32 i = 0; i < host.rotation.size(); ++i) {
    for (u32 k = 0; k < 4; ++k) g.Write<s16>(rotation + 8 * i + 2 * k, host.rotation[i][k]);
  }
  const u32 clip = env.Alloc(144);
  // Three keys 10 apart sit at 0, 10 and 20, which is the length written here.
  g.Write<u32>(clip + 88, 2 * kDuration);  // length: a looping clip of three keys
  g.Write<s32>(clip + 92, kDuration);
  g.Write<s16>(clip + 96, static_cast<s16>(kKeysPerTrack));
  g.Write<u8>(clip + 100, 1);
  g.Write<float>(clip + 104, kTranslationScale);
  g.Write<float>(clip + 108, kScaleScale);
  g.Write<u32>(clip + 112, flags);
  g.Write<u32>(clip + 116, rotation);
  g.Write<u32>(clip + 120, keys3(host.translation));
  g.Write<u32>(clip + 124, keys3(host.scale));

  const u32 resource = env.Alloc(512);
  g.Write<u32>(resource + world::kSkeletonBones, env.Alloc(128 * kEntries));
  const std::vector<Entry> layer = MadePose(3), reference = MadePose(40);
  const u32 guest_layer = env.Alloc(64 * kEntries), guest_reference = env.Alloc(64 * kEntries);
  WriteEntries(g, guest_layer, layer);
  WriteEntries(g, guest_reference, reference);
  const u32 guest_pose = env.Alloc(64 * kEntries);
  std::vector<Entry> pose(kEntries);

  // Both sides resample into the same pose each round, so the blend starts from equal input
  // however many rounds have run.
  auto guest_round = [&] {
    g.Call(routine::AnimClipSamplePose, clip, static_cast<u32>(kTime), ~0u, 0u, kEntries, guest_pose, 0u, kWeight);
    g.Call(routine::BlendPoseLayer, 0u, resource, kEntries, 0u, guest_layer, guest_pose, guest_reference, kLayerWeight);
  };
  auto host_round = [&] {
    HostSample(host, pose);
    HostBlend(pose, layer, reference, kLayerWeight);
  };
  guest_round();
  host_round();
  const float difference = LargestDifference(g, guest_pose, pose);
  // The two sides may differ by rounding, hence a tolerance and not equal bits. A guest trap
  // during the first round also ends the run here.
  if (!(difference <= 1e-5f) || !bench::NoGuestTraps(env)) {
    std::fprintf(stderr, "the poses disagree: a difference of %g between guest memory and the host\n", difference);
    return bench::kRunFailed;
  }
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  // Traps are checked again because the timed rounds came after the first check.
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("SamplePose + BlendPoseLayer, %u entries: %10.1f ns per round\n", kEntries, r.a_ns);
  std::printf("host sampling and blend:             %10.1f ns per round\n", r.b_ns);
  return bench::Report("guest pose / host peer", r, bench::AtMost(3.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::render

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::render::kAbout, 101, corvale::guest::render::Run);
}
