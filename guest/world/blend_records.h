#pragma once

#include "guest/kit/kit.h"

// Two-sided blend records: the flat array a blend controller's node graph is
// evaluated into, one record per blend, each side a clip source or another
// record of the array.
namespace corvale::guest::world {

struct BlendRecord {
  be<s32> span;        // frames of the blend
  be<float> fraction;  // toward side 1
  u8 flags;            // the node's; bit 0: synchronised
  u8 side_bytes[2];    // a clip's option byte, or a sub-record's summary
  u8 pad11;
  be<u32> sub_records[2];
  be<u32> clips[2];
  be<s32> spans[2];
  be<s32> first_keys[2];
  be<s32> second_keys[2];  // -1: outside the clip
  be<float> weights[2];    // the fade envelope; the zero constant: the side has ended
};
GUEST_OFFSET(BlendRecord, span, 0);
GUEST_OFFSET(BlendRecord, fraction, 4);
GUEST_OFFSET(BlendRecord, flags, 8);
GUEST_OFFSET(BlendRecord, side_bytes, 9);
GUEST_OFFSET(BlendRecord, sub_records, 12);
GUEST_OFFSET(BlendRecord, clips, 20);
GUEST_OFFSET(BlendRecord, spans, 28);
GUEST_OFFSET(BlendRecord, first_keys, 36);
GUEST_OFFSET(BlendRecord, second_keys, 44);
GUEST_OFFSET(BlendRecord, weights, 52);
GUEST_SIZE(BlendRecord, 60);

inline constexpr u8 kBlendSynchronised = 0x01;

// A blend controller's fields that the records read.
struct BlendOwner {
  u8 pad0[88];
  be<u32> clips;    // counted array of clip sources
  u8 pad92[4];
  be<u32> nodes;    // counted array of blend nodes
  u8 pad100[4];
  be<u32> markers;  // counted array of markers, in frame order
  u8 pad108[45];
  u8 current_clip;  // 0xFF: none
  be<u16> root_node;
};
GUEST_OFFSET(BlendOwner, clips, 88);
GUEST_OFFSET(BlendOwner, nodes, 96);
GUEST_OFFSET(BlendOwner, markers, 104);
GUEST_OFFSET(BlendOwner, current_clip, 153);
GUEST_OFFSET(BlendOwner, root_node, 154);

struct BlendNode {
  u8 pad0[8];
  u8 flags;
  u8 pad9[11];
  be<u32> children;  // counted array of BlendChild
};
GUEST_OFFSET(BlendNode, flags, 8);
GUEST_OFFSET(BlendNode, children, 20);

struct BlendChild {
  u8 kind;   // 0: a clip of the owner's table; else a node
  u8 index;
  u8 pad2[2];
  be<float> position;  // on the node's parameter axis; children in ascending order
};
GUEST_SIZE(BlendChild, 8);

struct ClipSource {
  u8 pad0[8];
  be<u32> handle;  // of the clip object: option byte +101, key count +88
  be<s32> start;
  be<s32> fade_in;
  be<s32> fade_out;
  be<float> frames_per_key;
};
GUEST_OFFSET(ClipSource, handle, 8);
GUEST_OFFSET(ClipSource, start, 12);
GUEST_OFFSET(ClipSource, fade_in, 16);
GUEST_OFFSET(ClipSource, fade_out, 20);
GUEST_OFFSET(ClipSource, frames_per_key, 24);
inline constexpr u32 kClipKeyCount = 88;    // s32 of the clip object
inline constexpr u32 kClipOptionByte = 101;
inline constexpr u32 kMarkerFrame = 8;      // s32 of a marker record

struct BoneTransform {
  be<float> translation[4];
  be<float> rotation[4];
  be<float> scale[4];
  be<float> weights[3];  // translation, rotation, scale
  u8 pad60[4];
};
GUEST_SIZE(BoneTransform, 64);

}  // namespace corvale::guest::world
