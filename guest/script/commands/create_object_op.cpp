// The object creation op: a new world object made from a definition object,
// given a countdown in ticks and placed at the transform of the running
// frame's context, of a Class67 object or of a target's attach point (then
// turned towards an aim point and launched), or attached to a target's
// attach point. An object whose placement fails goes to the pending ring; on
// request the new object (or 0) is stored in a status slot of the running
// script. Every angle step is rounded to single precision.
#include <cmath>

#include "guest/kit/binding.h"
#include "guest/kit/fp.h"
#include "guest/kit/vector.h"
#include "guest/core/title_data.h"
#include "guest/core/routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/loop_records.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace mr = guest::math::routine;

// The creation op's fields: the definition's reference record, the
// registration pair, the placement mode, the Class67 element reference of
// mode 1, the target's object reference, the attach point's name and its
// index (or number) slot, the attach flag, the store switch and its status
// slot, the countdown in seconds.
constexpr u32 kDefinitionRef = 12;
constexpr u32 kRegistrationPair = 36;
constexpr u32 kPlacementMode = 44;
constexpr u32 kPlacementClass67 = 48;
constexpr u32 kTargetRef = 68;
constexpr u32 kPointName = 116;
constexpr u32 kPointIndex = 256;
constexpr u32 kAttachFlag = 261;
constexpr u32 kStoreSwitch = 262;
constexpr u32 kStoreSlot = 268;
constexpr u32 kCountdown = 344;

enum PlacementMode : u32 { kAtContextFrame = 0, kAtClass67 = 1, kAttachToTarget = 2, kAtTargetPoint = 3 };

// The launch fields: speed, the aim target's reference, attach-point name
// and slot, the limits and their strictness, the flag for the enabled bit,
// the two arc flags, the height switch, the spreads, the lead switch, the
// arc factor, the three offsets, the aim mode and its Class67 element
// reference, the placed and start overrides and the forward offset.
constexpr u32 kLaunchSpeed = 156;
constexpr u32 kAimTargetRef = 160;
constexpr u32 kAimPointName = 204;
constexpr u32 kAimPointIndex = 244;
constexpr u32 kYawLimit = 248;
constexpr u32 kPitchLimit = 252;
constexpr u32 kStrictLimits = 260;
constexpr u32 kEnabledValue = 261;
constexpr u32 kHighArc = 263;
constexpr u32 kArcCorrection = 264;
constexpr u32 kHeightSwitch = 265;
constexpr u32 kYawSpread = 272;
constexpr u32 kPitchSpread = 276;
constexpr u32 kLeadSwitch = 280;
constexpr u32 kArcFactor = 284;
constexpr u32 kYawOffset = 288;
constexpr u32 kPitchOffset = 292;
constexpr u32 kRollOffset = 296;
constexpr u32 kAimMode = 300;
constexpr u32 kAimClass67 = 304;
constexpr u32 kPlacedYaw = 324;
constexpr u32 kPlacedPitch = 328;
constexpr u32 kPlacedRoll = 332;
constexpr u32 kStartYaw = 336;
constexpr u32 kStartPitch = 340;
constexpr u32 kForwardOffset = 348;

enum AimMode : u32 { kNoAim = 0, kAimAtTargetPoint = 1, kAimAtClass67 = 2, kAimAtContextFrame = 3 };

// An ObjectName: 40 bytes, its u16 length at +36 (0 = no name).
constexpr u32 kNameSize = 40;
constexpr u32 kNameLength = 36;
// The default attach-point name of a definition object.
constexpr u32 kDefinitionPointName = 224;
// A target's spatial node: slot 36 the index of an attach point by name
// ((name, 0) -> index, negative for none), slot 37 its 4x4 matrix ((index,
// out)).
constexpr u32 kSlotPointIndex = 36;
constexpr u32 kSlotPointMatrix = 37;
// A flag bit of a world object that takes part.
constexpr u32 kTakesPart = 0x1;

// 4x4 matrices: four 16-byte rows, row 1 forward, row 3 the position.
constexpr u32 kVec = 16;
constexpr u32 kMatrix = 64;
constexpr u32 kForwardRow = 16;
constexpr u32 kPositionRow = 48;

float Param(Guest& g, u32 op, u32 offset) {
  const float value = FloatParam(g, op + offset);
  EnterScalarFloatMode(g.ctx);
  return value;
}
bool Holds(Guest& g, u32 op, u32 offset) { return ElementOf(g.Read<u32>(op + offset)) != 0; }

float Add(float a, float b) { return static_cast<float>(AddSingle(a, b)); }
float Sub(float a, float b) { return static_cast<float>(SubtractSingle(a, b)); }
float Mul(float a, float b) { return static_cast<float>(MultiplySingle(a, b)); }

Vec128 Row(Guest& g, u32 at) { return LoadVector(g.base, at); }
void PutRow(Guest& g, u32 at, Vec128 v) { StoreVector(g.base, at, v); }
Vec128 Splat(float x) { return FloatsInGuestOrder(x, x, x, x); }
void CopyMatrix(Guest& g, u32 to, u32 from) {
  for (u32 r = 0; r < kMatrix; r += kVec) PutRow(g, to + r, Row(g, from + r));
}
void CopyName(Guest& g, u32 to, u32 from) { flow::CopyGuestWords(g, to, from, kNameSize); }
void ClearName(Guest& g, u32 name) {
  g.Write<u8>(name, 0);
  g.Write<u16>(name + kNameLength, 0);
  g.Write<u16>(name + kNameLength + 2, 0);
}
u16 NameLength(Guest& g, u32 name) { return g.Read<u16>(name + kNameLength); }

s32 PointIndexByName(Guest& g, u32 target, u32 name) {
  return g.CallVirtual<s32>(target + flow::kEntityNode, kSlotPointIndex, name, 0u);
}
void PointMatrix(Guest& g, u32 target, s32 index, u32 out) {
  g.CallVirtual(target + flow::kEntityNode, kSlotPointMatrix, static_cast<u32>(index), out);
}

// A yaw difference past the wrap limit moved by one period towards zero.
float Wrapped(Guest& g, float d) {
  EnterScalarFloatMode(g.ctx);
  if (!(std::fabs(d) > g.Read<float>(guest::render::title::kDefinitionWrap))) return d;
  const float period = g.Read<float>(guest::core::title::kMathConstHeadingWrap);
  return d < K0(g) ? Add(d, period) : Sub(d, period);
}

// The aim point of modes 1 to 3 written to `point`; false when it is missing
// (mode 1 without an active target or with a negative index, mode 2 without
// a Class67 object, mode 3 without a context matrix, any other mode).
bool AimPoint(Guest& g, u32 op, u32 matrix, u32 base_motion, float speed, u32 point) {
  switch (g.Read<u32>(op + kAimMode)) {
    case kAimAtTargetPoint: {
      const u32 target = g.Call(sr::EvaluateObjectRef, op + kAimTargetRef, 1u);
      if (target == 0 || (g.Read<u32>(target + flow::kEntityFlags) & kTakesPart) == 0) return false;
      GuestFrame frame(g, kMatrix + kVec + kNameSize);
      const u32 q = frame.Locals(), motion = q + kMatrix, name = motion + kVec;
      s32 index;
      if (NameLength(g, op + kAimPointName) == 0 && Holds(g, op, kAimPointIndex)) {
        index = IntParam(g, op + kAimPointIndex);
        if (index < 0) return false;
      } else {
        ClearName(g, name);
        g.Call(guest::script::oplike::routine::FormatNameWithIndex, op, name, op + kAimPointName, op + kAimPointIndex);
        index = PointIndexByName(g, target, name);  // used as it comes
      }
      PointMatrix(g, target, index, q);
      if (g.Read<u32>(op + kLeadSwitch) != 0) {
        // The target's motion, zero without a motion record.
        const u32 record = g.Read<u32>(target + flow::kEntityMotion);
        PutRow(g, motion, record != 0 ? Row(g, record) : _mm_setzero_si128());
        g.Call(flow::routine::ComputeInterceptPoint, matrix + kPositionRow, base_motion, q + kPositionRow, motion, speed, point);
      } else {
        PutRow(g, point, Row(g, q + kPositionRow));
      }
      return true;
    }
    case kAimAtClass67: {
      const u32 node = g.Call(sr::OwnedRefGetAsClass67, op + kAimClass67, 1u);
      if (node == 0) return false;
      PutRow(g, point, Row(g, node + kClass67Position));
      return true;
    }
    case kAimAtContextFrame: {
      const u32 context = FrameContextMatrix(g);
      if (context == 0) return false;
      PutRow(g, point, Row(g, context + kPositionRow));
      return true;
    }
    default:
      // Modes 4 and above name no aim point: refused.
      return false;
  }
}

}  // namespace

// Step by step, with the angles (yaw a0, pitch a1, roll a2) in single
// precision: the placement matrix's angles (or the start overrides), the
// launch position moved along the forward row, the turn towards the aim
// point limited or refused, the placed transform (with the placed
// overrides), then the launch direction with the random spreads and the
// motion along it.
u32 CreateObjectOpOrientAndLaunch(Guest& g, u32 op, u32 object, u32 placement, u32 base_motion) {
  GuestFrame frame(g, 3 * kMatrix + 4 * kVec);
  const u32 m = frame.Locals(), placed = m + kMatrix, angles = placed + kMatrix;
  const u32 aim = angles + kMatrix, delta = aim + kVec, direction = delta + kVec, motion = direction + kVec;
  CopyMatrix(g, m, placement);
  const float speed = Param(g, op, kLaunchSpeed);
  g.Call(mr::MatrixToAngles, m, angles, angles + 4, angles + 8);
  float a0 = g.Read<float>(angles), a1 = g.Read<float>(angles + 4), a2 = g.Read<float>(angles + 8);
  if (Holds(g, op, kStartYaw)) a0 = Param(g, op, kStartYaw);
  if (Holds(g, op, kStartPitch)) a1 = Param(g, op, kStartPitch);
  const float forward = Param(g, op, kForwardOffset);
  PutRow(g, m + kPositionRow, VectorMultiplyAddFloat(g.ctx, Splat(forward), Row(g, m + kForwardRow), Row(g, m + kPositionRow)));
  const float y0 = a0, p0 = a1;
  a2 = Add(a2, Param(g, op, kRollOffset));

  if (g.Read<u32>(op + kAimMode) == kNoAim) {
    const float yaw_offset = Param(g, op, kYawOffset);
    const float d = Wrapped(g, Sub(Add(a0, yaw_offset), a0));
    a0 = Add(a0, d);
    a1 = Add(a1, Param(g, op, kPitchOffset));
  } else {
    if (!AimPoint(g, op, m, base_motion, speed, aim)) return 0;
    const Vec128 d0 = VectorSubtractFloat(g.ctx, Row(g, aim), Row(g, m + kPositionRow));
    PutRow(g, direction, d0);
    g.Call(mr::Vec3Normalize, direction);
    g.Call(mr::AnglesFromDirection, direction, angles, angles + 4);
    const float yaw_to = g.Read<float>(angles);
    float pitch_to = g.Read<float>(angles + 4);
    const float arc = Param(g, op, kArcFactor);
    if (!(arc == K0(g))) {
      PutRow(g, delta, VectorAddFloat(g.ctx, Row(g, m + kPositionRow), d0));
      pitch_to = g.Call(flow::routine::ComputeLaunchElevation, m + kPositionRow, delta, speed, arc,
                        g.Read<u8>(op + kHighArc) != 0, g.Read<u8>(op + kArcCorrection) != 0);
    }
    const float yaw_limit = Param(g, op, kYawLimit);
    const float pitch_limit = Param(g, op, kPitchLimit);
    const float yaw_offset = Param(g, op, kYawOffset);
    float dy = Wrapped(g, Sub(Add(yaw_to, yaw_offset), y0));
    const float pitch_offset = Param(g, op, kPitchOffset);
    float dp = Add(Sub(pitch_to, p0), pitch_offset);
    if (g.Read<u8>(op + kStrictLimits) != 0 && (std::fabs(dy) > yaw_limit || std::fabs(dp) > pitch_limit)) return 0;
    dy = dy <= -yaw_limit ? -yaw_limit : (dy > yaw_limit ? yaw_limit : dy);
    dp = dp <= -pitch_limit ? -pitch_limit : (dp >= pitch_limit ? pitch_limit : dp);
    a0 = Add(y0, dy);
    a1 = Add(dp, p0);
  }

  g.Call(mr::MatrixFromThreeAngles, m, a0, a1, a2);
  CopyMatrix(g, placed, m);
  const float placed_yaw = Holds(g, op, kPlacedYaw) ? Param(g, op, kPlacedYaw) : a0;
  const float placed_pitch = Holds(g, op, kPlacedPitch) ? Param(g, op, kPlacedPitch) : a1;
  const float placed_roll = Holds(g, op, kPlacedRoll) ? Param(g, op, kPlacedRoll) : a2;
  g.Call(mr::MatrixFromThreeAngles, placed, placed_yaw, placed_pitch, placed_roll);
  if (g.Read<u8>(op + kHeightSwitch) != 0) {
    const float height = g.Call(guest::render::routine::EvaluateLinkedFloatVector, object + flow::kEntityNode);
    EnterScalarFloatMode(g.ctx);
    const u32 z = placed + kPositionRow + 8;
    g.Write<float>(z, Add(g.Read<float>(z), height));
  }
  g.Call(sr::RefreshLinkedObjects, object, placed, 0u, 1u);

  const float yaw_spread = Param(g, op, kYawSpread);
  const float r1 = g.Call(guest::core::routine::RandomFloat);
  EnterScalarFloatMode(g.ctx);
  const float yaw_step = Mul(r1, yaw_spread);
  const float pitch_spread = Param(g, op, kPitchSpread);
  const float r2 = g.Call(guest::core::routine::RandomFloat);
  EnterScalarFloatMode(g.ctx);
  const float yaw = Add(a0, yaw_step);
  // One fused multiply-add: the kit's rounds the fused double result to
  // single, so a result whose double lies on a midpoint of two singles can
  // differ from the single rounding of the exact value (see the tests).
  const float pitch = static_cast<float>(MultiplyAddSingle(r2, pitch_spread, a1));
  g.Call(mr::MatrixFromTwoAnglesA, m, yaw, pitch);
  PutRow(g, motion, VectorMultiplyFloat(g.ctx, Splat(speed), Row(g, m + kForwardRow)));
  g.Call(sr::SetObjectStateBit, object, u32{g.Read<u8>(op + kEnabledValue)});  // UpdateObjectFlag2
  EnterScalarFloatMode(g.ctx);
  const float k0 = K0(g);
  bool moves = false;
  for (u32 i = 0; i < 3; ++i) moves = moves || !(g.Read<float>(motion + 4 * i) == k0);
  if (moves) g.Call(flow::routine::SetMotionVelocity, object, motion);
  return 1;
}
GUEST_FUNCTION(0x8224A670, CreateObjectOpOrientAndLaunch);

namespace {

// A base motion whose first three floats are K0.
u32 StillMotion(Guest& g, u32 at) {
  const float k0 = K0(g);
  for (u32 i = 0; i < 3; ++i) g.Write<float>(at + 4 * i, k0);
  g.Write<u32>(at + 12, 0);
  return at;
}

}  // namespace

u32 CreateObjectOpPlaceAtContextFrame(Guest& g, u32 op, u32 object) {
  const u32 matrix = FrameContextMatrix(g);
  if (matrix == 0) return 0;
  GuestFrame frame(g, kVec);
  return g.Call(routine::CreateObjectOpOrientAndLaunch, op, object, matrix, StillMotion(g, frame.Locals()));
}
GUEST_FUNCTION(0x822575A0, CreateObjectOpPlaceAtContextFrame);

u32 CreateObjectOpPlaceAtClass67(Guest& g, u32 op, u32 object) {
  const u32 node = g.Call(sr::OwnedRefGetAsClass67, op + kPlacementClass67, 1u);
  if (node == 0) return 0;
  GuestFrame frame(g, kVec);
  return g.Call(routine::CreateObjectOpOrientAndLaunch, op, object, node + kClass67Matrix, StillMotion(g, frame.Locals()));
}
GUEST_FUNCTION(0x82257528, CreateObjectOpPlaceAtClass67);

// Answers 1 whenever the target exists, whatever the attach did.
u32 CreateObjectOpAttachToTarget(Guest& g, u32 op, u32 object) {
  const u32 target = g.Call(sr::EvaluateObjectRef, op + kTargetRef, 1u);
  if (target == 0) return 0;
  GuestFrame frame(g, kMatrix + kNameSize);
  const u32 identity = frame.Locals(), name = identity + kMatrix;
  const u32 flag = g.Read<u8>(op + kAttachFlag);
  if (NameLength(g, op + kPointName) == 0 && Holds(g, op, kPointIndex)) {
    const s32 index = IntParam(g, op + kPointIndex);
    g.Call(guest::render::routine::GetVmxConstants, identity);
    g.Call(sr::LinkObjects, object, target, static_cast<u32>(index), identity, flag);  // AttachObject
  } else {
    ClearName(g, name);
    g.Call(guest::script::oplike::routine::FormatNameWithIndex, op, name, op + kPointName, op + kPointIndex);
    g.Call(guest::render::routine::GetVmxConstants, identity);
    g.Call(sr::WorldEntityAttachToParentByName, object, target, name, identity, static_cast<u8>(flag));
  }
  return 1;
}
GUEST_FUNCTION(0x8224A558, CreateObjectOpAttachToTarget);

// An empty name takes the new object's default attach-point name from its
// definition (its handle's table entry, without the generation check). An
// object without a definition has no default name, and a name that stays
// empty then refuses.
u32 CreateObjectOpPlaceAtTargetPoint(Guest& g, u32 op, u32 object) {
  const u32 target = g.Call(sr::EvaluateObjectRef, op + kTargetRef, 1u);
  if (target == 0 || (g.Read<u32>(target + flow::kEntityFlags) & kTakesPart) == 0) return 0;
  GuestFrame frame(g, kMatrix + kVec + kNameSize);
  const u32 m = frame.Locals(), motion = m + kMatrix, name = motion + kVec;
  s32 index;
  if (NameLength(g, op + kPointName) == 0 && Holds(g, op, kPointIndex)) {
    index = IntParam(g, op + kPointIndex);
    if (index < 0) return 0;
  } else {
    ClearName(g, name);
    g.Call(guest::script::oplike::routine::FormatNameWithIndex, op, name, op + kPointName, op + kPointIndex);
    if (NameLength(g, name) == 0) {
      const u32 handle = g.Read<u32>(object + flow::kEntityDefinitionHandle);
      const u32 definition = handle != 0 ? g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF)) : 0;
      if (definition == 0) return 0;
      CopyName(g, name, definition + kDefinitionPointName);
    }
    index = PointIndexByName(g, target, name);
    if (NameLength(g, name) != 0 && index < 0) return 0;
  }
  PointMatrix(g, target, index, m);
  g.Call(mr::Mat33Orthonormalize, m);
  const u32 record = g.Read<u32>(target + flow::kEntityMotion);
  PutRow(g, motion, record != 0 ? Row(g, record) : _mm_setzero_si128());
  return g.Call(routine::CreateObjectOpOrientAndLaunch, op, object, m, motion);
}
GUEST_FUNCTION(0x8224B020, CreateObjectOpPlaceAtTargetPoint);

// Outside any evaluation frame there is no status record, and nothing is
// stored whatever the store switch says.
float CreateObjectOpExecute(Guest& g, u32 op) {
  const u32 status = FrameWord(g, offsetof(EvaluationFrame, record));
  const auto store = [&](u32 object) {
    if (g.Read<u8>(op + kStoreSwitch) != 0 && status != 0) {
      g.Write<u32>(status + kStatusSlots + 4 * g.Read<u32>(op + kStoreSlot), object);
    }
  };
  const u32 definition = g.Call(sr::EvaluateClass142Ref, op + kDefinitionRef, 1u);  // ResolveReferencedObject
  if (definition == 0) {
    store(0);
    return K0(g);
  }
  const u32 parent = g.Call(sr::EvaluateObjectRef, op + kTargetRef, 1u);
  const u32 parent_handle = parent != 0 ? g.Read<u32>(parent + flow::kEntityOwnHandle) : 0;
  GuestFrame frame(g, 16);
  const u32 id = frame.Locals(), pair = id + 8;
  g.Write<u64>(id, 0);
  g.Write<u32>(pair, g.Read<u32>(op + kRegistrationPair));
  g.Write<u32>(pair + 4, g.Read<u32>(op + kRegistrationPair + 4));
  const u32 object = g.Call(sr::CreateObjectForId, definition, id, pair, ~0u, parent_handle);  // CreateObjectFromDefinition
  if (object == 0) {
    store(0);
    return K0(g);
  }
  const s32 ticks = TicksOf(g, FloatParam(g, op + kCountdown));
  g.Call(sr::SetModeDurationA, object, ticks, u8{1});  // SetObjectCountdown
  u32 placed = 0;
  switch (g.Read<u32>(op + kPlacementMode)) {
    case kAtContextFrame: placed = g.Call(routine::CreateObjectOpPlaceAtContextFrame, op, object); break;
    case kAtClass67: placed = g.Call(routine::CreateObjectOpPlaceAtClass67, op, object); break;
    case kAttachToTarget: placed = g.Call(routine::CreateObjectOpAttachToTarget, op, object); break;
    case kAtTargetPoint: placed = g.Call(routine::CreateObjectOpPlaceAtTargetPoint, op, object); break;
    default: break;
  }
  if ((placed & 0xFF) == 0) g.Call(sr::LinkIntoObjectRing, object);  // AppendToPendingRing
  store(placed != 0 ? object : 0);
  return placed != 0 ? K1(g) : K0(g);
}
GUEST_FUNCTION(0x82257608, CreateObjectOpExecute);

}  // namespace corvale::guest::script::commands
