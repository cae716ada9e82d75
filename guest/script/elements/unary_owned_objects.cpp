// Class103 (a managed object bound to a target by handle, owning a spatial
// node) and Class284 (a managed object owning an array of polymorphic
// objects): construction, copy, deletion, loads, and the resize of a
// target's array.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/owned_arrays.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kTarget = 88;   // ObjectHandle of the target
constexpr u32 kNode = 92;     // owned spatial node, or 0
constexpr u32 kValue = 96;    // f32
constexpr u32 kFlag = 100;    // u8
constexpr u32 kNodeFlags = 200;   // the node's u16 flags
constexpr u32 kNodeStale = 0x4;   // its matrix wants a refresh (slot 26) before it is read
constexpr u32 kNodeMatrix = 128;
constexpr u32 kSlotRefresh = 26;
constexpr u32 kSlotBind = 6;      // (object, heap, 0)
constexpr u32 kNameBlock = 8;

u32 Class103Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::script::title::kOwnedMemberObjectVtable);
  g.Write<u32>(object + kTarget, 0);
  g.Write<u32>(object + kNode, 0);
  g.Write<u32>(object + kValue, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<u8>(object + kFlag, 0);
  return object;
}

// The managed part, the target handle and the value; the binding made
// again in the copy's heap; the node's matrix; and a new unique name from
// the target's when the target is still there.
u32 Class103CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, object, source);
  g.Write<u32>(object + kTarget, g.Read<u32>(source + kTarget));
  g.Write<u32>(object + kValue, g.Read<u32>(source + kValue));
  g.CallVirtual(object, kSlotBind, g.Call(guest::core::routine::FindHeapForPointer, object), 0u);
  const u32 node = g.Read<u32>(object + kNode), from = g.Read<u32>(source + kNode);
  if (node != 0 && from != 0) {
    if ((g.Read<u16>(from + kNodeFlags) & kNodeStale) != 0) g.CallVirtual(from, kSlotRefresh);
    g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, node, from + kNodeMatrix);
  }
  if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(object + kTarget))) {
    g.Call(guest::core::routine::ObjectNameMakeUnique, object, target + kNameBlock);
  }
  return object;
}

// (object, count): the array +88 of the object that the handle +8 names is
// resized; nothing for a handle that no longer resolves.
void ResizeTargetArray(Guest& g, u32 object, u32 count) {
  if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(object + 8))) {
    g.Call(guest::core::routine::ResizeOwnedPtrArray, target + 88, count);
  }
}

using ::corvale::guest::classes::FieldKind;
using ::corvale::guest::classes::LoadField;
using ::corvale::guest::classes::LoadTableRow;

// Class284: versions 1 and 2 over the object container's base; the array;
// the flag byte from version 2 (a version-1 chunk keeps the current byte).
constexpr LoadField kClass284Fields[] = {
    kOwnedArrayField<88>,
    kOwnedArraySizedField<88>,
    {.offset = 96, .kind = FieldKind::kBool, .first = 2},
};
constexpr LoadTableRow kClass284Load{.version = 2, .first = 1, .last = 2,
                                     .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                     .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                     .fields = kClass284Fields};

}  // namespace

GUEST_FUNCTION(0x8217C1E0, Class103Construct);
GUEST_DELETING_DESTRUCTOR(0x8217C238, {.destructor = 0x8216AEE0, .free = AddressOf(guest::objects::routine::ObjectFree)});
GUEST_FUNCTION(0x8217C288, Class103CopyFrom);
GUEST_DELETING_DESTRUCTOR(0x8217CB30, {.destructor = 0x8216B1F0, .free = AddressOf(guest::objects::routine::ObjectFree)});
GUEST_SIZED_LOAD(0x8217CB80, kClass284Load);
GUEST_VERSIONED_LOAD(0x8217CBF0, kClass284Load);
GUEST_FUNCTION(0x8217CF80, ResizeTargetArray);

}  // namespace corvale::guest::script::elements
