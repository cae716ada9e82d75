// The motion state of a world entity and the motion component: attaching to
// a bone or a matrix, the velocity, the per-tick step with its attach blend,
// the path height, the smoothed value and the state packing; and the
// ballistic aiming routines that read the motion states' velocities.
#include <cmath>

#include "guest/console/routines.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/entity_triggers.h"
#include "guest/script/flow/flow.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/animation.h"
#include "guest/script/flow/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::script::flow {

namespace {

namespace motion_title {
inline constexpr u32 kMoveThreshold = guest::script::title::kMoveThreshold;
inline constexpr u32 kPathHeightKeep = guest::script::title::kPathHeightKeep;
inline constexpr u32 kPathHeightPull = guest::script::title::kPathHeightPull;
inline constexpr u32 kHalfTurn = guest::render::title::kDefinitionWrap;
inline constexpr u32 kFullTurn = guest::core::title::kMathConstHeadingWrap;
inline constexpr u32 kSnapEpsilon = guest::core::title::kDepthOffsetScale2;
inline constexpr u32 kGravityHolder = guest::core::title::kGlobalStateObject;  // ActiveMapObject
}  // namespace motion_title

constexpr u32 kMotionFollowPath = 0x01;
constexpr u32 kMotionPathOffset = 0x02;
constexpr u32 kMotionFollowBone = 0x20;
constexpr u32 kMotionPositionOnly = 0x40;
constexpr u32 kMotionFollowMatrix = 0x100;
constexpr u32 kMotionAttachBits = kMotionFollowBone | kMotionPositionOnly | kMotionFollowMatrix;
constexpr u16 kNoBone = 0xFFFF;

constexpr u32 kEntitySkipsMotion = 0x20;
constexpr u32 kEntityStateIndex = 148;  // s8
constexpr u32 kEntityStates = 724;      // counted array of state objects
constexpr u32 kSlotStateVelocity = 24;
constexpr u16 kNodeFlagAttached = 0x8000;
constexpr u32 kComponentOwner = 4;
constexpr u32 kComponentRecord = 48;  // its u32 +16 bit 0: sweep the triggers over each move
constexpr u32 kGravity = 936;

float Title(const Guest& g, u32 at) { return g.Read<float>(at); }
float Zero(const Guest& g) { return Title(g, guest::core::title::kFloatZero); }
float One(const Guest& g) { return Title(g, guest::core::title::kFloatOne); }
u32 MotionOf(const Guest& g, u32 entity) { return g.Read<u32>(entity + kEntityMotion); }

float Lane(const Guest& g, u32 v, u32 i) { return g.Read<float>(v + 4 * i); }
void SetLane(const Guest& g, u32 v, u32 i, float x) { g.Write<float>(v + 4 * i, x); }


// Clears the attachment fields before a new attachment.
void ClearAttachment(const Guest& g, u32 state) {
  g.Write<u32>(state + offsetof(MotionState, flags), g.Read<u32>(state + offsetof(MotionState, flags)) & ~kMotionAttachBits);
  g.Write<u16>(state + offsetof(MotionState, bone), kNoBone);
  g.Write<u32>(state + offsetof(MotionState, target_handle), 0);
  g.Write<s32>(state + offsetof(MotionState, timer), 0);
}

}  // namespace

void AttachMotionToBone(Guest& g, u32 entity, u32 target, u16 bone, s32 timer, bool position_only) {
  const u32 state = MotionOf(g, entity);
  if (state == 0) return;
  ClearAttachment(g, state);
  g.Write<u32>(state + offsetof(MotionState, target_handle), target != 0 ? g.Read<u32>(target + kEntityOwnHandle) : 0);
  g.Write<u16>(state + offsetof(MotionState, bone), bone);
  g.Write<s32>(state + offsetof(MotionState, timer), timer);
  const u32 flags = g.Read<u32>(state + offsetof(MotionState, flags)) | kMotionFollowBone | (position_only ? kMotionPositionOnly : 0);
  g.Write<u32>(state + offsetof(MotionState, flags), flags);
}

void AttachMotionToMatrix(Guest& g, u32 entity, u32 matrix, s32 timer, bool position_only) {
  const u32 state = MotionOf(g, entity);
  if (state == 0) return;
  ClearAttachment(g, state);
  CopyGuestWords(g, state + offsetof(MotionState, matrix), matrix, 64);
  g.Write<s32>(state + offsetof(MotionState, timer), timer);
  const u32 flags = (g.Read<u32>(state + offsetof(MotionState, flags)) & ~kMotionAttachBits) | kMotionFollowMatrix |
                    (position_only ? kMotionPositionOnly : 0);
  g.Write<u32>(state + offsetof(MotionState, flags), flags);
}

// Stores the velocity and tells the entity's current state object.
void SetMotionVelocity(Guest& g, u32 entity, u32 velocity) {
  const u32 state = MotionOf(g, entity);
  if (state == 0) return;
  CopyGuestWords(g, state, velocity, 16);
  const s32 index = g.Read<s8>(entity + kEntityStateIndex);
  const u32 states = g.Read<u32>(entity + kEntityStates);
  const u32 count = states != 0 ? g.Read<u32>(states - 4) : 0;
  if (index < 0 || static_cast<u32>(index) >= count) return;
  if (const u32 object = g.Read<u32>(states + 4 * static_cast<u32>(index))) g.CallVirtual(object, kSlotStateVelocity, velocity);
}
GUEST_FUNCTION(0x8218B9A0, SetMotionVelocity);

void SyncMotionFromMatrix(Guest& g, u32 entity, u32 matrix, u8 notify) {
  if (const u32 state = MotionOf(g, entity)) {
    g.Call(guest::render::routine::MatrixToAngleVector, g.Call(guest::script::routine::GetRefreshedSubobject, entity), state + offsetof(MotionState, angles));
    CopyGuestWords(g, state + offsetof(MotionState, position), matrix + 48, 16);
  }
  // The node's moved notice is its pose reset: the matrix goes unread, and
  // a non-zero byte clears the pose entries' motion vectors.
  guest::world::SpatialNodeResetPose(g, entity + kEntityNode, matrix, notify);
}

void RefreshMotionAngles(Guest& g, u32 component) {
  const u32 owner = g.Read<u32>(component + kComponentOwner);
  const u32 state = MotionOf(g, owner);
  if (state == 0) return;
  g.Call(guest::render::routine::MatrixToAngleVector, g.Call(guest::script::routine::GetRefreshedSubobject, owner), state + offsetof(MotionState, angles));
}

// One step of an attachment: while the countdown leaves at least the step's
// ticks, moves the position (and, unless position only, turns the first
// angle the shorter way round) the fraction ticks/remaining toward the
// target; otherwise snaps onto the target and ends the attachment. A dead
// target ends it without a snap.
void StepAttachBlend(Guest& g, u32 state, s32 ticks, u32 world) {
  const s32 timer = g.Read<s32>(state + offsetof(MotionState, timer)) - ticks;
  g.Write<s32>(state + offsetof(MotionState, timer), timer);
  const u32 flags = g.Read<u32>(state + offsetof(MotionState, flags));
  const s32 bone = g.Read<s16>(state + offsetof(MotionState, bone));
  GuestFrame frame(g, 80);
  const u32 target_matrix = frame.Locals(), angles = target_matrix + 64;
  const u32 target = (flags & kMotionFollowBone) != 0 ? LiveObject(g, g.Read<u32>(state + offsetof(MotionState, target_handle))) : 0;
  const bool blend = timer >= ticks && ((flags & kMotionFollowBone) == 0 || target != 0);
  if (blend) {
    const float t = static_cast<float>(ticks) / static_cast<float>(timer);
    if ((flags & kMotionFollowBone) != 0) {
      EntityBoneMatrix(g, target, bone, target_matrix);
    } else {
      CopyGuestWords(g, target_matrix, state + offsetof(MotionState, matrix), 64);
    }
    // A separate multiply and add, each rounded; only the angle step is fused.
    for (u32 i = 0; i < 4; ++i) {
      const float p = Lane(g, world + 48, i);
      SetLane(g, world + 48, i, p + (Lane(g, target_matrix + 48, i) - p) * t);
    }
    if ((flags & kMotionPositionOnly) != 0) return;
    g.Call(guest::render::routine::MatrixToAngleVector, world, angles);
    g.Call(guest::render::routine::MatrixToAngleVector, target_matrix, state + offsetof(MotionState, angles));
    const float a0 = Lane(g, angles, 0);
    float d = Lane(g, state + offsetof(MotionState, angles), 0) - a0;
    if (std::fabs(d) > Title(g, motion_title::kHalfTurn)) {
      const float full = Title(g, motion_title::kFullTurn);
      d = d < Zero(g) ? d + full : d - full;
    }
    g.Call(guest::math::routine::MatrixFromThreeAngles, world, qel::FusedMultiplyAdd(d, t, a0), Lane(g, angles, 1), Lane(g, angles, 2));
    return;
  }
  const bool rotate = (flags & kMotionPositionOnly) == 0;
  if ((flags & kMotionFollowBone) != 0) {
    if (target != 0) {
      EntityBoneMatrix(g, target, bone, target_matrix);
      CopyGuestWords(g, world + 48, target_matrix + 48, 16);
      if (rotate) CopyGuestWords(g, world, target_matrix, 48);
    }
  } else if ((flags & kMotionFollowMatrix) != 0) {
    CopyGuestWords(g, world + 48, state + offsetof(MotionState, matrix) + 48, 16);
    if (rotate) CopyGuestWords(g, world, state + offsetof(MotionState, matrix), 48);
  }
  g.Write<u32>(state + offsetof(MotionState, flags), g.Read<u32>(state + offsetof(MotionState, flags)) & ~kMotionAttachBits);
}

// Applies the owner's new world matrix, lets an attachment pull it toward
// its target and derives the velocity from the move. An owner without a
// motion state gets the matrix and nothing else.
void ComputeVectorState(Guest& g, u32 component, s32 ticks, u32 world) {
  const u32 owner = g.Read<u32>(component + kComponentOwner);
  if ((g.Read<u32>(owner + kEntityFlags) & kEntitySkipsMotion) != 0) return;
  const u32 node = owner + kEntityNode;
  const u32 state = MotionOf(g, owner);
  if (state == 0) {
    g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, node, world);
    return;
  }
  GuestFrame frame(g, 32);
  const u32 old_position = frame.Locals(), kept_angles = old_position + 16;
  CopyGuestWords(g, old_position, g.Call(guest::script::routine::GetRefreshedSubobject, owner) + 48, 16);
  constexpr u32 kFollowing = kMotionFollowBone | kMotionFollowMatrix;
  if ((g.Read<u32>(state + offsetof(MotionState, flags)) & kFollowing) == 0) {
    g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, node, world);
  } else {
    StepAttachBlend(g, state, ticks, world);
    g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, node, world);
    CopyGuestWords(g, kept_angles, state + offsetof(MotionState, angles), 16);
    if ((g.Read<u32>(state + offsetof(MotionState, flags)) & kFollowing) == 0) {
      SyncMotionFromMatrix(g, owner, world, 1);
    } else {
      g.Write<u16>(owner + kEntityNodeFlags, static_cast<u16>(g.Read<u16>(owner + kEntityNodeFlags) | kNodeFlagAttached));
    }
    CopyGuestWords(g, state + offsetof(MotionState, angles), kept_angles, 16);
  }
  const u32 record = g.Read<u32>(component + kComponentRecord);
  if (record != 0 && (g.Read<u32>(record + 16) & 1) != 0) SweepTriggers(g, owner, old_position, world + 48, 0, 0);
  float delta[4], d2 = 0;
  for (u32 i = 0; i < 4; ++i) delta[i] = Lane(g, old_position, i) - Lane(g, world + 48, i);
  d2 = delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2];
  if (d2 > Title(g, motion_title::kMoveThreshold)) {
    const float scale = One(g) / (static_cast<float>(ticks) * Title(g, guest::core::title::kTickScale));
    for (u32 i = 0; i < 4; ++i) SetLane(g, state, i, (Lane(g, world + 48, i) - Lane(g, old_position, i)) * scale);
  } else {
    for (u32 i = 0; i < 4; ++i) SetLane(g, state, i, Zero(g));
  }
}
GUEST_FUNCTION(0x8218C5C0, ComputeVectorState);

// Pulls the position's height toward the path's point at the state's
// parameter (plus the linked offset when asked).
void FollowPathHeight(Guest& g, u32 component, u32 position) {
  const u32 owner = g.Read<u32>(component + kComponentOwner);
  const u32 state = MotionOf(g, owner);
  if (state == 0) return;
  const u32 flags = g.Read<u32>(state + offsetof(MotionState, flags));
  if ((flags & kMotionFollowPath) == 0) return;
  const u32 path = LiveObject(g, g.Read<u32>(state + offsetof(MotionState, path_handle)));
  if (path == 0) return;
  GuestFrame frame(g, 16);
  const u32 point = frame.Locals();
  g.Call(guest::render::routine::PolylinePointAtParam, path, point, g.Read<float>(state + offsetof(MotionState, path_param)));
  const float offset = (flags & kMotionPathOffset) != 0 ? g.Call(guest::render::routine::EvaluateLinkedFloatVector, owner + kEntityNode) : Zero(g);
  const float height = Lane(g, point, 2) + offset;
  const float kept = Title(g, motion_title::kPathHeightKeep) * Lane(g, position, 2);
  SetLane(g, position, 2, qel::FusedMultiplyAdd(height, Title(g, motion_title::kPathHeightPull), kept));
}
GUEST_FUNCTION(0x8218C778, FollowPathHeight);

// Eases the current value toward the target by the smoothing factor; within
// the epsilon it snaps onto the target.
void SmoothMotionValue(Guest& g, u32 component) {
  const u32 state = MotionOf(g, g.Read<u32>(component + kComponentOwner));
  if (state == 0) return;
  const float a = g.Read<float>(state + offsetof(MotionState, factor));
  const float target = g.Read<float>(state + offsetof(MotionState, target));
  const float value = qel::FusedMultiplyAdd(One(g) - a, target, a * g.Read<float>(state + offsetof(MotionState, value)));
  g.Write<float>(state + offsetof(MotionState, value), std::fabs(value - target) > Title(g, motion_title::kSnapEpsilon) ? value : target);
}

// Nine values: the position, the matrix's angles and the velocity. An owner
// without a motion state writes a zero velocity.
void WriteMotionState(Guest& g, u32 component, u32 stream) {
  const u32 owner = g.Read<u32>(component + kComponentOwner);
  const u32 state = MotionOf(g, owner);
  const u32 matrix = g.Call(guest::script::routine::GetRefreshedSubobject, owner);
  GuestFrame frame(g, 16);
  const u32 angles = frame.Locals();
  g.Call(guest::render::routine::MatrixToAngleVector, matrix, angles);
  struct Field {
    u32 at;
    s32 integer, fraction;
    u8 compact;
  };
  const Field fields[3] = {{matrix + 48, 14, 11, 0}, {angles, 9, 2, 1}, {state, 12, 10, 1}};
  for (const Field& f : fields) {
    for (u32 i = 0; i < 3; ++i) {
      const float value = f.at == state && state == 0 ? 0.0f : Lane(g, f.at, i);
      g.Call(guest::core::routine::BitStreamWriteFixed, stream, value, f.integer, f.fraction, f.compact);
    }
  }
}

// ---------------------------------------------------------------------------
// Ballistic aiming. Every step is rounded to single precision.

namespace {

float Cosine(Guest& g, float x) { return static_cast<float>(g.Call(guest::console::routine::Cosine, static_cast<double>(x))); }
float ArcSine(Guest& g, float x) { return g.Call(guest::math::routine::ClampedArcSine, x); }
float Dot3(const float (&a)[4], const float (&b)[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Load(const Guest& g, u32 at, float (&v)[4]) {
  for (u32 i = 0; i < 4; ++i) v[i] = Lane(g, at, i);
}

}  // namespace

// The elevation at which a projectile of the speed, falling under the map's
// gravity times the scale, passes through `to`; the straight line's
// elevation when it cannot reach. Without an active map object the gravity
// is the title's zero.
float ComputeLaunchElevation(Guest& g, u32 from, u32 to, float speed, float gravity_scale, bool high_arc, bool correct) {
  GuestFrame frame(g, 32);
  const u32 d = frame.Locals(), dir = d + 16;
  for (u32 i = 0; i < 4; ++i) SetLane(g, d, i, Lane(g, to, i) - Lane(g, from, i));
  const u32 map = g.Read<u32>(motion_title::kGravityHolder);
  if (map == 0) GUEST_LOG_ONCE(kWarning, "corvale: a launch elevation without an active map object uses zero gravity");
  const float gravity = (map != 0 ? g.Read<float>(map + kGravity) : Zero(g)) * gravity_scale;
  const float dz = Lane(g, d, 2);
  const float length = g.Call(guest::math::routine::Vec3Normalize, d);
  const float straight = ArcSine(g, Lane(g, d, 2));
  const float factor = Title(g, guest::math::title::kMathConstAngleFactor);
  const float c0 = Cosine(g, factor * straight);
  const float s = dz / length - ((c0 * c0) * length) * gravity / (speed * speed);
  if (std::fabs(s) > One(g)) return straight;
  const float phi = ArcSine(g, s);
  const float half = Title(g, guest::core::title::kFloatHalf);
  const float theta = high_arc ? half * ((Title(g, motion_title::kHalfTurn) - phi) + straight) : half * (phi + straight);
  if (!correct) return theta;
  const float r = c0 / Cosine(g, factor * theta);
  g.Call(guest::math::routine::DirectionFromAngles, dir, Zero(g), theta);
  SetLane(g, dir, 0, Lane(g, dir, 0) * r);
  SetLane(g, dir, 1, Lane(g, dir, 1) * r);
  g.Call(guest::math::routine::Vec3Normalize, dir);
  return ArcSine(g, Lane(g, dir, 2));
}

// Where a projectile of the speed from ps (moving with vs) meets a target
// at pt moving with vt; false (out = pt) when no time is not negative. The
// speed takes the fifth argument's position, the output the sixth.
bool ComputeInterceptPoint(Guest& g, u32 ps, u32 vs, u32 pt, u32 vt, float speed, u32 out) {
  float p[4], v[4], a[4], b[4], d[4], w[4];
  Load(g, ps, a);
  Load(g, vs, b);
  Load(g, pt, p);
  Load(g, vt, v);
  CopyGuestWords(g, out, pt, 16);
  for (u32 i = 0; i < 4; ++i) {
    d[i] = p[i] - a[i];
    w[i] = v[i] - b[i];
  }
  GuestFrame frame(g, 16);
  const u32 time = frame.Locals();
  g.Write<float>(time, One(g));
  const float qa = qel::FusedMultiplyAdd(-speed, speed, Dot3(w, w));
  const float qb = Title(g, guest::core::title::kFloatTwo) * Dot3(d, w);
  const float qc = Dot3(d, d);
  const bool found = (g.Call(guest::script::routine::SmallestNonNegativeRoot, qa, qb, qc, time) & 0xFF) != 0;
  if (found) {
    const float t = g.Read<float>(time);
    for (u32 i = 0; i < 4; ++i) SetLane(g, out, i, p[i] + v[i] * t);
  }
  return found;
}

// The vector from bone A of entity a to where a projectile of the speed
// meets bone B of entity b, with the velocities of their motion states (an
// entity without one stands still).
bool ComputeAimVector(Guest& g, u32 a, s32 bone_a, u32 b, s32 bone_b, float speed, u32 out) {
  GuestFrame frame(g, 64 * 2 + 16 * 3);
  const u32 ma = frame.Locals(), mb = ma + 64, va = mb + 64, vb = va + 16, aim = vb + 16;
  EntityBoneMatrix(g, a, bone_a, ma);
  EntityBoneMatrix(g, b, bone_b, mb);
  for (const auto& [entity, velocity] : {std::pair{a, va}, std::pair{b, vb}}) {
    const u32 state = MotionOf(g, entity);
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(velocity + i, state != 0 ? g.Read<u32>(state + i) : 0);
  }
  const bool found = g.Call(flow::routine::ComputeInterceptPoint, ma + 48, va, mb + 48, vb, speed, aim);
  for (u32 i = 0; i < 4; ++i) SetLane(g, out, i, Lane(g, aim, i) - Lane(g, ma + 48, i));
  return found;
}

GUEST_FUNCTION(0x8218BA18, ComputeLaunchElevation);
GUEST_FUNCTION(0x8218BB80, ComputeInterceptPoint);
GUEST_FUNCTION(0x8218BC48, ComputeAimVector);

}  // namespace corvale::guest::script::flow
