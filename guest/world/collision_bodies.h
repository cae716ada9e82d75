#pragma once
// The collision world's bodies and the pair links that join them, the parts
// of articulated bodies with their motion monitors, the kind-entry table's
// source records, and the triangle contact lists of the segment probes.
//
// A body is the physics base's rigid body and a pair link its body contact:
// one layout each, named here as the collision code reads them.
#include <cstddef>

#include "guest/kit/kit.h"
#include "guest/objects/physics/physics.h"

namespace corvale::guest::world {

using math::Vector4;
using CollisionBody = objects::physics::RigidBody;
using PairLink = objects::physics::BodyContact;
using KindEntryTable = objects::physics::PhysicsWorld;
using objects::physics::DirtyRegion;
using objects::physics::KindEntry;

// Bit values of the body's flags word (+248).
struct BodyFlags {
  static constexpr u32 kSimulated = 0x01, kMovable = 0x02, kTouching = 0x10, kExcluded = 0x20, kAsleep = 0x40,
                       kRegistered = 0x80, kTightBounds = 0x800, kHoldMonitors = 0x1000, kNoDirtyRegion = 0x2000;
  static constexpr u32 kBoundsSlot = 23;  // of the body's shape: (shape, out box, transform)
};

// The world's two link lists: a link sits in the inactive one while both of
// its bodies sleep.
struct PairLinkLists {
  be<u32> active;
  be<u32> inactive;
};
GUEST_SIZE(PairLinkLists, 8);

// A watched point and how long it has stayed quiet.
struct MotionMonitor {
  Vector4 sphere;  // centre x, y, z; radius in lane 3
  Vector4 previous_point;
  Vector4 previous_movement;
  be<s32> limit;
  be<s32> counter;
  be<s32> countdown;
  u8 unused_60[4];
  static constexpr s32 kCountdown = 30;
};
GUEST_SIZE(MotionMonitor, 64);
GUEST_OFFSET(MotionMonitor, previous_point, 16);
GUEST_OFFSET(MotionMonitor, previous_movement, 32);
GUEST_OFFSET(MotionMonitor, limit, 48);
GUEST_OFFSET(MotionMonitor, counter, 52);
GUEST_OFFSET(MotionMonitor, countdown, 56);

// One part of an articulated body.
struct ArticulatedPart {
  be<float> force[4];
  be<float> torque[4];
  be<float> value_32;
  be<u32> body;  // CollisionBody
  u8 unused_40[8];
  MotionMonitor monitors[2];
  u8 woken;
  u8 unused_177[3];
  be<u32> owner_id;
  static constexpr s32 kLimits[2] = {10, 5};
  static constexpr u32 kSize = 184;  // the vectors' alignment pads the host struct
};
GUEST_OFFSET(ArticulatedPart, torque, 16);
GUEST_OFFSET(ArticulatedPart, value_32, 32);
GUEST_OFFSET(ArticulatedPart, body, 36);
GUEST_OFFSET(ArticulatedPart, monitors, 48);
GUEST_OFFSET(ArticulatedPart, woken, 176);
GUEST_OFFSET(ArticulatedPart, owner_id, 180);

// A record that the kind-entry table copies an entry from.
struct KindSourceRecord {
  Vector4 vector_a;
  Vector4 vector_b;
  be<float> value_32;
  be<float> value_36;
  be<u32> word_40;
  be<u32> references[4];  // +44..+56
  be<u32> words_60[4];
  be<u32> mode;
  be<u32> word_80;
  be<float> value_84;
  be<float> value_88;
  be<float> value_92;
  be<float> value_96;
  be<u16> halves[3];  // +100, +102, +104
  be<u16> flags;
  be<u32> ring_next;
  be<u32> ring_previous;
  static constexpr u16 kKindA = 0x0020, kKindB = 0x0040, kFirstWoken = 0x0080, kSecondWoken = 0x0100,
                       kHasValue36 = 0x0010;
  static constexpr u32 kSize = 116;  // the vectors' alignment pads the host struct
};
GUEST_OFFSET(KindSourceRecord, value_32, 32);
GUEST_OFFSET(KindSourceRecord, value_36, 36);
GUEST_OFFSET(KindSourceRecord, word_40, 40);
GUEST_OFFSET(KindSourceRecord, references, 44);
GUEST_OFFSET(KindSourceRecord, mode, 76);
GUEST_OFFSET(KindSourceRecord, value_84, 84);
GUEST_OFFSET(KindSourceRecord, value_88, 88);
GUEST_OFFSET(KindSourceRecord, value_92, 92);
GUEST_OFFSET(KindSourceRecord, value_96, 96);
GUEST_OFFSET(KindSourceRecord, halves, 100);
GUEST_OFFSET(KindSourceRecord, flags, 106);
GUEST_OFFSET(KindSourceRecord, ring_next, 108);

// The 52-byte record of a kind-5 entry.
struct KindFiveRecord {
  Vector4 vector_a;
  Vector4 vector_b;
  be<u32> words[5];
  static constexpr u32 kSize = 52;
};
GUEST_OFFSET(KindFiveRecord, words, 32);

}  // namespace corvale::guest::world
