// The focus host's construction, destruction and copy: the registered base
// Class7ABC85D2 (constructor, deleting destructor) and the widget level
// (destructor body, which takes the host out of its screen's three rings, and
// the assignment).
#include "guest/script/ui/focus_host.h"

#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/script/classes/class_bodies.h"
#include "guest/script/classes/routines.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

namespace cls = ::corvale::guest::classes;

using FocusRing = guest::core::OffsetLinks<offsetof(FocusHost, next_focus), offsetof(FocusHost, prev_focus)>;
using ParentRing = guest::core::OffsetLinks<offsetof(FocusHost, next_in_parent), offsetof(FocusHost, prev_in_parent)>;
using ThirdRing = guest::core::OffsetLinks<offsetof(FocusHost, next_in_third), offsetof(FocusHost, prev_in_third)>;

// A ring is left alone unless both of the host's links in it are set.
template <class Links>
void LeaveRing(Guest& g, u32 head, u32 host) {
  guest::core::RingUnlink(g, head, host, Links{});
}

// The widget level of the copy: the words +464..+528 (links and screen as
// they are), the two vectors, the byte +576, the selection and the two lists,
// and the five focus records.
constexpr cls::CopyStep kFocusHostLevel[] = {
    cls::CopyWords(offsetof(FocusHost, flags), 17),     cls::CopyVector(offsetof(FocusHost, offset_vector)),
    cls::CopyVector(offsetof(FocusHost, second_vector)), cls::CopyByte(offsetof(FocusHost, byte576)),
    cls::CopyWords(offsetof(FocusHost, selected), 4),   cls::CopyWords(offsetof(FocusHost, shared), 25)};

void CopyFocusHost(Guest& g, u32 dst, u32 src) {
  g.Call(classes::routine::Class7ABC85D2CopyFrom, dst, src);
  cls::RunCopySteps(g, kFocusHostLevel, dst, src);
}

constexpr cls::CopyRow kFocusHostCopy{.cast = AddressOf(guest::script::routine::Class4FFA0C5BDynamicCast),
                                      .steps = {cls::CopyHost(CopyFocusHost)}};

}  // namespace

u32 Class7ABC85D2Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
  g.Write<u32>(object, guest::script::title::kClass7ABC85D2Vtable);
  auto& w = g.At<WidgetBase>(object);
  w.flags = 0;
  w.handler = 0;
  w.pointer_array = 0;
  g.Call(model::routine::TrackedElementBConstruct, object + offsetof(WidgetBase, root), object);
  w.float_lists = 0;
  w.raw_list_a = 0;
  w.raw_list_b = 0;
  w.start_element = 0;
  w.byte448 = 0;
  w.byte449 = 0;
  w.word452 = 0;
  w.word456 = 0;
  w.word460 = 0;
  return object;
}
GUEST_FUNCTION(0x82234930, Class7ABC85D2Construct);

u32 Class7ABC85D2DeletingDestructor(Guest& g, u32 object, u32 flags) {
  return DeleteThroughHostBody<classes::Class7ABC85D2Destroy>(g, object, flags);
}

// The host leaves its parent's (or its screen's) ring first; the screen's
// queued messages that name it are blanked; its pending entries are freed.
void FocusHostDestroy(Guest& g, u32 host) {
  g.Write<u32>(host, guest::script::title::kClass4FFA0C5BVtable);
  g.Call(routine::WidgetDetach, host);
  if (const u32 screen = g.Read<u32>(host + widget::kScreen); screen != 0) {
    LeaveRing<FocusRing>(g, screen + screen::kFocus, host);
    LeaveRing<ThirdRing>(g, screen + screen::kThirdRing, host);
    g.Call(routine::WidgetScreenRemoveMessagesFor, screen, host);
    LeaveRing<ParentRing>(g, screen + screen::kOwned, host);
  }
  g.Call(guest::script::routine::ClearPendingChain, host + offsetof(FocusHost, entry_word));
  classes::Class7ABC85D2Destroy(g, host);
}

u32 FocusHostDeletingDestructor(Guest& g, u32 host, u32 flags) { return DeleteThroughHostBody<FocusHostDestroy>(g, host, flags); }

// The vectors +544 and +560 are the committed copy of the root element's box
// (minimum, maximum) that the host's layout slot reads: they start as the
// empty box that the root element's own box starts as, three lanes each (the
// fourth lanes are not set), so that a host never propagated takes no layout
// room.
void FocusHostVectorDefaults(Guest& g, u32 host) {
  const u32 low = g.Read<u32>(guest::core::title::kBoxEmptyMin), high = g.Read<u32>(guest::core::title::kBoxHigh);
  for (u32 lane = 0; lane < 3; ++lane) {
    g.Write<u32>(host + offsetof(FocusHost, offset_vector) + 4 * lane, low);
    g.Write<u32>(host + offsetof(FocusHost, second_vector) + 4 * lane, high);
  }
}

u32 FocusHostConstruct(Guest& g, u32 host, u32 owner) {
  g.Call(routine::Class7ABC85D2Construct, host, owner);
  g.Write<u32>(host, guest::script::title::kClass4FFA0C5BVtable);
  for (u32 at = offsetof(FocusHost, flags); at < offsetof(FocusHost, pad_user); at += 4) g.Write<u32>(host + at, 0);
  FocusHost& h = g.At<FocusHost>(host);
  h.pad_user = -1;
  h.ticks_total = 0;
  h.input_ticks = 0;
  h.entry_word = 0;
  h.pending_ring = 0;
  FocusHostVectorDefaults(g, host);
  h.byte576 = 1;
  h.selected = 0;
  h.word596 = 0;
  h.pending_list = 0;
  h.start_list = 0;
  const float standard = Neutral(g);
  for (s32 user = -1; user < 4; ++user) {
    FocusRecord& r = g.At<FocusRecord>(widget::FocusRecordAt(host, user));
    r.current = 0;
    r.requested = 0;
    r.previous = 0;
    r.first_value = standard;
    r.second_value = standard;
  }
  return host;
}
GUEST_FUNCTION(0x8223B4E0, FocusHostConstruct);

// A host copied onto itself stays as it is; a source of another class copies
// nothing (logged once).
u32 FocusHostAssign(Guest& g, u32 dst, u32 src) {
  if (dst == src) return dst;
  cls::CastAndCopy(g, kFocusHostCopy, dst, src);
  return dst;
}
GUEST_FUNCTION(0x82233520, FocusHostAssign);

}  // namespace corvale::guest::script::ui
