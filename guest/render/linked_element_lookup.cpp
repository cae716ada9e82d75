// The object that a render object's value elements (+124, a counted array of
// element pointers) refer to: the first element of exactly Class615 or
// Class616 decides.
#include "guest/core/objects.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {
inline constexpr u32 kElements = 124;
inline constexpr u32 kElementHandle = 8;
inline constexpr u32 kSlotExactType = 0;
}  // namespace

// (owner) -> the object or 0. A matching element with a stale handle gives
// 0 and lets a later matching element decide.
u32 FindLinkedObjectByElementClass(Guest& g, u32 owner) {
  u32 result = 0;
  const u32 data = g.Read<u32>(owner + kElements);
  if (data == 0) return 0;
  for (u32 i = 0; i < CountedArrayCount(g, data); ++i) {
    const u32 element = g.Read<u32>(data + 4 * i);
    const u32 type = g.CallVirtual<u32>(element, kSlotExactType);
    if (type != g.Call(guest::world::routine::Class615GetType) && type != g.Call(guest::world::routine::Class616GetType)) {
      continue;
    }
    if (result == 0) result = core::ResolveHandle(g, g.Read<u32>(element + kElementHandle));
  }
  return result;
}
GUEST_FUNCTION(0x82106D70, FindLinkedObjectByElementClass);

}  // namespace corvale::guest::render
