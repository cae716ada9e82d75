#pragma once

// Declarations of the game-flow routines that other folders call by name and
// that guest/script/routines.h does not declare.
#include "guest/kit/routine.h"

namespace corvale::guest::script::flow::routine {

// Ballistic aiming: (from, to, speed, gravity scale, high arc, correct) the
// launch elevation; (shooter position, shooter motion, target position,
// target motion, speed, out) the meeting point, 1 when a time was found;
// (shooter, its attach point, target, its attach point, speed, out) the
// offset from the shooter's attach point to that meeting point.
GUEST_ROUTINE(ComputeLaunchElevation, 0x8218BA18, float(u32, u32, float, float, bool, bool));
GUEST_ROUTINE(ComputeInterceptPoint, 0x8218BB80, bool(u32, u32, u32, u32, float, u32));
GUEST_ROUTINE(ComputeAimVector, 0x8218BC48, bool(u32, s32, u32, s32, float, u32));
// (entity, vector address): the motion record's vector (none without a
// motion record), handed to the current state.
GUEST_ROUTINE(SetMotionVelocity, 0x8218B9A0, void(u32, u32));
// (destination, source) -> destination: the vector record's assignment (its
// handle, 40-byte block, word +52, three vectors and describe flag).
GUEST_ROUTINE(VectorRecordAssign, 0x8218C940, u32(u32, u32));

// The slot-object component (Class187): (component) -> the first, second or
// third float of its owner's scene slot object, the title's zero without one;
// (component) -> whether that slot object is ready, two ways.
GUEST_ROUTINE(Class187GetSlotFloatA, 0x8218A198, float(u32));
GUEST_ROUTINE(Class187GetSlotFloatB, 0x8218A1E0, float(u32));
GUEST_ROUTINE(Class187GetSlotFloatC, 0x8218A228, float(u32));
GUEST_ROUTINE(Class187IsSlotReadyA, 0x8218A270, bool(u32));
GUEST_ROUTINE(Class187IsSlotReadyB, 0x8218A2C0, bool(u32));

}  // namespace corvale::guest::script::flow::routine
