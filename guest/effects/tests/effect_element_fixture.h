#pragma once

// The fixture of the effect element tests: distinct test values at every
// title constant the element routines read, a scripted RandomInt (a fake at
// its address returning a test sequence and counting draws), float, colour
// and slope tracks that answer per track object, and stand-ins for the two
// vector services whose inner working is the math library's
// (DirectionFromAngles and Vec3Normalize). The host reference of each test
// computes on host floats from the same values, with qel::FusedMultiplyAdd
// where a step is fused.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "guest/core/routines.h"
#include "guest/effects/effect_elements.h"
#include "guest/effects/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::effects::testing {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// The test values of the title constants.
struct Constants {
  float zero = 0.015625f, one = 1.03125f, half = 0.5078125f, tick = 0.0333333f, percent = 0.0101f;
  float unit = 2.3e-10f, random_scale = 2.2e-10f, negative_half = -0.4921875f, reverse = -1.0625f;
  float angle_scale = 1.4629e-9f, spin_low = -3.5f, spin_high = 7.25f, size_high = 5.5f, third_high = 2.75f;
  float lifetime_high = 1.875f, snap = 0.001f, byte_scale = 255.3f, period = 6.25f, box_low = 1000.5f,
        box_high = -1000.25f, axis_z = 1.375f, zero_length = 0.0078125f;
  s32 lifetime_ticks = 1 << 29;  // large: a lifetime shows every bit of its product
  std::array<u32, 4> mask = {0x80000000, 0x80000000, 0x00400000, 0x80000001};
};

// One 16-byte vector in guest order.
using Vec = std::array<float, 4>;

inline constexpr u32 kElementSize = 144;

inline float Fused(float a, float c, float b) { return static_cast<float>(qel::FusedMultiplyAdd(a, c, b)); }

// A big-endian record image that a reference fills as the routine fills the
// guest's.
struct Image {
  std::vector<u8> bytes;
  u32 W(u32 at) const {
    u32 v;
    std::memcpy(&v, &bytes[at], 4);
    return std::byteswap(v);
  }
  void W(u32 at, u32 v) {
    v = std::byteswap(v);
    std::memcpy(&bytes[at], &v, 4);
  }
  float F(u32 at) const { return std::bit_cast<float>(W(at)); }
  void F(u32 at, float v) { W(at, std::bit_cast<u32>(v)); }
  s32 S(u32 at) const { return static_cast<s32>(W(at)); }
  void S(u32 at, s32 v) { W(at, static_cast<u32>(v)); }
  void H(u32 at, u16 v) {
    bytes[at] = static_cast<u8>(v >> 8);
    bytes[at + 1] = static_cast<u8>(v);
  }
  Vec V(u32 at) const { return {F(at), F(at + 4), F(at + 8), F(at + 12)}; }
  void V(u32 at, const Vec& v) {
    for (u32 i = 0; i < 4; ++i) F(at + 4 * i, v[i]);
  }
};

class ElementTest : public guest::testing::GuestTest {
 protected:
  Constants k;
  // The scripted generator: draw n answers sequence[n % size].
  std::vector<u32> sequence = {0x9E3779B9, 0x12345678, 0xFEDCBA98, 0x00000007, 0x7FFFFFFF, 0xC0000001,
                               0x80000000, 0x31415926, 0x27182818, 0xDEADBEEF, 0x0000FFFF, 0x55555555};
  u32 draws = 0;
  // Track objects answer value + t (a float track), slope + t (the slope),
  // colour ^ bits(t) (a colour track); the times they were sampled at.
  std::map<u32, float> value, slope;
  std::map<u32, u32> colour;
  std::vector<std::pair<u32, float>> sampled;
  std::vector<std::array<float, 2>> angles;  // DirectionFromAngles calls
  u32 next_handle = 0x10000040;

  void SetUp() override {
    const auto put = [&](u32 address, float v) { env.PutTitle<float>(address, v); };
    namespace c = element_constant;
    put(c::kZero, k.zero), put(c::kOne, k.one), put(c::kHalf, k.half), put(c::kTickTime, k.tick);
    put(c::kPercent, k.percent), put(c::kUnitScale, k.unit), put(guest::core::title::kRandomScale, k.random_scale);
    put(c::kNegativeHalf, k.negative_half), put(c::kReverse, k.reverse), put(c::kAngleScale, k.angle_scale);
    put(c::kSpinLow, k.spin_low), put(c::kSpinHigh, k.spin_high), put(c::kSizeHigh, k.size_high);
    put(c::kThirdHigh, k.third_high), put(c::kLifetimeHigh, k.lifetime_high), put(c::kSnap, k.snap);
    put(c::kByteScale, k.byte_scale), put(c::kPeriod, k.period), put(c::kBoxLow, k.box_low);
    put(c::kBoxHigh, k.box_high), put(c::kAxisZ, k.axis_z);
    env.PutTitle<s32>(c::kLifetimeTicks, k.lifetime_ticks);
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(c::kReverseMask + 4 * i, k.mask[i]);
    // The point controls broadcast x, y and z; the direction controls
    // broadcast y, z and x, so that a swap of the two sets shows.
    for (u32 lane = 0; lane < 3; ++lane) {
      for (u32 i = 0; i < 16; ++i) {
        env.PutTitle<u8>(c::kPointSplat[lane] + i, static_cast<u8>(4 * lane + i % 4));
        env.PutTitle<u8>(c::kDirectionSplat[lane] + i, static_cast<u8>(4 * ((lane + 1) % 3) + i % 4));
      }
    }
    env.FakeAt(AddressOf(guest::core::routine::RandomInt), "RandomInt").Does([this](PPCContext& x, u8*) {
      x.r3.u64 = sequence[draws++ % sequence.size()];
    });
    env.FakeAt(AddressOf(routine::FloatTrackEvaluate)).Does([this](PPCContext& x, u8*) {
      const float t = static_cast<float>(x.f[1]);
      sampled.emplace_back(x.r3.u32, t);
      x.f[1] = value.at(x.r3.u32) + t;
    });
    env.FakeAt(AddressOf(routine::FloatTrackEvaluateSlope)).Does([this](PPCContext& x, u8*) {
      const float t = static_cast<float>(x.f[1]);
      sampled.emplace_back(x.r3.u32, t);
      x.f[1] = slope.at(x.r3.u32) + t;
    });
    env.FakeAt(AddressOf(routine::ColorTrackEvaluate)).Does([this](PPCContext& x, u8* m) {
      const float t = static_cast<float>(x.f[1]);
      sampled.emplace_back(x.r4.u32, t);
      Guest(x, m).Write<u32>(x.r3.u32, colour.at(x.r4.u32) ^ std::bit_cast<u32>(t));
    });
    env.FakeAt(AddressOf(guest::math::routine::DirectionFromAngles)).Does([this](PPCContext& x, u8* m) {
      const float a = static_cast<float>(x.f[1]), b = static_cast<float>(x.f[2]);
      angles.push_back({a, b});
      Guest h(x, m);
      h.Write<float>(x.r3.u32, a), h.Write<float>(x.r3.u32 + 4, b), h.Write<float>(x.r3.u32 + 8, a * b);
    });
    env.FakeAt(AddressOf(guest::math::routine::Vec3Normalize)).Does([this](PPCContext& x, u8* m) {
      Guest h(x, m);
      Vec v = ReadVec(x.r3.u32);
      const float length = Normalize(v);
      for (u32 i = 0; i < 4; ++i) h.Write<float>(x.r3.u32 + 4 * i, v[i]);
      x.f[1] = length;
    });
  }

  // The stand-in's normalisation: a zero squared length reports zero_length
  // and leaves the vector.
  float Normalize(Vec& v) const {
    const float squared = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
    if (squared == 0.0f) return k.zero_length;
    const float length = std::sqrt(squared);
    v = {v[0] / length, v[1] / length, v[2] / length, v[3] / k.one};
    return length;
  }

  // A live track object; returns its handle. The track lies at +88.
  u32 Track(float v, u32 colour_word = 0, float slope_value = 0) {
    const u32 handle = next_handle++;
    const u32 object = env.Alloc(128);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    value[object + 88] = v;
    colour[object + 88] = colour_word;
    slope[object + 88] = slope_value;
    return handle;
  }
  // A handle whose object now carries another handle.
  u32 StaleTrack() {
    const u32 handle = Track(0);
    g.Write<u32>(g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF)) + 68, handle + 0x10000);
    return handle;
  }

  Vec ReadVec(u32 address) {
    return {g.Read<float>(address), g.Read<float>(address + 4), g.Read<float>(address + 8), g.Read<float>(address + 12)};
  }
  void WriteVec(u32 address, const Vec& v) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(address + 4 * i, v[i]);
  }
  u32 NewVec(const Vec& v) {
    const u32 a = env.Alloc(16);
    WriteVec(a, v);
    return a;
  }
  std::vector<u8> Bytes(u32 address, u32 size) { return {base + address, base + address + size}; }

  // ---- Host twins of the random routines, on the scripted sequence ----
  u32 ref_draws = 0;
  u32 RefRaw() { return sequence[ref_draws++ % sequence.size()]; }
  float RefFloatOf(u32 raw) const {
    return static_cast<float>(qel::FusedMultiplyAdd(-static_cast<double>(static_cast<float>(raw)), k.random_scale, k.one));
  }
  float RefFloat() { return RefFloatOf(RefRaw()); }
  // The first raw draw whose RandomFloatInRange value makes `differs` true:
  // a test input on which a fused step and its separate form give other bits.
  template <class Differs>
  u32 FindDraw(Differs differs) const {
    for (u32 i = 1; i < 1000000; ++i) {
      const u32 raw = i * 0x9E3779B1u;
      if (differs(RefFloatOf(raw))) return raw;
    }
    ADD_FAILURE() << "no draw found";
    return 0;
  }
  float RefUnit() { return static_cast<float>(RefRaw()) * k.unit; }
  float RefVary(float base_value, float variance, bool clamp) {
    const float r = RefFloat();
    const float p = (r * variance) * k.percent;
    const float v = Fused(p, base_value, base_value);
    return clamp && k.zero > v ? k.zero : v;
  }
  s32 RefIntIn(s32 lo, s32 hi) {
    const float u = static_cast<float>(RefRaw()) * k.unit;
    const float span = static_cast<float>(hi - lo) + k.one;
    const s64 sum = s64{lo} + RefTrunc(u * span);
    return sum > hi ? hi : static_cast<s32>(sum);
  }
  bool RefCoinLow() {
    const float u = RefUnit();
    return (u >= k.zero ? RefTrunc(u + k.half) : RefTrunc(u - k.half)) == 0;
  }
  static s32 RefTrunc(float x) {
    if (std::isnan(x)) return std::numeric_limits<s32>::min();
    if (x >= 2147483647.0f) return std::numeric_limits<s32>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<s32>::min();
    return static_cast<s32>(x);
  }
  static u8 RefByte(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0f) return 0xFF;
    if (x <= -9223372036854775808.0f) return 0;
    return static_cast<u8>(static_cast<s64>(x));
  }
  static float Clamp(float v, float lo, float hi) { return !(lo < v) ? lo : (v < hi ? v : hi); }

  // Runs `call` and compares the element at `address` word by word with the
  // reference image and the draws with the reference's; returns the draws.
  template <class Call>
  u32 ExpectRun(u32 address, const Image& want, const char* what, Call&& call) {
    const u32 before = draws;
    call();
    const u32 made = draws - before;
    EXPECT_EQ(made, ref_draws) << what << ": draws";
    const Image got{Bytes(address, kElementSize)};
    for (u32 i = 0; i < kElementSize; i += 4) EXPECT_EQ(got.W(i), want.W(i)) << what << ": word +" << i;
    return made;
  }
};

}  // namespace corvale::guest::effects::testing
