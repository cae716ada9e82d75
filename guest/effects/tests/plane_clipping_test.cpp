// Clipping a vector against contact planes: the single plane, the set-up,
// the passes over the pivoting step, failures, the 32-plane limit, and
// random plane sets solved by a pivoting step of the fixture's own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "guest/input/routines.h"
#include "guest/input/shapes/pair_tests.h"
#include "guest/input/title_data.h"
#include "guest/core/title_data.h"
#include "guest/effects/tests/vector_words.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using input::shapes::ContactForceSolver;
using effects::testing::V;

// Calls the clipping routine at its guest address on a solver block, a vector and an array of
// plane records, then reads the results back from guest memory. The first fixture fakes the
// pivoting step, so each test decides which multipliers, residuals or failure the passes see. The
// derived fixture leaves the step in place and fakes the two helpers beneath it, working on the
// same solver block. Planes() and the vector must be written before Clip(), since the routine
// changes the vector in place.
constexpr u32 kClip = 0x8212BC30;
constexpr u32 kStep = 0x82114D80;
constexpr u32 kRecordSize = 144;
constexpr u32 kGuard = 64;

// Owns the three guest blocks that a clip works on. They are reused by later calls in a test, so
// solver contents carry over from one Clip() to the next.
class PlaneClippingTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kRangeBound, kEps);
    work = env.Alloc(sizeof(ContactForceSolver) + kGuard);
    // The 0xA5 fill makes untouched bytes recognisable: the first Failed() == 0 check passes only
    // if the clip itself clears the flag, and the guard shows writes past the solver.
    for (u32 i = 0; i < sizeof(ContactForceSolver) + kGuard; ++i) g.Write<u8>(work + i, 0xA5);
    vector = env.Alloc(16);
    records = env.Alloc(kRecordSize * 40);
  }

  void Put(u32 at, V v) { effects::testing::PutVector(g, at, v); }
  V Get(u32 at) { return effects::testing::GetVector(g, at); }
  void Planes(const std::vector<V>& normals) {
    // Only the normal at the start of a 144-byte record is written. Records beyond a shorter new
    // list keep their former normals, so the count given to Clip() decides which ones matter.
    for (u32 i = 0; i < normals.size(); ++i) Put(records + kRecordSize * i, normals[i]);
  }
  float X(u32 i) { return g.Read<float>(work + offsetof(ContactForceSolver, forces) + 4 * i); }
  void Clip(s32 n) { env.Call(kClip, work, vector, records, n); }
  u8 Failed() { return g.Read<u8>(work + offsetof(ContactForceSolver, failed)); }

  // The lowest product with a normal at which a plane still counts as met. It is slightly
  // negative, so rounding around zero does not call for another step.
  static constexpr float kEps = -0.001f;
  u32 work = 0, vector = 0, records = 0;
};

TEST_F(PlaneClippingTest, TheSinglePlaneAndTheSetUp) {
  auto& step = env.FakeAt(kStep, "step");
  struct Case {
    const char* name;
    s32 n;
    std::vector<V> normals;
    V v, expected;
  };
  // A single plane loses the vector's whole normal component, whichever way it faces. The product
  // uses x, y and z only, while the subtraction covers w too: (1, 2, 0, 2) with normal (1, 0, 0,
  // 0.5) gives product 1, hence (0, 2, 0, 1.5).
  const Case cases[] = {
      {"one plane", 1, {{1, 0, 0, 0}}, {1, 0, 0, 0}, {0, 0, 0, 0}},
      {"one plane facing away", 1, {{-1, 0, 0, 0}}, {1, 0, 0, 0}, {0, 0, 0, 0}},
      {"one plane with a w", 1, {{1, 0, 0, 0.5f}}, {1, 2, 0, 2}, {0, 2, 0, 1.5f}},
      {"no planes", 0, {{1, 0, 0, 0}}, {-1, 2, 3, 4}, {-1, 2, 3, 4}},
      {"a negative count", -3, {{1, 0, 0, 0}}, {-1, 2, 3, 4}, {-1, 2, 3, 4}},
      {"two planes, one quiet pass", 2, {{1, 0, 0, 0}, {0, 1, 0, 0}}, {0.5f, 0.25f, -7, 1}, {0.5f, 0.25f, -7, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Planes(c.normals);
    Put(vector, c.v);
    Clip(c.n);
    EXPECT_EQ(Get(vector), c.expected);
    EXPECT_EQ(Failed(), 0u);
  }
  // One plane or none never reaches the step, and the products 0.5 and 0.25 of the last case are
  // already above the bound.
  EXPECT_TRUE(step.calls().empty());
  // The set-up of the quiet pass: products, residuals, multipliers and sets.
  const float m01 = g.Read<float>(work + offsetof(ContactForceSolver, matrix) + 4);
  // Matrix rows are 128 bytes apart, 32 floats, whatever the plane count; the second row's
  // diagonal is therefore at 128 + 4.
  const float m11 = g.Read<float>(work + offsetof(ContactForceSolver, matrix) + 128 + 4);
  EXPECT_EQ(m01, 0.0f);
  EXPECT_EQ(m11, 1.0f);
  EXPECT_EQ(g.Read<float>(work + offsetof(ContactForceSolver, accelerations)), 0.5f);
  EXPECT_EQ(g.Read<float>(work + offsetof(ContactForceSolver, accelerations) + 4), 0.25f);
  EXPECT_EQ(X(0), 0.0f);
  EXPECT_EQ(g.Read<u8>(work + offsetof(ContactForceSolver, clamped) + 1), 0u);
  EXPECT_EQ(g.Read<u8>(work + offsetof(ContactForceSolver, not_clamped) + 1), 0u);
}

TEST_F(PlaneClippingTest, StepsAddTheirMultipliersOnAllFourLanes) {
  // The step solves plane 0 with multiplier 2; plane 1 stays quiet.
  auto& step = env.FakeAt(kStep, "step").Does([this](PPCContext& c, u8*) {
    // The second argument is the plane index. Zeroing its residual as well as setting the
    // multiplier lets the next pass find nothing to do; otherwise the plane would be stepped
    // again.
    g.Write<float>(work + offsetof(ContactForceSolver, forces) + 4 * c.r4.u32, 2.0f);
    g.Write<float>(work + offsetof(ContactForceSolver, accelerations) + 4 * c.r4.u32, 0.0f);
  });
  Planes({{0, 1, 0, 0.25f}, {1, 0, 0, 0}});
  Put(vector, {1, -2, 0, 1});
  Clip(2);
  ASSERT_EQ(step.calls().size(), 1u);
  EXPECT_EQ(step.calls()[0].r[0], work);
  EXPECT_EQ(step.calls()[0].r[1], 0u);
  EXPECT_EQ(step.calls()[0].r[2], 2u);
  // Plane 0 starts at product -2. Adding 2 times (0, 1, 0, 0.25) to (1, -2, 0, 1) gives y = 0 and
  // w = 1.5.
  EXPECT_EQ(Get(vector), (V{1, 0, 0, 1.5f}));
}

TEST_F(PlaneClippingTest, AFailedStepEndsThePassAndStopsTheMotion) {
  auto& step = env.FakeAt(kStep, "step").Does(
      [this](PPCContext&, u8*) { g.Write<u8>(work + offsetof(ContactForceSolver, failed), 1); });
  // All three planes start at product -1, so each would be stepped if the first failure did not
  // end the pass.
  Planes({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}});
  Put(vector, {-1, -1, -1, 7});
  Clip(3);
  EXPECT_EQ(step.calls().size(), 1u) << "the rest of the pass is skipped";
  EXPECT_EQ(Get(vector), (V{0, 0, 0, 7})) << "w keeps its value";
}

TEST_F(PlaneClippingTest, AtMostSixteenPasses) {
  // A step that never settles its plane: one call a pass.
  auto& step = env.FakeAt(kStep, "step");
  Planes({{1, 0, 0, 0}, {0, 1, 0, 0}});
  // Plane 0 has product -1 and stays there because the fake writes nothing; plane 1 has product 1
  // and needs no step. Sixteen calls thus mean sixteen passes, and running out of passes does not
  // raise the failure flag.
  Put(vector, {-1, 1, 0, 0});
  Clip(2);
  EXPECT_EQ(step.calls().size(), 16u);
  EXPECT_EQ(Failed(), 0u);
  EXPECT_EQ(Get(vector), (V{-1, 1, 0, 0})) << "the multipliers reached so far (none) are added";
}

TEST_F(PlaneClippingTest, FortyPlanesUseTheFirstThirtyTwo) {
  auto& step = env.FakeAt(kStep, "step").Does([this](PPCContext& c, u8*) {
    g.Write<float>(work + offsetof(ContactForceSolver, accelerations) + 4 * c.r4.u32, 0.0f);
  });
  std::vector<V> normals(40, V{0, 1, 0, 0});
  // Index 31 is the last plane within the limit. The other normals have product 1 with the vector,
  // so only a plane facing +x can ask for a step.
  normals[31] = {1, 0, 0, 0};
  normals[35] = {1, 0, 0, 0};  // past the limit: not stepped
  Planes(normals);
  Put(vector, {-1, 1, 0, 0});
  Clip(40);
  ASSERT_EQ(step.calls().size(), 1u);
  EXPECT_EQ(step.calls()[0].r[1], 31u);
  EXPECT_EQ(step.calls()[0].r[2], 32u);
  // The check begins with the solver's last three bytes, which also keep their fill, and runs
  // through the guard, where entries for planes 32 to 39 could spill over.
  for (u32 i = sizeof(ContactForceSolver) - 3; i < sizeof(ContactForceSolver) + kGuard; ++i) {
    ASSERT_EQ(g.Read<u8>(work + i), 0xA5u) << "byte +" << i;
  }
}

// ---- Random plane sets, solved by a pivoting step whose two helpers the
// fixture gives: the direction keeps the first set's residuals at zero, the
// ratio test finds the first index to block.

class SolvedPlaneClippingTest : public PlaneClippingTest {
 protected:
  void SetUp() override {
    PlaneClippingTest::SetUp();
    env.PutTitle<float>(guest::input::title::kStepLimit, 1.0e30f);
    // The arguments are read when the step calls, so the helpers see the sets and residuals as
    // they stand at that moment.
    env.FakeAt(AddressOf(guest::world::routine::ActiveSetSolveColumn)).Does([this](PPCContext& c, u8*) {
      Direction(static_cast<s32>(c.r4.u32), static_cast<s32>(c.r5.u32));
    });
    env.FakeAt(AddressOf(guest::objects::routine::FindMinRatio)).Does([this](PPCContext& c, u8*) {
      Ratio(static_cast<s32>(c.r4.u32), c.r5.u32, c.r6.u32, static_cast<s32>(c.r7.u32));
    });
  }

  float At(u32 table, u32 i) { return g.Read<float>(work + table + 4 * i); }
  bool InFirst(u32 i) { return g.Read<u8>(work + offsetof(ContactForceSolver, clamped) + i) != 0; }
  bool InSecond(u32 i) { return g.Read<u8>(work + offsetof(ContactForceSolver, not_clamped) + i) != 0; }
  float M(u32 i, u32 j) { return At(offsetof(ContactForceSolver, matrix) + 128 * i, j); }

  // dx[d] = 1, dx over the first set solves M_CC dx_C = -M_Cd, 0 elsewhere.
  void Direction(s32 d, s32 n) {
    std::vector<u32> set;
    for (u32 i = 0; i < static_cast<u32>(n); ++i) {
      if (InFirst(i)) set.push_back(i);
    }
    const size_t k = set.size();
    // Each row holds k coefficients and the right-hand side. With an empty set nothing is solved
    // and only entry d is nonzero. For M_00 = 1 and M_01 = 0.5, set {0} and d = 1, the row is (1,
    // -0.5) and dx_0 = -0.5, which keeps residual 0 unchanged: -0.5 + 0.5 = 0.
    std::vector<double> a(k * (k + 1));
    for (size_t r = 0; r < k; ++r) {
      for (size_t c = 0; c < k; ++c) a[r * (k + 1) + c] = M(set[r], set[c]);
      a[r * (k + 1) + k] = -M(set[r], static_cast<u32>(d));
    }
    for (size_t p = 0; p < k; ++p) {
      // Taking the largest remaining entry of the column as pivot limits rounding error and avoids
      // a zero pivot where another row offers a better one.
      size_t best = p;
      for (size_t r = p + 1; r < k; ++r) {
        if (std::fabs(a[r * (k + 1) + p]) > std::fabs(a[best * (k + 1) + p])) best = r;
      }
      for (size_t c = 0; c <= k; ++c) std::swap(a[p * (k + 1) + c], a[best * (k + 1) + c]);
      for (size_t r = 0; r < k; ++r) {
        // A column without a usable pivot, as repeated normals can produce, is left alone to avoid
        // dividing by zero; its unknown is written as 0 below.
        if (r == p || a[p * (k + 1) + p] == 0) continue;
        const double f = a[r * (k + 1) + p] / a[p * (k + 1) + p];
        for (size_t c = 0; c <= k; ++c) a[r * (k + 1) + c] -= f * a[p * (k + 1) + c];
      }
    }
    // All 32 entries are cleared first, because values from an earlier direction would otherwise
    // remain for indices outside the set.
    for (u32 i = 0; i < 32; ++i) g.Write<float>(work + offsetof(ContactForceSolver, force_direction) + 4 * i, 0.0f);
    g.Write<float>(work + offsetof(ContactForceSolver, force_direction) + 4 * static_cast<u32>(d), 1.0f);
    for (size_t r = 0; r < k; ++r) {
      const double pivot = a[r * (k + 1) + r];
      g.Write<float>(work + offsetof(ContactForceSolver, force_direction) + 4 * set[r],
                     static_cast<float>(pivot != 0 ? a[r * (k + 1) + k] / pivot : 0.0));
    }
  }

  // The first index to block, the index at out and the step at out + 4.
  void Ratio(s32 d, u32 out_step, u32 out_index, s32 n) {
    const u32 dd = static_cast<u32>(d);
    s32 best = -1;
    float s = 0;
    const auto consider = [&](u32 j, float value, float slope) {
      // Only a falling value can reach zero. Value 2 with slope -4 blocks at step 0.5. The strict
      // comparison below keeps the earlier candidate on a tie.
      if (!(slope < 0.0f)) return;
      const float t = -value / slope;
      if (best < 0 || t < s) best = static_cast<s32>(j), s = t;
    };
    const float dw = At(offsetof(ContactForceSolver, acceleration_direction), dd);
    // Index d is considered first and the other way round: its negative residual must rise to
    // zero, so -1 with slope 2 gives step 0.5. Without a positive slope it offers no candidate.
    if (dw > 0.0f) best = d, s = -At(offsetof(ContactForceSolver, accelerations), dd) / dw;
    for (u32 j = 0; j < static_cast<u32>(n); ++j) {
      // First-set indices are limited by their multipliers, second-set indices by their residuals;
      // neither may fall below zero.
      if (InFirst(j)) consider(j, At(offsetof(ContactForceSolver, forces), j), At(offsetof(ContactForceSolver, force_direction), j));
      if (InSecond(j)) {
        consider(j, At(offsetof(ContactForceSolver, accelerations), j),
                 At(offsetof(ContactForceSolver, acceleration_direction), j));
      }
    }
    // If nothing blocks, the index is -1 and the step 0.
    g.Write<s32>(out_index, best);
    g.Write<float>(out_step, s);
  }
};

TEST_F(SolvedPlaneClippingTest, ASolvedVectorLeavesEveryPlane) {
  // The fixed seed repeats the same 200 plane sets on every run with a given library.
  std::mt19937 random(126);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int solved = 0;
  for (int round = 0; round < 200; ++round) {
    const u32 n = 2 + static_cast<u32>(round % 3);
    std::vector<V> normals;
    for (u32 i = 0; i < n; ++i) {
      // Normals within a cone around +z, so that the set has a solution.
      V v{0.6f * unit(random), 0.6f * unit(random), 1.0f, 0.0f};
      const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      // Every normal keeps a positive z, so +z itself lies in front of all the planes; the start
      // vector points to negative z.
      for (int k = 0; k < 3; ++k) v[k] /= length;
      normals.push_back(v);
    }
    Planes(normals);
    const V start{unit(random), unit(random), -std::fabs(unit(random)) - 0.1f, 0.0f};
    Put(vector, start);
    Clip(static_cast<s32>(n));
    // A failed solve zeroes x, y and z, which would pass the plane check without proving anything.
    // The count after the loop keeps such rounds from emptying the test.
    if (Failed() != 0) continue;
    ++solved;
    const V v = Get(vector);
    for (u32 i = 0; i < n; ++i) {
      const float dot = v[0] * normals[i][0] + v[1] * normals[i][1] + v[2] * normals[i][2];
      EXPECT_GE(dot, kEps - 1e-5f) << "round " << round << ", plane " << i;
    }
  }
  EXPECT_GT(solved, 150);
}

}  // namespace
}  // namespace corvale::guest::effects
