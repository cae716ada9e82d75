// Record loads of the effect definitions: the placed-marker record that the
// scene renderer reads for each element of an array, the point-set and group
// objects' versioned Loads, the array triple and the two Loads over it.
#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

constexpr FieldKind kReader = FieldKind::kMemberReader;

}  // namespace

// (record, reader): the name into +0, the placement (position, then the three
// rotation rows) at +48, a raw word into +112, then the two word lists +116
// and +120.
void PlacedMarkerRecordLoad(Guest& g, u32 record, u32 reader) {
  g.Call(guest::core::routine::ObjectNameReadFromChunk, Ptr<core::ObjectName>(record), reader);
  g.Call(guest::world::routine::PlacementReadPosition, record + 48, reader);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, record + 112);
  g.Call(guest::render::routine::LoadPointerArrayRawB, record + 116, reader);
  g.Call(guest::render::routine::LoadPointerArrayRawB, record + 120, reader);
}
GUEST_FUNCTION(0x8212DE10, PlacedMarkerRecordLoad);

// ---------------------------------------------------------------------------
// The array triple: floats +8, bytes +12, 12-byte records +16, version 1.

constexpr LoadField kArrayTripleFields[] = {
    {.offset = 8, .kind = kReader, .routine = AddressOf(guest::render::routine::LoadFloatArray)},
    {.offset = 12, .kind = kReader, .routine = AddressOf(guest::render::routine::LoadByteArray)},
    {.offset = 16, .kind = kReader, .routine = AddressOf(guest::render::routine::LoadArray12)},
};
constexpr LoadTableRow kArrayTriple{.version = 1, .first = 1, .last = 1, .fields = kArrayTripleFields};
GUEST_VERSIONED_LOAD(0x82128878, kArrayTriple);
GUEST_DELETING_DESTRUCTOR(0x82128828, {.destructor = AddressOf(guest::input::routine::ArrayTripleDestroy), .free = AddressOf(guest::objects::routine::ObjectFree)});  // ArrayTriple

// Over the array triple: one array at +24, version 1.
constexpr LoadField kFloatArrayMember[] = {{.offset = 24, .kind = kReader, .routine = AddressOf(guest::render::routine::LoadFloatArray)}};
constexpr LoadTableRow kFloatArrayMemberV1{.version = 1, .first = 1, .last = 1, .base_load = 0x82128878,
                                           .fields = kFloatArrayMember};
GUEST_VERSIONED_LOAD(0x821333F0, kFloatArrayMemberV1);
constexpr LoadField kPointerArrayMember[] = {{.offset = 24, .kind = kReader, .routine = AddressOf(guest::render::routine::LoadPointerArrayRaw)}};
constexpr LoadTableRow kPointerArrayMemberV1{.version = 1, .first = 1, .last = 1, .base_load = 0x82128878,
                                             .fields = kPointerArrayMember};
GUEST_VERSIONED_LOAD(0x82133480, kPointerArrayMemberV1);

// ---------------------------------------------------------------------------
// The array bundle: +8 and +12, then +16, +20 and +24, which version 3 holds
// in its own chunk and versions 1 and 2 in a nested chunk after a bool (0:
// the three are not there).

namespace {

constexpr u32 kLoadArray6 = AddressOf(guest::render::routine::LoadArray6);
constexpr u32 kLoadArray16B = AddressOf(guest::render::routine::LoadArray16B);
constexpr u32 kLoadVec3Array = AddressOf(guest::render::routine::LoadVec3Array);
constexpr u32 kReadU16Array = AddressOf(guest::script::routine::ChunkReaderReadU16Array);

void ReadLaterBundleMembers(Guest& g, u32 object, u32 reader) {
  g.Call(guest::render::routine::LoadVec3Array, object + 16, reader);
  g.Call(guest::script::routine::ChunkReaderReadU16Array, object + 20, reader);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + 24);
}

void ReadNestedBundleMembers(Guest& g, u32 object, u32 handle, u32, u32, u32) {
  GuestFrame frame(g, classes::kChunkReaderSize + 4);
  const u32 nested = frame.Locals(), present = nested + classes::kChunkReaderSize;
  g.Call(guest::core::routine::ChunkReaderBegin, nested, handle, 1u, u8{1});
  g.Call(guest::core::routine::ChunkReaderReadBool, nested, present);
  if (g.Read<u8>(present) != 0) ReadLaterBundleMembers(g, object, nested);
  g.Call(guest::core::routine::ChunkReaderEnd, nested);
}

}  // namespace

constexpr LoadField kArrayBundleFields[] = {
    {.offset = 8, .kind = kReader, .routine = kLoadArray6},
    {.offset = 12, .kind = kReader, .routine = kLoadArray16B},
    {.offset = 16, .kind = kReader, .first = 3, .last = 3, .routine = kLoadVec3Array},
    {.offset = 20, .kind = kReader, .first = 3, .last = 3, .routine = kReadU16Array},
    {.offset = 24, .first = 3, .last = 3},
    {.kind = FieldKind::kStep, .first = 1, .last = 2, .step = ReadNestedBundleMembers},
};
constexpr LoadTableRow kArrayBundle{.version = 3, .first = 1, .last = 3, .fields = kArrayBundleFields};
GUEST_VERSIONED_LOAD(0x82125A68, kArrayBundle);

// (object, stream handle): +8 and +12 alone, with no chunk of their own.
void ArrayBundleLoadMembers(Guest& g, u32 object, u32 handle) {
  g.Call(guest::render::routine::LoadArray6, object + 8, handle);
  g.Call(guest::render::routine::LoadArray16B, object + 12, handle);
}
GUEST_FUNCTION(0x82125BA0, ArrayBundleLoadMembers);

// ---------------------------------------------------------------------------
// The point set: versions 2 to 4 over the raw-word base chunk; version 2
// drops a word between +16 and +8, version 4 adds +40.

constexpr LoadField kPointSetFields[] = {
    {.offset = 12, .kind = FieldKind::kObjectRef},
    {.offset = 16},
    {.offset = 0, .kind = FieldKind::kDiscardWord, .first = 2, .last = 2},
    {.offset = 8},
    {.offset = 20},
    {.offset = 24},
    {.offset = 28},
    {.offset = 32},
    {.offset = 36},
    {.offset = 40, .first = 4, .last = 4},
    {.offset = 44, .kind = kReader, .routine = kLoadVec3Array}
};
constexpr LoadTableRow kPointSet{.version = 4,
                                 .first = 2,
                                 .last = 4,
                                 .base_load = AddressOf(guest::script::routine::LoadVersionedRawBlock),
                                 .fields = kPointSetFields,
                                 .after_load = classes::BindAfterLoad<0>};
GUEST_VERSIONED_LOAD(0x8212A428, kPointSet);

// ---------------------------------------------------------------------------
// The group object: seven owned-pointer lists from +88 on.

namespace {

inline constexpr u32 kGroupLists[] = {88, 96};
inline constexpr u32 kGroupLaterLists[] = {104, 112, 120, 128, 136};
inline constexpr u32 kSortedList = 104;
inline constexpr u32 kClass760Size = 28;

// A Class760 from the owner's allocator, constructed in place for the
// group; 0 when the allocator has no room.
u32 NewClass760(Guest& g, u32 group, u32 owner) {
  const u32 allocator = g.Read<u32>(owner + 40);
  const u32 element = allocator != 0 ? g.CallVirtual<u32>(allocator, core::kArenaSlotAlloc, kClass760Size, 4u, 0u, 0u) : 0;
  if (element == 0) return 0;
  g.Write<u32>(element, guest::world::title::kClass760Vtable);
  g.Write<u32>(element + 4, group);
  for (const u32 at : {8u, 12u, 16u, 20u}) g.Write<u32>(element + at, 0);
  g.Write<u32>(element + 24, g.Read<u32>(guest::core::title::kFloatOne));
  return element;
}

}  // namespace

u32 GroupObjectLoad(Guest& g, u32 object, u32 handle, u32 owner) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 6u, u8{1});
  const u32 version = g.Read<u32>(reader + classes::kChunkReaderVersionOffset);
  if (version < 2 || version > 6 || (g.Call(guest::core::routine::LoadNameAndFlags, object, handle) & 0xFF) == 0) {
    classes::SkipChunkToEnd(g, reader);
    return 0;
  }
  if (version == 2) {
    // The title appends a null element when the allocation fails and reads
    // into it: the chunk is refused instead.
    const u32 element = NewClass760(g, object, owner);
    if (element == 0) {
      GUEST_LOG_ONCE(kWarning, "corvale: no room for a group element at {:08X}; its chunk is skipped", object);
      classes::SkipChunkToEnd(g, reader);
      return 0;
    }
    g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(object + 88), element);
    g.Call(guest::core::routine::ReadObjectInOwnerHeap, g.Read<u32>(g.Read<u32>(object + 88)) + 8, reader);
    classes::SeekToChunkEnd(g, reader);
  } else {
    for (const u32 at : kGroupLists) g.Call(guest::core::routine::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + at), reader);
    g.Call(guest::core::routine::ChunkReaderReadU8, reader, object + 152);
    g.Call(guest::core::routine::ChunkReaderReadU16, reader, object + 154);
    for (const u32 at : kGroupLaterLists) {
      g.Call(guest::core::routine::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + at), reader);
    }
    // The reader goes first: the routine takes (reader, member).
    if (version >= 4) g.Call(guest::script::routine::ReadObjectRefAndU32, reader, object + 144);
    if (version <= 5) {
      // The range is the list's element count, not its whole count word
      // (whose top bits are flags).
      const u32 data = g.Read<u32>(object + kSortedList);
      const u32 count = core::CountedArrayCount(g, data);
      if (count != 0) g.Call(guest::render::routine::SortByKey, data, 0u, count, 0u);
    }
  }
  g.CallVirtual(object, classes::kAfterLoadSlot, owner, 0u);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x8212D260, GroupObjectLoad);

}  // namespace corvale::guest::effects
