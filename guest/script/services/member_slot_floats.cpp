// The float tables of a script object, one row per session member and one
// column per slot: the member is found by its object handle in the session
// reference's two member lists, the column is the handle's slot number.
#include <algorithm>
#include <utility>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/called_routines.h"
#include "guest/script/services/session_state.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {

namespace {

inline constexpr u32 kMemberTable = 6272;  // of the session reference
inline constexpr u32 kMemberHandle = 8;    // of a member record
// The member lists of the member table and the owning object's rows beside them.
inline constexpr std::pair<u32, u32> kLists[] = {{8, 560}, {28, 568}};

// The address of the member's float for the handle's slot, or 0 when the
// handle is dead or names no member of either list.
u32 MemberSlotPlace(Guest& g, u32 object, u32 handle) {
  const s32 slot = g.Call(guest::world::routine::ObjectHandleTargetKeyOffset, handle, 0);
  if (slot < 0) return 0;
  // Without a session reference there are no member lists.
  const u32 reference = g.Read<u32>(guest::core::title::kCurrentSession);
  if (reference == 0) return 0;
  const u32 wanted = g.Read<u32>(handle);
  for (const auto& [list, rows_at] : kLists) {
    const u32 members = g.Read<u32>(reference + kMemberTable + list);
    const u32 rows = g.Read<u32>(object + rows_at);
    // The rows are parallel to the list: neither is read past its count.
    const u32 count = std::min(core::CountedArrayCount(g, rows), core::CountedArrayCount(g, members));
    for (u32 i = 0; i < count; ++i) {
      const u32 member = g.Read<u32>(members + 4 * i);
      if (member != 0 && g.Read<u32>(member + kMemberHandle) == wanted) {
        return g.Read<u32>(rows + 4 * i) + 4 * static_cast<u32>(slot);
      }
    }
  }
  return 0;
}

}  // namespace

float GetMemberSlotFloat(Guest& g, u32 object, u32 handle) {
  const u32 place = MemberSlotPlace(g, object, handle);
  return g.Read<float>(place != 0 ? place : guest::core::title::kFloatZero);
}

// Also named SetMemberSlotFloat.
void ApplyFloatToHandleSlot(Guest& g, u32 object, u32 handle, float value) {
  const u32 place = MemberSlotPlace(g, object, handle);
  if (place != 0) g.Write<float>(place, value);
}
GUEST_FUNCTION(0x821A3390, ApplyFloatToHandleSlot);

}  // namespace corvale::guest::script
