// Chunk formats of the control code's small loadable classes: their
// versioned Loads and sized forms as load tables, and Class126's Load,
// whose older layout nests an inner chunk and skips the chunks that layout
// carried.
#include "guest/core/stream.h"
#include "guest/kit/classes.h"
#include "guest/kit/references.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::input::records {
namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

// Base step of the three sized forms whose own members start at +88.
constexpr u32 kSkipTwoSized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized);

constexpr FieldKind kHandle = FieldKind::kHandle;
constexpr FieldKind kHandleArray = FieldKind::kHandleArray;

// ---------------------------------------------------------------------------
// Class126

constexpr u32 kClass126Version = 9;

// Only the sized form is a table: the Load below reads by version.
constexpr LoadField kClass126SizedFields[] = {
    {.offset = 88}, {.offset = 92}, {.offset = 96, .kind = FieldKind::kObjectRef},
    {.offset = 100, .kind = FieldKind::kObjectRef}, {.offset = 104}};
// The row lists +104 as a field of its own, whereas the versioned Load fills it through the helper
// that also reads +100. A change to these members has to be made in both places.
constexpr LoadTableRow kClass126Sized{
    .version = kClass126Version, .base_sized = kSkipTwoSized, .fields = kClass126SizedFields};

// The chunks an old-layout chunk of version V carries after its inner chunk.
u32 OldLayoutSkippedChunks(u32 v) {
  // The count does not grow steadily with the version, because some chunks were carried by only
  // one or two versions. Versions 2 to 7 give 1, 2, 4, 5, 8 and 7; for version 6 that is 1 + 1 + 2
  // + 1 + 3.
  return 1 + (v >= 3 ? 1 : 0) + (v >= 4 ? 2 : 0) + (v == 5 || v == 6 ? 1 : 0) + (v == 6 || v == 7 ? 3 : 0);
}

// Returns 1 when loaded and 0 when refused. Versions from 8 up read the members straight from the
// outer chunk, and versions 2 to 7 take +88 and +92 from the inner one, leaving +96 to +104 alone.
// Each refusal comes before the first member read.
u32 Class126Load(Guest& g, u32 object, u32 handle, u32 context) {
  GuestFrame frame(g, 2 * classes::kChunkReaderSize + 8);
  const u32 reader = frame.Locals();
  const u32 inner = reader + classes::kChunkReaderSize;
  const u32 scratch = inner + classes::kChunkReaderSize;
  auto read = [&](u32 from, u32 to) { g.Call(guest::core::routine::ChunkReader_ReadU32, from, to); };
  // Only the low byte of the result counts as the answer.
  auto container = [&] { return (g.CallAt<u32>(AddressOf(guest::core::routine::LoadNameAndFlags), object, handle, context) & 0xFF) != 0; };

  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, kClass126Version, u8{1});
  const u32 version = g.Read<u32>(reader + classes::kChunkReaderVersionOffset);
  // The version test stands first so that the container call is not made here for the older
  // layout, which makes it only once its inner chunk is open.
  if (version < 2 || (version >= 9 && !container())) {
    classes::SkipChunkToEnd(g, reader);
    return 0;
  }
  if (version >= 8) {
    read(reader, object + 88);
    read(reader, object + 92);
    if (version >= 9) {
      g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + 96, reader);
      // Fills two members, the object at +100 and the raw word at +104. It takes the reader first,
      // the reverse of the call above.
      g.Call(guest::script::routine::ReadObjectRefAndU32, reader, object + 100);
    }
    g.Call(guest::core::routine::ChunkReaderEnd, reader);
    return 1;
  }
  // Older layout: the settings sit in an inner chunk of version 6 to 14.
  g.Call(guest::core::routine::ChunkReaderBegin, inner, handle, 14u, u8{1});
  const u32 inner_version = g.Read<u32>(inner + classes::kChunkReaderVersionOffset);
  if (inner_version < 6 || inner_version > 14 || !container()) {
    classes::SkipChunkToEnd(g, inner);
    // The outer chunk is passed over as well, so the stream stays on chunk
    // boundaries for whatever the caller reads next.
    classes::SkipChunkToEnd(g, reader);
    return 0;
  }
  read(inner, object + 88);
  // Inner version 6 holds five words between the two settings and later ones hold one. They are
  // read only to move the stream on, each overwriting the last in scratch; with a wrong count, +92
  // would receive one of them.
  for (u32 i = 0; i < (inner_version == 6 ? 5u : 1u); ++i) read(inner, scratch);
  read(inner, object + 92);
  classes::SkipChunkToEnd(g, inner);
  // These chunks are opened on the handle and follow the inner chunk, so that one must be skipped
  // to its end first. The same reader serves each in turn, and their versions are not looked at.
  for (u32 i = OldLayoutSkippedChunks(version); i > 0; --i) {
    g.Call(guest::core::routine::ChunkReaderBegin, inner, handle, 1u, u8{1});
    classes::SkipChunkToEnd(g, inner);
  }
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}

// ---------------------------------------------------------------------------
// The classes known by their shape.

constexpr LoadField kNamedHandleSettingsFields[] = {
    {.offset = 56},
    {.offset = 48, .first = 2},
    {.offset = 52, .first = 2},
    {.offset = 60, .kind = kHandle, .first = 3},
    {.offset = 64, .sized_only = true},
};
// Version 1 carries only +56, version 2 adds +48 and +52, and version 3 adds the handle at +60.
// The word at +64 belongs to the sized form alone.
constexpr LoadTableRow kNamedHandleSettings{.version = 3,
                                            .first = 1,
                                            .last = 3,
                                            .base_load = AddressOf(guest::core::routine::LoadNameChunk),
                                            .base_sized = AddressOf(guest::script::routine::LoadEmptySizedChunk),
                                            .fields = kNamedHandleSettingsFields};

// Each handle is followed by a word that only the sized form has, so the versioned Load leaves +12
// and +20 untouched.
constexpr LoadField kHandlePairRecordFields[] = {
    {.offset = 8, .kind = kHandle}, {.offset = 12, .sized_only = true},
    {.offset = 16, .kind = kHandle}, {.offset = 20, .sized_only = true},
    {.offset = 24}, {.offset = 28}, {.offset = 32}, {.offset = 36}, {.offset = 40}, {.offset = 44},
};
constexpr LoadTableRow kHandlePairRecord{.fields = kHandlePairRecordFields};

constexpr LoadField kPlacedRecordFields[] = {
    {.offset = 8}, {.offset = 12}, {.offset = 16, .kind = FieldKind::kRaw12},
    {.offset = 48, .kind = FieldKind::kPlacement},
};
constexpr LoadTableRow kPlacedRecord{.fields = kPlacedRecordFields};

constexpr LoadField kThreeHandleListFields[] = {
    {.offset = 88, .kind = kHandleArray}, {.offset = 92, .kind = kHandleArray}, {.offset = 96, .kind = kHandleArray}};
constexpr LoadTableRow kThreeHandleListObject{.version = 2, .base_sized = kSkipTwoSized, .fields = kThreeHandleListFields};

constexpr LoadField kHandleListFields[] = {{.offset = 88, .kind = kHandleArray}};
constexpr LoadTableRow kHandleListObject{.version = 1, .base_sized = kSkipTwoSized, .fields = kHandleListFields};

}  // namespace

GUEST_FUNCTION(0x82114668, Class126Load);
GUEST_SIZED_LOAD(0x821145D8, kClass126Sized);
// One row serves both registrations, so an edit to its fields changes both forms unless the field
// is marked sized_only.
GUEST_VERSIONED_LOAD(0x821133D0, kNamedHandleSettings);
GUEST_SIZED_LOAD(0x82113340, kNamedHandleSettings);
GUEST_VERSIONED_LOAD(0x82113570, kHandlePairRecord);
GUEST_SIZED_LOAD(0x821134B8, kHandlePairRecord);
GUEST_VERSIONED_LOAD(0x82113738, kPlacedRecord);
GUEST_SIZED_LOAD(0x821136C8, kPlacedRecord);
GUEST_SIZED_LOAD(0x821124C8, kThreeHandleListObject);
GUEST_SIZED_LOAD(0x821149E0, kHandleListObject);

}  // namespace corvale::guest::input::records
