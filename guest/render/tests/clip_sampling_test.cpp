// Clip sampling over a clip the test writes: the decoded channels bit for bit
// against steps rounded one at a time, every track flag, frame-to-key tables,
// root motion with and without a wrap, and damaged clips that would read past
// their key arrays.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/math/tests/math_test.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render::testing {
namespace {

namespace rr = guest::render::routine;
namespace mr = guest::math::routine;
using math::testing::Bits;
using math::testing::Vec4;

constexpr float kKeyScale = 1.0f / 32768.0f;
constexpr float kTranslationScale = 0.01f, kScaleScale = 0.003f;
constexpr Vec4 kStart = {0.0f, 0.0f, 0.0f, 1.0f};

float R(double x) { return static_cast<float>(x); }

using Key3 = std::array<s16, 3>;
using Key4 = std::array<s16, 4>;

class ClipTest : public math::testing::MathTest {
 protected:
  ClipTest() {
    env.PutTitle<float>(title::kShortScale, kKeyScale);
    for (u32 k = 0; k < 4; ++k) {
      env.PutTitle<float>(world::title::kBlendDefault + 4 * k, kStart[k]);
      env.PutTitle<u32>(title::kQuatConjugateMask + 4 * k, k == 3 ? 0u : 0x80000000u);
    }
  }
  // A counted array of `count` elements of `size` bytes.
  u32 Array(u32 count, u32 size) {
    const u32 header = env.Alloc(4 + count * size + 16);
    g.Write<u32>(header, 0x40000000u | count);
    return header + 4;
  }
  u32 Keys3(const std::vector<Key3>& keys) {
    const u32 a = Array(static_cast<u32>(keys.size()), 6);
    for (u32 i = 0; i < keys.size(); ++i) {
      for (u32 k = 0; k < 3; ++k) g.Write<s16>(a + 6 * i + 2 * k, keys[i][k]);
    }
    return a;
  }
  u32 Keys4(const std::vector<Key4>& keys) {
    const u32 a = Array(static_cast<u32>(keys.size()), 8);
    for (u32 i = 0; i < keys.size(); ++i) {
      for (u32 k = 0; k < 4; ++k) g.Write<s16>(a + 8 * i + 2 * k, keys[i][k]);
    }
    return a;
  }
  u32 Table(const std::vector<u16>& entries) {
    const u32 a = Array(static_cast<u32>(entries.size()), 2);
    for (u32 i = 0; i < entries.size(); ++i) g.Write<u16>(a + 2 * i, entries[i]);
    return a;
  }
  u32 Flags(const std::vector<u8>& flags) {
    const u32 a = Array(static_cast<u32>(flags.size()), 1);
    for (u32 i = 0; i < flags.size(); ++i) g.Write<u8>(a + i, flags[i]);
    return a;
  }
  // Length 20 in steps of 10 per key, F frames, looping.
  u32 Clip(s16 frames, u32 flags, u32 rotation, u32 translation, u32 scale, u32 rotation_table) {
    const u32 clip = Scratch(144, 0);
    g.Write<u32>(clip + 88, 20);
    g.Write<s32>(clip + 92, 10);
    g.Write<s16>(clip + 96, frames);
    g.Write<u8>(clip + 100, 1);
    g.Write<float>(clip + 104, kTranslationScale);
    g.Write<float>(clip + 108, kScaleScale);
    g.Write<u32>(clip + 112, flags);
    g.Write<u32>(clip + 116, rotation);
    g.Write<u32>(clip + 120, translation);
    g.Write<u32>(clip + 124, scale);
    g.Write<u32>(clip + 128, rotation_table);
    return clip;
  }
  u32 Entries(u32 n) {
    const u32 out = env.Alloc(64 * n);
    for (u32 i = 0; i < 64 * n; i += 4) g.Write<u32>(out + i, 0x7F7F7F7F);
    return out;
  }
  void Sample(u32 clip, s32 time, s32 prev, u32 n, u32 out, float w) {
    env.Call(AddressOf(rr::AnimClipSamplePose), clip, static_cast<u32>(time), static_cast<u32>(prev), 0xDEADu, n, out,
             0xBEEFu, w);
  }
  static Vec4 Decoded(const Key3& k, float scale) {
    return {R(double{float(k[0])} * scale), R(double{float(k[1])} * scale), R(double{float(k[2])} * scale), 0.0f};
  }
  static Vec4 Lerp(const Vec4& a, const Vec4& b, float t) {
    Vec4 r{};
    for (u32 k = 0; k < 3; ++k) r[k] = R(double{a[k]} + R(double{R(double{b[k]} - a[k])} * t));
    return r;
  }
  static Vec4 Quat(const Key4& k) {
    return {R(double{kKeyScale} * k[0]), R(double{kKeyScale} * k[1]), R(double{kKeyScale} * k[2]),
            R(double{kKeyScale} * k[3])};
  }
  Vec4 Slerp(const Vec4& a, const Vec4& b, float t) {
    const u32 out = Vector(0, 0, 0, 0);
    env.Call(AddressOf(mr::QuatSlerp), out, Vector(a), Vector(b), t);
    return ReadVector(out);
  }
  Vec4 Multiply(const Vec4& a, const Vec4& b) {
    const u32 out = Vector(0, 0, 0, 0);
    env.Call(AddressOf(mr::QuatMultiply), out, Vector(a), Vector(b));
    return ReadVector(out);
  }
  static Vec4 Conj(const Vec4& q) { return {-q[0], -q[1], -q[2], q[3]}; }
  void ExpectXyz(u32 at, const Vec4& want, const char* what) {
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(W(at + 4 * k), Bits(want[k])) << what << ": lane " << k;
  }
  void ExpectQuat(u32 at, const Vec4& want, const char* what) {
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(W(at + 4 * k), Bits(want[k])) << what << ": lane " << k;
  }
  void ExpectWeights(u32 e, float t, float r, float s, const char* what) {
    EXPECT_EQ(W(e + 48), Bits(t)) << what << ": translation weight";
    EXPECT_EQ(W(e + 52), Bits(r)) << what << ": rotation weight";
    EXPECT_EQ(W(e + 56), Bits(s)) << what << ": scale weight";
  }
};

// Translation keys: track 0 (F), track 1 (F), track 2 (1), track 4 (F).
const std::vector<Key3> kT = {{100, -200, 300}, {111, -190, 333}, {127, -171, 351}, {4001, 37, -1999}, {-300, 71, -1777},
                              {1074, 121, -1603}, {-555, 777, 999}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
// Scale keys: track 1 (F), track 2 (1), track 4 (F); track 0 has none.
const std::vector<Key3> kS = {{300, 310, 297}, {333, 291, 305}, {357, 303, 311}, {250, 260, 270}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
// Shared rotation keys and the table: track 0 [0 1 2], track 1 [3 4 4],
// track 2 [5], track 4 [0 0 0].
const std::vector<Key4> kR = {{0, 0, 0, 32767}, {0, 3000, 0, 32630}, {0, 6000, 0, 32213},
                              {2000, 0, 0, 32706}, {9000, 0, 4000, 31250}, {0, 0, 12000, 30490}};
const std::vector<u16> kRotationTable = {0, 1, 2, 3, 4, 4, 5, 0, 0, 0};

TEST_F(ClipTest, TracksDecodeTheirChannelsByFlagAndMoveTheCursorsOn) {
  const u32 clip = Clip(3, Flags({0x08, 0x00, 0x07, 0x10, 0xE0}), Keys4(kR), Keys3(kT), Keys3(kS), Table(kRotationTable));
  const u32 out = Entries(6);
  const float w = 0.85f;
  Sample(clip, 14, -1, 6, out, w);  // a = 1, b = 2, t = 0.4
  const float t = R(double{R(14.0 / 10.0)} - 1.0);
  // The root without a previous time: no motion, the start rotation.
  ExpectXyz(out, {0, 0, 0, 0}, "root");
  ExpectQuat(out + 16, kStart, "root");
  ExpectWeights(out, 1.0f, 1.0f, 0.0f, "root");
  // Track 1: translation and scale interpolated, rotation from equal table
  // entries taken without interpolating.
  const u32 e1 = out + 64;
  ExpectXyz(e1, Lerp(Decoded(kT[4], kTranslationScale), Decoded(kT[5], kTranslationScale), t), "track 1");
  ExpectQuat(e1 + 16, Quat(kR[4]), "track 1");
  ExpectXyz(e1 + 32, Lerp(Decoded(kS[1], kScaleScale), Decoded(kS[2], kScaleScale), t), "track 1");
  ExpectWeights(e1, w, w, w, "track 1");
  const float fused = qel::FusedMultiplyAdd(R(double{Decoded(kT[5], kTranslationScale)[0]} - Decoded(kT[4], kTranslationScale)[0]), t,
                                            Decoded(kT[4], kTranslationScale)[0]);
  EXPECT_NE(Bits(fused), Bits(Lerp(Decoded(kT[4], kTranslationScale), Decoded(kT[5], kTranslationScale), t)[0]))
      << "the keys tell one rounding from two";
  // Track 2: constant channels.
  const u32 e2 = out + 128;
  ExpectXyz(e2, Decoded(kT[6], kTranslationScale), "track 2");
  ExpectQuat(e2 + 16, Quat(kR[5]), "track 2");
  ExpectXyz(e2 + 32, Decoded(kS[3], kScaleScale), "track 2");
  ExpectWeights(e2, w, w, w, "track 2");
  // Track 3 has no data and track 4's channels are switched off: zero
  // weights, nothing written.
  for (const u32 e : {out + 192, out + 256}) {
    ExpectWeights(e, 0.0f, 0.0f, 0.0f, "no data or switched off");
    EXPECT_EQ(W(e), 0x7F7F7F7Fu);
    EXPECT_EQ(W(e + 16), 0x7F7F7F7Fu);
    EXPECT_EQ(W(e + 32), 0x7F7F7F7Fu);
  }
  // Entry 5 has no flag byte.
  ExpectWeights(out + 320, 0.0f, 0.0f, 0.0f, "past the flags");

  // A clip without flag bytes writes zero weights only; N = 0 writes nothing.
  const u32 bare = Clip(3, 0, Keys4(kR), Keys3(kT), Keys3(kS), 0);
  const u32 out2 = Entries(2);
  Sample(bare, 14, 4, 2, out2, w);
  for (const u32 e : {out2, out2 + 64}) {
    ExpectWeights(e, 0.0f, 0.0f, 0.0f, "no flags");
    EXPECT_EQ(W(e), 0x7F7F7F7Fu);
  }
  const u32 out3 = Entries(1);
  Sample(clip, 14, 4, 0, out3, w);
  EXPECT_EQ(W(out3 + 48), 0x7F7F7F7Fu);
}

TEST_F(ClipTest, TheRootYieldsTheMotionFromThePreviousTimeWithOrWithoutAWrap) {
  const u32 clip = Clip(3, Flags({0x08}), Keys4(kR), Keys3(kT), 0, Table({0, 1, 2}));
  const auto p = [&](s32 a, s32 b, float t) {
    return Lerp(Decoded(kT[a], kTranslationScale), Decoded(kT[b], kTranslationScale), t);
  };
  const auto q = [&](s32 a, s32 b, float t) { return Slerp(Quat(kR[a]), Quat(kR[b]), t); };
  const auto sub = [](const Vec4& a, const Vec4& b) {
    return Vec4{R(double{a[0]} - b[0]), R(double{a[1]} - b[1]), R(double{a[2]} - b[2]), 0.0f};
  };
  const auto add = [](const Vec4& a, const Vec4& b) {
    return Vec4{R(double{a[0]} + b[0]), R(double{a[1]} + b[1]), R(double{a[2]} + b[2]), 0.0f};
  };
  struct Case {
    const char* what;
    s32 prev, time;
  } cases[] = {{"no wrap", 4, 14}, {"a wrap", 17, 6}};
  for (const Case& c : cases) {
    const u32 out = Entries(1);
    Sample(clip, c.time, c.prev, 1, out, 0.6f);
    const s32 a0 = c.prev / 10, a1 = c.time / 10;
    const float t0 = R(double{R(c.prev / 10.0)} - a0), t1 = R(double{R(c.time / 10.0)} - a1);
    const Vec4 p0 = p(a0, a0 + 1, t0), p1 = p(a1, a1 + 1, t1), q0 = q(a0, a0 + 1, t0), q1 = q(a1, a1 + 1, t1);
    Vec4 d{}, rot{};
    if (a1 >= a0) {
      d = sub(p1, p0);
      rot = Multiply(q1, Conj(q0));
    } else {
      const Vec4 ps = Decoded(kT[0], kTranslationScale), pe = Decoded(kT[2], kTranslationScale);
      const Vec4 qs = Quat(kR[0]), qe = Quat(kR[2]);
      d = add(sub(pe, p0), sub(p1, ps));
      rot = Multiply(Multiply(qe, Conj(q0)), Multiply(q1, Conj(qs)));
    }
    const u32 m = env.Alloc(48);
    env.Call(AddressOf(mr::QuatToMatrix), m, Vector(q0));
    Vec4 moved{};
    for (u32 k = 0; k < 3; ++k) {
      const Vec4 row = ReadVector(m + 16 * k);
      moved[k] = R(double{R(double{R(double{row[0]} * d[0])} + R(double{row[1]} * d[1]))} + R(double{row[2]} * d[2]));
    }
    ExpectXyz(out, moved, c.what);
    ExpectQuat(out + 16, rot, c.what);
    ExpectWeights(out, 0.6f, 0.6f, 0.0f, c.what);
  }
}

TEST_F(ClipTest, ADamagedClipGivesZeroWeightsToTracksWhoseKeysLieOutsideItsArrays) {
  const float w = 0.85f;
  // F = -1 moves the cursors back: the tracks after the root would read
  // before the arrays. The root reads key 0 and gives no motion.
  {
    const u32 clip = Clip(-1, Flags({0x08, 0x00, 0x07}), Keys4(kR), Keys3(kT), Keys3(kS), 0);
    const u32 out = Entries(3);
    Sample(clip, 0, 0, 3, out, w);
    ExpectXyz(out, {0, 0, 0, 0}, "root at F = -1");
    ExpectWeights(out, w, w, 0.0f, "root at F = -1");
    for (const u32 e : {out + 64, out + 128}) {
      ExpectWeights(e, 0.0f, 0.0f, 0.0f, "F = -1");
      EXPECT_EQ(W(e), 0x7F7F7F7Fu);
      EXPECT_EQ(W(e + 16), 0x7F7F7F7Fu);
    }
  }
  // A table entry naming a key past the shared keys; a track past the keys.
  {
    const u32 clip = Clip(3, Flags({0x08, 0x00, 0x00, 0x00}), Keys4(kR), Keys3(kT), Keys3(kS),
                          Table({0, 1, 2, 3, 4, 99, 0, 1, 2}));
    const u32 out = Entries(4);
    Sample(clip, 14, -1, 4, out, w);
    ExpectWeights(out + 64, 0.0f, 0.0f, 0.0f, "a table entry past the keys");
    ExpectWeights(out + 128, w, w, w, "the next track reads on");
    // Track 3's translation keys would start at 9 of 10: keys 10 and 11 are past them.
    ExpectWeights(out + 192, 0.0f, 0.0f, 0.0f, "keys past the array");
    EXPECT_EQ(W(out + 192), 0x7F7F7F7Fu);
  }
  // A frame index past the keys (a clip longer than its keys) and a root
  // whose previous time reads past them.
  {
    const u32 clip = Clip(3, Flags({0x08, 0x00}), Keys4(kR), Keys3(kT), Keys3(kS), 0);
    g.Write<u32>(clip + 88, 400);
    const u32 out = Entries(2);
    Sample(clip, 395, 390, 2, out, w);
    ExpectWeights(out, 0.0f, 0.0f, 0.0f, "root past the keys");
    ExpectWeights(out + 64, 0.0f, 0.0f, 0.0f, "track past the keys");
  }
}

}  // namespace
}  // namespace corvale::guest::render::testing
