#pragma once

#include "guest/core/objects.h"
#include "guest/kit/kit.h"

// Animation state of world objects: the bit-packed records of their entry
// and node tables, the small sync records, and the blend controller that
// samples a pose for a moment of an animation.
namespace corvale::guest::world {

// Object fields that the animation routines read (byte offsets).
inline constexpr u32 kEntryTable = 504;  // counted array of 16-byte entries
inline constexpr u32 kNodeTable = 512;   // counted array of 112-byte nodes
inline constexpr u32 kEntrySize = 16;
inline constexpr u32 kNodeSize = 112;

// Element count of a counted array with all 32 bits of the word before the
// data (0 for a null array).
u32 FullCount(const Guest& g, u32 data);

// One entry of the entry table at +504 of `object`, in the short (presence,
// kind, first link) or the full form (values and the whole link ring).
void EntryTableWriteEntryBits(Guest& g, u32 object, u32 index, Ptr<core::BitStream> stream, u8 full_form);
// Reads the records that the node-table writer puts out for node `index`
// (as many copies as there are nodes, each into that node): each record's
// sub-entries are pushed onto the node's matrix blend stack, and the entry the
// record names becomes the current one.
void NodeTableReadNodeBits(Guest& g, u32 object, u32 index, Ptr<core::BitStream> stream, u8 enabled);
// {flag byte, f32, f32, word, object reference} to the stream.
void StateRecordWriteBits(Guest& g, u32 record, Ptr<core::BitStream> stream);

// Layer fields of an animated model (a fade-entry set).
inline constexpr u32 kAnimationFlags = 370;  // u16
inline constexpr u16 kPoseChanging = 0x0010;
inline constexpr u32 kTrackTable = 512;  // counted array of 112-byte track records
// Part record flags (+32).
inline constexpr u8 kPartEndHandled = 0x02;
inline constexpr u8 kPartFinished = 0x04;

// A pose buffer holds 64 bytes a bone; the stack buffers hold 125 bones.
inline constexpr u32 kPoseEntrySize = 64;
inline constexpr u32 kMaxBones = 125;
inline constexpr u32 kMaxEvents = 32;
// Blend trees: 16 nodes of 60 bytes; a tree is never deeper than that.
inline constexpr u32 kBlendNodeSize = 60;
inline constexpr u32 kBlendNodes = 16;
// Blend controller fields.
inline constexpr u32 kControllerSources = 88;
inline constexpr u32 kControllerMembers = 96;
inline constexpr u32 kControllerFlags = 152;  // u8, bit 0x01: the time loops
inline constexpr u32 kControllerSelector = 154;  // s16

// Caps a bone count at the stack buffers' 125 bones (logged once).
u32 CapBoneCount(s32 count);

// Spatial node fields of a posed node.
inline constexpr u32 kNodeWorldMatrix = 128;
inline constexpr u32 kNodeFlags = 200;  // u16; 0x0004: the world matrix is out of date
inline constexpr u32 kNodeTransformNode = 240;
inline constexpr u32 kNodeOwner = 244;
inline constexpr u32 kChildRing = 376;
inline constexpr u32 kSiblingLink = 384;
inline constexpr u32 kBoneMatrices = 424;
inline constexpr u32 kPoseEntries = 468;
inline constexpr u32 kPoseEntryCount = 472;  // s32
inline constexpr u32 kPoseEntryBytes = 288;
inline constexpr u32 kControllerTable = 492;
inline constexpr u32 kControllerIndex = 500;  // s8, -1: none
inline constexpr u32 kSkeletonBones = 412;    // of a pose source: 128-byte bone definitions

// The node's pose controller (its entry in the controller table), or 0.
inline u32 PoseControllerOf(const Guest& g, u32 node) {
  const s8 index = g.Read<s8>(node + kControllerIndex);
  if (index == -1) return 0;
  return g.Read<u32>(g.Read<u32>(node + kControllerTable) + 4 * static_cast<u32>(static_cast<s32>(index)));
}

// Marks the node's pose for rebuilding (+370, 0x10).
inline void MarkPose(Guest& g, u32 node) {
  g.Write<u16>(node + kAnimationFlags, g.Read<u16>(node + kAnimationFlags) | kPoseChanging);
}

// Node routines.
void SpatialNodeAttachWithFlags(Guest& g, u32 node, u32 set, u32 clear);
// W[0] the node's world matrix, then each bone's from its parent's (through
// the controller's override of it, when one names the bone). Bound at
// 0x820FDA78, the pose of a slotted node from its active body set.
void SpatialNodeUpdatePoseMatrices(Guest& g, u32 node, u32 pose_source);

// (node, ignored, clear vectors): the node's pose marked, each pose entry
// marked for rebuilding (0x01 cleared, 0x20 set) and, with a non-zero byte,
// its motion floats and both vectors cleared; then the node's slot 30 with 0
// and its controller's slot 37. Inline: the script's motion sync runs it
// without linking the world library.
inline void SpatialNodeResetPose(Guest& g, u32 node, u32 /*ignored*/, u8 clear_vectors) {
  MarkPose(g, node);
  const u32 entries = g.Read<u32>(node + kPoseEntries);
  for (s32 e = 0, n = g.Read<s32>(node + kPoseEntryCount); e < n; ++e) {
    const u32 entry = entries + kPoseEntryBytes * static_cast<u32>(e);
    g.Write<u32>(entry + 248, (g.Read<u32>(entry + 248) & ~0x01u) | 0x20u);
    if (clear_vectors == 0) continue;
    for (const u32 at : {80u, 84u, 88u, 96u, 100u, 104u}) g.Write<float>(entry + at, 0.0f);
    // The fourth lanes of the two vectors are cleared with the rest.
    for (u32 lane = 0; lane < 4; ++lane) {
      g.Write<float>(entry + 128 + 4 * lane, 0.0f);
      g.Write<float>(entry + 144 + 4 * lane, 0.0f);
    }
  }
  g.CallVirtual(node, 30, 0u);
  if (const u32 controller = PoseControllerOf(g, node); controller != 0) g.CallVirtual(controller, 37);
}
// The channel node's parameter step runs first (the base class's), then the
// radius from the record's size and the transform's largest scale.
void RadiusNodeApplyParameters(Guest& g, u32 node, u32 record);
// A parent index that is not below its bone's (or the matrices') count is
// taken as bone 0 (logged once).
u32 CheckedParent(u32 parent, u32 bone);

// Shader parameter block of a render context (byte offsets).
struct AnimationRenderContext {
  u8 pad0[18576];
  be<float> position[4];
  be<float> direction[4];
  be<float> colour[4];
  be<float> sized_colour[4];
  u8 pad18640[16];
  be<u32> word;
  u8 pad18660[12];
  be<float> first_range[4];
  be<float> second_range[4];
  u8 pad18704[384];
  be<float> transform_values[16];
  be<u32> switch_word;
  u8 pad19156[124];
  be<u32> constant;
};
GUEST_OFFSET(AnimationRenderContext, position, 18576);
GUEST_OFFSET(AnimationRenderContext, direction, 18592);
GUEST_OFFSET(AnimationRenderContext, colour, 18608);
GUEST_OFFSET(AnimationRenderContext, sized_colour, 18624);
GUEST_OFFSET(AnimationRenderContext, word, 18656);
GUEST_OFFSET(AnimationRenderContext, first_range, 18672);
GUEST_OFFSET(AnimationRenderContext, second_range, 18688);
GUEST_OFFSET(AnimationRenderContext, transform_values, 19088);
GUEST_OFFSET(AnimationRenderContext, switch_word, 19152);
GUEST_OFFSET(AnimationRenderContext, constant, 19280);

// The key-pair resolver. Its track lookup is Class766's checked cast: the
// first result is the track's word +48, or the tick period for an object that
// is no key-pair track.
void KeyPairTrackResolve(Guest& g, u32 handle, u32 ring, float caller, u32 word_out, u32 value_out, u32 float_out);

// The entry-table blend. Its steps belong to the node classes and the
// registry and are least forms: evaluating a link node into a record does
// nothing, sampling the attached object at it never succeeds (so the initial
// results stand), storing and blending samples do nothing.
inline constexpr u32 kEntryBlendRecordBytes = 128;
void EntryTableEvaluateBlend(Guest& g, u32 object, s32 time, u32 result_a, u32 result_b);

}  // namespace corvale::guest::world
