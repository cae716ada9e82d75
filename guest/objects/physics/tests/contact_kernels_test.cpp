/*
 * Checks the small contact routines against host models and hand-worked cases: building direction
 * rows, applying impulses along them, point velocities, the ratio search, contact making,
 * duplicate checks, triangle output and unlinking. Inputs are written into guest records at fixed
 * offsets, the routine is called by address, and its outputs are read back. Vector results are
 * compared lane by lane as bits, so the host models must round at the same steps as the routines.
 * Several tests also plant values just outside the valid data, or fill the output beforehand, to
 * catch a routine that reads or writes too far.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "guest/kit/varargs.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/objects/physics/tests/physics_fixture.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {
namespace {

using testing::V4;

// The fourth lane is x - x, which is +0 for finite products but NaN once a[3] * b[3] is infinite
// or NaN. The checks compare this lane too, so it can't simply be left out.
V4 Cross(const V4& a, const V4& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], a[3] * b[3] - a[3] * b[3]};
}
V4 Lanes(const V4& a, const V4& b, float (*op)(float, float)) { return {op(a[0], b[0]), op(a[1], b[1]), op(a[2], b[2]), op(a[3], b[3])}; }
float AddF(float a, float b) { return a + b; }
float SubF(float a, float b) { return a - b; }
float MulF(float a, float b) { return a * b; }

// Holds the title data the routines read as constants, which must be written before a call. The
// 1.0e30 placed here is what the ratio search returns when it finds nothing, and 0.25 in each lane
// is the tolerance for duplicate records.
class ContactKernelTest : public testing::PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1.0e30f);
    for (u32 lane = 0; lane < 4; ++lane) {
      env.PutTitle<u32>(guest::core::title::kSignMask + 4 * lane, 0x80000000u);
      env.PutTitle<float>(guest::objects::title::kDuplicateTolerance + 4 * lane, 0.25f);
    }
  }
  // Comparing bits tells -0 from +0 and lets a NaN match only the same NaN, which a float
  // comparison would do neither of.
  void ExpectVec(u32 at, const V4& expected, const char* what) {
    for (u32 lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(Bits(at + 4 * lane), BitsOf(expected[lane])) << what << " lane " << lane;
    }
  }
  // Fills the five vectors at the start of the record with fresh values, so an addition to a wrong
  // one shows up, and puts the flags at +88.
  u32 Body(u32 flags) {
    const u32 body = env.Alloc(sizeof(BodyRecord));
    for (u32 v = 0; v < 5; ++v) PutVec(body + 16 * v, NextVec());
    g.Write<u32>(body + 88, flags);
    return body;
  }
};

TEST_F(ContactKernelTest, BuildContactDirectionsScalesTheNormalAndTheLeverArms) {
  const V4 n = NextVec(), ra = NextVec(), rb = NextVec(), wa = NextVec(), wb = NextVec();
  const float fa = Next(), fb = Next();
  const u32 out = env.Alloc(64 + 16);
  auto& ctx = env.ctx();
  ctx.r3.u64 = Vec(n);
  ctx.r4.u64 = Vec(ra);
  ctx.r5.u64 = Vec(rb);
  // The two floats travel in f1 and f2 but still use up the places of r6 and r7, so the next
  // pointers go in r8 and r9. The junk values would show a routine that read these registers.
  ctx.r6.u64 = 0xBAD0;
  ctx.r7.u64 = 0xBAD0;
  ctx.r8.u64 = Vec(wa);
  ctx.r9.u64 = Vec(wb);
  ctx.r10.u64 = out;
  ctx.f[1] = fa;
  ctx.f[2] = fb;
  // The outputs that no longer fit in registers go on the stack, one 8-byte slot each with the
  // 32-bit address in its second word. k = 10 passes out + 16 and k = 12 passes out + 48.
  for (u32 k = 10; k < 13; ++k) g.Write<u32>(ctx.r1.u32 + kParameterSaveOffset + 8 * k + 4, out + 16 * (k - 9));
  env.Call(AddressOf(guest::objects::routine::BuildContactDirections));
  ExpectVec(out, Lanes({fa, fa, fa, fa}, n, MulF), "J0");
  ExpectVec(out + 16, Lanes({fb, fb, fb, fb}, n, MulF), "J1");
  ExpectVec(out + 32, Lanes(wa, Cross(ra, n), MulF), "J2 = wA (rA x n)");
  ExpectVec(out + 48, Lanes(wb, Cross(rb, n), MulF), "J3 = wB (rB x n)");
}

// Each kernel adds lambda times a direction row to one or two vectors of a body. A takes rows 0
// and 2 with +lambda, B takes rows 1 and 3 with -lambda, the same order in which the direction
// test lays out J0 to J3. Bit 0x2 gates the whole body, and a second target may need another bit
// as well.
TEST_F(ContactKernelTest, ImpulseKernelsAddIntoTheirMembersOnly) {
  struct Member {
    // Byte offsets: the target vectors within the body and A's rows within the directions. A zero
    // in second means that the kernel has no second target; vector 0 is only ever a first target.
    u32 first, first_row, second, second_row, second_flag;
  };
  const Member members[6] = {{0, 0, 16, 32, 0x2}, {32, 0, 64, 32, 0x8000}, {48, 0, 64, 32, 0x8000},
                             {32, 0, 0, 0, 0},    {48, 0, 0, 0, 0},         {64, 32, 0, 0, 0}};
  struct Scenario {
    const char* name;
    u32 flags_a;
    bool has_b;
    u32 flags_b;
  };
  const Scenario scenarios[] = {
      {"B absent", 0x8002, false, 0},
      {"B without 0x2", 0x8002, true, 0x8000},
      {"0x2 without 0x8000", 0x2, true, 0x2},
      {"A without 0x2", 0x8000, true, 0x8002},
  };
  for (u32 m = 0; m < 6; ++m) {
    for (const Scenario& s : scenarios) {
      SCOPED_TRACE(::testing::Message() << "member " << m << ": " << s.name);
      const u32 a = Body(s.flags_a), b = s.has_b ? Body(s.flags_b) : 0;
      const u32 directions = env.Alloc(64);
      for (u32 r = 0; r < 4; ++r) PutVec(directions + 16 * r, NextVec());
      const float lambda = Next();
      std::array<V4, 5> expect_a, expect_b;
      // The vectors must be copied before the call, because the kernel adds into them in place.
      for (u32 v = 0; v < 5; ++v) {
        expect_a[v] = ReadVec(a + 16 * v);
        if (b != 0) expect_b[v] = ReadVec(b + 16 * v);
      }
      const Member& mm = members[m];
      // Models one body. Kernel 1 on flags 0x8002 changes the vectors at 32 and 64; on 0x2 it
      // changes only the one at 32, and on 0x8000 alone it changes nothing.
      const auto add = [&](std::array<V4, 5>& acc, u32 flags, float l, u32 row_offset) {
        if ((flags & 0x2) == 0) return;
        const V4 scale{l, l, l, l};
        acc[mm.first / 16] = Lanes(Lanes(scale, ReadVec(directions + mm.first_row + row_offset), MulF), acc[mm.first / 16], AddF);
        if (mm.second != 0 && (flags & mm.second_flag) != 0) {
          acc[mm.second / 16] =
              Lanes(Lanes(scale, ReadVec(directions + mm.second_row + row_offset), MulF), acc[mm.second / 16], AddF);
        }
      };
      add(expect_a, s.flags_a, lambda, 0);
      if (b != 0) add(expect_b, s.flags_b, -lambda, 16);
      env.Call(address::kApplyImpulse[m], a, b, directions, lambda);
      // All five vectors are compared, not just the targets, so a write to a neighbour fails too.
      for (u32 v = 0; v < 5; ++v) {
        ExpectVec(a + 16 * v, expect_a[v], "A");
        if (b != 0) ExpectVec(b + 16 * v, expect_b[v], "B");
      }
    }
  }
}

// The kernels are entered in the scalar mode and add in it, with the vector
// mode's bits: where the vector unit flushes, a denormal product or
// accumulator lane is taken as zero, and otherwise it is kept.
TEST_F(ContactKernelTest, ImpulseKernelsGiveTheVectorModesBitsInEitherMode) {
  const auto f = [](u32 bits) { return std::bit_cast<float>(bits); };
  // The row and accumulator go in lane 1 alone; the other lanes hold 1.0. For the denormal
  // product, 2^-130 is 2^19 steps of 2^-149, hence the kept bits 0x00080000. In the last case the
  // product 2^-126 is 0x00800000, and adding the accumulator 0x00400000 gives 0x00C00000 unless
  // that is flushed first.
  struct Case {
    const char* name;
    float lambda;
    u32 row, accumulator;  // lane 1's bits
    u32 flushed, kept;
  };
  const Case cases[] = {
      {"normal", 0.5f, BitsOf(3.0f), BitsOf(0.25f), BitsOf(1.75f), BitsOf(1.75f)},
      // 2^-100 * 2^-30: a denormal product onto zero.
      {"a denormal product", std::ldexp(1.0f, -100), 0x30800000, 0x00000000, 0x00000000, 0x00080000},
      // 2^-100 * 2^-26 is the least normal, onto a denormal accumulator.
      {"a denormal accumulator", std::ldexp(1.0f, -100), 0x32800000, 0x00400000, 0x00800000, 0x00C00000},
  };
  for (const Case& c : cases) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", vscr_nj " << int{nj});
      env.ctx().vscr_nj = nj;
      const u32 a = Body(0x2), directions = env.Alloc(64);
      PutVec(a, {1.0f, f(c.accumulator), 1.0f, 1.0f});
      PutVec(directions, {1.0f, f(c.row), 1.0f, 1.0f});
      // The kernel is entered in scalar mode with vscr_nj already chosen, so its result must
      // follow vscr_nj and not the mode it was called in. The check on fpscr below makes sure that
      // no flush bits are left set for the caller.
      EnterScalarFloatMode(env.ctx());
      env.Call(address::kApplyImpulse[0], a, 0u, directions, c.lambda);
      EXPECT_EQ(Bits(a + 4), nj != 0 ? c.flushed : c.kept);
      EXPECT_EQ(env.ctx().fpscr & kDenormalFlushBits, 0u);
    }
  }
}

// A point's velocity is the vector at +0 plus the cross product of the vector at +16 with the
// lever arm. A null B contributes nothing, and its lever arm is passed all the same.
TEST_F(ContactKernelTest, RelativePointVelocityWithAndWithoutB) {
  const u32 a = Body(0), b = Body(0), ra = Vec(NextVec()), rb = Vec(NextVec()), out = env.Alloc(16);
  const V4 va = Lanes(ReadVec(a), Cross(ReadVec(a + 16), ReadVec(ra)), AddF);
  const V4 vb = Lanes(ReadVec(b), Cross(ReadVec(b + 16), ReadVec(rb)), AddF);
  env.Call(AddressOf(guest::objects::routine::RelativePointVelocity), a, 0u, ra, rb, out);
  ExpectVec(out, va, "A alone");
  env.Call(AddressOf(guest::objects::routine::RelativePointVelocity), a, b, ra, rb, out);
  ExpectVec(out, Lanes(va, vb, SubF), "A less B");
}

// An entry is a numerator, a denominator and an enable byte, kept in separate arrays for two
// groups. A group entry competes with -(numerator / denominator) when it is enabled and its
// denominator is below the threshold. The object's own entry comes from group 2 and instead needs
// a denominator above the threshold.
class FindMinRatioTest : public ContactKernelTest {
 protected:
  u32 object = env.Alloc(4800);
  void Entry(u32 group, u32 j, float numerator, float denominator, bool enabled = true) {
    const bool first = group == 1;
    g.Write<float>(
        object + (first ? offsetof(RatioTest, numerators_1) : offsetof(RatioTest, numerators_2)) + 4 * j, numerator);
    g.Write<float>(
        object + (first ? offsetof(RatioTest, denominators_1) : offsetof(RatioTest, denominators_2)) + 4 * j,
        denominator);
    g.Write<u8>(object + (first ? offsetof(RatioTest, enabled_1) : offsetof(RatioTest, enabled_2)) + j, enabled ? 1 : 0);
  }
  // The routine writes the ratio and the index through two pointers; an index of -1 means that no
  // entry was taken.
  std::pair<float, s32> Run(s32 i, u32 n) {
    const u32 out = env.Alloc(8);
    env.Call(AddressOf(guest::objects::routine::FindMinRatio), object, i, out, out + 4, n);
    return {g.Read<float>(out), g.Read<s32>(out + 4)};
  }
};

TEST_F(FindMinRatioTest, NoEnabledEntryGivesTheInitialBound) {
  Entry(1, 0, 1.0f, -1.0f, false);
  Entry(1, 1, 1.0f, 2.0f);  // positive denominator
  Entry(2, 3, 1.0f, 0.0f);  // own entry not above the threshold
  const auto [ratio, index] = Run(3, 4);
  EXPECT_EQ(ratio, 1.0e30f);
  EXPECT_EQ(index, -1);
}

TEST_F(FindMinRatioTest, OwnEntryThenBothGroupsTiesKeepTheEarlier) {
  Entry(2, 5, 3.0f, 1.5f);  // own term: -(3 / 1.5) = -2
  const auto own = Run(5, 8);
  EXPECT_EQ(own.first, -2.0f);
  EXPECT_EQ(own.second, 5);
  Entry(1, 4, -3.0f, -1.0f);  // -3
  // Gives about -7, beating the own entry's -2 and the -3 above. Group 1 is searched first and
  // only a smaller ratio replaces the best, so the equal entry in group 2 leaves the index at 6.
  Entry(1, 6, -0.7f, -0.1f);  // the smallest
  Entry(2, 2, -0.7f, -0.1f);  // a tie in group 2: the earlier entry stays
  Entry(2, 1, -90.0f, 0.0f);  // a denominator not below the threshold
  const auto [ratio, index] = Run(5, 8);
  EXPECT_EQ(BitsOf(ratio), BitsOf(-(-0.7f / -0.1f)));
  EXPECT_EQ(index, 6);
}

TEST_F(FindMinRatioTest, CountAndOwnIndexStayInsideTheGroups) {
  Entry(1, 31, -5.0f, -1.0f);  // -5: the last entry of the groups
  // What reading past the groups would find: group 1's entry 32 (numerator
  // over its denominator 0, enable byte over group 2's first) gives -100;
  // group 2's own entry 40 (numerator over denominator 8) gives -50.
  g.Write<float>(object + offsetof(RatioTest, denominators_1), -100.0f);
  g.Write<float>(object + offsetof(RatioTest, denominators_1) + 4 * 32, -1.0f);
  g.Write<u8>(object + offsetof(RatioTest, enabled_1) + 32, 1);
  g.Write<float>(object + offsetof(RatioTest, denominators_2) + 4 * 40, 1.0f);
  g.Write<float>(object + offsetof(RatioTest, numerators_2) + 4 * 40, 50.0f);
  // The count of 40 is cut to 32 and the own index 40 is ignored. Both planted ratios are below
  // -5, so reading either would change the result.
  const auto capped = Run(40, 40);
  EXPECT_EQ(capped.first, -5.0f);
  EXPECT_EQ(capped.second, 31);
  const auto negative = Run(-1, 0);
  EXPECT_EQ(negative.first, 1.0e30f);
  EXPECT_EQ(negative.second, -1);
}

// A feature id packs the shape's number into the top 4 bits, the vertex index from bit 6 up and,
// for an edge, the second vertex in the low bits. Number 0x13 with vertex 2 gives 0x3000 + 0x80 =
// 0x3080; number 5 with the edge from 1 to 3 gives 0x5000 + 0x40 + 3 = 0x5043.
TEST_F(ContactKernelTest, ContactMakersWriteFeatureIds) {
  const u32 a = env.Alloc(sizeof(world::collision::ShapeRecord)), b = env.Alloc(sizeof(world::collision::ShapeRecord));
  for (u32 v = 0; v < 4; ++v) {
    PutVec(a + 16 * v, {1.0f + v, 0, 0, 1});
    PutVec(b + 16 * v, {0, 2.0f * v, 0, 1});
  }
  g.Write<u32>(a + 1024, 2);
  g.Write<u32>(a + 1352, 0x13);  // only the low 4 bits survive the 16-bit id
  g.Write<u32>(b + 1024, 1);
  g.Write<u32>(b + 1028, 3);
  g.Write<u32>(b + 1352, 5);
  const u32 out = env.Alloc(48);
  std::memset(g.Host(out), 0xEE, 48);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MakeVertexVertexContact), a, b, out), 1u);
  ExpectVec(out, {3, 0, 0, 1}, "A's vertex");
  ExpectVec(out + 16, {0, 2, 0, 1}, "B's vertex");
  EXPECT_EQ(g.Read<u16>(out + 32), 0x3080);
  EXPECT_EQ(g.Read<u16>(out + 34), 0x5040);
  EXPECT_EQ(g.Read<u32>(out + 36), 0u);

  // Refilling the output shows that a refused edge leaves it untouched as well as returning 0.
  std::memset(g.Host(out), 0xEE, 48);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MakeVertexEdgeContact), a, b, out), 0u) << "edge not usable";
  EXPECT_EQ(g.Read<u32>(out), 0xEEEEEEEEu);
  // The fake only records its arguments and writes no nearest point, so out + 16 is not checked
  // after this call. The edge runs from (0, 2, 0) to (0, 6, 0), hence the length 4.
  auto& fake = env.FakeAt(AddressOf(guest::math::routine::ClosestPointOnSegment), "ClosestPointOnSegment");
  g.Write<u32>(b + 1364, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MakeVertexEdgeContact), a, b, out), 1u);
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].r[0], b + 16);
  EXPECT_EQ(fake.calls()[0].r[1], b + 48);
  EXPECT_EQ(fake.calls()[0].r[2], out);
  EXPECT_EQ(fake.calls()[0].r[3], out + 16);
  EXPECT_EQ(fake.calls()[0].f[0], 4.0) << "the edge's length";
  ExpectVec(out, {3, 0, 0, 1}, "A's vertex");
  EXPECT_EQ(g.Read<u16>(out + 32), 0x3080);
  EXPECT_EQ(g.Read<u16>(out + 34), 0x5043);
  EXPECT_EQ(g.Read<u32>(out + 36), 0u);
}

// The vertex-edge contact's second point is held on the edge from (0, 2, 0)
// to (0, 6, 0), whatever float the caller's caller left beside the records.
TEST_F(ContactKernelTest, AVertexEdgeContactsPointLiesOnTheEdge) {
  const u32 a = env.Alloc(sizeof(world::collision::ShapeRecord)), b = env.Alloc(sizeof(world::collision::ShapeRecord));
  PutVec(b, {0, 2, 0, 1});
  PutVec(b + 16, {0, 6, 0, 1});
  g.Write<u32>(b + 1028, 1);
  g.Write<u32>(b + 1364, 1);
  const u32 out = env.Alloc(48);
  struct Case {
    const char* name;
    V4 vertex;
    double left_in_f1;
    V4 nearest;
  };
  for (const Case& k : {Case{"beyond the far end", {0, 8, 3, 1}, 100.0, {0, 6, 0, 1}},
                        Case{"beside the edge", {1, 3, 0, 1}, 0.0, {0, 3, 0, 1}},
                        Case{"before the near end", {0, -1, 0, 1}, 4.0, {0, 2, 0, 1}}}) {
    SCOPED_TRACE(k.name);
    PutVec(a, k.vertex);
    // Nothing in the call sets f1, so this value is still there on entry. If it were taken as the
    // edge's length of 4, 100 would let the first point run on to y = 8 and 0 would hold the
    // second at y = 2.
    env.ctx().f[1] = k.left_in_f1;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::MakeVertexEdgeContact), a, b, out), 1u);
    ExpectVec(out, k.vertex, "the vertex");
    ExpectVec(out + 16, k.nearest, "the edge's nearest point");
  }
}

TEST_F(ContactKernelTest, IsRecordDistinctMatchesUsedRecordsWithinTheTolerance) {
  const u32 records = env.Alloc(144 * 4);
  // A record is 144 bytes, with its used flag at +56 and the three compared vectors from +64.
  const auto put = [&](u32 i, float value, bool used) {
    for (u32 v = 0; v < 3; ++v) PutVec(records + 144 * i + 64 + 16 * v, {value, value, value, value});
    g.Write<u32>(records + 144 * i + 56, used ? 1 : 0);
  };
  // The last argument is both the record asked about and the count of earlier ones to compare it
  // with, so index 0 has nothing to match and is distinct.
  EXPECT_TRUE(env.CallAt<u32>(AddressOf(guest::objects::routine::IsRecordDistinct), 0u, records, 0u) != 0) << "count 0";
  put(0, 1.0f, true);
  put(1, 1.0f, false);  // unused records never match
  put(2, 5.0f, true);
  put(3, 1.1f, true);   // the query
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::IsRecordDistinct), 0u, records, 3u), 0u) << "near record 0";
  put(0, 1.25f, true);  // |diff| = 0.25 exactly: at the tolerance, not below
  put(3, 1.0f, true);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::IsRecordDistinct), 0u, records, 3u), 1u);
  put(0, 0.8f, true);  // a negative difference within the tolerance
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::IsRecordDistinct), 0u, records, 3u), 0u);
  put(0, 1.25f, true);
  // Apart from the NaN lane the query now equals record 2, which is in use and holds 5. Since the
  // result is 0, a NaN difference must count as within the tolerance; a plain "less than" would
  // call the record distinct.
  PutVec(records + 144 * 3 + 80, {std::numeric_limits<float>::quiet_NaN(), 5, 5, 5});
  PutVec(records + 144 * 3 + 64, {5, 5, 5, 5});
  PutVec(records + 144 * 3 + 96, {5, 5, 5, 5});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::IsRecordDistinct), 0u, records, 3u), 0u) << "a NaN difference is below";
}

TEST_F(ContactKernelTest, AppendStripTrianglesInStripOrderUpToTheCapacity) {
  const u32 buffer = env.Alloc(80 + 48 * 256), vertices = env.Alloc(16 * 8);
  // Each vertex carries its own index in x, so the stored triangles can be read back as indices.
  for (u32 v = 0; v < 8; ++v) PutVec(vertices + 16 * v, {float(v), 0, 0, 0});
  const u32 indices = env.Alloc(16), counts = env.Alloc(4);
  // The polygon of 2 yields no triangle but still uses up its indices 7 and 6; otherwise the next
  // polygon would start at the wrong byte. The polygon of 5 yields 5 - 2 = 3 triangles, which take
  // the count from 253 to exactly 256.
  const u8 idx[] = {7, 6, 0, 1, 2, 3, 4};  // a polygon of 2, then one of 5
  for (u32 i = 0; i < 7; ++i) g.Write<u8>(indices + i, idx[i]);
  g.Write<u8>(counts, 2);
  g.Write<u8>(counts + 1, 5);
  g.Write<u32>(buffer + 68, 253);
  env.Call(AddressOf(guest::objects::routine::AppendStripTriangles), buffer, vertices, 0u, indices, counts, 2u);
  EXPECT_EQ(g.Read<u32>(buffer + 68), 256u);
  // The corners stay in rising order for every triangle; the middle one is not flipped to keep the
  // winding.
  const float expected[3][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}};
  for (u32 t = 0; t < 3; ++t) {
    for (u32 v = 0; v < 3; ++v) EXPECT_EQ(g.Read<float>(buffer + 80 + 48 * (253 + t) + 16 * v), expected[t][v]);
  }
  env.Call(AddressOf(guest::objects::routine::AppendStripTriangles), buffer, vertices, 0u, indices, counts, 2u);
  EXPECT_EQ(g.Read<u32>(buffer + 68), 256u) << "a full buffer takes nothing";
}

TEST_F(ContactKernelTest, UnlinkThreeNeighboursClearsBackReferencesAndSkipsMissingOnes) {
  const u32 t = env.Alloc(48), n0 = env.Alloc(16), n2 = env.Alloc(16);
  g.Write<u32>(t + 0, n0);
  g.Write<u32>(t + 4, 0);
  g.Write<u32>(t + 8, n2);
  g.Write<u8>(t + 32, 7);
  // n0 names t in both back references, and only the first match is cleared. n2 names t in the
  // second alone, so the unrelated 0x99 must survive.
  g.Write<u32>(n0 + 8, t);
  g.Write<u32>(n0 + 12, t);
  g.Write<u32>(n2 + 8, 0x99);
  g.Write<u32>(n2 + 12, t);
  // The missing neighbour has address 0, so its back references would lie at guest addresses 8 and
  // 12. These marks show that nothing was written there.
  g.Write<u32>(8, 0x5A5A5A5A);
  g.Write<u32>(12, 0x5A5A5A5A);
  env.Call(AddressOf(guest::objects::routine::UnlinkThreeNeighbours), t);
  EXPECT_EQ(g.Read<u8>(t + 32), 0);
  EXPECT_EQ(g.Read<u32>(n0 + 8), 0u);
  EXPECT_EQ(g.Read<u32>(n0 + 12), t) << "only the first back reference";
  EXPECT_EQ(g.Read<u32>(n2 + 8), 0x99u);
  EXPECT_EQ(g.Read<u32>(n2 + 12), 0u);
  for (u32 k = 0; k < 3; ++k) EXPECT_EQ(g.Read<u32>(t + 4 * k), 0u);
  EXPECT_EQ(g.Read<u32>(8), 0x5A5A5A5Au);
  EXPECT_EQ(g.Read<u32>(12), 0x5A5A5A5Au);
}

}  // namespace
}  // namespace corvale::guest::objects::physics
