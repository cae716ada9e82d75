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

// The draw record that PrepareDrawCall fills (208 bytes, caller-owned).
namespace dynamic_draw {
inline constexpr u32 kIndexPointer = 0;        // u32, and a second copy at +4
inline constexpr u32 kStreamPointers = 8;      // 14 u32
inline constexpr u32 kStreamPointersCopy = 64; // 14 u32
inline constexpr u32 kStreamOffsets = 120;     // 14 u32, inside the half's vertex area
inline constexpr u32 kFlags = 176;
inline constexpr u32 kEntryVertexOffset = 180;
inline constexpr u32 kEntryIndexOffset = 184;
inline constexpr u32 kVertexCount = 188;
inline constexpr u32 kIndexCount = 192;
inline constexpr u32 kStreamMask = 196;
inline constexpr u32 kPrimitiveType = 200;
inline constexpr u32 kFrameStamp = 204;
inline constexpr u32 kSize = 208;

inline constexpr u32 kFlagTableB = 0x2;  // alignment and size both from table B
inline constexpr u32 kFlagIndexed = 0x4;

// The six words a caller clears before PrepareDrawCall.
inline void ClearCounts(Guest& g, u32 record) {
  for (u32 at : {kEntryVertexOffset, kEntryIndexOffset, kVertexCount, kIndexCount, kPrimitiveType, kFrameStamp}) {
    g.Write<u32>(record + at, 0);
  }
}
}  // namespace dynamic_draw

// Per-stream-slot tables of the title image (14 u32 each).

}  // namespace corvale::guest::platform
