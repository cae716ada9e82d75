// The camera-mode routines that a camera stack's update runs for each of its
// entries (chosen by the entry's kind word through the title's mode table):
// looking at the tracked target, following it on an orbit with or without a
// clipping sweep, and the orbit camera that works around obstructions.
//
// Every mode takes (stack body, entry, step count n). The shared prologue:
//   P1  n <= 0 ends the call (LookAtTarget has no such test);
//   P2  a zero or stale target handle (entry +160) ends the call;
//   P3  dt = single(single(n) x tick scale), inv = single(one / dt);
//   P4  the target tracker (entry +160) steps and writes the target point.
// Nothing is written before P2 passes.
#include <cmath>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/fp.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// The fields of a camera entry (576 bytes) that the modes use. The followers
// are records of their own: a float follower (value, target, ...) and an
// angle follower (value vector, target vector, ...).
struct CameraModeEntry {
  be<u32> kind;
  u8 pad4[12];
  be<float> position[4];
  be<float> angles[4];
  u8 pad48[112];
  be<u32> target_handle;  // +160, the tracker record starts here
  be<u32> attachment;
  u8 heading_flag;  // 0: the heading target follows the heading
  u8 hold_flag;     // non-zero: heading and tilt targets held at their values
  u8 headroom;
  u8 pad171;
  u8 height_offset[24];
  u8 tracked_height[24];
  be<float> desired_distance;
  be<float> minimum_distance;
  be<float> radius_parameter;
  be<float> distance;  // +232 the distance follower: value
  be<float> distance_target;
  u8 pad240[16];
  be<float> camera_angles[4];  // +256 the angle follower: value vector
  be<float> camera_angle_targets[4];
  u8 pad288[32];
  be<float> look_angles[4];  // +320 the look-at follower
  be<float> look_angle_targets[4];
  u8 pad352[32];
  be<float> offsets[4];  // +384 the angle-offset follower
  u8 pad400[48];
  be<float> clip_offsets[4];  // +448 the offset follower of the clipped mode
  u8 pad464[48];
  be<float> previous_target[4];
  u8 pad528[48];
};
GUEST_SIZE(CameraModeEntry, 576);
GUEST_OFFSET(CameraModeEntry, position, 16);
GUEST_OFFSET(CameraModeEntry, angles, 32);
GUEST_OFFSET(CameraModeEntry, target_handle, 160);
GUEST_OFFSET(CameraModeEntry, heading_flag, 168);
GUEST_OFFSET(CameraModeEntry, hold_flag, 169);
GUEST_OFFSET(CameraModeEntry, desired_distance, 220);
GUEST_OFFSET(CameraModeEntry, minimum_distance, 224);
GUEST_OFFSET(CameraModeEntry, radius_parameter, 228);
GUEST_OFFSET(CameraModeEntry, distance, 232);
GUEST_OFFSET(CameraModeEntry, distance_target, 236);
GUEST_OFFSET(CameraModeEntry, camera_angles, 256);
GUEST_OFFSET(CameraModeEntry, camera_angle_targets, 272);
GUEST_OFFSET(CameraModeEntry, look_angles, 320);
GUEST_OFFSET(CameraModeEntry, look_angle_targets, 336);
GUEST_OFFSET(CameraModeEntry, offsets, 384);
GUEST_OFFSET(CameraModeEntry, clip_offsets, 448);
GUEST_OFFSET(CameraModeEntry, previous_target, 512);

// The query words of the stack body.
constexpr u32 kBodySweepQuery = 3504;
constexpr u32 kBodyObstructionQuery = 3508;
constexpr u32 kSweepFlags = 3;

constexpr u32 kVec = 16;
// A ray record (origin, unit direction, maximum length) and the plane test's
// output (point, ..., parameter at +32).
constexpr u32 kRayLength = 32, kRaySize = 48;
constexpr u32 kHitParameter = 32, kHitSize = 48;

u32 At(u32 entry, u32 offset) { return entry + offset; }
#define ENTRY(e, field) At(e, offsetof(CameraModeEntry, field))

float F(Guest& g, u32 address) { return g.Read<float>(address); }
float C(Guest& g, u32 constant) { return g.Read<float>(constant); }

Vec128 Load(Guest& g, u32 address) { return LoadVector(g.base, address); }
void Store(Guest& g, u32 address, Vec128 v) { StoreVector(g.base, address, v); }
void Copy(Guest& g, u32 to, u32 from) { Store(g, to, Load(g, from)); }
Vec128 Sub(Guest& g, Vec128 a, Vec128 b) { return VectorSubtractFloat(g.ctx, a, b); }
Vec128 Splat(float x) { return FloatsInGuestOrder(x, x, x, x); }
float Dot3(Guest& g, Vec128 a, Vec128 b) { return FloatElement(VectorDotProduct3(g.ctx, a, b), 0); }
// The single-precision square root of the 3-dot of v with itself.
float Length(Guest& g, Vec128 v) {
  const float squared = Dot3(g, v, v);
  EnterScalarFloatMode(g.ctx);
  return std::sqrt(squared);
}
// from + direction x (-distance), lane by lane (a rounded product, then the sum).
Vec128 Along(Guest& g, Vec128 from, Vec128 direction, float distance) {
  return VectorMultiplyAddFloat(g.ctx, direction, Splat(-distance), from);
}

struct StepFactors {
  float dt, inv;
};

// P3: the integer step goes to float through double.
StepFactors Factors(Guest& g, s32 n) {
  EnterScalarFloatMode(g.ctx);
  const float steps = static_cast<float>(static_cast<double>(n));
  const float dt = steps * C(g, guest::core::title::kTickScale);
  return {dt, C(g, guest::core::title::kFloatOne) / dt};
}

u32 Target(Guest& g, u32 entry) { return core::ResolveHandle(g, g.Read<u32>(ENTRY(entry, target_handle))); }

// P4: the tracker's result (1 when its headroom query hit). It reads no third
// or fourth argument; they are 0.
u32 TrackTarget(Guest& g, u32 body, u32 entry, u32 point, StepFactors s) {
  return g.Call(guest::script::routine::TrackCameraTarget, ENTRY(entry, target_handle), body, 0u, 0u, point, s.dt, s.inv);
}

void StepFloat(Guest& g, u32 follower, StepFactors s) { g.Call(guest::script::routine::StepFloatFollower, follower, s.dt, s.inv); }
void StepAngles(Guest& g, u32 follower, StepFactors s) { g.Call(guest::script::routine::StepAngleFollower, follower, s.dt, s.inv); }

float QueryRadius(Guest& g, u32 body, u32 entry) {
  return g.Call(guest::script::routine::ComputeViewCornerRadius, body, F(g, ENTRY(entry, radius_parameter)));
}

// The swept query from `from` to `to` (overwritten on a hit) that ignores the
// target; the radius travels in f1.
bool Sweep(Guest& g, u32 body, u32 target, u32 query, u32 from, u32 to, u32 flags, u32 normal, float radius) {
  g.ctx.f[1] = radius;
  return g.Call(guest::script::routine::ForwardToObjectUpdate, body, target, query, from, to, 0u, flags, normal) != 0;
}

void Direction(Guest& g, u32 out, float heading, float tilt) {
  g.Call(guest::math::routine::DirectionFromAngles, out, heading, tilt);
}

}  // namespace

// (body, entry, n): the camera stays and turns towards the target point.
void CameraModeLookAtTarget(Guest& g, u32 body, u32 entry, s32 n) {
  if (Target(g, entry) == 0) return;
  const StepFactors s = Factors(g, n);
  GuestFrame frame(g, 2 * kVec);
  const u32 point = frame.Locals(), d = point + kVec;
  TrackTarget(g, body, entry, point, s);
  Store(g, d, Sub(g, Load(g, point), Load(g, ENTRY(entry, position))));
  const float length = g.Call(guest::math::routine::Vec3Normalize, d);
  EnterScalarFloatMode(g.ctx);
  if (length > C(g, guest::core::title::kFloatZero)) {
    g.Call(guest::math::routine::AnglesFromDirection, d, ENTRY(entry, camera_angle_targets), ENTRY(entry, camera_angle_targets) + 4);
  }
  StepAngles(g, ENTRY(entry, camera_angles), s);
  Copy(g, ENTRY(entry, angles), ENTRY(entry, camera_angles));
}
GUEST_FUNCTION(0x82204100, CameraModeLookAtTarget);

// (body, entry, n): the camera on its orbit at the smoothed distance, its
// angles as they stand, without any collision test.
void CameraModeFollowTarget(Guest& g, u32 body, u32 entry, s32 n) {
  if (n <= 0 || Target(g, entry) == 0) return;
  const StepFactors s = Factors(g, n);
  GuestFrame frame(g, 2 * kVec);
  const u32 point = frame.Locals(), no_offset = point + kVec;
  TrackTarget(g, body, entry, point, s);
  StepFloat(g, ENTRY(entry, distance), s);
  Store(g, no_offset, _mm_setzero_si128());
  g.Call(guest::script::routine::ComputeFloatRecordA, ENTRY(entry, target_handle), ENTRY(entry, position), ENTRY(entry, angles), 0u,
         no_offset);
}
GUEST_FUNCTION(0x82204220, CameraModeFollowTarget);

// (body, entry, n): as FollowTarget with smoothed angles and offsets, then a
// sweep from the target point to the camera pulls the camera in.
void CameraModeFollowTargetClipped(Guest& g, u32 body, u32 entry, s32 n) {
  if (n <= 0 || Target(g, entry) == 0) return;
  const StepFactors s = Factors(g, n);
  GuestFrame frame(g, kVec);
  const u32 point = frame.Locals();
  TrackTarget(g, body, entry, point, s);
  g.Write<u32>(ENTRY(entry, distance_target), g.Read<u32>(ENTRY(entry, desired_distance)));
  StepFloat(g, ENTRY(entry, distance), s);
  StepAngles(g, ENTRY(entry, camera_angles), s);
  StepAngles(g, ENTRY(entry, clip_offsets), s);
  g.Call(guest::script::routine::ComputeFloatRecordA, ENTRY(entry, target_handle), ENTRY(entry, position), ENTRY(entry, angles), 0u,
         ENTRY(entry, clip_offsets));
  const u32 target = Target(g, entry);
  const float radius = QueryRadius(g, body, entry);
  if (!Sweep(g, body, target, g.Read<u32>(body + kBodySweepQuery), point, ENTRY(entry, position), 0u, 0u, radius)) return;
  g.Write<float>(ENTRY(entry, distance), Length(g, Sub(g, Load(g, point), Load(g, ENTRY(entry, position)))));
}
GUEST_FUNCTION(0x82204B30, CameraModeFollowTargetClipped);

// (body, entry, n): the orbit camera. It moves the look-at point to where the
// line from the previous target point meets an obstacle, tilts automatically
// with the target's vertical motion, applies and limits the angle offsets,
// shortens the distance when the desired orbit point is blocked, ignores
// tiny moves and sweeps real ones, then aims the camera at the target.
void CameraModeOrbitTarget(Guest& g, u32 body, u32 entry, s32 n) {
  if (n <= 0 || Target(g, entry) == 0) return;
  const StepFactors s = Factors(g, n);
  GuestFrame frame(g, 8 * kVec + 2 * kRaySize + 2 * kHitSize);
  const u32 start = frame.Locals(), point = start + kVec, candidate = point + kVec, normal = candidate + kVec;
  const u32 d = normal + kVec, plane = d + kVec, orbit = plane + kVec, direction = orbit + kVec;
  const u32 ray = direction + kVec, hit = ray + kRaySize;
  PPCContext& ctx = g.ctx;

  // Phase 0: the position at entry and the target point.
  Copy(g, start, ENTRY(entry, position));
  const u32 headroom_hit = TrackTarget(g, body, entry, point, s);

  // Phase 1: radius and distance.
  const float radius = QueryRadius(g, body, entry);
  const Vec128 current = Load(g, ENTRY(entry, position));
  const float dist = Length(g, Sub(g, Load(g, point), current));
  EnterScalarFloatMode(ctx);
  const float k = C(g, guest::core::title::kFloatZero);
  const float epsilon = C(g, guest::core::title::kFloatEpsilon);
  const bool far = dist > F(g, ENTRY(entry, distance)) + epsilon;
  Store(g, normal, Splat(k));
  Store(g, candidate, current);

  // Phase 2: an obstruction between the target and the camera.
  Vec128 look_from = current;
  if ((headroom_hit & 0xFF) == 0 && far) {
    const u32 target = Target(g, entry);
    if (Sweep(g, body, target, g.Read<u32>(body + kBodyObstructionQuery), point, candidate, 0u, normal, radius)) {
      const Vec128 h = Load(g, candidate), nv = Load(g, normal);
      const float constant = Dot3(g, h, nv);
      Store(g, plane, FloatsInGuestOrder(FloatElement(nv, 0), FloatElement(nv, 1), FloatElement(nv, 2), constant));
      const Vec128 origin = Load(g, ENTRY(entry, previous_target));
      Store(g, ray, origin);
      Store(g, ray + kVec, Sub(g, Load(g, start), origin));
      const float length = g.Call(guest::math::routine::Vec3Normalize, ray + kVec);
      g.Write<float>(ray + kRayLength, length);
      if (g.Call(guest::math::routine::RayPlaneHit, ray, plane, hit, false, false) != 0) {
        look_from = Load(g, hit);
        Store(g, candidate, look_from);
      } else {
        look_from = h;
      }
    }
  }

  // Phase 3: the look-at direction and the automatic tilt.
  const Vec128 t = Load(g, point);
  Store(g, d, Sub(g, t, look_from));
  g.Call(guest::math::routine::Vec3Normalize, d);
  StepFloat(g, ENTRY(entry, distance), s);
  g.Write<float>(ENTRY(entry, look_angle_targets), g.Call(guest::math::routine::HeadingFromDirection, d));
  const float tilt = g.Call(guest::math::routine::ClampedArcSine, F(g, d + 8));
  g.Write<float>(ENTRY(entry, look_angle_targets) + 4, tilt);
  const u32 previous = ENTRY(entry, previous_target);
  const Vec128 flat_previous = FloatsInGuestOrder(F(g, previous), F(g, previous + 4), k, k);
  const Vec128 flat_target = FloatsInGuestOrder(FloatElement(t, 0), FloatElement(t, 1), k, k);
  const float horizontal = Length(g, Sub(g, flat_target, flat_previous));
  EnterScalarFloatMode(ctx);
  const float dz = std::fabs(FloatElement(t, 2) - F(g, previous + 8));
  const float w = static_cast<float>(MultiplyAddSingle(horizontal, C(g, guest::core::title::kLogScale), dz));
  if (w > epsilon) {
    const float t0 = F(g, ENTRY(entry, camera_angles) + 4);
    const float share = dz / w;
    g.Write<float>(ENTRY(entry, look_angle_targets) + 4, static_cast<float>(MultiplyAddSingle(tilt - t0, share, t0)));
  }

  // Phase 4: smoothing.
  Store(g, previous, t);
  Copy(g, ENTRY(entry, look_angles), ENTRY(entry, camera_angles));
  StepAngles(g, ENTRY(entry, look_angles), s);
  StepAngles(g, ENTRY(entry, offsets), s);
  Copy(g, ENTRY(entry, camera_angles), ENTRY(entry, look_angles));
  const bool hold = g.Read<u8>(ENTRY(entry, hold_flag)) != 0;
  if (g.Read<u8>(ENTRY(entry, heading_flag)) == 0 || hold) {
    g.Write<u32>(ENTRY(entry, camera_angle_targets), g.Read<u32>(ENTRY(entry, camera_angles)));
  }
  const u32 saved_tilt_target = g.Read<u32>(ENTRY(entry, camera_angle_targets) + 4);
  if (hold) g.Write<u32>(ENTRY(entry, camera_angle_targets) + 4, g.Read<u32>(ENTRY(entry, camera_angles) + 4));
  StepAngles(g, ENTRY(entry, camera_angles), s);
  if (hold) g.Write<u32>(ENTRY(entry, camera_angle_targets) + 4, saved_tilt_target);

  // Phase 5: offsets, heading wrap and tilt limits.
  EnterScalarFloatMode(ctx);
  float heading = F(g, ENTRY(entry, camera_angles)) + F(g, ENTRY(entry, offsets));
  const float turn = C(g, guest::core::title::kMathConstHeadingWrap);
  if (heading > C(g, guest::render::title::kDefinitionWrap)) {
    heading = heading - turn;
  } else if (heading < C(g, guest::core::title::kMathConstHeadingThreshold)) {
    heading = heading + turn;
  }
  g.Write<float>(ENTRY(entry, camera_angles), heading);
  const float t0 = F(g, ENTRY(entry, camera_angles) + 4);
  float up = C(g, guest::input::title::kOldAngleScale) - t0;
  if (!(up > k)) up = k;
  float offset = F(g, ENTRY(entry, offsets) + 4);
  if (offset > up) offset = up;
  g.Write<float>(ENTRY(entry, offsets) + 4, offset);
  // The lower limit is compared before it is rounded: a difference at or
  // above zero (negative zero too) gives K, any other (NaN too) its single.
  const double below = static_cast<double>(C(g, guest::script::title::kOrbitTiltFloor)) - static_cast<double>(t0);
  const float low = below >= 0.0 ? k : static_cast<float>(below);
  if (low > offset) offset = low;
  g.Write<float>(ENTRY(entry, offsets) + 4, offset);
  float final_tilt = t0 + offset;
  if (!(final_tilt > C(g, guest::script::title::kLowestPitch))) {
    final_tilt = C(g, guest::script::title::kLowestPitch);
  } else if (!(final_tilt < C(g, guest::script::title::kHighestPitch))) {
    final_tilt = C(g, guest::script::title::kHighestPitch);
  }
  g.Write<float>(ENTRY(entry, camera_angles) + 4, final_tilt);

  // Phase 6: the desired orbit point and its obstruction.
  Store(g, direction, _mm_setzero_si128());
  Direction(g, direction, heading, final_tilt);
  Vec128 final_direction = Load(g, direction);  // dirF
  Store(g, orbit, Along(g, t, final_direction, F(g, ENTRY(entry, desired_distance))));
  if (!Sweep(g, body, Target(g, entry), g.Read<u32>(body + kBodyObstructionQuery), point, orbit, 0u, normal, radius)) {
    g.Write<u32>(ENTRY(entry, distance_target), g.Read<u32>(ENTRY(entry, desired_distance)));
  } else {
    const Vec128 h2 = Load(g, orbit);
    float hd = Length(g, Sub(g, t, h2));
    const u32 look = direction;  // dir2, then the final direction
    Store(g, look, _mm_setzero_si128());
    Direction(g, look, F(g, ENTRY(entry, look_angles)), F(g, ENTRY(entry, look_angles) + 4));
    const Vec128 nv = Load(g, normal);
    const float constant = Dot3(g, h2, nv);
    Store(g, plane, FloatsInGuestOrder(FloatElement(nv, 0), FloatElement(nv, 1), FloatElement(nv, 2), constant));
    const Vec128 p2 = Along(g, t, Load(g, look), F(g, ENTRY(entry, distance)));
    Store(g, ray, t);
    Store(g, ray + kVec, Sub(g, p2, t));
    const float length2 = g.Call(guest::math::routine::Vec3Normalize, ray + kVec);
    EnterScalarFloatMode(ctx);
    const float max_length =
        static_cast<float>(NegativeMultiplySubtractSingle(radius, C(g, guest::core::title::kFloatHalf), length2));
    g.Write<float>(ray + kRayLength, max_length);
    const float minimum = F(g, ENTRY(entry, minimum_distance));
    bool cut = false;
    if (hd < minimum) {
      cut = true;
      hd = minimum;
    } else if (max_length > k && g.Call(guest::math::routine::RayPlaneHit, ray, plane, hit, false, false) != 0) {
      cut = true;
      const float at = F(g, hit + kHitParameter);
      hd = minimum > at ? minimum : at;
    }
    if (cut) Copy(g, ENTRY(entry, camera_angles), ENTRY(entry, look_angles));
    EnterScalarFloatMode(ctx);
    const bool moving = std::fabs(F(g, ENTRY(entry, offsets))) > epsilon || std::fabs(F(g, ENTRY(entry, offsets) + 4)) > epsilon;
    if (moving || F(g, ENTRY(entry, distance_target)) < hd) g.Write<float>(ENTRY(entry, distance_target), hd);
    // After an obstruction the camera angles (perhaps the look-at angles now)
    // give the direction.
    Direction(g, direction, F(g, ENTRY(entry, camera_angles)), F(g, ENTRY(entry, camera_angles) + 4));
    final_direction = Load(g, direction);
  }

  // Phase 7: placement, dead zone and the swept move.
  const Vec128 placed = Along(g, t, final_direction, F(g, ENTRY(entry, distance)));
  Store(g, ENTRY(entry, position), placed);
  const u32 move = d;
  Store(g, move, Sub(g, placed, Load(g, start)));
  const float m = g.Call(guest::math::routine::Vec3Normalize, move);
  EnterScalarFloatMode(ctx);
  const float dead_zone = C(g, guest::core::title::kDepthOffsetScale2);
  if (dead_zone > m) {
    Copy(g, ENTRY(entry, position), start);
  } else if (Sweep(g, body, Target(g, entry), g.Read<u32>(body + kBodySweepQuery), start, ENTRY(entry, position), kSweepFlags, 0u,
                   radius)) {
    const Vec128 s0 = Load(g, start);
    if (Length(g, Sub(g, s0, Load(g, ENTRY(entry, position)))) < dead_zone) Store(g, ENTRY(entry, position), s0);
    EnterScalarFloatMode(ctx);
    if (F(g, ENTRY(entry, distance)) > C(g, guest::core::title::kSteerC2) * F(g, ENTRY(entry, desired_distance))) {
      const float progress = Dot3(g, Load(g, move), Sub(g, Load(g, ENTRY(entry, position)), s0));
      EnterScalarFloatMode(ctx);
      if (progress < C(g, guest::core::title::kLevelStep) * m) {
        Store(g, ENTRY(entry, position), Along(g, t, final_direction, F(g, ENTRY(entry, distance))));
      }
    }
    const u32 v = d;
    Store(g, v, Sub(g, t, Load(g, ENTRY(entry, position))));
    const float length = g.Call(guest::math::routine::Vec3Normalize, v);
    EnterScalarFloatMode(ctx);
    g.Write<float>(ENTRY(entry, distance), length);
    if (length < F(g, ENTRY(entry, distance_target))) g.Write<float>(ENTRY(entry, distance_target), length);
    g.Call(guest::math::routine::AnglesFromDirection, v, ENTRY(entry, camera_angles), ENTRY(entry, camera_angles) + 4);
  }

  // Phase 8: the output angles.
  Copy(g, ENTRY(entry, angles), ENTRY(entry, camera_angles));
}
GUEST_FUNCTION(0x82204320, CameraModeOrbitTarget);

#undef ENTRY

}  // namespace corvale::guest::script::flow
