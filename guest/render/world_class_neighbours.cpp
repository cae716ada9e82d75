// Stand-ins for the spatial-node area's routines that the world classes
// reach: the type getters their classes name as parents, and the pending
// list that the end-of-world step clears.
#include "guest/kit/least_forms.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kPendingListHead = 0x8244DDC0;

}  // namespace

// Parent getters of world classes. Their registrations are not known yet:
// they answer 0 (logged once), so the world classes register without parent
// until the getters are bound.
GUEST_NOT_TRANSLATED(0x820B77A0);  // Class76
GUEST_NOT_TRANSLATED(0x820B4CB0);  // Class91
GUEST_NOT_TRANSLATED(0x820B6688);  // Class634

// ClearPendingFlagList: an empty list needs nothing; clearing entries needs
// the list's records, which are not translated yet (logged once, the list
// left as it is).
void ClearPendingFlagList(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  if (g.Read<u32>(kPendingListHead) != 0) least::NoteNotTranslated<0x820BCD98>();
  ctx.r3.u64 = 0;
}
GUEST_FUNCTION(0x820BCD98, ClearPendingFlagList);

}  // namespace corvale::guest::render
