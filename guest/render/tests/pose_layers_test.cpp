// Pose layers, pose keys and the aim controller: channel blends bit for bit
// against steps rounded one at a time, the exact end cases of the weights,
// and the aim's limits, smoothing and fade counter.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "guest/core/title_data.h"
#include "guest/math/tests/math_test.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render::testing {
namespace {

namespace rr = guest::render::routine;
namespace mr = guest::math::routine;
using math::testing::Bits;
using math::testing::Vec4;

// NaN compares false with everything, so it shows which way each weight test is written.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The reference scale when no other is given. Its w lane is 0, unlike the 1 in the rest
// translation.
constexpr Vec4 kDefaultScale = {1.0f, 1.0f, 1.0f, 0.0f};

// Rounds one step to single precision. The product of two floats is exact in double, so the cast
// is its only rounding.
float R(double x) { return static_cast<float>(x); }
// ref + (x - ref) * w, each step rounded.
float LerpRef(float ref, float x, float w) { return R(double{ref} + R(double{R(double{x} - ref)} * w)); }
// The same with one rounding of the multiply-add.
float LerpFused(float ref, float x, float w) { return qel::FusedMultiplyAdd(R(double{x} - ref), w, ref); }

// A pose entry is 64 bytes: translation at 0, rotation quaternion at 16, scale at 32, then their
// weights at 48, 52 and 56 in the same order. Expected rotations come from the guest math
// routines, so that they can be compared bit for bit.
class PoseTest : public math::testing::MathTest {
 protected:
  PoseTest() {
    for (u32 k = 0; k < 4; ++k) env.PutTitle<float>(guest::core::title::kMatrixParamVector + 4 * k, kDefaultScale[k]);
  }
  // A resource of `n` hierarchy entries: rest rotation a quarter turn about
  // z, rest translation (0.3, -1.1, 2.7).
  u32 Resource(u32 n) {
    // The pointer to the hierarchy is the last word of these 416 bytes. Each hierarchy entry takes
    // 128 bytes, with matrix rows from offset 16 and the translation at 64.
    const u32 resource = Scratch(416);
    const u32 entries = env.Alloc(128 * n);
    g.Write<u32>(resource + 412, entries);
    for (u32 i = 0; i < n; ++i) {
      const u32 h = entries + 128 * i;
      WriteVector(h + 16, {0, 1, 0, 0});
      WriteVector(h + 32, {-1, 0, 0, 0});
      WriteVector(h + 48, {0, 0, 1, 0});
      WriteVector(h + 64, kRestT);
    }
    // All entries share one matrix, so the quaternion of the first serves for each. n must be at
    // least 1, and a test has to call Resource before it reads rest_q.
    rest_q = Vector(0, 0, 0, 0);
    env.Call(AddressOf(mr::MatrixToQuat), entries + 16, rest_q);
    return resource;
  }
  u32 Poses(u32 n) { return env.Alloc(64 * n); }
  void Put(u32 e, const Vec4& t, const Vec4& q, const Vec4& s, float w1, float w2, float w3) {
    WriteVector(e, t);
    WriteVector(e + 16, q);
    WriteVector(e + 32, s);
    g.Write<float>(e + 48, w1);
    g.Write<float>(e + 52, w2);
    g.Write<float>(e + 56, w3);
  }
  // The quaternion the library's slerp gives.
  Vec4 Slerp(const Vec4& q0, const Vec4& q1, float t) {
    const u32 out = Vector(0, 0, 0, 0);
    env.Call(AddressOf(mr::QuatSlerp), out, Vector(q0), Vector(q1), t);
    return ReadVector(out);
  }
  // Compares bit patterns, so NaN can match itself and a zero of the wrong sign fails. With 3
  // lanes the w lane is ignored.
  void ExpectBits(u32 at, const Vec4& want, const char* what, unsigned lanes = 4) {
    for (unsigned k = 0; k < lanes; ++k) EXPECT_EQ(W(at + 4 * k), Bits(want[k])) << what << ": lane " << k;
  }
  // The w lane takes the full factor 1 whatever the weight. It still goes through the subtract and
  // add, so it can differ from x in the last bits.
  static Vec4 LerpRef4(const Vec4& ref, const Vec4& x, float w) {
    return {LerpRef(ref[0], x[0], w), LerpRef(ref[1], x[1], w), LerpRef(ref[2], x[2], w), LerpRef(ref[3], x[3], 1.0f)};
  }

  static constexpr Vec4 kRestT = {0.3f, -1.1f, 2.7f, 1.0f};
  // The w lanes of kT and kS are neither 0 nor 1, so a w taken from the rest pose or the default
  // scale shows up. kQ has unit length: 0.36 + 0.64 = 1.
  static constexpr Vec4 kT = {0.7f, 0.1f, -0.35f, 0.9f};
  static constexpr Vec4 kQ = {0.0f, 0.6f, 0.0f, 0.8f};
  static constexpr Vec4 kS = {1.3f, 0.71f, 2.9f, 0.4f};
  u32 rest_q = 0;
};

TEST_F(PoseTest, TheFirstLayerPullsEachChannelTowardTheRestPoseByItsWeightTimesW) {
  const u32 resource = Resource(6);
  const u32 a = Poses(6);
  const float w = 0.7f;
  struct Case {
    const char* what;
    float w1, w2, w3;
  } cases[] = {
      {"weights of c0", 0.0f, 0.0f, 0.0f},
      {"weights between", 0.37f, 0.41f, 0.53f},
      {"weights that reach c1 after W", 1.5f, 1.5f, 1.5f},
      {"NaN weights", kNaN, kNaN, kNaN},
      {"weights at c1 times W", 1.0f, 1.0f, 1.0f},
      {"a tiny translation weight", 1e-30f, 0.5f, 1e-30f},
  };
  // Each weight is multiplied by W = 0.7 before it is tested: 0.37 becomes 0.259 and blends, 1.5
  // becomes 1.05 and keeps the channel. The product of 1e-30 is not zero, so it still takes the
  // blend path, although the first three lanes round to the reference.
  for (u32 i = 0; i < 6; ++i) Put(a + 64 * i, kT, kQ, kS, cases[i].w1, cases[i].w2, cases[i].w3);
  env.Call(AddressOf(rr::ApplyPoseLayerWeight), 0xDEADu, resource, 6u, 0u, a, w);
  const Vec4 rest_rotation = ReadVector(rest_q);
  // Set once some lane comes out differently with one rounding than with two. Without such a lane
  // the bit comparisons could not tell which arithmetic the routine uses.
  bool fused_differs = false;
  for (u32 i = 0; i < 6; ++i) {
    const Case& c = cases[i];
    const u32 e = a + 64 * i;
    const float t1 = R(double{c.w1} * w), t2 = R(double{c.w2} * w), t3 = R(double{c.w3} * w);
    // A NaN product is neither equal to 0 nor below 1, so it falls to the last branch and the
    // channel stays as it was.
    if (t1 == 0.0f) {
      ExpectBits(e, kRestT, c.what);
    } else if (t1 < 1.0f) {
      ExpectBits(e, LerpRef4(kRestT, kT, t1), c.what);
      for (u32 k = 0; k < 3; ++k) fused_differs |= Bits(LerpFused(kRestT[k], kT[k], t1)) != Bits(LerpRef(kRestT[k], kT[k], t1));
    } else {
      ExpectBits(e, kT, c.what);
    }
    if (t2 == 0.0f) {
      ExpectBits(e + 16, rest_rotation, c.what);
    } else if (t2 < 1.0f) {
      ExpectBits(e + 16, Slerp(rest_rotation, kQ, t2), c.what);
    } else {
      ExpectBits(e + 16, kQ, c.what);
    }
    // Scale differs from the other channels at zero: the vector is left alone rather than set to
    // the default, and the zero weight checked below marks it as absent.
    if (t3 > 0.0f && t3 < 1.0f) {
      ExpectBits(e + 32, LerpRef4(kDefaultScale, kS, t3), c.what);
    } else {
      ExpectBits(e + 32, kS, c.what);
    }
    EXPECT_EQ(F(e + 48), 1.0f) << c.what;
    EXPECT_EQ(F(e + 52), 1.0f) << c.what;
    // The scale weight keeps its value from before the multiplication by W, or becomes 0 when the
    // product is 0. It is compared as bits because one case holds a NaN.
    EXPECT_EQ(W(e + 56), Bits(t3 == 0.0f ? 0.0f : c.w3)) << c.what;
  }
  EXPECT_TRUE(fused_differs) << "the cases tell one rounding from two";

  // W = c0 gives the rest pose with weights (c1, c1, c0); n = 0 does nothing.
  env.Call(AddressOf(rr::ApplyPoseLayerWeight), 0u, resource, 2u, 0u, a, 0.0f);
  // Offsets from a + 64 address the second entry: 80 is its rotation, 112 its translation weight
  // and 120 its scale weight. The first call had left blended values there.
  ExpectBits(a + 64, kRestT, "W = c0");
  ExpectBits(a + 80, rest_rotation, "W = c0");
  EXPECT_EQ(F(a + 112), 1.0f);
  EXPECT_EQ(W(a + 120), 0u);
  // W is 0 here, so an entry that was processed by mistake would turn into the rest pose.
  const u32 untouched = Poses(1);
  Put(untouched, kT, kQ, kS, 0.5f, 0.5f, 0.5f);
  env.Call(AddressOf(rr::ApplyPoseLayerWeight), 0u, resource, 0u, 0u, untouched, 0.0f);
  ExpectBits(untouched, kT, "n = 0");
}

// Two stages are traced. The accumulator's channels are first completed from a reference, V or the
// rest pose, by their own weights; the result is then blended with the layer, where U = 0 means
// the layer and U = 1 the accumulator.
TEST_F(PoseTest, AFurtherLayerCompletesTheAccumulatorThenBlendsTheLayerIn) {
  const u32 resource = Resource(4);
  const u32 a = Poses(4), b = Poses(4), v = Poses(4);
  const Vec4 bt = {-0.2f, 0.45f, 1.7f, 0.3f}, bq = {0.6f, 0.0f, 0.0f, 0.8f}, bs = {0.9f, 1.1f, 0.35f, 1.0f};
  const Vec4 vt = {2.1f, 0.05f, -0.6f, 1.0f}, vq = {0.0f, 0.0f, 0.6f, 0.8f}, vs = {0.5f, 0.25f, 1.75f, 1.0f};
  const Vec4 rest_rotation = ReadVector(rest_q);
  struct Case {
    const char* what;
    float w1, w2, w3, bw3, vw3;
    bool with_v;
    float u;
  } cases[] = {
      {"U = c0 gives the layer", 0.4f, 0.0f, 0.6f, 0.7f, 0.5f, false, 0.0f},
      {"U = c1 gives the completed accumulator", 0.0f, 0.35f, 0.0f, 0.3f, 0.0f, true, 1.0f},
      {"weights between, toward V", 0.43f, 0.61f, 0.29f, 0.8f, 0.5f, true, 0.37f},
      {"scale weights of c0 stay", 1.0f, 1.0f, 0.0f, 0.0f, 0.5f, true, 0.37f},
  };
  for (u32 i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    Put(a + 64 * i, kT, kQ, kS, c.w1, c.w2, c.w3);
    // The layer's first two weights and those of V are not part of any expected value; only their
    // scale weights matter.
    Put(b + 64 * i, bt, bq, bs, 0.9f, 0.9f, c.bw3);
    Put(v + 64 * i, vt, vq, vs, 0.0f, 0.0f, c.vw3);
  }
  // Entry by entry, with V given only where the case says: two calls.
  for (u32 i = 0; i < 4; ++i) {
    // Passing a count of 1 with shifted pointers makes each call use the first hierarchy entry,
    // which works because all of them hold the same rest pose.
    env.Call(AddressOf(rr::BlendPoseLayer), 0u, resource, 1u, 0u, b + 64 * i, a + 64 * i,
             cases[i].with_v ? v + 64 * i : 0u, cases[i].u);
  }
  for (u32 i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    const u32 e = a + 64 * i;
    const Vec4 ref_t = c.with_v ? vt : kRestT, ref_q = c.with_v ? vq : rest_rotation;
    // V supplies the scale only if its own scale weight is above 0. The second case gives V with
    // weight 0 and so falls back to the default scale.
    const Vec4 ref_s = c.with_v && c.vw3 > 0.0f ? vs : kDefaultScale;
    // In the third case the x lane is completed as 2.1 + (0.7 - 2.1) * 0.43 = 1.498. Blending from
    // the layer's -0.2 by 0.37 then gives about 0.428.
    const Vec4 t = c.w1 == 0.0f ? ref_t : c.w1 < 1.0f ? LerpRef4(ref_t, kT, c.w1) : kT;
    const Vec4 q = c.w2 == 0.0f ? ref_q : c.w2 < 1.0f ? Slerp(ref_q, kQ, c.w2) : kQ;
    const Vec4 s = c.w3 == 0.0f ? ref_s : c.w3 < 1.0f ? LerpRef4(ref_s, kS, c.w3) : kS;
    // The w lane again moves by the full factor, so even with U = 0 it ends near the accumulator's
    // 0.9 and not at the layer's 0.3.
    ExpectBits(e, LerpRef4(bt, t, c.u), c.what);
    ExpectBits(e + 16, c.u == 0.0f ? bq : c.u == 1.0f ? q : Slerp(bq, q, c.u), c.what);
    // The larger scale weight survives: 0.6 against 0.7 gives 0.7. The scales are blended only
    // when the layer's weight is above 0; otherwise the completed scale stands, whatever U is.
    const float w3 = std::max(c.w3, c.bw3);
    ExpectBits(e + 32, w3 > 0.0f && c.bw3 > 0.0f ? LerpRef4(bs, s, c.u) : s, c.what);
    EXPECT_EQ(F(e + 48), 1.0f) << c.what;
    EXPECT_EQ(F(e + 52), 1.0f) << c.what;
    EXPECT_EQ(F(e + 56), w3) << c.what;
  }
  // Both scale weights c0: the accumulator's scale vector is the completed
  // one (the reference) and its weight stays c0.
  EXPECT_EQ(F(a + 64 * 3 + 56), 0.0f);
}

// ---------------------------------------------------------------------------

TEST_F(PoseTest, APoseKeyBlendsItsMaskedChannelsBelowFullWeightAndCopiesThemAtOrAbove) {
  // A key stores rotation before translation, the reverse of a pose entry: rotation at 0,
  // translation at 16, scale at 32, then one weight and the channel mask. Mask bit 1 selects
  // rotation, 2 translation and 4 scale.
  const Vec4 kt = {1.9f, -0.3f, 0.75f, 0.2f}, kq = {0.0f, 0.0f, 0.6f, 0.8f}, ks = {0.6f, 1.4f, 0.85f, 0.5f};
  const auto key = [&](float w, u32 mask) {
    const u32 k = env.Alloc(64);
    WriteVector(k, kq);
    WriteVector(k + 16, kt);
    WriteVector(k + 32, ks);
    g.Write<float>(k + 48, w);
    g.Write<u32>(k + 52, mask);
    return k;
  };
  const auto entry = [&] {
    const u32 e = Poses(1);
    Put(e, kT, kQ, kS, 0.25f, 0.25f, 0.25f);
    return e;
  };
  struct Case {
    const char* what;
    float w;
    u32 mask;
  } cases[] = {
      {"blend all", 0.37f, 0x07}, {"blend rotation", 0.37f, 0x01}, {"blend translation", 0.37f, 0x02},
      {"blend scale", 0.37f, 0x04}, {"copy at c1", 1.0f, 0x07},    {"copy with NaN", kNaN, 0x06},
      {"mask 0", 0.37f, 0x00},
  };
  bool fused_differs = false;
  for (const Case& c : cases) {
    const u32 e = entry();
    env.Call(AddressOf(rr::PoseKeyApplyTo), key(c.w, c.mask), e);
    // Written as a test for below 1, so a NaN weight fails it and the key's channels are copied
    // whole.
    const bool blend = c.w < 1.0f;
    ExpectBits(e, (c.mask & 2) == 0 ? kT : blend ? LerpRef4(kT, kt, c.w) : kt, c.what);
    ExpectBits(e + 16, (c.mask & 1) == 0 ? kQ : blend ? Slerp(kQ, kq, c.w) : kq, c.what);
    ExpectBits(e + 32, (c.mask & 4) == 0 ? kS : blend ? LerpRef4(kS, ks, c.w) : ks, c.what);
    EXPECT_EQ(F(e + 48), 0.25f) << c.what << ": weights untouched";
    // Only a blended translation can show the difference between one and two roundings, so the
    // loop is skipped for copies and for masks without bit 2.
    for (u32 k = 0; blend && (c.mask & 2) != 0 && k < 3; ++k) {
      fused_differs |= Bits(LerpFused(kT[k], kt[k], c.w)) != Bits(LerpRef(kT[k], kt[k], c.w));
    }
  }
  EXPECT_TRUE(fused_differs);
  // The w lane moves by the full factor c1, rounded twice: not exactly K's.
  EXPECT_NE(Bits(LerpRef(kT[3], kt[3], 1.0f)), Bits(kt[3]));
}

// ---------------------------------------------------------------------------

class AimTest : public PoseTest {
 protected:
  AimTest() {
    env.PutTitle<float>(guest::core::title::kMathConstHeadingThreshold, -180.0f);
    env.PutTitle<float>(guest::core::title::kMathConstHeadingWrap, 360.0f);
    env.PutTitle<float>(guest::script::title::kHeadingWrapHigh, 180.0f);
    // The fade counter's upper limit is the product of this frequency and the step below: 30 * 0.5
    // = 15.
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 30);
    env.PutTitle<float>(guest::core::title::kLevelStep, 0.5f);  // limit 15
    // The byte at offset 8, set by each test, chooses wrapping or clamping of the yaw. The floats
    // that follow are yaw minimum and maximum, pitch minimum and maximum, and the share of the old
    // angle that smoothing keeps.
    limits = Scratch(32, 0);
    g.Write<float>(limits + 12, -170.0f);
    g.Write<float>(limits + 16, 170.0f);
    g.Write<float>(limits + 20, -40.0f);
    g.Write<float>(limits + 24, 40.0f);
    g.Write<float>(limits + 28, 0.3f);
    bone = env.Alloc(160);
    // Bone matrix: a quarter turn about z at (1, 2, 3); its 3x3 rotation a
    // tilt about x.
    WriteVector(bone + 48, {0, 1, 0, 0});
    WriteVector(bone + 64, {-1, 0, 0, 0});
    WriteVector(bone + 80, {0, 0, 1, 0});
    WriteVector(bone + 96, {1, 2, 3, 1});
    WriteVector(bone + 112, {1, 0, 0, 0});
    // The rows have unit length, 0.64 + 0.36 = 1, and are at right angles, so this is a pure
    // rotation.
    WriteVector(bone + 128, {0, 0.8f, 0.6f, 0});
    WriteVector(bone + 144, {0, -0.6f, 0.8f, 0});
    base_q = Vector(0.0f, 0.28f, 0.0f, 0.96f);
  }
  // The target angles are at 0 and 4, the smoothed ones at 16 and 20, the flags at 24 and the
  // signed fade counter at 26. With flag 4 set, the first 16 bytes hold a target point instead of
  // angles.
  u32 Controller(float yaw, float pitch, float smooth_yaw, float smooth_pitch, u16 flags, s16 counter) {
    const u32 c = Scratch(32, 0);
    g.Write<float>(c, yaw);
    g.Write<float>(c + 4, pitch);
    g.Write<float>(c + 16, smooth_yaw);
    g.Write<float>(c + 20, smooth_pitch);
    g.Write<u16>(c + 24, flags);
    g.Write<s16>(c + 26, counter);
    return c;
  }
  // The aimed rotation rows the library gives for (y, p), before the fade.
  std::array<Vec4, 3> Aimed(float y, float p) {
    // The aim is the bone's tilt times the two-angle rotation, times the bone matrix, in that
    // order. The first product is copied out so that the second call does not read and write the
    // same matrix.
    const u32 r = env.Alloc(48), o = env.Alloc(64), copy = env.Alloc(48);
    env.Call(AddressOf(mr::MatrixFromTwoAnglesA), r, y, p);
    env.Call(AddressOf(mr::Mat33Multiply), o, bone + 112, r);
    for (u32 k = 0; k < 3; ++k) WriteVector(copy + 16 * k, ReadVector(o + 16 * k));
    env.Call(AddressOf(mr::Mat33Multiply), o, copy, bone + 48);
    return {ReadVector(o), ReadVector(o + 16), ReadVector(o + 32)};
  }
  std::array<Vec4, 3> RowsOf(u32 q) {
    const u32 o = env.Alloc(48);
    env.Call(AddressOf(mr::QuatToMatrix), o, q);
    return {ReadVector(o), ReadVector(o + 16), ReadVector(o + 32)};
  }
  void ExpectRows(u32 out, const std::array<Vec4, 3>& rows, const char* what) {
    for (u32 k = 0; k < 3; ++k) ExpectBits(out + 16 * k, rows[k], what, 3);
  }
  // The smoothed yaw and pitch, each step rounded, the smoothing step fused.
  static float SmoothYaw(float yaw, float old, float k) {
    // Smoothing runs on the shorter way round. From -172.3 to 175 the difference is 347.3, which
    // becomes -12.7; with k = 0.3 the step is -8.89, giving -181.19, and the final wrap brings it
    // to 178.81.
    float d = R(double{yaw} - old);
    if (std::fabs(d) > 180.0f) d = !(d < 0.0f) ? -R(360.0 - d) : R(360.0 + d);
    float y = R(double{qel::FusedMultiplyAdd(R(1.0 - k), d, R(double{k} * 0.0))} + old);
    if (y > 180.0f) y = R(double{y} - 360.0);
    else if (y < -180.0f) y = R(double{y} + 360.0);
    return y;
  }
  static float SmoothPitch(float pitch, float old, float k) {
    // With k = 0.3, a pitch of 11.9 and an old value of 3.7 give 0.7 * 11.9 + 0.3 * 3.7 = 9.44.
    // The old share is rounded first and the rest is one fused step.
    return qel::FusedMultiplyAdd(R(1.0 - k), pitch, R(double{k} * old));
  }

  u32 limits = 0, bone = 0, base_q = 0;
};

// With the wrap byte set the yaw is not clamped: 700 loses a single turn and stays at 340, past
// the maximum of 170. With it clear, a NaN ends at the minimum for both angles.
TEST_F(AimTest, FixedAnglesAreLimitedAndSmoothedWithOneFusedStep) {
  struct Case {
    const char* what;
    u8 wraps;
    float yaw, pitch, old_yaw, old_pitch;
    float limited_yaw, limited_pitch;
  } cases[] = {
      {"inside the limits", 0, 37.3f, 11.9f, 20.1f, 3.7f, 37.3f, 11.9f},
      {"a pitch whose smoothing one rounding changes", 0, 10.0f, 3.7f, 20.0f, 1.1f, 10.0f, 3.7f},
      {"clamped to the minima", 0, -175.0f, -50.0f, 10.0f, 0.0f, -170.0f, -40.0f},
      {"clamped to the maxima", 0, 172.0f, 41.0f, 10.0f, 0.0f, 170.0f, 40.0f},
      {"a NaN yaw and pitch take the minima", 0, kNaN, kNaN, 10.0f, 0.0f, -170.0f, -40.0f},
      {"wrapped once from above", 1, 250.0f, 0.0f, 100.0f, 0.0f, -110.0f, 0.0f},
      {"wrapped once only", 1, 700.0f, 0.0f, 100.0f, 0.0f, 340.0f, 0.0f},
      {"a difference across the seam", 1, 175.0f, 0.0f, -172.3f, 0.0f, 175.0f, 0.0f},
  };
  bool fused_mattered = false;
  for (const Case& c : cases) {
    g.Write<u8>(limits + 8, c.wraps);
    const u32 ctl = Controller(c.yaw, c.pitch, c.old_yaw, c.old_pitch, 0x0001, 15);
    const u32 out = Scratch(64);
    env.Call(AddressOf(rr::AimControllerUpdate), ctl, Identity(), base_q, 1, limits, bone, out);
    const float y = SmoothYaw(c.limited_yaw, c.old_yaw, 0.3f), p = SmoothPitch(c.limited_pitch, c.old_pitch, 0.3f);
    EXPECT_EQ(W(ctl + 16), Bits(y)) << c.what << ": yaw";
    EXPECT_EQ(W(ctl + 20), Bits(p)) << c.what << ": pitch";
    // At the limit the output is the full aim rotation and the bone's position.
    ExpectRows(out, Aimed(y, p), c.what);
    ExpectBits(out + 48, {1, 2, 3, 1}, c.what);
    EXPECT_EQ(g.Read<s16>(ctl + 26), 15) << c.what;
    // The same pitch with every operation rounded by itself. At least one case must differ from
    // the fused result, or the bit checks above would accept either arithmetic.
    const float two = R(double{R(double{R(1.0 - 0.3)} * c.limited_pitch)} + R(0.3 * c.old_pitch));
    fused_mattered |= Bits(two) != Bits(p);
  }
  EXPECT_TRUE(fused_mattered);
}

TEST_F(AimTest, TheCounterFadesTheAimInAndOutBetweenTheBaseRotationAndTheAim) {
  g.Write<u8>(limits + 8, 0);
  struct Case {
    const char* what;
    u16 flags;
    s16 counter;
    s32 step;
    s16 counter_after;
    u16 flags_after;
    int output;  // 0 aim, 1 base, 2 slerp at counter_after / 15
  } cases[] = {
      {"at the limit, rising", 0x0003, 15, 4, 15, 0x0003, 0},
      {"rising past the limit", 0x0003, 13, 4, 15, 0x0003, 0},
      {"falling below 0", 0x0002, 0, 1, 0, 0x0000, 1},
      {"fading in", 0x0003, 3, 4, 7, 0x0003, 2},
      {"fading out", 0x0002, 10, 0x10003, 7, 0x0002, 2},  // only the low 16 bits of the step count
  };
  // The step is added when flag 1 is set and subtracted when it is clear, and the sum is held to 0
  // through 15: 13 + 4 stops at 15, and 3 + 4 gives 7. Reaching 0 also clears flag 2.
  for (const Case& c : cases) {
    const u32 ctl = Controller(30.0f, 10.0f, 30.0f, 10.0f, c.flags, c.counter);
    const u32 out = Scratch(64);
    env.Call(AddressOf(rr::AimControllerUpdate), ctl, Identity(), base_q, c.step, limits, bone, out);
    EXPECT_EQ(g.Read<s16>(ctl + 26), c.counter_after) << c.what;
    EXPECT_EQ(g.Read<u16>(ctl + 24), c.flags_after) << c.what;
    // Uses the smoothed angles read back from the controller, since rounding in the smoothing step
    // may move them slightly off 30 and 10.
    const std::array<Vec4, 3> aimed = Aimed(F(ctl + 16), F(ctl + 20));
    if (c.output == 0) {
      ExpectRows(out, aimed, c.what);
    } else if (c.output == 1) {
      ExpectRows(out, RowsOf(base_q), c.what);
    } else {
      const u32 rows = env.Alloc(48), q = Vector(0, 0, 0, 0);
      // Between the ends the aim is turned into a quaternion, blended from the base rotation by
      // counter over limit, here 7 / 15, and turned back into rows. The expectation has to make
      // the same conversions to match bit for bit.
      for (u32 k = 0; k < 3; ++k) WriteVector(rows + 16 * k, aimed[k]);
      env.Call(AddressOf(mr::MatrixToQuat), rows, q);
      const Vec4 blended = Slerp(ReadVector(base_q), ReadVector(q), R(double{float(c.counter_after)} / 15.0));
      ExpectRows(out, RowsOf(Vector(blended)), c.what);
    }
  }
}

TEST_F(AimTest, APointTargetIsAimedAtInTheBonesFrame) {
  g.Write<u8>(limits + 8, 0);
  g.Write<float>(limits + 28, 0.0f);  // no smoothing: the angles are the target's
  // Target point straight ahead of the bone, up and to the side.
  const u32 ctl = Controller(0, 0, 0, 0, 0x0005, 15);
  // Fills the first 16 bytes, so the smoothed angles from offset 16 on are untouched. The point is
  // (0, 4, 3) away from the bone, and the dot products with the bone's rows give 4, 0 and 3.
  WriteVector(ctl, {1.0f, 2.0f + 4.0f, 3.0f + 3.0f, 1.0f});
  const u32 out = Scratch(64);
  env.Call(AddressOf(rr::AimControllerUpdate), ctl, Identity(), base_q, 1, limits, bone, out);
  // In the bone's frame the point lies at (4, 0, 3) from its position
  // (the bone's rows turn x into y): direction (0.8, 0, 0.6).
  const u32 dir = Vector(4.0f, 0.0f, 3.0f, 0.0f), yaw = env.Alloc(8);
  env.Call(AddressOf(mr::Vec3Normalize), dir);
  env.Call(AddressOf(mr::AnglesFromDirection), dir, yaw, yaw + 4);
  EXPECT_NEAR(F(ctl + 16), F(yaw), 1e-4f);
  EXPECT_NEAR(F(ctl + 20), F(yaw + 4), 1e-4f);
  // An independent check without the guest's angle routine: asin(0.6) is about 36.87 degrees,
  // inside the pitch limit of 40, so no clamping hides an error.
  EXPECT_NEAR(F(ctl + 20), std::asin(0.6f) * 180.0f / 3.14159265f, 1e-3f);
}

}  // namespace
}  // namespace corvale::guest::render::testing
