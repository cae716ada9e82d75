#pragma once

// The host twins' handle table: the low 16 bits of a handle index it, and the
// object in that slot answers for the handle while its own handle is still
// the same, as the title's table answers.
#include <vector>

#include "guest/kit/handles.h"
#include "guest/kit/types.h"

namespace corvale::bench {

// T has a `handle` member.
template <class T>
struct HostHandleTable {
  std::vector<T*> slots;

  T* Resolve(guest::u32 handle) const {
    if (handle == 0 || (handle & guest::handles::kIndexMask) >= slots.size()) return nullptr;
    T* const object = slots[handle & guest::handles::kIndexMask];
    return object != nullptr && object->handle == handle ? object : nullptr;
  }
  void Put(T& object) {
    const guest::u32 slot = object.handle & guest::handles::kIndexMask;
    if (slot >= slots.size()) slots.resize(slot + 1, nullptr);
    slots[slot] = &object;
  }
};

}  // namespace corvale::bench
