// The widget tree: attaching a widget at the end of its parent's (or its
// screen's) sibling ring, detaching it, bringing it and its ancestors to the
// end of their rings, and reading a widget subtree from a bit stream; with
// the two counters of attached widgets and the messages queued to the screen.
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/title_data.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

using SiblingLinks = guest::core::OffsetLinks<widget::kNextSibling, widget::kPrevSibling>;

constexpr u32 kMessageShown = 1, kMessageRemoved = 2, kMessageHasChild = 3;
constexpr u32 kScreenKeepsFlag8 = 0x80000000;
constexpr u32 kWidgetFlag8 = 0x8;
constexpr u32 kHandlerCountsGlobally = 0x400;

void Queue(Guest& g, u32 screen, u32 code, u32 first, u32 second) {
  GuestFrame frame(g, 16);
  const u32 message = frame.Locals();
  g.Write<u32>(message, code);
  g.Write<u32>(message + 4, first);
  g.Write<u32>(message + 8, second);
  g.Call(routine::WidgetScreenQueueMessage, screen, message);
}

// The head word of the ring that holds `w`: its parent's children, else its
// screen's top-level widgets (0 when it has neither).
u32 RingHeadOf(Guest& g, u32 w) {
  if (const u32 parent = g.Read<u32>(w + widget::kParent); parent != 0) return parent + widget::kFirstChild;
  const u32 screen = g.Read<u32>(w + widget::kScreen);
  return screen != 0 ? screen + screen::kTopLevel : 0;
}

bool CountsOnScreen(Guest& g, u32 h) { return h != 0 && g.Call(guest::script::routine::SlotFlagTest, h) != 0; }
bool CountsGlobally(Guest& g, u32 h) { return h != 0 && HasBits(g, h + handler::kFlags, kHandlerCountsGlobally); }

void AddToGlobalCount(Guest& g, s32 step) {
  const u32 at = guest::script::title::kFrontElementGate;
  g.Write<u32>(at, g.Read<u32>(at) + static_cast<u32>(step));
}

// One level of the subtree read; false once the stream nests past the depth
// bound, which ends the whole read (the bits that follow belong to a subtree
// that was not read).
bool ReadSubtree(Guest& g, u32 stream, u32 screen, u32 parent, u32 depth) {
  if (depth > kMaxTreeDepth) {
    GUEST_LOG_ONCE(kWarning, "corvale: a widget tree in a bit stream nests deeper than {} levels; the read stops",
                   kMaxTreeDepth);
    return false;
  }
  GuestFrame frame(g, 16);
  const u32 templ_at = frame.Locals(), pair = templ_at + 8;
  g.Call(guest::core::routine::BitStreamReadObjectRef, templ_at, Ptr<guest::core::BitStream>(stream));
  g.Write<u32>(pair + 4, 0);
  g.Call(guest::core::routine::ReadBitU32, pair, stream);
  u32 w = g.Call(guest::core::routine::LookupObjectById, pair);
  if (w == 0) {
    // A template handle that names nothing creates nothing.
    const u32 index = g.Read<u32>(templ_at) & guest::core::kHandleIndexMask;
    const u32 templ = g.Read<u32>(templ_at) == 0 || index >= guest::core::kHandleSlots
                          ? 0
                          : g.Read<u32>(guest::core::title::kHandleTable + 4 * index);
    if (templ != 0) w = g.Call(guest::script::routine::InstantiateKeyedTemplate, templ, pair);
    if (w != 0) {
      g.Write<u32>(w + widget::kScreen, screen);
      g.Call(routine::WidgetAttachToParent, w, parent);
    }
  }
  while (TakeBit(g, stream) != 0) {
    if (!ReadSubtree(g, stream, screen, w, depth + 1)) return false;
  }
  return true;
}

}  // namespace

void WidgetAttachToParent(Guest& g, u32 w, u32 parent) {
  const u32 h = HandlerOf(g, w);
  const u32 screen = g.Read<u32>(w + widget::kScreen);
  if (parent != 0) {
    guest::core::RingInsertTail(g, parent + widget::kFirstChild, w, SiblingLinks{});
    g.Write<u32>(w + widget::kParent, parent);
  } else if (screen != 0) {
    guest::core::RingInsertTail(g, screen + screen::kTopLevel, w, SiblingLinks{});
  }
  if (const u32 p = g.Read<u32>(w + widget::kParent); p != 0) g.Write<u32>(w + widget::kInherited, g.Read<u32>(p + widget::kInherited));
  if (screen != 0) {
    if (!HasBits(g, screen + screen::kFlags, kScreenKeepsFlag8)) g.Write<u32>(w + widget::kFlags, g.Read<u32>(w + widget::kFlags) | kWidgetFlag8);
    if (CountsOnScreen(g, h)) g.Write<u32>(screen + screen::kCounted, g.Read<u32>(screen + screen::kCounted) + 1);
  }
  if (CountsGlobally(g, h)) AddToGlobalCount(g, 1);
  if (screen == 0) return;
  if (parent != 0 && g.Call(elements::routine::HasFlaggedActiveChild, parent) != 0) Queue(g, screen, kMessageHasChild, parent, 0);
  Queue(g, screen, kMessageShown, w, g.Read<u32>(w + widget::kParent));
}
GUEST_FUNCTION(0x8220AAE0, WidgetAttachToParent);

void WidgetDetach(Guest& g, u32 w) {
  if (g.Read<u32>(w + widget::kPrevSibling) == 0 && g.Read<u32>(w + widget::kNextSibling) == 0) return;
  const u32 h = HandlerOf(g, w);
  if (CountsGlobally(g, h)) AddToGlobalCount(g, -1);
  const u32 screen = g.Read<u32>(w + widget::kScreen);
  if (screen != 0 && CountsOnScreen(g, h)) g.Write<u32>(screen + screen::kCounted, g.Read<u32>(screen + screen::kCounted) - 1);
  const u32 parent = g.Read<u32>(w + widget::kParent);
  if (parent != 0) {
    guest::core::RingUnlink(g, parent + widget::kFirstChild, w, SiblingLinks{});
    g.Write<u32>(w + widget::kParent, 0);
  } else if (screen != 0) {
    guest::core::RingUnlink(g, screen + screen::kTopLevel, w, SiblingLinks{});
  }
  if (screen != 0 && parent != 0 && g.Call(elements::routine::HasFlaggedActiveChild, parent) == 0)
    Queue(g, screen, kMessageRemoved, parent, 0);
}
GUEST_FUNCTION(0x8220ACD8, WidgetDetach);

void WidgetBringToFront(Guest& g, u32 w) {
  const u32 parent = g.Read<u32>(w + widget::kParent);
  const u32 screen = g.Read<u32>(w + widget::kScreen);
  if (parent != 0) g.Call(routine::WidgetBringToFront, parent);
  else if (screen == 0) return;
  const u32 head = RingHeadOf(g, w);
  const u32 first = g.Read<u32>(head);
  if (first == 0 || g.Read<u32>(first + widget::kPrevSibling) == w) return;
  guest::core::RingUnlink(g, head, w, SiblingLinks{});
  guest::core::RingInsertTail(g, head, w, SiblingLinks{});
  if (screen != 0) Queue(g, screen, kMessageShown, w, g.Read<u32>(w + widget::kPrevSibling));
}
GUEST_FUNCTION(0x8220A790, WidgetBringToFront);

void WidgetReadTree(Guest& g, u32 stream, u32 screen, u32 parent) { ReadSubtree(g, stream, screen, parent, 1); }
GUEST_FUNCTION(0x8220B640, WidgetReadTree);

}  // namespace corvale::guest::script::ui
