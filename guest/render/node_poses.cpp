// Smoothed float parameters that move toward their targets at a rate, the
// matrix blend stack that blends up to four weighted matrices (position,
// rotation, both, or a separate vector) into one, and the pose work of the
// render pass: the aim controller, pose keys, clip sampling with root motion,
// and the weighting and blending of pose layers.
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
#include "guest/script/title_data.h"
#include "guest/world/animation.h"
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

// The start quaternion, copied from the title data on first use.
u32 StartQuaternion(Guest& g) {
  if ((g.Read<u32>(kStartQuaternionGuard) & 1) == 0) {
    g.Write<u32>(kStartQuaternionGuard, g.Read<u32>(kStartQuaternionGuard) | 1);
    CopyVectors(g, kStartQuaternion, kTitleStartQuaternion, 1);
  }
  return kStartQuaternion;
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
  GuestFrame frame(g, 32);
  const u32 q = frame.Locals(), r = q + 16;
  CopyVectors(g, q, StartQuaternion(g), 1);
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

// ---------------------------------------------------------------------------
// Pose work of the render pass

namespace {

namespace mr = guest::math::routine;
namespace rr = guest::render::routine;

inline constexpr u32 kPoseTranslation = 0, kPoseRotation = 16, kPoseScale = 32;
inline constexpr u32 kPoseWeightT = 48, kPoseWeightR = 52, kPoseWeightS = 56;
inline constexpr u32 kHierarchy = world::kSkeletonBones, kHierarchyEntrySize = 128, kRestRows = 16, kRestTranslation = 64;

float Zero(Guest& g) { return g.Read<float>(ct::kFloatZero); }
float One(Guest& g) { return g.Read<float>(ct::kFloatOne); }

// ref + (x - ref) * (w, w, w, c1), lane by lane.
Vec128 Lerp(Guest& g, Vec128 ref, Vec128 x, float w, float one) {
  return math::Add(g, ref, math::Mul(g, math::Sub(g, x, ref), math::Floats(w, w, w, one)));
}

void LerpAt(Guest& g, u32 at, Vec128 ref, float w, float one) { math::Store(g, at, Lerp(g, ref, math::Load(g, at), w, one)); }

void Slerp(Guest& g, u32 out, u32 q0, u32 q1, float t) {
  g.Call(mr::QuatSlerp, out, q0, q1, t);
  math::Scalar(g);
}

u32 HierarchyEntry(Guest& g, u32 resource, u32 i) { return g.Read<u32>(resource + kHierarchy) + kHierarchyEntrySize * i; }

// The rest rotation of a hierarchy entry as a quaternion, into `slot`.
void RestRotation(Guest& g, u32 entry, u32 slot) {
  g.Call(mr::MatrixToQuat, entry + kRestRows, slot);
  math::Scalar(g);
}

}  // namespace

// A blend weight below c1 moves the masked channels toward the key; any other
// weight (a NaN too) copies them.
void PoseKeyApplyTo(Guest& g, u32 key, u32 entry) {
  math::Scalar(g);
  const float w = g.Read<float>(key + 48), one = One(g);
  const u32 mask = g.Read<u32>(key + 52);
  if (w < one) {
    if ((mask & 0x01) != 0) {
      GuestFrame frame(g, 16);
      CopyVectors(g, frame.Locals(), entry + kPoseRotation, 1);
      Slerp(g, entry + kPoseRotation, frame.Locals(), key, w);
    }
    if ((mask & 0x02) != 0) math::Store(g, entry, Lerp(g, math::Load(g, entry), math::Load(g, key + 16), w, one));
    if ((mask & 0x04) != 0)
      math::Store(g, entry + kPoseScale, Lerp(g, math::Load(g, entry + kPoseScale), math::Load(g, key + 32), w, one));
    return;
  }
  if ((mask & 0x01) != 0) CopyVectors(g, entry + kPoseRotation, key, 1);
  if ((mask & 0x02) != 0) CopyVectors(g, entry, key + 16, 1);
  if ((mask & 0x04) != 0) CopyVectors(g, entry + kPoseScale, key + 32, 1);
}
GUEST_FUNCTION(0x820D42D0, PoseKeyApplyTo);

namespace {

inline constexpr u32 kAimYaw = 16, kAimPitch = 20, kAimFlags = 24, kAimCounter = 26;
inline constexpr u16 kAimOn = 0x0001, kAimActive = 0x0002, kAimAtPoint = 0x0004;
inline constexpr u32 kLimitWraps = 8, kYawMin = 12, kYawMax = 16, kPitchMin = 20, kPitchMax = 24, kKeep = 28;
inline constexpr u32 kBoneMatrix = 48, kBonePosition = 96, kBoneRotation = 112;

// Yaw brought back into the wrap range by one period at most.
float WrapOnce(float yaw, float low, float high, float period) {
  if (yaw > high) return yaw - period;
  if (yaw < low) return yaw + period;
  return yaw;
}

}  // namespace

void AimControllerUpdate(Guest& g, u32 controller, u32 target, u32 base_rotation, s32 step, u32 limits, u32 bone,
                         u32 out) {
  math::Scalar(g);
  GuestFrame frame(g, 64 + 64 + 48 + 32);
  const u32 x = frame.Locals(), y = x + 64, rows = y + 64, p = rows + 48, angles = p + 16;
  const u16 flags = g.Read<u16>(controller + kAimFlags);
  float yaw = 0.0f, pitch = 0.0f;
  if ((flags & kAimAtPoint) != 0) {
    g.Call(mr::Mat44MultiplyAffine, x, bone + kBoneMatrix, target);
    g.Call(mr::Mat44InverseAffine, y, x);
    const Vec128 c = math::Load(g, controller);
    const auto& splat = guest::math::SplatControlB;
    Vec128 v = math::Mul(g, math::Load(g, y), math::Permute(g, c, splat[0]));
    v = math::Add(g, v, math::Mul(g, math::Load(g, y + 16), math::Permute(g, c, splat[1])));
    v = math::Add(g, v, math::Mul(g, math::Load(g, y + 32), math::Permute(g, c, splat[2])));
    math::Store(g, p, math::Add(g, v, math::Load(g, y + 48)));
    math::Normalize(g, p);
    g.Call(mr::AnglesFromDirection, p, angles, angles + 4);
    math::Scalar(g);
    yaw = g.Read<float>(angles);
    pitch = g.Read<float>(angles + 4);
  } else {
    yaw = g.Read<float>(controller);
    pitch = g.Read<float>(controller + 4);
  }
  const float low = g.Read<float>(ct::kMathConstHeadingThreshold), period = g.Read<float>(ct::kMathConstHeadingWrap);
  const float high = g.Read<float>(guest::script::title::kHeadingWrapHigh);
  if (g.Read<u8>(limits + kLimitWraps) != 0) {
    yaw = WrapOnce(yaw, low, high, period);
  } else if (!(yaw > g.Read<float>(limits + kYawMin))) {
    yaw = g.Read<float>(limits + kYawMin);
  } else if (yaw >= g.Read<float>(limits + kYawMax)) {
    yaw = g.Read<float>(limits + kYawMax);
  }
  if (!(pitch > g.Read<float>(limits + kPitchMin))) {
    pitch = g.Read<float>(limits + kPitchMin);
  } else if (!(pitch < g.Read<float>(limits + kPitchMax))) {
    pitch = g.Read<float>(limits + kPitchMax);
  }
  const float zero = Zero(g), one = One(g), k = g.Read<float>(limits + kKeep);
  const float old_yaw = g.Read<float>(controller + kAimYaw);
  float d = yaw - old_yaw;
  if (std::fabs(d) > high) d = !(d < zero) ? -(period - d) : period + d;
  const float smoothed_yaw = WrapOnce(math::Fma(one - k, d, k * zero) + old_yaw, low, high, period);
  g.Write<float>(controller + kAimYaw, smoothed_yaw);
  const float smoothed_pitch = math::Fma(one - k, pitch, k * g.Read<float>(controller + kAimPitch));
  g.Write<float>(controller + kAimPitch, smoothed_pitch);

  g.Call(mr::MatrixFromTwoAnglesA, rows, smoothed_yaw, smoothed_pitch);
  g.Call(mr::Mat33Multiply, out, bone + kBoneRotation, rows);
  CopyVectors(g, rows, out, 3);
  g.Call(mr::Mat33Multiply, out, rows, bone + kBoneMatrix);
  CopyVectors(g, out + 48, bone + kBonePosition, 1);

  math::Scalar(g);
  const float limit_f = static_cast<float>(g.Read<s32>(ct::kTimebaseFrequency)) * g.Read<float>(ct::kLevelStep);
  const s32 limit = static_cast<s32>(ConvertToWordTruncated(limit_f));
  const s32 dir = (flags & kAimOn) != 0 ? 1 : -1;
  const s32 n = static_cast<s16>(g.Read<s16>(controller + kAimCounter) + dir * static_cast<s16>(step));
  g.Write<s16>(controller + kAimCounter, static_cast<s16>(n));
  if (n > limit) {
    g.Write<u16>(controller + kAimCounter, static_cast<u16>(limit));
    return;
  }
  if (n < 0) {
    g.Write<u16>(controller + kAimFlags, static_cast<u16>(g.Read<u16>(controller + kAimFlags) & ~kAimActive));
    g.Write<u16>(controller + kAimCounter, 0);
    g.Call(mr::QuatToMatrix, out, base_rotation);
    return;
  }
  const float t = static_cast<float>(n) / static_cast<float>(limit);
  g.Call(mr::MatrixToQuat, out, p);
  Slerp(g, p, base_rotation, p, t);
  g.Call(mr::QuatToMatrix, out, p);
}
GUEST_FUNCTION(0x820D3B08, AimControllerUpdate);

// ---------------------------------------------------------------------------
// Clip sampling

namespace {

inline constexpr u32 kClipFrames = 96, kClipTranslationScale = 104, kClipScaleScale = 108, kClipFlags = 112;
inline constexpr u32 kClipRotationKeys = 116, kClipTranslationKeys = 120, kClipScaleKeys = 124;
inline constexpr u32 kClipRotationTable = 128, kClipTranslationTable = 132, kClipScaleTable = 136;
inline constexpr u8 kRotationConstant = 0x01, kTranslationConstant = 0x02, kScaleConstant = 0x04, kNoScale = 0x08,
                    kNoData = 0x10, kRotationOff = 0x20, kTranslationOff = 0x40, kScaleOff = 0x80;

// One channel's keys and frame-to-key table, and where the current track's
// data start in them: in the table when there is one, else in the keys.
// The key arrays and tables are counted arrays of keys and of entries; a
// read they do not hold is refused, so a damaged clip reads nothing past
// them.
struct Channel {
  u32 keys = 0, key_size = 0, key_count = 0, table = 0, table_count = 0;
  s64 cursor = 0;

  Channel(Guest& g, u32 clip, u32 keys_at, u32 table_at, u32 size)
      : keys(g.Read<u32>(clip + keys_at)), key_size(size), key_count(core::CountedArrayCount(g, keys)),
        table(g.Read<u32>(clip + table_at)), table_count(core::CountedArrayCount(g, table)) {}

  u32 Data() const { return table != 0 ? keys : keys + static_cast<u32>(key_size * cursor); }
  u32 Table() const { return table != 0 ? table + static_cast<u32>(2 * cursor) : 0; }
  // Whether the keys of frames a and b (key 0 for a constant track) lie inside the arrays.
  bool Holds(Guest& g, bool constant, s32 a, s32 b) const {
    for (const s32 k : {constant ? 0 : a, constant ? 0 : b}) {
      const s64 at = cursor + k;
      if (table == 0) {
        if (at < 0 || at >= key_count) return false;
      } else {
        if (at < 0 || at >= table_count || g.Read<u16>(table + static_cast<u32>(2 * at)) >= key_count) return false;
      }
    }
    return true;
  }
  void Advance(bool constant, s32 frames) { cursor += constant ? 1 : frames; }
};

struct KeyPair {
  s32 a, b;
  float t;
};

KeyPair FindKeyPair(Guest& g, u32 clip, s32 time) {
  GuestFrame frame(g, 16);
  const u32 at = frame.Locals();
  g.Call(guest::objects::routine::FrameTrackLocate, clip, time, at, at + 4, at + 8);
  math::Scalar(g);
  return {g.Read<s32>(at), g.Read<s32>(at + 4), g.Read<float>(at + 8)};
}

Vec128 Key(Guest& g, u32 data, u32 k, float scale) {
  const u32 at = data + 6 * k;
  return math::Floats(static_cast<float>(g.Read<s16>(at)) * scale, static_cast<float>(g.Read<s16>(at + 2)) * scale,
                      static_cast<float>(g.Read<s16>(at + 4)) * scale, 0.0f);
}

void DecodeKeyVector(Guest& g, u8 constant_flag, u32 flags, u32 a, u32 b, u32 data, u32 table, u32 out, float t,
                     float scale) {
  math::Scalar(g);
  Vec128 v{};
  if ((flags & constant_flag) != 0) {
    v = Key(g, data, table != 0 ? g.Read<u16>(table) : 0, scale);
  } else {
    const u32 ka = table != 0 ? g.Read<u16>(table + 2 * a) : a, kb = table != 0 ? g.Read<u16>(table + 2 * b) : b;
    if (table != 0 && ka == kb) {
      v = Key(g, data, ka, scale);
    } else {
      const Vec128 first = Key(g, data, ka, scale), second = Key(g, data, kb, scale);
      v = Lerp(g, first, second, t, One(g));
    }
  }
  math::Store(g, out, v);
}

// The vector decoders take eight words and two floats: f1 and f2 are set
// before the call.
void DecodeVectorAt(Guest& g, u32 routine, u8 flags, u32 a, u32 b, const Channel& channel, u32 out, float t,
                    float scale) {
  g.ctx.f[1] = t;
  g.ctx.f[2] = scale;
  g.CallAt(routine, u32{flags}, a, b, 0u, 0u, channel.Data(), channel.Table(), out);
  math::Scalar(g);
}

void TrackAt(Guest& g, u8 flags, const Channel& translation, const Channel& rotation, u32 clip, const KeyPair& k,
             u32 position, u32 quaternion) {
  DecodeVectorAt(g, AddressOf(rr::AnimClipDecodeVectorTrack), flags, static_cast<u32>(k.a), static_cast<u32>(k.b),
                 translation, position, k.t, g.Read<float>(clip + kClipTranslationScale));
  g.Call(rr::AnimClipDecodeRotationTrack, u32{flags}, static_cast<u32>(k.a), static_cast<u32>(k.b), 0u,
         rotation.Data(), rotation.Table(), quaternion, k.t);
  math::Scalar(g);
}

Vec128 Conjugate(Guest& g, u32 q) { return math::Xor(math::Load(g, q), math::Load(g, title::kQuatConjugateMask)); }

// The root's motion from the previous time to this one: the translation in
// the frame of the previous rotation and the rotation between them; a wrap
// adds the stretch to the clip's end and the one from its start.
bool RootMotion(Guest& g, u32 clip, u8 flags, const Channel& translation, const Channel& rotation, s32 time, s32 prev,
                float w, u32 e) {
  const float zero = Zero(g);
  if (prev < 0) {
    math::StoreXyz(g, e + kPoseTranslation, zero, zero, zero);
    CopyVectors(g, e + kPoseRotation, StartQuaternion(g), 1);
    g.Write<float>(e + kPoseWeightT, One(g));
    g.Write<float>(e + kPoseWeightR, One(g));
    return true;
  }
  const KeyPair k0 = FindKeyPair(g, clip, prev), k1 = FindKeyPair(g, clip, time);
  const bool wrapped = k1.a < k0.a;
  const s32 last = g.Read<s16>(clip + kClipFrames) - 1;
  const auto holds = [&](s32 a, s32 b) {
    return translation.Holds(g, (flags & kTranslationConstant) != 0, a, b) &&
           rotation.Holds(g, (flags & kRotationConstant) != 0, a, b);
  };
  if (!holds(k0.a, k0.b) || !holds(k1.a, k1.b) || (wrapped && (!holds(0, 0) || !holds(last, last)))) return false;
  GuestFrame frame(g, 16 * 13);
  const u32 p0 = frame.Locals(), q0 = p0 + 16, p1 = q0 + 16, q1 = p1 + 16, ps = q1 + 16, qs = ps + 16, pe = qs + 16,
            qe = pe + 16, c = qe + 16, r = c + 16, m = r + 16;
  TrackAt(g, flags, translation, rotation, clip, k0, p0, q0);
  TrackAt(g, flags, translation, rotation, clip, k1, p1, q1);
  Vec128 d{};
  math::Store(g, c, Conjugate(g, q0));
  if (!wrapped) {
    d = math::Sub(g, math::Load(g, p1), math::Load(g, p0));
    g.Call(mr::QuatMultiply, r, q1, c);
  } else {
    TrackAt(g, flags, translation, rotation, clip, {0, 0, zero}, ps, qs);
    TrackAt(g, flags, translation, rotation, clip, {last, last, zero}, pe, qe);
    d = math::Add(g, math::Sub(g, math::Load(g, pe), math::Load(g, p0)), math::Sub(g, math::Load(g, p1), math::Load(g, ps)));
    g.Call(mr::QuatMultiply, qe, qe, c);
    math::Store(g, c, Conjugate(g, qs));
    g.Call(mr::QuatMultiply, q1, q1, c);
    g.Call(mr::QuatMultiply, r, qe, q1);
  }
  g.Call(mr::QuatToMatrix, m, q0);
  const float x = math::Dot3(g, math::Load(g, m), d), y = math::Dot3(g, math::Load(g, m + 16), d),
              z = math::Dot3(g, math::Load(g, m + 32), d);
  math::StoreXyz(g, e + kPoseTranslation, x, y, z);
  CopyVectors(g, e + kPoseRotation, r, 1);
  math::Scalar(g);
  g.Write<float>(e + kPoseWeightT, w);
  g.Write<float>(e + kPoseWeightR, w);
  return true;
}

void ZeroWeights(Guest& g, u32 e) {
  for (const u32 at : {kPoseWeightT, kPoseWeightR, kPoseWeightS}) g.Write<u32>(e + at, g.Read<u32>(ct::kFloatZero));
}

}  // namespace

// r3 = flag byte, r4/r5 = frames a and b, r8 = keys, r9 = table or 0,
// r10 = output, f1 = fraction, f2 = scale (r6 and r7 are not read).
template <u8 ConstantFlag>
void DecodeVectorChannel(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  EnterScalarFloatMode(ctx);
  DecodeKeyVector(g, ConstantFlag, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r8.u32, ctx.r9.u32, ctx.r10.u32,
                  static_cast<float>(ctx.f[1]), static_cast<float>(ctx.f[2]));
}

void AnimClipDecodeVectorTrack(PPCContext& ctx, u8* base) { DecodeVectorChannel<kTranslationConstant>(ctx, base); }
GUEST_FUNCTION(0x820D2010, AnimClipDecodeVectorTrack);

void AnimClipDecodeScaleTrack(PPCContext& ctx, u8* base) { DecodeVectorChannel<kScaleConstant>(ctx, base); }
GUEST_FUNCTION(0x820D2458, AnimClipDecodeScaleTrack);

void AnimClipDecodeRotationTrack(Guest& g, u32 flags, u32 a, u32 b, u32, u32 data, u32 table, u32 out, float t) {
  GuestFrame frame(g, 32);
  const u32 qa = frame.Locals(), qb = qa + 16;
  const auto decode = [&](u32 at, u32 k) { g.Call(rr::DequantizeShort4, at, data + 8 * k); };
  if ((flags & kRotationConstant) != 0) {
    decode(out, table != 0 ? g.Read<u16>(table) : 0);
    return;
  }
  const u32 ka = table != 0 ? g.Read<u16>(table + 2 * a) : a, kb = table != 0 ? g.Read<u16>(table + 2 * b) : b;
  if (table != 0 && ka == kb) {
    decode(out, kb);
    return;
  }
  decode(qa, ka);
  decode(qb, kb);
  Slerp(g, out, qa, qb, t);
}
GUEST_FUNCTION(0x820D2378, AnimClipDecodeRotationTrack);

// A track whose keys or table entries would lie outside the clip's arrays (a
// damaged clip: key indices past them, or a negative frame count moving the
// cursors back) gets zero weights and reads nothing; its cursors move on as
// usual.
void AnimClipSamplePose(Guest& g, u32 clip, u32 time, u32 prev, u32 /*unused*/, u32 count, u32 out, u32 /*unused*/,
                        float w) {
  math::Scalar(g);
  const KeyPair k = FindKeyPair(g, clip, static_cast<s32>(time));
  Channel rotation(g, clip, kClipRotationKeys, kClipRotationTable, 8);
  Channel translation(g, clip, kClipTranslationKeys, kClipTranslationTable, 6);
  Channel scale(g, clip, kClipScaleKeys, kClipScaleTable, 6);
  const u32 flag_bytes = g.Read<u32>(clip + kClipFlags), tracks = core::CountedArrayCount(g, flag_bytes);
  const s32 frames = g.Read<s16>(clip + kClipFrames);
  const s32 n = static_cast<s32>(count);
  for (s32 i = 0; i < n; ++i) {
    const u32 e = out + 64 * static_cast<u32>(i);
    const u8 f = static_cast<u32>(i) < tracks ? g.Read<u8>(flag_bytes + static_cast<u32>(i)) : kNoData;
    if ((f & kNoData) != 0) {
      ZeroWeights(g, e);
      continue;
    }
    const bool t_const = (f & kTranslationConstant) != 0, r_const = (f & kRotationConstant) != 0,
               s_const = (f & kScaleConstant) != 0;
    if (i == 0) {
      if (!RootMotion(g, clip, f, translation, rotation, static_cast<s32>(time), static_cast<s32>(prev), w, e)) {
        ZeroWeights(g, e);
      }
      g.Write<u32>(e + kPoseWeightS, g.Read<u32>(ct::kFloatZero));
    } else {
      const bool use_t = (f & kTranslationOff) == 0, use_r = (f & kRotationOff) == 0,
                 use_s = (f & (kScaleOff | kNoScale)) == 0;
      if ((use_t && !translation.Holds(g, t_const, k.a, k.b)) || (use_r && !rotation.Holds(g, r_const, k.a, k.b)) ||
          (use_s && !scale.Holds(g, s_const, k.a, k.b))) {
        ZeroWeights(g, e);
      } else {
        const u32 a = static_cast<u32>(k.a), b = static_cast<u32>(k.b);
        const float zero = Zero(g);
        if (use_t) {
          DecodeVectorAt(g, AddressOf(rr::AnimClipDecodeVectorTrack), f, a, b, translation, e + kPoseTranslation, k.t,
                         g.Read<float>(clip + kClipTranslationScale));
        }
        if (use_r) {
          g.Call(rr::AnimClipDecodeRotationTrack, u32{f}, a, b, 0u, rotation.Data(), rotation.Table(),
                 e + kPoseRotation, k.t);
        }
        if (use_s) {
          DecodeVectorAt(g, AddressOf(rr::AnimClipDecodeScaleTrack), f, a, b, scale, e + kPoseScale, k.t,
                         g.Read<float>(clip + kClipScaleScale));
        }
        math::Scalar(g);
        g.Write<float>(e + kPoseWeightT, use_t ? w : zero);
        g.Write<float>(e + kPoseWeightR, use_r ? w : zero);
        g.Write<float>(e + kPoseWeightS, use_s ? w : zero);
      }
    }
    translation.Advance(t_const, frames);
    rotation.Advance(r_const, frames);
    if ((f & kNoScale) == 0) scale.Advance(s_const, frames);
  }
}
GUEST_FUNCTION(0x820D27C0, AnimClipSamplePose);

// ---------------------------------------------------------------------------
// Pose layers

// The first layer: each channel is pulled toward the rest pose by its weight
// times W; the exact tests let a weight of c0 give the rest pose itself.
void ApplyPoseLayerWeight(Guest& g, u32 /*unused*/, u32 resource, u32 count, u32 /*unused*/, u32 pose, float weight) {
  math::Scalar(g);
  const s32 n = static_cast<s32>(count);
  if (n <= 0) return;
  GuestFrame frame(g, 16);
  const u32 rest = frame.Locals();
  const float zero = Zero(g), one = One(g);
  const u32 one_bits = g.Read<u32>(ct::kFloatOne), zero_bits = g.Read<u32>(ct::kFloatZero);
  const Vec128 k = math::Load(g, ct::kMatrixParamVector);
  for (u32 i = 0; i < static_cast<u32>(n); ++i) {
    const u32 a = pose + 64 * i, h = HierarchyEntry(g, resource, i);
    if (weight == zero) {
      CopyVectors(g, a + kPoseTranslation, h + kRestTranslation, 1);
      RestRotation(g, h, a + kPoseRotation);
      g.Write<u32>(a + kPoseWeightT, one_bits);
      g.Write<u32>(a + kPoseWeightR, one_bits);
      g.Write<u32>(a + kPoseWeightS, zero_bits);
      continue;
    }
    const float t1 = g.Read<float>(a + kPoseWeightT) * weight, t2 = g.Read<float>(a + kPoseWeightR) * weight,
                t3 = g.Read<float>(a + kPoseWeightS) * weight;
    if (t1 == zero) {
      CopyVectors(g, a + kPoseTranslation, h + kRestTranslation, 1);
    } else if (t1 < one) {
      LerpAt(g, a + kPoseTranslation, math::Load(g, h + kRestTranslation), t1, one);
    }
    if (t2 == zero) {
      RestRotation(g, h, a + kPoseRotation);
    } else if (t2 < one) {
      RestRotation(g, h, rest);
      Slerp(g, a + kPoseRotation, rest, a + kPoseRotation, t2);
    }
    g.Write<u32>(a + kPoseWeightR, one_bits);
    g.Write<u32>(a + kPoseWeightT, one_bits);
    if (t3 == zero) {
      g.Write<u32>(a + kPoseWeightS, zero_bits);
    } else if (t3 < one) {
      LerpAt(g, a + kPoseScale, k, t3, one);
    }
    math::Scalar(g);
  }
}
GUEST_FUNCTION(0x820D53F8, ApplyPoseLayerWeight);

// A further layer: the accumulator's channels are first completed from their
// weights (toward the reference pose, the rest pose or the default scale),
// then the layer is blended in with U.
void BlendPoseLayer(Guest& g, u32 /*unused*/, u32 resource, u32 count, u32 /*unused*/, u32 layer, u32 pose,
                    u32 reference, float u) {
  math::Scalar(g);
  const s32 n = static_cast<s32>(count);
  if (n <= 0) return;
  GuestFrame frame(g, 16);
  const u32 rest = frame.Locals();
  const float zero = Zero(g), one = One(g);
  const u32 one_bits = g.Read<u32>(ct::kFloatOne);
  const Vec128 k = math::Load(g, ct::kMatrixParamVector);
  for (u32 i = 0; i < static_cast<u32>(n); ++i) {
    const u32 a = pose + 64 * i, b = layer + 64 * i, v = reference != 0 ? reference + 64 * i : 0;
    const u32 h = HierarchyEntry(g, resource, i);
    const float w1 = g.Read<float>(a + kPoseWeightT), w2 = g.Read<float>(a + kPoseWeightR),
                w3 = g.Read<float>(a + kPoseWeightS);
    if (w1 < one) {
      const u32 ref = v != 0 ? v + kPoseTranslation : h + kRestTranslation;
      if (w1 == zero) {
        CopyVectors(g, a + kPoseTranslation, ref, 1);
      } else {
        LerpAt(g, a + kPoseTranslation, math::Load(g, ref), w1, one);
      }
    }
    if (w2 < one) {
      u32 ref = rest;
      if (v != 0) {
        ref = v + kPoseRotation;
      } else {
        RestRotation(g, h, rest);
      }
      if (w2 == zero) {
        CopyVectors(g, a + kPoseRotation, ref, 1);
      } else {
        Slerp(g, a + kPoseRotation, ref, a + kPoseRotation, w2);
      }
    }
    math::Scalar(g);
    // A scale weight of c0 copies the reference scale, as the completion
    // step says; the note that such a scale is "not touched" holds for the
    // blend of step 4, and the pose's users skip a scale of weight c0.
    if (w3 < one) {
      const Vec128 ref = v != 0 && g.Read<float>(v + kPoseWeightS) > zero ? math::Load(g, v + kPoseScale) : k;
      if (w3 == zero) {
        math::Store(g, a + kPoseScale, ref);
      } else {
        LerpAt(g, a + kPoseScale, ref, w3, one);
      }
    }
    LerpAt(g, a + kPoseTranslation, math::Load(g, b + kPoseTranslation), u, one);
    Slerp(g, a + kPoseRotation, b + kPoseRotation, a + kPoseRotation, u);
    g.Write<u32>(a + kPoseWeightT, one_bits);
    g.Write<u32>(a + kPoseWeightR, one_bits);
    math::Scalar(g);
    const float bw3 = g.Read<float>(b + kPoseWeightS);
    const float larger = bw3 > w3 ? bw3 : w3;
    g.Write<float>(a + kPoseWeightS, larger);
    if (larger > zero && bw3 > zero) LerpAt(g, a + kPoseScale, math::Load(g, b + kPoseScale), u, one);
    math::Scalar(g);
  }
}
GUEST_FUNCTION(0x820D5168, BlendPoseLayer);

}  // namespace corvale::guest::render
