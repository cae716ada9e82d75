// Stand-ins for the spatial-node area's routines that the world classes
// reach: the type getters their classes name as parents, and the pending
// list that the end-of-world step clears.
#include "guest/kit/least_forms.h"
#include "runtime/base/log.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kPendingListHead = 0x8244DDC0;
inline constexpr u32 kFlaggedEntryChangeFlags = 0x820BC3E8;  // (entry, set, clear)

}  // namespace

// Parent getters of world classes. Their registrations are not known yet:
// they answer 0 (logged once), so the world classes register without parent
// until the getters are bound.
GUEST_NOT_TRANSLATED(0x820B77A0);  // Class76
GUEST_NOT_TRANSLATED(0x820B4CB0);  // Class91
GUEST_NOT_TRANSLATED(0x820B6688);  // Class634

// ClearPendingFlagList: clears bit 0 of the ring's head entry until the ring
// is empty. A head that does not leave the ring (damaged links) ends it,
// logged, rather than going round for ever.
void ClearPendingFlagList(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  for (u32 head = g.Read<u32>(kPendingListHead); head != 0; head = g.Read<u32>(kPendingListHead)) {
    g.Call(kFlaggedEntryChangeFlags, head, 0u, 1u);
    if (g.Read<u32>(kPendingListHead) == head) {
      QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: pending entry {:08X} does not leave its ring", head);
      break;
    }
  }
  ctx.r3.u64 = 0;
}
GUEST_FUNCTION(0x820BCD98, ClearPendingFlagList);

}  // namespace corvale::guest::render
