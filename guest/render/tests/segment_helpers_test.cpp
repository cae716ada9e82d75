// Point trails (the 256 cap, the duplicate test, points set off on a
// circle), planar angles by the kinds of their points, segment boxes, segment
// subdivision counts and the sorted pair table against a host bisection.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/tests/math_test.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render::testing {
namespace {

namespace rr = guest::render::routine;
namespace ct = guest::core::title;
using math::testing::Bits;
using math::testing::Vec4;

// The count word comes first and 16-byte points follow it. The block has room for 257 points, one
// more than the cap, so an append past the cap would land at 8272 + 16 * 256 = 12368, where the
// test can still see it.
constexpr u32 kCount = 8256, kPoints = 8272, kOwnerSize = kPoints + 16 * 257;

class SegmentHelpersTest : public math::testing::MathTest {
 protected:
  SegmentHelpersTest() {
    env.PutTitle<float>(ct::kWrapHigh, 180.0f);
    env.PutTitle<float>(ct::kFullTurn, 360.0f);
    env.PutTitle<float>(ct::kWrapLow, -180.0f);
    env.PutTitle<float>(ct::kFloatTwo, 2.0f);
    env.PutTitle<float>(ct::kReflection, 8.0f);
    // The vector constants need their value in all four lanes. Because the tolerance covers w too,
    // a point that differs only in w counts as new.
    for (u32 lane = 0; lane < 4; ++lane) {
      env.PutTitle<u32>(ct::kSignMask + 4 * lane, 0x80000000u);
      env.PutTitle<float>(guest::objects::title::kDuplicateTolerance + 4 * lane, 0.01f);
    }
  }
  void Append(u32 owner, const Vec4& p, u32 mode, float angle = 0.0f) {
    env.Call(AddressOf(rr::PointTrailAppend), owner, Vector(p), mode, angle);
  }
};

TEST_F(SegmentHelpersTest, TrailsSkipNearDuplicatesAndStopAt256) {
  const u32 owner = Scratch(kOwnerSize);
  g.Write<u32>(owner + kCount, 0);
  Append(owner, {1, 2, 3, 1}, 0);
  Append(owner, {1.005f, 2, 3, 1}, 0);    // within the tolerance: skipped
  Append(owner, {1, 2, 2.995f, 1}, 0);    // also below, the other way
  Append(owner, {1, 2, 3, 1.02f}, 0);     // w counts too
  Append(owner, {1, 2.02f, 3, 1.02f}, 0);
  ASSERT_EQ(W(owner + kCount), 3u);
  EXPECT_EQ(ReadVector(owner + kPoints), (Vec4{1, 2, 3, 1}));
  EXPECT_EQ(ReadVector(owner + kPoints + 16), (Vec4{1, 2, 3, 1.02f}));
  EXPECT_EQ(ReadVector(owner + kPoints + 32), (Vec4{1, 2.02f, 3, 1.02f}));

  // Setting the count by hand saves 252 appends. The next point fills entry 255 and reaches the
  // cap; the one after it must change neither the count nor the word behind the last entry.
  g.Write<u32>(owner + kCount, 255);
  Append(owner, {50, 50, 50, 1}, 0);
  Append(owner, {90, 90, 90, 1}, 0);      // full: even a far point is not taken
  EXPECT_EQ(W(owner + kCount), 256u);
  EXPECT_EQ(ReadVector(owner + kPoints + 16 * 255), (Vec4{50, 50, 50, 1}));
  EXPECT_EQ(W(owner + kPoints + 16 * 256), 0x7F7F7F7Fu);
  // Read as signed, this count is negative, so a bare signed comparison with 256 would let it
  // through and an entry address would be computed from it.
  g.Write<u32>(owner + kCount, 0x80000000u);  // a damaged count writes nothing
  Append(owner, {7, 7, 7, 1}, 0);
  EXPECT_EQ(W(owner + kCount), 0x80000000u);
}

TEST_F(SegmentHelpersTest, TrailPointsAreSetOffOnTheCircleAtTheWrappedAngle) {
  std::vector<double> angles;
  // f1 carries both the argument and the result, so the angle is recorded before it is
  // overwritten. The different fixed results, 0.6 and 0.8, show that x takes the cosine and y the
  // sine.
  env.FakeAt(AddressOf(guest::console::routine::Cosine)).Does([&](PPCContext& c, u8*) {
    angles.push_back(c.f[1]);
    c.f[1] = 0.6;
  });
  env.FakeAt(AddressOf(guest::console::routine::Sine)).Does([&](PPCContext& c, u8*) { c.f[1] = 0.8; });
  // Wrapped angles lie above -180 and up to 180 inclusive. In mode 2, -300 + 22.5 = -277.5, and
  // one turn added gives 82.5. In mode 7, -202.5 + 22.5 = -180, which is moved to 180.
  struct Case {
    u32 mode;
    float angle, wrapped;
  } cases[] = {
      {1, 10.0f, 100.0f},      // + 180 / 2
      {1, 170.0f, -100.0f},    // past the half turn: one turn back
      {1, 90.0f, 180.0f},      // the half turn itself stays
      {2, -300.0f, 82.5f},     // + 180 / 8, then one turn on
      {7, -202.5f, 180.0f},    // any other mode takes the second divisor; -180 itself wraps
  };
  for (const auto& c : cases) {
    const u32 owner = Scratch(kOwnerSize);
    g.Write<u32>(owner + kCount, 0);
    g.Write<float>(owner + 16, 0.3f);
    angles.clear();
    Append(owner, {1.1f, 2.2f, 3.3f, 4.0f}, c.mode, c.angle);
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_EQ(Bits(static_cast<float>(angles[0])), Bits(c.wrapped)) << c.angle;
    EXPECT_EQ(Bits(F(owner + kPoints)), Bits(1.1f + 0.3f * 0.6f));
    EXPECT_EQ(Bits(F(owner + kPoints + 4)), Bits(2.2f + 0.3f * 0.8f));
    EXPECT_EQ(F(owner + kPoints + 8), 3.3f);
    EXPECT_EQ(F(owner + kPoints + 12), 4.0f);
  }
}

TEST_F(SegmentHelpersTest, PlanarAnglesFollowTheKindsOfTheirPoints) {
  // The fixed results 30 and -40 show which routine answered and whether a half turn was added: 30
  // + 180 = 210, which wraps to -150.
  auto& heading = env.FakeAt(AddressOf(guest::objects::routine::TangentHeading)).ReturnsFloat(30.0);
  auto& scaled = env.FakeAt(AddressOf(guest::objects::routine::TangentHeadingScaled)).ReturnsFloat(-40.0);
  const u32 a = Vector(1, 2, 0), b = Vector(4, 6, 0);
  // If either kind is 0, the heading routine is called with a kind 0 point first, so (1, 0) and
  // (2, 0) swap their points and turn the result round by 180. Two different kinds other than 0 go
  // to the scaled routine. Two equal kinds other than 0 call neither and take atan2 of the
  // differences, here dy = 4 and dx = 3.
  struct Case {
    u32 kind_a, kind_b;
    int routine;  // 0 heading, 1 scaled, 2 neither
    u32 first, second, option;
    float result;
  } cases[] = {
      {0, 2, 0, a, b, 1, 30.0f},  {0, 1, 0, a, b, 0, 30.0f},  {0, 0, 0, a, b, 0, 30.0f},
      {1, 0, 0, b, a, 1, -150.0f}, {2, 0, 0, b, a, 0, -150.0f},  // + 180, wrapped
      {1, 2, 1, a, b, 1, -40.0f}, {2, 1, 1, a, b, 0, -40.0f},
      {1, 1, 2, 0, 0, 0, static_cast<float>(std::atan2(4.0, 3.0))}, {2, 2, 2, 0, 0, 0, static_cast<float>(std::atan2(4.0, 3.0))},
  };
  for (const auto& c : cases) {
    // The fakes keep their calls from case to case, so each case counts from the sizes found
    // before its own call.
    const size_t h = heading.calls().size(), s = scaled.calls().size();
    const float got = env.Call<float>(AddressOf(rr::PlanarAngleBetween), 0x1234u, a, c.kind_a, b, c.kind_b);
    EXPECT_NEAR(got, c.result, 1e-6f) << c.kind_a << c.kind_b;
    EXPECT_EQ(heading.calls().size() - h, c.routine == 0 ? 1u : 0u);
    EXPECT_EQ(scaled.calls().size() - s, c.routine == 1 ? 1u : 0u);
    if (c.routine == 2) continue;
    const auto& call = (c.routine == 0 ? heading : scaled).calls().back();
    EXPECT_EQ(call.r[0], 0x1234u);
    EXPECT_EQ(call.r[1], c.first);
    EXPECT_EQ(call.r[2], c.second);
    EXPECT_EQ(call.r[3], c.option);
  }
}

TEST_F(SegmentHelpersTest, SegmentBoxesHoldBothEndsWithTheMargin) {
  env.PutTitle<float>(ct::kJointShort, 0.5f);
  std::mt19937 random(219);
  std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
  for (int n = 0; n < 20; ++n) {
    // The first round uses one point for both ends. A segment of no length must still give a box
    // 1.0 wide on each axis, twice the margin.
    const Vec4 p{coordinate(random), coordinate(random), coordinate(random), 1}, q = n == 0 ? p : Vec4{coordinate(random), coordinate(random), coordinate(random), 1};
    const u32 ref = Scratch(12), box = Scratch(32);
    g.Write<u32>(ref + 4, Vector(p));
    g.Write<u32>(ref + 8, Vector(q));
    env.Call(AddressOf(rr::SegmentRefGetBounds), ref, box);
    for (u32 k = 0; k < 3; ++k) {
      EXPECT_EQ(F(box + 4 * k), std::min(p[k], q[k]) - 0.5f);
      EXPECT_EQ(F(box + 16 + 4 * k), std::max(p[k], q[k]) + 0.5f);
    }
  }
}

TEST_F(SegmentHelpersTest, SubdivisionCountsKeepBothEndsAndAMostBelowTwoGivesNone) {
  env.PutTitle<float>(guest::effects::title::kSubdivideSpacing, 1.0f);
  struct Case {
    float length, radius;
    s32 most, count;
  } cases[] = {
      {10, 1, 20, 12},  // (2 r + L) / r
      {10, 1, 8, 8},    // held to the most
      {10, 1, 12, 12},  // at the most
      {1, 10, 20, 2},   // fewer than three: two
      {0, 1, 20, 2},    // a point: both ends at it
      {10, 1, 2, 2},    {10, 1, 1, 0}, {10, 1, 0, 0}, {10, 1, -4, 0},
  };
  for (const auto& c : cases) {
    const u32 segment = Scratch(48), points = Scratch(16 * 24), count = Scratch(4);
    WriteVector(segment, {1, 2, 3, 1});
    WriteVector(segment + 16, {1 + c.length, 2, 3, 1});
    g.Write<float>(segment + 32, c.radius);
    env.Call(AddressOf(guest::effects::routine::SampleCapsulePoints), segment, count, points, c.most);
    ASSERT_EQ(g.Read<s32>(count), c.count) << c.length << " " << c.most;
    // A count of 0 skips the loop and no row expects a count of 1, so the division by count - 1 is
    // defined. Twelve points over a length of 10 are 10 / 11 apart, and point 11 lands on the far
    // end at x = 11.
    for (s32 k = 0; k < c.count; ++k) {
      const u32 at = points + 16 * static_cast<u32>(k);
      EXPECT_NEAR(F(at), 1.0f + c.length * static_cast<float>(k) / static_cast<float>(c.count - 1), 1e-5f);
      EXPECT_EQ(F(at + 12), c.radius);
    }
    // The entry after the last point must keep the scratch pattern. With a count of 0 that is
    // entry 0, so an empty result stores no point.
    EXPECT_EQ(W(points + 16 * static_cast<u32>(c.count)), 0x7F7F7F7Fu);
  }
}

TEST_F(SegmentHelpersTest, PairTablesFindTheirPairsInEitherOrder) {
  std::mt19937 random(223);
  const u32 empty_table = Scratch(104);
  g.Write<u32>(empty_table + 100, 0);
  EXPECT_EQ(env.Call<s32>(AddressOf(rr::PairTableIndexOf), empty_table, 1, 2), -1);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::PairTableFind), empty_table, 1, 2), 0u);

  for (int n = 0; n < 20; ++n) {
    std::vector<std::pair<s32, s32>> pairs;
    const int size = n == 0 ? 0 : static_cast<int>(random() % 40);
    // Up to 39 pairs are drawn from the values -2 to 17, so pairs can repeat and a lookup may
    // return any index within an equal run. The smaller member goes first, as the table's order
    // requires.
    for (int i = 0; i < size; ++i) {
      s32 a = static_cast<s32>(random() % 20) - 2, b = static_cast<s32>(random() % 20) - 2;
      pairs.push_back({std::min(a, b), std::max(a, b)});
    }
    std::sort(pairs.begin(), pairs.end());
    // The array starts 16 bytes into its block to leave room for the length word at -4. Bit 30 of
    // that word is not part of the length and must be masked off by the routine.
    const u32 table = Scratch(104), array = Scratch(16 + 4 * static_cast<u32>(pairs.size())) + 16;
    g.Write<u32>(array - 4, static_cast<u32>(pairs.size()) | 0x40000000u);
    std::vector<u32> records;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const u32 r = Scratch(32);
      g.Write<s32>(r + 24, pairs[i].first);
      g.Write<s32>(r + 28, pairs[i].second);
      g.Write<u32>(array + 4 * static_cast<u32>(i), r);
      records.push_back(r);
    }
    g.Write<u32>(table + 100, array);
    for (s32 a = -3; a < 19; ++a) {
      for (s32 b = -3; b < 19; ++b) {
        const std::pair<s32, s32> key{std::min(a, b), std::max(a, b)};
        const auto [lo, hi] = std::equal_range(pairs.begin(), pairs.end(), key);
        const s32 index = env.Call<s32>(AddressOf(rr::PairTableIndexOf), table, a, b);
        if (lo == hi) {
          EXPECT_EQ(index, -1) << a << "," << b;
        } else {
          EXPECT_TRUE(index >= lo - pairs.begin() && index < hi - pairs.begin()) << a << "," << b;
        }
        const u32 found = env.Call<u32>(AddressOf(rr::PairTableFind), table, a, b);
        // The index lookup accepts negative members, but the record lookup refuses them: a stored
        // (-2, 5) has an index and still gives record 0.
        if (a < 0 || b < 0 || lo == hi) {
          EXPECT_EQ(found, 0u) << a << "," << b;
        } else {
          EXPECT_EQ(found, records[static_cast<size_t>(index)]);
          EXPECT_EQ(found, env.Call<u32>(AddressOf(rr::PairTableFind), table, b, a));
        }
      }
    }
  }
}

TEST_F(SegmentHelpersTest, ShapeCopiesTakeTheirFieldsUnderTheDerivedTable) {
  for (const bool segment : {false, true}) {
    const u32 source = Scratch(176), shape = Scratch(176, 0x11111111);
    // Each source word carries its own offset, so a word copied from the wrong place shows up as
    // clearly as one that was not copied.
    for (u32 at = 0; at < 176; at += 4) g.Write<u32>(source + at, 0xA0000000u + at);
    env.Call(segment ? AddressOf(rr::SegmentShapeCopyFrom) : AddressOf(rr::TwoVectorShapeCopyFrom), shape, source);
    EXPECT_EQ(W(shape), segment ? guest::render::title::kSegmentShapeVtable : guest::render::title::kTwoVectorShapeVtable);
    for (u32 at = 4; at < 176; at += 4) {
      const bool copied = at == 16 || (at >= 32 && at < 144) || (segment && (at == 144 || at == 160));
      EXPECT_EQ(W(shape + at), copied ? 0xA0000000u + at : 0x11111111u) << segment << " +" << at;
    }
  }
}

// The constructors build the shapes under their own tables: the box form
// with two vectors, the segment form with its radius segment and word.
TEST_F(SegmentHelpersTest, ShapeConstructorsLeaveTheDerivedTable) {
  const u32 box = Scratch(32), matrix = Scratch(64), ray = Scratch(48);
  for (const bool segment : {false, true}) {
    const u32 shape = Scratch(176, 0x11111111);
    if (segment) {
      env.Call(AddressOf(rr::DebugSegmentShapeConstruct), shape, ray, 0x22u, matrix, 0x33u, 0x44u);
    } else {
      env.Call(AddressOf(rr::DebugBoxShapeConstruct), shape, box, matrix, 0x33u, 0x44u);
    }
    EXPECT_EQ(W(shape), segment ? guest::render::title::kSegmentShapeVtable : guest::render::title::kTwoVectorShapeVtable);
    EXPECT_EQ(W(shape + 16), 0x44u);
    EXPECT_EQ(W(shape + 96), 0x33u);
    EXPECT_EQ(W(shape + 160), segment ? 0x22u : 0x11111111u);
  }
}

TEST_F(SegmentHelpersTest, TheParameterObjectCreatorFillsWhatItsHeapGives) {
  const u32 heap = Scratch(48), arena = Scratch(8), table = Scratch(32);
  // The allocator is reached through three reads: the arena at heap + 40, the table in the arena's
  // first word, and the routine at table + 16.
  g.Write<u32>(heap + 40, arena);
  g.Write<u32>(arena, table);
  u32 block = 0;
  // The lambda holds block by reference, so this one fake returns 0 on the first call and the real
  // block after the assignment below.
  auto& allocate = env.AddFake("allocate").Does([&](PPCContext& c, u8*) { c.r3.u64 = block; });
  g.Write<u32>(table + 16, allocate.address());

  EXPECT_EQ(env.Call<u32>(AddressOf(rr::Class196Create), heap, 0x1234u), 0u);  // no memory: nothing written
  // The block is one word longer than the 20 bytes requested, and that extra word must keep its
  // pattern.
  block = Scratch(24);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::Class196Create), heap, 0x1234u), block);
  ASSERT_EQ(allocate.calls().size(), 2u);
  EXPECT_EQ(allocate.calls()[1].r[0], arena);
  EXPECT_EQ(allocate.calls()[1].r[1], 20u);
  EXPECT_EQ(allocate.calls()[1].r[2], 4u);
  EXPECT_EQ(allocate.calls()[1].r[3], 0u);
  EXPECT_EQ(allocate.calls()[1].r[4], 0u);
  EXPECT_EQ(W(block), guest::objects::title::kParamObjectVtable);
  EXPECT_EQ(W(block + 4), 0x1234u);
  EXPECT_EQ(F(block + 8), 2.0f);
  EXPECT_EQ(W(block + 12), 2048u);
  EXPECT_EQ(W(block + 16), 4096u);
  EXPECT_EQ(W(block + 20), 0x7F7F7F7Fu);
}

}  // namespace
}  // namespace corvale::guest::render::testing
