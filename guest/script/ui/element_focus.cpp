// The focus on a widget's elements: the reaction to an element's flag change
// (the focus leaves an element that stops being usable and goes to one that
// becomes usable when nothing has it), event 48 to the elements that a focus
// move leaves behind, and the focus on the element the handler names as the
// default.
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

constexpr u32 kSuspendsReaction = 0x1 | 0x2 | 0x10;
constexpr u32 kDefinitionFlags = 52, kTakesFocusEvents = 0x8;
constexpr u32 kEventFocusLeft = 48;

bool Usable(u32 flags) { return (flags & element::kUsable) == element::kUsable; }

u32 ParentOf(Guest& g, u32 e) {
  return g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(e + element::kParent));
}

// `candidate` when it is a strict ancestor of `e`, else 0.
u32 AncestorOrNone(Guest& g, u32 candidate, u32 e) {
  if (e == 0) return 0;
  for (u32 p = ParentOf(g, e); p != 0; p = ParentOf(g, p)) {
    if (p == candidate) return candidate;
  }
  return 0;
}

}  // namespace

void WidgetOnElementFlagsChanged(Guest& g, u32 w, u32 e, u32 old_flags, u32 new_flags) {
  if (HasBits(g, w + widget::kFlags, kSuspendsReaction)) return;
  const bool was = Usable(old_flags), is = Usable(new_flags);
  if (was && !is) {
    if (g.Read<u32>(w + widget::kFocusedElement) != e) return;
    g.Call(routine::FocusHostSetSelected, w, 0u);
    g.Call(guest::script::routine::TryLevelsDescending, w, e);
  } else if (is && !was) {
    if (g.Read<u32>(w + widget::kFocusedElement) != 0) return;
    g.Call(routine::FocusHostSetSelected, w, g.Call(elements::routine::TrackedElementFindTopFlaggedAncestor, e));
  }
}
GUEST_FUNCTION(0x8221FC28, WidgetOnElementFlagsChanged);

u32 WidgetNotifyFocusLeave(Guest& g, u32 w, s32 index, u32 from, u32 to) {
  // A null element has no parent to climb to: the walk ends there.
  for (u32 cur = from; cur != 0;) {
    const u32 ancestor = AncestorOrNone(g, cur, to);
    if (cur == to) return to;
    if (cur != ancestor) {
      const u32 definition = g.Read<u32>(cur + element::kDefinition);
      if (definition != 0 && HasBits(g, definition + kDefinitionFlags, kTakesFocusEvents) &&
          (g.Call(guest::script::routine::HasIdExcept, w, cur, index) & 0xFF) == 0) {
        g.Call(routine::WidgetRaiseIndexedEvent, w, index, kEventFocusLeft, cur, u8{0});
      }
    }
    const u32 parent = ParentOf(g, cur);
    if (ancestor != 0 || parent == 0) return ancestor;
    cur = parent;
  }
  return from == to ? to : 0;
}
GUEST_FUNCTION(0x8221FDD8, WidgetNotifyFocusLeave);

u32 WidgetFocusDefaultElement(Guest& g, u32 w) {
  const u32 h = HandlerOf(g, w);
  if (h == 0) return 0;
  const u32 e = g.Call(guest::script::routine::IdTableFind, w, g.Read<u32>(h + handler::kDefaultFocusId));
  if (e == 0) return 0;
  if (Usable(g.Read<u32>(e + element::kFlags))) return g.Call(routine::FocusHostSetSelected, w, e);
  return g.Call(guest::script::routine::TryLevelsDescending, w, e);
}
GUEST_FUNCTION(0x82228E68, WidgetFocusDefaultElement);

}  // namespace corvale::guest::script::ui
