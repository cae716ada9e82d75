#pragma once

// Classes whose members are counted owned-pointer arrays: the load step that
// reads one such array (its elements created and loaded through their own
// chunks), and the deleting destructor that deletes the arrays in a given
// order before the class's own end.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/core/routines.h"

namespace corvale::guest::script::elements {

// A versioned-load step (a load table's kStep): the owned-pointer array at
// `Offset` is read by the owned-array reader.
template <u32 Offset>
void LoadOwnedArray(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  g.Call(guest::core::routine::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + Offset), reader);
}

// The two load-table fields of such an array: the chunk's reader step, and
// the sized form's pass over every element's own sized form.
template <u32 Offset>
inline constexpr ::corvale::guest::classes::LoadField kOwnedArrayField{
    .offset = Offset, .kind = ::corvale::guest::classes::FieldKind::kStep, .step = &LoadOwnedArray<Offset>};
template <u32 Offset>
inline constexpr ::corvale::guest::classes::LoadField kOwnedArraySizedField{
    .offset = Offset, .kind = ::corvale::guest::classes::FieldKind::kObjectArray, .sized_only = true};

// A deleting destructor (object, flags): the arrays are deleted in the order
// given; a managed class then runs the managed-object destructor, any other
// holds the root table; bit 0 of the flags frees the object.
template <bool Managed, u32... Arrays>
u32 DeleteWithOwnedArrays(Guest& g, u32 object, u32 flags) {
  for (const u32 at : {Arrays...}) g.Call(guest::core::routine::DeleteOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + at));
  if constexpr (Managed) {
    g.Call(guest::core::routine::ManagedObjectDestroy, Ptr<core::ManagedObject>(object));
  } else {
    g.Write<u32>(object, guest::core::title::kRootVtable);
  }
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

}  // namespace corvale::guest::script::elements
