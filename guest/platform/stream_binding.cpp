/*
 * Turns the title's binding records into graphics library calls and keeps the device's shadow of
 * its fetch constants in step. Vertex binding runs from a search over element groups to a single
 * element, whose type gives the stride and whose stream number gives the dirty bit. Textures and
 * vertex streams share one dirty mask, numbered from its most significant bit, in which the 32
 * fetch slots take bits 32 to 63. Words patched directly in the shadow must be followed by
 * MarkDirty. The lookups at the end answer an index outside their tables with 0 or -1.
 */
#include "guest/kit/log_once.h"
#include "guest/platform/stream_binding.h"

#include <iterator>

#include "guest/console/graphics_library.h"
#include "guest/platform/device_state.h"

namespace corvale::guest::platform {

namespace {

// Bit k of a mask numbered from the most significant bit; 0 for k >= 64.
u64 MaskBit(u32 k) { return k < 64 ? 0x8000000000000000ull >> k : 0; }

// Sets the `width`-bit field at bit `shift` (from the least significant bit)
// of a fetch-constant word.
void SetField(Guest& g, u32 word, u32 shift, u32 width, u32 value) {
  // `width` must be below 32 for the shift to be defined. Width 3 at shift 10 gives the mask
  // 0x1C00; bits of `value` beyond the width are cut off and the rest of the word is kept.
  const u32 mask = ((1u << width) - 1) << shift;
  g.Write<u32>(word, (g.Read<u32>(word) & ~mask) | (value << shift & mask));
}

void MarkDirty(Guest& g, u32 device, u64 dirty) {
  const u32 at = device + offsetof(console::gfx::DeviceRecord, fetch_dirty_mask);
  // ORs the bits in, so slots already waiting for an update stay marked.
  g.Write<u64>(at, g.Read<u64>(at) | dirty);
}

}  // namespace

std::optional<u64> VertexFetchDirtyBit(u32 stream) {
  if (stream > kLastVertexStream) return std::nullopt;
  // Three streams share one fetch slot. Streams 0 to 2 give bit 63 of the numbering, the mask 1;
  // stream 95 gives bit 32, the mask 0x80000000.
  return MaskBit(32 + (kLastVertexStream - stream) / 3);
}

void NoteStreamOutOfRange(u32 stream) {
  GUEST_LOG_ONCE(kWarning, "corvale: vertex stream {} has no fetch slot; nothing bound for it", stream);
}

void TextureBindingApply(Guest& g, u32 binding, u32, u32 slot) {
  const u32 texture = g.At<TextureBinding>(binding).texture;
  // A record without a texture leaves the slot's earlier binding in place.
  if (texture == 0) return;
  const u32 device = GraphicsDevice(g);
  const u64 dirty = MaskBit(slot + 32);
  console::GfxSetTexture(g, device, slot, texture, dirty);
  const u32 fetch = device + offsetof(console::gfx::DeviceRecord, fetch_constants) + console::gfx::kFetchConstantSize * slot;
  // The X, Y and Z clamp modes: 2 clamps as the GPU clamps cube textures.
  for (u32 shift : {10u, 13u, 16u}) {
    SetField(g, fetch, shift, 3, 2);
    MarkDirty(g, device, dirty);
  }
  const u32 filter = g.At<TextureBinding>(binding).filter != 0 ? 1 : 0;
  console::GfxSetSamplerState(g, device, console::gfx::SamplerState::kMagFilter, slot, filter);
  console::GfxSetSamplerState(g, device, console::gfx::SamplerState::kMinFilter, slot, filter);
  SetField(g, fetch + 12, 23, 2, g.At<TextureBinding>(binding).mip != 0 ? 1 : 0);
  MarkDirty(g, device, dirty);
}

void ShaderProgramSetShader(Guest& g, u32 program, u32 selector) {
  const u32 table = g.At<ShaderProgramRecord>(program).shaders;
  const u32 device = GraphicsDevice(g);
  if (g.At<ShaderProgramRecord>(program).vertex_flag != 0) {
    console::GfxSetVertexShader(g, device, g.Read<u32>(table + 4 * shader_program::kVertexShaderEntry));
    // The variant comes from the same table as the shader itself, at the entry given by
    // `selector`. A pixel program ignores the selector.
    console::GfxSetVertexShaderVariant(g, device, g.Read<u32>(table + 4 * selector));
  } else {
    console::GfxSetPixelShader(g, device, g.Read<u32>(table + 4 * shader_program::kPixelShaderEntry));
  }
}

void VertexElementBindStream(Guest& g, u32 element, u32 stream, s32 start) {
  const std::optional<u64> dirty = VertexFetchDirtyBit(stream);
  if (!dirty) {
    NoteStreamOutOfRange(stream);
    return;
  }
  // The size serves as stride and as the scale for the offset: type 2 is 16 bytes, so start 10
  // begins at byte 160.
  const u32 size = VertexElementSize(g.At<StreamElement>(element).type);
  console::GfxSetStreamSource(g, GraphicsDevice(g), stream, element + offsetof(StreamElement, vertex_buffer),
                              size * static_cast<u32>(start), size, *dirty);
}

// Searches the groups and their elements in order. With match_name 0 the name hash is ignored and
// the semantic alone decides. `starts` runs parallel to `elements`, so one index serves both.
u32 BindMatchingVertexStream(Guest& g, u32 match_name, u32 name_hash, u32 semantic, u32 stream, s32 group_count,
                             u32 groups) {
  for (s32 k = 0; k < group_count; ++k) {
    const u32 group = groups + element_group::kSize * static_cast<u32>(k);
    const s32 count = g.At<ElementGroup>(group).count;
    const u32 elements = g.At<ElementGroup>(group).elements;
    for (s32 j = 0; j < count; ++j) {
      const u32 element = elements + stream_element::kSize * static_cast<u32>(j);
      if (match_name != 0 && g.At<StreamElement>(element).name_hash != name_hash) continue;
      if (g.At<StreamElement>(element).semantic != semantic) continue;
      // The first match ends the search, even one without a start vertex.
      const s32 start = g.Read<s32>(g.At<ElementGroup>(group).starts + 4 * static_cast<u32>(j));
      if (start < 0) return 0;
      VertexElementBindStream(g, element, stream, start);
      return 1;
    }
  }
  return 0;
}

u32 VertexElementSize(u32 type) {
  static constexpr u32 kBytes[] = {8, 4, 16, 12, 8, 4, 4, 4, 4};
  return type < std::size(kBytes) ? kBytes[type] : 0;
}

// Class 0 is a valid answer, so a failed lookup has to be recognised by its negative value.
s32 FormatClass(u32 index) {
  static constexpr s32 kClasses[] = {0, 5, 10, 3, 6, 7, 1, 2, 5, 5};
  return index < std::size(kClasses) ? kClasses[index] : -1;
}

s32 FormatCode(u32 kind, u32 index) {
  static constexpr s32 kCodes[2][10] = {
      {0x2A23B9, 0x2C23A5, 0x182886, 0x2A23B9, 0x2A23B9, 0x2A23B9, 0x1A2086, 0x1A2286, 0x1A23A6, 0x2A23B9},
      {0x1A235A, 0x2C2359, 0x182886, 0x1A2286, 0x1A2286, 0x1A2286, 0x1A2086, 0x1A2286, 0x1A235A, 0x1A235A}};
  return kind < 2 && index < 10 ? kCodes[kind][index] : -1;
}

}  // namespace corvale::guest::platform
