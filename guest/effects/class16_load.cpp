// Class16's versioned Load: versions 1 to 12 over the object-container
// level, with the members that older versions carried read into temporaries
// or emptied again so that the stream stays in step.
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/render/typed_arrays.h"

namespace corvale::guest::effects {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

constexpr u32 kRecords48 = 120;  // counted array of 48-byte records (version 5 only)
constexpr u32 kOwned = 124;      // owned-pointer array (version 5 only)

// Reads a member that the version carries and the layout drops through
// `read` (holder, reader) into a temporary holder, then frees what it read.
// The holder is a 4-byte block of `arena`, so that the array lands in that
// heap, as the title takes it; when the arena has none the holder is a word
// of this frame (the title would hand 0 to the reader).
template <typename Read>
void ReadDropped(Guest& g, u32 arena, u32 object, Read read) {
  GuestFrame frame(g, 4);
  u32 holder = g.CallVirtual<u32>(arena, classes::kArenaAllocSlot, 4u, 0u, 0u, 0xFFFFFFFFu);
  const bool block = holder != 0;
  if (!block) {
    GUEST_LOG_ONCE(kWarning, "corvale: no memory for a dropped member of Class16 {:08X}; it is read into the frame", object);
    holder = frame.Locals();
  }
  g.Write<u32>(holder, 0);
  read(holder);
  g.Call(guest::core::routine::FreeCountedArray, holder);
  if (block) g.Call(guest::core::routine::FreeToOwningHeap, holder);
}

u32 ArenaOf(Guest& g, u32 heap) { return g.Read<u32>(heap + classes::kHeapArenaOffset); }

// Versions 5 to 9: a raw array, dropped.
void DropRawArray(Guest& g, u32 object, u32, u32 context, u32 reader, u32) {
  ReadDropped(g, ArenaOf(g, context), object,
              [&](u32 holder) { g.Call(guest::render::routine::ReadRawArrayA, holder, reader); });
}

// Version 5: the 48-byte records and the owned array are read into their
// members and emptied again, and a raw pointer array is dropped (its holder
// from the heap that holds the object).
void DropVersion5Members(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  g.Call(guest::effects::routine::ReadRecordArray48, object + kRecords48, reader);
  g.Call(guest::core::routine::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + kOwned), reader);
  GuestFrame frame(g, 4);
  const u32 fill = frame.Locals();
  g.Write<u8>(fill, 0);
  g.Call(guest::render::routine::Array48Resize, object + kRecords48, 0, fill);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + kOwned), 0u);
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
  ReadDropped(g, ArenaOf(g, heap), object,
              [&](u32 holder) { g.Call(guest::render::routine::LoadPointerArrayRawB, holder, reader); });
}

// From version 5: the six slot records, then the after-load virtual.
void AfterClass16Load(Guest& g, u32 object, u32 handle, u32 context, u32, u32 version) {
  if (version < 5) return;
  g.Call(guest::effects::routine::LoadSlotRecords, object, handle, context);
  g.CallVirtual(object, classes::kAfterLoadSlot, context, 0u);
}

constexpr LoadField kClass16Fields[] = {
    {.kind = FieldKind::kStep, .last = 4, .step = classes::PassOverRestOfChunk},
    {.offset = 88, .kind = FieldKind::kMemberReader, .first = 5, .routine = AddressOf(guest::render::routine::ReadRawArrayA)},
    {.kind = FieldKind::kStep, .first = 5, .last = 9, .step = DropRawArray},
    {.offset = 92, .kind = FieldKind::kObjectRef, .first = 5},
    {.offset = 96, .first = 5},
    {.offset = 100, .first = 5},
    {.offset = 104, .first = 5},
    {.offset = 108, .first = 5},
    {.offset = 112, .kind = FieldKind::kRaw2, .first = 5},
    {.offset = 114, .kind = FieldKind::kRaw2, .first = 5},
    {.offset = 116, .kind = FieldKind::kRaw2, .first = 5},
    {.kind = FieldKind::kStep, .first = 5, .last = 5, .step = DropVersion5Members},
    {.offset = 118, .kind = FieldKind::kRaw1, .first = 7},
    {.offset = 119, .kind = FieldKind::kBool, .first = 9},
    {.offset = 140, .kind = FieldKind::kMemberReader, .first = 11, .routine = AddressOf(guest::render::routine::ReadRawArrayA)},
    {.offset = 144, .kind = FieldKind::kMemberReader, .first = 11, .routine = AddressOf(guest::effects::routine::ReadRawArrayB)},
};
constexpr LoadTableRow kClass16Level{.version = 12,
                                     .first = 1,
                                     .last = 12,
                                     .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                     .fields = kClass16Fields,
                                     .after_load = AfterClass16Load};

}  // namespace

// Class16::Load (object, stream handle, load heap) -> 1 loaded (versions 1
// to 4 pass over the rest of their chunk), 0 skipped.
GUEST_VERSIONED_LOAD(0x82161398, kClass16Level);

}  // namespace corvale::guest::effects
