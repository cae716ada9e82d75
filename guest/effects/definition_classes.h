#pragma once

// What the loadable definition classes share: constructor defaults as
// tables, deleting destructors over a member table's release, and the
// member visit over counted arrays of object handles.

#include <initializer_list>
#include <span>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/guest.h"
#include "guest/kit/members.h"

namespace corvale::guest::effects::definitions {

// A constructor default: `width` (1, 2 or 4) bytes at `offset` hold `value`,
// or with `title` the word of title data at `value`.
struct Default {
  u32 offset;
  u8 width;
  u32 value;
  bool title = false;
};

inline void WriteDefaults(Guest& g, u32 object, std::span<const Default> defaults) {
  for (const Default& d : defaults) {
    const u32 value = d.title ? g.Read<u32>(d.value) : d.value;
    switch (d.width) {
      case 1: g.Write<u8>(object + d.offset, static_cast<u8>(value)); break;
      case 2: g.Write<u16>(object + d.offset, static_cast<u16>(value)); break;
      default: g.Write<u32>(object + d.offset, value); break;
    }
  }
}

// A managed-object constructor (memory) -> the object: the managed-object
// base, the class's table, then the defaults in member order.
template <u32 Vtable, const auto& Defaults>
u32 ConstructManaged(Guest& g, u32 object) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, 0u);
  g.Write<u32>(object, Vtable);
  WriteDefaults(g, object, Defaults);
  return object;
}

// A managed object's deleting destructor (object, flags) -> object: the
// counted arrays at `Arrays`, in that order, freed, the managed-object
// base's destructor, then the object freed when bit 0 of the flags is set.
template <u32... Arrays>
u32 DeleteManaged(Guest& g, u32 object, u32 flags) {
  (g.Call(guest::core::routine::FreeCountedArray, object + Arrays), ...);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

// The visit of an object whose references are counted arrays of handles
// (the lists at `lists`, in order): the object reports itself (and takes the
// mask's category bits when it has a handle), then each live member is
// reported when it matches the mask or entered with the object as parent,
// through the kit's nesting cap. The count is read again before every
// element; a stale or empty handle is passed by.
inline void VisitHandleLists(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra,
                             std::initializer_list<u32> lists) {
  g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, parent, callback, user);
  const members::VisitCall call{mask, callback, user, extra};
  for (const u32 list : lists) {
    for (u32 i = 0; i < CountedArrayCount(g, g.Read<u32>(object + list)); ++i) {
      const u32 target = members::LiveHandleTarget(g, g.Read<u32>(g.Read<u32>(object + list) + 4 * i));
      if (target != 0) members::VisitTarget(g, object, target, call);
    }
  }
}

}  // namespace corvale::guest::effects::definitions
