#pragma once

#include <optional>

#include "guest/kit/kit.h"

// Binding of textures with their sampling options, of shader programs and of
// vertex streams through the graphics library, and the lookups that turn the
// title's element types and format indices into the library's values.
namespace corvale::guest::platform {

// Binds the texture of a binding record to sampler slot 0-31 and patches the
// slot's fetch-constant shadow (clamp modes, mip filter).
void TextureBindingApply(Guest& g, u32 binding, u32 context, u32 slot);
// Makes the program's shader current: a vertex program also selects its
// variant `selector`.
void ShaderProgramSetShader(Guest& g, u32 program, u32 selector);
// Binds a mesh stream element as vertex stream 0-95 from vertex `start` on.
void VertexElementBindStream(Guest& g, u32 element, u32 stream, s32 start);
// Binds the first element of the groups whose semantic code (and, when
// match_name is non-zero, name hash) matches; 1 when a stream was bound.
u32 BindMatchingVertexStream(Guest& g, u32 match_name, u32 name_hash, u32 semantic, u32 stream, s32 group_count,
                             u32 groups);

u32 VertexElementSize(u32 type);
s32 FormatClass(u32 index);
s32 FormatCode(u32 kind, u32 index);

// The dirty bit of the vertex fetch slot that vertex stream or input
// `stream` uses (fetch slots are taken from the top: stream 0 uses slot 31).
// None for a stream above 95, which has no fetch slot.
inline constexpr u32 kLastVertexStream = 95;
std::optional<u64> VertexFetchDirtyBit(u32 stream);
// Logs once that a vertex stream above 95 was left unbound.
void NoteStreamOutOfRange(u32 stream);

// The records read here.
// A texture binding.
struct TextureBinding {
  u8 pad0[89];
  u8 filter;
  u8 pad1[22];
  u8 mip;
  u8 pad2[3];
  be<u32> texture;  // the library texture record, 0 = none
};
GUEST_OFFSET(TextureBinding, filter, 89);
GUEST_OFFSET(TextureBinding, mip, 112);
GUEST_OFFSET(TextureBinding, texture, 116);

// A shader program.
struct ShaderProgramRecord {
  be<u32> bindings;  // counted array of 12-byte binding elements
  u8 pad0[12];
  be<u32> inputs;  // counted array of 52-byte vertex input elements
  be<u32> shaders;  // table of shaders
  u8 vertex_flag;  // non-zero for a vertex program
};
GUEST_OFFSET(ShaderProgramRecord, bindings, 0);
GUEST_OFFSET(ShaderProgramRecord, inputs, 16);
GUEST_OFFSET(ShaderProgramRecord, shaders, 20);
GUEST_OFFSET(ShaderProgramRecord, vertex_flag, 24);

namespace shader_program {
inline constexpr u32 kVertexShaderEntry = 2;
inline constexpr u32 kPixelShaderEntry = 3;
}  // namespace shader_program

// A stream element.
struct StreamElement {
  u8 pad0[40];
  be<u32> name_hash;
  be<u32> semantic;
  be<u32> type;
  u8 pad1[8];
  u8 vertex_buffer[32];  // the library's vertex-buffer record
};
GUEST_SIZE(StreamElement, 92);
GUEST_OFFSET(StreamElement, name_hash, 40);
GUEST_OFFSET(StreamElement, semantic, 44);
GUEST_OFFSET(StreamElement, type, 48);
GUEST_OFFSET(StreamElement, vertex_buffer, 60);

namespace stream_element {  // 92 bytes
inline constexpr u32 kSize = 92;
}  // namespace stream_element

// A group of stream elements.
struct ElementGroup {
  be<s32> count;
  be<u32> elements;  // array of stream elements
  be<u32> starts;  // array of s32 start vertices, negative = none
};
GUEST_SIZE(ElementGroup, 12);
GUEST_OFFSET(ElementGroup, count, 0);
GUEST_OFFSET(ElementGroup, elements, 4);
GUEST_OFFSET(ElementGroup, starts, 8);

namespace element_group {  // 12 bytes
inline constexpr u32 kSize = 12;
}  // namespace element_group

}  // namespace corvale::guest::platform
