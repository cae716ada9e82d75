// A focus host's selection: selecting one of its elements with the detach
// and attach notices, moving the selection along the elements' direction
// links, entering the chain of elements down to a newly focused one, and
// applying a pad user's pending focus change with the user's pad events.
#include <cstddef>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/input/controller.h"
#include "guest/input/update.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

namespace title = guest::core::title;

constexpr u32 kSelecting = 0x10;
constexpr u32 kSlotSetActive = 29;
// The handler record: its flags (0x08 the element takes focus events) and
// the ids of its neighbours by direction.
constexpr u32 kHandlerFlags = 52, kTakesFocusEvents = 0x08, kNeighbourIds = 80;
constexpr u32 kHeldActivation = 0x80;
constexpr u32 kEventEnter = 47;
// The longest walk of unselectable neighbours before a direction gives up.
constexpr u32 kMaxNeighbourSteps = 1000;
constexpr s32 kUsers = 4;
// A pad user's two event records in its pad state block, and the shared
// user's four (the pointer device's buttons).
constexpr u32 kPadEventsA = 768, kPadEventsB = 792, kPadEventSize = 24;

bool Selectable(Guest& g, u32 node) {
  return (g.Read<u32>(node + element::kFlags) & element::kUsable) == element::kUsable;
}

u32 ParentOf(Guest& g, u32 node) {
  return g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(node + element::kParent));
}

void PostEvent(Guest& g, u32 host, s32 user, u32 code, u32 node, u8 flag) {
  g.Call(routine::WidgetRaiseIndexedEvent, host, user, code, node, flag);
}

}  // namespace

u32 FocusNeighbour(Guest& g, u32 node, u32 direction) {
  const u32 handler = g.Read<u32>(node + element::kDefinition);
  const u32 owner = g.Read<u32>(node + element::kTableOwner);
  if (handler == 0 || owner == 0) return 0;
  return g.Call(guest::script::routine::IdTableFind, owner, g.Read<u32>(handler + kNeighbourIds + 4 * direction));
}

u32 FocusHostSetSelected(Guest& g, u32 host, u32 node) {
  const u32 old = g.Read<u32>(host + widget::kFocusedElement);
  if (node == old) return 1;
  if (node != 0 && !Selectable(g, node)) return 0;
  const bool was_selecting = HasBits(g, host + widget::kFlags, kSelecting);
  g.Write<u32>(host + widget::kFlags, g.Read<u32>(host + widget::kFlags) | kSelecting);
  if (old != 0) {
    g.Write<u32>(host + widget::kFocusedElement, 0);
    g.CallVirtual(old, kSlotSetActive, 0u, 0u);
  }
  // A detach handler that selected another element has the last word.
  if (g.Read<u32>(host + widget::kFocusedElement) == 0) {
    g.Write<u32>(host + widget::kFocusedElement, node);
    if (node != 0) g.CallVirtual(node, kSlotSetActive, 1u, 0u);
    g.Call(routine::WidgetRaiseCurrentItemChanged, host, node, old);
  }
  const u32 flags = g.Read<u32>(host + widget::kFlags);
  g.Write<u32>(host + widget::kFlags, was_selecting ? flags | kSelecting : flags & ~kSelecting);
  return 1;
}
GUEST_FUNCTION(0x8221FB18, FocusHostSetSelected);

bool FocusHostMoveSelection(Guest& g, u32 host, u32 direction, u32 from) {
  const u32 start = from != 0 ? from : g.Read<u32>(host + widget::kFocusedElement);
  // The default selection takes no direction.
  if (start == 0) return g.Call(routine::WidgetFocusDefaultElement, host) != 0;
  const u32 first = FocusNeighbour(g, start, direction);
  if (first == 0) return false;
  u32 found = first;
  for (u32 steps = 0; !Selectable(g, found); ++steps) {
    if (steps == kMaxNeighbourSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: the neighbours of element {:08X} form no cycle within {} steps; the selection stays",
                     start, kMaxNeighbourSteps);
      return false;
    }
    const u32 next = FocusNeighbour(g, found, direction);
    if (next == 0 || next == start || next == first) return false;
    found = next;
  }
  return found != start && g.Call(routine::FocusHostSetSelected, host, found) != 0;
}

void FocusHostEnterChain(Guest& g, u32 host, s32 user, u32 node, u32 stop) {
  // The chain from `node` up to just below `stop` (or the top), entered
  // outermost first.
  std::vector<u32> chain;
  for (u32 at = node;;) {
    chain.push_back(at);
    const u32 parent = ParentOf(g, at);
    if (parent == 0 || parent == stop) break;
    if (chain.size() == kMaxTreeDepth) {
      GUEST_LOG_ONCE(kWarning, "corvale: the parent chain of element {:08X} is deeper than {} levels; its outer levels are "
                     "not entered", node, kMaxTreeDepth);
      break;
    }
    at = parent;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const u32 at = *it;
    if (at == stop) continue;
    const u32 handler = g.Read<u32>(at + element::kDefinition);
    if (handler == 0 || !HasBits(g, handler + kHandlerFlags, kTakesFocusEvents)) continue;
    if ((g.Call(guest::script::routine::HasIdExcept, host, at, user) & 0xFF) != 0) continue;
    PostEvent(g, host, user, kEventEnter, at, 0);
  }
}

u32 FocusHostApplyFocusChange(Guest& g, u32 host, s32 user) {
  // Only the shared record and those of users 0..3 exist.
  if (user < -1 || user >= kUsers) return 0;
  auto& r = g.At<FocusRecord>(widget::FocusRecordAt(host, user));
  if (r.requested == 0 && r.current == 0 && r.previous == 0) return 0;
  if (r.requested == r.current) {
    r.requested = 0;
  } else {
    u32 common = 0;
    if (const u32 current = r.current; current != 0) {
      common = g.Call(routine::WidgetNotifyFocusLeave, host, user, current, u32{r.requested});
      r.current = 0;
    }
    if (const u32 requested = r.requested; requested != 0) {
      FocusHostEnterChain(g, host, user, requested, common);
      r.current = requested;
      r.requested = 0;
    }
  }
  // The user's event records: its pad's two, or the shared user's four.
  u32 events[4] = {};
  if (user >= 0) {
    const u32 pad = title::kControllerStates + guest::input::kPadStateBlockSize * static_cast<u32>(user);
    events[0] = pad + kPadEventsA;
    events[1] = pad + kPadEventsB;
  } else {
    for (u32 i = 0; i < 4; ++i) events[i] = title::kGlobalStateRecord + offsetof(guest::input::PointerState, buttons) + kPadEventSize * i;
  }
  auto byte = [&](u32 record, u32 at) { return record != 0 && g.Read<u8>(record + at) != 0; };
  auto held = [&](u32 node) { return node != 0 && HasBits(g, node + element::kFlags, kHeldActivation); };
  u32 result = 0;
  if (byte(events[0], 5)) {
    r.previous = u32{r.current};
    if (user >= 0 && held(r.current)) result = 1;
    if (const u32 current = r.current; current != 0) {
      g.Call(routine::FocusHostSetSelected, host, g.Call(elements::routine::TrackedElementFindTopFlaggedAncestor, current));
    }
  } else if (byte(events[0], 6)) {
    if (user < 0 && held(r.previous)) result = 1;
    r.previous = 0;
  }
  // The events go to the element that is current now (0 too: then to the
  // host's own bindings).
  const u32 current = r.current;
  struct Post {
    u32 record, at, code;
  };
  const Post posts[] = {{0, 4, 41}, {0, 5, 31}, {0, 6, 32}, {0, 7, 33}, {1, 4, 42}, {1, 5, 34}, {1, 6, 35},
                        {1, 7, 36}, {2, 4, 43}, {2, 5, 37}, {2, 6, 38}, {2, 7, 39}, {3, 5, 40}};
  for (const Post& p : posts) {
    if (byte(events[p.record], p.at)) PostEvent(g, host, user, p.code, current, 1);
  }
  return result;
}
GUEST_FUNCTION(0x8221FED0, FocusHostApplyFocusChange);

}  // namespace corvale::guest::script::ui
