/*
 * Runs the guest script service routines on tables of inputs and checks what they return and write
 * to guest memory. The numeric tests compare results, often bit for bit, with an oracle, host
 * arithmetic or another guest routine. The pair array tests replace the heap lookup and the arena
 * allocator with fakes, so a case can make either one fail and inspect the arguments that were
 * passed.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/math/tests/math_test.h"
#include "guest/script/model/model.h"
#include "guest/script/services/services.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using math::testing::MathTest;
using math::testing::Vec4;

class ServicesTest : public MathTest {};

// Roots around the zero constant (0 in the test data).
TEST_F(ServicesTest, SmallestNonNegativeRootMatchesTheOracle) {
  struct Case {
    const char* what;
    float a, b, c;
    u8 found;
    float root;
  };
  // With a = 1, b = -5, c = 4 the roots are 1 and 4 and the smaller is expected; with 1, -1, -6
  // the root -2 is skipped and 3 is the answer. When a is 0 the equation is linear: 2x - 4 = 0
  // gives 2. Cases with no usable root expect found 0 and a root of 0.
  const Case cases[] = {
      {"roots -2 and 3", 1, -1, -6, 1, 3},
      {"roots 1 and 4", 1, -5, 4, 1, 1},
      {"roots -3 and -1", 1, 4, 3, 0, 0},
      {"double root at 0", 1, 0, 0, 1, 0},
      {"double root at 2", 1, -4, 4, 1, 2},
      {"one root (linear)", 0, 2, -4, 1, 2},
      {"one negative root (linear)", 0, 2, 4, 0, 0},
      {"no root", 1, 0, 1, 0, 0},
      {"no equation", 0, 0, 1, 0, 0},
  };
  const u32 out = env.Alloc(4);
  for (const Case& c : cases) {
    // Filled with a pattern that is not 0, so the expected 0 of a case without a root shows that
    // the routine wrote it.
    g.Write<u32>(out, 0x7F7F7F7F);
    const u8 found = env.Call<u8>(AddressOf(guest::script::routine::SmallestNonNegativeRoot), c.a, c.b, c.c, out);
    const float root = g.Read<float>(out);
    float oracle_root = -1;
    const u8 oracle = math::testing::SmallestRootOracle(g, c.a, c.b, c.c, oracle_root);
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(root, c.root) << c.what;
    EXPECT_EQ(found, oracle) << c.what;
    // Comparing bits tells -0 from +0, which the float comparison above treats as equal.
    EXPECT_EQ(std::bit_cast<u32>(root), std::bit_cast<u32>(oracle_root)) << c.what;
  }
}

TEST_F(ServicesTest, DirectionToAnglesWrapsTheHeading) {
  struct Case {
    float r16, r20, r24;
  };
  const Case cases[] = {{-1, 0, 0.5f}, {1, 0, -0.25f}, {0, 1, 0}, {0, -1, 1}, {-0.3f, 0.8f, 2}};
  for (const Case& c : cases) {
    const u32 record = Scratch(32);
    g.Write<float>(record + 16, c.r16);
    g.Write<float>(record + 20, c.r20);
    g.Write<float>(record + 24, c.r24);
    const u32 out = Scratch(8);
    env.Call(AddressOf(guest::script::routine::DirectionToAngles), record, out, out + 4);
    // atan2 in double, rounded once, scaled in single; not above 0 wraps by 360.
    float h = static_cast<float>(std::atan2(static_cast<double>(-c.r16), static_cast<double>(c.r20)));
    h = h * math::testing::kInvAngleFactor;
    // Zero wraps as well: for r16 = 0, r20 = 1 the arc tangent is -0, so the expected heading is
    // 360 and not 0.
    if (!(h > 0.0f)) h = h + 360.0f;
    EXPECT_EQ(std::bit_cast<u32>(F(out)), std::bit_cast<u32>(h)) << c.r16 << "," << c.r20;
    // The expected pitch comes from the guest's own arc sine, so this checks that the two routines
    // agree. The input 2 lies outside the arc sine's domain and exercises the clamp.
    const float pitch = env.Call<float>(AddressOf(guest::math::routine::ClampedArcSine), c.r24);
    EXPECT_EQ(std::bit_cast<u32>(F(out + 4)), std::bit_cast<u32>(pitch));
  }
}

TEST_F(ServicesTest, MatrixRowsNeedNormalisingTestsRowsZeroToTwo) {
  const float ok = std::sqrt(1.005f);   // squared length 1.005: within 0.1^2
  const float off = std::sqrt(1.02f);   // 1.02: not within
  struct Case {
    const char* what;
    Vec4 rows[4];
    u8 expected;
  };
  // Counting the fourth lane would give the first case's rows a squared length of 1 + 81 = 82, so
  // expecting 0 shows that it is left out. The short row has 0.81, which is 0.19 below 1, and
  // tests the lower side of the tolerance.
  const Case cases[] = {
      {"unit rows, fourth lane and row ignored", {{1, 0, 0, 9}, {0, 1, 0, 9}, {0, 0, 1, 9}, {5, 5, 5, 5}}, 0},
      {"close enough", {{ok, 0, 0, 0}, {0, ok, 0, 0}, {0, 0, 1, 0}, {}}, 0},
      {"row 0 off", {{off, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {}}, 1},
      {"row 2 off", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, off, 0}, {}}, 1},
      {"short row", {{1, 0, 0, 0}, {0, 0.9f, 0, 0}, {0, 0, 1, 0}, {}}, 1},
  };
  for (const Case& c : cases) {
    const u32 m = Matrix({c.rows[0], c.rows[1], c.rows[2], c.rows[3]});
    EXPECT_EQ(env.CallAt<u8>(AddressOf(guest::script::routine::MatrixRowsNeedNormalising), m, 0.1f), c.expected) << c.what;
  }
}

TEST_F(ServicesTest, BuildScaledRotationMatrixScalesRowsAndTakesThePosition) {
  const u32 angles = env.Alloc(16);
  g.Write<float>(angles, 30);
  g.Write<float>(angles + 4, 45);
  g.Write<float>(angles + 8, -60);
  const u32 scales = env.Alloc(16);
  const float scale[3] = {2, -3, 0.5f};
  for (u32 i = 0; i < 3; ++i) g.Write<float>(scales + 4 * i, scale[i]);
  const u32 position = Vector(7, 8, 9, 1);
  const u32 rotation = Scratch(64, 0);
  // The unscaled rotation is built from the same three angles by the guest routine, so the
  // comparison below isolates the scaling.
  env.Call(AddressOf(guest::math::routine::MatrixFromThreeAngles), rotation, 30.0f, 45.0f, -60.0f);
  const u32 out = Scratch(64, 0);
  env.Call(AddressOf(guest::script::routine::BuildScaledRotationMatrix), out, position, angles, scales);
  for (u32 row = 0; row < 3; ++row) {
    for (u32 lane = 0; lane < 4; ++lane) {
      // One factor applies to a whole row, fourth lane included. The factor -3 turns a zero lane
      // into -0, and the bit comparison expects that sign too.
      const float expected = F(rotation + 16 * row + 4 * lane) * scale[row];
      EXPECT_EQ(W(out + 16 * row + 4 * lane), std::bit_cast<u32>(expected)) << row << "," << lane;
    }
  }
  EXPECT_EQ(ReadVector(out + 48), (Vec4{7, 8, 9, 1}));
}

TEST_F(ServicesTest, RotateWordRange) {
  struct Case {
    const char* what;
    s32 first, middle, last;
    std::vector<u32> expected;
  };
  // The word at middle moves to first and the range up to, but not including, last wraps round. In
  // the inner range, indices 1 to 4 hold 2, 3, 4, 5 and middle is 4, so they become 5, 2, 3, 4.
  // The cycle count is the greatest common divisor of middle - first and last - first: 2 and 6
  // give two cycles. From "middle at first" on, the words must stay unchanged.
  const Case cases[] = {
      {"two cycles", 0, 2, 6, {3, 4, 5, 6, 1, 2}},
      {"three cycles", 0, 3, 6, {4, 5, 6, 1, 2, 3}},
      {"one cycle", 0, 1, 6, {2, 3, 4, 5, 6, 1}},
      {"inner range", 1, 4, 5, {1, 5, 2, 3, 4, 6}},
      {"middle at first", 0, 0, 6, {1, 2, 3, 4, 5, 6}},
      {"middle at last", 0, 6, 6, {1, 2, 3, 4, 5, 6}},
      {"middle before first", 3, 2, 6, {1, 2, 3, 4, 5, 6}},
      {"last before middle", 0, 4, 3, {1, 2, 3, 4, 5, 6}},
      {"negative first", -1, 2, 6, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    const u32 words = env.Alloc(64);
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(words + 4 * i, i < 6 ? i + 1 : 0xEEEEEEEE);
    g.Write<u32>(words - 4, 0xEEEEEEEE);
    env.Call(AddressOf(guest::script::routine::RotateWordRange), words, c.first, c.middle, c.last);
    std::vector<u32> got;
    for (u32 i = 0; i < 6; ++i) got.push_back(g.Read<u32>(words + 4 * i));
    EXPECT_EQ(got, c.expected) << c.what;
    // Word 6 lies just past the six words in play, so a write that overruns the range changes its
    // pattern.
    EXPECT_EQ(g.Read<u32>(words + 24), 0xEEEEEEEEu) << c.what;
    EXPECT_EQ(g.Read<u32>(words - 4), 0xEEEEEEEEu) << c.what;
  }
}

// The heap of the owner is a fake whose arena allocates from scratch.
class PairArrayTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // Register r3 carries the first argument in and the result out. Any owner but kOwner gets 0,
    // which the "no heap" case relies on.
    heap_of.Does([this](PPCContext& ctx, u8*) { ctx.r3.u64 = ctx.r3.u32 == kOwner ? heap : 0; });
    g.Write<u32>(heap + 40, arena);
    g.Write<u32>(arena, kArenaVtable);
    env.PutTitleVtable(kArenaVtable, {0, 0, 0, 0, alloc.address()});
    // r3 holds the arena here, so the size is the second argument, in r4. The fail flag is read at
    // each call, so a test can change it between cases.
    alloc.Does([this](PPCContext& ctx, u8*) { ctx.r3.u64 = fail ? 0 : env.Alloc(ctx.r4.u32); });
  }
  static constexpr u32 kOwner = 0x41000000;
  static constexpr u32 kArenaVtable = 0x82007000;
  u32 heap = env.Alloc(256);
  u32 arena = env.Alloc(16);
  bool fail = false;
  testing::FakeFunction& heap_of = env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer), "heap of");
  testing::FakeFunction& alloc = env.AddFake("arena alloc");
};

TEST_F(PairArrayTest, AllocatesTheCountAndPairsInTheOwnersHeap) {
  const u32 data = env.Call<u32>(AddressOf(guest::script::routine::NewPairArray), kOwner, s32{3});
  ASSERT_NE(data, 0u);
  // The count sits in the word before the returned address. Three pairs of 8 bytes plus that word
  // make the 28 bytes expected below.
  EXPECT_EQ(g.Read<u32>(data - 4), 3u);
  ASSERT_EQ(alloc.calls().size(), 1u);
  const auto& call = alloc.calls()[0];
  EXPECT_EQ(call.r[0], arena);
  EXPECT_EQ(call.r[1], 28u);
  EXPECT_EQ(call.r[2], 4u);
  EXPECT_EQ(call.r[3], guest::core::title::kArraySourceFile);
  EXPECT_EQ(call.r[4], 274u);
}

TEST_F(PairArrayTest, RefusesWithZero) {
  struct Case {
    const char* what;
    u32 owner;
    s32 count;
    bool fail;
    size_t allocs;
  };
  // 0x20000000 pairs of 8 bytes come to 2^32, which no longer fits in 32 bits and must be refused
  // before the allocator is called. Only "no memory" gets as far as an allocation.
  const Case cases[] = {
      {"count 0", kOwner, 0, false, 0},
      {"negative count", kOwner, -5, false, 0},
      {"size past 32 bits", kOwner, 0x20000000, false, 0},
      {"no heap", 0x41000100, 2, false, 0},
      {"no memory", kOwner, 2, true, 1},
  };
  for (const Case& c : cases) {
    fail = c.fail;
    // The fake keeps its calls across the cases of the loop, so each case is measured by the
    // difference.
    const size_t before = alloc.calls().size();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::NewPairArray), c.owner, c.count), 0u) << c.what;
    EXPECT_EQ(alloc.calls().size() - before, c.allocs) << c.what;
  }
}

}  // namespace
}  // namespace corvale::guest::script
