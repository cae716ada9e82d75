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

// Solves chain `chain_index` of a model: the index of the chain's last bone,
// or -1 when the chain did nothing.
s32 SolveBoneChain(Guest& g, u32 track_record, u32 world_matrices, u32 pose, s32 ticks, u32 parameters,
                   u32 chain_index, u32 skeleton_definition);

}  // namespace corvale::guest::render
