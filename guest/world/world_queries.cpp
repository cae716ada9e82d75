/*
 * Answers two questions about world objects by following handles through guest memory, with no
 * state kept between calls. One path runs from an object to its template, then to a primary or
 * fallback source, and writes out a two-word reference. The other compares an object with the
 * title's focus and partner handles and searches its links for the partner. A handle that resolves
 * to 0 counts as absent on both paths.
 */
#include "guest/world/world_queries.h"

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/world/world.h"
#include "guest/world/world_classes.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

namespace {

constexpr u32 kTemplate = 240;
constexpr u32 kFallbackSource = 96;
constexpr u32 kPrimarySource = 100;
// Both sources keep their array at this offset, but the primary's elements are 4-byte handles and
// the fallback's are 8-byte handle and key pairs.
constexpr u32 kSourceArray = 88;
constexpr u32 kElementRef = 100;
constexpr u32 kLinkElements = 124;
constexpr u32 kLinkHandle = 8;
constexpr u32 kOwnHandle = 68;

// The counted array at `holder + offset` and whether `index` lies inside it.
u32 ArrayAt(const Guest& g, u32 holder, u32 offset, s32 index) {
  const u32 array = g.Read<u32>(holder + offset);
  // The sign is tested before the cast, which would turn -1 into 0xFFFFFFFF. With a count of 3 in
  // the word before the array, index 2 passes and index 3 gives 0.
  if (array == 0 || index < 0) return 0;
  return static_cast<u32>(index) < g.Read<u32>(array - 4) ? array : 0;
}

void WriteRef(Guest& g, u32 out, u32 handle, u32 key) {
  g.Write<u32>(out, handle);
  g.Write<u32>(out + 4, key);
}

}  // namespace

void GetMemberRefAt(Guest& g, u32 out, u32 object, s32 index) {
  const u32 templ = g.Read<u32>(object + kTemplate);
  if (templ == 0) return WriteRef(g, out, 0, 0);
  const u32 primary = core::ResolveHandle(g, g.Read<u32>(templ + kPrimarySource));
  if (primary != 0) {
    if (const u32 array = ArrayAt(g, primary, kSourceArray, index); array != 0) {
      const u32 handle = g.Read<u32>(array + 4 * static_cast<u32>(index));
      const u32 element = handle != 0 ? core::ResolveHandle(g, handle) : 0;
      // A failure here drops to the fallback source and does not end the search.
      if (element != 0 && g.Call(guest::world::routine::ObjectHandleFindMember, element + kElementRef, 0) != 0) {
        return WriteRef(g, out, g.Read<u32>(element + kElementRef), g.Read<u32>(element + kElementRef + 4));
      }
    }
  }
  const u32 fallback = core::ResolveHandle(g, g.Read<u32>(templ + kFallbackSource));
  const u32 array = fallback != 0 ? ArrayAt(g, fallback, kSourceArray, index) : 0;
  if (array == 0) return WriteRef(g, out, 0, 0);
  // For index 3 the handle is read at array + 24 and the key at array + 28.
  const u32 record = array + 8 * static_cast<u32>(index);
  WriteRef(g, out, g.Read<u32>(record), g.Read<u32>(record + 4));
}

bool IsFocusRelated(Guest& g, u32 object) {
  const u32 focus = g.Read<u32>(guest::world::title::kFocusObjectHandle);
  if (focus != 0 && core::ResolveHandle(g, focus) == object) return true;
  const u32 partner = g.Read<u32>(guest::world::title::kFocusPartnerHandle);
  if (partner == 0 || core::ResolveHandle(g, partner) == 0) return false;
  const u32 links = g.Read<u32>(object + kLinkElements);
  if (links == 0) return false;
  const u32 count = g.Read<u32>(links - 4);
  for (u32 i = 0; i < count; ++i) {
    const u32 link = g.Read<u32>(links + 4 * i);
    if (classes::DynamicCast<AddressOf(guest::world::routine::Class615GetType)>(g, link) == 0 &&
        classes::DynamicCast<AddressOf(guest::world::routine::Class616GetType)>(g, link) == 0) {
      continue;
    }
    const u32 handle = g.Read<u32>(link + kLinkHandle);
    // Handles are compared by value, not by the objects they resolve to.
    if (handle != 0 && handle == partner && core::ResolveHandle(g, handle) != 0) return true;
  }
  return false;
}

u32 FocusRelatedHandle(Guest& g, u32 out, u32 /*self*/, u32 /*argument*/, u32 object) {
  // The zero test must come first, as IsFocusRelated reads fields of the object.
  g.Write<u32>(out, object != 0 && IsFocusRelated(g, object) ? g.Read<u32>(object + kOwnHandle) : 0);
  return out;
}

}  // namespace corvale::guest::world
