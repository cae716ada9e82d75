// Render-side containers: clearing a tree whose nodes own entry lists, the
// arrays of 12-byte packed records, and the four counted-array loaders.
#include <atomic>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/render/render_classes.h"
#include "guest/render/spatial_trees.h"
#include "guest/world/counted_arrays.h"
#include "guest/world/trees_and_heaps.h"
#include "runtime/base/log.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

qel::log::LogCategory g_log("guest.render.containers", "Renderer: containers");

constexpr u32 kPackedRecord = 12;

}  // namespace

// Nodes: +4 entry list, +16 parent | colour, +20 left, +24 right.
void ListTreeClear(Guest& g, u32 header) {
  world::FreeTreePostOrder(g, header, 16, 20, 24, [](Guest& g2, u32, u32 node) {
    g2.Call(guest::world::routine::FreeLinkedEntries, node + 4);
    g2.Call(guest::console::routine::AlignedFree, node);
  });
}
GUEST_FUNCTION(0x8214F0D0, ListTreeClear);

// ---------------------------------------------------------------------------
// Packed records {+0 u32, +4 f32, +8 counted array of 8-byte elements}

void PackedRecordArrayRelease(Guest& g, u32 holder) {
  const u32 data = g.Read<u32>(holder);
  if (data == 0) return;
  const u32 n = core::CountedArrayCount(g, data);
  for (u32 i = 0; i < n; ++i) g.Call(guest::core::routine::FreeCountedArray, data + kPackedRecord * i + 8);
  g.Call(guest::core::routine::FreeToOwningHeap, data - 4);
  g.Write<u32>(holder, 0);
}
GUEST_FUNCTION(0x8214F560, PackedRecordArrayRelease);

u32 PackedRecordArrayAssign(Guest& g, u32 destination, u32 source) {
  const u32 to = g.Read<u32>(destination), from = g.Read<u32>(source);
  const u32 n = core::CountedArrayCount(g, from);
  if (core::CountedArrayCount(g, to) == n) {
    for (u32 i = 0; i < n; ++i) {
      const u32 d = to + kPackedRecord * i, s = from + kPackedRecord * i;
      g.Write<u32>(d, g.Read<u32>(s));
      g.Write<u32>(d + 4, g.Read<u32>(s + 4));
      g.Call(guest::world::routine::AssignArray8, d + 8, s + 8);
    }
    return destination;
  }
  g.CallBody<&PackedRecordArrayRelease>(guest::render::routine::PackedRecordArrayRelease, destination);
  const u32 data = g.Call(guest::core::routine::AllocateArray12, destination, n);
  g.Write<u32>(destination, data);
  if (data != 0) {
    for (u32 i = 0; i < n; ++i) g.Call(guest::render::routine::ParamRecord12CopyConstruct, data + kPackedRecord * i, from + kPackedRecord * i);
  }
  return destination;
}
GUEST_FUNCTION(0x8214FE90, PackedRecordArrayAssign);

u32 PackedRecordArrayResize(Guest& g, u32 holder, s32 count, u32 fill) {
  const u32 old = g.Read<u32>(holder);
  const u32 n = core::CountedArrayCount(g, old);
  if (static_cast<u32>(count) == n) return 1;
  const u32 data = g.Call(guest::core::routine::AllocateArray12, holder, count);
  if (data == 0 && count > 0) return 0;
  for (s32 i = 0; i < count; ++i) {
    const u32 k = static_cast<u32>(i);
    g.Call(guest::render::routine::ParamRecord12CopyConstruct, data + kPackedRecord * k, k < n ? old + kPackedRecord * k : fill);
  }
  g.CallBody<&PackedRecordArrayRelease>(guest::render::routine::PackedRecordArrayRelease, holder);
  g.Write<u32>(holder, data);
  return 1;
}
GUEST_FUNCTION(0x8214FFD0, PackedRecordArrayResize);

// ---------------------------------------------------------------------------
// Counted-array loaders: (holder, reader), the reader's first word the stream
// handle, handed unchanged to each element load. The element loads read
// through a reader, so the loader takes one too (its callers hand it their
// open chunk reader; read as a stream handle, the reader's first word would
// be taken for the stream). The packed-record array reader alone takes the stream
// handle itself, and its record reads take the handle. The count comes from
// the player's archive: a count that the rest of the file cannot hold (each
// element's load reads at least one word) is refused as the core's loaders
// refuse it, the stream moved to the file's end; a resize that leaves the
// array at another count (it failed) loads no elements.

namespace {

struct LoaderForm {
  u32 element_size;
  u32 default_size;
  u32 default_arrays[2];  // offsets of the default element's counted arrays (~0u: none)
  u32 resize;
  u32 load_element;
  const char* name;
  bool takes_handle = false;  // the argument is the stream handle, not a reader
};

void LoadCountedArray(Guest& g, u32 holder, u32 source, const LoaderForm& form) {
  GuestFrame frame(g, 16 + ((form.default_size + 15) & ~15u));
  const u32 word = frame.Locals();
  u32 reader = source;
  if (form.takes_handle) {
    reader = word + 4;  // a reader whose first word is the handle, for the core's count rule
    g.Write<u32>(reader, source);
  }
  const u32 element = word + 16;
  const u32 stream = g.Read<u32>(g.Read<u32>(reader));
  g.Call(guest::core::routine::BlockStreamRead, stream, word, 4u);
  const u32 count = g.Read<u32>(word);
  if (!core::CountFitsInFile(g, reader, count, 4)) {
    QEL_LOG(g_log, qel::log::kError, "guest: {} refused a count of {} that the rest of the file cannot hold",
            form.name, count);
    g.Call(guest::core::routine::Stream_Seek, stream, g.Read<u32>(stream + static_cast<u32>(offsetof(core::BlockStream, file_size))));
    return;
  }
  for (u32 at = 0; at < form.default_size; ++at) g.Write<u8>(element + at, 0);
  g.CallAt(form.resize, holder, count, element);
  for (const u32 at : form.default_arrays) {
    if (at != ~0u) g.Call(guest::core::routine::FreeCountedArray, element + at);
  }
  const u32 data = g.Read<u32>(holder);
  if (core::CountedArrayCount(g, data) != count) {
    if (count != 0) {
      QEL_LOG(g_log, qel::log::kError, "guest: {} could not make room for {} elements; none loaded", form.name, count);
    }
    return;
  }
  for (u32 i = 0; i < count; ++i) g.CallAt(form.load_element, data + form.element_size * i, source);
}

constexpr LoaderForm kLoaderA{12, 12, {0, 8}, AddressOf(guest::render::routine::ResizeLoadedArrayA), AddressOf(guest::effects::routine::ReadByteArrayAndU16s),
                              "the 12-byte element loader"};
constexpr LoaderForm kLoaderB{128, 128, {116, 120}, AddressOf(guest::render::routine::ResizeLoadedArrayB), AddressOf(guest::effects::routine::PlacedMarkerRecordLoad),
                              "the 128-byte element loader"};
constexpr LoaderForm kLoaderC{4, 4, {0, ~0u}, AddressOf(guest::render::routine::ResizeLoadedArrayC), AddressOf(guest::effects::routine::ReadRecordArray48B),
                              "the counted-array element loader"};
constexpr LoaderForm kLoaderD{4, 4, {0, ~0u}, AddressOf(guest::script::routine::PointerArrayAssignResized), AddressOf(guest::render::routine::LoadPointerArrayRawB),
                              "the pointer-array element loader"};
constexpr LoaderForm kPackedRecords{12, 12, {8, ~0u}, 0x8214FFD0, 0x82133200, "the packed-record array reader", true};

}  // namespace

void LoadCountedArrayA(Guest& g, u32 holder, u32 reader) { LoadCountedArray(g, holder, reader, kLoaderA); }
GUEST_FUNCTION(0x8214FC88, LoadCountedArrayA);
void LoadCountedArrayB(Guest& g, u32 holder, u32 reader) { LoadCountedArray(g, holder, reader, kLoaderB); }
GUEST_FUNCTION(0x8214FD10, LoadCountedArrayB);
void LoadCountedArrayC(Guest& g, u32 holder, u32 reader) { LoadCountedArray(g, holder, reader, kLoaderC); }
GUEST_FUNCTION(0x8214FDA0, LoadCountedArrayC);
void LoadCountedArrayD(Guest& g, u32 holder, u32 reader) { LoadCountedArray(g, holder, reader, kLoaderD); }
GUEST_FUNCTION(0x8214FE18, LoadCountedArrayD);
void PackedRecordArrayRead(Guest& g, u32 holder, u32 handle) { LoadCountedArray(g, holder, handle, kPackedRecords); }
GUEST_FUNCTION(0x82157F20, PackedRecordArrayRead);

}  // namespace corvale::guest::render
