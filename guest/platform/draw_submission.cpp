/*
 * Feeds vertex data to the GPU and issues draws, by two separate paths. SubmitDrawBatch takes a
 * record filled by PrepareDrawCall, matches each input of the context's vertex program to one of
 * the record's streams in the dynamic ring, and draws. It uses the ring half that is current at
 * that moment, so a record has to be submitted before the next DynamicGeometryFlip.
 * BindMeshStreams only binds a mesh's own streams and leaves the draw to its caller. On both paths
 * an input without a match gets a default stream, so it does not keep an earlier draw's binding.
 */
#include "guest/platform/draw_submission.h"

#include <optional>

#include "guest/console/graphics_library.h"
#include "guest/core/memory.h"
#include "guest/core/text.h"
#include "guest/platform/device_state.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/shader_program.h"
#include "guest/platform/stream_binding.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {

namespace d = dynamic_draw;

// The stream source of input `input`, with the input's fetch dirty bit; an
// input above 95 has no fetch slot and is left unbound.
void SetStreamSource(Guest& g, u32 input, u32 header, u32 offset, u32 stride) {
  const std::optional<u64> dirty = VertexFetchDirtyBit(input);
  if (!dirty) {
    NoteStreamOutOfRange(input);
    return;
  }
  console::GfxSetStreamSource(g, GraphicsDevice(g), input, header, offset, stride, *dirty);
}

// The enabled stream slot that input `e` reads: by name hash, then by
// semantic code; none when neither matches.
std::optional<u32> MatchSlot(Guest& g, u32 e, u32 mask) {
  // The name pass covers all slots before the semantic pass starts, so a name match in slot 9
  // beats a semantic match in slot 2. Slots outside the mask are passed over because their
  // recorded offset is just 0, not reserved data.
  const u32 hash = g.At<VertexInput>(e).name_hash;
  for (u32 k = 0; k < kStreamSlots; ++k) {
    if ((mask >> k & 1) != 0 && hash == g.Read<u32>(guest::platform::title::kStreamSlotHashes + 4 * k)) return k;
  }
  const u32 semantic = g.At<VertexInput>(e).semantic;
  for (u32 k = 0; k < kStreamSlots; ++k) {
    if ((mask >> k & 1) != 0 && semantic == g.Read<u32>(guest::platform::title::kStreamSlotSemantics + 4 * k)) return k;
  }
  return std::nullopt;
}

u32 InputCount(Guest& g, u32 list) { return core::CountedArrayCount(g, list); }

}  // namespace

void EnsureStreamSlotHashes(Guest& g) {
  const u32 done = g.Read<u32>(guest::platform::title::kStreamSlotHashesDone);
  if ((done & 1) != 0) return;
  // Only bit 0 marks the hashes as done; the word's other bits are kept.
  g.Write<u32>(guest::platform::title::kStreamSlotHashesDone, done | 1);
  for (u32 k = 0; k < kStreamSlots; ++k) {
    const u32 name = g.Read<u32>(guest::platform::title::kStreamSlotNames + 4 * k);
    const u32 length = g.Call(guest::core::routine::StrLen, name);
    // Table-driven CRC that starts from all ones, takes one byte per step and is complemented at
    // the end, so an empty name hashes to 0. MatchSlot compares the result with an input's
    // name_hash for equality, so both must be made the same way.
    u32 h = 0xFFFFFFFF;
    for (u32 i = 0; i < length; ++i) {
      h = g.Read<u32>(guest::core::title::kNameCrcTable + 4 * ((h ^ g.Read<u8>(name + i)) & 0xFF)) ^ (h >> 8);
    }
    g.Write<u32>(guest::platform::title::kStreamSlotHashes + 4 * k, ~h);
  }
}

void BindDefaultStream(Guest& g, u32 input, u32 semantic) {
  // With offset 0 and stride 0 every vertex reads the same bytes, so one small constant buffer
  // serves any vertex count.
  SetStreamSource(g, input, semantic == vertex_input::kWhiteSemantic ? guest::platform::title::kDefaultStreamA : guest::platform::title::kDefaultStreamB,
                  0, 0);
}

void SubmitDrawBatch(Guest& g, u32 record, u32 context) {
  const u32 program = g.Read<u32>(context + offsetof(render::RenderContext, vertex_program));
  if (program == 0) return;
  EnsureStreamSlotHashes(g);
  const u32 half = g.Read<u32>(guest::platform::title::kDynamicHalf);
  const u32 mask = g.Read<u32>(record + offsetof(DynamicDraw, stream_mask));
  // The sizes act as strides here and must come from the table PrepareDrawCall used to reserve the
  // streams, hence the test of the same flag. Table A gives alignments only and is not needed.
  const u32 sizes = (g.Read<u32>(record + offsetof(DynamicDraw, flags)) & d::kFlagTableB) != 0 ? guest::platform::title::kStreamTableB : guest::platform::title::kStreamTableC;
  for (u32 i = 0;; ++i) {
    const u32 inputs = g.At<ShaderProgramRecord>(program).inputs;
    if (i >= InputCount(g, inputs)) break;
    const u32 e = inputs + vertex_input::kSize * i;
    if (const std::optional<u32> k = MatchSlot(g, e, mask)) {
      SetStreamSource(g, i, guest::platform::title::kDynamicVertexBuffers + ring::kBufferRecordStride * half,
                      g.Read<u32>(record + offsetof(DynamicDraw, stream_offsets) + 4 * *k), g.Read<u32>(sizes + 4 * *k));
    } else {
      BindDefaultStream(g, i, g.At<VertexInput>(e).semantic);
    }
  }
  const u32 device = GraphicsDevice(g);
  const u32 index_count = g.Read<u32>(record + offsetof(DynamicDraw, index_count));
  if (index_count != 0) {
    console::GfxSetIndices(g, device, guest::platform::title::kDynamicIndexBuffers + ring::kBufferRecordStride * half);
  }
  const u32 vertex_count = g.Read<u32>(record + offsetof(DynamicDraw, vertex_count));
  // The record holds a byte offset and the draw wants an index number: with 16-bit indices, byte
  // 600 is index 300.
  const u32 start_index = g.Read<u32>(record + offsetof(DynamicDraw, entry_index_offset)) >> 1;
  auto draw = [&](u32 code, u32 indices) {
    if (index_count != 0) {
      console::GfxDrawIndexed(g, device, code, 0, start_index, indices);
    } else {
      console::GfxDrawVertices(g, device, code, 0, vertex_count);
    }
  };
  switch (g.Read<u32>(record + offsetof(DynamicDraw, primitive_type))) {
    // Quads are drawn from the vertices in order, even when the record has an index count.
    case 0: console::GfxDrawVertices(g, device, primitive::kQuadList, 0, vertex_count); break;
    case 1: draw(primitive::kTriangleStrip, index_count); break;
    case 2: draw(primitive::kTriangleFan, index_count); break;
    // A partial last triangle is cut off: 10 indices draw as 9. The unindexed branch ignores this
    // value and uses vertex_count.
    case 3: draw(primitive::kTriangleList, index_count - index_count % 3); break;
    case 4: draw(primitive::kLineList, index_count & ~1u); break;
    default: break;
  }
}
GUEST_FUNCTION(0x820E0CB8, SubmitDrawBatch);

u32 BindMeshStreams(Guest& g, s32 group_count, u32 groups, u32 input_list_ref) {
  u32 all_both = 1;
  for (u32 i = 0;; ++i) {
    const u32 inputs = g.Read<u32>(input_list_ref);
    if (i >= InputCount(g, inputs)) break;
    const u32 e = inputs + vertex_input::kSize * i;
    const u32 hash = g.At<VertexInput>(e).name_hash;
    const u32 semantic = g.At<VertexInput>(e).semantic;
    // The strict match on name and semantic is tried first. When it fails the result drops to 0
    // for good, even if the looser second try binds the input. An empty input list returns 1.
    if (BindMatchingVertexStream(g, 1, hash, semantic, i, group_count, groups) != 0) continue;
    all_both = 0;
    if (BindMatchingVertexStream(g, 0, hash, semantic, i, group_count, groups) != 0) continue;
    BindDefaultStream(g, i, semantic);
  }
  return all_both;
}
GUEST_FUNCTION(0x820E2528, BindMeshStreams);

}  // namespace corvale::guest::platform
