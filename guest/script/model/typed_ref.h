#pragma once

// A typed reference slot resolved to an object of one class: the slot's
// owned element's typed evaluation (element, context, type), else the object
// its reference words (+12 kind, +16 handle) resolve to when it is of that
// class. The context is not read by the reference's resolution.
#include "guest/kit/kit.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

// `Getter` is the guest address of the wanted class's type getter.
template <u32 Getter>
u32 ResolveTypedRef(Guest& g, u32 slot, u32 context) {
  constexpr u32 kSlotTypedEvaluate = 13;
  const u32 element = g.Read<u32>(slot + 8);
  const u32 type = g.CallAt<u32>(Getter);
  if (element != 0 && (element & 1) == 0) return g.CallVirtual<u32>(element, kSlotTypedEvaluate, context, type);
  return g.Call(guest::script::routine::ResolveRefAsType, g.Read<u32>(slot + 12), g.Read<u32>(slot + 16), type);
}

}  // namespace corvale::guest::script
