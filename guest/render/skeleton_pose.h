#pragma once

#include "guest/kit/kit.h"

// The skeletal pose update of animated models and the routines it calls.
namespace corvale::guest::render {

namespace skeleton {
// Model fields.
inline constexpr u32 kRenderResource = 240;
inline constexpr u32 kControllerStates = 508;  // 32-byte states
inline constexpr u32 kChainRecords = 512;      // 112-byte track records
inline constexpr u32 kModifiers = 516;         // 64-byte modifier records
inline constexpr u32 kCompletionRoutine = 520;
// Skeleton definition fields.
inline constexpr u32 kControllerDefinitions = 420;  // 160 bytes each
inline constexpr u32 kChainDefinitions = 424;       // 128 bytes each
// Stack records of the update.
inline constexpr u32 kPoseBuffers = 3;
inline constexpr u32 kPoseBufferBytes = 8000;
inline constexpr u32 kFrameBytes = 24624;
}  // namespace skeleton

namespace address {
inline constexpr u32 kUpdateSkeletonPose = 0x8214A088;
inline constexpr u32 kSolveBoneChain = 0x82149718;
inline constexpr u32 kFreePartRecordRing = 0x8212DFA0;
inline constexpr u32 kAdvancePartTracks = 0x820D44D8;
inline constexpr u32 kWeightPoseTowardBind = 0x820D53F8;
inline constexpr u32 kBlendPoses = 0x820D5168;
inline constexpr u32 kApplyBoneModifier = 0x820D42D0;
inline constexpr u32 kNextActiveBoneController = 0x820D5078;
inline constexpr u32 kNextActiveBoneChain = 0x820D50F0;
inline constexpr u32 kApplyBoneController = 0x820D3B08;
inline constexpr u32 kQuaternionRows = 0x82261480;
inline constexpr u32 kMultiplyRows = 0x8209E5A8;
}  // namespace address

namespace title {
inline constexpr u32 kPoseBufferTable = 0x82005548;  // u32 buffer numbers, indexed 2 b + t
}  // namespace title

// Solves chain `chain_index` of a model: the index of the chain's last bone,
// or -1 when the chain did nothing.
s32 SolveBoneChain(Guest& g, u32 track_record, u32 world_matrices, u32 pose, s32 ticks, u32 parameters,
                   u32 chain_index, u32 skeleton_definition);

}  // namespace corvale::guest::render
