#pragma once

#include "guest/kit/kit.h"

// Node-tree mode durations, attachment matrices, the float channel table of
// a spatial node, attaching a node to the world and instances bound to an
// owner from a template.
namespace corvale::guest::script {

namespace node {
inline constexpr u32 kFlags = 140;
inline constexpr u32 kSkipDuration = 0x4;
inline constexpr u32 kSearched = 0x1;
inline constexpr u32 kModeA = 0x0400;
inline constexpr u32 kModeB = 0x0800;
inline constexpr u32 kModeMask = 0x0C00;
inline constexpr u32 kElapsed = 164;
inline constexpr u32 kDuration = 168;
inline constexpr u32 kModel = 176;
inline constexpr u32 kParent = 780;
inline constexpr u32 kFirstChild = 784;
inline constexpr u32 kNextSibling = 792;
inline constexpr u32 kMaxChildren = 1000;
inline constexpr u32 kWorldMatrix = 304;
inline constexpr u32 kSpatialFlags = 376;  // u16, 0x0004 refresh pending
inline constexpr u32 kNodeFlags = 370;     // u16
inline constexpr u32 kChannels = 508;
inline constexpr u32 kChannelSize = 32;
inline constexpr u32 kKeyLength = 36;      // u16 of the attachment key
inline constexpr u32 kTemplateA = 48;      // of a bound instance, first kind
inline constexpr u32 kTemplateB = 8;       // second kind
}  // namespace node

void SetModeDurationA(Guest& g, u32 node, s32 duration, u8 recurse);
void SetModeDurationB(Guest& g, u32 node, s32 duration, u8 recurse);
u32 FindAttachmentMatrix(Guest& g, u32 node, u32 key, u8 search_children, u32 destination);
u32 GetRefreshedSubobject(Guest& g, u32 object);
void SetAttachedNodeEnabledC(Guest& g, u32 object, u8 enable);
void CopyTwoLinkWords(Guest& g, u32 object, u32 destination);
void SetChannelEnabled(Guest& g, u32 object, u32 index, u8 enable, u32 second);
void SetChannelTarget(Guest& g, u32 object, u32 index, float target);
void ReplaceBoundInstance(Guest& g, u32 owner, u32 key, u32 template_object, u32 slot);
void ReplaceBoundInstanceB(Guest& g, u32 owner, u32 key, u32 template_object, u32 slot);

// The guest's signed 32-bit (a x b) / c: the product keeps its low 32 bits,
// the minimum over -1 stays the minimum; 0 for c = 0.
s32 ScaleByRatio(s32 a, s32 b, s32 c);

}  // namespace corvale::guest::script
