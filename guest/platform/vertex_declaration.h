#pragma once

#include "guest/kit/kit.h"

// Vertex declarations built from a vertex program's input list (one stream
// per element), and vertex buffers read from an archive into graphics memory.
namespace corvale::guest::platform {

// (type table kind, address of the counted array pointer of input elements,
// heap) -> the 204-byte block holding the created declaration; 0 for a list
// of more than 16 elements, which is refused before anything is allocated.
u32 BuildVertexDeclaration(Guest& g, u32 kind, u32 element_list_ref, u32 heap);
void VertexBufferObjectLoad(Guest& g, u32 record, u32 handle);

inline constexpr u32 kMaxDeclarationElements = 16;
inline constexpr u32 kDeclarationBlockSize = 204;  // 17 elements of 12 bytes

namespace vertex_buffer_object {
inline constexpr u32 kName = 0;
inline constexpr u32 kWords = 40;  // three u32
inline constexpr u32 kDataSize = 52;
inline constexpr u32 kData = 56;
inline constexpr u32 kHeader = 60;  // the library's vertex-buffer header
}  // namespace vertex_buffer_object

// The id under which a heap owner's table holds the graphics-memory heap.
inline constexpr u32 kGraphicsHeapIdHigh = 0x812D2B72;
inline constexpr u32 kGraphicsHeapIdLow = 0xB1E8A1F9;
inline constexpr u32 kHeapArena = 40;  // a heap's arena object; slot 4 allocates

}  // namespace corvale::guest::platform
