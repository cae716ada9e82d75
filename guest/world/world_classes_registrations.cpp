// Registrations, creators, loaders and small methods of a group of world
// classes: getters registered by id, type slots, Class766's creator and
// destructor, the loaders of handle-member records, Class72's copy, the
// kind-entry comparison, the keyed lookup and the transform record's reset.
#include "guest/core/memory.h"
#include "guest/kit/instructions.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/members.h"
#include "guest/world/registration_data.h"
#include "guest/world/world_classes.h"
#include "guest/world/world_classes_unbound.h"
#include "guest/world/world_records.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/title_data.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

// ---------------------------------------------------------------------------
// Getters: those whose cache words and texts are not known register by id on
// every call; Class4240F7C5's caches.

u32 Class766GetType(Guest& g) {  // under CoreObject
  return RegisterById(g, AddressOf(guest::core::routine::CoreObjectGetType), 766, 0x820EC5F0, 0, 0, 0, title::kClass766Name,
                      title::kClass766Sort);
}
GUEST_FUNCTION(0x820EC690, Class766GetType);
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class766GetType));  // Class766, written by hand
u32 Class542GetType(Guest& g) {
  return RegisterById(g, AddressOf(guest::core::routine::SharedBaseGetType), 542, 0x820ECF30, 0x8200510C, 0x82005100, 3,
                      title::kClass542Name, title::kClass542Sort);
}
GUEST_FUNCTION(0x820ECF98, Class542GetType);
u32 Class758GetType(Guest& g) {  // under RootObject
  return RegisterById(g, AddressOf(guest::core::routine::RootObjectGetType), 758, 0x820ED590, 0, 0, 0, title::kClass758Name,
                      title::kClass758Sort);
}
GUEST_FUNCTION(0x820ED628, Class758GetType);
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class758GetType));  // Class758, written by hand
GUEST_TYPE_GETTER(0x820FC658, {.cache = 0x824BD308, .parent = 0x820B4CB0 /* Class91 */, .id = 0x4240F7C5,  // Class4240F7C5
                               .creator = 0x820FC5F0, .name = 0x82005508, .sort = 0x820054EC});
GUEST_TYPE_GETTER_BY_ID(0x820ED078, {.parent = 0x820B63C0, .id = 30, .creator = 0x820ED010, .name = title::kClass30Name,
                                     .sort = title::kClass30Sort});   // Class30
GUEST_TYPE_GETTER_BY_ID(0x820FBE78, {.parent = 0x820B67D0, .id = 642, .creator = 0x820FBE10, .name = title::kClass642Name,
                                     .sort = title::kClass642Sort});  // Class642
GUEST_TYPE_GETTER_BY_ID(0x820FE8C8, {.parent = 0x820B4C40, .id = 467, .creator = 0x820FE860, .name = title::kClass467Name,
                                     .sort = title::kClass467Sort});  // Class467

// ---------------------------------------------------------------------------
// Type slots and a type word

GUEST_TYPE_VIRTUAL(0x820EB498, 0x820B63C0);            // Class33
GUEST_TYPE_VIRTUAL(0x820EB4A0, AddressOf(guest::render::routine::Class790GetType));            // Class790
GUEST_TYPE_VIRTUAL(0x820EB5D8, 0x820B6760);            // Class641
GUEST_TYPE_VIRTUAL(0x820ED830, 0x820B7C50);            // Class725
GUEST_TYPE_VIRTUAL(0x820FBB00, AddressOf(guest::world::routine::Class763GetType));            // Class763
GUEST_TYPE_WORD(0x820FBB30, AddressOf(guest::world::routine::Class763GetType), classes::kTypeWordB);  // Class763

// ---------------------------------------------------------------------------
// Creators

GUEST_CREATOR(0x820FC3C8, {.size = 120, .alignment = 4, .constructor = AddressOf(guest::platform::routine::Class12Construct)});  // Class12
GUEST_STORING_CREATOR(0x820ECE58, {.size = 128, .alignment = 4, .constructor = AddressOf(guest::render::routine::Class61Construct),  // Class61
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820ED698, {.size = 400, .alignment = 16, .constructor = AddressOf(guest::render::routine::ManagedFloatObjectConstruct),  // Class14
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820FBD30, {.size = 108, .alignment = 4, .constructor = 0x820D30F0,  // Class76090933
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x820FBE10, {.size = 140, .alignment = 4, .constructor = AddressOf(guest::platform::routine::Class642Construct),  // Class642
                                   .constructor_result = true});
// Class43 (12 bytes): the class's table, the owner, a handle member +8 = 0;
// nothing is made while the table is not known.
u32 Class43Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateObjectOverTable(g, heap, owner, 12, title::kClass43Vtable, "Class43");
  if (object != 0) g.Write<u32>(object + 8, 0);
  return object;
}
GUEST_FUNCTION(0x820EC110, Class43Create);

// Class766: its table, +48 the title's time-base constant divided by 6
// (signed word division, as the title divides), +56 the object's own
// address; the creator makes nothing while the table is not known.
void Class766Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, title::kClass766Vtable);
  g.Write<u32>(object + 4, owner);
  g.Write<u8>(object + 8, 0);
  g.Write<u16>(object + 44, 0);
  g.Write<u16>(object + 46, 0);
  g.Write<u32>(object + 48, DivideWord(g.Read<s32>(guest::core::title::kTimebaseFrequency), 6));
  g.Write<u32>(object + kClass766Elements, 0);
  g.Write<u32>(object + 56, object);
  g.Write<u32>(object + 60, 0);
}

u32 Class766Create(Guest& g, u32 heap, u32 owner) {
  if (!classes::MakesObjects(title::kClass766Vtable, "Class766")) return 0;
  const u32 object = classes::AllocateInHeap(g, heap, kClass766Size, 4);
  if (object != 0) Class766Construct(g, object, owner);
  return object;
}
GUEST_FUNCTION(0x820EC5F0, Class766Create);

// (object, flags): the owned elements, the base table, the block when bit 0
// of the flags is set.
u32 Class766DeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + kClass766Elements);
  g.Write<u32>(object, guest::core::title::kRootVtable);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x820EC7F8, Class766DeletingDestructor);

// ---------------------------------------------------------------------------
// Loaders

// The record with a value at +56 and two handle members at +68 and +72: no
// base level.
constexpr classes::LoadField kHandlePairFields[] = {
    {.offset = 68, .kind = classes::FieldKind::kObjectRef},
    {.offset = 72, .kind = classes::FieldKind::kObjectRef},
    {.offset = 56, .kind = classes::FieldKind::kRaw4},
};
constexpr classes::LoadTableRow kHandlePairRecord{.fields = kHandlePairFields};
GUEST_SIZED_LOAD(0x820FE6D8, kHandlePairRecord);
GUEST_VERSIONED_LOAD(0x820FE738, kHandlePairRecord);

// Class766: its name chunk as base level, then its owned elements. The
// trace-hook visits of +48 and +60 that surround them do nothing and read
// nothing.
void LoadClass766Elements(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  g.Call(guest::core::routine::LoadOwnedPtrArray, object + kClass766Elements, reader);
}
constexpr classes::LoadTableRow kClass766Load{.base_load = AddressOf(guest::core::routine::LoadNameChunk), .after_load = &LoadClass766Elements};
GUEST_VERSIONED_LOAD(0x820FBBD0, kClass766Load);
QEL_GUEST_REFERENCE(0x820FBBD0, kBase, AddressOf(guest::core::routine::LoadNameChunk), "base Load");
QEL_GUEST_REFERENCE(0x820FBBD0, kRoutine, AddressOf(guest::core::routine::LoadOwnedPtrArray), "element loader");

// The sized form: the base level's empty block reads nothing and is left out.
void Class766LoadSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, 1u);
  g.Call(guest::script::routine::EmptyHook, object + 48, reader);
  g.Call(guest::core::routine::LoadPolymorphicArray, object + kClass766Elements, reader);
  g.Call(guest::script::routine::EmptyHook, object + 60, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x820FBB58, Class766LoadSized);
QEL_GUEST_REFERENCE(0x820FBB58, kRoutine, AddressOf(guest::core::routine::LoadPolymorphicArray), "element loader");

// The 12-byte object with a handle at +8 (Class43's layout), sized form.
constexpr classes::LoadField kHandleAt8[] = {{.offset = kHandleValue, .kind = classes::FieldKind::kObjectRef}};
constexpr classes::LoadTableRow kHandleMemberSizedV4{.version = 4, .first = 4, .last = 4, .fields = kHandleAt8};
GUEST_SIZED_LOAD(0x820EC1F8, kHandleMemberSizedV4);

// ---------------------------------------------------------------------------
// Small methods

// (destination, source): from a source of Class72 the byte +8, the words +12
// to +28 and the 40 bytes +32..+71. The copy reads through the checked cast,
// which answers 0 for a source of another class: such a source, which no
// caller passes, copies nothing (logged once) rather than reading from 0.
u32 Class72CopyFrom(Guest& g, u32 object, u32 source) {
  const u32 cast = Class72DynamicCast(g, source);
  if (cast == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: Class72's copy was given a source of another class; nothing copied");
    return object;
  }
  g.Write<u8>(object + 8, g.Read<u8>(cast + 8));
  for (u32 at = 12; at < 72; at += 4) g.Write<u32>(object + at, g.Read<u32>(cast + at));
  return object;
}
GUEST_FUNCTION(0x820ED778, Class72CopyFrom);
QEL_GUEST_REFERENCE(0x820ED778, kGetterTarget, 0x820B7A48, "type getter");

// (a, b): 1 when the words +0..+20, +84 and +80 are equal as integers (the
// floats among them included), else 0.
u32 KindEntriesEqual(Guest& g, u32 a, u32 b) {
  for (const u32 at : {0u, 4u, 8u, 12u, 16u, 20u, 84u, 80u}) {
    if (g.Read<u32>(a + at) != g.Read<u32>(b + at)) return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x820ECA38, KindEntriesEqual);

// (owner, key): the element of the owner's array at +52 whose key words
// (+20, +24) equal the key's two words; else the last element that matches
// the first word and has 0 as its second (a wildcard); else 0.
u32 FindByKeyPair(Guest& g, u32 owner, u32 key) {
  const u32 first = g.Read<u32>(key), second = g.Read<u32>(key + 4);
  const u32 data = g.Read<u32>(owner + kKeyedElements);
  const u32 count = core::CountedArrayCount(g, data);
  u32 wildcard = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 element = g.Read<u32>(data + 4 * i);
    if (g.Read<u32>(element + 20) != first) continue;
    const u32 word = g.Read<u32>(element + 24);
    if (word == second) return element;
    if (word == 0) wildcard = element;
  }
  return wildcard;
}
GUEST_FUNCTION(0x820FBC88, FindByKeyPair);

// (record): the resting transform, +96 = 0, then the record's list entries
// are collected.
void TransformRecordReset(Guest& g, u32 record) {
  WriteRestingTransform(g, record);
  g.Write<u32>(record + 96, 0);
  g.Call(guest::render::routine::MatrixBlendStackReleaseAll, record);
}
GUEST_FUNCTION(0x820ECDC0, TransformRecordReset);
QEL_GUEST_REFERENCE(0x820ECDC0, kRoutine, AddressOf(guest::render::routine::MatrixBlendStackReleaseAll), "list collection");

}  // namespace corvale::guest::world
