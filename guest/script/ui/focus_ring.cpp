// The screen's focus ring: the focused widget at its head and behind it the
// widgets that had the focus before, most recent first. Giving a widget the
// focus raises focus lost on the old one and focus gained on the new one;
// removing the focused widget hands the focus back to the one before it.
#include "guest/core/ring.h"
#include "guest/script/elements/routines.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {
using FocusLinks = guest::core::OffsetLinks<widget::kNextFocus, widget::kPrevFocus>;
}  // namespace

void WidgetScreenSetFocus(Guest& g, u32 screen, u32 w) {
  if ((g.Call(elements::routine::TargetNodeCanSettle, w) & 0xFF) == 0) return;
  const u32 head = screen + screen::kFocus;
  const u32 old = g.Read<u32>(head);
  if (old == w) return;
  if (old != 0) {
    g.Call(routine::WidgetRaiseFocusLost, old);
    // A focus-lost handler that moved the focus has the last word.
    if (g.Read<u32>(head) != old) return;
  }
  guest::core::RingUnlink(g, head, w, FocusLinks{});
  guest::core::RingInsertTail(g, head, w, FocusLinks{});
  g.Write<u32>(head, w);
  g.Call(routine::WidgetBringToFront, w);
  g.Call(routine::WidgetRaiseFocusGained, w);
}
GUEST_FUNCTION(0x8221EFD0, WidgetScreenSetFocus);

void WidgetScreenRemoveFromFocusRing(Guest& g, u32 screen, u32 w) {
  const u32 head = screen + screen::kFocus;
  const u32 old = g.Read<u32>(head);
  guest::core::RingUnlink(g, head, w, FocusLinks{});
  if (w != old) return;
  const u32 next = g.Read<u32>(head);
  g.Call(routine::WidgetRaiseFocusLost, w);
  if (next != 0 && g.Read<u32>(head) == next) g.Call(routine::WidgetRaiseFocusGained, next);
}
GUEST_FUNCTION(0x8221F0D0, WidgetScreenRemoveFromFocusRing);

}  // namespace corvale::guest::script::ui
