#pragma once

// Deleting destructors (slot 9) of the script classes, each answering the
// object: through a destructor body that has its own routine, or with the
// body written out as member releases.
#include <array>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

// The body, then ObjectFree when bit 0 of the flags is set.
template <const auto& Body>
u32 DeleteThroughBody(Guest& g, u32 object, u32 flags) {
  g.Call(Body, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

// The same over a destructor body that has no guest address of its own.
template <void (*Body)(Guest&, u32)>
u32 DeleteThroughHostBody(Guest& g, u32 object, u32 flags) {
  Body(g, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

// The members released in order (usually the last member first): an owned
// pointer reset, an embedded record given the root vtable, a RefParam pair,
// a reference holder or an owned-pointer array destroyed; then the object's
// own vtable becomes the root vtable and ObjectFree runs when bit 0 of the
// flags is set.
enum class Release : u8 { kEnd, kReset, kRootVtable, kOwnedPair, kRefHolder, kOwnedArray };
struct ReleaseStep {
  Release what = Release::kEnd;
  u32 offset = 0;
};
using ReleaseSteps = std::array<ReleaseStep, 4>;

template <const ReleaseSteps& Steps>
u32 DeleteReleasing(Guest& g, u32 object, u32 flags) {
  for (const ReleaseStep& step : Steps) {
    const u32 at = object + step.offset;
    switch (step.what) {
      case Release::kEnd: break;
      case Release::kReset: g.Call(guest::core::routine::OwnedPtrReset, at); break;
      case Release::kRootVtable: g.Write<u32>(at, guest::core::title::kRootVtable); break;
      case Release::kOwnedPair: g.Call(guest::script::routine::DestroyOwnedPair, at); break;
      case Release::kRefHolder: g.Call(guest::script::routine::RefHolderDestroyBody, at); break;
      case Release::kOwnedArray: g.Call(guest::core::routine::DeleteOwnedPtrArray, Ptr<core::OwnedPtrArray>(at)); break;
    }
  }
  g.Write<u32>(object, guest::core::title::kRootVtable);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

}  // namespace corvale::guest::script
