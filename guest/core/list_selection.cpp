// The selection state of scrolling lists, and the walks that notify every
// member of a ring.
#include <algorithm>

#include "guest/core/text.h"

namespace corvale::guest::core {

void ListSelection::Select(Guest& g, Ptr<ListSelection> list_ptr, s32 index) {
  ListSelection& list = g[list_ptr];
  const s32 count = list.count;
  if (count == 0) {
    list.selection = -1;
    list.top = -1;
    return;
  }
  const s32 selection = std::clamp(index, 0, count - 1);
  list.selection = selection;
  const s32 page = list.page;
  // The three window checks run one after the other: a window that the first
  // moved up to the selection may then reach past the last item and is
  // filled again from below.
  if (selection < list.top) list.top = selection;
  if (selection >= list.top + page || count - list.top < page) list.top = std::max(0, selection - page + 1);
}
GUEST_FUNCTION(0x82091908, ListSelection::Select);

// Raw body: the list class's slot 16 receives the list and every further
// argument unchanged.
void ListSelection::RemoveItem(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const Ptr<ListSelection> list_ptr(ctx.r3.u32);
  const u32 vtable = g.Read<u32>(list_ptr.address);
  ctx.ctr.u64 = g.Read<u32>(vtable + 4 * kListSlotRemoveItem);
  CallAddress(ctx, base, ctx.ctr.u32);
  const s32 removed = ctx.r3.s32;
  ListSelection& list = g[list_ptr];
  if (removed < list.top) list.top = list.top - 1;
  list.count = list.count - 1;
  const s32 selection = list.selection;
  Select(g, list_ptr, removed < selection ? selection - 1 : selection);
}
GUEST_FUNCTION(0x82091A48, ListSelection::RemoveItem);

void ListSelection::OnItemAdded(Guest& g, Ptr<ListSelection> list_ptr) {
  ListSelection& list = g[list_ptr];
  list.count = list.count + 1;
  if (list.selection < 0) {
    list.selection = 0;
    list.top = 0;
  }
}
GUEST_FUNCTION(0x82091A20, ListSelection::OnItemAdded);

void ListSelection::Activate(Guest& g, Ptr<ListSelection> list) {
  if (g[list].active == 0) g[list].active = 1;
}
GUEST_FUNCTION(0x820919E0, ListSelection::Activate);

void ListSelection::Deactivate(Guest& g, Ptr<ListSelection> list) {
  if (g[list].active == 0) return;
  Clear(g, list);
  g[list].active = 0;
}
GUEST_FUNCTION(0x820919F8, ListSelection::Deactivate);

void ListSelection::Clear(Guest& g, Ptr<ListSelection> list) {
  g[list].selection = -1;
  g[list].top = -1;
  g[list].count = 0;
}
GUEST_FUNCTION(0x82091AC0, ListSelection::Clear);

// ---------------------------------------------------------------------------
// Ring broadcasts

namespace {

// Calls `call` on every member from the holder's first; the next member is
// read before each call, and the walk ends when it comes back to the first
// member as it is after the call, or to the member just called.
template <class Call>
void WalkRing(Guest& g, u32 holder, Call call) {
  u32 member = g.Read<u32>(holder);
  if (member == 0) return;
  for (;;) {
    const u32 next = g.Read<u32>(member + kRingMemberNextOffset);
    call(member);
    if (next == 0 || next == g.Read<u32>(holder) || next == member) return;
    member = next;
  }
}

}  // namespace

void RingBroadcastSlot18(Guest& g, u32 holder, u32 argument) {
  WalkRing(g, holder, [&](u32 member) { g.CallVirtual(member, 18, argument); });
}
GUEST_FUNCTION(0x82091AD8, RingBroadcastSlot18);

void RingBroadcastSlot20(Guest& g, u32 holder) {
  WalkRing(g, holder, [&](u32 member) { g.CallVirtual(member, 20); });
}
GUEST_FUNCTION(0x82091B40, RingBroadcastSlot20);

}  // namespace corvale::guest::core
