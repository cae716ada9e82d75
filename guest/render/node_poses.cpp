// Smoothed float parameters that move toward their targets at a rate, and the
// matrix blend stack that blends up to four weighted matrices (position,
// rotation, both, or a separate vector) into one.
#include <array>
#include <cmath>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/title_data.h"

namespace corvale::guest::render {

namespace {

namespace ct = guest::core::title;

// ---------------------------------------------------------------------------
// Smoothed parameters

inline constexpr u32 kRangeHolder = 0, kRecords = 28, kBlockFlags = 32;
inline constexpr u8 kRateMode = 0x08;
inline constexpr u32 kRecordSize = 12, kCurrent = 0, kTarget = 4, kRate = 8;
inline constexpr u32 kRangeEntries = 96, kRangeLow = 24, kRangeHigh = 28;

u32 RecordCount(Guest& g, u32 block) { return core::CountedArrayCount(g, g.Read<u32>(block + kRecords)); }

float Magnitude(float x) { return std::fabs(x); }

// The step toward the target, held within [-|d|, |d|]: a step not above -|d|
// (a NaN too) is -|d|, one not below |d| is |d|.
float Clamped(float step, float d) {
  const float m = Magnitude(d);
  if (!(step > -m)) return -m;
  if (!(step < m)) return m;
  return step;
}

float StepSign(Guest& g, float d) { return g.Read<float>(d >= 0.0f ? ct::kFloatOne : ct::kFloatMinusOne); }

// ---------------------------------------------------------------------------
// Matrix blend stack

inline constexpr u32 kStackFlags = 0, kRing = 92, kCurrentEntry = 96, kEntryCount = 100;
inline constexpr u16 kKeepCurrent = 0x0001;
inline constexpr u32 kMaxEntries = 4;
inline constexpr u32 kEntrySize = 96, kEntryAlignment = 16;
inline constexpr u32 kFourthRow = 48, kKind = 64, kTag = 66, kWeight = 68, kBlendRate = 72;
inline constexpr u32 kPrevious = 76, kNext = 80;
using EntryLinks = core::OffsetLinks<kNext, kPrevious>;

// The start rotation of every evaluation, copied once from the title data.
inline constexpr u32 kStartQuaternion = title::kBlendStartQuaternion;
inline constexpr u32 kStartQuaternionGuard = title::kBlendStartQuaternionGuard;
inline constexpr u32 kTitleStartQuaternion = world::title::kBlendDefault;

void CopyVectors(Guest& g, u32 to, u32 from, u32 count) {
  for (u32 k = 0; k < count; ++k) math::Store(g, to + 16 * k, math::Load(g, from + 16 * k));
}

// Copies the ring into a local list of at most four entries that `keep`
// accepts; a damaged ring (longer, or with a zero link) stops the copy there.
template <class Keep>
void ReleaseEntries(Guest& g, u32 stack, Keep keep) {
  std::array<u32, kMaxEntries> entries{};
  u32 n = 0, visited = 0;
  core::RingWalk(g, stack + kRing, EntryLinks{}, [&](u32 e) {
    if (keep(e)) entries[n++] = e;
    return ++visited < kMaxEntries && n < kMaxEntries;
  });
  for (u32 i = 0; i < n; ++i) g.Call(guest::objects::routine::CountedEntryRingRemoveAndFree, stack, entries[i]);
}

}  // namespace

// Rate mode jumps unless a frame count is given and the value is farther
// than the threshold. A range holder that does not resolve, an index past its
// range list or a missing range entry jumps as well; an index past the
// records changes nothing, as there is no record to write.
void SmoothedParamBlockSetTarget(Guest& g, u32 block, u32 index, u32 /*unused*/, s32 frames, float value) {
  EnterScalarFloatMode(g.ctx);
  if (index >= RecordCount(g, block)) return;
  const u32 rec = g.Read<u32>(block + kRecords) + kRecordSize * index;
  const s32 n = (g.Read<u8>(block + kBlockFlags) & kRateMode) != 0 ? frames : 0;
  if (n != 0 && Magnitude(value - g.Read<float>(rec + kCurrent)) > g.Read<float>(ct::kFloatEpsilon)) {
    const u32 holder = core::ResolveHandle(g, g.Read<u32>(block + kRangeHolder));
    const u32 list = holder != 0 ? g.Read<u32>(holder + kRangeEntries) : 0;
    const u32 entry = index < core::CountedArrayCount(g, list) ? g.Read<u32>(list + 4 * index) : 0;
    if (entry != 0) {
      g.Write<float>(rec + kRate, (g.Read<float>(entry + kRangeHigh) - g.Read<float>(entry + kRangeLow)) /
                                      static_cast<float>(n));
      g.Write<float>(rec + kTarget, value);
      return;
    }
  }
  g.Write<float>(rec + kCurrent, value);
  g.Write<u32>(rec + kRate, g.Read<u32>(ct::kFloatZero));
  g.Write<float>(rec + kTarget, value);
}
GUEST_FUNCTION(0x820D4418, SmoothedParamBlockSetTarget);

u32 SmoothedParamBlockAdvance(Guest& g, u32 block, s32 frames) {
  EnterScalarFloatMode(g.ctx);
  g.Write<u8>(block + kBlockFlags, g.Read<u8>(block + kBlockFlags) | kRateMode);
  const float settled = g.Read<float>(ct::kFloatZero), threshold = g.Read<float>(ct::kFloatEpsilon);
  for (u32 k = 0; k < RecordCount(g, block); ++k) {
    const u32 rec = g.Read<u32>(block + kRecords) + kRecordSize * k;
    const float rate = g.Read<float>(rec + kRate);
    if (rate == settled) continue;
    const float current = g.Read<float>(rec + kCurrent), target = g.Read<float>(rec + kTarget);
    const float d = target - current;
    if (Magnitude(d) > threshold) {
      const float step = (static_cast<float>(frames) * StepSign(g, d)) * rate;
      g.Write<float>(rec + kCurrent, current + Clamped(step, d));
    } else {
      g.Write<float>(rec + kRate, settled);
      g.Write<u32>(rec + kCurrent, g.Read<u32>(rec + kTarget));
    }
  }
  return 0;
}
GUEST_FUNCTION(0x820D44D8, SmoothedParamBlockAdvance);

// What Advance would give, without changing the records; a value within the
// threshold is not snapped to its target.
void SmoothedParamBlockPreview(Guest& g, u32 block, s32 frames, u32 out) {
  EnterScalarFloatMode(g.ctx);
  const float settled = g.Read<float>(ct::kFloatZero), threshold = g.Read<float>(ct::kFloatEpsilon);
  for (u32 k = 0; k < RecordCount(g, block); ++k) {
    const u32 rec = g.Read<u32>(block + kRecords) + kRecordSize * k;
    g.Write<u32>(out + 4 * k, g.Read<u32>(rec + kCurrent));
    const float rate = g.Read<float>(rec + kRate);
    const float current = g.Read<float>(rec + kCurrent), d = g.Read<float>(rec + kTarget) - current;
    if (rate == settled || !(Magnitude(d) > threshold)) continue;
    const float step = static_cast<float>(frames) * (rate * StepSign(g, d));
    g.Write<float>(out + 4 * k, current + Clamped(step, d));
  }
}
GUEST_FUNCTION(0x820D45E0, SmoothedParamBlockPreview);

// Without force-new a push rewrites the current entry; a fifth entry is never
// made. Every entry takes the latest rate.
void MatrixBlendStackPush(Guest& g, u32 stack, u32 matrix, u32 tag, u32 kind, u32 /*unused*/, u32 force_new,
                          float rate) {
  u32 e = 0;
  const u32 count = g.Read<u32>(stack + kEntryCount);
  if ((force_new & 0xFF) == 0 && count != 0) {
    e = g.Read<u32>(stack + kCurrentEntry);
  } else {
    if (count >= kMaxEntries) return;
    const u32 allocator = g.Read<u32>(ct::kObjectHeap);
    e = g.CallVirtual<u32>(allocator, classes::kArenaAllocSlot, kEntrySize, kEntryAlignment, 0u, 0u);
    if (e == 0) return;
    g.Call(guest::render::routine::BlendMatrixRecordInit, e);
    core::RingInsertTail(g, stack + kRing, e, EntryLinks{});
    g.Write<u32>(stack + kCurrentEntry, e);
    if (count == 0) g.Write<u32>(e + kWeight, g.Read<u32>(ct::kFloatOne));
    g.Write<u32>(stack + kEntryCount, count + 1);
  }
  CopyVectors(g, e, matrix, 4);
  g.Write<u16>(e + kKind, static_cast<u16>(kind));
  g.Write<float>(e + kBlendRate, rate);
  g.Write<u16>(e + kTag, static_cast<u16>(tag));
  core::RingWalk(g, stack + kRing, EntryLinks{}, [&](u32 m) {
    g.Write<float>(m + kBlendRate, rate);
    return true;
  });
}
GUEST_FUNCTION(0x820D4068, MatrixBlendStackPush);

void MatrixBlendStackReleaseAll(Guest& g, u32 stack) {
  ReleaseEntries(g, stack, [](u32) { return true; });
}
GUEST_FUNCTION(0x820D41D0, MatrixBlendStackReleaseAll);

// Entries at exactly zero weight go; with the keep-current flag the current
// entry stays whatever its weight.
void MatrixBlendStackReleaseFaded(Guest& g, u32 stack) {
  EnterScalarFloatMode(g.ctx);
  const float zero = g.Read<float>(ct::kFloatZero);
  const bool keep_current = (g.Read<u16>(stack + kStackFlags) & kKeepCurrent) != 0;
  const u32 current = g.Read<u32>(stack + kCurrentEntry);
  ReleaseEntries(g, stack, [&](u32 e) {
    return !(keep_current && e == current) && g.Read<float>(e + kWeight) == zero;
  });
}
GUEST_FUNCTION(0x820D4238, MatrixBlendStackReleaseFaded);

// The rotation weight is divided by the sum of the position and vector
// weights, so a stack of rotation entries alone gives three zero fractions.
void MatrixBlendStackEvaluate(Guest& g, u32 stack, u32 out_matrix, u32 out_vector, u32 out_position,
                              u32 out_rotation, u32 out_vec) {
  EnterScalarFloatMode(g.ctx);
  if ((g.Read<u32>(kStartQuaternionGuard) & 1) == 0) {
    g.Write<u32>(kStartQuaternionGuard, g.Read<u32>(kStartQuaternionGuard) | 1);
    CopyVectors(g, kStartQuaternion, kTitleStartQuaternion, 1);
  }
  GuestFrame frame(g, 32);
  const u32 q = frame.Locals(), r = q + 16;
  CopyVectors(g, q, kStartQuaternion, 1);
  const float zero = g.Read<float>(ct::kFloatZero), full = g.Read<float>(ct::kFloatOne);
  Vec128 p = math::Splat(0.0f), v = math::Splat(0.0f);
  float wp = zero, wr = zero, wv = zero;
  core::RingWalk(g, stack + kRing, EntryLinks{}, [&](u32 e) {
    const float w = g.Read<float>(e + kWeight);
    if (!(w > zero)) return true;
    const u16 kind = g.Read<u16>(e + kKind);
    const Vec128 weighted = math::Mul(g, math::Splat(w), math::Load(g, e + kFourthRow));
    if (kind == 1 || kind == 2) {
      wp = wp + w;
      p = math::Add(g, p, weighted);
    }
    if (kind == 2 || kind == 3) {
      wr = wr + w;
      g.Call(guest::math::routine::MatrixToQuat, e, r);
      g.Call(guest::math::routine::QuatSlerp, q, q, r, w / wr);
      EnterScalarFloatMode(g.ctx);
    }
    if (kind == 4) {
      wv = wv + w;
      v = math::Add(g, v, weighted);
    }
    return true;
  });
  if (wp > zero) p = math::Mul(g, p, math::Splat(full / wp));
  if (wv > zero) v = math::Mul(g, v, math::Splat(full / wv));
  const float t = wv + wp;
  const bool any = t > zero;
  g.Write<float>(out_rotation, any ? wr / t : zero);
  g.Write<float>(out_position, any ? wp / t : zero);
  g.Write<float>(out_vec, any ? wv / t : zero);
  math::Store(g, out_matrix + kFourthRow, p);
  g.Call(guest::math::routine::QuatToMatrix, out_matrix, q);
  math::Store(g, out_vector, v);
}
GUEST_FUNCTION(0x820D3E58, MatrixBlendStackEvaluate);

}  // namespace corvale::guest::render
