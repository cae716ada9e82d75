// The constraint solver over the collision work pool: one relaxation step of
// a one-dimensional constraint record (with kind 9's distance axis), the warm
// start, and the passes over the pool's two lists or its groups' rings.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "guest/math/vector_unit.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/contact_solving.h"
#include "guest/world/routines.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::world {

namespace {

using R = ConstraintRow;
using P = ConstraintPoolField;
using Island = ConstraintIsland;
// Kind 9's rows form their direction from the measured vector on each step.
constexpr u32 kDistanceKind = static_cast<u32>(ConstraintRowKind::kSolverCompleted);
// The tag that clamps nothing.
constexpr u16 kNoClamp = static_cast<u16>(ConstraintTag::kNone);
// The end of the row area: the back rows run down from it.
constexpr u32 kRowsEnd = P::kRows + sizeof(ConstraintRow) * P::kRowCapacity;

float F(Guest& g, u32 address) { return g.Read<float>(address); }
float Single(double value) { return static_cast<float>(value); }

// a x b with the library's cross product, which gives X(a, b) = b x a.
Vec128 Cross(const math::CrossProduct& cross, Vec128 a, Vec128 b) { return cross(b, a); }

// A constraint record's fields. Where a whole record area is known to lie
// below the end of the guest space (a pool's lists, checked once per pass),
// the fields are read through one host pointer; elsewhere each field's
// address is the record's plus the offset, wrapping as the guest's does.
struct GuestRecord {
  Guest& g;
  u32 address;
  const u8* Field(u32 offset) const { return g.Host(address + offset); }
};
struct HostRecord {
  const u8* host;
  u32 address;
  const u8* Field(u32 offset) const { return host + offset; }
};
template <class T, class Record>
T ReadField(const Record& r, u32 offset) {
  T value;
  std::memcpy(&value, r.Field(offset), sizeof(T));
  return ByteSwap(value);
}

// The vector unit's three-lane dot product of two vectors in guest memory,
// (0 + p2) + (p1 + p0) with each product rounded. The vector unit flushes
// subnormal inputs and results (tiny before rounding) to zero. When every
// input is 0 or at least 2^-51 in magnitude, every product is 0 or at least
// 2^-102, so every sum is 0 or a multiple of 2^-125: nothing comes near the
// subnormal range and the same arithmetic without the flush, in the scalar
// mode the caller is in, gives the same bits. Otherwise the vector unit
// computes it.
//
// Three floats, element e in host lane 3 - e as the vector unit holds them
// (lane 0 zero). Read word by word: the callbacks may have just written them
// one by one, and a wider read would wait for those writes to reach the
// cache.
[[gnu::always_inline]] inline __m128 Floats(const u8* e0, const u8* e1, const u8* e2) {
  auto word = [](const u8* at) {
    s32 w;
    std::memcpy(&w, at, 4);
    return w;
  };
  __m128i words = _mm_cvtsi32_si128(word(e0));
  words = _mm_insert_epi32(words, word(e1), 1);
  words = _mm_insert_epi32(words, word(e2), 2);
  const __m128i reverse = _mm_load_si128(reinterpret_cast<const __m128i*>(kVectorByteReverse.data()));
  return _mm_castsi128_ps(_mm_shuffle_epi8(words, reverse));
}
// Whether a lane of either holds a value that is not 0 and at most 2^-51 in
// magnitude. The bits shifted left by one (dropping the sign) are 2 to
// 2 bits(2^-51) for those values and 0 for zeros; moved down by 2^31 + 2
// they are the only ones at or below INT_MIN + 2 bits(2^-51) - 2, zeros
// included as INT_MAX - 1.
[[gnu::always_inline]] inline bool AnySmall(__m128 a, __m128 b) {
  constexpr u32 kSmallTop = 2 * std::bit_cast<u32>(0x1p-51f);
  const __m128i shift = _mm_set1_epi32(static_cast<s32>(0u - 0x80000002u));
  const __m128i above = _mm_set1_epi32(static_cast<s32>(0x80000000u + kSmallTop - 1));
  const __m128i ya = _mm_add_epi32(_mm_slli_epi32(_mm_castps_si128(a), 1), shift);
  const __m128i yb = _mm_add_epi32(_mm_slli_epi32(_mm_castps_si128(b), 1), shift);
  return _mm_movemask_epi8(_mm_cmpgt_epi32(above, _mm_min_epi32(ya, yb))) != 0;
}
// A record's vector field as Floats gives it. In a pool's record area the
// whole vector is one read, reversed: lane 0 then holds the fourth float,
// which the dot product leaves out (and which at worst sends AnySmall's test
// to the vector unit's path).
[[gnu::always_inline]] inline __m128 FieldFloats(const GuestRecord& r, u32 field) {
  return Floats(r.Field(field), r.Field(field + 4), r.Field(field + 8));
}
[[gnu::always_inline]] inline __m128 FieldFloats(const HostRecord& r, u32 field) {
  const __m128i reverse = _mm_load_si128(reinterpret_cast<const __m128i*>(kVectorByteReverse.data()));
  const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.Field(field)));
  return _mm_castsi128_ps(_mm_shuffle_epi8(words, reverse));
}

// The measured vector (in a frame) with a vector field of a record.
template <class Record>
[[gnu::always_inline]] inline float Dot3At(Guest& g, u32 measured, const Record& r, u32 field) {
  const u8* m = g.Host(measured);  // frame locals: never at the end of the space
  const __m128 va = Floats(m, m + 4, m + 8);
  const __m128 vb = FieldFloats(r, field);
  if (!AnySmall(va, vb)) [[likely]] {
    // Host lane 0 is masked out of the sum and takes it.
    return _mm_cvtss_f32(detail::DotProductSteps<true>(va, vb));
  }
  return math::Dot3(g, math::Load(g, measured), math::Load(g, r.address + field));
}

// The fused multiply-add of three singles rounded to single. The product of
// two singles is exact in double, so the double sum rounds once, as the fused
// form does; a NaN result goes through the fused form for its payload.
float MultiplyAddFloats(float a, float c, float b) {
  const double sum = double{a} * double{c} + double{b};
  return Single(sum == sum ? RoundToSingle(sum) : MultiplyAddSingle(a, c, b));
}

// The record's clamp of its accumulated value is the row tag's rule, the
// routine bound at ClampJointImpulse; the "no clamp" tag keeps the value in
// place, without the call.
template <class Record>
inline bool Clamps(const Record& r) {
  return ReadField<u16>(r, offsetof(R, tag)) != kNoClamp;
}
[[gnu::noinline]] float ClampByTag(Guest& g, u32 record, float value) {
  value = g.CallBody<&ClampJointImpulse>(routine::ClampJointImpulse, record, value);
  math::Scalar(g);
  return value;
}
template <class Record>
inline float ClampIfTagged(Guest& g, const Record& r, float value) {
  if (Clamps(r)) [[unlikely]] return ClampByTag(g, r.address, value);
  return value;
}

// The record's callbacks and accumulated value, or nothing (logged once)
// when one of them is 0.
struct Callbacks {
  u32 evaluate, apply, accumulated, context_a, context_b;
};
[[gnu::noinline, gnu::cold]] bool SkipRecordWithoutCallbacks() {
  GUEST_LOG_ONCE(kWarning, "corvale: a constraint record without its callbacks or accumulated value was skipped");
  return false;
}
template <class Record>
[[gnu::always_inline]] inline bool ReadCallbacks(const Record& r, Callbacks& c) {
  c = {ReadField<u32>(r, offsetof(R, velocity_callback)), ReadField<u32>(r, offsetof(R, impulse_callback)), ReadField<u32>(r, offsetof(R, result)),
       ReadField<u32>(r, offsetof(R, body_a)), ReadField<u32>(r, offsetof(R, body_b))};
  if (c.evaluate != 0 && c.apply != 0 && c.accumulated != 0) [[likely]] return true;
  return SkipRecordWithoutCallbacks();
}
[[gnu::always_inline]] inline bool ReadCallbacks(Guest& g, u32 record, Callbacks& c) {
  return ReadCallbacks(GuestRecord{g, record}, c);
}

// The calls are made in place, as they are the solver's inner loop. Guest
// code enters the float mode it computes in itself, so only the host's own
// float work needs the scalar mode entered: after the evaluate call, for the
// step's arithmetic. The apply call is made from that arithmetic, in the
// scalar mode, so its delta is widened to the f register's double right
// here. After the apply call the mode is the callee's until the next float
// work enters the scalar mode.
[[gnu::always_inline]] inline void Evaluate(Guest& g, u32 record, const Callbacks& c, u32 measured) {
  g.CallAt<void>(c.evaluate, c.context_a, c.context_b, record + u32{offsetof(R, lever_a)}, record + u32{offsetof(R, lever_b)}, measured);
  math::Scalar(g);
}
[[gnu::always_inline]] inline void Apply(Guest& g, u32 record, const Callbacks& c, float delta) {
  g.CallAt<void>(c.apply, c.context_a, c.context_b, record, static_cast<double>(delta));
}

// What a pass reads once: the title's solver constants (title data does not
// change while the title runs).
struct PassConstants {
  // A word each: packed in pairs, each use would first unpack its half.
  alignas(8) float epsilon;
  alignas(8) float limit;
  alignas(8) u32 zero_bits;
  static PassConstants Read(Guest& g) {
    return {F(g, guest::core::title::kMathConstTolerance), F(g, guest::core::title::kFlatDamping), g.Read<u32>(guest::core::title::kFloatZero)};
  }
};

template <class Record>
[[gnu::always_inline]] inline bool WantsWarmStart(const Record& r) {
  const u32 kind = ReadField<u32>(r, offsetof(R, kind));
  return kind == 0 || kind == 1 || kind == 7 || kind == 8;
}

template <class Record>
[[gnu::always_inline]] inline void WarmStart(Guest& g, const Record& r, const PassConstants& k) {
  Callbacks c;
  if (!ReadCallbacks(r, c)) return;
  math::Scalar(g);
  const float v = ClampIfTagged(g, r, F(g, c.accumulated));
  g.Write<float>(c.accumulated, v);
  if (std::fabs(v) > k.epsilon) Apply(g, r.address, c, v);
}

// A step with its measured vector at `measured`, in a frame the caller
// opened (the passes open one for all their steps). The mode is the apply
// callee's after it: the caller enters the scalar mode when it is done.
template <class Record>
[[gnu::always_inline]] inline u8 StepInFrame(Guest& g, const Record& r, u32 measured, const PassConstants& k) {
  const u32 record = r.address;
  Callbacks c;
  if (!ReadCallbacks(r, c)) return 0;
  Evaluate(g, record, c, measured);
  if (ReadField<u32>(r, offsetof(R, kind)) == kDistanceKind) [[unlikely]] {
    const u8 formed = PrepareDistanceAxis(g, record, measured);
    math::Scalar(g);
    if (formed == 0) return 0;
  }
  // The clamp is the tag's: whether the row clamps at all is read first, so
  // that the arithmetic below runs without a call for the rows that do not.
  const bool tag_clamp = Clamps(r);
  const float old = F(g, c.accumulated);
  const float d = Dot3At(g, measured, r, offsetof(R, direction));
  const float e = Single(SubtractSingle(ReadField<float>(r, offsetof(R, bias)), d));
  float value = MultiplyAddFloats(e, ReadField<float>(r, offsetof(R, mass)), old);
  if (tag_clamp) [[unlikely]] value = ClampByTag(g, record, value);
  g.Write<float>(c.accumulated, value);
  const float delta = Single(SubtractSingle(value, old));
  if (std::fabs(value) > k.limit) g.Write<u32>(c.accumulated, k.zero_bits);
  if (!(std::fabs(delta) > k.epsilon)) return 0;
  Apply(g, record, c, delta);
  return 1;
}

// Kind 9's own steps: the lever arms and masses of the row creation, and the
// row responses of the contact kernels (the record's four vectors).
void MassTerms(Guest& g, u32 body_a, u32 body_b, u32 point_a, u32 point_b, u32 lever_a, u32 lever_b,
                      u32 weight_a, u32 weight_b, u32 mass_a, u32 mass_b, u32 flags) {
  GuestFrame frame(g, StackArgumentFrameLocals(10));
  WriteStackArgument(g, frame, 8, mass_a);
  WriteStackArgument(g, frame, 9, mass_b);
  WriteStackArgument(g, frame, 10, flags);
  g.Call(routine::ComputeLeverArmsAndMasses, body_a, body_b, point_a, point_b, lever_a, lever_b, weight_a, weight_b);
}

void RowTerms(Guest& g, u32 axis, u32 lever_a, u32 lever_b, float mass_a, float mass_b, u32 weight_a,
                     u32 weight_b, u32 record) {
  GuestFrame frame(g, StackArgumentFrameLocals(12));
  WriteStackArgument(g, frame, 10, record + u32{offsetof(R, linear_b)});
  WriteStackArgument(g, frame, 11, record + u32{offsetof(R, angular_a)});
  WriteStackArgument(g, frame, 12, record + u32{offsetof(R, angular_b)});
  g.ctx.f[1] = mass_a;
  g.ctx.f[2] = mass_b;
  g.CallAt<void>(AddressOf(guest::objects::routine::BuildContactDirections), axis, lever_a, lever_b, 0u, 0u, weight_a,
                 weight_b, record);
}

// The pool's counts as far as the record area holds them: both lists
// together at most 5,000 records, at most 1,000 groups (logged once).
u32 FirstCount(Guest& g, u32 pool) {
  return CapCount(g.Read<u32>(pool + P::kFrontCount), P::kRowCapacity, [] {
    GUEST_LOG_ONCE(kWarning, "corvale: a constraint pool's first list count passes its 5,000 records; the count was clamped");
  });
}
u32 SecondCount(Guest& g, u32 pool) {
  return CapCount(g.Read<u32>(pool + P::kBackCount), P::kRowCapacity - FirstCount(g, pool), [] {
    GUEST_LOG_ONCE(kWarning, "corvale: a constraint pool's lists hold more than its 5,000 records; the second count was clamped");
  });
}
u32 GroupCount(Guest& g, u32 pool) {
  return CapCount(g.Read<u32>(pool + P::kIslandCount), P::kIslandCapacity, [] {
    GUEST_LOG_ONCE(kWarning, "corvale: a constraint pool's group count passes its 1,000 groups; the count was clamped");
  });
}

u32 FirstRecord(u32 pool, u32 i) { return pool + P::kRows + sizeof(R) * i; }
u32 SecondRecord(u32 pool, u32 count, u32 i) { return pool + kRowsEnd - sizeof(R) * (count - i); }
u32 Group(u32 pool, u32 i) { return pool + P::kIslands + sizeof(Island) * i; }
bool Active(Guest& g, u32 group) { return g.Read<u8>(group + offsetof(Island, live)) != 0; }

// The lists' records read through host pointers when the pool's record area
// ends below the end of the guest space.
bool RecordAreaInSpace(u32 pool) { return pool <= 0xFFFFFFFFu - kRowsEnd; }
HostRecord InPool(Guest& g, u32 record) { return {g.Host(record), record}; }

// Runs `visit` over a ring from its head word until the walk is back at the
// head (re-read each time); a null link or more records than the pool holds
// end it (logged once).
template <class Visit>
void WalkRing(Guest& g, u32 head_word, Visit&& visit) {
  u32 r = g.Read<u32>(head_word);
  if (r == 0) return;
  for (u32 n = 0;; ++n) {
    if (n == P::kRowCapacity || r == 0) {
      GUEST_LOG_ONCE(kWarning, "corvale: a constraint ring has a null link or a cycle that misses its head; the pass ended");
      return;
    }
    visit(r);
    r = g.Read<u32>(r + offsetof(R, previous));
    if (r == g.Read<u32>(head_word)) return;
  }
}

template <class Record>
[[gnu::always_inline]] inline void PrepareAndWarmStart(Guest& g, const Record& r, const PassConstants& k) {
  const u32 a = ReadField<u32>(r, offsetof(R, body_a)), b = ReadField<u32>(r, offsetof(R, body_b));
  if (g.Read<u8>(a + offsetof(SolverBody, loaded)) == 0) PrepareSolverBody(g, a);
  if (b != 0 && g.Read<u8>(b + offsetof(SolverBody, loaded)) == 0) PrepareSolverBody(g, b);
  if (WantsWarmStart(r)) WarmStart(g, r, k);
}

u8 RingPass(Guest& g, u32 head_word) {
  GuestFrame frame(g, 16);
  const PassConstants k = PassConstants::Read(g);
  u8 changed = 0;
  WalkRing(g, head_word, [&](u32 r) { changed |= StepInFrame(g, GuestRecord{g, r}, frame.Locals(), k); });
  math::Scalar(g);
  return changed;
}

}  // namespace

u8 ConstraintWantsWarmStart(Guest& g, u32 record) { return WantsWarmStart(GuestRecord{g, record}) ? 1 : 0; }

u8 ConstraintStep(Guest& g, u32 record) {
  GuestFrame frame(g, 16);
  const u8 changed = StepInFrame(g, GuestRecord{g, record}, frame.Locals(), PassConstants::Read(g));
  math::Scalar(g);
  return changed;
}

u8 PrepareDistanceAxis(Guest& g, u32 record, u32 measured) {
  Callbacks c;
  if (!ReadCallbacks(g, record, c)) return 0;
  math::Scalar(g);
  const float zero = F(g, guest::core::title::kFloatZero);
  const float old = F(g, c.accumulated);
  const Vec128 old_axis = math::Load(g, record + offsetof(R, direction));
  if (!(old == zero)) {
    Apply(g, record, c, -old);
    Evaluate(g, record, c, measured);
  }
  // axis = v - (direction . v) direction, each product and difference rounded.
  const Vec128 v = math::Sub(g, math::Load(g, record + offsetof(R, surface_velocity)), math::Load(g, measured));
  const Vec128 direction = math::Load(g, record + offsetof(R, surface_normal));
  const float along = math::Dot3(g, direction, v);
  math::Store(g, record + offsetof(R, direction), math::Sub(g, v, math::Mul(g, math::Splat(along), direction)));
  if (math::Normalize(g, record + offsetof(R, direction)) == zero) return 0;
  const Vec128 axis = math::Load(g, record + offsetof(R, direction));

  // Frame: weightA, weightB (16 each), massA, massB.
  GuestFrame frame(g, 48);
  const u32 weight_a = frame.Locals(), weight_b = weight_a + 16, mass_a = weight_a + 32, mass_b = weight_a + 36;
  const u32 body_a = g.Read<u32>(c.context_a + offsetof(SolverBody, body));
  const u32 body_b = c.context_b != 0 ? g.Read<u32>(c.context_b + offsetof(SolverBody, body)) : 0;
  MassTerms(g, body_a, body_b, record + offsetof(R, surface_point), record + offsetof(R, surface_point), record + offsetof(R, lever_a),
                   record + offsetof(R, lever_b), weight_a, weight_b, mass_a, mass_b, 0);
  math::Scalar(g);
  const float ma = F(g, mass_a), mb = F(g, mass_b);
  RowTerms(g, record + offsetof(R, direction), record + offsetof(R, lever_a), record + offsetof(R, lever_b), ma, mb, weight_a, weight_b, record);

  const math::CrossProduct cross(g);
  auto term = [&](u32 lever_at, u32 weight_at) {
    const Vec128 lever = math::Load(g, lever_at);
    const Vec128 weighted = math::Mul(g, math::Load(g, weight_at), Cross(cross, lever, axis));
    return math::Dot3(g, axis, Cross(cross, weighted, lever));
  };
  const float t_a = term(record + offsetof(R, lever_a), weight_a);
  const float t_b = term(record + offsetof(R, lever_b), weight_b);
  const float n = Single(AddSingle(Single(AddSingle(Single(AddSingle(t_b, t_a)), ma)), mb));
  g.Write<float>(record + offsetof(R, mass), n == zero ? zero : Single(DivideSingle(F(g, guest::core::title::kFloatOne), n)));

  if (!(old == zero)) {
    const float carried = Single(MultiplySingle(math::Dot3(g, old_axis, axis), old));
    g.Write<float>(c.accumulated, carried);
    Apply(g, record, c, carried);
    Evaluate(g, record, c, measured);
  }
  g.Write<float>(record + offsetof(R, bias), math::Dot3(g, math::Load(g, record + offsetof(R, surface_velocity)), axis));
  return 1;
}

void WarmStartConstraint(Guest& g, u32 record) {
  WarmStart(g, GuestRecord{g, record}, PassConstants::Read(g));
  math::Scalar(g);
}

void WarmStartGroupRing(Guest& g, u32 group) {
  const PassConstants k = PassConstants::Read(g);
  WalkRing(g, group + offsetof(Island, front), [&](u32 r) { PrepareAndWarmStart(g, GuestRecord{g, r}, k); });
  math::Scalar(g);
}

// The second list is not warm-started.
void WarmStartConstraints(Guest& g, u32 pool) {
  if (g.Read<u8>(pool + P::kIslandsEnabled) != 0) {
    for (u32 i = 0; i < GroupCount(g, pool); ++i) {
      if (Active(g, Group(pool, i))) WarmStartGroupRing(g, Group(pool, i));
    }
    return;
  }
  const PassConstants k = PassConstants::Read(g);
  if (RecordAreaInSpace(pool)) [[likely]] {
    for (u32 i = 0; i < FirstCount(g, pool); ++i) PrepareAndWarmStart(g, InPool(g, FirstRecord(pool, i)), k);
  } else {
    for (u32 i = 0; i < FirstCount(g, pool); ++i) {
      PrepareAndWarmStart(g, GuestRecord{g, FirstRecord(pool, i)}, k);
    }
  }
  math::Scalar(g);
}

u8 SolveConstraintListA(Guest& g, u32 pool) {
  GuestFrame frame(g, 16);
  const PassConstants k = PassConstants::Read(g);
  u8 changed = 0;
  if (RecordAreaInSpace(pool)) [[likely]] {
    for (u32 i = 0; i < FirstCount(g, pool); ++i) {
      changed |= StepInFrame(g, InPool(g, FirstRecord(pool, i)), frame.Locals(), k);
    }
  } else {
    for (u32 i = 0; i < FirstCount(g, pool); ++i) {
      changed |= StepInFrame(g, GuestRecord{g, FirstRecord(pool, i)}, frame.Locals(), k);
    }
  }
  math::Scalar(g);
  return changed;
}

// From the list's lowest record up to the end of the record area.
u8 SolveConstraintListB(Guest& g, u32 pool) {
  GuestFrame frame(g, 16);
  const PassConstants k = PassConstants::Read(g);
  u8 changed = 0;
  // The count is read again before each record.
  if (RecordAreaInSpace(pool)) [[likely]] {
    for (u32 i = 0, count; i < (count = SecondCount(g, pool)); ++i) {
      changed |= StepInFrame(g, InPool(g, SecondRecord(pool, count, i)), frame.Locals(), k);
    }
  } else {
    for (u32 i = 0, count; i < (count = SecondCount(g, pool)); ++i) {
      changed |= StepInFrame(g, GuestRecord{g, SecondRecord(pool, count, i)}, frame.Locals(), k);
    }
  }
  math::Scalar(g);
  return changed;
}

u8 SolveGroupRingA(Guest& g, u32 group) { return RingPass(g, group + offsetof(Island, front)); }
u8 SolveGroupRingB(Guest& g, u32 group) { return RingPass(g, group + offsetof(Island, back)); }

void SolveConstraintGroup(Guest& g, u32 group, s32 passes_a, s32 passes_b) {
  for (s32 i = 0; i < passes_a; ++i) {
    if (SolveGroupRingA(g, group) == 0) break;
  }
  for (s32 i = 0; i < passes_b; ++i) {
    if (SolveGroupRingB(g, group) == 0) break;
  }
}

void SolveConstraintPool(Guest& g, u32 pool, s32 passes_a, s32 passes_b) {
  WarmStartConstraints(g, pool);
  if (g.Read<u8>(pool + P::kIslandsEnabled) != 0) {
    for (u32 i = 0; i < GroupCount(g, pool); ++i) {
      if (Active(g, Group(pool, i))) SolveConstraintGroup(g, Group(pool, i), passes_a, passes_b);
    }
  } else {
    for (s32 i = 0; i < passes_a; ++i) {
      if (SolveConstraintListA(g, pool) == 0) break;
    }
    for (s32 i = 0; i < passes_b; ++i) {
      if (SolveConstraintListB(g, pool) == 0) break;
    }
  }
  EndSolve(g, pool);
}
void SolveConstraintPoolEntry(Guest& g, u32 pool, s32 velocity_passes, s32 position_passes) {
  SolveConstraintPool(g, pool, velocity_passes, position_passes);
}
GUEST_FUNCTION(0x820F7710, SolveConstraintPoolEntry);

// The body preparation is the pool's body load (it sets the prepared byte),
// and the end of a solve is the pool's per-step reset: they do the same work.
// The body load hands back no float and the warm start enters the scalar
// mode before its own float work, so it is a plain call.
void PrepareSolverBody(Guest& g, u32 body) { g.Call(guest::objects::routine::TwoEndedRecordPoolLoadBody, body); }
void EndSolve(Guest& g, u32 pool) { math::Call(g, guest::objects::routine::TwoEndedRecordPoolReset, pool); }

}  // namespace corvale::guest::world
