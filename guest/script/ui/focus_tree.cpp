// The per-frame update of a focus host tree: for each host the pending
// activation event, the input step of a host that takes input (focus
// changes, the primary and secondary actions, the selection step in the
// direction read from the pads), its tick totals and event entries, the
// placement of its root element at its screen's matrix, and then each of its
// child hosts.
#include <cstddef>

#include "guest/core/title_data.h"
#include "guest/input/update.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/bound_records.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/model/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/ui/focus_events.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

namespace title = guest::core::title;

constexpr u32 kActivationPending = 0x01;  // +88
constexpr u32 kTreeUpdating = 0x04, kSkipSelectionStep = 0x08;
constexpr u32 kHoldsSelection = 0x40;
constexpr u32 kMatrixApplies = 0x40000000;
constexpr u32 kEventActivation = 12, kEventInput = 27;
constexpr u32 kSlotUpdate = 22, kSlotPlace = 24;
constexpr u32 kMaxNeighbourSteps = 1000;
// The pad inputs: byte +5 (pressed) of a pad user's two event records, or
// the pads' summed controls 30 and 31.
constexpr u32 kPads = 4, kPrimaryRecord = 768, kSecondaryRecord = 792, kPressed = 5;
constexpr s32 kSummedPrimary = 30, kSummedSecondary = 31;
// The keys (byte +5 of their 24-byte records in the keyboard table) that
// raise the actions.
constexpr u32 kPrimaryKeyA = 24 * 61 + kPressed, kPrimaryKeyB = 24 * 94 + kPressed, kSecondaryKey = 24 * 1 + kPressed;

thread_local u32 current_updating_host = 0;
thread_local u32 tree_depth = 0;

bool Selectable(Guest& g, u32 node) {
  return (g.Read<u32>(node + element::kFlags) & element::kUsable) == element::kUsable;
}

float PadInput(Guest& g, u32 host, u32 record, s32 summed) {
  const s32 user = g.Call(guest::script::routine::GetPadIndexOrOwner, host, u8{1});
  // Only four pad state blocks exist: a user past them has no pad.
  if (user >= 0 && static_cast<u32>(user) < kPads) {
    const u32 block = title::kControllerStates + guest::input::kPadStateBlockSize * static_cast<u32>(user);
    EnterScalarFloatMode(g.ctx);
    return static_cast<float>(g.Read<u8>(block + record + kPressed));
  }
  return g.Call(guest::script::routine::SumPadInputValue, 0u, summed);
}

bool KeyPressed(Guest& g, u32 at) { return g.Read<u8>(title::kControlOptionsA + at) != 0; }

// The selection step in direction `d` from the selected element `s`.
void StepSelection(Guest& g, u32 host, u32 s, u32 d) {
  const auto select = [&](u32 x) {
    if (x != 0 && x != s) g.Call(routine::FocusHostSetSelected, host, x);
  };
  const u32 first = FocusNeighbour(g, s, d);
  u32 c = first;
  for (u32 steps = 0; c != 0; ++steps) {
    if (steps == kMaxNeighbourSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: the neighbours of element {:08X} form no cycle within {} steps; the selection stays",
                     s, kMaxNeighbourSteps);
      return;
    }
    if (Selectable(g, c)) return select(c);
    const u32 next = FocusNeighbour(g, c, d);
    if (next == s) return;
    if (next == first) return select(first);
    c = next;
  }
}

void InputStep(Guest& g, u32 host, u32 ticks) {
  {
    FocusEventRecords r(g, host);
    g.Call(model::routine::ForEachTargetEntry, host, r.Key(kEventInput), r.args, r.params);
  }
  const bool changed = g.Call(routine::WidgetPollSlotActivation, host) != 0;
  const u32 s = g.Read<u32>(host + widget::kFocusedElement);
  if (s != 0) {
    DefaultFloatRecord r(g);
    g.CallVirtual(s, kSlotUpdate, ticks, r.params, 0u);
  }
  // An unordered comparison counts as different.
  EnterScalarFloatMode(g.ctx);
  const float k = Neutral(g);
  if (changed || PadInput(g, host, kPrimaryRecord, kSummedPrimary) != k || KeyPressed(g, kPrimaryKeyA) ||
      KeyPressed(g, kPrimaryKeyB)) {
    g.Call(routine::WidgetRaiseEvent20, host);
  }
  if (PadInput(g, host, kSecondaryRecord, kSummedSecondary) != k || KeyPressed(g, kSecondaryKey)) {
    g.Call(routine::WidgetRaiseEvent21, host);
  }
  if (g.Read<u32>(host + widget::kFocusedElement) == s && (s == 0 || !HasBits(g, s + element::kFlags, kHoldsSelection))) {
    const s32 d = g.Call(elements::routine::ReadFourWayInput, host);
    if (d >= 0) {
      if (s == 0) {
        g.Call(routine::WidgetFocusDefaultElement, host);
      } else {
        StepSelection(g, host, s, static_cast<u32>(d));
      }
    }
  }
  auto& h = g.At<FocusHost>(host);
  h.input_ticks = h.input_ticks + ticks;
}

// The root element placed at the screen's matrix, when the screen applies
// one. The screen is tested first: the matrix it would be placed with has no
// effect of its own, and the offset needs the screen's layout cursor.
void Place(Guest& g, u32 host) {
  const u32 screen = g.Read<u32>(host + widget::kScreen);
  if (screen == 0 || !HasBits(g, screen + screen::kFlags, kMatrixApplies)) return;
  // The host's layout slot from its committed box (+544, +560) and the
  // screen's committed-box cursor, which the screen's world matrix update
  // resets before its hosts update: the offset routine's argument 1 takes
  // those; its 0 would take the live box and a cursor nothing resets, which
  // drifts from frame to frame.
  const float v = g.Call(guest::script::routine::HostElementTakeLayoutSlot, host, u8{1});
  EnterScalarFloatMode(g.ctx);
  const float k = Neutral(g);
  GuestFrame frame(g, 128);
  const u32 m = frame.Locals(), out = m + 64;
  if (v == k) {
    g.Call(guest::render::routine::GetVmxConstants, m);
  } else {
    g.Call(guest::math::routine::GetStaticIdentityRows, m);
    g.Write<float>(m + 48, k);
    g.Write<float>(m + 52, v);
    g.Write<float>(m + 56, k);
    // The fourth lane is left as the stack holds it: the affine product
    // below takes no part of column 3.
  }
  g.Call(guest::math::routine::Mat44MultiplyAffine, out, m, screen + screen::kMatrix);
  g.CallVirtual(host + widget::kRoot, kSlotPlace, out, g.Read<float>(title::kFloatOne));
}

// The front-element test. While its own body is bound, a host that is not
// its manager's front one is turned down here, as that body would.
bool TakesInput(Guest& g, u32 host) {
  if (g.RunsLinkedBody(elements::routine::IsFrontElementReady) && elements::IsNotFrontElement(g, host)) return false;
  return g.Call(elements::routine::IsFrontElementReady, host) != 0;
}

}  // namespace

u32 CurrentUpdatingHost() { return current_updating_host; }

void FocusHostUpdateTree(Guest& g, u32 host, u32 ticks) {
  // Each child comes back here one level deeper; a host nested deeper than
  // the bound is not updated.
  DepthScope depth(tree_depth);
  if (!depth.ok()) {
    GUEST_LOG_ONCE(kWarning, "corvale: focus hosts nest deeper than {} levels; the deeper ones are not updated",
                   kMaxTreeDepth);
    return;
  }
  auto& h = g.At<FocusHost>(host);
  h.flags = h.flags | kTreeUpdating;
  const u32 saved = current_updating_host;
  current_updating_host = host;
  // The children as they are now: those added during the update wait for the
  // next frame.
  u32 children[kMaxUpdatedChildren];
  u32 count = 0;
  bool cut = false;
  const bool closed = WalkRing(g, h.first_child, widget::kNextSibling, [&](u32 child) {
    if (count == kMaxUpdatedChildren) {
      cut = true;
      return false;
    }
    children[count++] = child;
    return true;
  });
  if (cut) {
    GUEST_LOG_ONCE(kWarning, "corvale: focus host {:08X} has more than {} child hosts; the rest are not updated", host,
                   kMaxUpdatedChildren);
  } else if (!closed) {
    GUEST_LOG_ONCE(kWarning, "corvale: the child ring of focus host {:08X} does not close; the walk stops", host);
  }
  auto& base = g.At<WidgetBase>(host);
  if ((base.flags & kActivationPending) != 0) {
    FocusEventRecords r(g, host);
    g.Call(model::routine::ForEachTargetEntry, host, r.Key(kEventActivation), r.args, r.params);
    base.flags = base.flags & ~kActivationPending;
  }
  if ((h.flags & kSkipSelectionStep) != 0) {
    h.flags = h.flags & ~kSkipSelectionStep;
  } else if (!TakesInput(g, host)) {
    g.Call(routine::WidgetPollSlotActivation, host);
  } else {
    InputStep(g, host, ticks);
  }
  {
    DefaultFloatRecord r(g);
    g.Call(elements::routine::Class7ABC85D2Refresh, host, ticks, r.params);
  }
  g.Call(guest::script::routine::RunPendingPass, host + offsetof(FocusHost, entry_word), static_cast<s32>(ticks));
  h.ticks_total = h.ticks_total + ticks;
  // While the flagged refresh's own body is bound, it is called only when it
  // has work.
  if (!g.RunsLinkedBody(elements::routine::RefreshIfFlagged) || elements::BoundRootBoxDirty(g, host))
    g.Call(elements::routine::RefreshIfFlagged, host);
  Place(g, host);
  // Every child of the snapshot, also one that left the ring or went into
  // another host's during this update.
  for (u32 i = 0; i < count; ++i) g.Call(guest::script::routine::FocusHostUpdateTree, children[i], ticks);
  h.flags = h.flags & ~kTreeUpdating;
  current_updating_host = saved;
}
GUEST_FUNCTION(0x82233748, FocusHostUpdateTree);

}  // namespace corvale::guest::script::ui
