// Member visitors of classes that keep their member references as a counted
// array of object handles at +88: 4-byte handles, or 8-byte elements whose
// first word is the handle.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/members.h"

namespace corvale::guest::effects {

namespace {

inline constexpr u32 kMembersOffset = 88;

// (object, mask, parent, callback, cookie, extra): the object reports itself,
// then each live member is reported when it matches the mask or entered
// with this object as its parent. Entering goes through the kit's nesting
// cap, so a cycle of references ends.
template <u32 Stride>
void VisitHandleArrayMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 cookie, u32 extra) {
  g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, parent, callback, cookie);
  const members::VisitCall call{mask, callback, cookie, extra};
  const u32 data = g.Read<u32>(object + kMembersOffset);
  const u32 count = CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    const u32 child = core::ResolveHandle(g, g.Read<u32>(data + Stride * i));
    if (child != 0) members::VisitTarget(g, object, child, call);
  }
}

}  // namespace

GUEST_FUNCTION(0x82124EB0, VisitHandleArrayMembers<4>);  // VisitHandleMembers
GUEST_FUNCTION(0x82125110, VisitHandleArrayMembers<8>);  // VisitPairMembers

}  // namespace corvale::guest::effects
