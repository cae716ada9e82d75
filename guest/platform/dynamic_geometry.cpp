/*
 * Manages a two-half ring of vertex and index memory and reserves space in it for single draws.
 * DynamicGeometryCreate must run first; then PrepareDrawCall advances two shared offsets through
 * the current half and gives the caller pointers to write through. DynamicGeometryFlip passes that
 * half on, resets both offsets and selects the other half, so pointers from before a flip no
 * longer belong to the half being written. The default streams are two small constant buffers with
 * their own create and release calls.
 */
#include "guest/platform/dynamic_geometry.h"

#include <algorithm>

#include "guest/console/graphics_library.h"
#include "guest/core/threads.h"
#include "guest/platform/device_state.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {

u32 PhysicalMemoryAlloc(Guest& g, u32 size) {
  return g.Call(guest::core::routine::PhysicalAlloc, size, 4u, kProtectReadWriteCombined);
}

// Follows the current half selector, so the result changes as soon as DynamicGeometryFlip stores
// the new one.
u32 HalfBase(Guest& g) { return g.Read<u32>(guest::platform::title::kDynamicRingBase) + ring::kHalfSize * g.Read<u32>(guest::platform::title::kDynamicHalf); }

// An offset past the 32-bit range is kept as the largest one, so that it
// fails every later capacity check instead of wrapping back into the ring.
u32 Saturated(u64 value) { return static_cast<u32>(std::min<u64>(value, 0xFFFFFFFFu)); }

// Turns a primitive count into vertices or indices: 10 quads need 40, a strip of 10 triangles 12,
// a list of 10 triangles 30. The sums are done in 64 bits so that a huge count cannot wrap to a
// small one. An unknown type needs none.
u64 ElementCount(u32 type, u32 count) {
  switch (type) {
    case 0: return 4 * u64{count};            // quads
    case 1: case 2: return u64{count} + 2;    // strip, fan
    case 3: return 3 * u64{count};            // triangle list
    case 4: return 2 * u64{count};            // line list
    default: return 0;
  }
}

}  // namespace

u32 DynamicGeometryCreate(Guest& g) {
  const u32 base = PhysicalMemoryAlloc(g, ring::kSize);
  g.Write<u32>(guest::platform::title::kDynamicRingBase, base);
  for (u32 h = 0; h < 2; ++h) {
    const u32 vertices = guest::platform::title::kDynamicVertexBuffers + ring::kBufferRecordStride * h;
    const u32 indices = guest::platform::title::kDynamicIndexBuffers + ring::kBufferRecordStride * h;
    // Each half is 0x200000 bytes of vertices followed by 0x40000 bytes of indices, together
    // 0x240000, and the two halves fill the ring exactly. Changing one size means changing the
    // others with it.
    const u32 half = base + ring::kHalfSize * h;
    console::GfxInitVertexBuffer(g, ring::kVertexBytes, 0, 0, 0, vertices);
    console::GfxAttachTextureData(g, vertices, half);
    console::GfxInitIndexBuffer(g, ring::kIndexBytes, 0, 1, 0, 0, indices);  // 16-bit indices
    console::GfxAttachTextureData(g, indices, half + ring::kVertexBytes);
  }
  return 1;
}

void DynamicGeometryRelease(Guest& g) {
  // Only the memory is freed. The stored base and the buffer records keep their old values until
  // the next create.
  g.Call(guest::core::routine::PhysicalFree, g.Read<u32>(guest::platform::title::kDynamicRingBase));
}

void DynamicGeometryFlip(Guest& g) {
  // This has to come before the selector changes, because HalfBase must still name the half just
  // written.
  console::GfxRangeHandOff(g, GraphicsDevice(g), HalfBase(g), ring::kHalfSize, 0);
  g.Write<u32>(guest::platform::title::kDynamicVertexOffset, 0);
  g.Write<u32>(guest::platform::title::kDynamicIndexOffset, 0);
  g.Write<u32>(guest::platform::title::kDynamicHalf, g.Read<u32>(guest::platform::title::kDynamicHalf) == 0 ? 1u : 0u);
}

u32 DefaultStreamsCreate(Guest& g) {
  const u32 zeros = PhysicalMemoryAlloc(g, 16);
  g.Write<u32>(guest::platform::title::kDefaultStreamBMemory, zeros);
  console::GfxInitVertexBuffer(g, 16, 0, 0, 0, guest::platform::title::kDefaultStreamB);
  console::GfxAttachTextureData(g, guest::platform::title::kDefaultStreamB, zeros);
  // Stream B is 16 zero bytes; stream A below is four 0xFF bytes. BindDefaultStream picks between
  // them by semantic.
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(zeros + i, 0);
  const u32 white = PhysicalMemoryAlloc(g, 4);
  g.Write<u32>(guest::platform::title::kDefaultStreamAMemory, white);
  console::GfxInitVertexBuffer(g, 4, 0, 0, 0, guest::platform::title::kDefaultStreamA);
  console::GfxAttachTextureData(g, guest::platform::title::kDefaultStreamA, white);
  g.Write<u32>(white, 0xFFFFFFFF);
  return 1;
}

void DefaultStreamsRelease(Guest& g) {
  g.Call(guest::core::routine::PhysicalFree, g.Read<u32>(guest::platform::title::kDefaultStreamBMemory));
  g.Call(guest::core::routine::PhysicalFree, g.Read<u32>(guest::platform::title::kDefaultStreamAMemory));
}

// The offsets are computed in 64 bits. Both global offsets are stored before
// their capacity check, so a reservation that fails stays consumed until the
// next flip.
u32 PrepareDrawCall(Guest& g, u32 draw, u32 type, u32 count, u32 vertex_count, u32 mask, u32 flags) {
  namespace d = dynamic_draw;
  // The type, and further down the stream offsets, are stored before the capacity checks, while
  // the remaining fields are stored only on success. After a result of 0 the record is partly
  // filled and must not be submitted.
  g.Write<u32>(draw + offsetof(DynamicDraw, primitive_type), type);
  const u64 n = ElementCount(type, count);
  u64 vertices = vertex_count;
  u64 indices = 0;
  // For an indexed draw the primitive count sets the number of indices and the caller's
  // vertex_count is used. Otherwise the primitive count sets the number of vertices and
  // vertex_count is ignored.
  if (flags & d::kFlagIndexed) {
    indices = n;
  } else {
    vertices = n;
  }
  const u32 entry_offset = g.Read<u32>(guest::platform::title::kDynamicVertexOffset);
  const u32 entry_index_offset = g.Read<u32>(guest::platform::title::kDynamicIndexOffset);
  const bool table_b = (flags & d::kFlagTableB) != 0;
  const u32 alignments = table_b ? guest::platform::title::kStreamTableB : guest::platform::title::kStreamTableA;
  const u32 sizes = table_b ? guest::platform::title::kStreamTableB : guest::platform::title::kStreamTableC;
  u64 offset = entry_offset;
  for (u32 slot = 0; slot < kStreamSlots; ++slot) {
    if ((mask >> slot & 1) == 0) {
      g.Write<u32>(draw + offsetof(DynamicDraw, stream_offsets) + 4 * slot, 0);
      continue;
    }
    // An alignment of 0 is no valid table entry; it places the stream unaligned.
    const u64 a = std::max<u32>(g.Read<u32>(alignments + 4 * slot), 1);
    // Rounds up by division, so alignments that are not powers of two work too. Offset 100 with
    // alignment 12 becomes 108; 50 vertices of 12 bytes then move the offset to 708.
    const u64 aligned = (offset + a - 1) / a * a;
    g.Write<u32>(draw + offsetof(DynamicDraw, stream_offsets) + 4 * slot, Saturated(aligned));
    offset = aligned + u64{g.Read<u32>(sizes + 4 * slot)} * vertices;
    g.Write<u32>(guest::platform::title::kDynamicVertexOffset, Saturated(offset));
  }
  // Ending exactly at the limit still fits. A failure here returns before the index offset is
  // touched, so only vertex space is used up.
  if (offset > ring::kVertexBytes) return 0;
  // Indices take two bytes each: 300 of them starting at byte 600 end at 1200. An unindexed draw
  // leaves the offset where it was.
  const u64 index_end = entry_index_offset + 2 * indices;
  g.Write<u32>(guest::platform::title::kDynamicIndexOffset, Saturated(index_end));
  if (index_end > ring::kIndexBytes) return 0;

  const u32 half = HalfBase(g);
  for (u32 slot = 0; slot < kStreamSlots; ++slot) {
    if ((mask >> slot & 1) == 0) continue;
    // The caller writes through these pointers, while SubmitDrawBatch binds by the offsets,
    // relative to the same half.
    const u32 pointer = half + g.Read<u32>(draw + offsetof(DynamicDraw, stream_offsets) + 4 * slot);
    g.Write<u32>(draw + offsetof(DynamicDraw, stream_pointers) + 4 * slot, pointer);
    g.Write<u32>(draw + offsetof(DynamicDraw, stream_pointers_copy) + 4 * slot, pointer);
  }
  g.Write<u32>(draw + offsetof(DynamicDraw, flags), flags);
  g.Write<u32>(draw + offsetof(DynamicDraw, entry_vertex_offset), entry_offset);
  g.Write<u32>(draw + offsetof(DynamicDraw, entry_index_offset), entry_index_offset);
  g.Write<u32>(draw + offsetof(DynamicDraw, vertex_count), static_cast<u32>(vertices));
  g.Write<u32>(draw + offsetof(DynamicDraw, index_count), static_cast<u32>(indices));
  g.Write<u32>(draw + offsetof(DynamicDraw, stream_mask), mask);
  // The index area starts right after the vertex area, so its size is added before the offset. The
  // pointer is stored even when the draw has no indices.
  const u32 index_pointer = half + ring::kVertexBytes + entry_index_offset;
  g.Write<u32>(draw + offsetof(DynamicDraw, index_pointer), index_pointer);
  g.Write<u32>(draw + offsetof(DynamicDraw, index_pointer) + 4, index_pointer);
  // Only the low 16 bits of the frame counter are kept, so stamps repeat after 65536 frames.
  g.Write<u32>(draw + offsetof(DynamicDraw, frame_stamp), g.Read<u32>(guest::core::title::kFrameCounter) & 0xFFFF);
  return 1;
}
GUEST_FUNCTION(0x820AE268, PrepareDrawCall);

}  // namespace corvale::guest::platform
