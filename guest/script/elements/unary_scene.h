#pragma once

// Element queries and scene routines: channels of a tracked element, entry
// references, the first keyed source that answers, switching a scene object
// on or off, picking a point on the ground plane and drawing a meter bar.
#include "guest/kit/guest.h"

namespace corvale::guest::script::elements {

// (code, element) -> the value of one channel; (code, element, buffer,
// size): the text of the text channel (16), else the buffer is unchanged.
float GetElementChannel(Guest& g, u32 code, u32 element);
void GetElementChannelText(Guest& g, u32 code, u32 element, u32 buffer, s32 size);
// (out, object, key, offset) -> out; (out, object, index) -> out: the pair
// {object's handle, entry id}, entry 0 naming the object itself.
u32 MakeEntryReferenceBySlotKey(Guest& g, u32 out, u32 object, u32 key, s32 offset);
u32 MakeEntryReference(Guest& g, u32 out, u32 object, s32 index);
// (array field, key pair, a, b) -> the first answering source's value, else F0.
float DispatchByKeyPair(Guest& g, u32 field, u32 key, u32 a, u32 b);

// A scene object that SetActiveFlag switches: its binding and the embedded
// render node at +208 (node fields given as object offsets).
struct SceneObject {
  u8 pad0[188];
  be<u32> binding_mode;  // 1, 2 or 4
  be<u32> bound_handle;  // the object bound in mode 2
  u8 pad196[12];
  u8 node_head[32];      // +208: the node; +240 is its +32
  be<u32> node_revision;  // the scene revision the node was last refreshed for
  u8 pad244[12];
  be<u32> node_matrix[16];  // node +48
  be<u32> node_bound;       // node +112: the bound object (mode 2), else 0
  u8 node_flags;            // node +116: bit 0 = active
  u8 node_mode;             // node +117: the binding mode in force
};
GUEST_OFFSET(SceneObject, binding_mode, 188);
GUEST_OFFSET(SceneObject, bound_handle, 192);
GUEST_OFFSET(SceneObject, node_head, 208);
GUEST_OFFSET(SceneObject, node_revision, 240);
GUEST_OFFSET(SceneObject, node_matrix, 256);
GUEST_OFFSET(SceneObject, node_bound, 320);
GUEST_OFFSET(SceneObject, node_flags, 324);
GUEST_OFFSET(SceneObject, node_mode, 325);

void SetActiveFlag(Guest& g, u32 object, u8 active);
// (point, view, matrix, out): the screen point carried onto the ground plane;
// out takes the hit's x and z (the point itself without a view).
void PickPlanePoint(Guest& g, u32 point, u32 view, u32 matrix, u32 out);
// (part, a, b, matrix, settings, with marker): one bar of a meter.
void DrawMeterBar(Guest& g, u32 part, u32 a, u32 b, u32 matrix, u32 settings, u8 with_marker);

}  // namespace corvale::guest::script::elements
