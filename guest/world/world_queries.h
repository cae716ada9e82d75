#pragma once

#include "guest/kit/kit.h"

// Queries over registered world objects: the member reference a template
// offers for a slot and the focus relation. Host functions: they have no
// guest address yet.
namespace corvale::guest::world {

// Writes the HandleRef (two words) the object's template offers for `index`
// to `out`: the primary source's element when it and its own reference
// resolve, else the fallback source's record, else (0, 0).
void GetMemberRefAt(Guest& g, u32 out, u32 object, s32 index);

// True when the object is the focus object or one of its Class615/Class616
// link elements (+124) links to the live focus partner.
bool IsFocusRelated(Guest& g, u32 object);

// Writes the object's own handle (+68) to `out` when it is focus-related,
// else 0; answers `out`.
u32 FocusRelatedHandle(Guest& g, u32 out, u32 self, u32 argument, u32 object);

}  // namespace corvale::guest::world
