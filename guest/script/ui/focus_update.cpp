// Focus nodes switched active and inactive (with the latching form), node
// events raised to the parent or the node's own targets, and the focus
// host's activation event, update event and update.
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/ui/focus_events.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/unaddressed_focus_routines.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

namespace title = guest::core::title;

constexpr u32 kSlotEvent = 19, kSlotSetActive = 29;
constexpr u32 kSlotRefreshA = 27, kSlotRefreshB = 28;
constexpr u32 kModeKeepChildren = 0x01, kModeThroughTargets = 0x02;
constexpr u32 kEventActivated = 24, kEventDeactivated = 25, kEventUpdate = 22;
constexpr u32 kEventActivate = 14, kEventActivateB = 49;
constexpr u32 kHostUpdating = 0x01, kHostActive = 0x02;
// The latching node's value word and its latch.
constexpr u32 kLatchWord = 320, kLatchValue = 336, kLatched = 0x01;
// The layout object: its flags (0x08 runs the session's default update
// handler) and its entry word.
constexpr u32 kLayoutFlags = 352, kLayoutRunsDefault = 0x08, kLayoutEntry = 360;
constexpr u32 kSessionUpdateHandler = 184;

thread_local u32 set_active_depth = 0;

}  // namespace

void FocusNodeSetActive(Guest& g, u32 node, u32 on, u32 mode) {
  // Each child's slot 29 comes back here one level deeper; a node nested
  // deeper than the bound is left as it is.
  DepthScope depth(set_active_depth);
  if (!depth.ok()) {
    GUEST_LOG_ONCE(kWarning, "corvale: focus nodes nest deeper than {} levels; the activation goes no further down",
                   kMaxTreeDepth);
    return;
  }
  const u32 old = g.Read<u32>(node + element::kFlags);
  const bool active = (old & element::kActive) != 0;
  if ((on != 0) == active) return;
  if (on != 0 && (old & element::kUsable) != element::kUsable) return;
  const u32 now = on != 0 ? old | element::kActive : old & ~element::kActive;
  g.Write<u32>(node + element::kFlags, now);
  // As the element classes' own flag changes do: the node marked for its
  // update, its subtree and ancestors after it, and its screen queued.
  g.Call(elements::routine::PropagateFlagsToChildrenB, node);
  {
    FocusEventRecords r(g, node);
    const u32 key = r.Key(on != 0 ? kEventActivated : kEventDeactivated);
    if ((mode & kModeThroughTargets) == 0) {
      g.CallVirtual(node, kSlotEvent, key, r.args, r.params);
    } else {
      // The base event handler, past the node's own slot 19.
      g.Call(guest::script::routine::BaseClassAEvaluateKeyedFloat, node, key, r.args, r.params);
    }
  }
  if (const u32 owner = g.Read<u32>(node + element::kTableOwner); owner != 0) g.CallVirtual(owner, kSlotEvent, node, old, now);
  if ((mode & kModeKeepChildren) != 0) return;
  const bool closed = WalkRing(g, g.Read<u32>(node + element::kFirstChild), element::kNextChild, [&](u32 child) {
    g.CallVirtual(child, kSlotSetActive, on, 0u);
    return true;
  });
  if (!closed) {
    GUEST_LOG_ONCE(kWarning, "corvale: the child ring of focus node {:08X} does not close after {} steps; the walk stops",
                   node, kMaxWalkSteps);
  }
}

void LatchingFocusNodeSetActive(Guest& g, u32 node, u32 on, u32 mode) {
  FocusNodeSetActive(g, node, on, mode | kModeKeepChildren);
  ApplyActiveState(g, node, on != 0 ? g.Read<u32>(node + kLatchValue) : 0);
  RecordActiveState(g, node, on);
  g.Write<u32>(node + kLatchWord, g.Read<u32>(node + kLatchWord) | kLatched);
}

void RaiseNodeEvent(Guest& g, u32 node, u32 key) {
  const u32 parent = g.Call(guest::script::routine::Class8CCAB06DDynamicCast, g.Read<u32>(node + element::kParent));
  FocusEventRecords r(g, parent != 0 ? parent : node);
  if (parent != 0) {
    g.CallVirtual(parent, kSlotEvent, key, r.args, r.params);
  } else {
    g.Call(model::routine::ForEachTargetEntry, node, key, r.args, r.params);
  }
}
GUEST_FUNCTION(0x822207D0, RaiseNodeEvent);

void FocusHostOnActivateEvent(Guest& g, u32 host, u32 a, u32 b, u32 key) {
  RaiseDefaultEvent(g, host, a, b, key);
  if (!HasBits(g, host + widget::kFlags, kHostActive) || b != 0) return;
  FocusEventRecords r(g, host);
  const auto matches = [&](u32 code) {
    const u32 made = r.Key(code);
    return g.Read<u32>(made) == g.Read<u32>(key) && g.Read<u32>(made + 4) == g.Read<u32>(key + 4);
  };
  if (!matches(kEventActivate) && !matches(kEventActivateB)) return;
  // The pending entry that held the host's close has ended: the close's last
  // steps run (event 23, the bound record's update, the host out of its
  // ring, and the host queued for deletion).
  g.Call(routine::WidgetRaiseEvent23, host, r.args, r.params);
  g.Call(elements::routine::Class7ABC85D2Update, host);
  g.Call(routine::WidgetDetach, host);
  g.Call(guest::script::routine::LinkIntoParentRing, host);
}

void FocusHostRunUpdateEvent(Guest& g, u32 host, u32 args, u32 floats) {
  GuestFrame frame(g, 8);
  const u32 key = g.Call(guest::script::routine::AttachWorldPrimaryObject, frame.Locals(),
                         g.Read<u32>(title::kCurrentSession), kEventUpdate);
  // An unordered comparison counts as different: a NaN answer was handled.
  const float answer = g.Call(model::routine::ForEachTargetEntry, host, key, args, floats);
  EnterScalarFloatMode(g.ctx);
  const bool handled = answer != Neutral(g);
  const u32 root = host + widget::kRoot;
  g.CallVirtual(root, kSlotRefreshA);
  g.CallVirtual(root, kSlotRefreshB);
  if (const u32 list = g.Read<u32>(host + widget::kObserverA); list != 0) {
    g.Call(elements::routine::DispatchByKeyPair, list, key, args, floats);
  }
  const u32 layout = HandlerOf(g, host);
  if (!handled && layout != 0 && HasBits(g, layout + kLayoutFlags, kLayoutRunsDefault)) {
    g.Call(guest::script::routine::EvaluateFloatElement, g.Read<u32>(title::kCurrentSession) + kSessionUpdateHandler, args, floats);
  }
  if (g.Read<u32>(host + widget::kFocusedElement) == 0) g.Call(routine::WidgetFocusDefaultElement, host);
}

// The counterpart of the widget's close, step for step: the host attached to
// its parent `u`, its layout's entry queued on its pending chain, its box
// committed and its child hosts updated, its screen's focus given to it when
// it can take it, its update event, and its bound record's refresh with no
// time elapsed.
void FocusHostUpdate(Guest& g, u32 host, u32 holder, u32 u, u32 list, u32 args, u32 floats) {
  g.Write<u32>(host + widget::kScreen, holder);
  g.Write<u32>(host + widget::kFlags, (g.Read<u32>(host + widget::kFlags) & ~(kHostUpdating | kHostActive)) | kHostUpdating);
  if (list != 0) {
    // The count word before the data, read whole.
    const u32 data = g.Read<u32>(list);
    if (data != 0 && g.Read<s32>(data - 4) >= 1) g.Write<u32>(host + widget::kObserverA, list);
  }
  g.Call(routine::WidgetAttachToParent, host, u);
  if (const u32 layout = HandlerOf(g, host); layout != 0) {
    g.Call(guest::script::routine::QueueAndRunPending, host, g.Read<u32>(layout + kLayoutEntry), host, 0u, 0);
  }
  g.Call(guest::script::routine::HostElementPropagateUpdate, host);
  if ((g.Call(elements::routine::TargetNodeCanSettle, host) & 0xFF) != 0 && holder != 0) g.Call(routine::WidgetScreenSetFocus, holder, host);
  if (HasBits(g, host + widget::kFlags, kHostActive)) FocusHostRunUpdateEvent(g, host, args, floats);
  {
    DefaultFloatRecord r(g);
    g.Call(elements::routine::Class7ABC85D2Refresh, host, 0u, r.params);
  }
  g.Call(elements::routine::RefreshIfFlagged, host);
  g.Write<u32>(host + widget::kFlags, g.Read<u32>(host + widget::kFlags) & ~kHostUpdating);
}

}  // namespace corvale::guest::script::ui
