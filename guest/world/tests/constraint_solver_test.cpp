#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "guest/world/tests/contact_solving_fixture.h"
#include "guest/kit/stack_arguments.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::testing {
namespace {

using R = ConstraintRow;
using P = ConstraintPoolField;
constexpr u16 kNoClamp = static_cast<u16>(ConstraintTag::kNone);
constexpr u32 kRowsEnd = P::kRows + sizeof(R) * P::kRowCapacity;
using guest::testing::FakeFunction;

struct Applied {
  u32 record;
  float delta;
};

// Records with evaluate and apply callbacks at spare guest addresses: the
// measured vector comes from `measure`, and every apply is recorded and
// handed to `on_apply`.
class SolverTest : public ContactSolvingTest {
 protected:
  void SetUp() override {
    ContactSolvingTest::SetUp();
    evaluate_ = &env.AddFake("evaluate").Does([this](PPCContext& c, u8*) {
      const u32 record = c.r5.u32 - offsetof(R, lever_a);
      ++evaluations_[record];
      PutVec(c.r7.u32, measure ? measure(record) : V4{});
      if (evaluate_flushes) EnterFlushingVectorMode(c);
    });
    apply_ = &env.AddFake("apply").Does([this](PPCContext& c, u8*) {
      const float delta = static_cast<float>(c.f[1]);
      applied_.push_back({c.r5.u32, delta});
      if (on_apply) on_apply(c.r5.u32, delta);
      if (apply_flushes) EnterFlushingVectorMode(c);
    });
  }

  // A record of the kind with its callbacks, its accumulated value in a cell
  // of its own, no clamp, axis x, target and gain.
  u32 MakeRecord(u32 at, u32 kind, float accumulated, u32 context_a, u32 context_b, float target = 0.0f,
                 float gain = 1.0f, const V4& axis = {1, 0, 0, 0}) {
    g.Write<u32>(at + offsetof(R, kind), kind);
    g.Write<u32>(at + offsetof(R, velocity_callback), evaluate_->address());
    g.Write<u32>(at + offsetof(R, impulse_callback), apply_->address());
    const u32 cell = env.Alloc(4);
    g.Write<float>(cell, accumulated);
    g.Write<u32>(at + offsetof(R, result), cell);
    g.Write<u16>(at + offsetof(R, tag), kNoClamp);
    g.Write<u32>(at + offsetof(R, body_a), context_a);
    g.Write<u32>(at + offsetof(R, body_b), context_b);
    g.Write<float>(at + offsetof(R, bias), target);
    g.Write<float>(at + offsetof(R, mass), gain);
    PutVec(at + offsetof(R, direction), axis);
    return at;
  }
  u32 Record(u32 kind = 0, float accumulated = 0.0f) {
    return MakeRecord(env.Alloc(sizeof(R)), kind, accumulated, PreparedBody(), 0);
  }
  float Accumulated(u32 record) { return g.Read<float>(g.Read<u32>(record + offsetof(R, result))); }

  // A body record already prepared this step.
  u32 PreparedBody() {
    const u32 body = env.Alloc(96);
    g.Write<u8>(body + offsetof(SolverBody, loaded), 1);
    return body;
  }

  u32 Pool() {
    if (pool_ == 0) pool_ = env.Alloc(sizeof(objects::physics::TwoEndedRecordPool));
    return pool_;
  }
  u32 First(u32 i) { return Pool() + P::kRows + sizeof(R) * i; }
  u32 Second(u32 count, u32 i) { return Pool() + kRowsEnd - sizeof(R) * (count - i); }
  u32 Group(u32 i) { return Pool() + P::kIslands + sizeof(ConstraintIsland) * i; }
  void Ring(u32 head_word, std::initializer_list<u32> records) {
    std::vector<u32> r(records);
    g.Write<u32>(head_word, r.empty() ? 0 : r[0]);
    for (size_t i = 0; i < r.size(); ++i) g.Write<u32>(r[i] + offsetof(R, previous), r[(i + 1) % r.size()]);
  }
  u32 Evaluations(u32 record) { return evaluations_.count(record) ? evaluations_[record] : 0; }
  u32 TotalEvaluations() {
    u32 n = 0;
    for (const auto& [record, count] : evaluations_) n += count;
    return n;
  }

  // Guest code that ends in the vector mode with denormal flushing on.
  static void EnterFlushingVectorMode(PPCContext& c) {
    c.vscr_nj = 1;
    EnterVectorFloatMode(c);
  }

  std::function<V4(u32)> measure;
  std::function<void(u32, float)> on_apply;
  bool evaluate_flushes = false, apply_flushes = false;
  std::vector<Applied> applied_;
  std::map<u32, u32> evaluations_;
  FakeFunction* evaluate_ = nullptr;
  FakeFunction* apply_ = nullptr;
  u32 pool_ = 0;
};

// ---------------------------------------------------------------------------
// One step

// The host reference of a step of a record whose measured vector is m.
struct StepReference {
  float accumulated, delta;
  bool applied;
};
StepReference ReferenceStep(const V4& m, const V4& axis, float target, float gain, float old) {
  const float d = Dot3(m, axis);
  const float e = target - d;
  const float value = Fused(e, gain, old);
  const float delta = value - old;
  const float kept = std::fabs(value) > ContactSolvingTest::kMagnitudeLimit ? 0.0f : value;
  return {kept, delta, std::fabs(delta) > ContactSolvingTest::kEpsilon};
}

TEST_F(SolverTest, StepMatchesTheHostReferenceBitForBit) {
  constexpr float kOne12 = 1.0f + 1.0f / 4096.0f;
  struct Case {
    const char* name;
    V4 measured, axis;
    float target, gain, old;
  };
  const Case cases[] = {
      // e * gain + old differs between fused and separate rounding.
      {"fused multiply-add", {0, 0, 0, 0}, {1, 0, 0, 0}, kOne12, kOne12, -1.0f},
      // The exact sum needs more than a double's digits: rounded once to
      // double, then to single.
      {"fused multiply-add, far addend", {0, 0, 0, 0}, {1, 0, 0, 0}, 1.0f + 0x1p-23f, 1.0f - 0x1p-24f, -0x1p-60f},
      {"dot product rounding", {0.1f, 0.7f, -1.3f, 9.0f}, {0.267261f, 0.534522f, 0.801784f, 5.0f}, 0.3f, 0.77f, 0.25f},
      {"correction equal to the epsilon", {0, 0, 0, 0}, {1, 0, 0, 0}, kEpsilon, 1.0f, 0.0f},
      {"correction just past the epsilon", {0, 0, 0, 0}, {1, 0, 0, 0}, std::nextafter(kEpsilon, 1.0f), 1.0f, 0.0f},
      {"negative correction", {3.0f, 0, 0, 0}, {1, 0, 0, 0}, 1.0f, 0.5f, 0.125f},
      {"magnitude limit resets the value", {0, 0, 0, 0}, {1, 0, 0, 0}, 20.0f, 1.0f, 90.0f},
      {"magnitude limit, negative", {50.0f, 0, 0, 0}, {1, 0, 0, 0}, -10.0f, 1.0f, -45.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    applied_.clear();
    const u32 record = MakeRecord(env.Alloc(sizeof(R)), 0, c.old, PreparedBody(), PreparedBody(), c.target, c.gain, c.axis);
    measure = [&](u32) { return c.measured; };
    const StepReference want = ReferenceStep(c.measured, c.axis, c.target, c.gain, c.old);
    EXPECT_EQ(ConstraintStep(g, record), want.applied ? 1 : 0);
    EXPECT_EQ(Bits(Accumulated(record)), Bits(want.accumulated));
    if (want.applied) {
      ASSERT_EQ(applied_.size(), 1u);
      EXPECT_EQ(Bits(applied_[0].delta), Bits(want.delta));
    } else {
      EXPECT_TRUE(applied_.empty());
    }
  }
  // The fused case is the one that tells the two roundings apart.
  const float separate = static_cast<float>(kOne12 * kOne12) + -1.0f;
  EXPECT_NE(Bits(Fused(kOne12, kOne12, -1.0f)), Bits(separate));
}

// The measured dot product is the vector unit's: a subnormal input, product
// or partial sum is flushed to zero, where scalar arithmetic would keep it
// (and the step would store its tiny correction).
TEST_F(SolverTest, StepDotProductFlushesSubnormalsAsTheVectorUnit) {
  struct Case {
    const char* name;
    V4 measured, axis;
  };
  const Case cases[] = {
      {"subnormal product", {1e-20f, 0, 0, 0}, {1e-20f, 0, 0, 0}},
      {"subnormal input", {1e-39f, 0, 0, 0}, {1e30f, 0, 0, 0}},
      {"subnormal input, last element", {0, 0, 1e30f, 0}, {0, 0, -1e-39f, 0}},
      // p1 + p0 cancels to half the smallest normal.
      {"subnormal partial sum", {-0x1p-100f, 0x1p-100f, 0, 0}, {0x1p-26f, 0x1.8p-26f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float scalar = (0.0f + c.measured[2] * c.axis[2]) + (c.measured[1] * c.axis[1] + c.measured[0] * c.axis[0]);
    ASSERT_NE(Bits(scalar), 0u);
    const u32 record = MakeRecord(env.Alloc(sizeof(R)), 0, 0.0f, PreparedBody(), 0, 0.0f, 1.0f, c.axis);
    measure = [&](u32) { return c.measured; };
    EXPECT_EQ(ConstraintStep(g, record), 0);
    EXPECT_EQ(Bits(Accumulated(record)), 0u);
  }
}

// Callbacks may leave the vector mode with flushing on: the step's own
// arithmetic still keeps a subnormal accumulated value (e = 0, so the value
// is the old one), in a single step and in a pass after an apply, and the
// passes hand back the scalar mode.
TEST_F(SolverTest, StepArithmeticIsScalarAfterCallbacksThatFlush) {
  constexpr float kSubnormal = 0x1p-140f;
  evaluate_flushes = true;
  const u32 single = MakeRecord(env.Alloc(sizeof(R)), 0, kSubnormal, PreparedBody(), 0, 0.0f, 1.0f);
  EXPECT_EQ(ConstraintStep(g, single), 0);
  EXPECT_EQ(Bits(Accumulated(single)), Bits(kSubnormal));
  EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, 0u);

  evaluate_flushes = false;
  apply_flushes = true;
  const u32 pool = Pool();
  MakeRecord(First(0), 0, 0.0f, PreparedBody(), 0, 1.0f, 1.0f);  // applies 1
  const u32 second = MakeRecord(First(1), 0, kSubnormal, PreparedBody(), 0, 0.0f, 1.0f);
  g.Write<u32>(pool + P::kFrontCount, 2);
  EXPECT_EQ(SolveConstraintListA(g, pool), 1);
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(Bits(Accumulated(second)), Bits(kSubnormal));
  EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, 0u);
}

TEST_F(SolverTest, RecordWithoutCallbacksOrValueChangesNothing) {
  for (const u32 field : {offsetof(R, velocity_callback), offsetof(R, impulse_callback), offsetof(R, result)}) {
    const u32 record = Record(0, 2.0f);
    g.Write<float>(record + offsetof(R, bias), 10.0f);
    const u32 cell = g.Read<u32>(record + offsetof(R, result));
    g.Write<u32>(record + field, 0);
    EXPECT_EQ(ConstraintStep(g, record), 0);
    EXPECT_EQ(g.Read<float>(cell), 2.0f);
  }
  EXPECT_TRUE(evaluations_.empty());
  EXPECT_TRUE(applied_.empty());
}

// A row whose tag clamps has its value clamped by the routine at the clamp's
// guest address, in a step and in the warm start; the tag that clamps
// nothing makes no call.
TEST_F(SolverTest, TheTagsClampIsTheRoutineAtItsAddress) {
  FakeFunction& clamp = env.FakeAt(AddressOf(routine::ClampJointImpulse), "ClampJointImpulse").ReturnsFloat(0.25);
  const u32 record = Record(0, 2.0f);
  g.Write<float>(record + offsetof(R, bias), 10.0f);
  g.Write<s16>(record + offsetof(R, tag), ConstraintTag::kSymmetric);
  EXPECT_EQ(ConstraintStep(g, record), 1);
  ASSERT_EQ(clamp.calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(clamp.calls()[0].r[0]), record);
  EXPECT_EQ(static_cast<float>(clamp.calls()[0].f[0]), 12.0f);  // 10 x 1 + 2
  EXPECT_EQ(Accumulated(record), 0.25f);
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(applied_[0].delta, 0.25f - 2.0f);

  WarmStartConstraint(g, record);
  EXPECT_EQ(clamp.calls().size(), 2u);
  EXPECT_EQ(static_cast<float>(clamp.calls()[1].f[0]), 0.25f);

  g.Write<s16>(record + offsetof(R, tag), ConstraintTag::kNone);
  ConstraintStep(g, record);
  WarmStartConstraint(g, record);
  EXPECT_EQ(clamp.calls().size(), 2u);
}

// Kind 9: the lever arms and masses faked at their guest address with terms
// the test gives, so the gain, target and carried value can be worked out on
// the host from the axis the step formed; the row responses faked at theirs.
struct MassTerms {
  V4 lever_a, lever_b, weight_a, weight_b;
  float mass_a, mass_b;
};

class DistanceAxisTest : public SolverTest {
 protected:
  void SetUp() override {
    SolverTest::SetUp();
    g_terms = {{0.5f, -1.25f, 2.0f, 0}, {-0.75f, 0.3f, 1.1f, 0}, {1.5f, 2.0f, 0.7f, 0}, {0.9f, 1.3f, 2.2f, 0}, 0.4f, 0.6f};
    mass_terms_ = &env.FakeAt(AddressOf(routine::ComputeLeverArmsAndMasses), "ComputeLeverArmsAndMasses")
                       .Does([this](PPCContext& c, u8* base) {
                         Guest guest(c, base);
                         PutVec(c.r7.u32, g_terms.lever_a);
                         PutVec(c.r8.u32, g_terms.lever_b);
                         PutVec(c.r9.u32, g_terms.weight_a);
                         PutVec(c.r10.u32, g_terms.weight_b);
                         g.Write<float>(ReadStackArgument(guest, 8), g_terms.mass_a);
                         g.Write<float>(ReadStackArgument(guest, 9), g_terms.mass_b);
                       });
    row_terms_ = &env.FakeAt(AddressOf(guest::objects::routine::BuildContactDirections), "BuildContactDirections");
  }
  u32 DistanceRecord(float old, const V4& old_axis) {
    const u32 record = MakeRecord(env.Alloc(sizeof(R)), static_cast<u32>(ConstraintRowKind::kSolverCompleted), old, PreparedBody(), PreparedBody(), 0, 0, old_axis);
    PutVec(record + offsetof(R, surface_velocity), {1.0f, 2.0f, 3.0f, 0});
    PutVec(record + offsetof(R, surface_normal), {0, 0, 1.0f, 0});
    return record;
  }
  static float Gain(const V4& axis) {
    const auto t = [&](const V4& lever, const V4& weight) {
      return Dot3(axis, Cross(LaneMul(weight, Cross(lever, axis)), lever));
    };
    const float n = ((t(g_terms.lever_b, g_terms.weight_b) + t(g_terms.lever_a, g_terms.weight_a)) + g_terms.mass_a) +
                    g_terms.mass_b;
    return n == 0.0f ? 0.0f : 1.0f / n;
  }
  static inline MassTerms g_terms;
  FakeFunction* mass_terms_ = nullptr;
  FakeFunction* row_terms_ = nullptr;
};

TEST_F(DistanceAxisTest, AxisGainAndTargetFromTheMeasuredPoint) {
  const u32 record = DistanceRecord(0.0f, {0, 0, 0, 0});
  measure = [](u32) { return V4{-2.0f, 6.0f, 9.0f, 0}; };
  ConstraintStep(g, record);
  // v = anchor - measured = (3, -4, -6); without its z component (3, -4, 0).
  const V4 axis = ReadVec(record + offsetof(R, direction));
  EXPECT_NEAR(axis[0], 0.6f, 1e-6f);
  EXPECT_NEAR(axis[1], -0.8f, 1e-6f);
  EXPECT_EQ(axis[2], 0.0f);
  EXPECT_EQ(Bits(g.Read<float>(record + offsetof(R, mass))), Bits(Gain(axis)));
  EXPECT_EQ(Bits(g.Read<float>(record + offsetof(R, bias))), Bits(Dot3({1.0f, 2.0f, 3.0f, 0}, axis)));
  EXPECT_EQ(ReadVec(record + offsetof(R, lever_a)), g_terms.lever_a);
  EXPECT_EQ(mass_terms_->calls().size(), 1u);
  ASSERT_EQ(row_terms_->calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(row_terms_->calls()[0].r[0]), record + u32{offsetof(R, direction)});
  EXPECT_EQ(row_terms_->calls()[0].f[0], double{g_terms.mass_a});
  // No accumulated value: no take-back, one evaluation, and the step goes on
  // with the new axis and target.
  EXPECT_EQ(Evaluations(record), 1u);
  const StepReference want =
      ReferenceStep({-2.0f, 6.0f, 9.0f, 0}, axis, g.Read<float>(record + offsetof(R, bias)), Gain(axis), 0.0f);
  EXPECT_EQ(Bits(Accumulated(record)), Bits(want.accumulated));
}

TEST_F(DistanceAxisTest, CarriesTheAccumulatedValueOverToTheNewAxis) {
  const V4 old_axis{0.8f, 0.6f, 0, 0};
  const u32 record = DistanceRecord(2.5f, old_axis);
  measure = [](u32) { return V4{-2.0f, 6.0f, 9.0f, 0}; };
  ConstraintStep(g, record);
  const V4 axis = ReadVec(record + offsetof(R, direction));
  const float carried = Dot3(old_axis, axis) * 2.5f;
  ASSERT_GE(applied_.size(), 2u);
  EXPECT_EQ(applied_[0].delta, -2.5f);  // the take-back
  EXPECT_EQ(Bits(applied_[1].delta), Bits(carried));
  EXPECT_EQ(Evaluations(record), 3u);
  const StepReference want =
      ReferenceStep({-2.0f, 6.0f, 9.0f, 0}, axis, g.Read<float>(record + offsetof(R, bias)), Gain(axis), carried);
  EXPECT_EQ(Bits(Accumulated(record)), Bits(want.accumulated));
}

TEST_F(DistanceAxisTest, NoAxisKeepsTheTakeBackAndTheValue) {
  const u32 record = DistanceRecord(1.5f, {1, 0, 0, 0});
  // On the line through the anchor along the direction.
  measure = [](u32) { return V4{1.0f, 2.0f, 7.0f, 0}; };
  EXPECT_EQ(ConstraintStep(g, record), 0);
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(applied_[0].delta, -1.5f);
  EXPECT_EQ(Accumulated(record), 1.5f);
  EXPECT_EQ(ReadVec(record + offsetof(R, direction)), (V4{0, 0, 0, 0}));
  EXPECT_TRUE(mass_terms_->calls().empty());
}

TEST_F(DistanceAxisTest, ZeroDenominatorGivesTheZeroGain) {
  g_terms = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f, 0.0f};
  const u32 record = DistanceRecord(0.0f, {0, 0, 0, 0});
  g.Write<float>(record + offsetof(R, mass), 7.0f);
  measure = [](u32) { return V4{-2.0f, 6.0f, 9.0f, 0}; };
  EXPECT_EQ(ConstraintStep(g, record), 0);
  EXPECT_EQ(Bits(g.Read<float>(record + offsetof(R, mass))), Bits(0.0f));
}

// ---------------------------------------------------------------------------
// Solver passes

// A chain of point bodies on the x axis joined by kind-0 records that hold
// neighbours one unit apart; the callbacks measure and move the bodies' x in
// their body records.
TEST_F(SolverTest, ChainConvergesLikeTheHostSolve) {
  constexpr u32 kBodies = 6;
  const float start[kBodies] = {0.0f, 0.3f, 2.9f, 3.1f, 3.2f, 7.7f};
  const u32 pool = Pool();
  std::vector<u32> bodies, objects;
  for (u32 i = 0; i < kBodies; ++i) {
    const u32 object = env.Alloc(272);
    PutVec(object + 128, {start[i], 0, 0, 0});
    g.Write<u32>(object + 248, 0x2);
    const u32 body = pool + P::kBodies + sizeof(SolverBody) * i;
    g.Write<u32>(body + offsetof(SolverBody, body), object);
    bodies.push_back(body);
    objects.push_back(object);
  }
  g.Write<u32>(pool + P::kBodyCount, kBodies);
  for (u32 i = 0; i + 1 < kBodies; ++i) MakeRecord(First(i), 0, 0.0f, bodies[i], bodies[i + 1], 1.0f, 0.5f);
  g.Write<u32>(pool + P::kFrontCount, kBodies - 1);
  measure = [&](u32 record) {
    const u32 a = g.Read<u32>(record + offsetof(R, body_a)), b = g.Read<u32>(record + offsetof(R, body_b));
    return V4{g.Read<float>(b) - g.Read<float>(a), 0, 0, 0};
  };
  on_apply = [&](u32 record, float delta) {
    const u32 a = g.Read<u32>(record + offsetof(R, body_a)), b = g.Read<u32>(record + offsetof(R, body_b));
    g.Write<float>(a, g.Read<float>(a) - delta * 0.5f);
    g.Write<float>(b, g.Read<float>(b) + delta * 0.5f);
  };
  constexpr s32 kPasses = 60;
  SolveConstraintPool(g, pool, kPasses, kPasses);

  // The same passes on the host.
  float x[kBodies], acc[kBodies - 1] = {};
  for (u32 i = 0; i < kBodies; ++i) x[i] = start[i];
  for (s32 pass = 0; pass < kPasses; ++pass) {
    bool changed = false;
    for (u32 i = 0; i + 1 < kBodies; ++i) {
      const StepReference s = ReferenceStep({x[i + 1] - x[i], 0, 0, 0}, {1, 0, 0, 0}, 1.0f, 0.5f, acc[i]);
      acc[i] = s.accumulated;
      if (s.applied) {
        x[i] = x[i] - s.delta * 0.5f;
        x[i + 1] = x[i + 1] + s.delta * 0.5f;
        changed = true;
      }
    }
    if (!changed) break;
  }
  for (u32 i = 0; i < kBodies; ++i) {
    EXPECT_EQ(Bits(g.Read<float>(objects[i] + 128)), Bits(x[i])) << "body " << i;
    if (i > 0) {
      EXPECT_NEAR(x[i] - x[i - 1], 1.0f, 4 * kEpsilon);
    }
  }
  // The solve ended with the pool's reset: bodies written back, array empty.
  EXPECT_EQ(g.Read<u32>(pool + P::kBodyCount), 0u);
  EXPECT_EQ(g.Read<u32>(objects[0] + 260), 0u);
}

// A pool list's step leaves the axis's fourth float out, whatever it holds,
// in both lists.
TEST_F(SolverTest, ListPassesIgnoreTheAxisFourthFloat) {
  const V4 m{2.0f, 3.0f, 5.0f, 7.0f};
  const float fourth[] = {std::numeric_limits<float>::quiet_NaN(), 1e-40f, 1e30f, -0.0f};
  const StepReference want = ReferenceStep(m, {0.6f, 0.8f, 0.1f, 0.0f}, 9.0f, 0.75f, 0.25f);
  measure = [&](u32) { return m; };
  for (const float w : fourth) {
    SCOPED_TRACE(::testing::Message() << "fourth float " << w);
    const u32 pool = Pool();
    const u32 first = MakeRecord(First(0), 0, 0.25f, PreparedBody(), 0, 9.0f, 0.75f, {0.6f, 0.8f, 0.1f, w});
    const u32 second = MakeRecord(Second(1, 0), 0, 0.25f, PreparedBody(), 0, 9.0f, 0.75f, {0.6f, 0.8f, 0.1f, w});
    g.Write<u32>(pool + P::kFrontCount, 1);
    g.Write<u32>(pool + P::kBackCount, 1);
    EXPECT_EQ(SolveConstraintListA(g, pool), 1);
    EXPECT_EQ(SolveConstraintListB(g, pool), 1);
    for (const u32 record : {first, second}) EXPECT_EQ(Bits(Accumulated(record)), Bits(want.accumulated));
  }
}

TEST_F(SolverTest, SettledSystemCostsOnePassPerPhase) {
  const u32 pool = Pool();
  const u32 body = PreparedBody();
  for (u32 i = 0; i < 3; ++i) MakeRecord(First(i), 0, 0.0f, body, 0);
  for (u32 i = 0; i < 2; ++i) MakeRecord(Second(2, i), 0, 0.0f, body, 0);
  g.Write<u32>(pool + P::kFrontCount, 3);
  g.Write<u32>(pool + P::kBackCount, 2);
  SolveConstraintPool(g, pool, 10, 10);
  EXPECT_EQ(TotalEvaluations(), 5u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Evaluations(First(i)), 1u);
}

TEST_F(SolverTest, NoFirstPassesStillRunTheSecondPhase) {
  const u32 pool = Pool();
  const u32 body = PreparedBody();
  MakeRecord(First(0), 0, 0.0f, body, 0, 5.0f);
  MakeRecord(Second(1, 0), 0, 0.0f, body, 0, 5.0f);
  g.Write<u32>(pool + P::kFrontCount, 1);
  g.Write<u32>(pool + P::kBackCount, 1);
  SolveConstraintPool(g, pool, 0, 3);
  EXPECT_EQ(Evaluations(First(0)), 0u);
  // Nothing moves the bodies, so every pass changes something.
  EXPECT_EQ(Evaluations(Second(1, 0)), 3u);
}

TEST_F(SolverTest, WarmStartsOnlyTheFirstListsWarmKinds) {
  const u32 pool = Pool();
  constexpr u32 kKinds = 11;
  std::vector<u32> bodies;
  for (u32 kind = 0; kind < kKinds; ++kind) {
    const u32 object = env.Alloc(272);
    const u32 body = pool + P::kBodies + sizeof(SolverBody) * kind;
    g.Write<u32>(body + offsetof(SolverBody, body), object);
    bodies.push_back(body);
    MakeRecord(First(kind), kind, 1.0f + static_cast<float>(kind), body, 0);
    MakeRecord(Second(kKinds, kind), kind, 1.0f, PreparedBody(), 0);
  }
  g.Write<u32>(pool + P::kFrontCount, kKinds);
  g.Write<u32>(pool + P::kBackCount, kKinds);
  FakeFunction& reset = env.FakeAt(AddressOf(guest::objects::routine::TwoEndedRecordPoolReset), "reset");
  SolveConstraintPool(g, pool, 0, 0);
  std::vector<u32> warmed;
  for (const Applied& a : applied_) {
    warmed.push_back(g.Read<u32>(a.record + offsetof(R, kind)));
    EXPECT_EQ(a.delta, 1.0f + static_cast<float>(g.Read<u32>(a.record + offsetof(R, kind))));
    EXPECT_LT(a.record, pool + kRowsEnd - sizeof(R) * kKinds);
  }
  EXPECT_EQ(warmed, (std::vector<u32>{0, 1, 7, 8}));
  // Every first-list body was prepared (the body load sets the byte).
  for (const u32 body : bodies) EXPECT_EQ(g.Read<u8>(body + offsetof(SolverBody, loaded)), 1);
  EXPECT_EQ(reset.calls().size(), 1u);
  EXPECT_EQ(TotalEvaluations(), 0u);
}

TEST_F(SolverTest, GroupModeSolvesActiveGroupsOnly) {
  const u32 pool = Pool();
  g.Write<u8>(pool + P::kIslandsEnabled, 1);
  g.Write<u32>(pool + P::kIslandCount, 3);
  const u32 a1 = Record(0, 2.0f), a2 = Record(1, 2.0f), b1 = Record(0, 2.0f);
  const u32 idle = Record(0, 2.0f), empty_b = Record(0, 2.0f);
  for (const u32 r : {a1, a2, b1, idle, empty_b}) g.Write<float>(r + offsetof(R, bias), 3.0f);
  Ring(Group(0) + offsetof(ConstraintIsland, front), {a1, a2});
  Ring(Group(0) + offsetof(ConstraintIsland, back), {b1});
  g.Write<u8>(Group(0) + offsetof(ConstraintIsland, live), 1);
  Ring(Group(1) + offsetof(ConstraintIsland, front), {idle});
  Ring(Group(2) + offsetof(ConstraintIsland, front), {});  // empty first ring: that phase ends at once
  Ring(Group(2) + offsetof(ConstraintIsland, back), {empty_b});
  g.Write<u8>(Group(2) + offsetof(ConstraintIsland, live), 1);
  FakeFunction& reset = env.FakeAt(AddressOf(guest::objects::routine::TwoEndedRecordPoolReset), "reset");
  SolveConstraintPool(g, pool, 2, 2);
  EXPECT_EQ(Evaluations(a1), 2u);
  EXPECT_EQ(Evaluations(a2), 2u);
  EXPECT_EQ(Evaluations(b1), 2u);
  EXPECT_EQ(Evaluations(empty_b), 2u);
  EXPECT_EQ(Evaluations(idle), 0u);
  // Warm start: first rings of active groups only.
  std::vector<u32> warmed;
  for (const Applied& a : applied_) {
    if (a.delta == 2.0f && warmed.size() < 2) warmed.push_back(a.record);
  }
  EXPECT_EQ(warmed, (std::vector<u32>{a1, a2}));
  EXPECT_EQ(Accumulated(idle), 2.0f);
  EXPECT_EQ(reset.calls().size(), 1u);
}

TEST_F(SolverTest, OversizedCountsAndBrokenRingsEnd) {
  const u32 pool = Pool();
  const u32 body = PreparedBody();
  for (u32 i = 0; i < P::kRowCapacity; ++i) MakeRecord(First(i), 0, 0.0f, body, 0);
  g.Write<u32>(pool + P::kFrontCount, 6000);
  g.Write<u32>(pool + P::kBackCount, 6000);
  env.FakeAt(AddressOf(guest::objects::routine::TwoEndedRecordPoolReset), "reset");
  SolveConstraintPool(g, pool, 1, 1);
  EXPECT_EQ(TotalEvaluations(), P::kRowCapacity);

  evaluations_.clear();
  const u32 r1 = Record(), r2 = Record(), r3 = Record(), s1 = Record(), s2 = Record();
  const u32 group = env.Alloc(16);
  // A ring whose second record's link is null.
  g.Write<u32>(group + 0, r1);
  g.Write<u32>(r1 + offsetof(R, previous), r2);
  g.Write<u32>(r2 + offsetof(R, previous), 0);
  EXPECT_EQ(SolveGroupRingA(g, group), 0);
  EXPECT_EQ(TotalEvaluations(), 2u);
  // A ring whose cycle misses its head: the walk ends after the pool's records.
  evaluations_.clear();
  g.Write<u32>(group + 4, s1);
  g.Write<u32>(s1 + offsetof(R, previous), s2);
  g.Write<u32>(s2 + offsetof(R, previous), r3);
  g.Write<u32>(r3 + offsetof(R, previous), s2);
  EXPECT_EQ(SolveGroupRingB(g, group), 0);
  EXPECT_EQ(TotalEvaluations(), P::kRowCapacity);
  // The group count is clamped to the 1,000 groups.
  evaluations_.clear();
  g.Write<u32>(pool + P::kFrontCount, 0);
  g.Write<u8>(pool + P::kIslandsEnabled, 1);
  g.Write<u32>(pool + P::kIslandCount, 5000);
  for (u32 i = 0; i < P::kIslandCapacity; ++i) {
    const u32 r = Record();
    Ring(Group(i) + offsetof(ConstraintIsland, front), {r});
    g.Write<u8>(Group(i) + offsetof(ConstraintIsland, live), 1);
  }
  SolveConstraintPool(g, pool, 1, 0);
  EXPECT_EQ(TotalEvaluations(), P::kIslandCapacity);
}

}  // namespace
}  // namespace corvale::guest::world::testing
