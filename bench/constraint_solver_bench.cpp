// The constraint solver against the same passes as plain host code (see
// kAbout).
//   build/default/bench/corvale_bench_constraint_solver [trials]
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/spare_code_addresses.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/contact_solving.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::world {
namespace {

using R = ConstraintRow;
using P = ConstraintPoolField;
constexpr u16 kNoClamp = static_cast<u16>(ConstraintTag::kNone);
// The second list is placed back from this end of the row array, while the first grows from its
// start.
constexpr u32 kRowsEnd = P::kRows + sizeof(R) * P::kRowCapacity;

constexpr u32 kBodies = 2000, kFirst = 4000, kSecond = 1000;

constexpr char kAbout[] =
    "The constraint solver over a work pool of 5,000 records (4,000 in the first list, 1,000 in the second)\n"
    "joining 2,000 point bodies, with trivial evaluate and apply callbacks bound as host functions at spare\n"
    "guest addresses, against the same passes written as plain host code over host-order floats, each record\n"
    "calling the same two callbacks as host functions through its own pointers.\n"
    "Goal: at most 4 times the host passes.";
constexpr s32 kPasses = 4;
// Run also writes these two into the title data, so the guest solver and HostSolve test against
// the same values.
constexpr float kEpsilon = 1e-7f, kLimit = 1e6f;
constexpr u32 kBodyArea = P::kBodies, kBodyCount = P::kBodyCount, kObjectState = 128, kObjectFlags = 248;

// evaluate(a, b, leverA, leverB, out): out = (xB - xA, 0, 0, 0).
void Evaluate(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  // Integer arguments start at r3, so the fifth one, out, is in r7.
  const u32 out = ctx.r7.u32;
  g.Write<float>(out, g.Read<float>(ctx.r4.u32) - g.Read<float>(ctx.r3.u32));
  g.Write<float>(out + 4, 0.0f);
  g.Write<float>(out + 8, 0.0f);
  g.Write<float>(out + 12, 0.0f);
}
// apply(a, b, record, delta): moves both bodies half the delta apart.
void Apply(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  // Floating-point registers hold doubles; narrowing to float before halving gives the same
  // arithmetic as HostApplyHalves.
  const float half = static_cast<float>(ctx.f[1]) * 0.5f;
  g.Write<float>(ctx.r3.u32, g.Read<float>(ctx.r3.u32) - half);
  g.Write<float>(ctx.r4.u32, g.Read<float>(ctx.r4.u32) + half);
}

struct HostSolve;
struct HostRecord;
// The records' callbacks, called through each record's pointers as the guest
// solver calls its records' callback addresses.
using HostEvaluate = void (*)(const HostSolve&, const HostRecord&, float* out);
using HostApply = void (*)(HostSolve&, const HostRecord&, float delta);

struct HostRecord {
  u32 a, b, kind;
  float target, gain, acc;
  HostEvaluate evaluate;
  HostApply apply;
};

// object_x holds the positions that last from one solve to the next, and body_x the working copies
// that the callbacks read and change. prepared tells which bodies have been copied in.
struct HostSolve {
  std::vector<float> object_x, body_x;
  std::vector<bool> prepared;
  std::vector<HostRecord> records;  // first list, then second list

  static float Dot3(const float* v, const float* axis) {
    const float p0 = v[0] * axis[0], p1 = v[1] * axis[1], p2 = v[2] * axis[2];
    // The order of the additions is fixed because float sums depend on it, and Run compares the
    // results bit for bit.
    return (p0 + p1) + p2;
  }
  // Moves one record towards its target and returns whether the bodies were changed. With target
  // 2, bodies 1 apart, gain 0.5 and 0.25 stored, the error is 1, the new value 0.75 and the delta
  // 0.5, which leaves the bodies 1.5 apart.
  bool Step(HostRecord& r) {
    static constexpr float kAxis[3] = {1.0f, 0.0f, 0.0f};
    const float old = r.acc;
    float velocity[4];
    r.evaluate(*this, r, velocity);
    const float e = r.target - Dot3(velocity, kAxis);
    // Done in double with a single rounding at the addition, then narrowed. A plain float
    // expression could differ in the last bit and fail the comparison in Run.
    const float value = static_cast<float>(qel::FusedMultiplyAdd(double{e}, double{r.gain}, double{old}));
    r.acc = value;
    const float delta = value - old;
    // Only the stored value is reset; delta was taken before this and is still applied below.
    if (std::fabs(value) > kLimit) r.acc = 0.0f;
    // Written as a negated comparison so that a NaN delta also counts as no change. By now acc has
    // its new value, even if the step is too small to apply.
    if (!(std::fabs(delta) > kEpsilon)) return false;
    r.apply(*this, r, delta);
    return true;
  }
  __attribute__((noinline)) void Solve() {
    for (u32 i = 0; i < kFirst; ++i) {
      HostRecord& r = records[i];
      for (const u32 body : {r.a, r.b}) {
        // A body is copied in once only. An earlier record may already have moved it through
        // apply, and a second copy would undo that move.
        if (!prepared[body]) {
          body_x[body] = object_x[body];
          prepared[body] = true;
        }
      }
      // Records of these four kinds apply their stored value before the first pass; kinds 2 and 3
      // in Run's mix don't. Both bodies must be copied in by then, as apply changes body_x.
      if (r.kind == 0 || r.kind == 1 || r.kind == 7 || r.kind == 8) {
        if (std::fabs(r.acc) > kEpsilon) r.apply(*this, r, r.acc);
      }
    }
    for (s32 pass = 0; pass < kPasses; ++pass) {
      bool changed = false;
      // The |= operator doesn't short-circuit, so each record is stepped even after one has
      // reported a change.
      for (u32 i = 0; i < kFirst; ++i) changed |= Step(records[i]);
      if (!changed) break;
    }
    // Starts when the first list has finished, so these records work on the positions it left.
    for (s32 pass = 0; pass < kPasses; ++pass) {
      bool changed = false;
      for (u32 i = kFirst; i < kFirst + kSecond; ++i) changed |= Step(records[i]);
      if (!changed) break;
    }
    // The end of the solve writes every bound body back.
    for (u32 b = 0; b < kBodies; ++b) {
      // Also puts the working state back to what Run set up, zeros and no body prepared, so that
      // the next solve copies the bodies in afresh.
      object_x[b] = body_x[b];
      prepared[b] = false;
      body_x[b] = 0.0f;
    }
  }
};

// The host callbacks: the same evaluate and apply as the guest's.
[[gnu::noinline]] void HostEvaluateDistance(const HostSolve& s, const HostRecord& r, float* out) {
  out[0] = s.body_x[r.b] - s.body_x[r.a];
  out[1] = out[2] = out[3] = 0.0f;
}
[[gnu::noinline]] void HostApplyHalves(HostSolve& s, const HostRecord& r, float delta) {
  const float half = delta * 0.5f;
  s.body_x[r.a] = s.body_x[r.a] - half;
  s.body_x[r.b] = s.body_x[r.b] + half;
}

int Run(int trials) {
  const auto [kEvaluate, kApply] = bench::SpareCodeAddresses<2>();
  const BindingRecord extra[] = {
      {kEvaluate, BindingKind::kBody, {}, 0, 0, Evaluate, "Evaluate", "evaluate", __FILE__, nullptr, nullptr},
      {kApply, BindingKind::kBody, {}, 0, 0, Apply, "Apply", "apply", __FILE__, nullptr, nullptr},
  };
  guest::testing::GuestEnvironment env(extra);
  Guest& g = env.g();
  math::testing::PutMathTitleData(env);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kMathConstTolerance, kEpsilon);
  env.PutTitle<float>(guest::core::title::kFlatDamping, kLimit);

  std::mt19937 rng(105);
  std::uniform_real_distribution<float> position(-50.0f, 50.0f), start_value(-0.5f, 0.5f);
  // The upper bound is inclusive, so a is at most 1998 and its partner a + 1 at most 1999, the
  // last body. The two ends are therefore always different bodies.
  std::uniform_int_distribution<u32> body_of(0, kBodies - 2);

  const u32 pool = env.Alloc(sizeof(objects::physics::TwoEndedRecordPool));
  const u32 objects = env.Alloc(272 * kBodies);
  const u32 cells = env.Alloc(4 * (kFirst + kSecond));
  HostSolve host;
  host.object_x.resize(kBodies);
  host.body_x.assign(kBodies, 0.0f);
  host.prepared.assign(kBodies, false);
  for (u32 b = 0; b < kBodies; ++b) {
    host.object_x[b] = position(rng);
    g.Write<float>(objects + 272 * b + kObjectState, host.object_x[b]);
    g.Write<u32>(objects + 272 * b + kObjectFlags, 0x2);
  }
  auto body_record = [&](u32 b) { return pool + kBodyArea + sizeof(SolverBody) * b; };
  auto record_at = [&](u32 i) {
    // The second list fills the end of the row array in the same order as on the host: record 4000
    // sits 1,000 rows before the end and record 4999 in the last row.
    return i < kFirst ? pool + P::kRows + sizeof(R) * i : pool + kRowsEnd - sizeof(R) * (kFirst + kSecond - i);
  };
  for (u32 i = 0; i < kFirst + kSecond; ++i) {
    const u32 a = body_of(rng);
    constexpr u32 kKinds[] = {0, 1, 2, 3, 7, 8};
    HostRecord r{a,    a + 1, kKinds[i % 6], 1.0f + static_cast<float>(i % 3), 0.5f, start_value(rng),
                 &HostEvaluateDistance, &HostApplyHalves};
    host.records.push_back(r);
    const u32 at = record_at(i);
    g.Write<u32>(at + offsetof(R, kind), r.kind);
    g.Write<u32>(at + offsetof(R, velocity_callback), kEvaluate);
    g.Write<u32>(at + offsetof(R, impulse_callback), kApply);
    // The accumulated value lives in a cell outside the pool, one for each record, which is where
    // reset writes the start value.
    g.Write<u32>(at + offsetof(R, result), cells + 4 * i);
    g.Write<u16>(at + offsetof(R, tag), kNoClamp);
    g.Write<u32>(at + offsetof(R, body_a), body_record(r.a));
    g.Write<u32>(at + offsetof(R, body_b), body_record(r.b));
    g.Write<float>(at + offsetof(R, bias), r.target);
    g.Write<float>(at + offsetof(R, mass), r.gain);
    g.Write<float>(at + offsetof(R, direction), 1.0f);
  }
  g.Write<u32>(pool + P::kFrontCount, kFirst);
  g.Write<u32>(pool + P::kBackCount, kSecond);

  // Each round of either side starts from the same accumulated values, and
  // the guest's bodies are bound to their objects again (the end of a solve
  // empties the body array): a set-up step for both sides, timed apart and
  // taken out of both.
  std::vector<float> start_acc;
  // Must be copied before the first solve, since Step overwrites acc.
  for (const HostRecord& r : host.records) start_acc.push_back(r.acc);
  auto reset = [&] {
    for (u32 i = 0; i < kFirst + kSecond; ++i) {
      g.Write<float>(cells + 4 * i, start_acc[i]);
      host.records[i].acc = start_acc[i];
    }
    for (u32 b = 0; b < kBodies; ++b) g.Write<u32>(body_record(b) + offsetof(SolverBody, body), objects + 272 * b);
    g.Write<u32>(pool + kBodyCount, kBodies);
  };
  // Calls the solver directly with the pass limit given twice, just as Solve uses kPasses for each
  // of its two lists.
  auto guest_round = [&] { SolveConstraintPool(g, pool, kPasses, kPasses); };
  auto host_round = [&] { host.Solve(); };
  // One round of each from the same start must agree bit for bit.
  reset();
  guest_round();
  host_round();
  for (u32 b = 0; b < kBodies; ++b) {
    const float guest_x = g.Read<float>(objects + 272 * b + kObjectState);
    // Compares bits, so 0 and -0 count as different. The check has to come before RoundsLasting
    // below, which runs host rounds alone and so moves the host's positions on without the
    // guest's.
    if (std::memcmp(&guest_x, &host.object_x[b], 4) != 0) {
      std::fprintf(stderr, "the solvers disagree at body %u: %.9g against %.9g\n", b, guest_x, host.object_x[b]);
      return bench::kRunFailed;
    }
  }
  const int rounds = bench::RoundsLasting([&] {
    reset();
    host_round();
  });
  const auto r = bench::MedianRatioAfterSetup(reset, guest_round, host_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("constraint solver, %u + %u records over %u bodies: %12.0f ns per solve\n", kFirst, kSecond, kBodies,
              r.a_ns);
  std::printf("host passes over host-order floats:              %12.0f ns per solve\n", r.b_ns);
  // The 4.0 repeats the goal stated in kAbout; the two must be changed together.
  return bench::Report("guest solver / host passes", r, bench::AtMost(4.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::world

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::world::kAbout, 101, corvale::guest::world::Run);
}
