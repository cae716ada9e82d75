// The named-record family (FamilyF11Base and the classes built on it): the
// base record's two loads, Class225's creator and loads, the copy and type
// thunk of Class505, the creators of Class505 and Class597, and the small
// methods that sit beside them (Class461's two type words, destructor body
// and deleting destructor,
// Class306's creator and the two loads of the handle-element base level).

#include "guest/script/placement/family_f11.h"

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/placement/registration_data.h"
#include "guest/script/placement/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/classes/routines.h"
#include "guest/script/flow/routines.h"

namespace corvale::guest::script::placement {

namespace {

using guest::classes::CopyCall;
using guest::classes::CopyWord;
using guest::classes::FieldKind;
using guest::classes::LoadField;
using guest::classes::LoadTableRow;

// The base record: object record +8, name +12, word +52, three vectors of
// three floats (the third from version 3 on) and the flag +112.
constexpr LoadField kFamilyF11BaseFields[] = {
    {.offset = 8, .kind = FieldKind::kObjectRef},
    {.offset = 12, .kind = FieldKind::kName},
    {.offset = 52, .kind = FieldKind::kRaw4},
    {.offset = 64, .kind = FieldKind::kRaw12},
    {.offset = 80, .kind = FieldKind::kRaw12},
    {.offset = 96, .kind = FieldKind::kRaw12, .first = 3},
    {.offset = 112, .kind = FieldKind::kBool},
};
constexpr LoadTableRow kFamilyF11BaseLoad{.version = 3, .first = 2, .last = 3, .fields = kFamilyF11BaseFields};

// Class225 holds nothing past the base record: its chunk (version 1 only)
// wraps the base record's own chunk.
constexpr LoadTableRow kClass225Load{.version = 1, .first = 1, .last = 1,
                                     .base_load = AddressOf(routine::FamilyF11BaseLoad),
                                     .base_sized = AddressOf(routine::FamilyF11BaseLoadSized)};

// Version 6 of the handle-element base level: an older layout read and
// dropped (two object-reference lists around two object records, then 24
// raw bytes).
void DropLegacyHandleElement(Guest& g, u32, u32 handle, u32 heap, u32 reader, u32 version) {
  if (version != 6) return;
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  g.Call(guest::core::routine::SkipObjectList, reader);
  g.Call(guest::core::routine::ReadObjectFromHeap, reader, heap);
  g.Call(guest::core::routine::ReadObjectFromHeap, reader, heap);
  g.Call(guest::core::routine::SkipObjectList, reader);
  const Ptr<core::BlockStream> stream(g.Read<u32>(handle));
  g.Call(guest::core::routine::BlockStreamRead, stream, scratch, 12);
  g.Call(guest::core::routine::BlockStreamRead, stream, scratch, 8);
  g.Call(guest::core::routine::BlockStreamRead, stream, scratch, 4);
}

// The handle +8 (version 7) or the dropped legacy block (version 6); the word
// +12 is passed by in the sized form only.
constexpr LoadField kHandleElementFields[] = {
    {.offset = 8, .kind = FieldKind::kHandle, .first = 7},
    {.offset = 8, .kind = FieldKind::kStep, .first = 6, .last = 6, .step = DropLegacyHandleElement},
    {.offset = 12, .kind = FieldKind::kRaw4, .sized_only = true},
};
constexpr LoadTableRow kHandleElementLoad{.version = 7, .first = 6, .last = 7, .fields = kHandleElementFields};

constexpr u32 kNamedRecordSize = 128, kClass505Size = 144;

// The named-record base's creation values and the owner; the caller stores
// the class's table.
void BuildNamedRecord(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  nodes::BuildFamilyF11RecordPart(g, object);
}

// A block of `size` bytes, 16-byte aligned, from the heap's allocator, built
// by `construct`; 0 when the allocator gives none or while the class's
// `table` is not known.
u32 CreateNamedRecord(Guest& g, u32 heap, u32 owner, u32 size, u32 table, const char* name,
                      void (*construct)(Guest&, u32, u32)) {
  if (!guest::classes::MakesObjects(table, name)) return 0;
  const u32 object = guest::classes::AllocateInHeap(g, heap, size, 16);
  if (object != 0) construct(g, object, owner);
  return object;
}

}  // namespace

GUEST_VERSIONED_LOAD(0x821B9C68, kFamilyF11BaseLoad);  // FamilyF11Base::Load
GUEST_SIZED_LOAD(0x821B9BC8, kFamilyF11BaseLoad);      // FamilyF11Base::LoadSized

// Class225: the base record's creation values under the class's own table.
u32 Class225Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = g.Call(routine::FamilyF11BaseCreate, heap, owner);
  if (object != 0) g.Write<u32>(object, title::kClass225Vtable);
  return object;
}
GUEST_FUNCTION(0x821F48D8, Class225Create);
GUEST_TYPE_GETTER(0x821F4998, {.cache = 0x824FA72C, .parent = AddressOf(routine::FamilyF11BaseGetType), .id = 225,
                               .creator = 0x821F48D8, .name = 0x8201397C, .sort = 0x82013974});  // Class225
GUEST_SIZED_LOAD(0x821F4A08, kClass225Load);      // Class225::LoadSized
GUEST_VERSIONED_LOAD(0x821F4A60, kClass225Load);  // Class225::Load

// Class505: the base record's fields, then its float +128.
GUEST_TYPE_GETTER_BY_ID(0x821B8378, {.parent = AddressOf(routine::FamilyF11BaseGetType), .id = 505,
                                     .creator = title::kClass505Creator, .name = title::kClass505Name,
                                     .sort = title::kClass505Sort});  // Class505
GUEST_CHECKED_CAST(0x821C4B08, AddressOf(guest::script::routine::Class505GetType));  // Class505
GUEST_COPY_FROM(0x821F4AE0, {.cast = AddressOf(routine::Class505DynamicCast), .steps = {CopyCall(AddressOf(guest::script::flow::routine::VectorRecordAssign)), CopyWord(128)}});  // Class505
GUEST_TYPE_VIRTUAL(0x821F4B30, AddressOf(guest::script::routine::Class505GetType));  // Class505

// Class505 (144 bytes): the base record, then its float +128, K1, then its
// table; Class597 (128 bytes): the base record alone under its table.
void Class505Construct(Guest& g, u32 object, u32 owner) {
  BuildNamedRecord(g, object, owner);
  g.Write<u32>(object + 128, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<u32>(object, title::kClass505Vtable);
}
u32 Class505Create(Guest& g, u32 heap, u32 owner) {
  return CreateNamedRecord(g, heap, owner, kClass505Size, title::kClass505Vtable, "Class505", Class505Construct);
}

void Class597Construct(Guest& g, u32 object, u32 owner) {
  BuildNamedRecord(g, object, owner);
  g.Write<u32>(object, title::kClass597Vtable);
}
u32 Class597Create(Guest& g, u32 heap, u32 owner) {
  return CreateNamedRecord(g, heap, owner, kNamedRecordSize, title::kClass597Vtable, "Class597", Class597Construct);
}

GUEST_TYPE_WORD(0x821F5040, AddressOf(guest::script::classes::routine::Class461GetType), guest::classes::kTypeWordA);  // Class461
GUEST_TYPE_WORD(0x821F5068, AddressOf(guest::script::classes::routine::Class461GetType), guest::classes::kTypeWordB);  // Class461

// Class461::DestroyBody (object): the owned pointer +152 reset, the embedded
// element reference at +132 given the root table, the pointer array +124
// deleted, the list holder +92 destroyed, then the managed-object base. The
// services of the element record helpers place this body at 0x821B9608 under
// the name Class767::~Class767, but Class767 is a 16-byte object with none of
// these members: the members are Class461's (156 bytes), whose destructor
// body the multiple-inheritance script classes give with these steps. Its
// first step, the store of the class's own table, is left out: Class461's
// table is named nowhere, no step here calls through it, and the
// managed-object base ends by storing the root table, so the object leaves
// the body as it would with it.
void Class461DestroyBody(Guest& g, u32 object) {
  g.Call(guest::core::routine::OwnedPtrReset, object + 152);
  g.Write<u32>(object + 132, guest::core::title::kRootVtable);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + 124));
  g.Call(guest::script::routine::ListHolderDestroy, object + 92);
  g.Call(guest::core::routine::ManagedObjectDestroy, Ptr<core::ManagedObject>(object));
}
GUEST_FUNCTION(0x821B9608, Class461DestroyBody);

// Named Class767's deleting destructor where the body above is named
// Class767's; it is Class461's.
GUEST_DELETING_DESTRUCTOR(0x821F5090, {.destructor = AddressOf(routine::Class461DestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class461

// Class306: an empty element reference at +8 (held by the object), then
// +32 = 1 and three cleared fields.
u32 Class306Create(Guest& g, u32 heap, u32 owner) {
  const u32 arena = g.Read<u32>(heap + members::kHeapArenaOffset);
  const u32 object = g.CallVirtual<u32>(arena, members::kArenaAllocSlot, 40u, 4u, 0u, 0u);
  if (object == 0) return 0;
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 12, object);
  g.Write<u32>(object + 8, script::title::kElementRefVtable);
  g.Write<u8>(object + 16, 0);
  g.Write<u8>(object + 17, 0);
  g.Write<u32>(object + 20, 0);
  g.Write<u32>(object + 24, 0);
  g.Write<u32>(object + 28, object | members::kUnsetTag);
  g.Write<u32>(object, title::kClass306Vtable);
  g.Write<u8>(object + 32, 1);
  g.Write<u8>(object + 33, 0);
  g.Write<u8>(object + 34, 0);
  g.Write<u32>(object + 36, 0);
  return object;
}
GUEST_FUNCTION(0x821F5A68, Class306Create);

GUEST_SIZED_LOAD(0x821F53F0, kHandleElementLoad);      // HandleElementBase::LoadSized
GUEST_VERSIONED_LOAD(0x821F5448, kHandleElementLoad);  // HandleElementBase::Load

}  // namespace corvale::guest::script::placement
