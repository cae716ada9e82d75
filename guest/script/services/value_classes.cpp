// Small value classes that script classes embed or create: the keyed object
// with its odd random key, the paired-key object, the holder of two element
// arrays and a slot, the owned-pointer holder's deleting destructor, tag
// objects placed in their owner's inline area, and the value accessors that
// sit in the classes' tables.
#include <atomic>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/script/model/model.h"
#include "guest/script/services/services.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/kit/called_routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

struct ElementArrayHolder {
  be<u32> vtable;
  be<u32> owner;
  be<u32> elements;        // counted owned-pointer array
  be<u32> elements_heap;   // the holder's own address
  be<u32> pair;            // counted owned-pointer array
  be<u32> pair_heap;       // the holder's own address
  be<u32> slot;            // OwnedPtr
};
GUEST_SIZE(ElementArrayHolder, 28);

namespace {

namespace ca = core::address;

// An object holding one value word (a float, a word or a handle).
struct ValueObject {
  u8 pad0[16];
  be<u32> value;
};
GUEST_OFFSET(ValueObject, value, 16);

u32 ValueWord(u32 object) { return object + offsetof(ValueObject, value); }

void CopyWords(Guest& g, u32 destination, u32 source, u32 bytes) {
  for (u32 i = 0; i < bytes; i += 4) g.Write<u32>(destination + i, g.Read<u32>(source + i));
}

}  // namespace

// The key is the generator's next number with bit 0 set: odd, never 0.
u32 KeyedObjectConstruct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, guest::script::title::kKeyedObjectVtable);
  g.Write<u32>(object + 4, owner);
  for (u32 offset = 8; offset <= 20; offset += 4) g.Write<u32>(object + offset, 0);
  g.Write<u32>(object + 24, g.Call(guest::core::routine::RandomInt) | 1);
  return object;
}
GUEST_FUNCTION(0x82170BC0, KeyedObjectConstruct);

u32 PairedKeyObjectConstruct(Guest& g, u32 object, u32 first_pair, u32 second_pair, u32 block, u32 word) {
  g.Write<u32>(object, guest::script::title::kPairedKeyObjectVtable);
  CopyWords(g, object + 4, first_pair, 8);
  CopyWords(g, object + 16, second_pair, 8);
  CopyWords(g, object + 24, block, 16);
  g.Write<u32>(object + 12, word);
  return object;
}
GUEST_FUNCTION(0x821734D8, PairedKeyObjectConstruct);

u32 ElementArrayHolderConstruct(Guest& g, Ptr<ElementArrayHolder> object, u32 owner) {
  ElementArrayHolder& h = g[object];
  h.vtable = guest::script::title::kElementArrayHolderVtable;
  h.owner = owner;
  h.elements = 0;
  h.elements_heap = object.address;
  h.pair = 0;
  h.pair_heap = object.address;
  h.slot = object.address | members::kUnsetTag;
  g.Call(guest::core::routine::ResizeOwnedPtrArray, object.address + 8, 4u);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, object.address + 16, 2u);
  return object.address;
}
GUEST_FUNCTION(0x82173DC0, ElementArrayHolderConstruct);

u32 ElementArrayHolderDestroy(Guest& g, u32 object) {
  g.Call(guest::core::routine::OwnedPtrReset, object + 24);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + 16);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + 8);
  g.Write<u32>(object, guest::core::title::kRootVtable);
  return object;
}
GUEST_FUNCTION(0x82173E40, ElementArrayHolderDestroy);

u32 ElementArrayHolderAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::CloneOwnedPtrArray, destination + 8, source + 8);
  g.Call(guest::core::routine::CloneOwnedPtrArray, destination + 16, source + 16);
  g.Call(guest::objects::routine::OwnedPtrAssign, destination + 24, source + 24);
  return destination;
}
GUEST_FUNCTION(0x82173E90, ElementArrayHolderAssign);

// Slot 9 of a class with an OwnedPtr at +8.
u32 OwnedPtrHolderDeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Call(guest::core::routine::OwnedPtrReset, object + 8);
  g.Write<u32>(object, guest::core::title::kRootVtable);
  if (flags & 1) g.Call(guest::core::routine::FreeToOwningHeap, object);
  return object;
}
GUEST_FUNCTION(0x821740A8, OwnedPtrHolderDeletingDestructor);

// Places a tag object in the next 4-byte slot of the owner's inline tag
// area. The area ends where the offset word itself lies: a place that would
// reach it is refused (0, logged once), so the word is never overwritten.
u32 EmplaceTagObject(Guest& g, u32 owner) {
  const u32 offset = g.At<TagOwner>(owner).tag_offset + 4;
  if (offset < 4 || offset + 4 > sizeof(TagOwner::tags)) {
    GUEST_LOG_ONCE(kWarning, "corvale: the tag area of the object at {:08X} is full; no tag object placed", owner);
    return 0;
  }
  g.At<TagOwner>(owner).tag_offset = offset;
  g.Write<u32>(owner + offset, guest::core::title::kTagObjectVtable);
  return owner + offset;
}
GUEST_FUNCTION(0x82173548, EmplaceTagObject);

// ---------------------------------------------------------------------------
// Value accessors of the value objects.

float FloatValueSet(Guest& g, u32 object, u32 value) {
  g.At<ValueObject>(object).value = g.Read<u32>(value);
  return g.Read<float>(ValueWord(object));
}
GUEST_FUNCTION(0x82170A28, FloatValueSet);

float FloatValueGet(Guest& g, u32 object, u32 out) {
  g.Write<u32>(out, g.At<ValueObject>(object).value);
  return g.Read<float>(ValueWord(object));
}
GUEST_FUNCTION(0x82170A38, FloatValueGet);

void WordValueSet(Guest& g, u32 object, u32 value) { g.At<ValueObject>(object).value = g.Read<u32>(value); }
GUEST_FUNCTION(0x82170A88, WordValueSet);

void ZeroValueGet(Guest& g, u32, u32 out) { g.Write<u32>(out, 0); }
GUEST_FUNCTION(0x821709D8, ZeroValueGet);

void HandleValueGetName(Guest& g, u32 object, u32 text) {
  g.Call(guest::core::routine::StrCpy, text, g.Call(guest::core::routine::GetObjectNameByHandle, ValueWord(object)));
}
GUEST_FUNCTION(0x82170A48, HandleValueGetName);

void EmptyValueGetWideText(Guest& g, u32, u32, u32 text, s32 length) {
  if (length > 0) g.Write<u16>(text, 0);
}
GUEST_FUNCTION(0x821709B0, EmptyValueGetWideText);

}  // namespace corvale::guest::script
