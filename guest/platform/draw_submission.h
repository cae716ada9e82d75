#pragma once

#include "guest/kit/kit.h"

// Draw batch submission: connects every input of the current vertex program
// to one of a prepared draw record's streams (by the slot-name hash, then by
// semantic, else one of the default streams), sets the index buffer and
// issues the draw; and the binding of a mesh's own vertex streams.
namespace corvale::guest::platform {

void SubmitDrawBatch(Guest& g, u32 record, u32 context);
// 1 when every input was bound by a match of name and semantic, else 0.
u32 BindMeshStreams(Guest& g, s32 group_count, u32 groups, u32 input_list_ref);

// The slot-name hashes, computed once (on the first submission).
void EnsureStreamSlotHashes(Guest& g);
// Binds DefaultStreamA (semantic 2) or DefaultStreamB to input `input`.
void BindDefaultStream(Guest& g, u32 input, u32 semantic);

// A vertex program's input element (52 bytes).
// A vertex program's input element.
struct VertexInput {
  u8 pad0[40];
  be<u32> name_hash;
  be<u32> semantic;
  be<u32> usage_index;  // the low byte is used
};
GUEST_SIZE(VertexInput, 52);
GUEST_OFFSET(VertexInput, name_hash, 40);
GUEST_OFFSET(VertexInput, semantic, 44);
GUEST_OFFSET(VertexInput, usage_index, 48);

namespace vertex_input {
inline constexpr u32 kSize = 52;
inline constexpr u32 kWhiteSemantic = 2;  // unmatched inputs of this semantic read opaque white
}  // namespace vertex_input

// Platform primitive codes.
namespace primitive {
inline constexpr u32 kQuadList = 13;
inline constexpr u32 kTriangleStrip = 6;
inline constexpr u32 kTriangleFan = 5;
inline constexpr u32 kTriangleList = 4;
inline constexpr u32 kLineList = 2;
}  // namespace primitive

}  // namespace corvale::guest::platform
