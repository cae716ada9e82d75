// The offset matrix and Class225's follow step over owners, offset control
// records and targets in guest memory. The math routines they call are fakes
// with simple answers, so every expected value is computed here in single
// precision from the inputs (fused only where the smoothing fuses).
#include <bit>
#include <cmath>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::testing {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kOffsetMatrix = 0x821F5550, kComputeFollow = 0x821F3E38, kApplyFollow = 0x821F42D0;
// Title constants.
constexpr float kC0 = 0.0f, kC1 = 1.0f, kTick = 0.25f, kL = -3.0f, kP = 6.0f, kH = 3.0f, kC5 = -1.0f, kGain = 0.5f;
constexpr u32 kZeroAt = 0x82000A0C, kOneAt = 0x82000A10;
constexpr u32 kKVector = 0x824CF600, kKGuard = 0x824CF610, kKDefault = 0x820032F0;
constexpr u32 kHandle = 0x00020007;

u32 Bits(float f) { return std::bit_cast<u32>(f); }
float Wrap(float a) { return a > kH ? a - kP : (a < kL ? a + kP : a); }

struct V4 {
  float x, y, z, w;
};

class FollowTransformTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    const std::pair<u32, float> constants[] = {
        {kZeroAt, kC0},     {kOneAt, kC1},      {0x82000984, kTick}, {0x820019B8, kL},     {0x820019BC, kP},
        {0x820019C0, kH},   {0x820019A4, kC5},  {0x820019A8, kGain}, {0x8200BF4C, 1e-4f}, {0x820023FC, 1e-6f},
        {kKDefault, 0.0f},  {kKDefault + 4, 0}, {kKDefault + 8, 0},  {kKDefault + 12, 1.0f}};
    for (auto [at, v] : constants) env.PutTitle<float>(at, v);
    // Permute controls: every lane takes guest element 0, 1 or 2.
    for (u32 k = 0; k < 3; ++k) {
      for (u32 b = 0; b < 16; ++b) env.PutTitle<u8>(0x820087D0 + 16 * k + b, static_cast<u8>(4 * k + b % 4));
    }
    owner = env.Alloc(1024);
    record = env.Alloc(128);
    target = env.Alloc(256);
    element = env.Alloc(128);
    slot = env.Alloc(2200);
    g.Write<u32>(element + 4, owner);
    g.Write<u32>(owner + 748, record);
    // Owner matrix: rotation rows with distinct lanes, translation (10, 20, 30, 1).
    const float rows[16] = {1, 0.5f, 0.25f, 0, -0.5f, 1, 0.125f, 0, 0.25f, -0.125f, 1, 0, 10, 20, 30, 1};
    for (u32 i = 0; i < 16; ++i) g.Write<float>(owner + 304 + 4 * i, rows[i]);
    // The target list (+680): one entry whose first word is the handle.
    const u32 list = env.Alloc(16);
    g.Write<u32>(list, 1);
    const u32 entry = env.Alloc(16);
    g.Write<u32>(entry, kHandle);
    g.Write<u32>(list + 4, entry);
    g.Write<u32>(owner + 680, list + 4);
    g.Write<u32>(target + 68, kHandle);
    env.PutTitle<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), target);
    // The slot holder's virtual table (slot 26 refreshes).
    const u32 vt = env.Alloc(256);
    refresh = &env.AddFake("refresh");
    g.Write<u32>(vt + 26 * 4, refresh->address());
    g.Write<u32>(owner + 176, vt);

    env.FakeAt(AddressOf(guest::world::routine::OwnerOffsetVectors), "offsets").Does([this](PPCContext& c, u8*) {
      PutVector(c.r5.u32, offset);
      PutVector(c.r6.u32, rate);
    });
    active = &env.FakeAt(AddressOf(routine::IsObjectActive), "active").Returns(0);
    three = &env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles), "three angles");
    env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector), "frame").Does([this](PPCContext& c, u8*) {
      PutVector(c.r4.u32, frame_angles);
    });
    env.FakeAt(AddressOf(guest::math::routine::QuatToAngles), "turn").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r4.u32 + 4 * i, (&turn.x)[i]);
    });
    env.FakeAt(AddressOf(routine::BlendOwnerAngles), "element angles").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r4.u32 + 4 * i, (&element_angles.x)[i]);
    });
    env.FakeAt(AddressOf(routine::DirectionToAngles), "matrix angles").Does([this](PPCContext& c, u8*) {
      g.Write<float>(c.r4.u32, matrix_a);
      g.Write<float>(c.r5.u32, matrix_b);
    });
    from_angles = &env.FakeAt(AddressOf(guest::math::routine::DirectionFromAngles), "direction")
                       .Does([this](PPCContext& c, u8*) { PutVector(c.r3.u32, {1, 0, 0, 0}); });
    env.FakeAt(AddressOf(guest::math::routine::Vec3Normalize), "normalize").Does([this](PPCContext& c, u8*) {
      const u32 v = c.r3.u32;
      const float x = g.Read<float>(v), y = g.Read<float>(v + 4), z = g.Read<float>(v + 8);
      const float len = std::sqrt(x * x + y * y + z * z);
      g.Write<float>(v, x / len);
      g.Write<float>(v + 4, y / len);
      g.Write<float>(v + 8, z / len);
      c.f[1] = len;
    });
    wrapped = &env.FakeAt(AddressOf(routine::ComputeWrappedAngle), "heading").ReturnsFloat(0.0);
    sincos = &env.FakeAt(AddressOf(guest::math::routine::SinCos), "sincos").Does([this](PPCContext& c, u8*) {
      const float a = static_cast<float>(c.f[1]);
      g.Write<float>(c.r4.u32, std::sin(a));
      g.Write<float>(c.r5.u32, std::cos(a));
    });
    out = env.Alloc(64);
    angles = env.Alloc(16);
  }
  void PutVector(u32 at, V4 v) {
    g.Write<float>(at, v.x);
    g.Write<float>(at + 4, v.y);
    g.Write<float>(at + 8, v.z);
    g.Write<float>(at + 12, v.w);
  }
  V4 GetVector(u32 at) {
    return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
  }
  float Owner(u32 i) { return g.Read<float>(owner + 304 + 4 * i); }
  // The offset spread over the owner's rotation rows, two roundings per
  // multiply-add as the vector unit does.
  V4 Spread(V4 d) {
    float r[4];
    for (u32 lane = 0; lane < 4; ++lane) {
      float w = Owner(lane) * d.x;
      const float p1 = Owner(4 + lane) * d.y;
      w = w + p1;
      const float p2 = Owner(8 + lane) * d.z;
      r[lane] = w + p2;
    }
    return {r[0], r[1], r[2], r[3]};
  }
  void ExpectRow3(V4 want) {
    const V4 got = GetVector(out + 48);
    EXPECT_EQ(Bits(got.x), Bits(want.x));
    EXPECT_EQ(Bits(got.y), Bits(want.y));
    EXPECT_EQ(Bits(got.z), Bits(want.z));
    EXPECT_EQ(Bits(got.w), Bits(want.w));
  }
  V4 OwnerRow3() { return {Owner(12), Owner(13), Owner(14), Owner(15)}; }
  void SetTarget(u8 flags) { g.Write<u8>(target + 152, flags); }
  void SetRecord(float limit, float factor) {
    g.Write<float>(record + 92, limit);
    g.Write<float>(record + 80, factor);
  }

  u32 owner = 0, record = 0, target = 0, element = 0, slot = 0, out = 0, angles = 0;
  V4 offset{2, 0, 0, 0}, rate{0, 0, 0, 1}, frame_angles{0.5f, 0.25f, 0.125f, 0}, turn{0, 0, 0, 0};
  V4 element_angles{0.75f, -0.5f, 0.25f, 0};
  float matrix_a = 0, matrix_b = 0;
  FakeFunction* refresh = nullptr;
  FakeFunction* active = nullptr;
  FakeFunction* three = nullptr;
  FakeFunction* from_angles = nullptr;
  FakeFunction* sincos = nullptr;
  FakeFunction* wrapped = nullptr;
};

// ---------------------------------------------------------------------------
// The offset matrix

// A zero offset leaves the owner's translation and takes the element's angles;
// a target with 0x02 spreads the offset over the owner's rows unchanged.
TEST_F(FollowTransformTest, OffsetMatrixMovesByTheOffsetInTheOwnersFrame) {
  offset = {0, 0, 0, 0};
  env.Call(kOffsetMatrix, element, 7u, out, angles);
  ExpectRow3(OwnerRow3());
  ASSERT_EQ(three->calls().size(), 1u);
  EXPECT_EQ(static_cast<float>(three->calls()[0].f[0]), element_angles.x);
  EXPECT_EQ(GetVector(angles).z, element_angles.z);

  offset = {1.1f, -0.3f, 0.7f, 0.0f};
  SetTarget(0x02);
  env.Call(kOffsetMatrix, element, 7u, out, 0u);
  const V4 s = Spread(offset), t = OwnerRow3();
  ExpectRow3({t.x + s.x, t.y + s.y, t.z + s.z, t.w + s.w});
  EXPECT_EQ(g.Read<float>(record + 92), 0.0f);  // the record is not used
  EXPECT_TRUE(from_angles->calls().empty());

  // A handle that no longer resolves counts as no target: the record's
  // smoothing runs instead.
  g.Write<u32>(target + 68, kHandle + 0x10000);
  env.Call(kOffsetMatrix, element, 7u, out, 0u);
  EXPECT_EQ(from_angles->calls().size(), 1u);
}

// The element's angles are its owner's angle blend: the target angles of the
// owner's motion record (+32), whole for an owner that is not a follower and,
// without the title's snap threshold, axis by axis for one that is.
TEST_F(FollowTransformTest, OffsetMatrixTakesTheOwnersBlendedAngles) {
  env.RestoreLinked(AddressOf(routine::BlendOwnerAngles));
  PutVector(record + 32, {0.5f, 1.5f, 2.5f, 3.5f});
  PutVector(record + 48, {0.25f, 0.25f, 0.25f, 0.0f});
  offset = {0, 0, 0, 0};
  for (const u32 follower : {0u, 1u}) {
    SCOPED_TRACE(follower);
    env.FakeAt(AddressOf(guest::script::classes::routine::FamilyF12BaseDynamicCast)).Returns(follower != 0 ? owner : 0);
    const size_t before = three->calls().size();
    env.Call(kOffsetMatrix, element, 7u, out, angles);
    ASSERT_EQ(three->calls().size(), before + 1);
    const auto& call = three->calls().back();
    EXPECT_EQ((std::vector<float>{static_cast<float>(call.f[0]), static_cast<float>(call.f[1]), static_cast<float>(call.f[2])}),
              (std::vector<float>{0.5f, 1.5f, 2.5f}));
  }
}

// The length rule: below zero the factor scales the offset and the limit
// stays; otherwise the length is clamped to the limit and the limit becomes
// the reset value.
TEST_F(FollowTransformTest, OffsetMatrixLengthRule) {
  struct Case {
    float limit, factor, length, limit_after;
  } cases[] = {
      {0.5f, 1.0f, 0.5f, kC5}, {0.5f, -1.0f, -0.5f, kC5}, {3.0f, 1.0f, 2.0f, kC5}, {0.0f, 1.0f, 0.0f, kC5},
      {-1.0f, 0.25f, 0.5f, -1.0f},
  };
  for (const Case& c : cases) {
    SetRecord(c.limit, c.factor);
    env.Call(kOffsetMatrix, element, 0u, out, angles);
    const V4 t = OwnerRow3();
    ExpectRow3({t.x + c.length, t.y, t.z, t.w});
    EXPECT_EQ(g.Read<float>(record + 92), c.limit_after) << c.limit;
  }
}

// The smoothed direction angles: a + ((1 - wA) * dA + wA * c0) as one fused
// multiply-add; dA wraps by one period only when its magnitude is above H.
TEST_F(FollowTransformTest, OffsetMatrixSmoothsTowardsTheTargetAngles) {
  struct Case {
    float a, target_a, wa;
    float want;
  } cases[] = {
      {0.0f, kH, 0.0f, kH},                                         // exactly H: not wrapped
      {0.0f, std::nextafter(kH, 10.0f), 0.0f, std::nextafter(kH, 10.0f) - kP},  // just above: wrapped
      {0.0f, -3.5f, 0.0f, -3.5f + kP},
  };
  for (const Case& c : cases) {
    matrix_a = c.a;
    g.Write<float>(record + 64, c.target_a);
    g.Write<float>(record + 72, c.wa);
    SetRecord(-1.0f, 1.0f);
    env.Call(kOffsetMatrix, element, 0u, out, angles);
    ASSERT_FALSE(from_angles->calls().empty());
    EXPECT_EQ(Bits(static_cast<float>(from_angles->calls().back().f[0])), Bits(c.want)) << c.target_a;
  }
  // With a non-zero c0 the sum is fused: a reference with two roundings gives
  // other bits for these inputs.
  env.PutTitle<float>(kZeroAt, 0x1.0p-20f);
  const float a = 0.0f, target_a = 0x1.cd9d98p+0f, wa = 0x1.7642d6p-1f, c0 = 0x1.0p-20f;
  matrix_a = a;
  g.Write<float>(record + 64, target_a);
  g.Write<float>(record + 72, wa);
  env.Call(kOffsetMatrix, element, 0u, out, angles);
  const float da = target_a - a, t = kC1 - wa, p = wa * c0;
  const float fused = a + static_cast<float>(std::fma(static_cast<double>(t), static_cast<double>(da), p));
  const float product = t * da;
  const float separate = a + (product + p);
  ASSERT_NE(Bits(fused), Bits(separate));
  EXPECT_EQ(Bits(static_cast<float>(from_angles->calls().back().f[0])), Bits(fused));
}

// Turning by the rate: the comparison vector is set once from the title's
// default; a rate equal to it keeps the owner's rotation; otherwise the
// turned angles wrap in lanes 0 and 2 (once) and go to the record and out.
TEST_F(FollowTransformTest, OffsetMatrixTurnsByTheRate) {
  offset = {0, 0, 0, 0};
  active->Returns(1);
  SetTarget(0x10);
  env.Call(kOffsetMatrix, element, 0u, out, angles);
  EXPECT_EQ(g.Read<u32>(kKGuard) & 1, 1u);
  EXPECT_EQ(g.Read<float>(kKVector + 12), 1.0f);
  EXPECT_TRUE(three->calls().empty());
  EXPECT_EQ(GetVector(angles).x, frame_angles.x);

  env.PutTitle<float>(kKDefault + 12, 2.0f);  // not read again
  rate = {0, 0, 0, 2.0f};
  frame_angles = {kH - 0.4f, 5.0f, kL - kP - 0.5f, 0};
  turn = {0.5f, 1.0f, 0.0f, 0};
  env.Call(kOffsetMatrix, element, 0u, 0u, 0u);  // angles = 0: start from the frame
  EXPECT_EQ(g.Read<float>(kKVector + 12), 1.0f);
  ASSERT_EQ(three->calls().size(), 1u);
  const float x = Wrap(frame_angles.x + turn.x), z = Wrap(frame_angles.z + turn.z);
  EXPECT_EQ(Bits(static_cast<float>(three->calls()[0].f[0])), Bits(x));
  EXPECT_EQ(static_cast<float>(three->calls()[0].f[1]), 6.0f);  // lane 1 not wrapped
  EXPECT_EQ(Bits(static_cast<float>(three->calls()[0].f[2])), Bits(z));
  EXPECT_LT(z, kL);  // corrected only once
  EXPECT_EQ(Bits(g.Read<float>(record + 32)), Bits(x));
}

// ---------------------------------------------------------------------------
// The follow step

// A target with 0x02: the offset unchanged, the step flag set. A limit below
// zero: the offset turned to A and scaled, the flag clear. A limit of 0.5
// with factor 1 and a horizontal offset of 2: length 0.5, limit reset.
TEST_F(FollowTransformTest, FollowTransformOffsetRules) {
  offset = {1.5f, -0.5f, 0.25f, 0};
  SetTarget(0x02);
  env.Call(kComputeFollow, element, 1, out, element + 64);
  V4 s = Spread(offset), t = OwnerRow3();
  ExpectRow3({t.x + s.x, t.y + s.y, t.z + s.z, t.w + s.w});
  EXPECT_EQ(g.Read<u16>(element + 56) & 2, 2);

  SetTarget(0);
  const float heading = 0.25f;
  wrapped->ReturnsFloat(heading);
  g.Write<float>(record + 64, 3.5f);  // A - heading = 3.25 > H: wraps
  SetRecord(-1.0f, 0.5f);
  env.Call(kComputeFollow, element, 1, out, element + 64);
  const float d = std::sqrt(offset.x * offset.x + offset.y * offset.y + kC0 * kC0);
  const float delta = Wrap(3.5f - heading);
  EXPECT_EQ(Bits(static_cast<float>(sincos->calls().back().f[0])), Bits(delta));
  const V4 turned{(-(d * std::cos(delta))) * 0.5f, (d * std::sin(delta)) * 0.5f, offset.z, 0};
  s = Spread(turned);
  ExpectRow3({t.x + s.x, t.y + s.y, t.z + s.z, t.w + s.w});
  EXPECT_EQ(g.Read<u16>(element + 56) & 2, 0);
  EXPECT_EQ(g.Read<float>(record + 92), -1.0f);

  offset = {2, 0, 0.25f, 0};
  g.Write<float>(record + 64, heading);  // no turn: (-2, 0)
  SetRecord(0.5f, 1.0f);
  env.Call(kComputeFollow, element, 1, out, element + 64);
  s = Spread({-0.5f, 0, 0.25f, 0});
  ExpectRow3({t.x + s.x, t.y + s.y, t.z + s.z, t.w + s.w});
  EXPECT_EQ(g.Read<u16>(element + 56) & 2, 2);
  EXPECT_EQ(g.Read<float>(record + 92), kC5);
}

// The spread takes the vector unit's flushing for operands that could meet
// it: a product of an offset below 2^-51 that lands under the least normal
// is flushed with the vector mode's flushing on and kept with it off,
// whichever mode the call finds (the scalar one here).
TEST_F(FollowTransformTest, FollowTransformSpreadsTinyOffsetsWithTheVectorUnitsFlushing) {
  for (u32 i = 12; i < 16; ++i) g.Write<float>(owner + 304 + 4 * i, 0.0f);
  offset = {3e-38f, 1e-36f, 0.0f, 0.0f};
  SetTarget(0x02);
  // Lane 2: 0.25 * 3e-38 is below the least normal, 0.125 * 1e-36 is not.
  const float tiny = Owner(2) * offset.x, kept = Owner(6) * offset.y;
  ASSERT_LT(std::fabs(tiny), 0x1p-126f);
  ASSERT_NE(tiny, 0.0f);
  for (const u8 flush : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(flush));
    ctx.vscr_nj = flush;
    env.Call(kComputeFollow, element, 1, out, element + 64);
    EnterScalarFloatMode(ctx);
    const V4 got = GetVector(out + 48);
    EXPECT_EQ(Bits(got.z), Bits(flush ? kept : tiny + kept));
    EXPECT_EQ(Bits(got.x), Bits(Owner(0) * offset.x + Owner(4) * offset.y));
  }
  ctx.vscr_nj = 1;
}

// With the owner inactive the countdown blends towards the stored position:
// at 3 the position first moves by g times the offset, then c1/3, c1/2 and c1
// of the remaining way; at 0 the offset applies unchanged.
TEST_F(FollowTransformTest, FollowTransformBlendCountdown) {
  SetTarget(0x02);
  offset = {1, 2, 3, 0};
  PutVector(record + 16, {16, 24, 40, 1});
  g.Write<s8>(record + 100, 3);
  const V4 w0 = Spread(offset), t = OwnerRow3();
  V4 pos{16, 24, 40, 1};
  pos = {kGain * w0.x + pos.x, kGain * w0.y + pos.y, kGain * w0.z + pos.z, kGain * w0.w + pos.w};
  for (int b = 3; b >= 0; --b) {
    env.Call(kComputeFollow, element, 1, out, element + 64);
    if (b == 0) {
      ExpectRow3({t.x + w0.x, t.y + w0.y, t.z + w0.z, t.w + w0.w});
    } else {
      const float share = kC1 / static_cast<float>(b);
      ExpectRow3({t.x + (pos.x - t.x) * share, t.y + (pos.y - t.y) * share, t.z + (pos.z - t.z) * share,
                  t.w + (pos.w - t.w) * share});
    }
    EXPECT_EQ(g.Read<s8>(record + 100), b > 0 ? b - 1 : 0);
  }
  EXPECT_EQ(Bits(g.Read<float>(record + 16)), Bits(pos.x));
}

// Without an offset control record the follow step moves the owner by the
// offset unchanged and reads and writes nothing at a null record.
TEST_F(FollowTransformTest, FollowTransformWithoutARecordLeavesOutItsSteps) {
  g.Write<u32>(owner + 748, 0);
  for (u32 at = 0; at < 128; at += 4) g.Write<u32>(at, Bits(0.5f));
  g.Write<s8>(100, 3);
  offset = {2, 0, 0.25f, 0};
  env.Call(kComputeFollow, element, 1, out, element + 64);
  const V4 s = Spread(offset), t = OwnerRow3();
  ExpectRow3({t.x + s.x, t.y + s.y, t.z + s.z, t.w + s.w});
  EXPECT_TRUE(sincos->calls().empty());
  EXPECT_EQ(g.Read<float>(92), 0.5f);
  EXPECT_EQ(g.Read<s8>(100), 3);
  EXPECT_EQ(g.Read<u16>(element + 56) & 2, 0);
}

// Turning by the rate wraps V.x and V.z once (H + 0.1 and below L - P) and
// copies the angles to the record.
TEST_F(FollowTransformTest, FollowTransformWrapsTurnedAngles) {
  active->Returns(1);
  SetTarget(0x10);
  frame_angles = {kH + 0.1f, 7.0f, kL - kP - 0.5f, 0};
  env.Call(kComputeFollow, element, 1, out, element + 64);
  const V4 v = GetVector(element + 64);
  EXPECT_EQ(Bits(v.x), Bits((kH + 0.1f) - kP));
  EXPECT_EQ(v.y, 7.0f);
  EXPECT_EQ(Bits(v.z), Bits((kL - kP - 0.5f) + kP));
  EXPECT_EQ(Bits(g.Read<float>(record + 40)), Bits(v.z));
  ASSERT_EQ(three->calls().size(), 1u);
  EXPECT_EQ(Bits(static_cast<float>(three->calls()[0].f[0])), Bits(v.x));
}

// The step hands the velocity (M.row3 - W.row3) * (c1 / (n * F)), the angles
// and the flags to the slot object.
TEST_F(FollowTransformTest, ApplyFollowStepHandsTheResultToTheSlotObject) {
  const u32 current = env.Alloc(64);
  PutVector(current + 48, {9, 21, 30.5f, 1});
  env.FakeAt(AddressOf(routine::GetRefreshedSubobject), "current").Returns(current);
  env.FakeAt(AddressOf(guest::render::routine::GetSlotObject), "slot").Returns(slot);
  env.FakeAt(AddressOf(guest::render::routine::IsSceneObjectOfRenderKind), "kind").Returns(0);
  V4 motion{};
  env.FakeAt(AddressOf(routine::SetVectorAndNotify), "motion").Does([&](PPCContext& c, u8*) {
    motion = GetVector(c.r4.u32);
  });
  const u32 vt = env.Alloc(256);
  FakeFunction& show = env.AddFake("show");
  g.Write<u32>(vt + 42 * 4, show.address());
  g.Write<u32>(slot, vt);
  g.Write<u16>(slot + 2064, 0x0020);
  SetTarget(0x02);
  offset = {1, 2, 3, 0};
  env.Call(kApplyFollow, element, 3);
  const V4 s = Spread(offset), t = OwnerRow3();
  const float k = kC1 / (3.0f * kTick);
  EXPECT_EQ(Bits(motion.x), Bits(((t.x + s.x) - 9.0f) * k));
  EXPECT_EQ(Bits(motion.z), Bits(((t.z + s.z) - 30.5f) * k));
  ASSERT_EQ(show.calls().size(), 1u);
  EXPECT_EQ(show.calls()[0].r[1], 0u);
  EXPECT_EQ(show.calls()[0].r[2], 1u);
  // Target flag 0x20 clear: 0x0020 cleared; the step drove the position: 0x0040 clear.
  EXPECT_EQ(g.Read<u16>(slot + 2064), 0);
  EXPECT_EQ(GetVector(slot + 1920).x, element_angles.x);

  SetTarget(0x20);
  SetRecord(-1.0f, 1.0f);
  g.Write<u8>(slot + 17, 1);
  env.Call(kApplyFollow, element, 3);
  EXPECT_EQ(show.calls().size(), 1u);
  EXPECT_EQ(g.Read<u16>(slot + 2064), 0x0060);
}

}  // namespace
}  // namespace corvale::guest::script::testing
