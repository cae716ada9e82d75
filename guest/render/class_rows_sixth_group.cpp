// Standard routines of render-side classes, sixth group: copy-from virtuals,
// type thunks, the versioned Loads of Class8's two subclasses that hold an
// array, and the detach of an object from a slot record.
#include "guest/render/render_classes.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::render {

using classes::CopyCall;
using classes::CopyWord;

// Copy-from virtuals (this, source) -> this: the cast source's members. A
// source of another class copies nothing.
GUEST_COPY_FROM(0x821517E0, {.cast = 0x8214F828, .steps = {CopyCall(AddressOf(guest::render::routine::SpatialNodeCopyMembers))}});  // Class441
GUEST_COPY_FROM(0x82151828, {.cast = 0x8214F878, .steps = {CopyCall(0x82136288)}});                  // Class97
GUEST_COPY_FROM(0x821519E8, {.cast = 0x8214F8C8, .steps = {CopyCall(0x82136C60)}});                  // Class409
GUEST_COPY_FROM(0x82151A30, {.cast = AddressOf(guest::script::routine::Class45DynamicCast), .steps = {CopyCall(0x8213C0C8)}});  // Class45
GUEST_COPY_FROM(0x82151C60, {.cast = 0x8214F968, .steps = {CopyCall(0x82137EC8)}});                  // Class546
GUEST_COPY_FROM(0x82151D30, {.cast = 0x8214F9B8, .steps = {CopyCall(0x8213B418), CopyWord(400)}});    // Class601

GUEST_TYPE_VIRTUAL(0x82151820, 0x82144CE0);                 // Class441
GUEST_TYPE_VIRTUAL(0x82151A28, 0x821452C8);                 // Class409
GUEST_TYPE_VIRTUAL(0x82151A70, 0x82145448);                 // Class45
GUEST_TYPE_VIRTUAL(0x82151CA0, AddressOf(guest::render::routine::Class546GetType));  // Class546
GUEST_TYPE_VIRTUAL(0x82151D80, 0x82146EC0);                 // Class601

// Versioned Loads of the array holders (object, stream, context) -> 1 or 0:
// the Class8 level, then the array. Version 2 lets the member record at +88
// (held in place: its table at +88, its array at +112, as the copies of
// these classes treat it) load itself through slot 5; version 1 holds the
// array inline, read into +112.
template <u32 Reader>
void LoadArrayHolderPart(Guest& g, u32 object, u32 handle, u32 context, u32 reader, u32 version) {
  if (version == 2) {
    g.CallVirtual(object + kArrayHolderMember, kVersionedLoadSlot, handle, context);
  } else {
    g.CallAt(Reader, object + kArrayHolderArray, reader);
  }
}
constexpr classes::LoadTableRow kPointerArrayHolderLoad{
    .version = 2, .first = 1, .last = 2, .base_load = AddressOf(guest::render::routine::Class8Load),
    .after_load = &LoadArrayHolderPart<AddressOf(guest::render::routine::LoadPointerArrayRaw)>};
constexpr classes::LoadTableRow kFloatArrayHolderLoad{
    .version = 2, .first = 1, .last = 2, .base_load = AddressOf(guest::render::routine::Class8Load),
    .after_load = &LoadArrayHolderPart<AddressOf(guest::render::routine::LoadFloatArray)>};
GUEST_VERSIONED_LOAD(0x82151868, kPointerArrayHolderLoad);
GUEST_VERSIONED_LOAD(0x82151928, kFloatArrayHolderLoad);

// (object, slot record): the object leaves the record's handle lists and the
// first of the record's three slots that holds it, forgets its record, and
// the record is refreshed.
void DetachFromSlotRecord(Guest& g, u32 object, u32 record) {
  g.Call(guest::render::routine::UnlinkHandleList, object + 88, record);
  for (const u32 slot : {20u, 24u, 28u}) {
    if (g.Read<u32>(record + slot) == object) {
      g.Write<u32>(record + slot, 0);
      break;
    }
  }
  g.Write<u32>(object + 108, 0);
  g.Call(guest::input::routine::UpdateOwnerRings, record);
}
GUEST_FUNCTION(0x82151CA8, DetachFromSlotRecord);

}  // namespace corvale::guest::render
