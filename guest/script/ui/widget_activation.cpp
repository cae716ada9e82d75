// A widget's slot activation poll (the shared slot, then its own pad or every
// pad that is present) and its close: marked closed once, the focus dropped,
// the handler's close entry queued, out of the screen's focus ring, and -
// unless a pending entry still names it - event 23, the update, the detach
// and the post-close update.
#include <cstddef>

#include "guest/core/title_data.h"
#include "guest/input/update.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

namespace title = guest::core::title;

constexpr u32 kNoSlotActivation = 0x100;
constexpr u32 kScreenActivates = 0x40000000;
constexpr u32 kPads = 4, kPadRecordSize = guest::input::kPadStateBlockSize, kPadPresentA = 2068, kPadPresentB = 2081;
constexpr u32 kClosed = 0x2, kClosing = 0x1 | 0x2;
constexpr u32 kEntryNext = 28, kEntryWord = 12, kEntryWidget = 20;
constexpr s32 kCloseEntryEvent = 6;

bool PadPresent(Guest& g, u32 pad) {
  const u32 record = title::kControllerStates + kPadRecordSize * pad;
  return g.Read<u8>(record + kPadPresentA) != 0 && g.Read<u8>(record + kPadPresentB) != 0;
}

bool Activate(Guest& g, u32 w, s32 slot) { return (g.Call(routine::FocusHostApplyFocusChange, w, slot) & 0xFF) != 0; }

// True when a pending entry of the widget's queue names the widget with a
// zero word +12: the close waits for it.
bool PendingEntryHoldsClose(Guest& g, u32 w) {
  bool held = false;
  const bool closed = WalkRing(g, g.Read<u32>(w + widget::kPendingRing), kEntryNext, [&](u32 entry) {
    held = g.Read<u32>(entry + kEntryWidget) == w && g.Read<u32>(entry + kEntryWord) == 0;
    return !held;
  });
  if (!closed) {
    GUEST_LOG_ONCE(kWarning, "corvale: the pending entry ring of widget {:08X} does not close after {} steps; the walk stops",
                   w, kMaxWalkSteps);
  }
  return held;
}

}  // namespace

u32 WidgetPollSlotActivation(Guest& g, u32 w) {
  if (const u32 h = HandlerOf(g, w); h != 0 && HasBits(g, h + handler::kFlags, kNoSlotActivation)) return 0;
  if (const u32 screen = g.Read<u32>(w + widget::kScreen); screen != 0 && !HasBits(g, screen + screen::kFlags, kScreenActivates))
    return 0;
  bool handled = false;
  if (g.Read<u8>(title::kGlobalStateRecord + offsetof(guest::input::AuxiliaryTable, connected)) != 0) handled = Activate(g, w, -1);
  const s32 pad = g.Call(guest::script::routine::GetPadIndexOrOwner, w, u8{1});
  if (pad >= 0) {
    // Only four pad records exist: an index past them names no pad.
    if (static_cast<u32>(pad) < kPads && PadPresent(g, static_cast<u32>(pad)) && Activate(g, w, pad)) return 1;
    return handled ? 1 : 0;
  }
  for (u32 k = 0; k < kPads; ++k) {
    if (PadPresent(g, k) && Activate(g, w, static_cast<s32>(k))) handled = true;
  }
  return handled ? 1 : 0;
}
GUEST_FUNCTION(0x82229198, WidgetPollSlotActivation);

void WidgetClose(Guest& g, u32 w, u32 array_member, u32 first, u32 second) {
  const u32 flags = g.Read<u32>(w + widget::kFlags);
  if ((flags & kClosed) != 0) return;
  g.Write<u32>(w + widget::kFlags, (flags & ~kClosing) | kClosed);
  if (array_member != 0) {
    const u32 elements = g.Read<u32>(array_member);
    if (elements != 0 && g.Read<s32>(elements - 4) > 0) g.Write<u32>(w + widget::kObserverB, array_member);
  }
  g.Call(routine::FocusHostSetSelected, w, 0u);
  if (const u32 h = HandlerOf(g, w); h != 0) {
    const u32 target = g.Read<u32>(h + handler::kCloseTarget);
    if (guest::core::ResolveHandle(g, target) != 0)
      g.Call(guest::script::routine::QueueAndRunPending, w, target, w, 0u, kCloseEntryEvent);
  }
  if (const u32 screen = g.Read<u32>(w + widget::kScreen); screen != 0)
    g.Call(routine::WidgetScreenRemoveFromFocusRing, screen, w);
  if (g.Read<u32>(title::kScriptRunMode) == 1 && PendingEntryHoldsClose(g, w)) return;
  g.Call(routine::WidgetRaiseEvent23, w, first, second);
  g.Call(elements::routine::Class7ABC85D2Update, w);
  g.Call(routine::WidgetDetach, w);
  g.Call(guest::script::routine::LinkIntoParentRing, w);
}
GUEST_FUNCTION(0x822295D8, WidgetClose);

}  // namespace corvale::guest::script::ui
