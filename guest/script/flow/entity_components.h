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
inline constexpr u32 kEntityDefinitionHandle = 88;
inline constexpr u32 kEntityFlags = 140;
inline constexpr u32 kEntityCurrentComponent = 148;  // s8, negative = none
inline constexpr u32 kEntityNode = 176;
inline constexpr u32 kEntityUsesSlots = 416;
inline constexpr u32 kEntityNodeFlags = 546;  // the node's u16 at +370
inline constexpr u32 kEntityEntries = 712;
inline constexpr u32 kEntityComponents = 724;
inline constexpr u32 kEntityElements = 740;  // counted array of element addresses
inline constexpr u32 kEntityMotion = 748;
inline constexpr u32 kSlotEntityBoneMatrix = 37;  // of the node: (node, bone, out 4x4)

// The 4x4 matrix of a bone of an entity, from its node.
inline void EntityBoneMatrix(Guest& g, u32 entity, s32 bone, u32 out) {
  g.CallVirtual(entity + kEntityNode, kSlotEntityBoneMatrix, static_cast<u32>(bone), out);
}
// Copies `bytes` (a multiple of 4) of guest memory word by word.
inline void CopyGuestWords(const Guest& g, u32 to, u32 from, u32 bytes) {
  for (u32 i = 0; i < bytes; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

// A world entity's motion state.
struct MotionState {
  be<float> velocity[4];
  be<float> position[4];
  be<float> angles[4];
  u8 pad48[16];
  be<float> value_a;
  be<float> value_b;
  u8 pad72[8];
  be<float> value;
  be<float> target;
  be<float> factor;
  u8 pad92[4];
  be<u32> flags;  // kMotion* bits
  u8 pad100[2];
  be<s16> bone;
  be<u32> target_handle;
  u8 pad108[4];
  be<float> matrix[16];
  be<s32> timer;
  be<u32> path_handle;
  u8 pad184[8];
  be<float> path_param;
};
GUEST_OFFSET(MotionState, position, 16);
GUEST_OFFSET(MotionState, angles, 32);
GUEST_OFFSET(MotionState, value_a, 64);
GUEST_OFFSET(MotionState, value_b, 68);
GUEST_OFFSET(MotionState, value, 80);
GUEST_OFFSET(MotionState, target, 84);
GUEST_OFFSET(MotionState, factor, 88);
GUEST_OFFSET(MotionState, flags, 96);
GUEST_OFFSET(MotionState, bone, 102);
GUEST_OFFSET(MotionState, target_handle, 104);
GUEST_OFFSET(MotionState, matrix, 112);
GUEST_OFFSET(MotionState, timer, 176);
GUEST_OFFSET(MotionState, path_handle, 180);
GUEST_OFFSET(MotionState, path_param, 192);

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

// Serialisers of an owner's snapshot and of a node's shape field. The shape
// object's head is a ramp record (target +12, sync block +28), synced first.
void WriteOwnerSnapshot(Guest& g, u32 component, u32 stream, bool raw);
void SyncNodeShape(Guest& g, u32 object, u32 sync);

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

// Ballistic aiming.
float ComputeLaunchElevation(Guest& g, u32 from, u32 to, float speed, float gravity_scale, bool high_arc, bool correct);
bool ComputeInterceptPoint(Guest& g, u32 ps, u32 vs, u32 pt, u32 vt, float speed, u32 out);
bool ComputeAimVector(Guest& g, u32 a, s32 bone_a, u32 b, s32 bone_b, float speed, u32 out);

}  // namespace corvale::guest::script::flow

namespace corvale::guest::script::flow {

// Constraint component (ClassB85311E8).
void SetConstraintBoneTarget(Guest& g, u32 component, u32 handle, u32 name, u16 channel);
void SetConstraintLocatorTarget(Guest& g, u32 component, u32 handle, u16 channel);
void ApplyConstraintTarget(Guest& g, u32 component);
// What an update hands the constraint record (the matrix lies at the
// caller's `target`).
struct ConstraintApplication {
  u32 record = 0;
  s32 own_bone = -1;
  u32 mask = 0;
  bool changed = false;
  float rate = 0;
};
bool PrepareConstraintTarget(Guest& g, u32 component, u32 target, ConstraintApplication& out);
void StartConstraintBlend(Guest& g, u32 component, s32 ticks);
bool IsConstraintSlotActive(Guest& g, u32 component);
void StepIntervalAndReset(Guest& g, u32 component, s32 count);

// Bone target record (Class471) and the bone pair of another script object.
u32 Class471Assign(Guest& g, u32 record, u32 source);
bool Class471Load(Guest& g, u32 record, u32 stream);
void Class471LoadSized(Guest& g, u32 record, u32 stream);
void Class471SetTarget(Guest& g, u32 record, u32 handle, u32 name);
void SetBoneTargetByName(Guest& g, u32 object, u32 target, u32 name);

// Follow component (Class244).
u32 Class244Create(Guest& g, u32 context, u32 owner);
void Class244SetBoneTarget(Guest& g, u32 component, u32 handle, u32 name);
void Class244Update(Guest& g, u32 component, u32 argument);
void Class244ResetAttachment(Guest& g, u32 component);
void Class244ApplySlotMotion(Guest& g, u32 component);
void Class244Tick(Guest& g, u32 component, s32 ticks);
void Class244WriteState(Guest& g, u32 component, u32 stream, bool exact);

// Node entry component (Class270) and the node entry setters it uses.
bool Class270IsEntryAllowed(Guest& g, u32 component);
void Class270Enable(Guest& g, u32 component);
void Class270Disable(Guest& g, u32 component);
void Class270SetValues(Guest& g, u32 component, float first, float second, u8 snap);
void Class270SetBoneOfEntity(Guest& g, u32 component, u32 handle, u32 name);
void Class270SetBoneOfOwner(Guest& g, u32 component, u32 name);
void Class270ResolveHandles(Guest& g, u32 component, u32 argument);
void SetNodeEntryEnabled(Guest& g, u32 node, s32 index, bool on);
void SetNodeEntryFirstValue(Guest& g, u32 node, s32 index, float value);
void SetNodeEntrySecondValue(Guest& g, u32 node, s32 index, float value);

// Target channel forwarders and the channel sync.
void TargetSetChannelMode(Guest& g, u32 component, u8 flag, u32 word);
void TargetSetChannelA(Guest& g, u32 component, u32 word, s32 count);
void TargetSetChannelAByHandle(Guest& g, u32 component, u32 handle, u8 byte, u8 derive, s32 count, float x);
void TargetSetChannelB(Guest& g, u32 component, s32 count, float x);
void TargetSetChannelBByHandle(Guest& g, u32 component, u32 handle, u8 byte, u8 derive, s32 count, float y, float z);
// The channel component's head is a ramp record too: its sync runs first.
// Its forwarding update slot is only the ramp record's update.
void SyncTargetChannels(Guest& g, u32 component, u32 sync);
// (object, flag, ticks): with ticks 0 the current value (+532) at once, one
// when the flag is set, else zero; otherwise the target (+536: one, or the
// title's minus one) and the tick count (+540). The node track command's
// fade runs these steps too.
void Class90SetChannelMode(Guest& g, u32 object, u8 flag, u32 word);
// (node, source, flag, randomise, length, value, level a, level b): a call of
// the channel node's channel B setter through its address, whose registers
// (r5, r8..r10 and f1..f3) are more than a typed body takes.
void CallChannelNodeSetChannelB(Guest& g, u32 node, u32 source, u8 flag, u8 randomise, s32 length, float value,
                                float level_a, float level_b);

// Construction and copy of Class670 and the copy of Class504.
u32 Class670Construct(Guest& g, u32 object, u32 owner);
u32 Class670Create(Guest& g, u32 heap, u32 owner);
u32 Class670Assign(Guest& g, u32 object, u32 other);
u32 Class504Assign(Guest& g, u32 object, u32 other);

}  // namespace corvale::guest::script::flow
