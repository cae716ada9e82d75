#pragma once

// Object handles: the low 16 bits of a handle index the title's handle table,
// and the object in that slot answers for the handle while its +68 word still
// holds the same handle (a reused slot carries a newer one).
#include "guest/kit/called_routines.h"
#include "guest/kit/guest.h"

namespace corvale::guest::handles {

inline constexpr u32 kSlots = 30000;
inline constexpr u32 kIndexMask = 0xFFFF;
inline constexpr u32 kObjectOffset = 68;  // the object's own handle word

// The object a handle names, or 0 for handle 0, an index past the table, an
// empty slot or a slot that now holds another handle.
inline u32 Resolve(const Guest& g, u32 handle) {
  if (handle == 0 || (handle & kIndexMask) >= kSlots) return 0;
  const u32 object = g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & kIndexMask));
  if (object == 0 || g.Read<u32>(object + kObjectOffset) != handle) return 0;
  return object;
}

}  // namespace corvale::guest::handles
