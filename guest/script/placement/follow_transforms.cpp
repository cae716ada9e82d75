// Matrices that follow an owner: the offset matrix of a script element
// (UpdateOffsetMatrix) and Class225's follow step. Both move the owner's
// matrix by an offset that the owner's slot object gives, optionally turned
// towards target angles and limited in length by the owner's offset control
// record, and then set the rotation from three angles.
//
// Scalar work is single precision, rounded after every step; the one fused
// multiply-add is the smoothing of the offset direction. Vector work runs on
// the vector unit's rules (vector.h: separate roundings in multiply-add).

#include <bit>
#include <cmath>
#include <utility>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/placement/follow_transforms.h"
#include "guest/script/placement/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::script::placement {

namespace {

namespace core_title = guest::core::title;
namespace math = guest::math::routine;

// Owner fields.
constexpr u32 kOwnerSlotHolder = 176, kOwnerMatrix = 304, kOwnerFlags = 376, kOwnerOffsetControl = 748;
constexpr u16 kOwnerRefreshFirst = 0x0004;
constexpr u32 kSlotRefresh = 26;
// Target object fields.
constexpr u32 kTargetFlags = 152;
constexpr u8 kTargetOffsetInFrame = 0x02, kTargetTurnByRate = 0x10, kTargetReported = 0x20;
// Follower (Class225) fields.
constexpr u32 kFollowerOwner = 4, kFollowerStepFlags = 56, kFollowerAngles = 64;
constexpr u16 kStepDrivesPosition = 0x0002;
// Slot object fields.
constexpr u32 kSlotRenderHeld = 17, kSlotOrientation = 1920, kSlotFlags = 2064, kSlotShow = 42;
constexpr u16 kSlotTargetReported = 0x0020, kSlotFreeMotion = 0x0040;

float F(Guest& g, u32 at) { return g.Read<float>(at); }
Vec128 Load(Guest& g, u32 at) { return LoadVector(g.base, at); }
void Store(Guest& g, u32 at, Vec128 v) { StoreVector(g.base, at, v); }
Vec128 Splat(float x) { return FloatsInGuestOrder(x, x, x, x); }
void Copy16(Guest& g, u32 out, u32 in) { Store(g, out, Load(g, in)); }

void SetFlag16(Guest& g, u32 at, u16 bit, bool on) {
  const u16 v = g.Read<u16>(at);
  g.Write<u16>(at, on ? static_cast<u16>(v | bit) : static_cast<u16>(v & ~bit));
}

// The flag byte of the live target behind `handle`, or -1 without one.
int TargetFlags(Guest& g, u32 handle) {
  const u32 target = core::ResolveHandle(g, handle);
  return target != 0 ? g.Read<u8>(target + kTargetFlags) : -1;
}
bool TargetHas(Guest& g, u32 handle, u8 bit) {
  const int flags = TargetFlags(g, handle);
  return flags >= 0 && (flags & bit) != 0;
}

// The owner's target handle, its slot holder refreshed first when the owner
// asks for it, and its matrix copied to `out`.
u32 BeginFollow(Guest& g, u32 owner, u32 out, u32 scratch) {
  g.Call(routine::FirstTargetHandle, scratch, owner);
  const u32 handle = g.Read<u32>(scratch);
  if (g.Read<u16>(owner + kOwnerFlags) & kOwnerRefreshFirst) g.CallVirtual(owner + kOwnerSlotHolder, kSlotRefresh);
  for (u32 row = 0; row < 64; row += 16) Copy16(g, out + row, owner + kOwnerMatrix + row);
  return handle;
}

// The offset spread over the matrix's rotation rows:
// row0 * p0(offset) + row1 * p1(offset) + row2 * p2(offset).
// Made in the mode in force, so that the scalar work around it loads
// nothing: with no check at all where its operands keep the sums of products
// clear of flushing (ProductSumsStayNormal: rows and offsets of ordinary
// magnitudes), else as vector work (VectorWork).
Vec128 OffsetInFrame(Guest& g, u32 matrix, Vec128 offset) {
  const auto spread = [&](u32 control) { return VectorPermute(offset, offset, Load(g, control)); };
  const Vec128 x = spread(title::kOffsetSpreadX), y = spread(title::kOffsetSpreadY), z = spread(title::kOffsetSpreadZ);
  const Vec128 r0 = Load(g, matrix), r1 = Load(g, matrix + 16), r2 = Load(g, matrix + 32);
  const auto in_frame = [&](auto& steps) {
    Vec128 w = steps.Multiply(steps.Input(r0), steps.Input(x));
    w = steps.MultiplyAdd(steps.Input(r1), steps.Input(y), w);
    return steps.MultiplyAdd(steps.Input(r2), steps.Input(z), w);
  };
  if (ProductSumsStayNormal(r0, r1, r2, x, y, z)) [[likely]] {
    UncheckedVectorSteps steps;
    return in_frame(steps);
  }
  return VectorWork(g.ctx, in_frame);
}

// s clamped to [-limit, limit]: -limit when s <= -limit, else limit when
// limit <= s.
float ClampToLimit(float s, float limit) {
  if (s <= -limit) return -limit;
  if (limit <= s) return limit;
  return s;
}

// One wrap of an angle into the title's range: above H one period less,
// below L one period more.
float WrapAngle(Guest& g, float a) {
  if (a > F(g, render::title::kDefinitionWrap)) return static_cast<float>(a - F(g, core_title::kMathConstHeadingWrap));
  if (a < F(g, core_title::kMathConstHeadingThreshold)) {
    return static_cast<float>(a + F(g, core_title::kMathConstHeadingWrap));
  }
  return a;
}

// The lazily set comparison vector: the title's default vector, copied once.
Vec128 NoTurnVector(Guest& g) {
  const u32 guard = g.Read<u32>(render::title::kBlendStartQuaternionGuard);
  if ((guard & 1) == 0) {
    g.Write<u32>(render::title::kBlendStartQuaternionGuard, guard | 1);
    Copy16(g, render::title::kBlendStartQuaternion, world::title::kBlendDefault);
  }
  return Load(g, render::title::kBlendStartQuaternion);
}

bool SameInAllLanes(Guest& g, Vec128 a, Vec128 b) {
  return _mm_movemask_epi8(VectorCompareEqualFloat(g.ctx, a, b)) == 0xFFFF;
}

// Locals of the two matrix builders.
struct FollowLocals {
  // The locals zeroed as seven whole stores (the area is 16-byte aligned),
  // where a memset of the 112 bytes took a string store's start-up cost.
  explicit FollowLocals(Guest& g) : frame(g, 7 * 16) {
    u8* const at = g.Host(frame.Locals());
    const Vec128 zero = _mm_setzero_si128();
    [&]<size_t... k>(std::index_sequence<k...>) {
      (_mm_store_si128(reinterpret_cast<Vec128*>(at + 16 * k), zero), ...);
    }(std::make_index_sequence<7>{});
  }
  u32 Handle() const { return frame.Locals(); }
  u32 Offset() const { return frame.Locals() + 16; }
  u32 Rate() const { return frame.Locals() + 32; }
  u32 Angles() const { return frame.Locals() + 48; }
  u32 Turn() const { return frame.Locals() + 64; }
  u32 Scratch() const { return frame.Locals() + 80; }
  u32 Pair() const { return frame.Locals() + 96; }
  GuestFrame frame;
};

}  // namespace

// ---------------------------------------------------------------------------
// The offset matrix of a script element

void UpdateOffsetMatrix(Guest& g, u32 element, u32 pass, u32 out, u32 angles) {
  const u32 owner = g.Read<u32>(element + kFollowerOwner);
  const u32 record = g.Read<u32>(owner + kOwnerOffsetControl);
  FollowLocals l(g);
  const u32 handle = BeginFollow(g, owner, out, l.Handle());
  g.Call(guest::world::routine::OwnerOffsetVectors, owner + kOwnerSlotHolder, pass, l.Offset(), l.Rate());

  Vec128 d = Load(g, l.Offset());
  const float squared = FloatElement(VectorDotProduct3(g.ctx, d, d), 0);
  EnterScalarFloatMode(g.ctx);
  if (squared > F(g, script::title::kMoveThreshold)) {
    if (TargetHas(g, handle, kTargetOffsetInFrame)) {
      d = OffsetInFrame(g, out, d);
    } else if (record != 0) {
      const float c0 = F(g, guest::core::title::kFloatZero), c1 = F(g, core_title::kFloatOne);
      const u32 a_at = l.Pair(), b_at = l.Pair() + 4;
      g.Call(routine::DirectionToAngles, out, a_at, b_at);
      const Vec128 v = Load(g, record + offset_control::kDirection);
      if (std::fabs(FloatElement(VectorDotProduct3(g.ctx, v, v), 0)) > F(g, core_title::kFloatEpsilon)) {
        Store(g, l.Scratch(), v);
        g.Call(math::Vec3Normalize, l.Scratch());
        g.Call(math::AnglesFromDirection, l.Scratch(), a_at, b_at);
      }
      EnterScalarFloatMode(g.ctx);
      const float a = F(g, a_at), b = F(g, b_at);
      float da = F(g, record + offset_control::kAngleA) - a;
      if (std::fabs(da) > F(g, render::title::kDefinitionWrap)) {
        const float period = F(g, core_title::kMathConstHeadingWrap);
        da = da < c0 ? da + period : da - period;
      }
      const float db = F(g, record + offset_control::kAngleB) - b;
      const float wa = F(g, record + offset_control::kWeightA), wb = F(g, record + offset_control::kWeightB);
      const float na = static_cast<float>(a + MultiplyAddSingle(c1 - wa, da, wa * c0));
      const float nb = static_cast<float>(b + MultiplyAddSingle(c1 - wb, db, wb * c0));
      g.Call(math::DirectionFromAngles, l.Scratch(), na, nb);
      EnterScalarFloatMode(g.ctx);
      const float length = static_cast<float>(SquareRootSingle(squared));
      d = VectorMultiplyFloat(g.ctx, Load(g, l.Scratch()), Splat(length));

      EnterScalarFloatMode(g.ctx);
      const float limit = F(g, record + offset_control::kLengthLimit);
      const float factor = F(g, record + offset_control::kLengthFactor);
      if (limit < c0) {
        d = VectorMultiplyFloat(g.ctx, d, Splat(factor));
      } else {
        Store(g, l.Scratch(), d);
        const float len = g.Call(math::Vec3Normalize, l.Scratch());
        const float r = ClampToLimit(factor * len, limit);
        d = VectorMultiplyFloat(g.ctx, Load(g, l.Scratch()), Splat(r));
        g.Write<u32>(record + offset_control::kLengthLimit, g.Read<u32>(core_title::kFloatMinusOne));
      }
    }
    Store(g, out + 48, VectorAddFloat(g.ctx, Load(g, out + 48), d));
  }

  if (g.Call(routine::IsObjectActive, owner) != 0 && TargetHas(g, handle, kTargetTurnByRate)) {
    if (angles != 0) g.Call(guest::render::routine::MatrixToAngleVector, out, angles);
    const Vec128 rate = Load(g, l.Rate());
    if (SameInAllLanes(g, rate, NoTurnVector(g))) return;
    Store(g, l.Turn(), _mm_setzero_si128());
    g.Call(math::QuatToAngles, l.Rate(), l.Turn());
    const u32 start = angles != 0 ? angles : l.Angles();
    if (angles == 0) g.Call(guest::render::routine::MatrixToAngleVector, out, start);
    Vec128 turned = VectorAddFloat(g.ctx, Load(g, start), Load(g, l.Turn()));
    Store(g, l.Angles(), turned);
    EnterScalarFloatMode(g.ctx);
    g.Write<float>(l.Angles(), WrapAngle(g, F(g, l.Angles())));
    g.Write<float>(l.Angles() + 8, WrapAngle(g, F(g, l.Angles() + 8)));
    g.Call(math::MatrixFromThreeAngles, out, F(g, l.Angles()), F(g, l.Angles() + 4), F(g, l.Angles() + 8));
    if (record != 0) Copy16(g, record + offset_control::kFinalAngles, l.Angles());
    if (angles != 0) Copy16(g, angles, l.Angles());
    return;
  }
  g.Call(routine::BlendOwnerAngles, element, l.Angles(), pass);
  g.Call(math::MatrixFromThreeAngles, out, F(g, l.Angles()), F(g, l.Angles() + 4), F(g, l.Angles() + 8));
  if (angles != 0) Copy16(g, angles, l.Angles());
}
GUEST_FUNCTION(0x821F5550, UpdateOffsetMatrix);

// ---------------------------------------------------------------------------
// Class225's follow step

void Class225ComputeFollowTransform(Guest& g, u32 follower, s32 frames, u32 out, u32 angles) {
  const u32 owner = g.Read<u32>(follower + kFollowerOwner);
  // Without an offset control record the record's steps (turning, length
  // rule, blend countdown, stored angles) are left out, as the offset matrix
  // does: the owner then moves by its offset unchanged.
  const u32 record = g.Read<u32>(owner + kOwnerOffsetControl);
  FollowLocals l(g);
  // The vector steps leave the control register as the scalar steps have it.
  const FlushingVectorSteps steps(g.ctx);
  const u32 handle = BeginFollow(g, owner, out, l.Handle());
  g.Call(guest::world::routine::OwnerOffsetVectors, owner + kOwnerSlotHolder, static_cast<u32>(frames), l.Offset(),
         l.Rate());
  SetFlag16(g, follower + kFollowerStepFlags, kStepDrivesPosition, false);

  EnterScalarFloatMode(g.ctx);
  if (TargetHas(g, handle, kTargetOffsetInFrame)) {
    SetFlag16(g, follower + kFollowerStepFlags, kStepDrivesPosition, true);
  } else if (record != 0) {
    const float c0 = F(g, guest::core::title::kFloatZero);
    const u32 off = l.Offset();
    // The offset's horizontal part turned to the target angle A.
    {
      const Vec128 flat = FloatsInGuestOrder(F(g, off), F(g, off + 4), c0, 0.0f);
      const float squared = FloatElement(steps.DotProduct3(flat, flat), 0);
      const float a = g.Call(routine::ComputeWrappedAngle, out);
      EnterScalarFloatMode(g.ctx);
      const float delta = WrapAngle(g, F(g, record + offset_control::kAngleA) - a);
      g.Call(math::SinCos, delta, l.Pair(), l.Pair() + 4);
      EnterScalarFloatMode(g.ctx);
      // The length's square root taken here, where it is first used, so
      // that the calls above need not wait for it (its bits are the same:
      // the calls leave the rounding mode as it was).
      const float d = static_cast<float>(SquareRootSingle(squared));
      g.Write<float>(off, -(d * F(g, l.Pair() + 4)));
      g.Write<float>(off + 4, d * F(g, l.Pair()));
    }
    const float limit = F(g, record + offset_control::kLengthLimit);
    const float factor = F(g, record + offset_control::kLengthFactor);
    if (limit < c0) {
      g.Write<float>(off, F(g, off) * factor);
      g.Write<float>(off + 4, F(g, off + 4) * factor);
    } else {
      SetFlag16(g, follower + kFollowerStepFlags, kStepDrivesPosition, true);
      const u32 z = g.Read<u32>(off + 8);
      // c0 in z's place: the offset is written whole, the elements just
      // stored with it, so that the normalising's whole read of it takes the
      // stored bytes at once, where it waits for narrow stores to reach memory.
      Store(g, off, WordsInGuestOrder(g.Read<u32>(off), g.Read<u32>(off + 4), std::bit_cast<u32>(c0),
                                      g.Read<u32>(off + 12)));
      const float len = g.Call(math::Vec3Normalize, off);
      EnterScalarFloatMode(g.ctx);
      const float s = ClampToLimit(factor * len, limit);
      // z goes back into element 2 in the same whole store, which the
      // offset's whole read below then takes at once.
      Store(g, off, _mm_insert_epi32(steps.Multiply(Load(g, off), Splat(s)), static_cast<int>(z), HostWordLane(2)));
      g.Write<u32>(record + offset_control::kLengthLimit, g.Read<u32>(core_title::kFloatMinusOne));
    }
  }

  Vec128 w = OffsetInFrame(g, out, Load(g, l.Offset()));
  if (record != 0 && g.Call(routine::IsObjectActive, owner) == 0) {
    const s8 countdown = g.Read<s8>(record + offset_control::kBlendCountdown);
    if (countdown > 0) {
      Vec128 position = Load(g, record + offset_control::kPosition);
      if (countdown == 3) {
        EnterScalarFloatMode(g.ctx);
        position = steps.MultiplyAdd(Splat(F(g, core_title::kSmoothStepC3)), w, position);
        Store(g, record + offset_control::kPosition, position);
      }
      EnterScalarFloatMode(g.ctx);
      const float share = F(g, core_title::kFloatOne) / static_cast<float>(countdown);
      w = steps.Multiply(steps.Subtract(position, Load(g, out + 48)), Splat(share));
      g.Write<s8>(record + offset_control::kBlendCountdown, static_cast<s8>(countdown - 1));
    }
  }
  Store(g, out + 48, steps.Add(Load(g, out + 48), w));

  if (g.Call(routine::IsObjectActive, owner) != 0 && TargetHas(g, handle, kTargetTurnByRate)) {
    g.Call(guest::render::routine::MatrixToAngleVector, out, angles);
    Store(g, l.Turn(), _mm_setzero_si128());
    g.Call(math::QuatToAngles, l.Rate(), l.Turn());
    Store(g, angles, steps.Add(Load(g, angles), Load(g, l.Turn())));
    EnterScalarFloatMode(g.ctx);
    g.Write<float>(angles, WrapAngle(g, F(g, angles)));
    g.Write<float>(angles + 8, WrapAngle(g, F(g, angles + 8)));
    g.Call(math::MatrixFromThreeAngles, out, F(g, angles), F(g, angles + 4), F(g, angles + 8));
    if (record != 0) Copy16(g, record + offset_control::kFinalAngles, angles);
    return;
  }
  g.Call(routine::BlendOwnerAngles, follower, angles, static_cast<u32>(frames));
  g.Call(math::MatrixFromThreeAngles, out, F(g, angles), F(g, angles + 4), F(g, angles + 8));
}
GUEST_FUNCTION(0x821F3E38, Class225ComputeFollowTransform);

void Class225ApplyFollowStep(Guest& g, u32 follower, s32 frames) {
  const u32 owner = g.Read<u32>(follower + kFollowerOwner);
  GuestFrame frame(g, 80);
  const u32 matrix = frame.Locals(), velocity = frame.Locals() + 64;
  g.Call(routine::Class225ComputeFollowTransform, follower, frames, matrix, follower + kFollowerAngles);
  const u32 current = g.Call(routine::GetRefreshedSubobject, owner);
  EnterScalarFloatMode(g.ctx);
  const float per_frame =
      F(g, core_title::kFloatOne) / (static_cast<float>(frames) * F(g, core_title::kTickScale));
  Store(g, velocity,
        VectorMultiplyFloat(g.ctx, VectorSubtractFloat(g.ctx, Load(g, matrix + 48), Load(g, current + 48)),
                            Splat(per_frame)));
  const u32 slot = g.Call(guest::render::routine::GetSlotObject, owner + kOwnerSlotHolder);
  if (slot == 0) return;
  if (g.Read<u8>(slot + kSlotRenderHeld) == 0 &&
      g.Call(guest::render::routine::IsSceneObjectOfRenderKind, slot) == 0) {
    g.CallVirtual(slot, kSlotShow, 0u, 1u);
  }
  g.Call(routine::FirstTargetHandle, matrix, owner);
  SetFlag16(g, slot + kSlotFlags, kSlotTargetReported, TargetHas(g, g.Read<u32>(matrix), kTargetReported));
  g.Call(routine::SetVectorAndNotify, slot, velocity);
  Copy16(g, slot + kSlotOrientation, follower + kFollowerAngles);
  SetFlag16(g, slot + kSlotFlags, kSlotFreeMotion,
            (g.Read<u16>(follower + kFollowerStepFlags) & kStepDrivesPosition) == 0);
}
GUEST_FUNCTION(0x821F42D0, Class225ApplyFollowStep);

}  // namespace corvale::guest::script::placement
