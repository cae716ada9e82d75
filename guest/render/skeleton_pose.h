#pragma once

#include "guest/kit/kit.h"

// The skeletal pose update of animated models and the routines it calls.
namespace corvale::guest::render {

// The pose fields of an animated model.
struct AnimatedModel {
  u8 pad0[240];
  be<u32> render_resource;
  u8 pad1[264];
  be<u32> controller_states;  // 32-byte states
  be<u32> chain_records;  // 112-byte track records
  be<u32> modifiers;  // 64-byte modifier records
  be<u32> completion_routine;
};
GUEST_OFFSET(AnimatedModel, render_resource, 240);
GUEST_OFFSET(AnimatedModel, controller_states, 508);
GUEST_OFFSET(AnimatedModel, chain_records, 512);
GUEST_OFFSET(AnimatedModel, modifiers, 516);
GUEST_OFFSET(AnimatedModel, completion_routine, 520);

// The chain and controller tables of a skeleton definition.
struct SkeletonDefinition {
  u8 pad0[420];
  be<u32> controller_definitions;  // 160 bytes each
  be<u32> chain_definitions;  // 128 bytes each
};
GUEST_OFFSET(SkeletonDefinition, controller_definitions, 420);
GUEST_OFFSET(SkeletonDefinition, chain_definitions, 424);

namespace skeleton {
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
