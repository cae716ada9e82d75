// The spawn of both element kinds against host references that follow their
// steps in order on the scripted draws.
#include "guest/effects/tests/effect_element_fixture.h"

namespace corvale::guest::effects {
namespace {

using namespace testing;

// Predicts the element that each of two initialisers should produce and compares it with what the
// guest routine writes. RefGeneral and RefMotion put the result together from shared steps for
// spin, size, lifetime, velocity and colour, and pass in the definition offsets that differ
// between the kinds. The routine and the reference walk the same scripted draws, so a reference
// step must consume its draws in the routine's order even where the value is not used. Reset
// starts a new case by clearing the draw counters and refilling the element with its pattern, but
// it leaves the definition as the last case set it.
class SpawnTest : public testing::ElementTest {
 protected:
  u32 def = 0, block = 0, matrix = 0, element = 0, va = 0, vb = 0;
  float block_scale = 1.125f;
  // Stored at +12 of the block and used by AgeFraction. With the duration of 400 set below, the
  // fraction is 37 / 400, about 0.0925.
  s32 block_age = 37;

  void SetUp() override {
    ElementTest::SetUp();
    def = env.Alloc(688);
    block = env.Alloc(128);
    matrix = env.Alloc(64);
    element = env.Alloc(kElementSize);
    va = NewVec({0.75f, -1.5f, 2.125f, 0.3f});
    vb = NewVec({-0.625f, 0.1f, 3.0f, -7.0f});
    g.Write<s32>(block + 12, block_age);
    g.Write<float>(block + 48, block_scale);
    WriteVec(matrix, {0.8f, 0.1f, -0.3f, 0.01f});
    WriteVec(matrix + 16, {-0.2f, 0.9f, 0.15f, 0.02f});
    WriteVec(matrix + 32, {0.05f, -0.4f, 1.1f, 0.03f});
    WriteVec(matrix + 48, {10.5f, -3.25f, 7.0f, 1.0f});
    // The caller's element: a pattern that shows the fields left alone.
    for (u32 i = 0; i < kElementSize; i += 4) g.Write<u32>(element + i, 0x3F000000 + 0x1111 * i);
    // The spawn adds bits to this byte and also reads bit 0x04 of it, so it has to start from a
    // known value and not from the pattern.
    g.Write<u8>(element, 0);
    // A general definition: every base and variance set, no track.
    F(164, 1.25f), F(168, 12.0f), F(172, -0.5f), F(176, 30.0f);
    F(128, 2.5f), F(132, 1.75f), F(136, 0.625f);
    // Without flag 0x0008 the element keeps only the low half of the first word, here 0x0005.
    W(196, 0x00030005), W(200, 9);
    W(244, 150), F(252, 20.0f);
    W(268, 0), F(272, 1.5f), F(276, -0.75f);
    F(280, 3.5f), F(288, 15.0f);
    F(296, 0.8f), F(304, 25.0f);
    W(312, 0x11223344);
    F(320, 0.9f), F(328, 40.0f);
    F(332, 0.33f);
    F(340, 0.6f);
    F(376, 50.0f), W(384, 6), F(388, 0.45f);
    W(396, 2), F(400, 0.7f), W(404, 12), F(408, 35.0f);
    W(104, 400);
    // The motion kind's fields.
    F(424, 1.1f), F(428, -2.2f), W(432, 300), F(440, 18.0f);
    W(456, 0x00020004), W(460, 11), F(464, 2.75f), F(472, 22.0f);
    F(480, -0.4f), F(488, 33.0f), W(496, 0x55667788), F(504, 1.3f), F(512, 28.0f), F(516, 0.77f), F(524, 0.35f);
  }
  void F(u32 at, float v) { g.Write<float>(def + at, v); }
  void W(u32 at, u32 v) { g.Write<u32>(def + at, v); }
  void H(u32 at, u16 v) { g.Write<u16>(def + at, v); }
  float DF(u32 at) { return g.Read<float>(def + at); }
  u32 DW(u32 at) { return g.Read<u32>(def + at); }
  s32 DS(u32 at) { return g.Read<s32>(def + at); }
  // The track of a handle field when it resolves, else 0.
  u32 TrackAt(u32 at) {
    const u32 h = DW(at);
    if (h == 0) return 0;
    const u32 object = g.Read<u32>(guest::core::title::kHandleTable + 4 * (h & 0xFFFF));
    return object != 0 && g.Read<u32>(object + 68) == h ? object + 88 : 0;
  }
  // Adding the time to the value makes a sample taken at the wrong time visible in the result.
  float Ref(u32 track, float t) { return value.at(track) + t; }

  // ---- Steps both kinds share ----
  void RefSpin(Image& e, u32 track_at, u32 base_at, u32 var_at, float t) {
    // With a track, the random part is a percentage of the clamped sample and is kept at +108. The
    // motion update adds it to later samples, which keeps the element's offset from the track.
    if (const u32 tr = TrackAt(track_at)) {
      const float v = Clamp(Ref(tr, t), k.spin_low, k.spin_high);
      const float r = RefFloat();
      const float part = ((DF(var_at) * r) * k.percent) * v;
      e.F(108, part), e.F(100, v + part);
    } else {
      // Without a track the variation is already part of the rate, so +108 gets the zero constant.
      e.F(100, RefVary(DF(base_at), DF(var_at), false)), e.F(108, k.zero);
    }
  }
  void RefSize(Image& e, u32 track_at, u32 base_at, u32 var_at, float t) {
    if (const u32 tr = TrackAt(track_at)) {
      const float v = Clamp(Ref(tr, t), k.zero, k.size_high);
      const float r = RefFloat();
      const float d = ((DF(var_at) * r) * k.percent) * v;
      // A negative random part larger than the base would make the size negative, so the size
      // becomes the zero constant instead. With v at 0.75, a part of -1 gives zero and a part of
      // -0.5 gives 0.25.
      e.F(84, d), e.F(80, d < k.zero && v < -d ? k.zero : v + d);
    } else {
      e.F(80, RefVary(DF(base_at), DF(var_at), true)), e.F(84, k.zero);
    }
    // Only the size at +80 is scaled. The part at +84 stays unscaled, because the motion update
    // adds it to a new sample first and scales the sum.
    e.F(80, e.F(80) * block_scale);
  }
  void RefLifetime(Image& e, u32 track_at, u32 base_at, u32 var_at, float a) {
    if (const u32 tr = TrackAt(track_at)) {
      const float v = Clamp(Ref(tr, a), k.zero, k.lifetime_high);
      const float r = RefFloat();
      // One plus the random percentage, rounded once. The order of the factors and the single
      // rounding matter, because the product is cut to an integer and the last bit can move it by
      // one.
      const float q = Fused(r, DF(var_at) * k.percent, k.one);
      const s32 l = RefTrunc((q * v) * static_cast<float>(k.lifetime_ticks));
      // Only the track path replaces a negative tick count with 0. The base path below stores what
      // the conversion gives, so a NaN there ends as the smallest s32.
      e.S(96, l < 0 ? 0 : l);
    } else {
      e.S(96, RefTrunc(RefVary(static_cast<float>(DS(base_at)), DF(var_at), true)));
    }
  }
  void RefVelocity(Image& e) {
    Vec v = {0, 0, 0, 0};
    // The first factor may be negative and then reverses the vector at va. The second is raised to
    // the zero constant, so vb can be dropped but not reversed. The draws come in this order.
    const float s1 = RefVary(DF(164), DF(168), false);
    const Vec a = ReadVec(va), b = ReadVec(vb);
    for (u32 i = 0; i < 4; ++i) v[i] = s1 * a[i] + v[i];
    const float s2 = RefVary(DF(172), DF(176), true);
    for (u32 i = 0; i < 4; ++i) v[i] = s2 * b[i] + v[i];
    e.V(64, v);
  }
  void RefColour(Image& e, u32 track_at, u32 base_at, u32 alpha_track_at, u32 alpha_at, float t) {
    if (const u32 tr = TrackAt(track_at)) {
      e.W(112, colour.at(tr) ^ std::bit_cast<u32>(t));
    } else {
      e.W(112, DW(base_at));
    }
    const u32 atr = TrackAt(alpha_track_at);
    const float o = atr ? Clamp(Ref(atr, t), k.zero, k.one) : DF(alpha_at);
    // Replaces the first byte of the colour word, so it has to follow the write of the whole word.
    // A base opacity is not clamped and can wrap in the byte.
    e.bytes[112] = RefByte(k.byte_scale * o);
  }
  float AgeFraction(float n) {
    // A duration of zero would divide by zero, so the age is then passed on as plain track time.
    const float scale = n == 0.0f ? k.one : k.one / (n * k.tick);
    return (static_cast<float>(block_age) * k.tick) * scale;
  }

  // ---- The general kind (InitSpawnedElement), step by step ----
  Image RefGeneral(s32 T) {
    Image e{Bytes(element, kElementSize)};
    const u16 flags = g.Read<u16>(def + 92);
    const float t = static_cast<float>(T) * k.tick;
    // The duration is read as an unsigned word here, while the motion kind reads its lifetime as
    // signed.
    const float a = AgeFraction(static_cast<float>(DW(104)));
    RefSpin(e, 300, 296, 304, t);
    e.F(104, (flags & 0x40) ? static_cast<float>(RefRaw()) * k.angle_scale : k.zero);
    const u32 spin_mode = DW(308);
    // Mode 2 alone takes a draw, since the test short-circuits. A draw of exactly half does not
    // reverse the rate.
    if (spin_mode == 1 || (spin_mode == 2 && RefUnit() > k.half)) e.F(100, e.F(100) * k.reverse);
    RefSize(e, 324, 320, 328, t);
    if (const u32 tr = TrackAt(336)) {
      e.F(88, Clamp(Ref(tr, t), k.zero, k.third_high));
    } else {
      // Copied as a word, so the bits arrive unchanged, even those of a NaN.
      e.W(88, DW(332));
    }
    // The lifetime is the one track sampled at the age fraction of the block. The others here use
    // the element's own spawn time.
    RefLifetime(e, 248, 244, 252, a);
    e.S(92, T);
    e.H(116, static_cast<u16>((flags & 0x08) ? static_cast<u32>(RefIntIn(static_cast<s32>(DW(196)), DS(200))) : DW(196)));
    RefVelocity(e);
    // The shape has to be placed before the direction is chosen, because modes 1 and above take
    // the direction from the offset at +16.
    RefShape(e);
    switch (DS(268)) {
      case 0: {
        // The first draw belongs to y and the second to x, so swapping the two calls would
        // exchange the components.
        const float r1 = RefFloat(), r2 = RefFloat();
        const float f1 = DF(272) * r2, f2 = DF(276) * r1;
        e.F(32, f1), e.F(36, f2), e.F(40, f1 * f2);
        break;
      }
      case 1:
        for (u32 i = 0; i < 16; i += 4) e.W(32 + i, e.W(16 + i));
        break;
      default:
        for (u32 i = 0; i < 4; ++i) e.W(32 + 4 * i, e.W(16 + 4 * i) ^ k.mask[i]);
        break;
    }
    const u32 str = TrackAt(284);
    e.F(48, RefVary(str ? Clamp(Ref(str, t), k.zero, k.spin_high) : DF(280), DF(288), true));
    // In emitter space, flag 0x0002, the position and direction stay untransformed and small
    // components are not snapped either.
    if ((flags & 0x0002) == 0) {
      const Vec m0 = ReadVec(matrix), m1 = ReadVec(matrix + 16), m2 = ReadVec(matrix + 32), m3 = ReadVec(matrix + 48);
      const Vec p = e.V(16), d = e.V(32);
      Vec q, r;
      // The direction controls broadcast y, z, x for x, y, z (see the fixture).
      for (u32 i = 0; i < 4; ++i) {
        // The position takes the translation row while the direction below does not, and the order
        // of the additions fixes the rounding.
        q[i] = ((m0[i] * p[0] + m3[i]) + m1[i] * p[1]) + m2[i] * p[2];
        r[i] = (m0[i] * d[1] + m1[i] * d[2]) + m2[i] * d[0];
      }
      e.V(16, q), e.V(32, r);
      for (u32 i = 0; i < 3; ++i) {
        // The bound itself counts as small. Only x, y and z are snapped, and the fourth lane keeps
        // its value.
        if (std::fabs(e.F(32 + 4 * i)) <= k.snap) e.F(32 + 4 * i, k.zero);
      }
    }
    RefColour(e, 316, 312, 344, 340, t);
    // This draw is taken even when the chance is zero or certain, so the draws that follow stay in
    // step.
    const float u = RefUnit();
    // Written as a negation, so an exact tie counts as a hit, and so does a NaN percentage.
    if (!(u > DF(376) * k.percent)) {
      e.bytes[0] |= 1;
      const u32 ctr = TrackAt(392);
      e.F(124, ctr ? Clamp(Ref(ctr, t), k.zero, k.one) : DF(388));
      e.S(120, DS(384) > 0 ? DS(384) : -1);
    }
    if ((flags & 0x0200) != 0 && (e.bytes[0] & 4) == 0) {
      // After a first-chance hit, mode 1 sets both bits without a draw. After a miss it falls
      // through to the random test like the other modes.
      if (DW(396) == 1 && (e.bytes[0] & 1) != 0) {
        e.bytes[0] |= 0x0A;
      } else if (!(RefUnit() > DF(400))) {
        e.bytes[0] |= 2;
        // Only modes 2 and 3 draw a count. In the other modes +128 keeps what the caller had
        // there.
        if (DW(396) == 2 || DW(396) == 3) e.S(128, RefTrunc(RefVary(static_cast<float>(DS(404)), DF(408), true)));
      }
    }
    return e;
  }
  void RefShape(Image& e) {
    const float ex[3] = {DF(128), DF(132), DF(136)};
    const u32 mode = DW(144);
    // Places one axis at a random spot within the extent for one draw, while side below uses its
    // draw to choose one of two opposite faces.
    const auto inside = [&](u32 c) { e.F(16 + 4 * c, (RefFloat() * ex[c]) * k.half); };
    const auto side = [&](u32 c) { e.F(16 + 4 * c, ex[c] * (RefCoinLow() ? k.negative_half : k.half)); };
    switch (DW(112)) {
      case 0:
        e.F(16, k.zero), e.F(20, k.zero), e.F(24, k.zero);
        break;
      case 1: {
        const float a = RefFloat(), b = RefFloat();
        // Scales the random pair (a, b) to length ex[0], which puts it on the circle. The sum of
        // squares is fused, so b x b is not rounded on its own.
        const float s = ex[0] / std::sqrt(Fused(b, b, a * a));
        const float A = a * s, B = b * s;
        if (mode == 2 || mode == 3) {
          // The second draw goes to x and the first to y. Each axis then takes a further draw,
          // which moves the point off the circle.
          e.F(16, RefFloat() * B);
          e.F(20, RefFloat() * A);
        } else if (mode == 1) {
          // Coins choose the signs, so the point stays on the circle. Mode 0 reaches neither
          // branch and leaves x and y as the caller had them.
          e.F(16, RefCoinLow() ? -B : B);
          e.F(20, RefCoinLow() ? -A : A);
        }
        e.F(24, k.zero);
        break;
      }
      case 2:
        if (mode == 0 || mode == 1) {
          for (u32 c = 0; c < 3; ++c) side(c);
          // Mode 0 gives a corner of the box. Mode 1 moves one random axis of that corner inside,
          // which gives a point on an edge, for 3 + 1 + 1 = 5 draws.
          if (mode == 1) inside(static_cast<u32>(RefIntIn(0, 2)));
        } else if (mode == 2) {
          for (u32 c = 0; c < 3; ++c) inside(c);
          // With two axes inside and one pushed to a face, the point lies on the surface of the
          // box.
          const u32 c = static_cast<u32>(RefIntIn(0, 2));
          e.F(16 + 4 * c, ex[c] * (RefCoinLow() ? k.negative_half : k.half));
        } else if (mode == 3) {
          for (u32 c = 0; c < 3; ++c) inside(c);
        }
        break;
      case 3: {
        const float first = RefFloat(), second = RefFloat(), third = RefFloat();
        // The first draw ends up in z and the last in x.
        const float p[3] = {third, second, first};
        // The vector sum across: products rounded, summed as the unit does.
        const float sq = (p[0] * p[0] + p[1] * p[1]) + p[2] * p[2];
        const float s = ex[0] / std::sqrt(sq);
        const float q[3] = {p[0] * s, p[1] * s, p[2] * s};
        // Mode 0 stores nothing, although the three draws above are already used, so the caller's
        // offset remains.
        if (mode == 3) {
          for (u32 c = 0; c < 3; ++c) e.F(16 + 4 * c, q[c] * RefFloat());
        } else if (mode == 1 || mode == 2) {
          for (u32 c = 0; c < 3; ++c) e.F(16 + 4 * c, RefCoinLow() ? -q[c] : q[c]);
        }
        break;
      }
      default:
        break;
    }
  }
  // Runs the routine and the reference and compares the whole element.
  u32 RunGeneral(s32 T, const char* what) {
    // The reference is an argument and is therefore computed before the routine runs, from the
    // same caller's bytes.
    return ExpectRun(element, RefGeneral(T), what, [&] {
      env.Call(AddressOf(routine::InitSpawnedElement), def, block, matrix, element, T, va, vb);
    });
  }
  void Reset() {
    draws = 0, ref_draws = 0;
    for (u32 i = 0; i < kElementSize; i += 4) g.Write<u32>(element + i, 0x3F000000 + 0x1111 * i);
    // Has to come after the fill, whose first word would leave 0x3F in the flag byte.
    g.Write<u8>(element, 0);
  }
};

TEST_F(SpawnTest, UnsetTracksTakeTheBasesAndStillDrawOncePerVariedValue) {
  // Zero variances, spin direction 0, point shape, direction mode 1, the
  // first chance missed (0 percent), no second chance rule.
  for (u32 at : {168u, 176u, 252u, 288u, 304u, 328u}) F(at, 0.0f);
  // A negative percentage makes the first chance miss, while its draw is still taken and counted.
  F(376, -1.0f);
  W(268, 1);
  W(308, 0);
  EXPECT_EQ(RunGeneral(25, "bases"), 7u) << "spin, size, lifetime, two velocity factors, speed, the first chance";
  EXPECT_EQ(g.Read<float>(element + 100), Fused(0.0f, 0.8f, 0.8f));
  EXPECT_EQ(g.Read<float>(element + 80), 0.9f * block_scale);
  EXPECT_EQ(g.Read<s32>(element + 96), 150);
}

TEST_F(SpawnTest, FlagsSpinModesAndTheirDrawCounts) {
  struct Case {
    const char* what;
    u16 flags;
    u32 spin_mode;
    u32 extra;  // draws beyond the seven of every path and the two of direction mode 0
  };
  const Case cases[] = {
      {"plain", 0, 0, 0},
      {"spin reversed", 0, 1, 0},
      {"spin reversed at random: one extra draw", 0, 2, 1},
      {"random angle", 0x0040, 0, 1},
      {"random frame", 0x0008, 0, 1},
      {"emitter space: no transform, no snap", 0x0002, 0, 0},
      {"all", 0x004A, 2, 3},
  };
  for (const Case& c : cases) {
    Reset();
    H(92, c.flags);
    W(308, c.spin_mode);
    F(376, -1.0f);
    // Each flag or mode that needs a random number adds one draw, so the last case adds three.
    EXPECT_EQ(RunGeneral(12, c.what), 9u + c.extra) << c.what;
  }
  // A reversal draw of exactly half does not reverse (the coin is "greater
  // than half"): powers of two make the unit value exact.
  k.unit = 0x1p-32f, k.half = 0.5f;
  // The constants go to the title's memory as well as to k, so the routine and the reference work
  // with the same values.
  env.PutTitle<float>(element_constant::kUnitScale, k.unit);
  env.PutTitle<float>(element_constant::kHalf, k.half);
  H(92, 0), W(308, 2);
  // Times 2^-32, the first raw draw is exactly 0.5 and the second is 0.5 + 2^-24, the next float
  // above it. The two sit on either side of the comparison.
  for (const u32 raw : {0x80000000u, 0x80000100u}) {
    Reset();
    sequence[1] = raw;  // after the spin's one draw
    const float rate = RefVary(DF(296), DF(304), false);
    // Computing the expected rate used a reference draw, so the counter goes back to the start
    // before the real comparison.
    ref_draws = 0;
    RunGeneral(12, "reversal at half");
    EXPECT_EQ(g.Read<float>(element + 100), raw == 0x80000000u ? rate : rate * k.reverse);
  }
}

TEST_F(SpawnTest, ShapeAndSamplingModes) {
  struct Case {
    u32 shape, mode;
    u32 draws;  // of the shape alone
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 2}, {1, 1, 4}, {1, 2, 4}, {1, 3, 4}, {2, 0, 3}, {2, 1, 5}, {2, 2, 5}, {2, 3, 3},
      {2, 7, 0}, {3, 1, 6}, {3, 2, 6}, {3, 3, 6}, {3, 0, 3}, {9, 1, 0},
  };
  W(268, 1);  // direction along the offset: no draw
  F(376, -1.0f);
  for (const Case& c : cases) {
    Reset();
    W(112, c.shape), W(144, c.mode);
    const std::string what = "shape " + std::to_string(c.shape) + " mode " + std::to_string(c.mode);
    EXPECT_EQ(RunGeneral(3, what.c_str()), 7u + c.draws) << what;
  }
  // Circle mode 0 writes only z, in emitter space: x and y keep the caller's.
  Reset();
  // Emitter space is needed here because the transform would mix z into x and y and hide that they
  // were left alone.
  H(92, 0x0002), W(112, 1), W(144, 0);
  const u32 x = g.Read<u32>(element + 16), y = g.Read<u32>(element + 20);
  RunGeneral(3, "circle mode 0 in emitter space");
  EXPECT_EQ(g.Read<u32>(element + 16), x);
  EXPECT_EQ(g.Read<u32>(element + 20), y);
  EXPECT_EQ(g.Read<float>(element + 24), k.zero);
}

TEST_F(SpawnTest, DirectionModesAndTheTransform) {
  // A point inside the box takes three draws, which together with the seven of every path gives
  // the base of 10 below.
  W(112, 2), W(144, 3);
  F(376, -1.0f);
  // Mode 5 stands for any value other than 0 and 1 and takes the masked copy of the offset.
  for (const s32 mode : {0, 1, 5}) {
    for (const u16 flags : {u16{0}, u16{0x0002}}) {
      Reset();
      angles.clear();
      W(268, static_cast<u32>(mode)), H(92, flags);
      const std::string what = "direction mode " + std::to_string(mode) + (flags ? " in emitter space" : "");
      EXPECT_EQ(RunGeneral(40, what.c_str()), 10u + (mode == 0 ? 2u : 0u)) << what;
      EXPECT_EQ(angles.size(), mode == 0 ? 1u : 0u) << what;
    }
  }
  // A direction component within the snap of zero (its bound included)
  // becomes zero after the transform; one outside stays.
  Reset();
  W(268, 1), H(92, 0);
  W(112, 0);  // the point: the offset (and so the direction) is (Z, Z, Z)
  // x lands on the snap exactly (Z is a power of two), z on its negative.
  WriteVec(matrix, {k.snap * 64.0f, 0.1f, -k.snap * 64.0f, 0});
  WriteVec(matrix + 16, {0, 0, 0, 0});
  WriteVec(matrix + 32, {0, 0, 0, 0});
  RunGeneral(40, "snap");
}

TEST_F(SpawnTest, TracksAtTheSpawnTimeAndTheAgeFraction) {
  W(300, Track(1.25f)), W(324, Track(0.75f)), W(336, Track(1.5f)), W(248, Track(0.5f)), W(284, Track(2.0f));
  W(316, Track(0, 0xA0B0C0D0)), W(344, Track(0.25f)), W(392, Track(0.125f));
  // The first chance has to hit, or the track at +392 would never be sampled and the count below
  // would be seven.
  F(376, 100.0f);
  for (const u32 duration : {0u, 400u}) {
    Reset();
    sampled.clear();
    W(104, duration);
    const std::string what = duration ? "duration 400" : "no duration: the age in track time";
    EXPECT_EQ(RunGeneral(21, what.c_str()), 9u) << what << ": one draw for each track with a random part, none for the others";
    ASSERT_EQ(sampled.size(), 8u);
    const float t = 21.0f * k.tick;
    // The samples come in the order of the steps: spin, size, the value at +88, lifetime, speed,
    // colour, opacity and the chance value. Index 3 is therefore the lifetime.
    EXPECT_EQ(sampled[3].second, AgeFraction(static_cast<float>(duration))) << "the lifetime track at the age fraction";
    for (u32 i : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) EXPECT_EQ(sampled[i].second, t) << i;
  }
  // Values outside the clamps, NaN and stale handles.
  for (const float v : {kNaN, 1e30f, -1e30f, -0.3f}) {
    Reset();
    // The colour track is left out, since its word is used without a clamp.
    for (u32 at : {300u, 324u, 336u, 248u, 284u, 344u, 392u}) value[TrackAt(at)] = v;
    RunGeneral(2, "clamped track values");
  }
  Reset();
  W(300, StaleTrack()), W(324, 0), W(248, StaleTrack());
  RunGeneral(2, "stale and zero handles take the bases");
}

TEST_F(SpawnTest, FusedStepsOnInputsWhereTheSeparateFormDiffers) {
  // Draws in order: spin 0, size 1, lifetime 2, velocity 3 and 4, the circle 5 and 6.
  W(248, Track(0.5f));
  const float v = Clamp(value.at(TrackAt(248)) + AgeFraction(400.0f), k.zero, k.lifetime_high);
  const float p = DF(252) * k.percent;
  sequence[2] = FindDraw([&](float r) {
    const float fused = Fused(r, p, k.one), separate = r * p + k.one;
    // Compares the truncated lifetimes, because a difference in the last bit that does not change
    // the integer would prove nothing.
    return RefTrunc((fused * v) * static_cast<float>(k.lifetime_ticks)) !=
           RefTrunc((separate * v) * static_cast<float>(k.lifetime_ticks));
  });
  W(112, 1), W(144, 1);
  // The second circle draw is kept as scripted and only the first is searched, so the two stay a
  // valid pair.
  const float b = RefFloatOf(sequence[6]);
  sequence[5] = FindDraw([&](float a) { return DF(128) / std::sqrt(Fused(b, b, a * a)) != DF(128) / std::sqrt(b * b + a * a); });
  F(376, -1.0f);
  RunGeneral(8, "fused lifetime factor and circle length");
  // A size whose random part is negative: raised to Z when the base is
  // below its magnitude, added otherwise.
  W(324, Track(0.75f));
  for (const float variance : {-500.0f, -50.0f}) {
    Reset();
    F(328, variance);
    RunGeneral(8, "negative size part");
  }
}

TEST_F(SpawnTest, ChanceRules) {
  struct Case {
    const char* what;
    float percent;
    u32 mode;
    u16 flags;
    u8 caller_bits;
    float threshold;
    s32 value;
  };
  const Case cases[] = {
      {"first chance hit, value kept", 100.0f, 0, 0, 0, 0.5f, 6},
      {"first chance hit, value 0 gives -1", 100.0f, 0, 0, 0, 0.5f, 0},
      {"first chance missed", -1.0f, 0, 0, 0, 0.5f, 6},
      {"mode 1 after a first-chance hit: no draw", 100.0f, 1, 0x0200, 0, 0.5f, 6},
      {"mode 1 after a miss draws", -1.0f, 1, 0x0200, 0, 2.0f, 6},
      {"mode 2 hit draws the count", 100.0f, 2, 0x0200, 0, 2.0f, 6},
      {"mode 3 miss", 100.0f, 3, 0x0200, 0, -2.0f, 6},
      {"bit 2 set by the caller skips the rule", 100.0f, 2, 0x0200, 0x04, 2.0f, 6},
      {"the rule off", 100.0f, 2, 0, 0, 2.0f, 6},
  };
  for (const Case& c : cases) {
    Reset();
    // A threshold of 2 lies above any unit draw and makes the second test hit, and -2 makes it
    // miss.
    F(376, c.percent), W(396, c.mode), H(92, c.flags), F(400, c.threshold), W(384, static_cast<u32>(c.value));
    // Written after Reset, which would otherwise clear the caller's bits again.
    g.Write<u8>(element, c.caller_bits);
    RunGeneral(5, c.what);
  }
}

TEST_F(SpawnTest, ConversionsOfNaNHugeAndNegativeValues) {
  // The first chance hits, and mode 2 with a threshold of 2 passes the second test, so the count
  // conversion is reached in each case.
  F(376, 100.0f), H(92, 0x0200), W(396, 2), F(400, 2.0f);
  struct Case {
    const char* what;
    float alpha;
    s32 lifetime, count;
    float variance;
  };
  const Case cases[] = {
      {"NaN", kNaN, 150, 12, kNaN},
      {"huge", 1e30f, 0x7FFFFFF0, 0x7FFFFFF0, 1e6f},
      {"negative", -1.0f, -150, -12, 10.0f},
      {"infinite", kInf, 150, 12, kInf},
      {"alpha 256 wraps to 0", 256.0f / 255.3f, 150, 12, 0.0f},
  };
  for (const Case& c : cases) {
    Reset();
    F(340, c.alpha), W(244, static_cast<u32>(c.lifetime)), W(404, static_cast<u32>(c.count));
    // The same variance goes to the lifetime and to the count, so both conversions meet the
    // extreme value.
    F(252, c.variance), F(408, c.variance);
    RunGeneral(5, c.what);
  }
  // The lifetime track path stores a negative lifetime as 0; a NaN base
  // lifetime stays the smallest s32.
  Reset();
  W(248, Track(0.5f));
  F(252, -1e6f);
  RunGeneral(5, "negative track lifetime");
  EXPECT_EQ(g.Read<s32>(element + 96), 0);
  Reset();
  W(248, 0), F(252, kNaN);
  RunGeneral(5, "NaN base lifetime");
  // The PowerPC conversion turns a NaN into 0x80000000, and the base path does not raise that to
  // 0.
  EXPECT_EQ(g.Read<s32>(element + 96), std::numeric_limits<s32>::min());
}

// ---- The motion kind ----

class MotionSpawnTest : public SpawnTest {
 protected:
  // The motion kind takes its position from another element, of which only the vector at +16 is
  // read here.
  u32 source = 0;
  void SetUp() override {
    SpawnTest::SetUp();
    source = env.Alloc(kElementSize);
    WriteVec(source + 16, {4.5f, -2.25f, 0.125f, 1.0f});
  }
  Image RefMotion(s32 age) {
    Image e{Bytes(element, kElementSize)};
    // The flags are a full word at +412, not the 16-bit field at +92 that the general kind uses.
    const u32 flags = DW(412);
    const float t = static_cast<float>(age) * k.tick;
    const float phase = AgeFraction(static_cast<float>(DS(432)));
    RefSpin(e, 484, 480, 488, t);
    e.F(104, (flags & 0x40) ? static_cast<float>(RefRaw()) * k.angle_scale : k.zero);
    const s32 mode = DS(492);
    if (mode == 1 || (mode == 2 && RefUnit() > k.half)) e.F(100, e.F(100) * k.reverse);
    RefSize(e, 508, 504, 512, t);
    if (const u32 tr = TrackAt(520)) {
      e.F(88, Clamp(Ref(tr, t), k.zero, k.third_high));
    } else {
      e.W(88, DW(516));
    }
    RefLifetime(e, 436, 432, 440, phase);
    e.S(92, age);
    e.H(116, static_cast<u16>((flags & 0x08) ? static_cast<u32>(RefIntIn(static_cast<s32>(DW(456)), DS(460))) : DW(456)));
    RefVelocity(e);
    // The position is copied as it is. This kind has no shape and no matrix, so flag 0x0002 plays
    // no part.
    e.V(16, ReadVec(source + 16));
    const float r1 = RefFloat();
    // The first draw scales y and the second scales x, as in direction mode 0 of the general kind,
    // and z is the product of the two.
    const float b = DF(428) * r1;
    const float r2 = RefFloat();
    const float a = DF(424) * r2;
    e.F(32, a), e.F(36, b), e.F(40, a * b);
    const u32 str = TrackAt(468);
    e.F(48, RefVary(str ? Clamp(Ref(str, t), k.zero, k.spin_high) : DF(464), DF(472), true));
    RefColour(e, 500, 496, 528, 524, t);
    return e;
  }
  u32 RunMotion(s32 age, const char* what) {
    return ExpectRun(element, RefMotion(age), what, [&] {
      env.Call(AddressOf(routine::InitEffectElementMotion), def, block, element, age, va, vb, source);
    });
  }
};

TEST_F(MotionSpawnTest, DrawOrderFlagsAndReversalModes) {
  struct Case {
    const char* what;
    u32 flags;
    s32 reversal;
    u32 draws;
  };
  // The plain path takes eight draws: spin, size, lifetime, two velocity factors, two for the
  // direction and one for the speed. This kind has no chance draw.
  const Case cases[] = {
      {"plain", 0, 0, 8},          {"reversed", 0, 1, 8},          {"reversed at random", 0, 2, 9},
      {"mode 3", 0, 3, 8},         {"random angle", 0x40, 0, 9},   {"random frame", 0x08, 0, 9},
      {"all", 0x48, 2, 11},
  };
  for (const Case& c : cases) {
    Reset();
    W(412, c.flags), W(492, static_cast<u32>(c.reversal));
    EXPECT_EQ(RunMotion(0, c.what), c.draws) << c.what;
  }
  // Zero variances still draw; a negative scale reverses A and is raised to
  // Z for B.
  Reset();
  W(412, 0), W(492, 0);
  // A zero variance removes the variation but not its draw, so the count stays at eight.
  for (u32 at : {440u, 472u, 488u, 512u}) F(at, 0.0f);
  F(164, -2.0f), F(172, -3.0f), F(168, 0.0f), F(176, 0.0f);
  EXPECT_EQ(RunMotion(6, "zero variances, negative scales"), 8u);
}

TEST_F(MotionSpawnTest, TracksClampsAndConversions) {
  W(484, Track(0.5f)), W(508, Track(1.5f)), W(520, Track(0.25f)), W(436, Track(0.75f)), W(468, Track(1.0f));
  W(500, Track(0, 0x01020304)), W(528, Track(0.5f));
  for (const s32 lifetime : {0, 300}) {
    Reset();
    sampled.clear();
    W(432, static_cast<u32>(lifetime));
    const std::string what = "lifetime " + std::to_string(lifetime);
    RunMotion(14, what.c_str());
    // One fewer than the general kind, which also samples a track for its first chance.
    ASSERT_EQ(sampled.size(), 7u);
    // The lifetime is again the fourth sample. With lifetime 0 the phase is the block's age in
    // track time.
    EXPECT_EQ(sampled[3].second, AgeFraction(static_cast<float>(lifetime))) << "the lifetime track at the phase";
  }
  for (const float v : {kNaN, 1e30f, -1e30f, -0.2f}) {
    Reset();
    // The handle at +500 is missing on purpose, because its colour word is never clamped.
    for (u32 at : {484u, 508u, 520u, 436u, 468u, 528u}) value[TrackAt(at)] = v;
    RunMotion(14, "clamped values");
  }
  // The opacity byte of the base: 255.9 gives 255, 256 gives 0, -1 gives 255,
  // NaN gives 0.
  W(528, 0);
  for (const float o : {255.9f / 255.3f, 256.0f / 255.3f, -1.0f / 255.3f, kNaN}) {
    Reset();
    F(524, o);
    RunMotion(1, "opacity byte");
  }
  // Frame index keeps the low 16 bits of the fixed value.
  Reset();
  W(456, 0xABCD1234);
  RunMotion(1, "frame low bits");
  // 0xABCD1234 stored in 16 bits leaves 0x1234. The high half is dropped, not clamped.
  EXPECT_EQ(g.Read<u16>(element + 116), 0x1234);
}

}  // namespace
}  // namespace corvale::guest::effects
