// Attachment holders (a widget screen: the ring of focus hosts attached at
// +200, its owned objects at +204, a world matrix): a host started in the
// holder's scope, every attached host restarted with the owned objects
// deleted, the starts of the session and wait-frame code, the camera-stack
// restart, the world-matrix update that runs the tree update of every live
// attached host, and Class130, the spatial node that embeds a holder at +400.
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/camera_stack_array.h"
#include "guest/script/model/walks.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/routines.h"
#include "guest/script/ui/focus_events.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/unaddressed_focus_routines.h"
#include "guest/script/ui/widget_fields.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::ui {

namespace {

namespace title = guest::core::title;

// The holder's two state records (bytes 0 and 3 of each are read), its
// owner, and the float stored at every matrix update.
constexpr u32 kHolderOwner = 4, kRecordA = 8, kRecordB = 60, kRecordBusy = 3;
constexpr u32 kHolderValue = 12632;
// The starters' objects: the held host, and two {handle, word} records.
constexpr u32 kHeldHost = 4, kHandleRecordA = 40, kHandleRecordB = 48;
constexpr u32 kMatrixUpdating = 0x80000000;
constexpr u32 kFilteredOut = 0x1000;  // in the bound object's +352
constexpr u32 kBoundFlags = 352;
// Class130: its u16 flags (0x0001 evaluated, 0x0004 refreshed before its
// matrix is used), its matrix, its source and its embedded holder.
constexpr u32 kNodeOwner = 4, kNodeMatrix = 128, kNodeFlags = 200, kNodeSource = 240, kNodeHolder = 400;
constexpr u16 kNodeEvaluated = 0x0001, kNodeRefreshes = 0x0004;
constexpr u32 kSlotRefresh = 26;
constexpr u32 kSourceCount = 92, kSourceSize = 100, kSourceElement = 108;
// The wait-frame record.
constexpr u32 kWaitHost = 0, kWaitPresent = 4;

thread_local u32 current_attachment_holder = 0;

// Sets the current holder for as long as it lives.
class HolderScope {
 public:
  explicit HolderScope(u32 holder) : saved_(current_attachment_holder) { current_attachment_holder = holder; }
  ~HolderScope() { current_attachment_holder = saved_; }
  HolderScope(const HolderScope&) = delete;
  HolderScope& operator=(const HolderScope&) = delete;

 private:
  u32 saved_;
};

// The attached hosts of the ring at +200 as they are now, at most
// kMaxCollectedAttachments of them (the rest logged once).
u32 CollectAttachments(Guest& g, u32 holder, u32 (&out)[kMaxCollectedAttachments]) {
  u32 count = 0;
  bool cut = false;
  const bool closed = WalkRing(g, g.Read<u32>(holder + screen::kTopLevel), widget::kNextSibling, [&](u32 host) {
    if (count == kMaxCollectedAttachments) {
      cut = true;
      return false;
    }
    out[count++] = host;
    return true;
  });
  if (cut) {
    GUEST_LOG_ONCE(kWarning, "corvale: attachment holder {:08X} holds more than {} hosts; the rest are left out", holder,
                   kMaxCollectedAttachments);
  } else if (!closed) {
    GUEST_LOG_ONCE(kWarning, "corvale: the host ring of attachment holder {:08X} does not close; the walk stops", holder);
  }
  return count;
}

void RunUnder(Guest& g, u32 holder, u32 host) {
  FocusEventRecords r(g, 0);
  g.Call(guest::script::routine::RunHostUnderHolder, holder, host, 0u, r.args, r.params);
}

}  // namespace

u32 CurrentAttachmentHolder() { return current_attachment_holder; }

void RunHostUnderHolder(Guest& g, u32 holder, u32 host, u32 arg, u32 args, u32 record) {
  if (host == 0) return;
  HolderScope scope(holder);
  g.Write<u32>(args, host);
  // A host's start under a holder is its close: the start list, the
  // deselection, the layout's entry, the screen's ring and the pending
  // entries of run mode 1 are its steps.
  g.Call(routine::WidgetClose, host, arg, args, record);
}
GUEST_FUNCTION(0x82232E60, RunHostUnderHolder);

void ClearAttachments(Guest& g, u32 holder, u32 delete_owned) {
  const u32 mode = title::kScriptRunMode;
  g.Write<u32>(mode, g.Read<u32>(mode) - 1);
  u32 hosts[kMaxCollectedAttachments];
  const u32 count = CollectAttachments(g, holder, hosts);
  for (u32 i = 0; i < count; ++i) RunUnder(g, holder, hosts[i]);
  if ((delete_owned & 0xFF) != 0) {
    const u32 head = holder + screen::kOwned;
    for (u32 object = g.Read<u32>(head); object != 0; object = g.Read<u32>(head)) {
      g.Call(guest::script::routine::DeleteInHeapScope, object);
      // Each deletion takes its object off the list: one that does not would
      // be deleted again and again.
      if (g.Read<u32>(head) == object) {
        GUEST_LOG_ONCE(kWarning, "corvale: deleting object {:08X} left it on the owned list of holder {:08X}; the deletions stop",
                       object, holder);
        break;
      }
    }
  }
  g.Write<u32>(mode, g.Read<u32>(mode) + 1);
}
GUEST_FUNCTION(0x82232EC0, ClearAttachments);

void FocusHostStartUnderHolder(Guest& g, u32 host) {
  if (const u32 holder = g.Read<u32>(host + widget::kScreen); holder != 0) RunUnder(g, holder, host);
}

// Also the skip screen's release: the skippable-cinematic loop and the mode
// change's wait hand it the record their template spawn filled ({+0 the
// spawned host, +4 the present flag}); starting the host under the global
// holder is its close, and the frame is presented when the record asks.
void RunWaitFrameHostStep(Guest& g, u32 record) {
  if (const u32 host = g.Read<u32>(record + kWaitHost); host != 0) RunUnder(g, title::kWaitScreenSource, host);
  if (g.Read<u8>(record + kWaitPresent) != 0) g.Call(guest::render::routine::PresentClearedFrames);
}
GUEST_FUNCTION(0x822341C0, RunWaitFrameHostStep);

void StartHeldFocusHost(Guest& g, u32 object) {
  if (const u32 host = g.Read<u32>(object + kHeldHost); host != 0) RunUnder(g, title::kWaitScreenSource, host);
}
GUEST_FUNCTION(0x82237920, StartHeldFocusHost);

namespace {

// The hosts of the global holder that serve the objects of the two handle
// records (+40 and +48): one visit for each live object with a host, and
// only one when both records hold the same handle.
template <class Visit>
void ForReferencedHosts(Guest& g, u32 object, Visit&& visit) {
  const u32 handle_a = g.Read<u32>(object + kHandleRecordA), handle_b = g.Read<u32>(object + kHandleRecordB);
  const auto visit_host = [&](u32 handle) {
    const u32 target = core::ResolveHandle(g, handle);
    if (target == 0) return;
    if (const u32 host = g.Call(guest::script::routine::FindHandleInList, u32{title::kWaitScreenSource}, target)) visit(host);
  };
  visit_host(handle_a);
  if (handle_b != handle_a) visit_host(handle_b);
}

}  // namespace

// Also the timed nodes' release of their two handle records (+40 to +55):
// a host's start under its holder is its close, which takes it off the
// holder's ring.
void StartReferencedFocusHosts(Guest& g, u32 object) {
  ForReferencedHosts(g, object, [&](u32 host) { FocusHostStartUnderHolder(g, host); });
  for (u32 at = kHandleRecordA; at < kHandleRecordB + 8; at += 4) g.Write<u32>(object + at, 0);
}
GUEST_FUNCTION(0x82238B68, StartReferencedFocusHosts);

// Also the cue sequences' frame follow-up (a cue sequence is a timed node,
// whose two handle records these are): the movie playback hands it the
// frame's elapsed ticks, which each host's tree update takes. The title runs
// each host's update inside a frame that holds a camera view it resets
// first; the update takes only the host and the ticks, and the reset writes
// only that view (its cleared words, identity rows and defaults), which no
// step reads after, so the view is not built here.
void UpdateReferencedFocusHosts(Guest& g, u32 object, u32 argument) {
  ForReferencedHosts(g, object, [&](u32 host) { g.Call(guest::script::routine::FocusHostUpdateTree, host, argument); });
}
GUEST_FUNCTION(0x82238A28, UpdateReferencedFocusHosts);

// Also the save-data elements' step at the end of a world, which the session
// frame update runs after it destroys the global managers.
void RestartCameraStackAttachments(Guest& g) {
  for (u32 i = 0; i < elements::kCameraStackCount; ++i) {
    // The camera-stack object is read again for every stack; without one
    // only the global holder is restarted.
    const u32 stacks = g.Read<u32>(title::kCameraStacks);
    if (stacks == 0) break;
    g.Call(guest::script::routine::ClearAttachments, stacks + elements::kCameraStackSize * i + elements::kCameraStackManager, 1u);
  }
  g.Call(guest::script::routine::ClearAttachments, title::kWaitScreenSource, 1u);
}
GUEST_FUNCTION(0x822350C8, RestartCameraStackAttachments);

void AttachmentHolderSetWorldMatrix(Guest& g, u32 holder, u32 ticks, u32 matrix, u32 prepare, u32 filtered) {
  g.Write<u32>(holder + screen::kFlags, g.Read<u32>(holder + screen::kFlags) | kMatrixUpdating);
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(holder + screen::kMatrix + i, g.Read<u32>(matrix + i));
  g.Write<float>(holder + kHolderValue, Neutral(g));
  {
    HolderScope scope(holder);
    // The two records are the holder's fades, ticked for the frame.
    g.Call(guest::script::routine::TickFade, holder + kRecordA, static_cast<s32>(ticks));
    g.Call(guest::script::routine::TickFade, holder + kRecordB, static_cast<s32>(ticks));
    if (g.Read<u8>(holder + kRecordA) != 0 || g.Read<u8>(holder + kRecordB) != 0) {
      const u32 owner = g.Read<u32>(holder + kHolderOwner);
      if (g.Call(guest::script::routine::Class130DynamicCast, owner) != 0) g.Call(guest::objects::routine::SpatialNodeAttachToOwner, owner);
    }
    if (g.Read<u8>(holder + kRecordA + kRecordBusy) == 0 && g.Read<u8>(holder + kRecordB + kRecordBusy) == 0) {
      // The holder's preparation: its pointer and pad pairs taken again, each
      // present one placed through the view handed in (0: as it is) on the
      // matrix just set; the hosts' pointer tests read them.
      g.Call(guest::script::routine::RefreshPadFloatPairs, holder, prepare);
      u32 hosts[kMaxCollectedAttachments];
      const u32 count = CollectAttachments(g, holder, hosts);
      for (u32 i = 0; i < count; ++i) {
        const u32 bound = HandlerOf(g, hosts[i]);
        if (bound == 0) continue;
        if ((filtered & 0xFF) == 0 || !HasBits(g, bound + kBoundFlags, kFilteredOut)) g.Call(guest::script::routine::FocusHostUpdateTree, hosts[i], ticks);
      }
    }
  }
  g.Write<u32>(holder + screen::kFlags, g.Read<u32>(holder + screen::kFlags) & ~kMatrixUpdating);
}
GUEST_FUNCTION(0x8223AD28, AttachmentHolderSetWorldMatrix);

void Class130UpdateHolderMatrix(Guest& g, u32 node, u32 ticks) {
  const u32 source = g.Read<u32>(node + kNodeSource);
  if (source == 0) return;
  g.Call(guest::render::routine::SpatialNodeEvaluateScalar, node, static_cast<s32>(ticks));
  const auto refresh = [&] {
    if ((g.Read<u16>(node + kNodeFlags) & kNodeRefreshes) != 0) g.CallVirtual(node, kSlotRefresh);
  };
  refresh();
  // One single-precision division; a count of 0 passes an infinity or a NaN
  // on.
  EnterScalarFloatMode(g.ctx);
  const float scale = g.Read<float>(source + kSourceSize) / static_cast<float>(g.Read<s32>(source + kSourceCount));
  refresh();
  GuestFrame frame(g, 64);
  const u32 m = frame.Locals();
  EnterScalarFloatMode(g.ctx);
  for (u32 i = 0; i < 48; i += 4) g.Write<float>(m + i, g.Read<float>(node + kNodeMatrix + i) * scale);
  for (u32 i = 48; i < 64; i += 4) g.Write<u32>(m + i, g.Read<u32>(node + kNodeMatrix + i));
  g.Call(guest::script::routine::AttachmentHolderSetWorldMatrix, node + kNodeHolder, ticks, m, 0u, 0u);
}

void Class130ChangeFlags(Guest& g, u32 node, u32 set, u32 clear) {
  const u16 old = g.Read<u16>(node + kNodeFlags);
  const u16 now = static_cast<u16>((old | set) & ~clear);
  if (now == old) return;
  g.Call(guest::world::routine::SpatialNodeAttachWithFlags, node, set, clear);
  if ((old & kNodeEvaluated) == 0 && (now & kNodeEvaluated) != 0) {
    if (const u32 source = g.Read<u32>(node + kNodeSource); source != 0) {
      FocusEventRecords r(g, g.Read<u32>(node + kNodeOwner));
      HolderScope scope(node + kNodeHolder);
      g.Call(guest::script::routine::EvaluateFloatElement, source + kSourceElement, r.args, r.params);
    }
  } else if ((old & kNodeEvaluated) != 0 && (now & kNodeEvaluated) == 0) {
    g.Call(guest::script::routine::ClearAttachments, node + kNodeHolder, 0u);
  }
}

void Class130Destroy(Guest& g, u32 node) {
  // The holder's own table has no known address: it keeps the one it has
  // until its base body stores the root table.
  g.Call(guest::script::routine::ClearAttachments, node + kNodeHolder, 1u);
  g.Call(guest::script::routine::DestroyStaticObjectA, node + kNodeHolder);
  g.Call(guest::render::routine::LinkedSpatialNodeDestroyBody, node);
}

u32 Class130DeletingDestructor(Guest& g, u32 node, u32 flags) { return DeleteThroughHostBody<Class130Destroy>(g, node, flags); }

}  // namespace corvale::guest::script::ui
