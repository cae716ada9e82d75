#pragma once

// Components of a world entity that work on its embedded node, its slot
// object and its motion state: the slot-object component, the snapshot and
// node-shape serialisers, the motion state setters and the motion step, the
// ballistic aiming routines, the constraint, follow and node-entry
// components, the bone target record and the target channel forwarders.
// Routines without a guest address of their own are reached by name.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// Entity and motion-state fields shared by the component routines.
inline constexpr u32 kEntityOwnHandle = 68;
inline constexpr u32 kEntityFlags = 140;
inline constexpr u32 kEntityNode = 176;
inline constexpr u32 kEntityUsesSlots = 416;
inline constexpr u32 kEntityNodeFlags = 546;  // the node's u16 at +370
inline constexpr u32 kEntityMotion = 748;

// Slot-object component (Class187).
void Class187Destroy(Guest& g, u32 component);
u32 Class187Assign(Guest& g, u32 component, u32 source);
void Class187Enable(Guest& g, u32 component);
void Class187Disable(Guest& g, u32 component);
float Class187GetSlotFloatA(Guest& g, u32 component);
float Class187GetSlotFloatB(Guest& g, u32 component);
float Class187GetSlotFloatC(Guest& g, u32 component);
bool Class187IsSlotReadyA(Guest& g, u32 component);
bool Class187IsSlotReadyB(Guest& g, u32 component);
void Class187SyncSlotState(Guest& g, u32 component, u32 sync);

// Serialisers of an owner's snapshot and of a node's shape field.
void WriteOwnerSnapshot(Guest& g, u32 component, u32 stream, bool raw);
void SyncNodeShape(Guest& g, u32 object, u32 sync);

// The base-level state sync of a family-F12 object; its own block is not
// translated yet (a least form: logged once, nothing synchronised).
void SyncBaseState(Guest& g, u32 object, u32 sync);

// Motion state setters and the motion component.
void AttachMotionToBone(Guest& g, u32 entity, u32 target, u16 bone, s32 timer, bool position_only);
void AttachMotionToMatrix(Guest& g, u32 entity, u32 matrix, s32 timer, bool position_only);
void SetMotionVelocity(Guest& g, u32 entity, u32 velocity);
void SyncMotionFromMatrix(Guest& g, u32 entity, u32 matrix, u8 notify);
void RefreshMotionAngles(Guest& g, u32 component);
void ComputeVectorState(Guest& g, u32 component, s32 ticks, u32 world);
void StepAttachBlend(Guest& g, u32 state, s32 ticks, u32 world);
void FollowPathHeight(Guest& g, u32 component, u32 position);
void SmoothMotionValue(Guest& g, u32 component);
void WriteMotionState(Guest& g, u32 component, u32 stream);

// The node's moved notice (its flag word and its items' flags); a least
// form for the item fields that a zero flag byte rewrites.
void SpatialNodeNotifyMoved(Guest& g, u32 node, u32 matrix, u8 flag);

// Ballistic aiming.
float ComputeLaunchElevation(Guest& g, u32 from, u32 to, float speed, float gravity_scale, bool high_arc, bool correct);
bool ComputeInterceptPoint(Guest& g, u32 ps, u32 vs, u32 pt, u32 vt, u32 out, float speed);
bool ComputeAimVector(Guest& g, u32 a, s32 bone_a, u32 b, s32 bone_b, u32 out, float speed);

}  // namespace corvale::guest::script::flow
