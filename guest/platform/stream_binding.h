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
namespace texture_binding {
inline constexpr u32 kFilter = 89;    // u8
inline constexpr u32 kMip = 112;      // u8
inline constexpr u32 kTexture = 116;  // u32: the library texture record, 0 = none
}  // namespace texture_binding
namespace shader_program {
inline constexpr u32 kBindings = 0;     // u32: counted array of 12-byte binding elements
inline constexpr u32 kShaders = 20;     // u32: table of shaders
inline constexpr u32 kVertexFlag = 24;  // u8: non-zero for a vertex program
inline constexpr u32 kInputs = 16;      // u32: counted array of 52-byte vertex input elements
inline constexpr u32 kVertexShaderEntry = 2;
inline constexpr u32 kPixelShaderEntry = 3;
}  // namespace shader_program
namespace stream_element {  // 92 bytes
inline constexpr u32 kSize = 92;
inline constexpr u32 kNameHash = 40;
inline constexpr u32 kSemantic = 44;
inline constexpr u32 kType = 48;
inline constexpr u32 kVertexBuffer = 60;  // the library's vertex-buffer record
}  // namespace stream_element
namespace element_group {  // 12 bytes
inline constexpr u32 kSize = 12;
inline constexpr u32 kCount = 0;     // s32
inline constexpr u32 kElements = 4;  // u32: array of stream elements
inline constexpr u32 kStarts = 8;    // u32: array of s32 start vertices, negative = none
}  // namespace element_group

}  // namespace corvale::guest::platform
