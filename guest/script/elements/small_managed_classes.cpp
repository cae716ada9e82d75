// Class135's destructor body and text, and Class217's deleting destructor.
#include "guest/script/elements/small_managed_classes.h"

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr s32 kTextCapacity = 80;

}  // namespace

// Frees the two members from the higher offset down and leaves the root vtable in place. The
// object's own memory is not released here; FreeWhenFlagged decides that separately.
void DestroyClass135(Guest& g, u32 object, u32 vtable) {
  g.Write<u32>(object, vtable);
  g.Call(guest::core::routine::FreeCountedArray, object + 28);
  g.Call(guest::core::routine::FreeCountedArray, object + 24);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}

void Class135TextInto(Guest& g, u32 object, u32 out, u32 default_text) {
  const u32 text = g.Read<u32>(object + 24);
  g.Call(guest::core::routine::WStrToStrBounded, out, text != 0 ? text : default_text, kTextCapacity);
}

// Only bit 0 counts: flags 3 frees the object, flags 2 does not. The address is returned even
// after the free, so it must not be read through then.
u32 FreeWhenFlagged(Guest& g, u32 object, u32 flags) {
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

}  // namespace corvale::guest::script::elements
