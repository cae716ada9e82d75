/*
 * Loads textures, index buffers, shader microcode and GPU data blocks from archive streams into
 * guest memory, and frees them again. The texture loads and the block set load go through a scoped
 * chunk object that bounds the sizes they read and closes the chunk on each way out; index buffers
 * and shaders read the bare stream and are bounded by the file size. Data that cannot be placed is
 * logged and the stream moved past it, so the next resource still starts at the right position.
 * Environment cubes, surface-set sizing, surface pools, small record readers and a render worker's
 * construction share the same guest helpers. Release routines zero the pointers they free, so a
 * repeated release finds nothing.
 */
#include "guest/kit/log_once.h"
#include "guest/platform/resource_loading.h"

#include <algorithm>
#include <cstring>

#include "guest/console/texture_library.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/threads.h"
#include "guest/platform/device_state.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/vertex_declaration.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {

namespace ecube = environment_cube;
namespace blocks = gpu_block_set;

// Sign-extends a guest halfword: 0xFFFF reads as -1, not 65535.
s32 S16(Guest& g, u32 address) { return static_cast<s16>(g.Read<u16>(address)); }
// The alignment must be a power of two, since the mask is built from it. With 4096, 5000 becomes
// 8192 and 4096 stays 4096; a value less than one alignment below 2^32 wraps to 0.
u32 RoundUp(u32 value, u32 alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// What is left of a stream up to `end` (the file's end when `end` lies
// before the position or past the file).
struct StreamSpan {
  u32 here, end;
  // Compares the size with the distance left instead of computing here + size, which could wrap
  // for a huge size from the archive. The first test keeps the subtraction from going negative
  // when the position is already past the end.
  bool Holds(u32 size) const { return here <= end && size <= end - here; }
  u32 Room() const { return here <= end ? end - here : 0; }
  // Where the stream belongs once `size` bytes are passed over, capped at the end. From 1000 in a
  // 1200-byte file, 150 gives 1150 and 300 gives 1200.
  u32 After(u32 size) const { return Holds(size) ? here + size : end; }
};
// The position is taken now, so a span goes stale after the next read and has to be built again.
// With the stream at 100 in a 400-byte file, an end of 50 or 900 becomes 400, while 300 is kept.
StreamSpan SpanTo(Guest& g, u32 stream, u32 end) {
  const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
  const u32 file_size = g.At<core::BlockStream>(stream).file_size;
  return {here, end < here || end > file_size ? file_size : end};
}
// The largest 32-bit end lies past a file of smaller size, so the check in SpanTo replaces it with
// the file size.
StreamSpan SpanToFileEnd(Guest& g, u32 stream) { return SpanTo(g, stream, 0xFFFFFFFF); }

// A versioned chunk of the stream behind `handle`, opened for the lifetime of
// the object and closed with its trailing word; the heap owner's heap stays
// current meanwhile (its scope suspended).
class ChunkLoad {
 public:
  // The guest frame holds the chunk reader first, then 16 bytes shared by the scope guard's word
  // and the scratch space for small reads.
  ChunkLoad(Guest& g, u32 handle, u32 heap_owner)
      : g_(g), handle_(handle), frame_(g, sizeof(core::ChunkReader) + 16) {
    guard_ = frame_.Locals() + sizeof(core::ChunkReader);
    // Without a heap owner no guard is constructed, and the flag keeps the destructor from
    // destroying one that never existed.
    if (heap_owner != 0) {
      g.Call(guest::core::routine::ScopeSuspendGuardConstruct, guard_, heap_owner);
      guarded_ = true;
    }
    g.Call(guest::core::routine::ChunkReaderBegin, reader(), handle, 1u, u8{1});
  }
  // Undoes the constructor in reverse: the chunk is ended while the heap scope is still suspended,
  // and only then is the guard destroyed. Because this runs on each return, the load routines
  // never end their chunk themselves.
  ~ChunkLoad() {
    g_.Call(guest::core::routine::ChunkReaderEnd, reader());
    if (guarded_) g_.Call(guest::core::routine::ScopeSuspendGuardDestroy, guard_);
  }
  ChunkLoad(const ChunkLoad&) = delete;
  ChunkLoad& operator=(const ChunkLoad&) = delete;

  u32 reader() const { return frame_.Locals(); }
  // Read through the handle at each use instead of being cached, so the stream is whatever the
  // handle holds at that moment.
  u32 stream() const { return g_.Read<u32>(handle_); }
  u32 version() const { return g_.At<core::ChunkReader>(reader()).version; }
  // Moves to the corrected end, so a chunk whose recorded end lies behind the position or past the
  // file sends the stream to the file's end.
  void SkipToEnd() { g_.Call(guest::core::routine::StreamHandleSeek, handle_, Span().end); }
  // Bytes between the stream position and the chunk's end (the file's end
  // when the chunk claims more than the file holds).
  u32 Room() { return Span().Room(); }
  void Read(u32 destination, u32 length) {
    if (length != 0) g_.Call(guest::core::routine::BlockStreamRead, stream(), destination, length);
  }
  // Goes through guest scratch memory because the stream routine writes to a guest address.
  // ReadWord and ReadBool share that scratch, so each value must be picked up before the next
  // read.
  u32 ReadWord() {
    Read(scratch(), 4);
    return g_.Read<u32>(scratch());
  }
  bool ReadBool() {
    g_.Call(guest::core::routine::ChunkReaderReadBool, reader(), scratch());
    return g_.Read<u8>(scratch()) != 0;
  }
  // Starts one word past the guard; using the guard's own word would corrupt what the destructor
  // later hands to the guard's destroy call.
  u32 scratch() const { return guard_ + 4; }

 private:
  StreamSpan Span() { return SpanTo(g_, stream(), g_.At<core::ChunkReader>(reader()).end); }

  Guest& g_;
  u32 handle_;
  GuestFrame frame_;
  u32 guard_ = 0;
  bool guarded_ = false;
};

// The heap that `heap_owner`'s table holds under the id, 0 when none.
u32 HeapById(Guest& g, u32 heap_owner, u32 high, u32 low) {
  if (heap_owner == 0) return 0;
  GuestFrame frame(g, 16);
  const u32 id = frame.Locals();
  g.Write<u32>(id, high);
  g.Write<u32>(id + 4, low);
  // Cleared first, so a lookup that stores nothing reads back as 0, meaning no heap.
  g.Write<u32>(id + 8, 0);
  g.Call(guest::core::routine::FindTableEntryById, heap_owner, id, id + 8);
  return g.Read<u32>(id + 8);
}

// A missing heap gives 0 just like a failed allocation, so callers need one check for both.
u32 ArenaAlloc(Guest& g, u32 heap, u32 size, u32 alignment, u32 debug_a, u32 debug_b) {
  if (heap == 0) return 0;
  return g.CallVirtual<u32>(g.Read<u32>(heap + kHeapArena), core::kArenaSlotAlloc, size, alignment, debug_a, debug_b);
}

// Frees through the arena of the heap that holds the block.
void ArenaFreeOwned(Guest& g, u32 block) {
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, block);
  if (heap != 0) g.CallVirtual(g.Read<u32>(heap + kHeapArena), core::kArenaSlotFree, block);
}

// An allocation for `size` bytes read from an archive plus `padding`: 0 when
// the padded size passes 32 bits, the chunk cannot hold `size` bytes or the
// heap has no room. The caller then skips to the chunk's end.
u32 DataBlock(Guest& g, ChunkLoad& chunk, u32 heap, u32 size, u32 padding, u32 alignment, u32 debug_b) {
  // The first test is written as a subtraction so that it cannot wrap. With padding 32, a size of
  // 0xFFFFFFF0 exceeds 0xFFFFFFDF and is refused; the plain sum would have wrapped to 16 and
  // yielded a tiny block for a huge read. The room is measured from the current stream position,
  // so the size word must already have been read.
  if (size > 0xFFFFFFFFu - padding || size > chunk.Room()) return 0;
  return ArenaAlloc(g, heap, size + padding, alignment, 0, debug_b);
}

// One message for every kind of resource skipped this way.
void NoteSkipped(std::string_view what) {
  GUEST_LOG_ONCE(kWarning, "corvale: {}: no graphics memory for it, or its size runs past its chunk; skipped", what);
}

// The header-creating step of one texture kind.
struct TextureForm {
  // Byte offset, inside the resource object, of the pointer to its texture record.
  u32 record_field;
  // Whether the chunk stores a level count ahead of the data size; when false, the load uses one
  // level and reads no such word.
  bool reads_levels;
  // (object, record, levels, has data, base-size output or 0)
  void (*create)(Guest& g, u32 object, u32 record, u32 levels, bool has_data, u32 size_out);
};

// The object's format is an index into a guest table of 4-byte format words, so it must be set
// before the load runs. Without data the header describes a cube of edge 1 with a single level,
// whatever the object says.
void CreateCube(Guest& g, u32 object, u32 record, u32 levels, bool has_data, u32 size_out) {
  const u32 format = g.Read<u32>(guest::platform::title::kCubeFormats + 4 * g.At<CubeTextureResource>(object).format);
  const u32 edge = has_data ? static_cast<u32>(S16(g, object + offsetof(CubeTextureResource, edge))) : 1;
  console::GfxCreateCubeTextureHeader(g, edge, has_data ? levels : 1, 0, format, 0, 0, 0xFFFFFFFF, record,
                                      size_out, 0);
}

// Ignores the level count and the data flag: the header has one level at the object's own width
// and height even when no data follows, so the zero-filled block then has that full size.
void Create2D(Guest& g, u32 object, u32 record, u32, bool, u32 size_out) {
  const u32 format = g.Read<u32>(guest::platform::title::kFormats2D + 4 * g.At<TextureResource2d>(object).format);
  console::GfxCreateTextureHeader(g, g.At<TextureResource2d>(object).width, g.At<TextureResource2d>(object).height, 1, 0,
                                  format, 0, 0, 0xFFFFFFFF, 0, record, size_out, 0);
}

// Differs from the 2D form in shrinking to 1 x 1 with one level when the chunk brings no data.
void CreateLoaded(Guest& g, u32 object, u32 record, u32 levels, bool has_data, u32 size_out) {
  const u32 format = g.Read<u32>(guest::platform::title::kTextureFormats + 4 * g.At<LoadedTexture>(object).format);
  const u32 width = has_data ? static_cast<u32>(S16(g, object + offsetof(LoadedTexture, width))) : 1;
  const u32 height = has_data ? static_cast<u32>(S16(g, object + offsetof(LoadedTexture, height))) : 1;
  console::GfxCreateTextureHeader(g, width, height, has_data ? levels : 1, 0, format, 0, 0, 0xFFFFFFFF, 0, record,
                                  size_out, 0);
}

// The shared texture load. A version-0 chunk leaves the object without a
// record. The sizes read from the archive are checked before anything is
// read: data that finds no memory is skipped to the chunk's end.
void LoadTexture(Guest& g, u32 object, u32 handle, u32 heap_owner, const TextureForm& form) {
  ChunkLoad chunk(g, handle, heap_owner);
  if (chunk.version() == 0) {
    chunk.SkipToEnd();
    return;
  }
  // With no heap owner this is 0, so the record allocation fails as well and the load takes the
  // skip path below.
  const u32 heap = HeapById(g, heap_owner, kGraphicsHeapIdHigh, kGraphicsHeapIdLow);
  const bool has_data = chunk.ReadBool();
  const u32 record = ArenaAlloc(g, heap, kTextureRecordSize, 0, 0, 0xFFFFFFFF);
  // Stored before the check, so a failed allocation leaves 0 in the object, which the release
  // routine takes as nothing to free.
  g.Write<u32>(object + form.record_field, record);
  if (record == 0) {
    NoteSkipped("a texture record");
    chunk.SkipToEnd();
    return;
  }
  // Cleared before anything can fail: if the data finds no memory, the record stays with the
  // object and its release must not see a leftover block pointer.
  g.Write<u32>(record + kTextureRecordBlock, 0);
  u32 size = 0;
  u32 block = 0;
  if (has_data) {
    // The words come in this order in the chunk: the level count where the form has one, then the
    // data size. Swapping the reads would take one for the other.
    const u32 levels = form.reads_levels ? chunk.ReadWord() : 1;
    size = chunk.ReadWord();
    form.create(g, object, record, levels, true, 0);
    block = DataBlock(g, chunk, heap, size, kTexturePadding, 0, 0);
  } else {
    // The library's size of an empty 1 x 1 texture (or of the object's
    // size, for a 2D resource), zero-filled.
    form.create(g, object, record, 1, false, chunk.scratch());
    size = g.Read<u32>(chunk.scratch());
    // No room check here, because these bytes are zero-filled and not read from the stream; only
    // the wrap of the padded size matters.
    block = size > 0xFFFFFFFFu - kTexturePadding ? 0 : ArenaAlloc(g, heap, size + kTexturePadding, 0, 0, 0);
  }
  if (block == 0) {
    NoteSkipped("a texture's data");
    chunk.SkipToEnd();
    return;
  }
  // Keeps the address the arena returned, not the rounded one attached below, because freeing
  // needs the block's own start.
  g.Write<u32>(record + kTextureRecordBlock, block);
  // Rounding up moves the start by less than the padding, so the `size` bytes still end inside the
  // block. Were the padding 4096, a block at 0x20020 would put the data at 0x21000, 0xFE0 bytes
  // in.
  const u32 data = RoundUp(block, kTexturePadding);
  console::GfxAttachTextureData(g, record, data);
  if (has_data) {
    chunk.Read(data, size);
  } else {
    std::memset(g.Host(data), 0, size);
  }
}

// Frees the data block of the object's texture record and the record.
void ReleaseTextureRecord(Guest& g, u32 object, u32 field, bool record_to_arena) {
  const u32 record = g.Read<u32>(object + field);
  if (record == 0) return;
  if (const u32 block = g.Read<u32>(record + kTextureRecordBlock); block != 0) {
    g.Call(guest::core::routine::FreeToOwningHeap, block);
    g.Write<u32>(record + kTextureRecordBlock, 0);
  }
  if (record_to_arena) {
    ArenaFreeOwned(g, record);
  } else {
    g.Call(guest::core::routine::FreeToOwningHeap, record);
  }
  g.Write<u32>(object + field, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Textures

void CubeTextureResourceLoadBits(Guest& g, u32 object, u32 handle, u32 heap_owner) {
  LoadTexture(g, object, handle, heap_owner, {offsetof(CubeTextureResource, record), true, CreateCube});
}
GUEST_FUNCTION(0x820ADDB8, CubeTextureResourceLoadBits);

void TextureResource2DLoadBits(Guest& g, u32 object, u32 handle, u32 heap_owner) {
  LoadTexture(g, object, handle, heap_owner, {offsetof(TextureResource2d, record), false, Create2D});
}

void TextureResourceLoadBits(Guest& g, u32 object, u32 handle, u32 heap_owner) {
  LoadTexture(g, object, handle, heap_owner, {offsetof(LoadedTexture, record), true, CreateLoaded});
}

void CubeTextureResourceRelease(Guest& g, u32 object) {
  ReleaseTextureRecord(g, object, offsetof(CubeTextureResource, record), true);
}
GUEST_FUNCTION(0x820ADC18, CubeTextureResourceRelease);

void TextureResource2DRelease(Guest& g, u32 object) {
  ReleaseTextureRecord(g, object, offsetof(TextureResource2d, record), false);
}

void TextureResourceRelease(Guest& g, u32 object) { ReleaseTextureRecord(g, object, offsetof(LoadedTexture, record), true); }
GUEST_FUNCTION(0x820B0AD8, TextureResourceRelease);

// ---------------------------------------------------------------------------
// Index buffers and shaders

// Reads its words straight from the stream (no chunk of its own): a size
// the file cannot hold, or one that finds no graphics memory, leaves the data
// 0 and the header untouched, and the stream is moved past the data.
void IndexBufferResourceLoad(Guest& g, u32 object, u32 handle) {
  const u32 stream = g.Read<u32>(handle);
  g.Call(guest::core::routine::BlockStreamRead, stream, object + offsetof(IndexBufferResource, size), 4u);
  const u32 size = g.At<IndexBufferResource>(object).size;
  // A zero size ends the load here, with the size field the only part of the object written.
  if (size == 0) return;
  // Taken after the size word, so the span starts at the first data byte.
  const StreamSpan span = SpanToFileEnd(g, stream);
  u32 data = 0;
  if (span.Holds(size)) {
    // No heap owner is passed in, so the heap holding the object itself serves as the owner for
    // the graphics heap lookup.
    const u32 owner = g.Call(guest::core::routine::FindHeapForPointer, object);
    data = ArenaAlloc(g, HeapById(g, owner, kGraphicsHeapIdHigh, kGraphicsHeapIdLow), size, 0, 0, 0);
  }
  g.At<IndexBufferResource>(object).data = data;
  if (data == 0) {
    NoteSkipped("an index buffer");
    // Moves past the data when the file holds all of it, and to the file's end otherwise.
    g.Call(guest::core::routine::StreamHandleSeek, handle, span.After(size));
    return;
  }
  g.Call(guest::core::routine::BlockStreamRead, stream, data, size);
  console::GfxInitIndexBuffer(g, size, 0, 1, 0, 0, object + offsetof(IndexBufferResource, header));
  console::GfxAttachTextureData(g, object + offsetof(IndexBufferResource, header), data);
}
GUEST_FUNCTION(0x820AFA90, IndexBufferResourceLoad);

// Clears only the data pointer; the size and the header keep their last values.
void IndexBufferResourceRelease(Guest& g, u32 object) {
  if (const u32 data = g.At<IndexBufferResource>(object).data; data != 0) {
    ArenaFreeOwned(g, data);
    g.At<IndexBufferResource>(object).data = 0;
  }
}
GUEST_FUNCTION(0x820AFA38, IndexBufferResourceRelease);

// The shader set reads its microcode from the stream it is handed (no chunk
// of its own). A size that would run past the staging buffer is skipped
// whole, as is one the file cannot hold; the set then gets no shader.
void ShaderSetLoad(Guest& g, u32 set, u32 handle, u32 heap_owner) {
  const u32 stream = g.Read<u32>(handle);
  GuestFrame frame(g, 32);
  const u32 local = frame.Locals();
  // The bool read is given a reader record with just its first word, the stream handle, filled in.
  // No chunk is begun on it, so none has to be ended.
  GuestFrame reader_frame(g, sizeof(core::ChunkReader));
  g.Write<u32>(reader_frame.Locals(), handle);
  g.Call(guest::core::routine::ChunkReaderReadBool, reader_frame.Locals(), local);
  const bool pixel = g.Read<u8>(local) != 0;
  g.Call(guest::core::routine::BlockStreamRead, stream, local, 4u);
  const u32 size = g.Read<u32>(local);
  const StreamSpan span = SpanToFileEnd(g, stream);
  // The staging area ends where the next guest global begins, so the distance between the two
  // addresses is the largest size accepted; one byte more would overwrite that global.
  if (size > guest::core::title::kGlobalRingSorted - guest::platform::title::kShaderStaging || !span.Holds(size)) {
    GUEST_LOG_ONCE(kWarning, "corvale: shader microcode larger than its staging buffer (or than its file) skipped");
    g.Call(guest::core::routine::StreamHandleSeek, handle, span.After(size));
    return;
  }
  if (size != 0) g.Call(guest::core::routine::BlockStreamRead, stream, guest::platform::title::kShaderStaging, size);
  const u32 info = local + 16;
  // Fills the info words used below: +4 the shader object's size, +8 the address of the code and
  // +12 the code size.
  console::GfxGetShaderSizes(g, guest::platform::title::kShaderStaging, info);
  const u32 heap = HeapById(g, heap_owner, kGraphicsHeapIdHigh, kGraphicsHeapIdLow);
  const u32 object_size = g.Read<u32>(info + 4);
  const u32 code_size = g.Read<u32>(info + 12);
  const u32 object = ArenaAlloc(g, heap, object_size, 0, 0, 0xFFFFFFFF);
  // One load fills one of the two shader fields; the other is left alone.
  const u32 field = pixel ? offsetof(ShaderSet, pixel_shader) : offsetof(ShaderSet, vertex_shader);
  g.Write<u32>(set + field, object);
  // The microcode has already been read from the stream, so this failure and the one for the code
  // below need no seek.
  if (object == 0) {
    NoteSkipped("a shader");
    return;
  }
  if (pixel) {
    console::GfxCreatePixelShader(g, object, object_size, info);
  } else {
    console::GfxCreateVertexShader(g, object, object_size, info);
  }
  const u32 code = ArenaAlloc(g, heap, code_size, 32, 0, 0);
  // Stored before the check, so on failure the set keeps its shader object with a code pointer of
  // 0 and no code is attached.
  g.At<ShaderSet>(set).code = code;
  if (code == 0) {
    NoteSkipped("a shader's code");
    return;
  }
  // Staging is one fixed area that the next shader load overwrites, so the code must move to a
  // block of its own before the shader is pointed at it.
  std::memmove(g.Host(code), g.Host(g.Read<u32>(info + 8)), code_size);
  if (pixel) {
    console::GfxSetPixelShaderCode(g, object, code);
  } else {
    console::GfxSetVertexShaderCode(g, object, code);
  }
}

// ---------------------------------------------------------------------------
// Environment cube textures

u32 EnvironmentCubeTextureCreate(Guest& g, u32 record) {
  GuestFrame frame(g, 16);
  const u32 mip_size = frame.Locals();
  console::GfxCreateCubeTextureHeader(g, offsetof(EnvironmentCube, edge), ecube::kLevels, 0, ecube::kFormat, 0, 0, 0xFFFFFFFF, record,
                                      record + offsetof(EnvironmentCube, top_level_size), mip_size);
  const u32 top = g.At<EnvironmentCube>(record).top_level_size;
  const u32 mips = g.Read<u32>(mip_size);
  // A sum of both sizes that would wrap past 32 bits gives 0 and so takes the same path as a
  // failed allocation.
  const u32 data = top > 0xFFFFFFFFu - mips ? 0 : g.Call(guest::core::routine::PhysicalAlloc, top + mips, 4096u, kProtectReadWrite);
  g.At<EnvironmentCube>(record).data = data;
  if (data == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: no physical memory for an environment cube texture");
    return 1;
  }
  console::GfxAttachTextureData(g, record, data);
  std::memset(g.Host(data), 0, top);
  return 1;
}
GUEST_FUNCTION(0x820AE478, EnvironmentCubeTextureCreate);

// Levels below the mip tail are tiled straight into the texture. Levels in the tail share one
// small block, so each is first copied to its place in the face's staging area, and the last level
// writes the assembled block out. For each face the last level must therefore be uploaded after
// the other tail levels, or their texels would miss the write.
void EnvironmentCubeTextureUploadFaceLevel(Guest& g, u32 record, u32 face, u32 level) {
  GuestFrame frame(g, console::gfx::kDescriptionSize + 32);
  const u32 description = frame.Locals();
  const u32 point = description + console::gfx::kDescriptionSize;
  const u32 rect = point + 8;
  console::GfxGetTextureDesc(g, record, 0, description);
  const u32 tail = g.Read<u32>(description + offsetof(console::gfx::TextureDescription, tail));
  // The shift count is capped at 31 because shifting a 32-bit value by 32 or more is undefined.
  const u32 size = offsetof(EnvironmentCube, edge) >> std::min(level, 31u);
  // Four bytes per texel: a level 16 texels wide has rows of 64 bytes.
  const u32 row_bytes = 4 * size;
  const u32 pixels = g.At<EnvironmentCube>(record).pixels;
  const u32 staging = guest::platform::title::kCubeMipStaging + ecube::kStagingFaceSize * face;
  if (level >= tail) {
    const u32 offset = console::GfxGetMipTailOffset(g, offsetof(EnvironmentCube, edge), offsetof(EnvironmentCube, edge), 0, level, 6, 1, 0);
    for (u32 row = 0; row < size; ++row) {
      // Source rows are packed tightly while staging rows are a fixed stride apart, so the rows
      // are copied one by one.
      const u32 at = offset + ecube::kStagingRow * row;
      if (at + row_bytes > ecube::kStagingFaceSize) break;  // never past the face's block
      std::memmove(g.Host(staging + at), g.Host(pixels + row_bytes * row), row_bytes);
    }
  }
  // Level 0 starts at the data block's beginning; the other levels are counted from the end of the
  // top level.
  u32 base = level > 0 ? g.At<EnvironmentCube>(record).top_level_size.value() : 0;
  base += console::GfxGetLevelOffset(g, record, face, level);
  const u32 data = g.At<EnvironmentCube>(record).data;
  g.Write<u32>(point, 0);
  g.Write<u32>(point + 4, 0);
  g.Write<u32>(rect, 0);
  g.Write<u32>(rect + 4, 0);
  if (level < tail) {
    g.Write<u32>(rect + 8, size);
    g.Write<u32>(rect + 12, size);
    console::GfxTileRect(g, data + base, size, size, point, pixels, row_bytes, rect, 4);
  } else if (level == ecube::kLevels - 1) {
    // The destination is moved back from the last level's place in the tail to the tail's start,
    // because the whole 32 x 32 staging block is written, not just that level.
    const u32 last = console::GfxGetMipTailOffset(g, offsetof(EnvironmentCube, edge), offsetof(EnvironmentCube, edge), 0, 5, 6, 1, 0);
    g.Write<u32>(rect + 8, 32);
    g.Write<u32>(rect + 12, 32);
    console::GfxTileRect(g, data + base - last, 32, 32, point, staging, ecube::kStagingRow, rect, 4);
  }
  // The pixel pointer is consumed by each call, including one that only fills staging, so it must
  // be set again before the next upload. The pixels themselves are not freed here.
  g.At<EnvironmentCube>(record).pixels = 0;
}
GUEST_FUNCTION(0x820AE520, EnvironmentCubeTextureUploadFaceLevel);

// ---------------------------------------------------------------------------
// Render-surface sets

u32 SurfaceSetMemorySize(Guest& g, u32 kind, u32 width, u32 height, u32 flags, u32 colour_format,
                         u32 depth_format) {
  GuestFrame frame(g, kTextureRecordSize + 8);
  const u32 header = frame.Locals();
  const u32 size = header + kTextureRecordSize;
  auto texture_size = [&](u32 w, u32 h, u32 format) {
    console::GfxCreateTextureHeader(g, w, h, 1, 0, format, 0, 0, 0xFFFFFFFF, 0, header, size, 0);
    return g.Read<u32>(size);
  };
  // Index 0 means no format, so the table is not consulted for it.
  const u32 colour = colour_format != 0 ? g.Read<u32>(guest::platform::title::kColourFormats + 4 * colour_format) : 0;
  const u32 depth = depth_format != 0 ? g.Read<u32>(guest::platform::title::kDepthFormats + 4 * depth_format) : 0;
  u64 bytes = 0;
  switch (kind) {
    case 2: {
      // Bit 1 of the flags doubles the height for the colour and depth targets alike.
      const u32 rows = (flags & 2) != 0 ? height * 2 : height;
      // Four colour targets and one depth target with fixed formats; the format arguments play no
      // part. Library sizes of 10000 for colour and 5000 for depth round to 12288 and 8192, giving
      // 4 * 12288 + 8192 = 57344.
      bytes = u64{RoundUp(texture_size(width, rows, 0x18280186), 4096)} * 4 +
              RoundUp(texture_size(width, rows, 0x1A220197), 4096);
      break;
    }
    // A cube with the width as its edge; the height is ignored. Here and in kind 0 the colour
    // format wins when both are given, and with neither the size is 0.
    case 1:
      if (colour_format != 0 || depth_format != 0) {
        console::GfxCreateCubeTextureHeader(g, width, 1, 0, colour_format != 0 ? colour : depth, 0, 0, 0xFFFFFFFF,
                                            header, size, 0);
        bytes = RoundUp(g.Read<u32>(size), 4096);
      }
      break;
    case 0:
      if (colour_format != 0 || depth_format != 0) {
        bytes = RoundUp(texture_size(width, height, colour_format != 0 ? colour : depth), 4096);
      }
      break;
    default:
      break;
  }
  return static_cast<u32>(bytes);
}
GUEST_FUNCTION(0x820AFD70, SurfaceSetMemorySize);

// ---------------------------------------------------------------------------
// Release routines

// The one record whose block lies at +56 is the loaded vertex buffer's: this
// is its element destructor, run on each 92-byte element an array releases.
void ReleaseBlock56(Guest& g, u32 record) {
  if (const u32 block = g.Read<u32>(record + 56); block != 0) {
    ArenaFreeOwned(g, block);
    g.Write<u32>(record + 56, 0);
  }
}
GUEST_FUNCTION(0x820AF840, ReleaseBlock56);

// Frees five blocks named by the record's words at 0 to 16; the one at 16 goes through its heap's
// arena, the others through the owning-heap routine. The record itself is not freed.
void ReleaseBlockTable(Guest& g, u32 record) {
  auto free_field = [&](u32 offset, bool to_arena) {
    const u32 block = g.Read<u32>(record + offset);
    if (block == 0) return;
    if (to_arena) {
      ArenaFreeOwned(g, block);
    } else {
      g.Call(guest::core::routine::FreeToOwningHeap, block);
    }
    g.Write<u32>(record + offset, 0);
  };
  free_field(12, false);
  free_field(8, false);
  free_field(16, true);
  free_field(0, false);
  free_field(4, false);
}
GUEST_FUNCTION(0x820AE090, ReleaseBlockTable);

// The two guest globals hold physical memory, so it goes back through the physical free and not to
// a heap arena.
void SurfacePoolsRelease(Guest& g) {
  for (u32 pool : {guest::platform::title::kSurfacePoolA, guest::platform::title::kSurfacePoolB}) {
    if (const u32 block = g.Read<u32>(pool); block != 0) {
      g.Call(guest::core::routine::PhysicalFree, block);
      g.Write<u32>(pool, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// GPU data block sets

// The three sizes come from the archive: each must fit in what is left of
// the chunk and, padded, in 32 bits, and every block must be allocated; a
// set that cannot be loaded whole keeps the blocks it got (the release frees
// them) and the stream goes to the chunk's end.
void GpuBlockSetLoad(Guest& g, u32 owner, u32 handle, u32 heap_owner) {
  ChunkLoad chunk(g, handle, heap_owner);
  if (chunk.version() == 0) {
    chunk.SkipToEnd();
    return;
  }
  // Looks up the block heap, not the graphics heap that the textures use.
  const u32 heap = HeapById(g, heap_owner, kBlockHeapIdHigh, kBlockHeapIdLow);
  // A false flag means no set follows; the owner is left as it was and the chunk is closed by the
  // destructor.
  if (!chunk.ReadBool()) return;
  if (g.Read<u8>(owner + blocks::kOwnerSkip) != 0) {
    chunk.SkipToEnd();
    return;
  }
  const u32 set = ArenaAlloc(g, heap, blocks::kSize, 0, 0, 0xFFFFFFFF);
  // Zeroed so that a load stopped halfway leaves 0 in the blocks it never reached, which the
  // release then passes over.
  if (set != 0) std::memset(g.Host(set), 0, blocks::kSize);
  g.Write<u32>(owner + blocks::kOwnerSet, set);
  if (set == 0) {
    NoteSkipped("a block set");
    chunk.SkipToEnd();
    return;
  }
  struct Step {
    u32 size_field, block_field, padding, alignment;
  };
  // In the chunk each size is followed directly by its data, so the steps must run in this order,
  // each finishing its read before the next size. The third block alone carries padding, to leave
  // space for aligning its data.
  for (const Step& step : {Step{offsetof(GpuBlockSet, size_a), offsetof(GpuBlockSet, block_a), 0, 0}, Step{offsetof(GpuBlockSet, size_b), offsetof(GpuBlockSet, block_b), 0, 0},
                           Step{offsetof(GpuBlockSet, size_c), offsetof(GpuBlockSet, block_c_raw), blocks::kAlignment, 32}}) {
    const u32 size = chunk.ReadWord();
    g.Write<u32>(set + step.size_field, size);
    const u32 block = DataBlock(g, chunk, heap, size, step.padding, step.alignment, 0);
    g.Write<u32>(set + step.block_field, block);
    if (block == 0) {
      NoteSkipped("a data block");
      // The stream still stands at the data that found no place, so the next word would not be a
      // size; the loop stops and the seek below leaves the chunk.
      break;
    }
    u32 data = block;
    if (step.block_field == offsetof(GpuBlockSet, block_c_raw)) {
      // The set keeps both addresses: the raw one for freeing and the aligned one for the data.
      data = (block + blocks::kAlignment - 1) & ~(blocks::kAlignment - 1);
      g.At<GpuBlockSet>(set).block_c_aligned = data;
    }
    chunk.Read(data, size);
  }
  // Also reached after a full load, where it passes over whatever else the chunk holds.
  chunk.SkipToEnd();
}
GUEST_FUNCTION(0x820B06B0, GpuBlockSetLoad);

// Frees the raw address of the third block, since the aligned one may point inside it. The set
// record itself stays allocated.
void GpuBlockSetRelease(Guest& g, u32 set) {
  for (u32 field : {offsetof(GpuBlockSet, block_a), offsetof(GpuBlockSet, block_c_raw), offsetof(GpuBlockSet, block_b)}) {
    if (const u32 block = g.Read<u32>(set + field); block != 0) {
      ArenaFreeOwned(g, block);
      g.Write<u32>(set + field, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Record readers (no byte swapping: the archive is big-endian like memory)

namespace {
// Reads the fields in list order, which is the order in the stream; the destinations may jump
// about in the record.
void ReadFields(Guest& g, u32 handle, std::initializer_list<std::pair<u32, u32>> fields) {
  const u32 stream = g.Read<u32>(handle);
  for (const auto& [destination, length] : fields) g.Call(guest::core::routine::BlockStreamRead, stream, destination, length);
}
}  // namespace

void ReadRecord8(Guest& g, u32 record, u32 handle) { ReadFields(g, handle, {{record, 6}, {record + 6, 2}}); }
GUEST_FUNCTION(0x820AE030, ReadRecord8);

void ReadSixWords(Guest& g, u32 destination, u32 handle) {
  ReadFields(g, handle, {{destination, 4}, {destination + 4, 4}, {destination + 8, 4}, {destination + 12, 4},
                         {destination + 16, 4}, {destination + 20, 4}});
}
GUEST_FUNCTION(0x820B09C8, ReadSixWords);

void ReadTwoHalfwords(Guest& g, u32 destination, u32 handle) {
  ReadFields(g, handle, {{destination, 2}, {destination + 2, 2}});
}
GUEST_FUNCTION(0x820B0A78, ReadTwoHalfwords);

// An element reader of the 48-byte record arrays: the reader's first word is
// the stream handle.
void PackedParamRecordRead(Guest& g, u32 record, u32 reader) {
  ReadFields(g, g.Read<u32>(reader), {{record + 36, 4}, {record + 40, 4}, {record + 44, 2}, {record + 46, 2}, {record, 4},
                         {record + 4, 4}, {record + 8, 4}, {record + 12, 4}, {record + 16, 4}, {record + 20, 4},
                         {record + 24, 4}, {record + 28, 4}, {record + 32, 1}});
}
GUEST_FUNCTION(0x820E0AB0, PackedParamRecordRead);

// ---------------------------------------------------------------------------
// The render worker and small routines

void RenderWorkerAConstruct(Guest& g, u32 worker) {
  g.Call(guest::core::routine::WorkerThreadConstruct, worker, 0u, 1u, 0u, 0u, 0u);
  // Written after the base constructor has run, so the worker's own vtable is the one that stays.
  g.Write<u32>(worker, guest::platform::title::kRenderWorkerAVtable);
}
GUEST_FUNCTION(0x820AF2A0, RenderWorkerAConstruct);

// Bit 0 of the flags asks for the memory to be freed too: 1 destroys and frees, 0 only destroys,
// as for a worker embedded in another object.
void RenderWorkerADestroy(Guest& g, u32 worker, u32 flags) {
  g.Call(guest::core::routine::WorkerThreadDestroy, worker);
  if ((flags & 1) != 0) g.Call(guest::core::routine::FreeToOwningHeap, worker);
}

u32 PassSecondArgument(Guest&, u32, u32 b) { return b; }
GUEST_FUNCTION(0x820AEB40, PassSecondArgument);

}  // namespace corvale::guest::platform
