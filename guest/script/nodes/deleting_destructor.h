#pragma once

// The deleting destructor (slot 9) of a node whose destructor body has its
// own routine: the body, then ObjectFree when bit 0 of the flags is set.
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script::nodes {

template <const auto& Body>
u32 DeleteThroughBody(Guest& g, u32 object, u32 flags) {
  g.Call(Body, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

}  // namespace corvale::guest::script::nodes
