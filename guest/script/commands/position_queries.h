#pragma once

// The records of the three camera queries scripts ask of world objects: the
// screen position of an object, the position of a second point relative to
// an attach point, and the aim angles from an attach point to a target.
#include "guest/kit/types.h"

namespace corvale::guest::script::commands {

// Object reference records, camera selectors and Class67 references, as the
// queries hand them on.
inline constexpr u32 kObjectRefSize = 44;
inline constexpr u32 kCameraSelectorSize = 56;
inline constexpr u32 kElementRefSize = 20;
inline constexpr u32 kQueryNameSize = 40;

// The screen query's kinds: a coordinate, a projected size, the product of
// the object's two size floats, or the results written to the caller's
// record (kScreenPoint: x, y and the scaled depth; kScreenAll: x, y, depth,
// width and height); any other kind answers the title's default.
enum : u32 {
  kScreenX = 0,
  kScreenY = 1,
  kScreenWidth = 2,
  kScreenHeight = 3,
  kScreenPoint = 4,
  kScreenObjectSize = 5,
  kScreenAll = 6,
};
// Where kScreenPoint and kScreenAll write in the caller's record.
inline constexpr u32 kResultX = 24, kResultY = 28, kResultDepth = 32, kResultWidth = 36, kResultHeight = 40;

struct ObjectScreenQuery {
  u8 head[8];
  u8 object[kObjectRefSize];
  u8 point_name[kQueryNameSize];  // ObjectName of the attach point
  u8 camera[kCameraSelectorSize];
  be<u32> kind;
  be<u32> point_source;  // 0 the attach point raised by the height, else where a shot from the camera meets it
  be<u32> speed;         // element slot: the shot's speed
  u8 pad160[4];
  be<u32> height;  // element slot
  u8 normalise;    // divide by the half screen sizes
  u8 bounds;       // always project the object's bounds
  u8 pad170[2];
};
GUEST_SIZE(ObjectScreenQuery, 172);
GUEST_OFFSET(ObjectScreenQuery, object, 8);
GUEST_OFFSET(ObjectScreenQuery, point_name, 52);
GUEST_OFFSET(ObjectScreenQuery, camera, 92);
GUEST_OFFSET(ObjectScreenQuery, kind, 148);
GUEST_OFFSET(ObjectScreenQuery, point_source, 152);
GUEST_OFFSET(ObjectScreenQuery, speed, 156);
GUEST_OFFSET(ObjectScreenQuery, height, 164);
GUEST_OFFSET(ObjectScreenQuery, normalise, 168);
GUEST_OFFSET(ObjectScreenQuery, bounds, 169);

// The relative query's second points and kinds (components 0-2, the
// distance, the distance across the third axis) and flags.
enum : u32 {
  kRelativeToObject = 0,
  kRelativeToClass67 = 1,
  kRelativeToFrame = 2,
  kRelativeToCamera = 3,
};
enum : u32 { kRelativeDistance = 3, kRelativeFlat = 4 };
enum : u32 {
  kRelativeSquared = 0x1,
  kRelativeOwnAxes = 0x2,
  kRelativeSecondAxes = 0x4,
  kRelativeFlip = 0x8,
  kRelativeSigned = 0x10,
};

struct RelativePositionQuery {
  u8 head[8];
  u8 object_a[kObjectRefSize];
  u8 object_b[kObjectRefSize];
  u8 class67[kElementRefSize];
  u8 camera[kCameraSelectorSize];
  u8 name_a[kQueryNameSize];
  u8 name_b[kQueryNameSize];
  be<u32> source;
  be<u32> kind;
  be<u32> index_a;  // element slot: A's attach-point index or name suffix
  be<u32> index_b;  // element slot
  be<u32> flags;
};
GUEST_SIZE(RelativePositionQuery, 272);
GUEST_OFFSET(RelativePositionQuery, object_a, 8);
GUEST_OFFSET(RelativePositionQuery, object_b, 52);
GUEST_OFFSET(RelativePositionQuery, class67, 96);
GUEST_OFFSET(RelativePositionQuery, camera, 116);
GUEST_OFFSET(RelativePositionQuery, name_a, 172);
GUEST_OFFSET(RelativePositionQuery, name_b, 212);
GUEST_OFFSET(RelativePositionQuery, source, 252);
GUEST_OFFSET(RelativePositionQuery, kind, 256);
GUEST_OFFSET(RelativePositionQuery, index_a, 260);
GUEST_OFFSET(RelativePositionQuery, index_b, 264);
GUEST_OFFSET(RelativePositionQuery, flags, 268);

// The aim query's kinds, targets, adjustments and flags.
enum : u32 {
  kAimHeading = 0,
  kAimPitch = 1,
  kAimRoll = 2,
  kAimSlotHeading = 3,
  kAimSlotPitch = 4,
};
enum : u32 {
  kAimAlongAxis = 0,
  kAimAtObject = 1,
  kAimAtClass67 = 2,
  kAimAtFrame = 3,
  kAimAtCamera = 4,
};
enum : u32 { kAimRaise = 1, kAimCircle = 2 };
enum : u32 {
  kAimOwnAxes = 0x1,
  kAimTargetAxes = 0x2,
  kAimFlip = 0x4,
  kAimOtherArc = 0x8,
  kAimRederive = 0x10,
};

struct AimAngleQuery {
  u8 head[8];
  be<u32> kind;
  u8 object_a[kObjectRefSize];
  u8 object_b[kObjectRefSize];  // also the circle's object
  u8 class67[kElementRefSize];
  u8 camera[kCameraSelectorSize];
  u8 name_a[kQueryNameSize];
  be<u32> index_a;  // element slot
  u8 name_b[kQueryNameSize];
  be<u32> index_b;  // element slot
  be<u32> source;
  be<u32> lead;        // aim at where a shot meets the moving target
  be<u32> adjustment;
  be<u32> speed;       // element slot
  be<u32> gravity;     // element slot: K0 aims straight
  be<u32> amount;      // element slot: the raise or the circle's radius
  be<u32> angle;       // element slot: the circle's angle
  be<u32> flags;
};
GUEST_SIZE(AimAngleQuery, 296);
GUEST_OFFSET(AimAngleQuery, kind, 8);
GUEST_OFFSET(AimAngleQuery, object_a, 12);
GUEST_OFFSET(AimAngleQuery, object_b, 56);
GUEST_OFFSET(AimAngleQuery, class67, 100);
GUEST_OFFSET(AimAngleQuery, camera, 120);
GUEST_OFFSET(AimAngleQuery, name_a, 176);
GUEST_OFFSET(AimAngleQuery, index_a, 216);
GUEST_OFFSET(AimAngleQuery, name_b, 220);
GUEST_OFFSET(AimAngleQuery, index_b, 260);
GUEST_OFFSET(AimAngleQuery, source, 264);
GUEST_OFFSET(AimAngleQuery, lead, 268);
GUEST_OFFSET(AimAngleQuery, adjustment, 272);
GUEST_OFFSET(AimAngleQuery, speed, 276);
GUEST_OFFSET(AimAngleQuery, gravity, 280);
GUEST_OFFSET(AimAngleQuery, amount, 284);
GUEST_OFFSET(AimAngleQuery, angle, 288);
GUEST_OFFSET(AimAngleQuery, flags, 292);

}  // namespace corvale::guest::script::commands
