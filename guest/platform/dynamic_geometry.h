#pragma once

#include "guest/kit/kit.h"

// The dynamic geometry ring: vertex and index data that the render code
// writes afresh every frame into one half of a ring in physical memory while
// the GPU reads the other half, the draw preparation that reserves room for
// one draw in the half being written, and the two constant default streams.
namespace corvale::guest::platform {

u32 DynamicGeometryCreate(Guest& g);
void DynamicGeometryRelease(Guest& g);
// Hands the written half to the GPU and restarts writing in the other half.
void DynamicGeometryFlip(Guest& g);
u32 DefaultStreamsCreate(Guest& g);
void DefaultStreamsRelease(Guest& g);
// (draw record, primitive type, primitive count, vertex count, stream mask,
// flags) -> 1 when the draw fits, else 0.
u32 PrepareDrawCall(Guest& g, u32 draw, u32 type, u32 count, u32 vertex_count, u32 mask, u32 flags);

inline constexpr u32 kStreamSlots = 14;

// The ring: each half holds the vertex area, then the index area.
namespace ring {
inline constexpr u32 kSize = 0x480000;
inline constexpr u32 kHalfSize = 0x240000;
inline constexpr u32 kVertexBytes = 0x200000;
inline constexpr u32 kIndexBytes = 0x40000;
inline constexpr u32 kBufferRecordStride = 32;  // the library's buffer records of the two halves
}  // namespace ring

// The draw record that PrepareDrawCall fills (caller-owned).
struct DynamicDraw {
  be<u32> index_pointer[2];  // the pointer and a second copy
  be<u32> stream_pointers[14];
  be<u32> stream_pointers_copy[14];
  be<u32> stream_offsets[14];  // inside the half's vertex area
  be<u32> flags;               // dynamic_draw::kFlag...
  be<u32> entry_vertex_offset;
  be<u32> entry_index_offset;
  be<u32> vertex_count;
  be<u32> index_count;
  be<u32> stream_mask;
  be<u32> primitive_type;
  be<u32> frame_stamp;
};
GUEST_OFFSET(DynamicDraw, index_pointer, 0);
GUEST_OFFSET(DynamicDraw, stream_pointers, 8);
GUEST_OFFSET(DynamicDraw, stream_pointers_copy, 64);
GUEST_OFFSET(DynamicDraw, stream_offsets, 120);
GUEST_OFFSET(DynamicDraw, flags, 176);
GUEST_OFFSET(DynamicDraw, entry_vertex_offset, 180);
GUEST_OFFSET(DynamicDraw, entry_index_offset, 184);
GUEST_OFFSET(DynamicDraw, vertex_count, 188);
GUEST_OFFSET(DynamicDraw, index_count, 192);
GUEST_OFFSET(DynamicDraw, stream_mask, 196);
GUEST_OFFSET(DynamicDraw, primitive_type, 200);
GUEST_OFFSET(DynamicDraw, frame_stamp, 204);
GUEST_SIZE(DynamicDraw, 208);

namespace dynamic_draw {
inline constexpr u32 kFlagTableB = 0x2;  // alignment and size both from table B
inline constexpr u32 kFlagIndexed = 0x4;

// The six words a caller clears before PrepareDrawCall.
inline void ClearCounts(Guest& g, u32 record) {
  DynamicDraw& draw = g.At(Ptr<DynamicDraw>(record));
  draw.entry_vertex_offset = 0;
  draw.entry_index_offset = 0;
  draw.vertex_count = 0;
  draw.index_count = 0;
  draw.primitive_type = 0;
  draw.frame_stamp = 0;
}
}  // namespace dynamic_draw

// Per-stream-slot tables of the title image (14 u32 each).

}  // namespace corvale::guest::platform
