// The member visits of two container classes: one keeps its members as a
// counted array of object pointers, the other as two counted arrays of
// object handles. Each member is entered through the kit's visit step, which
// reports an already visited member and bounds the nesting of the walk.
#include "guest/kit/counted_array.h"
#include "guest/core/routines.h"
#include "guest/kit/members.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kPointerMembers = 88;
inline constexpr u32 kHandleMembersA = 92;
inline constexpr u32 kHandleMembersB = 96;

// Calls `visit` with every element of the counted array of words whose data
// address is at `member`; the count (the whole word before the data) is read
// again before every element.
template <class Visit>
void ForEachWord(Guest& g, u32 member, Visit&& visit) {
  for (u32 i = 0;; ++i) {
    const u32 data = g.Read<u32>(member);
    if (i >= CountedArrayWord(g, data)) return;
    visit(g.Read<u32>(data + 4 * i));
  }
}

}  // namespace

// (object, mask, parent, callback, user1, user2).
void PointerMemberListVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.CallAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag), object, mask, parent, callback, user, extra);
  const members::VisitCall c{mask, callback, user, extra};
  ForEachWord(g, object + kPointerMembers, [&](u32 member) {
    if (member != 0) members::VisitTarget(g, object, member, c);
  });
}
GUEST_FUNCTION(0x821362E8, PointerMemberListVisitMembers);

// (object, mask, parent, callback, user1, user2): handles that no longer
// name their object are passed by.
void HandleMemberListsVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.CallAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag), object, mask, parent, callback, user, extra);
  const members::VisitCall c{mask, callback, user, extra};
  for (const u32 list : {kHandleMembersA, kHandleMembersB}) {
    ForEachWord(g, object + list, [&](u32 handle) {
      if (const u32 member = members::LiveHandleTarget(g, handle)) members::VisitTarget(g, object, member, c);
    });
  }
}
GUEST_FUNCTION(0x82137A40, HandleMemberListsVisitMembers);

}  // namespace corvale::guest::render
