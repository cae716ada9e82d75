// The motion update of an element against a host reference that follows its
// steps in order, the emitter reset and the spawn of a single element.
#include <atomic>
#include <set>
#include <thread>

#include "guest/effects/tests/effect_element_fixture.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

using namespace testing;

// Builds definitions, state blocks and elements in guest memory, calls the guest routines on them
// and checks the bytes they leave. For the motion update, RefUpdate predicts the whole element and
// Run hands that image to ExpectRun along with the real call, so the prediction has to be made
// while the element is still untouched. Both sides take random numbers from counters that Run sets
// back to zero, and tracks are reached through handles stored in the definition. EmitterTest adds
// a pool whose free records are linked through +136. SpawnOneTest builds on that, and replaces the
// element initialiser and the property setter with fakes that record their arguments.
class MotionTest : public testing::ElementTest {
 protected:
  // Guest addresses, not host pointers. The point lies inside the block at +32, so a write to it
  // also changes the block.
  u32 def = 0, block = 0, matrix = 0, element = 0, point = 0;
  // Written to +48 of the block. The reference multiplies the size by it only when the size track
  // at +508 resolves.
  float block_scale = 0.875f;

  void SetUp() override {
    ElementTest::SetUp();
    def = env.Alloc(688);
    block = env.Alloc(128);
    matrix = env.Alloc(64);
    element = env.Alloc(kElementSize);
    point = block + 32;
    g.Write<float>(block + 48, block_scale);
    WriteVec(point, {1.5f, -0.5f, 2.0f, 1.0f});
    WriteVec(matrix, {0.9f, 0.2f, -0.1f, 0.0f});
    WriteVec(matrix + 16, {-0.3f, 1.1f, 0.05f, 0.0f});
    WriteVec(matrix + 32, {0.15f, -0.25f, 0.95f, 0.0f});
    WriteVec(matrix + 48, {-4.0f, 2.5f, 0.75f, 1.0f});
    // Bit 0x04 makes the steering strength come from +476 (6.5 here) instead of +292 (0.35), so
    // the two choices give clearly different results.
    g.Write<u8>(element, 0x04);
    WriteVec(element + 16, {3.25f, -1.75f, 0.5f, 1.0f});
    // A unit vector: 0.36 + 0.4096 + 0.2304 = 1.
    WriteVec(element + 32, {0.6f, 0.64f, -0.48f, 0.0f});
    g.Write<float>(element + 48, 2.5f);
    WriteVec(element + 64, {0.1f, -0.2f, 0.3f, 0.0f});
    g.Write<float>(element + 80, 0.7f);
    g.Write<float>(element + 84, 0.3f);
    g.Write<float>(element + 88, 0.4f);
    // With the lifetime of 120 below, the track time is 45 / 120, about 0.375, because the tick
    // cancels out.
    g.Write<s32>(element + 92, 45);
    g.Write<s32>(element + 96, 120);
    g.Write<float>(element + 100, 1.2f);
    g.Write<float>(element + 104, 2.0f);
    g.Write<float>(element + 108, 0.2f);
    g.Write<u32>(element + 112, 0x11223344);
    g.Write<float>(def + 204, 0.45f);
    g.Write<float>(def + 292, 0.35f);
    // This field has two uses: it is the upper speed limit, and also the steering strength while
    // element flag 0x04 is set. Changing it in a test affects both.
    g.Write<float>(def + 476, 6.5f);
    g.Write<float>(def + 352, 0.1f), g.Write<float>(def + 356, -0.2f), g.Write<float>(def + 360, 0.3f);
    g.Write<float>(def + 524, 0.55f);
  }
  float DF(u32 at) { return g.Read<float>(def + at); }
  // Resolves the handle stored at a definition offset to the address of its track, or to 0 when
  // there is none. The low 16 bits pick the table entry: a handle ending in 0x0007 reads the word
  // at table + 28.
  u32 TrackAt(u32 at) {
    const u32 h = g.Read<u32>(def + at);
    if (h == 0) return 0;
    const u32 object = g.Read<u32>(guest::core::title::kHandleTable + 4 * (h & 0xFFFF));
    // The object must carry the same full handle at +68. A handle whose entry now belongs to
    // another object is therefore treated like an absent track, and the step that asked for it is
    // skipped. The track itself starts 88 bytes into the object.
    return object != 0 && g.Read<u32>(object + 68) == h ? object + 88 : 0;
  }
  // The title's two loops, bounded for the reference.
  float RefWrap(float a) {
    // A NaN fails both comparisons and passes through unchanged. The additions come first because
    // a tiny negative angle can round up to exactly one period, which the second loop then takes
    // back. The count keeps a period that cannot move the angle from looping forever.
    for (int n = 0; a < k.zero && n < 1000000; ++n) a = a + k.period;
    for (int n = 0; a >= k.period && n < 1000000; ++n) a = a - k.period;
    return a;
  }
  // Works on a copy of the element, so guest memory is only read. The order of the steps matters:
  // later ones read fields that earlier ones have already replaced in the copy, and the jitter
  // consumes draws.
  Image RefUpdate(s32 step, u32 jitter) {
    Image e{Bytes(element, kElementSize)};
    const u16 flags = g.Read<u16>(def + 92);
    const float dt = k.tick * static_cast<float>(step);
    const s32 lifetime = e.S(96);
    // A lifetime of 0 would divide by zero, so the factor is one and the tracks are sampled at the
    // plain age in track time.
    const float inv = lifetime == 0 ? k.one : k.one / (static_cast<float>(lifetime) * k.tick);
    const float t = (static_cast<float>(e.S(92)) * k.tick) * inv;
    // The expected colour mixes the bits of the sample time into the track's word, so a routine
    // that samples at a wrong time gives a wrong colour.
    if (const u32 tr = TrackAt(500)) e.W(112, colour.at(tr) ^ std::bit_cast<u32>(t));
    const u32 otr = TrackAt(528);
    // Only the track value is clamped. The base opacity at +524 is scaled as it stands, so an
    // out-of-range base reaches the byte conversion.
    const float o = otr ? Clamp(value.at(otr) + t, k.zero, k.one) * k.byte_scale : DF(524) * k.byte_scale;
    // Byte 112 is the first byte of the colour word written above. This step has to follow the
    // colour, or the colour write would overwrite the opacity.
    e.bytes[112] = RefByte(o);
    // Starts from the title's zero constant and not from a literal 0. Even with steering off, the
    // gain times this constant enters the motion vector below, which is why some tests set the
    // gain at +204 to 0.
    Vec s = {k.zero, k.zero, k.zero, k.zero};
    // Position, direction and acceleration are taken before anything overwrites them. The motion
    // vector and the displacement are both computed from these old values.
    const Vec pos = e.V(16), dir = e.V(32), acc = e.V(64);
    if (flags & 0x0010) {
      Vec q = ReadVec(point);
      // The point goes through the matrix only when neither flag 0x0001 (shared state) nor 0x0002
      // (local frame) is set. In those two cases it is used as given.
      if ((flags & 0x0003) == 0) {
        const Vec m0 = ReadVec(matrix), m1 = ReadVec(matrix + 16), m2 = ReadVec(matrix + 32), m3 = ReadVec(matrix + 48);
        // The loop overwrites q lane by lane while each lane still needs the original x, y and z,
        // so they are read from this copy.
        const Vec p = q;
        // The translation row is added to the x term before the y and z terms. Float addition is
        // not associative, so regrouping could change the last bit and fail the comparison.
        for (u32 i = 0; i < 4; ++i) q[i] = ((m0[i] * p[0] + m3[i]) + m1[i] * p[1]) + m2[i] * p[2];
      }
      Vec n;
      for (u32 i = 0; i < 4; ++i) n[i] = pos[i] - q[i];
      Normalize(n);
      const float strength = (e.bytes[0] & 4) ? DF(476) : DF(292);
      // The unit vector n points from the steering point to the element, so subtracting it with a
      // positive strength bends the direction towards the point.
      for (u32 i = 0; i < 4; ++i) s[i] = dir[i] - strength * n[i];
    }
    const float gain = DF(204) * dt;
    const float speed0 = e.F(48);
    Vec v;
    for (u32 i = 0; i < 4; ++i) v[i] = gain * s[i] + (acc[i] * dt + speed0 * dir[i]);
    // Normalises v in place and returns the length it had, which becomes the new speed.
    const float length = Normalize(v);
    float speed = length;
    // When the length is not above the zero constant the old direction stays in the element, so an
    // element that stops keeps its heading.
    if (length > k.zero) e.V(32, v);
    // The track's slope acts as an acceleration: slope times dt is added to the speed with a
    // single rounding. TheSpeedChangeIsFused picks a slope for which two roundings would give
    // another value.
    if (const u32 tr = TrackAt(468)) speed = Fused(dt, slope.at(tr) + t, speed);
    const float m = DF(476);
    // A speed strictly between zero and the limit is kept. With a limit of 6.5, a speed of 100
    // becomes 6.5 and a negative one becomes the zero constant. A NaN speed fails both comparisons
    // and also ends at zero.
    if (!(speed > k.zero && m > speed)) speed = speed > k.zero ? m : k.zero;
    e.F(48, speed);
    Vec velocity;
    // Built from v and not from the stored direction, so the jitter below changes the heading the
    // next update starts from but not this displacement.
    for (u32 i = 0; i < 4; ++i) velocity[i] = speed * v[i];
    if ((flags & 0x0080) && (jitter & 0xFF)) {
      // One draw for each of x, y and z, in that order, scaled by the amounts at +352, +356 and
      // +360. The fourth lane is left alone.
      for (u32 c = 0; c < 3; ++c) e.F(32 + 4 * c, Fused(RefFloat(), DF(352 + 4 * c), e.F(32 + 4 * c)));
    }
    // The random part at +108 was fixed when the element was spawned. Adding it to each new sample
    // keeps the element's own offset from the track.
    if (const u32 tr = TrackAt(484)) e.F(100, e.F(108) + Clamp(value.at(tr) + t, k.spin_low, k.spin_high));
    // The angle advances by the rate just stored above, not by the old one, so the rate has to be
    // updated first.
    e.F(104, RefWrap(Fused(e.F(100), dt, e.F(104))));
    if (const u32 tr = TrackAt(508)) e.F(80, (e.F(84) + Clamp(value.at(tr) + t, k.zero, k.size_high)) * block_scale);
    if (const u32 tr = TrackAt(520)) e.F(88, Clamp(value.at(tr) + t, k.zero, k.third_high));
    Vec p = pos;
    for (u32 i = 0; i < 4; ++i) p[i] = dt * velocity[i] + p[i];
    e.V(16, p);
    // The addition is done on unsigned words, so an age past the largest signed value wraps
    // without undefined behaviour.
    e.W(92, e.W(92) + static_cast<u32>(step));
    return e;
  }
  // Runs one update against the reference and puts the element back.
  void Run(s32 step, u32 jitter, const char* what, u32 expected_draws = 0) {
    // Both counters have to start together, since the reference and the routine must take the same
    // draw at the same step.
    draws = 0, ref_draws = 0;
    const auto before = Bytes(element, kElementSize);
    // RefUpdate is an argument, so it is evaluated before ExpectRun can start the call. The value
    // compared with expected_draws is the number of draws ExpectRun reports.
    EXPECT_EQ(ExpectRun(element, RefUpdate(step, jitter), what,
                        [&] {
                          env.Call(AddressOf(routine::UpdateEffectElementMotion), element, def, block, matrix, step,
                                   jitter, point);
                        }),
              expected_draws)
        << what;
    // Putting the bytes back lets several runs start from the same element. A test that wants to
    // look at the result afterwards has to call the routine directly.
    std::memcpy(base + element, before.data(), before.size());
  }
};

TEST_F(MotionTest, TracksAbsentAndPresent) {
  Run(3, 0, "no track: opacity from the base");
  g.Write<u32>(def + 500, Track(0, 0xCAFEF00D));
  g.Write<u32>(def + 528, Track(0.5f));
  // The third argument is the slope, the second the colour word and the first the plain value, so
  // each track feeds only the step that reads it.
  g.Write<u32>(def + 468, Track(0, 0, 1.5f));
  g.Write<u32>(def + 484, Track(-0.5f));
  g.Write<u32>(def + 508, Track(0.25f));
  g.Write<u32>(def + 520, Track(0.125f));
  // The same tracks are sampled at about 0.375 with lifetime 120, and at 45 ticks of unscaled
  // track time with lifetime 0.
  for (const s32 lifetime : {120, 0}) {
    g.Write<s32>(element + 96, lifetime);
    sampled.clear();
    Run(3, 0, lifetime ? "every track" : "lifetime 0: the age in track time");
    // One sample for each of the six tracks set above. A step that sampled twice or skipped its
    // track would change the count.
    ASSERT_EQ(sampled.size(), 6u);
    const float inv = lifetime ? k.one / (120.0f * k.tick) : k.one;
    for (const auto& s : sampled) EXPECT_EQ(s.second, (45.0f * k.tick) * inv);
  }
  for (const float v : {kNaN, 1e30f, -1e30f}) {
    // The values are changed in the host map by track address, so the handles stay valid. The
    // colour and slope tracks are left out because their results are not clamped.
    for (u32 at : {528u, 484u, 508u, 520u}) value[TrackAt(at)] = v;
    Run(3, 0, "clamped track values");
  }
  g.Write<u32>(def + 528, StaleTrack());
  g.Write<u32>(def + 484, 0);
  Run(3, 0, "stale and zero handles skip their steps");
}

TEST_F(MotionTest, SteeringAndTheLocalFrame) {
  struct Case {
    const char* what;
    u16 flags;
    u8 element_flags;
  };
  const Case cases[] = {
      {"steering off", 0x0000, 0x04},
      {"steering on, point transformed", 0x0010, 0x04},
      {"steering on, element flag 0x04 clear: strength +292", 0x0010, 0x00},
      {"steering in the local frame: point untransformed", 0x0012, 0x04},
      {"steering with shared state: point untransformed", 0x0011, 0x04},
  };
  for (const Case& c : cases) {
    g.Write<u16>(def + 92, c.flags);
    g.Write<u8>(element, c.element_flags);
    // Run restores the element, and each case rewrites both flag fields, so no case depends on the
    // one before it.
    Run(4, 0, c.what);
  }
  // The element on the steering point: n stays zero and S is the direction.
  g.Write<u16>(def + 92, 0x0012);
  // Flag 0x0002 leaves the point untransformed, so copying the element's position there makes the
  // difference exactly zero in each lane.
  WriteVec(point, ReadVec(element + 16));
  Run(4, 0, "on the steering point");
}

TEST_F(MotionTest, ZeroMotionSpeedLimitsAndJitter) {
  // Zero speed, zero acceleration, no steering: the speed becomes the length
  // reported for a zero vector (held at the limit), the direction stays and
  // the position does not move.
  g.Write<float>(element + 48, 0.0f);
  // Zero speed and acceleration are not enough: the gain times the zero constant would still give
  // the motion vector a length.
  g.Write<float>(def + 204, 0.0f);
  WriteVec(element + 64, {0, 0, 0, 0});
  const Vec position = ReadVec(element + 16), direction = ReadVec(element + 32);
  Run(2, 0, "zero-length motion");
  // A second, direct call is needed because Run has already put the old bytes back and the checks
  // below read the new ones.
  env.Call(AddressOf(routine::UpdateEffectElementMotion), element, def, block, matrix, 2, 0u, point);
  EXPECT_EQ(ReadVec(element + 16), position);
  EXPECT_EQ(ReadVec(element + 32), direction);
  EXPECT_EQ(g.Read<float>(element + 48), k.zero) << "the reported length, not above Z, held at Z";
  g.Write<float>(def + 204, 0.45f);
  // Speed limits: above the maximum, below zero (through a negative slope), NaN.
  WriteVec(element + 64, {0.1f, -0.2f, 0.3f, 0.0f});
  // Starting at 100 the speed is held at the limit of 6.5, while starting at 2 it stays within the
  // range.
  for (const float s : {100.0f, 2.0f}) {
    g.Write<float>(element + 48, s);
    Run(2, 0, "speed limit");
  }
  g.Write<u32>(def + 468, Track(0, 0, -1e6f));
  Run(2, 0, "negative speed: zero");
  slope[TrackAt(468)] = kNaN;
  Run(2, 0, "NaN speed: zero");
  g.Write<u32>(def + 468, 0);
  // Jitter: flag and enable byte both needed; one draw per component; the
  // stored direction changes, the displacement does not.
  g.Write<u16>(def + 92, 0x0080);
  // Only the low byte of the jitter argument enables it. 0x100 is not zero as a word but has a
  // zero low byte, so no draw is expected.
  Run(2, 0x100, "jitter flag but enable byte 0", 0);
  Run(2, 1, "jitter", 3);
  g.Write<u16>(def + 92, 0);
  Run(2, 1, "enable without the flag", 0);
}

// With the library's own normalising, which leaves the vector mode in force,
// the length is compared and held at a denormal speed limit in that mode
// with the scalar mode's answer: the speed is the limit's bits.
TEST_F(MotionTest, ADenormalSpeedLimitHoldsTheSpeedInEitherMode) {
  env.RestoreLinked(AddressOf(guest::math::routine::Vec3Normalize));
  // The smallest normal float is 2^-126, so 2^-130 exists only as a denormal and would be lost
  // wherever denormals are flushed.
  const float limit = std::ldexp(1.0f, -130);
  g.Write<float>(def + 476, limit);
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    g.ctx.vscr_nj = nj;
    g.Write<float>(element + 48, 2.0f);
    EnterVectorFloatMode(g.ctx);
    env.Call(AddressOf(routine::UpdateEffectElementMotion), element, def, block, matrix, 2, 0u, point);
    // Compared as bits, because with denormals treated as zero a float comparison could not tell
    // the limit from 0.
    EXPECT_EQ(g.Read<u32>(element + 48), std::bit_cast<u32>(limit));
  }
}

// With the library's own normalising, the motion's vector work is done on
// the vectors held in registers, in the mode in force, with the vector mode's
// answers: the element gets the bits that passing the vectors through the
// calls gives, in either mode and with denormal lanes among the operands and
// the products.
TEST_F(MotionTest, TheMotionNormalisesInRegistersAsTheCallsWould) {
  const u32 normalize = AddressOf(guest::math::routine::Vec3Normalize);
  env.RestoreLinked(normalize);
  // Keeps the real function at hand, so that the counting fake below can still do the work it
  // replaces.
  PPCFunc* const body = env.LinkedBody(normalize);
  ASSERT_NE(body, nullptr);
  const float tiny = std::bit_cast<float>(0x00000100u), small = std::ldexp(1.0f, -125);
  const Vec place{3.25f, -1.75f, 0.5f, 1.0f}, heading{0.6f, 0.64f, -0.48f, 0.0f}, moving{0.1f, -0.2f, 0.3f, 0.0f};
  struct Case {
    const char* what;
    u16 flags;
    Vec position, direction, velocity;
    float speed;
    u32 calls;
    // Set for the cases whose inputs or products are denormal. Their results must differ between
    // the two vscr_nj settings, and the results of the other cases must not.
    bool flushes;  // the element differs where the vector mode flushes
  };
  const Case cases[] = {
      {"no steering", 0x0000, place, heading, moving, 2.5f, 1, false},
      {"steering to a transformed point", 0x0010, place, heading, moving, 2.5f, 2, false},
      {"steering in the local frame", 0x0012, place, heading, moving, 2.5f, 2, false},
      {"zero motion", 0x0000, place, heading, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1, false},
      // The speed times the direction: a denormal operand lane.
      {"a denormal direction lane", 0x0000, place, {0.6f, tiny, -0.48f, 0.0f}, {0.1f, 0.0f, 0.3f, 0.0f}, 2.5f, 1, true},
      // A heading lane of 2^-125 moves a zero position lane by a denormal.
      {"a denormal displacement", 0x0000, {3.25f, 0.0f, 0.5f, 1.0f}, {1.0f, small, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
       1.0f, 1, true},
      {"a denormal lane while steering", 0x0010, place, {0.6f, tiny, -0.48f, 0.0f}, {0.1f, 0.0f, 0.3f, 0.0f}, 2.5f, 2,
       true},
  };
  const auto run = [&](const Case& c, u8 nj) {
    g.ctx.vscr_nj = nj;
    g.Write<u16>(def + 92, c.flags);
    WriteVec(element + 16, c.position);
    WriteVec(element + 32, c.direction);
    WriteVec(element + 64, c.velocity);
    g.Write<float>(element + 48, c.speed);
    // No gain where the motion is zero or where a lane must stay tiny: the
    // steering term would add the zero constant times the gain.
    if (c.speed == 0.0f || c.flushes) g.Write<float>(def + 204, 0.0f);
    const auto before = Bytes(element, kElementSize);
    EnterScalarFloatMode(g.ctx);
    env.Call(AddressOf(routine::UpdateEffectElementMotion), element, def, block, matrix, 2, 0u, point);
    const auto after = Bytes(element, kElementSize);
    // The element goes back to what it was, so the run in registers and the run through the fake
    // start alike.
    std::memcpy(base + element, before.data(), before.size());
    g.Write<float>(def + 204, 0.45f);
    return after;
  };
  for (const Case& c : cases) {
    std::vector<u8> kept;
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", vscr_nj " << int{nj});
      // The previous pass left the counting fake in place, so the linked function has to be put
      // back before the run that should work in registers.
      env.RestoreLinked(normalize);
      const auto in_registers = run(c, nj);
      u32 calls = 0;
      env.FakeAt(normalize).Does([&](PPCContext& x, u8* m) {
        ++calls;
        body(x, m);
      });
      const auto called = run(c, nj);
      // One call normalises the motion vector, and steering adds a second for the vector from the
      // point. A count of 0 would mean that the fake was bypassed and the comparison below proves
      // nothing.
      EXPECT_EQ(calls, c.calls);
      EXPECT_EQ(in_registers, called);
      if (nj == 0) {
        kept = in_registers;
      } else {
        // The setting with denormals kept runs first and is remembered, so this second pass
        // compares the two modes with each other.
        EXPECT_EQ(kept != in_registers, c.flushes);
      }
    }
  }
}

TEST_F(MotionTest, TheSpeedChangeIsFused) {
  // The speed before the change, from a run without the track.
  const auto before = Bytes(element, kElementSize);
  env.Call(AddressOf(routine::UpdateEffectElementMotion), element, def, block, matrix, 3, 0u, point);
  const float speed = g.Read<float>(element + 48);
  std::memcpy(base + element, before.data(), before.size());
  const float dt = k.tick * 3.0f, t = (45.0f * k.tick) * (k.one / (120.0f * k.tick));
  float chosen = 0;
  // Tries slopes from 0.001 upwards in steps of 0.001 and stops at the first where one rounding
  // and two roundings disagree. Without such a slope the test could not tell the two forms apart.
  for (u32 i = 1; i < 100000 && chosen == 0; ++i) {
    const float s = 0.001f * static_cast<float>(i);
    if (Fused(dt, s + t, speed) != dt * (s + t) + speed) chosen = s;
  }
  ASSERT_NE(chosen, 0.0f);
  g.Write<u32>(def + 468, Track(0, 0, chosen));
  Run(3, 0, "fused speed change");
  // The jitter's multiply-adds, on draws where the separate form differs.
  g.Write<u16>(def + 92, 0x0080);
  const float x = g.Read<float>(element + 32);
  sequence[0] = FindDraw([&](float r) { return Fused(r, DF(352), x) != r * DF(352) + x; });
  Run(3, 1, "fused jitter", 3);
}

TEST_F(MotionTest, AnglesOutOfRangeInfiniteAndWithoutAPeriod) {
  // In range and a few periods out, both ways: the title's passes exactly.
  for (const float a : {2.0f, -20.0f, 40.0f, -0.001f, 6.25f}) {
    g.Write<float>(element + 104, a);
    Run(1, 0, "angle in reach of the passes");
  }
  // With a rate of 0 the angle is not advanced, so what the calls below return shows the wrapping
  // alone.
  g.Write<float>(element + 100, 0.0f);
  const auto angle_after = [&](float a) {
    g.Write<float>(element + 104, a);
    env.Call(AddressOf(routine::UpdateEffectElementMotion), element, def, block, matrix, 1, 0u, point);
    return g.Read<float>(element + 104);
  };
  // Far out of range: one remainder step, then the passes.
  EXPECT_EQ(angle_after(1e30f), RefWrap(std::fmod(1e30f, k.period)));
  // fmod keeps the sign of its first argument, so the remainder is negative and RefWrap's first
  // loop brings it into range. RefWrap alone could not do it, as adding one period to -1e30 leaves
  // the float unchanged.
  EXPECT_EQ(angle_after(-1e30f), RefWrap(std::fmod(-1e30f, k.period)));
  // Infinite: Z. NaN passes unchanged.
  EXPECT_EQ(angle_after(kInf), k.zero);
  EXPECT_EQ(angle_after(-kInf), k.zero);
  EXPECT_TRUE(std::isnan(angle_after(kNaN)));
  // A period that is not positive: the call returns, with Z.
  for (const float period : {0.0f, -2.0f}) {
    // Replaces the constant in the title's memory, where the routine reads it. With such a period
    // the plain loops would never bring the angle into range.
    env.PutTitle<float>(element_constant::kPeriod, period);
    EXPECT_EQ(angle_after(3.0f), k.zero);
    EXPECT_EQ(angle_after(-3.0f), k.zero);
  }
}

TEST_F(MotionTest, TheAgeWrapsAsAThirtyTwoBitValue) {
  g.Write<s32>(element + 92, 0x7FFFFFFF);
  g.Write<s32>(element + 96, 0);
  env.Call(AddressOf(routine::UpdateEffectElementMotion), element, def, block, matrix, 2, 0u, point);
  // 0x7FFFFFFF + 2 is 0x80000001, which is negative when read as a signed age.
  EXPECT_EQ(g.Read<u32>(element + 92), 0x80000001u);
}

// ---- Emitter reset ----

class EmitterTest : public testing::ElementTest {
 protected:
  u32 pool = 0, def = 0;
  // Filled by Chain in the order of creation, across several chains, so it can be compared with
  // the order in which the pool receives the records.
  std::vector<u32> records;

  void SetUp() override {
    ElementTest::SetUp();
    pool = env.Alloc(16);
    env.PutTitle<u32>(kElementPoolWord, pool);
    def = env.Alloc(688);
    // These definition values are the ones ExpectFreshBlock looks for in a block after a reset, so
    // the two have to be changed together.
    g.Write<s32>(def + 100, 17);
    WriteVec(def + 208, {1.0f, 2.0f, 3.0f, 4.0f});
    g.Write<u32>(def + 148, 0xAABBCCDD);
    g.Write<float>(def + 156, 0.5f);
  }
  u32 Emitter() {
    const u32 e = env.Alloc(544);
    g.Write<u32>(e + 240, def);
    // Starts with all bits set, so the tests can tell that the reset replaced the word and did not
    // merely add bits to it.
    g.Write<u16>(e + 202, 0xFFFF);
    return e;
  }
  // A chain of n fresh records from +136 links; returns the first.
  u32 Chain(u32 n) {
    u32 first = 0, last = 0;
    for (u32 i = 0; i < n; ++i) {
      const u32 r = env.Alloc(kElementSize);
      g.Write<u8>(r, 0x07);
      records.push_back(r);
      if (last) g.Write<u32>(last + 136, r); else first = r;
      last = r;
    }
    return first;
  }
  // The pool's free ring from its first record, once round.
  std::vector<u32> PoolRing() {
    // The free records form a ring, so the walk ends when it comes back to the first one. The
    // limit of 64 ends it on a ring that never closes, and also caps what a test can count.
    std::vector<u32> out;
    const u32 first = g.Read<u32>(pool + 4);
    for (u32 r = first; r != 0 && out.size() < 64;) {
      out.push_back(r);
      r = g.Read<u32>(r + 136);
      if (r == first) break;
    }
    return out;
  }
  // Borrows the object that Track creates, puts a flag word at +114 of it and returns its handle,
  // so the definition can refer to it like a track.
  u32 FlagSource(u16 word) {
    const u32 handle = Track(0);
    g.Write<u16>(g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF)) + 114, word);
    return handle;
  }
  void ExpectFreshBlock(u32 b, u32 colour_word) {
    EXPECT_EQ(g.Read<s32>(b), 0);
    EXPECT_EQ(g.Read<s32>(b + 4), 0);
    EXPECT_EQ(g.Read<s32>(b + 8), 17);
    EXPECT_EQ(g.Read<s32>(b + 12), 0);
    EXPECT_EQ(g.Read<u32>(b + 16), 0u);
    EXPECT_EQ(g.Read<u32>(b + 20), 0u);
    EXPECT_EQ(g.Read<u8>(b + 28), 0x04);
    EXPECT_EQ(ReadVec(b + 32), (Vec{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(g.Read<u32>(b + 112), colour_word);
  }
};

TEST_F(EmitterTest, ResetReturnsTheElementsInListOrderAndRefreshesTheBlock) {
  g.Write<u32>(def + 180, FlagSource(0x0102));
  g.Write<u32>(def + 420, FlagSource(0x4000));
  const u32 emitter = Emitter();
  g.Write<u32>(emitter + 400, Chain(3));
  // Fills the 128 bytes of the emitter's own block, so that a field the reset fails to write shows
  // up as 0x5A5A5A5A.
  for (u32 i = 0; i < 128; i += 4) g.Write<u32>(emitter + 416 + i, 0x5A5A5A5A);
  env.Call(AddressOf(routine::ResetEmitter), emitter);
  // The two sources are combined: 0x0102 and 0x4000 give 0x4102.
  EXPECT_EQ(g.Read<u16>(emitter + 202), 0x4102);
  EXPECT_EQ(g.Read<u32>(emitter + 400), 0u);
  EXPECT_EQ(PoolRing(), records);
  for (const u32 r : records) EXPECT_EQ(g.Read<u8>(r), 0) << "the pool clears the flag byte";
  // The low three bytes come from the colour at +148 and the top byte from the opacity at +156, so
  // the 0xAA of the colour must not survive.
  ExpectFreshBlock(emitter + 416, (0xAABBCCDD & 0x00FFFFFF) | u32{RefByte(0.5f * k.byte_scale)} << 24);
  // An empty list leaves the pool alone; the block is reset all the same.
  g.Write<s32>(emitter + 416, 9);
  env.Call(AddressOf(routine::ResetEmitter), emitter);
  EXPECT_EQ(PoolRing(), records);
  EXPECT_EQ(g.Read<s32>(emitter + 416), 0);
  // No definition: the render flag word becomes 0 and nothing else happens.
  g.Write<u32>(emitter + 240, 0);
  g.Write<s32>(emitter + 416, 9);
  env.Call(AddressOf(routine::ResetEmitter), emitter);
  EXPECT_EQ(g.Read<u16>(emitter + 202), 0);
  EXPECT_EQ(g.Read<s32>(emitter + 416), 9);
}

TEST_F(EmitterTest, ColourAndOpacityFromTracksAtTimeZ) {
  g.Write<u32>(def + 152, Track(0, 0x10203040));
  for (const float v : {0.25f, kNaN, 1e30f}) {
    g.Write<u32>(def + 160, Track(v));
    sampled.clear();
    const u32 emitter = Emitter();
    env.Call(AddressOf(routine::ResetEmitter), emitter);
    // Two samples per reset, the colour first and then the opacity, both taken at the title's zero
    // constant.
    ASSERT_EQ(sampled.size(), 2u);
    EXPECT_EQ(sampled[0].second, k.zero);
    EXPECT_EQ(sampled[1].second, k.zero);
    const float o = Clamp(v + k.zero, k.zero, k.one);
    EXPECT_EQ(g.Read<u32>(emitter + 416 + 112),
              ((0x10203040 ^ std::bit_cast<u32>(k.zero)) & 0x00FFFFFF) | u32{RefByte(o * k.byte_scale)} << 24);
  }
}

TEST_F(EmitterTest, SharedStateIsResetOncePerStamp) {
  g.Write<u16>(def + 92, 0x0001);
  g.Write<u32>(def + 180, FlagSource(0x0030));
  env.PutTitle<u32>(kResetStamp, 77);
  // Under flag 0x0001 the list at +660 and the block at +544 belong to the definition, and every
  // emitter that uses it shares them.
  g.Write<u32>(def + 660, Chain(2));
  const u32 first = Emitter(), second = Emitter();
  g.Write<u32>(first + 400, 0x12345670);  // the emitters' own lists are not the shared one
  env.Call(AddressOf(routine::ResetEmitter), first);
  EXPECT_EQ(PoolRing(), records);
  ExpectFreshBlock(def + 544, (0xAABBCCDD & 0x00FFFFFF) | u32{RefByte(0.5f * k.byte_scale)} << 24);
  EXPECT_EQ(g.Read<u32>(def + 672), 77u);
  EXPECT_EQ(g.Read<u32>(first + 400), 0x12345670u);
  // The second emitter under the same stamp: only its render flag word.
  g.Write<s32>(def + 544, 5);
  g.Write<u32>(def + 660, Chain(1));
  env.Call(AddressOf(routine::ResetEmitter), second);
  EXPECT_EQ(g.Read<u16>(second + 202), 0x0030);
  EXPECT_EQ(g.Read<s32>(def + 544), 5);
  // The chain of one stays on the shared list, because the stamp at +672 already equals the
  // current 77. It reaches the pool only after the stamp moves to 78.
  EXPECT_EQ(PoolRing().size(), 2u);
  // A new stamp resets again.
  env.PutTitle<u32>(kResetStamp, 78);
  env.Call(AddressOf(routine::ResetEmitter), second);
  EXPECT_EQ(g.Read<s32>(def + 544), 0);
  EXPECT_EQ(PoolRing().size(), 3u);
  EXPECT_EQ(g.Read<u32>(def + 672), 78u);
}

// ---- Spawn of a single element ----

class SpawnOneTest : public EmitterTest {
 protected:
  u32 emitter = 0, vtable = 0;
  u32 notified = 0;
  std::vector<float> radii;
  struct InitCall {
    u32 def, block, matrix, element;
    s32 time;
    // Vectors are copied out during the call, since the memory behind the arguments may be
    // temporary. m0 is the first row of the matrix that was passed.
    Vec a, b, m0;
  };
  std::vector<InitCall> inits;
  Vec spawn_position = {2.0f, -1.0f, 0.5f, 1.0f};
  float spawn_size = 0.25f;

  void SetUp() override {
    EmitterTest::SetUp();
    env.PutTitle<float>(element_constant::kAxisZ, k.axis_z);
    emitter = Emitter();
    vtable = env.Alloc(128);
    g.Write<u32>(emitter, vtable);
    // Slot 26 of the table, at byte offset 104, since guest pointers take four bytes.
    g.Write<u32>(vtable + 4 * 26, env.AddFake("notify").Does([this](PPCContext&, u8*) { ++notified; }).address());
    // The three axes are a quarter turn about z, so A and B change visibly when they are expressed
    // in the emitter's own axes.
    WriteVec(emitter + 128, {0.0f, 1.0f, 0.0f, 0.0f});
    WriteVec(emitter + 144, {-1.0f, 0.0f, 0.0f, 0.0f});
    WriteVec(emitter + 160, {0.0f, 0.0f, 1.0f, 0.0f});
    WriteVec(emitter + 176, {5.0f, 6.0f, 7.0f, 1.0f});
    g.Write<float>(emitter + 192, 1.0f);
    g.Write<float>(emitter + 196, 1.5f);
    // This is +8 of the emitter's block, the same field that a reset fills from the definition.
    g.Write<s32>(emitter + 424, 8);
    // Writes only the position and the size, the two fields the radius is computed from, so each
    // test can steer the box through spawn_position and spawn_size.
    env.FakeAt(AddressOf(routine::InitSpawnedElement)).Does([this](PPCContext& x, u8*) {
      inits.push_back({x.r3.u32, x.r4.u32, x.r5.u32, x.r6.u32, static_cast<s32>(x.r7.u32), ReadVec(x.r8.u32),
                       ReadVec(x.r9.u32), ReadVec(x.r5.u32)});
      WriteVec(x.r6.u32 + 16, spawn_position);
      g.Write<float>(x.r6.u32 + 80, spawn_size);
    });
    // Records the radius without storing it in the emitter. The field at +192 keeps whatever the
    // test wrote there, so the next comparison uses that value and not the last radius reported.
    env.FakeAt(AddressOf(render::routine::SetFloatProperty)).Does([this](PPCContext& x, u8*) {
      EXPECT_EQ(x.r3.u32, emitter);
      radii.push_back(static_cast<float>(x.f[1]));
    });
  }
  void Fill(u32 n) {
    for (u32 i = 0; i < n; ++i) {
      const u32 r = env.Alloc(kElementSize);
      env.Call(AddressOf(objects::routine::ObjectRing4Append), pool, r);
    }
  }
  std::vector<u32> Live() {
    std::vector<u32> out;
    for (u32 r = g.Read<u32>(emitter + 400); r != 0 && out.size() < 1000; r = g.Read<u32>(r + 136)) out.push_back(r);
    return out;
  }
  // The radius the spawn computes for the box of the given positions and
  // largest size.
  float RefRadius(const std::vector<Vec>& positions, float size, bool local) {
    Vec lo = {k.box_low, k.box_low, k.box_low, 0}, hi = {k.box_high, k.box_high, k.box_high, 0};
    for (const Vec& p : positions) {
      for (u32 i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
    }
    const Vec origin = ReadVec(emitter + 176);
    float best = k.zero;
    // The bits of c choose the side on each axis: 4 for x, 2 for y, 1 for z. For c = 5 the corner
    // is high x, low y, high z.
    for (u32 c = 0; c < 8; ++c) {
      Vec corner = {(c & 4) ? hi[0] + size : lo[0] - size, (c & 2) ? hi[1] + size : lo[1] - size,
                    (c & 1) ? hi[2] + size : lo[2] - size, 0};
      if (!local) {
        for (u32 i = 0; i < 3; ++i) corner[i] = corner[i] - origin[i];
      }
      const float d = (corner[0] * corner[0] + corner[1] * corner[1]) + corner[2] * corner[2];
      if (d > best) best = d;
    }
    // If no corner is farther away than the zero constant there is no radius to take a root of,
    // and the result is the negative constant instead.
    return best == k.zero ? k.reverse : std::sqrt(best);
  }
};

TEST_F(SpawnOneTest, NothingIsSpawnedWhenFullSharedOrThePoolIsEmpty) {
  Fill(2);
  // Even with nothing alive, a capacity of 1 gives no spawn, so the limit is reached before the
  // count equals the capacity.
  g.Write<s32>(emitter + 424, 1);
  env.Call(AddressOf(routine::SpawnEmitterElement), emitter);
  EXPECT_TRUE(inits.empty()) << "count 0, capacity 1";
  g.Write<s32>(emitter + 424, 8);
  g.Write<u16>(def + 92, 0x0001);
  env.Call(AddressOf(routine::SpawnEmitterElement), emitter);
  EXPECT_TRUE(inits.empty()) << "shared state";
  g.Write<u16>(def + 92, 0);
  g.Write<u32>(pool + 4, 0);
  env.Call(AddressOf(routine::SpawnEmitterElement), emitter);
  EXPECT_TRUE(inits.empty()) << "empty pool";
  // The refused calls must also leave the count and the list untouched.
  EXPECT_EQ(g.Read<s32>(emitter + 416), 0);
  EXPECT_EQ(g.Read<u32>(emitter + 400), 0u);
}

TEST_F(SpawnOneTest, FirstSpawnAndRadiusGrowth) {
  Fill(4);
  g.Write<u16>(emitter + 200, 0x0004);
  env.Call(AddressOf(routine::SpawnEmitterElement), emitter);
  ASSERT_EQ(inits.size(), 1u);
  const u32 first = Live().at(0);
  EXPECT_EQ(Live().size(), 1u);
  EXPECT_EQ(g.Read<s32>(emitter + 416), 1);
  EXPECT_EQ(notified, 2u);
  const InitCall& c = inits[0];
  EXPECT_EQ(c.def, def);
  EXPECT_EQ(c.block, emitter + 416);
  EXPECT_EQ(c.element, first);
  EXPECT_EQ(c.time, 0);
  EXPECT_EQ(c.m0, ReadVec(emitter + 128)) << "a copy of the matrix";
  // The initialiser must get its own copy of the matrix, so the address has to differ while the
  // contents agree.
  EXPECT_NE(c.matrix, emitter + 128);
  EXPECT_EQ((std::array<float, 3>{c.a[0], c.a[1], c.a[2]}), (std::array<float, 3>{k.zero, k.zero, k.axis_z}));
  EXPECT_EQ((std::array<float, 3>{c.b[0], c.b[1], c.b[2]}), (std::array<float, 3>{k.zero, k.zero, k.zero}));
  ASSERT_EQ(radii.size(), 1u);
  // The lowest corner is (1.75, -1.25, 0.25), which is (-3.25, -7.25, -6.75) from the origin. The
  // squares add up to 108.6875 and the radius is about 10.43, well above the 1.0 x 1.5 it is
  // compared with.
  EXPECT_EQ(radii[0], RefRadius({spawn_position}, spawn_size, false));
  // A second element appended behind the first; a radius not above
  // radius x factor leaves the emitter's radius alone.
  g.Write<float>(emitter + 192, 100.0f);
  spawn_position = {5.0f, 6.0f, 7.5f, 1.0f};
  env.Call(AddressOf(routine::SpawnEmitterElement), emitter);
  EXPECT_EQ(Live().size(), 2u);
  EXPECT_EQ(Live()[0], first);
  EXPECT_EQ(radii.size(), 1u);
  // A radius above radius x factor replaces it.
  g.Write<float>(emitter + 192, 1.0f);
  // The largest size widens the box for all the elements. The farthest corner is now (-6, -10,
  // -9.5) from the origin, so the radius is about 15.04.
  spawn_size = 3.0f;
  env.Call(AddressOf(routine::SpawnEmitterElement), emitter);
  ASSERT_EQ(radii.size(), 2u);
  EXPECT_EQ(radii[1], RefRadius({{2.0f, -1.0f, 0.5f, 1.0f}, {5.0f, 6.0f, 7.5f, 1.0f}, spawn_position}, 3.0f, false));
}

TEST_F(SpawnOneTest, RadiusAtTheEmitterAndInTheLocalFrame) {
  Fill(2);
  // Every element at the emitter's position with size 0: R0.
  spawn_position = ReadVec(emitter + 176);
  spawn_size = 0.0f;
  g.Write<float>(emitter + 192, 0.0f);
  env.Call(AddressOf(routine::SpawnEmitterElement), emitter);
  ASSERT_EQ(radii.size(), 1u);
  EXPECT_EQ(radii[0], k.reverse) << "a negative R0 is below Z and always stored";
  // The local frame: distances from the frame's origin, and A and B in the
  // emitter's axes.
  g.Write<u16>(def + 92, 0x0002);
  spawn_position = {1.0f, 2.0f, 3.0f, 1.0f};
  spawn_size = 0.5f;
  env.Call(AddressOf(routine::SpawnEmitterElement), emitter);
  ASSERT_EQ(inits.size(), 2u);
  const Vec a = {k.zero, k.zero, k.axis_z, 0};
  // One lane of A in the emitter's frame is its dot product with one axis, added up in this order
  // to match the last bit.
  const auto dot = [&](const Vec& r) { return (a[0] * r[0] + a[1] * r[1]) + a[2] * r[2]; };
  EXPECT_EQ(inits[1].a[0], dot(ReadVec(emitter + 128)));
  EXPECT_EQ(inits[1].a[1], dot(ReadVec(emitter + 144)));
  EXPECT_EQ(inits[1].a[2], dot(ReadVec(emitter + 160)));
  ASSERT_EQ(radii.size(), 2u);
  // The first element is still alive, so the box runs from it to the new one. In the local frame
  // the farthest corner is (5.5, 6.5, 7.5), about 11.35 from the frame's own origin.
  EXPECT_EQ(radii[1], RefRadius({ReadVec(emitter + 176), spawn_position}, 0.5f, true));
}

TEST_F(SpawnOneTest, TwoGuestThreadsSpawnOneAtATime) {
  // The real spawn and generator: the lock is what keeps the list whole.
  env.RestoreLinked(AddressOf(routine::InitSpawnedElement));
  env.RestoreLinked(AddressOf(guest::core::routine::RandomInt));
  g.Write<u32>(def + 268, 1);
  constexpr u32 kEach = 200;
  Fill(2 * kEach + 4);
  g.Write<s32>(emitter + 424, 1000);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (u32 t = 0; t < 2; ++t) {
    // Each thread needs its own guest stack. The pointer starts 256 bytes below the top because
    // the stack grows downwards.
    const u32 stack = env.Alloc(0x10000) + 0x10000 - 256;
    threads.emplace_back([&, stack] {
      // Registers are per thread, so each one works on a copy of the context. Only the guest
      // memory behind base is shared.
      PPCContext own = ctx;
      own.r1.u64 = stack;
      Guest guest(own, base);
      while (!go.load()) std::this_thread::yield();
      for (u32 i = 0; i < kEach; ++i) guest.Call(routine::SpawnEmitterElement, emitter);
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  const std::vector<u32> live = Live();
  EXPECT_EQ(live.size(), 2 * kEach);
  EXPECT_EQ(g.Read<s32>(emitter + 416), static_cast<s32>(2 * kEach));
  // Two spawns that took the same pool record, or lost a link, would show up here or in the count
  // of 400 above.
  EXPECT_EQ(std::set<u32>(live.begin(), live.end()).size(), live.size()) << "no element twice";
}

}  // namespace
}  // namespace corvale::guest::effects
