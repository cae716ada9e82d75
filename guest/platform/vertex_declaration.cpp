/*
 * Turns a list of vertex inputs into a graphics-library declaration, and loads vertex buffers from
 * a chunked stream into graphics memory. The two public functions are independent, but both
 * allocate through slot 4 of a heap's arena object and then pass the block to the graphics
 * library. The declaration is first laid out in a guest stack frame; the buffer load works
 * directly on the caller's record and depends on the order of its stream reads.
 */
#include "guest/kit/log_once.h"
#include "guest/platform/vertex_declaration.h"

#include "guest/console/graphics_library.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/platform/stream_binding.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::platform {

namespace {


// The graphics-memory heap of the heap that holds `pointer`, 0 when none.
u32 GraphicsHeapFor(Guest& g, u32 pointer) {
  const u32 owner = g.Call(guest::core::routine::FindHeapForPointer, pointer);
  GuestFrame frame(g, 16);
  const u32 id = frame.Locals();
  // The frame holds the 64-bit id, high word first, followed at id + 8 by the word that receives
  // the table entry.
  g.Write<u32>(id, kGraphicsHeapIdHigh);
  g.Write<u32>(id + 4, kGraphicsHeapIdLow);
  g.Call(guest::core::routine::FindTableEntryById, owner, id, id + 8);
  return g.Read<u32>(id + 8);
}

}  // namespace

u32 BuildVertexDeclaration(Guest& g, u32 kind, u32 element_list_ref, u32 heap) {
  // The limit also protects the frame below: 16 elements of 12 bytes end at 192, leaving exactly
  // the last 12 of the 204 bytes for the end marker.
  if (core::CountedArrayCount(g, g.Read<u32>(element_list_ref)) > kMaxDeclarationElements) {
    GUEST_LOG_ONCE(kWarning, "corvale: a vertex declaration of more than 16 elements refused");
    return 0;
  }
  GuestFrame frame(g, kDeclarationBlockSize);
  const u32 list = frame.Locals();
  // Byte 11 of each element and all but the first two bytes of the end marker are not written
  // later, so they get their zeros here.
  for (u32 i = 0; i < kDeclarationBlockSize; i += 4) g.Write<u32>(list + i, 0);
  u32 i = 0;
  for (;; ++i) {
    const u32 elements = g.Read<u32>(element_list_ref);
    if (i >= core::CountedArrayCount(g, elements)) break;
    const u32 e = elements + 52 * i;
    const u32 semantic = g.Read<u32>(e + 44);
    const u32 out = list + console::gfx::kDeclarationElementSize * i;
    // Element i reads from stream i at offset 0, so a buffer has to be bound per element rather
    // than one interleaved buffer.
    g.Write<u16>(out, static_cast<u16>(i));
    g.Write<u16>(out + 2, 0);
    g.Write<u32>(out + 4, static_cast<u32>(FormatCode(kind, semantic)));
    g.Write<u8>(out + 8, 0);
    g.Write<u8>(out + 9, static_cast<u8>(FormatClass(semantic)));
    g.Write<u8>(out + 10, static_cast<u8>(g.Read<u32>(e + 48)));
  }
  g.Write<u16>(list + console::gfx::kDeclarationElementSize * i, console::gfx::kDeclarationEndStream);
  const u32 block = g.CallVirtual<u32>(g.Read<u32>(heap + kHeapArena), 4, kDeclarationBlockSize, 0u, 0u, 0xFFFFFFFFu);
  console::GfxCreateVertexDeclaration(g, list, block);
  return block;
}

// Data that finds no graphics memory, or a size that runs past the chunk, is
// stepped over: the header stays unset and nothing is read into a null block.
// The effect definitions' 92-byte arrays read their elements with it: the
// reader's first word is the stream handle.
void VertexBufferObjectLoad(Guest& g, u32 record, u32 element_reader) {
  const u32 handle = g.Read<u32>(element_reader);
  GuestFrame frame(g, sizeof(core::ChunkReader));
  const Ptr<core::ChunkReader> reader(frame.Locals());
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 1u, u8{1});
  g.Call(guest::core::routine::ObjectNameReadFromChunk, record + offsetof(VertexBufferObject, name), reader);
  const u32 stream = g.At<core::StreamHandle>(handle).stream;
  // Reads the four words at offsets 40, 44, 48 and 52, the last being data_size, which decides
  // below whether any data follows.
  for (u32 offset = offsetof(VertexBufferObject, words); offset <= offsetof(VertexBufferObject, data_size); offset += 4) {
    g.Call(guest::core::routine::BlockStreamRead, stream, record + offset, 4);
  }
  const u32 size = g.At<VertexBufferObject>(record).data_size;
  if (size != 0) {
    const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
    const u32 end = g[reader].end;
    const u32 file_size = g.At<core::BlockStream>(stream).file_size;
    // A chunk end that lies before the current position or past the file is replaced by the file
    // size.
    const u32 data_end = end < here || end > file_size ? file_size : end;
    u32 data = 0;
    // Testing the position first keeps the unsigned subtraction from wrapping. With here = 100 and
    // data_end = 400, a size of 300 is accepted and 301 is not.
    if (here <= data_end && size <= data_end - here) {
      if (const u32 graphics = GraphicsHeapFor(g, record); graphics != 0) {
        data = g.CallVirtual<u32>(g.Read<u32>(graphics + kHeapArena), 4, size, 0u, 0u, 0u);
      }
    }
    g.At<VertexBufferObject>(record).data = data;
    if (data == 0) {
      GUEST_LOG_ONCE(kWarning,
                     "corvale: no graphics memory for a vertex buffer (or its size runs past its chunk); its data skipped");
      // The seek goes to the end of the chunk, not to here + size, since the size may be the very
      // value that was rejected.
      g.Call(guest::core::routine::StreamHandleSeek, handle, data_end);
    } else {
      g.Call(guest::core::routine::BlockStreamRead, stream, data, size);
      console::GfxInitVertexBuffer(g, size, 0, 0, 0, record + offsetof(VertexBufferObject, header));
      console::GfxAttachTextureData(g, record + offsetof(VertexBufferObject, header), data);
    }
  }
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
}
GUEST_FUNCTION(0x820E22B0, VertexBufferObjectLoad);

}  // namespace corvale::guest::platform
