// Two step overrides of the FamilyF10Base classes over the step matrix that
// the family's step computation gives: one drives the owner's body velocity
// towards that matrix, the other keeps the owner in place when the step
// would move it only a little.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/binding.h"
#include "guest/kit/fp.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::script::flow {

namespace {

constexpr u32 kVec = 16;
constexpr u32 kMatrix = 64;
constexpr u32 kPosition = 48;  // row 3 of a matrix

// The owner: its slot area, and the object whose flag word enables the
// position adjustment.
constexpr u32 kOwnerSlots = 176;
constexpr u32 kOwnerStepObject = 748;
constexpr u32 kStepObjectFlags = 96;
constexpr u32 kAdjustPosition = 0x00000002;
// The target's byte whose bits 0x02 and 0x10 let the drive run.
constexpr u32 kTargetFlags = 152;
constexpr u8 kTargetDriven = 0x02 | 0x10;
// The body's u16 whose bit 0x0002 stops the drive, and its two slots.
constexpr u32 kBodyFlags = 1904;
constexpr u16 kBodyHeld = 0x0002;
constexpr u32 kSlotReportMotion = 25;
constexpr u32 kSlotTakeMotion = 33;

constexpr u32 kRotationRecord = 64;

Vec128 Splat(float x) { return FloatsInGuestOrder(x, x, x, x); }
u32 Owner(Guest& g, u32 object) { return g.Read<u32>(object + 4); }
u32 OwnerMatrix(Guest& g, u32 owner) { return g.Call(guest::script::routine::GetRefreshedSubobject, owner); }

}  // namespace

// (object, step): the owner's body gets the linear and angular velocity that
// would carry its matrix to the step matrix in this step, less what it
// reports moving already. A step of 0 gives an infinite or NaN factor as the
// division gives it.
void StepDriveBodyVelocity(Guest& g, u32 object, s32 step) {
  const u32 owner = Owner(g, object);
  const u32 body = g.Call(guest::effects::routine::Class563DynamicCast, g.Call(guest::render::routine::GetSlotObject, owner + kOwnerSlots));
  if (body == 0) return;
  GuestFrame frame(g, kMatrix + kRotationRecord + 6 * kVec);
  const u32 m = frame.Locals(), rotation = m + kMatrix, linear = rotation + kRotationRecord, angular = linear + kVec;
  const u32 reported_linear = angular + kVec, reported_angular = reported_linear + kVec, angle = reported_angular + kVec;
  const u32 scratch = angle + kVec;
  g.Call(guest::script::routine::FirstTargetHandle, angle, owner);
  const u32 handle = g.Read<u32>(angle);
  if (handle == 0) return;
  const u32 target = core::ResolveHandle(g, handle);
  if (target == 0) return;
  if ((g.Read<u8>(target + kTargetFlags) & kTargetDriven) == 0) return;
  if ((g.Read<u16>(body + kBodyFlags) & kBodyHeld) != 0) return;
  g.Call(guest::script::routine::UpdateOffsetMatrix, object, static_cast<u32>(step), m, scratch);
  const Vec128 position = LoadVector(g.base, OwnerMatrix(g, owner) + kPosition);
  EnterScalarFloatMode(g.ctx);
  const float steps = static_cast<float>(static_cast<double>(step));
  const float rate = g.Read<float>(guest::core::title::kFloatOne) / (steps * g.Read<float>(guest::core::title::kTickScale));
  const Vec128 moved = VectorSubtractFloat(g.ctx, LoadVector(g.base, m + kPosition), position);
  StoreVector(g.base, linear, VectorMultiplyFloat(g.ctx, moved, Splat(rate)));
  g.Call(guest::math::routine::Mat33MultiplyTranspose, rotation, m, OwnerMatrix(g, owner));
  g.Call(guest::math::routine::MatrixToAxisAngle, rotation, angular, angle);
  EnterScalarFloatMode(g.ctx);
  const float factor = g.Read<float>(guest::core::title::kFloatHalf) * g.Read<float>(angle);
  StoreVector(g.base, angular, VectorMultiplyFloat(g.ctx, LoadVector(g.base, angular), Splat(factor)));
  g.CallVirtual(body, kSlotReportMotion, 0u, reported_linear, reported_angular);
  StoreVector(g.base, linear, VectorSubtractFloat(g.ctx, LoadVector(g.base, linear), LoadVector(g.base, reported_linear)));
  StoreVector(g.base, angular, VectorSubtractFloat(g.ctx, LoadVector(g.base, angular), LoadVector(g.base, reported_angular)));
  g.CallVirtual(body, kSlotTakeMotion, 0u, linear, angular);
}
GUEST_FUNCTION(0x821F6C70, StepDriveBodyVelocity);

// (object, step): the step matrix goes on to the owner, with the owner's
// current position (all 16 bytes of the row) put back when the step would
// move it by no more than the snap distance (or the distance is NaN).
void StepSnapSmallMove(Guest& g, u32 object, s32 step) {
  const u32 owner = Owner(g, object);
  const u32 step_object = g.Read<u32>(owner + kOwnerStepObject);
  GuestFrame frame(g, kMatrix);
  const u32 m = frame.Locals();
  g.Call(guest::script::routine::UpdateOffsetMatrix, object, static_cast<u32>(step), m, 0u);
  if ((g.Read<u32>(step_object + kStepObjectFlags) & kAdjustPosition) != 0) {
    g.Call(guest::script::routine::FollowPathHeight, object, m + kPosition);
  }
  // The owner's matrix is asked for once; its row is read again for the snap.
  const u32 current = OwnerMatrix(g, owner) + kPosition;
  EnterScalarFloatMode(g.ctx);
  float d[3];
  for (u32 i = 0; i < 3; ++i) d[i] = g.Read<float>(current + 4 * i) - g.Read<float>(m + kPosition + 4 * i);
  const float q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (!(q > g.Read<float>(guest::world::title::kGjkTolerance))) {
    for (u32 i = 0; i < kVec; i += 4) g.Write<u32>(m + kPosition + i, g.Read<u32>(current + i));
  }
  g.Call(guest::script::routine::ComputeVectorState, object, step, m);
}
GUEST_FUNCTION(0x821F6F38, StepSnapSmallMove);

}  // namespace corvale::guest::script::flow
