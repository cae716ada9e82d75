// The row builders: the point, angular, spin and limit rows of joints, and the
// normal, penetration, linear, surface-velocity and friction rows of contacts.
// Each prepares the lever arms and masses, forms the row's responses and
// effective mass and creates its rows with BindKindCallbacks; a row that
// cannot be made is missing and the builder goes on.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

namespace {

using F = ConstraintPoolField;
using objects::physics::RigidBody;
namespace core_title = guest::core::title;

// The vectors a builder works with, after the slots of its calls' stacked
// arguments.
enum Slot : u32 { kLeverA, kLeverB, kInertiaA, kInertiaB, kLinA, kLinB, kAngA, kAngB, kZero, kVelocity, kBasis,
                  kBasisEnd = kBasis + 3, kTangent1, kTangent2, kMasses, kSlotCount };
constexpr u32 kArgumentBytes = (StackArgumentFrameLocals(16) + 15) & ~15u;

// a x b as the rows write it, E(a) D(b) - D(a) E(b): the library's product
// with its operands exchanged.
Vec128 X(const VectorFloatStretch& run, const math::CrossProduct& cross, Vec128 a, Vec128 b) {
  return cross(run, b, a);
}

enum : u32 { kTagNone = 0xFFFF, kTagSymmetric = 0xFFFE, kTagUpper = 0xFFFD, kTagLower = 0xFFFC, kTagAbove = 0xFFFB,
             kTagBelow = 0xFFFA };

class RowBuilder {
 public:
  RowBuilder(Guest& g, u32 pool, u32 a, u32 b)
      : g(g), frame_(g, kArgumentBytes + 16 * kSlotCount), pool(pool), a(a), b(b),
        zero(Z()), one(g.Read<float>(core_title::kFloatOne)) {
    std::memset(g.Host(At(kZero)), 0, 16);
  }
  u32 At(u32 slot) const { return frame_.Locals() + kArgumentBytes + 16 * slot; }
  float Z() const { return g.Read<float>(core_title::kFloatZero); }
  float MassA() const { return g.Read<float>(At(kMasses)); }
  float MassB() const { return g.Read<float>(At(kMasses) + 4); }
  Vec128 V(u32 slot) { return math::Load(g, At(slot)); }
  float Eff(float d) const { return d == zero ? zero : one / d; }

  // Lever arms, inverse inertias and inverse masses of the two bodies.
  void Prepare(u32 p, u32 q, u32 flags) {
    WriteStackArgument(g, frame_, 8, At(kMasses));
    WriteStackArgument(g, frame_, 9, At(kMasses) + 4);
    WriteStackArgument(g, frame_, 10, flags & 0xFFFF);
    g.Call(routine::ComputeLeverArmsAndMasses, a, b, p, q, At(kLeverA), At(kLeverB), At(kInertiaA), At(kInertiaB));
  }
  // The four responses along a direction through the lever arms.
  void Jacobian(u32 n) {
    auto& ctx = g.ctx;
    // The masses are widened in the mode in force (the lever arms leave the
    // vector mode), in the scalar mode only where one is a denormal, which
    // the flushing mode would widen to zero.
    float mass_a = MassA(), mass_b = MassB();
    EnterScalarModeToCompare(ctx, mass_a, mass_b);
    ctx.f[1] = mass_a;
    ctx.f[2] = mass_b;
    WriteStackArgument(g, frame_, 10, At(kLinB));
    WriteStackArgument(g, frame_, 11, At(kAngA));
    WriteStackArgument(g, frame_, 12, At(kAngB));
    g.CallAt<void>(AddressOf(objects::routine::BuildContactDirections), n, At(kLeverA), At(kLeverB), 0u, 0u,
                   At(kInertiaA), At(kInertiaB), At(kLinA));
  }
  // Linear responses only: the inverse masses times the direction.
  void Linear(u32 n) {
    const VectorFloatStretch run(g.ctx);
    const Vec128 d = math::Load(g, n);
    math::Store(g, At(kLinA), run.Multiply(math::Splat(MassA()), d));
    math::Store(g, At(kLinB), run.Multiply(math::Splat(MassB()), d));
    math::Scalar(g);
  }
  // Angular responses about an axis: the inverse inertias times the axis.
  // Left in the vector mode (scalar work after it enters the scalar mode).
  void AngularVector(const VectorFloatStretch& run, u32 axis) {
    const Vec128 d = math::Load(g, axis);
    math::Store(g, At(kAngA), run.Multiply(V(kInertiaA), d));
    math::Store(g, At(kAngB), run.Multiply(V(kInertiaB), d));
  }
  void AngularVector(u32 axis) { AngularVector(VectorFloatStretch(g.ctx), axis); }
  void Angular(u32 axis) {
    AngularVector(axis);
    math::Scalar(g);
  }
  // n . ((I (r x n)) x r) for one body, as the vector unit's dot product
  // (every lane). Both bodies' terms are formed before either is taken to
  // the scalar side, so the float mode changes once.
  Vec128 RotationalTerm(const VectorFloatStretch& run, const math::CrossProduct& cross, Vec128 n, u32 inertia,
                        u32 lever) {
    const Vec128 r = V(lever);
    return run.DotProduct3(n, X(run, cross, run.Multiply(V(inertia), X(run, cross, r, n)), r));
  }
  // A denominator's vector work (its two bodies' terms, every lane) apart from
  // its scalar sum, so that a builder can run it beside other vector work and
  // enter the scalar mode once for all of them.
  struct Terms {
    Vec128 a, b;
  };
  Terms RotationalTerms(const VectorFloatStretch& run, u32 direction) {
    const math::CrossProduct cross(g);
    const Vec128 n = math::Load(g, direction);
    return {RotationalTerm(run, cross, n, kInertiaA, kLeverA), RotationalTerm(run, cross, n, kInertiaB, kLeverB)};
  }
  Terms RotationalTerms(u32 direction) { return RotationalTerms(VectorFloatStretch(g.ctx), direction); }
  float PointDenominator(const Terms& t) {
    const float ea = math::Element(g, t.a, 0), eb = math::Element(g, t.b, 0);
    float d = MassA() + MassB();
    d = d + ea;
    return d + eb;
  }
  // The same sum and its effective mass in the mode in force, with the
  // scalar mode's answers, for a builder whose next float work is the
  // direction routine's vector work.
  float PointDenominatorInEitherMode(const Terms& t) {
    const auto add = [](float x, float y) { return x + y; };
    const float d = ScalarStep(g.ctx, add, MassA(), MassB());
    return ScalarStep(g.ctx, add, ScalarStep(g.ctx, add, d, FloatElement(t.a, 0)), FloatElement(t.b, 0));
  }
  // `d` is a step's result: while flushing it is no denormal, and a zero
  // result left the scalar mode in force, so comparing it with the zero
  // constant (a denormal one compares as zero while flushing) needs no switch.
  float EffInEitherMode(float d) {
    return d == zero ? zero : ScalarStep(g.ctx, [](float x, float y) { return x / y; }, one, d);
  }
  float PointDenominator(u32 direction, bool rotation = true) {
    if (!rotation) return MassA() + MassB();
    return PointDenominator(RotationalTerms(direction));
  }
  // x . (I x) for each body, as the vector unit's dot product.
  Terms AxisTerms(const VectorFloatStretch& run, u32 axis) {
    const Vec128 x = math::Load(g, axis);
    return {run.DotProduct3(x, run.Multiply(V(kInertiaA), x)), run.DotProduct3(x, run.Multiply(V(kInertiaB), x))};
  }
  Terms AxisTerms(u32 axis) { return AxisTerms(VectorFloatStretch(g.ctx), axis); }
  float AxisDenominator(const Terms& t) { return std::fabs(math::Element(g, t.a, 0)) + std::fabs(math::Element(g, t.b, 0)); }
  float AxisDenominatorInEitherMode(const Terms& t) {
    return ScalarStep(g.ctx, [](float x, float y) { return x + y; }, std::fabs(FloatElement(t.a, 0)),
                      std::fabs(FloatElement(t.b, 0)));
  }
  float AxisDenominator(u32 axis) { return AxisDenominator(AxisTerms(axis)); }
  // v + w x r of a body at the lever arm (zero for a missing body).
  Vec128 PointVelocity(const VectorFloatStretch& run, const math::CrossProduct& cross, u32 body, u32 lever) {
    return run.Add(math::Load(g, body + offsetof(RigidBody, velocity)),
                   X(run, cross, math::Load(g, body + offsetof(RigidBody, angular_velocity)), V(lever)));
  }
  Vec128 RelativeVelocity(const VectorFloatStretch& run) {
    const math::CrossProduct cross(g);
    Vec128 v = PointVelocity(run, cross, a, kLeverA);
    if (b != 0) v = run.Subtract(v, PointVelocity(run, cross, b, kLeverB));
    return v;
  }
  // a . (wA - wB), B's term absent without B.
  float Spin(u32 axis) {
    Vec128 w = math::Load(g, a + offsetof(RigidBody, angular_velocity));
    if (b != 0) w = math::Sub(g, w, math::Load(g, b + offsetof(RigidBody, angular_velocity)));
    return math::Dot3(g, math::Load(g, axis), w);
  }
  struct Responses {
    u32 lin_a, lin_b, ang_a, ang_b, lever_a, lever_b;
  };
  Responses Full() const { return {At(kLinA), At(kLinB), At(kAngA), At(kAngB), At(kLeverA), At(kLeverB)}; }
  Responses LinearOnly() const { return {At(kLinA), At(kLinB), At(kZero), At(kZero), At(kLeverA), At(kLeverB)}; }
  Responses AngularOnly() const { return {At(kZero), At(kZero), At(kAngA), At(kAngB), At(kLeverA), At(kLeverB)}; }
  Responses None() const { return {At(kZero), At(kZero), At(kZero), At(kZero), At(kZero), At(kZero)}; }

  u32 Bind(u32 kind, u32 direction, float bias, float mass, float limit, u32 result, u32 run, u32 tag,
           const Responses& r) {
    WriteStackArgument(g, frame_, 8, kind);
    WriteStackArgument(g, frame_, 9, a);
    WriteStackArgument(g, frame_, 10, b);
    const u32 vectors[6] = {r.lin_a, r.lin_b, r.ang_a, r.ang_b, r.lever_a, r.lever_b};
    for (u32 i = 0; i < 6; ++i) WriteStackArgument(g, frame_, 11 + i, vectors[i]);
    // Widened in the mode in force, in the scalar mode only where one is a
    // denormal, which the flushing mode would widen to zero (a step's result
    // is none while flushing; an argument of the builder may be).
    EnterScalarModeToCompare(g.ctx, bias, mass, limit);
    g.ctx.f[1] = bias;
    g.ctx.f[2] = mass;
    g.ctx.f[3] = limit;
    return g.CallAt<u32>(AddressOf(routine::BindKindCallbacks), pool, direction, 0u, 0u, 0u, result, run,
                         tag & 0xFFFF);
  }
  float JointFactor() const { return g.Read<float>(pool + F::kJointCorrection); }
  float PenetrationFactor() const { return g.Read<float>(pool + F::kPenetrationCorrection); }

  Guest& g;

 private:
  GuestFrame frame_;

 public:
  const u32 pool, a, b;
  const float zero, one;
};

// The f32 G that the kind entry table's owner holds.
float EntryTableFactor(Guest& g) {
  return g.Read<float>(g.Read<u32>(core_title::kGlobalContext) + 0x18);
}

float Epsilon(Guest& g) { return g.Read<float>(core_title::kFloatEpsilon); }

}  // namespace

// ---- Joint rows ------------------------------------------------------------------

namespace {
// The angular builders' registers: pool, A, B, axis, P, Q and f1 to f3.
using AngularBuilder = u32 (*)(Guest&, u32, u32, u32, u32, u32, u32, float, float, float);
template <AngularBuilder Body>
void AngularEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  ctx.r3.u64 = Body(g, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32, ctx.r8.u32,
                    static_cast<float>(ctx.f[1]), static_cast<float>(ctx.f[2]), static_cast<float>(ctx.f[3]));
}
}  // namespace

u32 BuildPointRows(Guest& g, u32 pool, u32 a, u32 b, u32 p, u32 q, u32 n, u32 result, float dt) {
  const u32 flags = ReadStackArgument(g, 8) & 0xFFFF, with_rotation = ReadStackArgument(g, 9) & 0xFF;
  RowBuilder r(g, pool, a, b);
  r.Prepare(p, q, flags);
  r.Jacobian(n);
  const float m0 = r.Eff(r.PointDenominator(n));
  const u32 first = r.Bind(0, n, r.zero, m0, r.zero, result, 0, kTagNone, r.Full());
  const float e = math::Dot3(g, math::Load(g, n), math::Sub(g, math::Load(g, q), math::Load(g, p)));
  const float bias = (r.JointFactor() / dt) * e;
  if (with_rotation != 0) {
    r.Bind(2, n, bias, m0, r.zero, 0, 0, kTagNone, r.Full());
  } else {
    r.Bind(3, n, bias, r.Eff(r.PointDenominator(n, false)), r.zero, 0, 0, kTagNone, r.LinearOnly());
  }
  return first;
}
void BuildPointRowsEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  ctx.r3.u64 = BuildPointRows(g, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32, ctx.r8.u32,
                              ctx.r10.u32, static_cast<float>(ctx.f[1]));
}
GUEST_FUNCTION(0x820C7788, BuildPointRowsEntry);

u32 BuildAngularRow(Guest& g, u32 pool, u32 a, u32 b, u32 axis, u32 p, u32 q, float bias, float f, float factor_g) {
  const u32 tag = ReadStackArgument(g, 8), result = ReadStackArgument(g, 10), flags = ReadStackArgument(g, 11);
  RowBuilder r(g, pool, a, b);
  r.Prepare(p, q, flags);
  r.Angular(axis);
  const float m = r.Eff(r.AxisDenominator(axis));
  return r.Bind(1, axis, bias, m, f * factor_g, result, 0, tag, r.AngularOnly());
}
GUEST_FUNCTION(0x820C7D58, AngularEntry<BuildAngularRow>);

u32 BuildAngularSpinRow(Guest& g, u32 pool, u32 a, u32 b, u32 axis, u32 p, u32 q, float bias, float f,
                        float factor_g) {
  const u32 result = ReadStackArgument(g, 9), flags = ReadStackArgument(g, 10);
  RowBuilder r(g, pool, a, b);
  r.Prepare(p, q, flags);
  r.Angular(axis);
  const float m = r.Eff(r.AxisDenominator(axis));
  const u32 tag = r.Spin(axis) > r.zero ? kTagLower : kTagUpper;
  return r.Bind(1, axis, bias, m, f * factor_g, result, 0, tag, r.AngularOnly());
}
GUEST_FUNCTION(0x820C7ED0, AngularEntry<BuildAngularSpinRow>);

u32 BuildAngularLimitRows(Guest& g, u32 pool, u32 a, u32 b, u32 axis, u32 p, u32 q, float x, float s, float t) {
  const u32 result = ReadStackArgument(g, 9), flags = ReadStackArgument(g, 10);
  RowBuilder r(g, pool, a, b);
  r.Prepare(p, q, flags);
  r.Angular(axis);
  const float m = r.Eff(r.AxisDenominator(axis));
  const float z = r.zero, k = r.one;
  float b0 = z;
  if (!(s >= k)) {
    const float v = r.Spin(axis) * (k - s);
    if (x > z) {
      b0 = v > z ? z : v;
    } else {
      b0 = v > z ? v : z;
    }
  }
  const u32 tag = x > z ? kTagAbove : kTagBelow;
  r.Bind(1, axis, b0, m, z, result, 0, tag, r.AngularOnly());
  float e;
  if (x > z) {
    e = x - k >= 0.0f ? x - k : z;
  } else {
    e = x + k <= z ? x + k : z;
  }
  const float b1 = g.Read<float>(guest::math::title::kMathConstAngleFactor) * (s * (r.JointFactor() * (e / t)));
  return r.Bind(4, axis, b1, m, z, 0, 0, tag, r.AngularOnly());
}
GUEST_FUNCTION(0x820C7AB8, AngularEntry<BuildAngularLimitRows>);

// ---- Contact rows ----------------------------------------------------------------

u32 BuildContactNormalRow(Guest& g, u32 pool, u32 a, u32 b, u32 material, u32 n, u32 p, u32 q, float limit) {
  const u32 result = ReadStackArgument(g, 8), flags = ReadStackArgument(g, 9) & 0xFFFF,
            linear_only = ReadStackArgument(g, 11) & 0xFF;
  RowBuilder r(g, pool, a, b);
  r.Prepare(p, q, flags);
  if (linear_only != 0) {
    r.Linear(n);
    std::memset(g.Host(r.At(kLeverA)), 0, 32);
    const VectorFloatStretch run(g.ctx);
    const float vn = math::Element(g, run.DotProduct3(math::Load(g, n), r.RelativeVelocity(run)), 0);
    float bias = -(vn * g.Read<float>(material + 0x20));
    const float threshold = g.Read<float>(title::kBounceThreshold) * EntryTableFactor(g);
    if (threshold > bias) bias = r.zero;
    const float m = r.Eff(r.PointDenominator(n, false));
    return r.Bind(0, n, bias, m, limit, result, 0, kTagUpper, r.LinearOnly());
  }
  // The relative velocity along n and the denominator's terms are one run of
  // vector work (neither reads the responses that the direction routine
  // writes), then the scalar work, then the responses. The scalar steps run
  // in the mode that work left, with the scalar mode's answers, so that the
  // direction routine's vector work finds its mode in force.
  const VectorFloatStretch run(g.ctx);
  const Vec128 along = run.DotProduct3(math::Load(g, n), r.RelativeVelocity(run));
  const RowBuilder::Terms terms = r.RotationalTerms(run, n);
  const auto multiply = [](float x, float y) { return x * y; };
  float bias = -ScalarStep(g.ctx, multiply, FloatElement(along, 0), g.Read<float>(material + 0x20));
  const float threshold = ScalarStep(g.ctx, multiply, g.Read<float>(title::kBounceThreshold), EntryTableFactor(g));
  // Both are steps' results, never denormals while flushing.
  if (threshold > bias) bias = r.zero;
  const float m = r.EffInEitherMode(r.PointDenominatorInEitherMode(terms));
  r.Jacobian(n);
  return r.Bind(0, n, bias, m, limit, result, 0, kTagUpper, r.Full());
}
// The contact builders may be entered with the vector mode in force (the
// builders leave it so); their float arguments are narrowed with the scalar
// mode's bits.
void BuildContactNormalRowEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const auto [limit] = NarrowToSingles(ctx, ctx.f[2]);
  ctx.r3.u64 = BuildContactNormalRow(g, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32, ctx.r8.u32,
                                     ctx.r9.u32, limit);
}
GUEST_FUNCTION(0x820C8440, BuildContactNormalRowEntry);

u32 BuildPenetrationRow(Guest& g, u32 pool, u32 a, u32 b, u32 n, u32 p, u32 q, float t, float d) {
  const u32 flags = ReadStackArgument(g, 8) & 0xFFFF;
  RowBuilder r(g, pool, a, b);
  r.Prepare(p, q, flags);
  r.Linear(n);
  const float s = r.MassA() + r.MassB();
  const float m = r.Eff(s);
  const float u = r.one / t;
  float limit = (g.Read<float>(core_title::kJointShort) * u) / s;
  if (b == 0) limit = limit * g.Read<float>(core_title::kFloatTwo);
  float depth = d - g.Read<float>(effects::title::kMarkerHalfSize);
  if (!(depth >= 0.0f)) depth = r.zero;
  const float bias = r.PenetrationFactor() * (u * depth);
  return r.Bind(6, n, bias, m, limit, 0, 0, kTagUpper, r.LinearOnly());
}
GUEST_FUNCTION(0x820C8750, BuildPenetrationRow);

u32 BuildLinearRow(Guest& g, u32 pool, u32 a, u32 b, u32 object, u32 n, u32 p, u32 q, u32 result, float t) {
  if (t < Epsilon(g)) return 0;
  const u32 flags = ReadStackArgument(g, 8) & 0xFFFF, run = ReadStackArgument(g, 10), tag = ReadStackArgument(g, 11);
  RowBuilder r(g, pool, a, b);
  r.Prepare(p, q, flags);
  r.Linear(n);
  const float m = r.Eff(r.PointDenominator(n, false));
  const float limit = object != 0 ? g.Read<float>(object + 0x28) / t : t;
  RowBuilder::Responses linear = r.None();
  linear.lin_a = r.At(kLinA);
  linear.lin_b = r.At(kLinB);
  return r.Bind(0, n, r.zero, m, limit, result, run, tag, linear);
}
void BuildLinearRowEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  ctx.r3.u64 = BuildLinearRow(g, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32, ctx.r8.u32, ctx.r9.u32,
                              ctx.r10.u32, static_cast<float>(ctx.f[1]));
}
GUEST_FUNCTION(0x820C8E90, BuildLinearRowEntry);

// Without the full byte only body A's mass is asked (a body without an owning
// object counts as immovable, as in the lever-arm preparation).
u32 BuildSurfaceVelocityRow(Guest& g, u32 pool, u32 a, u32 b, u32 u, u32 p, u32 n, u32 full, float fa, float fb) {
  RowBuilder r(g, pool, a, b);
  const float gain = EntryTableFactor(g);
  if ((full & 0xFF) != 0) {
    r.Prepare(p, p, 0);
    r.Jacobian(n);
    const float m = r.Eff(r.PointDenominator(n));
    const float bias = math::Dot3(g, math::Load(g, n), math::Load(g, u));
    const float limit = ((gain / r.MassA()) * fa) * fb;
    return r.Bind(0, n, bias, m, limit, 0, 0, kTagSymmetric, r.Full());
  }
  ConstraintBodyMass(g, a, r.At(kMasses), r.At(kInertiaA));
  const float limit = ((gain / r.MassA()) * fa) * fb;
  const u32 row = r.Bind(9, n, r.zero, r.zero, limit, 0, 0, kTagUpper, r.None());
  if (row != 0) {
    const Vec128 normal = math::Load(g, n), along = math::Load(g, u);
    const Vec128 across = math::Sub(g, along, math::Mul(g, math::Splat(math::Dot3(g, normal, along)), normal));
    math::Store(g, row + offsetof(ConstraintRow, surface_velocity), across);
    math::Store(g, row + offsetof(ConstraintRow, surface_normal), normal);
    math::Store(g, row + offsetof(ConstraintRow, surface_point), math::Load(g, p));
    math::Scalar(g);
  }
  return row;
}
void BuildSurfaceVelocityRowEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  ctx.r3.u64 = BuildSurfaceVelocityRow(g, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32, ctx.r9.u32,
                                       ctx.r10.u32, static_cast<float>(ctx.f[1]), static_cast<float>(ctx.f[2]));
}
GUEST_FUNCTION(0x820C80D8, BuildSurfaceVelocityRowEntry);

u32 BuildFrictionRows(Guest& g, u32 pool, u32 a, u32 b, u32 material, u32 n, u32 p, u32 q, u32 results,
                      float twist) {
  const u32 flags = ReadStackArgument(g, 8) & 0xFFFF, run = ReadStackArgument(g, 10), tag = ReadStackArgument(g, 11);
  RowBuilder r(g, pool, a, b);
  r.Prepare(p, q, flags);
  const float eps = Epsilon(g), k = r.one;
  const Vec128 normal = math::Load(g, n), sign = math::Load(g, core_title::kSignMask);
  // The tangential part of the relative velocity is formed in the same run of
  // vector work, before the test that it is the one wanted.
  Vec128 vrel, vt_moving;
  {
    const VectorFloatStretch run(g.ctx);
    vrel = r.RelativeVelocity(run);
    vt_moving = run.Subtract(vrel, run.Multiply(math::Splat(FloatElement(run.DotProduct3(normal, vrel), 0)), normal));
  }
  // Whether any lane of the speed reaches the tolerance, compared where the
  // vector work left the mode (in the scalar mode only for a denormal lane),
  // so that the normalisations below go on in the vector mode.
  Vec128 size = _mm_andnot_si128(sign, vrel), floor = math::Load(g, objects::title::kDuplicateTolerance);
  EnterScalarModeToCompareLanes(g.ctx, size, floor);
  const bool moving = _mm_movemask_ps(_mm_cmpge_ps(_mm_castsi128_ps(size), _mm_castsi128_ps(floor))) != 0;
  Vec128 v = vrel;
  bool rest = false;
  if (!moving) {
    const VectorFloatStretch run(g.ctx);
    v = math::Load(g, a + offsetof(RigidBody, velocity));
    if (b != 0) v = run.Subtract(v, math::Load(g, b + offsetof(RigidBody, velocity)));
    rest = std::fabs(math::Element(g, run.DotProduct3(normal, v), 0)) <= eps;
  }
  const u32 t1 = r.At(kTangent1), t2 = r.At(kTangent2);
  // The axis row's and the tangent rows' denominator terms: vector work that
  // reads the tangents, the lever arms and the inertias only.
  RowBuilder::Terms axis, along[2];
  const auto terms = [&](const VectorFloatStretch& run) {
    r.AngularVector(run, n);
    axis = r.AxisTerms(run, n);
    along[0] = r.RotationalTerms(run, t1);
    along[1] = r.RotationalTerms(run, t2);
  };
  if (!rest) {
    // The dot product splatted as it stands: moving a lane does not depend on
    // the float mode, so the run of vector work goes on.
    Vec128 vt = vt_moving;
    if (!moving) {
      const VectorFloatStretch run(g.ctx);
      vt = run.Subtract(v, run.Multiply(math::Splat(FloatElement(run.DotProduct3(normal, v), 0)), normal));
    }
    // The normalisations through their declaration, leaving the vector mode
    // in force: the first length is compared below (with flushing on it is
    // never a denormal), the second is not used.
    math::Store(g, t1, math::Xor(vt, sign));
    const float length = g.CallLeavingMode(guest::math::routine::Vec3Normalize, t1);
    const math::CrossProduct cross(g);
    math::Store(g, t2, X(VectorFloatStretch(g.ctx), cross, normal, math::Load(g, t1)));
    g.CallLeavingMode(guest::math::routine::Vec3Normalize, t2);
    const VectorFloatStretch run(g.ctx);
    const Vec128 handed_dot = run.DotProduct3(normal, X(run, cross, math::Load(g, t1), math::Load(g, t2)));
    terms(run);
    // The tests in the mode the vector work left (the scalar mode only for a
    // denormal one), so that the axis row's steps and the first direction
    // routine's vector work go on in it. The answers are the scalar mode's:
    // the vector results hold no denormal while flushing, so the length and
    // the difference are zero or normal, which order against a denormal
    // tolerance as against zero.
    float one = k;
    EnterScalarModeToCompare(g.ctx, one);
    rest = length <= eps || std::fabs(FloatElement(handed_dot, 0) - one) > eps;
  }
  if (rest) {
    g.Call(guest::math::routine::FrameFromDirection, r.At(kBasis), n);
    std::memcpy(g.Host(t1), g.Host(r.At(kBasis)), 16);
    std::memcpy(g.Host(t2), g.Host(r.At(kBasis) + 32), 16);
    terms(VectorFloatStretch(g.ctx));
  }
  // The axis row's and the tangent rows' steps likewise, in the mode the
  // vector work and the direction routine leave; the binding widens their
  // floats (the zero constant and the bound may be denormals) with the
  // scalar mode's bits.
  const float bound = g.Read<float>(material + 0x24);
  const float axis_mass = r.EffInEitherMode(r.AxisDenominatorInEitherMode(axis));
  const float axis_limit = ScalarStep(g.ctx, [](float x, float y) { return x * y; }, bound, twist);
  u32 row = r.Bind(8, n, r.zero, axis_mass, axis_limit, results != 0 ? results + 8 : 0, run, tag, r.AngularOnly());
  const u32 tangents[2] = {t1, t2};
  for (u32 i = 0; i < 2; ++i) {
    r.Jacobian(tangents[i]);
    const float m = r.EffInEitherMode(r.PointDenominatorInEitherMode(along[i]));
    row = r.Bind(7, tangents[i], r.zero, m, bound, results != 0 ? results + 4 * i : 0, run, tag, r.Full());
  }
  return row;
}
void BuildFrictionRowsEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const auto [twist] = NarrowToSingles(ctx, ctx.f[1]);
  ctx.r3.u64 = BuildFrictionRows(g, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32, ctx.r8.u32,
                                 ctx.r9.u32, ctx.r10.u32, twist);
}
GUEST_FUNCTION(0x820C88E8, BuildFrictionRowsEntry);

}  // namespace corvale::guest::world
