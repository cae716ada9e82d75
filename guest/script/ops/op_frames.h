#pragma once

// The frames the op classes' rows share: the versioned-load window over the
// op base's load, and the deleting destructor over a member table.
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

// Versions `first` to `current`, after the op base's load (which takes the
// heap).
inline members::LoadFrame OpVersions(u32 current, u32 first) {
  return {.version = current, .first = first, .last = current,
          .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true};
}

// Deleting destructors (slot 9: op, flags): the members released from the
// last, the root vtable, and the object freed for flag bit 0.
template <const members::Table& T>
u32 OpDeletingDestructor(Guest& g, u32 op, u32 flags) {
  static constexpr members::DestructorRow kRow{};
  members::DestroyMembers<T, kRow>(g, op);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, op);
  return op;
}

}  // namespace corvale::guest::script::ops
