#pragma once
// The articulated body as the collision code reads it: the object's fields,
// its model record, the virtual slots it answers and the shape fields its
// parts' steps use.
#include <cstddef>

#include "guest/kit/kit.h"
#include "guest/world/collision_bodies.h"

namespace corvale::guest::world {

// The model record of an articulated body (+12).
struct ArticulatedModel {
  u8 unused_0[200];
  be<u16> flags;  // kRefresh: slot 26 runs before the record is read
  u8 unused_202[2];
  be<u32> environment;  // collision environment: counted object array at +228
  u8 unused_208[260];
  be<u32> bodies;       // 288-byte CollisionBody records
  u8 unused_472[4];
  be<u32> joints;       // array of Joint pointers
  u8 unused_480[4];
  be<s32> joint_count;
  static constexpr u16 kRefresh = 0x0004;
  static constexpr u32 kRefreshSlot = 26;
  static constexpr u32 kEnvironmentObjects = 228;
};
GUEST_OFFSET(ArticulatedModel, flags, 200);
GUEST_OFFSET(ArticulatedModel, environment, 204);
GUEST_OFFSET(ArticulatedModel, bodies, 468);
GUEST_OFFSET(ArticulatedModel, joints, 476);
GUEST_OFFSET(ArticulatedModel, joint_count, 484);

struct ArticulatedBody {
  be<u32> vtable;
  u8 unused_4[4];
  be<u32> settings;  // f32 +28: mass factor of the gravity force; 0 disables the world bounds
  be<u32> model;     // ArticulatedModel
  u8 unused_16;
  u8 no_gravity;
  u8 unused_18[2];
  be<float> rest_factor;
  be<s32> rest_count;
  be<float> gravity_factor;
  u8 unused_32[8];
  be<u32> id;  // a part is own when its owner id equals this
  be<s32> rest_divisor;
  u8 unused_48[1840];
  Vector4 gravity;
  be<u16> flags;

  static constexpr u16 kRestCheck = 0x0002, kNoBoneAttachment = 0x0020, kServo = 0x0040;
  static constexpr u32 kSettingsMassFactor = 28;

  // Virtual slots.
  static constexpr u32 kPartInverseMassSlot = 27;  // (index u8, f32 out, vector out)
  static constexpr u32 kWakeSlot = 42;             // (0, 1)
  static constexpr u32 kPartCountSlot = 44;        // () -> s32
  static constexpr u32 kContactTestSlot = 46;      // (identity, env object, body, force, shape, settings, f32 step) -> u8
  static constexpr u32 kUpdatePartSlot = 55;       // (index) -> part or 0
  static constexpr u32 kQueryPartSlot = 56;        // (index) -> part or 0
};
GUEST_OFFSET(ArticulatedBody, settings, 8);
GUEST_OFFSET(ArticulatedBody, model, 12);
GUEST_OFFSET(ArticulatedBody, no_gravity, 17);
GUEST_OFFSET(ArticulatedBody, rest_factor, 20);
GUEST_OFFSET(ArticulatedBody, rest_count, 24);
GUEST_OFFSET(ArticulatedBody, gravity_factor, 28);
GUEST_OFFSET(ArticulatedBody, id, 40);
GUEST_OFFSET(ArticulatedBody, rest_divisor, 44);
GUEST_OFFSET(ArticulatedBody, gravity, 1888);
GUEST_OFFSET(ArticulatedBody, flags, 1904);

// The shape fields the articulated body's steps read (of body +264).
struct PartShapeField {
  static constexpr u32 kInverseMass = 144, kCentre = 160;
  static constexpr u32 kFreeLinearDamping = 176, kTouchingAngularDamping = 180, kTouchingLinearDamping = 184,
                       kFreeAngularDamping = 188;
};

// A joint of the model and its shared definition: the physics base's body and
// shape records (the base refreshes the frames and measured angles).
using Joint = objects::physics::CollisionBody;
using JointDef = objects::physics::CollisionShape;
struct JointField {
  static constexpr u32 kClampTargets = JointDef::kFeatureFlagA;  // definition flags
  static constexpr s32 kOnWorld = -1;                           // definition +52
};

// The owner of collision bodies held as one array (+20: a record whose first
// word is the array).
struct RigidBodySet {
  static constexpr u32 kBodies = 20;
};

}  // namespace corvale::guest::world
