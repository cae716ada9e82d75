#pragma once

#include "guest/kit/kit.h"

// Vertex declarations built from a vertex program's input list (one stream
// per element), and vertex buffers read from an archive into graphics memory.
namespace corvale::guest::platform {

// (type table kind, address of the counted array pointer of input elements,
// heap) -> the 204-byte block holding the created declaration; 0 for a list
// of more than 16 elements, which is refused before anything is allocated.
u32 BuildVertexDeclaration(Guest& g, u32 kind, u32 element_list_ref, u32 heap);
void VertexBufferObjectLoad(Guest& g, u32 record, u32 element_reader);

inline constexpr u32 kMaxDeclarationElements = 16;
inline constexpr u32 kDeclarationBlockSize = 204;  // 17 elements of 12 bytes

// A loaded vertex buffer.
struct VertexBufferObject {
  u8 name[40];
  be<u32> words[3];
  be<u32> data_size;
  be<u32> data;
  be<u32> header;  // the library's vertex-buffer header
};
GUEST_OFFSET(VertexBufferObject, name, 0);
GUEST_OFFSET(VertexBufferObject, words, 40);
GUEST_OFFSET(VertexBufferObject, data_size, 52);
GUEST_OFFSET(VertexBufferObject, data, 56);
GUEST_OFFSET(VertexBufferObject, header, 60);

// The id under which a heap owner's table holds the graphics-memory heap.
inline constexpr u32 kGraphicsHeapIdHigh = 0x812D2B72;
inline constexpr u32 kGraphicsHeapIdLow = 0xB1E8A1F9;
inline constexpr u32 kHeapArena = 40;  // a heap's arena object; slot 4 allocates

}  // namespace corvale::guest::platform
