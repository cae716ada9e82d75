// Class218: Class217 with two counted arrays of 8-byte targets {object
// handle, word}: its member visit, deleting destructor and load, and the
// destructor body of its Class217 part.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/small_managed_classes.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::tracks {

namespace {

namespace cr = guest::core::routine;

constexpr u32 kFirstTargets = 48, kSecondTargets = 52, kTargetSize = 8;
// The member categories that a visit hands to its callback.
constexpr u32 kCategoryBits = 0xFFF00000;

}  // namespace

GUEST_FUNCTION(0x821A4E58, TwoOwnedMemberDestroyBody<title::kClass217Vtable>);  // Class217::DestroyMembers

// Each live target is handed to the callback when it is of a wanted
// category, and otherwise visits its own members; stale handles are skipped.
void Class218VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(routine::TripleHandleElementVisitMembers, object, mask, parent, callback, user, extra);
  for (const u32 at : {kFirstTargets, kSecondTargets}) {
    for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(object + at)); ++i) {
      const u32 member = core::ResolveHandle(g, g.Read<u32>(g.Read<u32>(object + at) + kTargetSize * i));
      if (member == 0) continue;
      const u32 shared = g.Call(cr::SharedBaseDynamicCast, member);
      if (shared != 0 && (g.Read<u32>(shared + 56) & mask & kCategoryBits) != 0) {
        if (callback != 0) g.CallAt(callback, object, member, user);
      } else {
        g.CallVirtual(member, members::kSlotVisitMembers, mask, object, callback, user, extra);
      }
    }
  }
}
GUEST_FUNCTION(0x8221B920, Class218VisitMembers);

u32 Class218Delete(Guest& g, u32 object, u32 flags) {
  g.Call(cr::FreeCountedArray, object + kSecondTargets);
  g.Call(cr::FreeCountedArray, object + kFirstTargets);
  TwoOwnedMemberDestroyBody<title::kClass217Vtable>(g, object);
  return elements::FreeWhenFlagged(g, object, flags);
}
GUEST_FUNCTION(0x8221BC70, Class218Delete);

// Version 2 only: the Class217 part, then both target arrays.
u32 Class218Load(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 2);
  if (!chunk.Takes(2, 2, [&] { return g.Call(guest::script::elements::routine::TargetRefRecordLoad, object, handle, context); })) {
    return chunk.Refuse();
  }
  g.Call(guest::effects::routine::ReadRawArrayC, object + kFirstTargets, chunk.reader());
  g.Call(guest::effects::routine::ReadRawArrayC, object + kSecondTargets, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x8221E608, Class218Load);

}  // namespace corvale::guest::script::tracks
