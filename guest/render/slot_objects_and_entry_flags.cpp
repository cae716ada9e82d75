// Routines of the scene renderer, the spatial nodes and transform helpers,
// and the spatial-node and float-parameter loadable classes that the script
// core's loaders, small classes and record initialisers call, in their least
// form until those areas are translated. What a routine states that can be
// done on guest memory alone is done (matrix comparison, flag words, slot
// objects, stored bools); the rest logs once and answers "none" (0, or -1
// for an index).

#include "guest/core/memory.h"
#include "guest/core/ring.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/core/title_data.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

// A flagged entry's flag word, the bit that links it into the pending ring,
// and the ring.
inline constexpr u32 kEntryFlags = 8;
inline constexpr u16 kEntryPending = 0x1;
using PendingLinks = core::OffsetLinks<304, 300>;

// ---------------------------------------------------------------------------
// Spatial nodes, transform helpers and render-context parameters

GUEST_NOT_TRANSLATED(0x820BC658);  // ApplyFlaggedFloatRecord

// New flags = (old | set) & ~clear; when bit 0 turns on the entry joins the
// pending ring at its tail (links +304 next, +300 previous), when it turns off
// the entry leaves it.
void FlaggedEntryChangeFlags(Guest& g, u32 entry, u32 set, u32 clear) {
  const u16 old = g.Read<u16>(entry + kEntryFlags);
  const u16 now = static_cast<u16>((old | set) & ~clear);
  g.Write<u16>(entry + kEntryFlags, now);
  if ((~old & now & kEntryPending) != 0) core::RingInsertTail(g, guest::core::title::kPendingRingHead, entry, PendingLinks{});
  if ((old & ~now & kEntryPending) != 0) core::RingUnlink(g, guest::core::title::kPendingRingHead, entry, PendingLinks{});
}
GUEST_FUNCTION(0x820BC3E8, FlaggedEntryChangeFlags);

// ---------------------------------------------------------------------------
// Spatial-node and float-parameter loadable classes

GUEST_TYPE_GETTER_BY_ID(0x820D9740, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 792});  // Class792 (registered by id)

// Stores the bool; attaching or detaching the node is not done yet (logged).
void SetAttachedNodeEnabledB(Guest& g, u32 object, u8 enabled) {
  g.Write<u8>(object + 120, enabled);
  least::NoteNotTranslated<AddressOf(guest::render::routine::SetAttachedNodeEnabledB)>();
}
GUEST_FUNCTION(0x820D9AE8, SetAttachedNodeEnabledB);

}  // namespace

}  // namespace corvale::guest::render
