// Host elements: the managed objects that carry a tree of tracked elements
// (the root embedded at +112). Their draw with a vertical layout offset, the
// layout step that stacks hosts below one another through a cursor in the
// manager, the refresh of the root, the release of references into a heap
// that goes away, and the one-frame render of a wait screen's host outside
// the frame loop.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/effects/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/script/elements/element_manager.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

// Host fields.
constexpr u32 kHostKey = 48;  // two words
constexpr u32 kHostTarget = 92;
constexpr u32 kHostRoot = 112;
constexpr u32 kHostRootFlags = 136;
constexpr u32 kHostBoxMin = 160, kHostBoxMax = 176;
constexpr u32 kHostManager = 468;
constexpr u32 kHostChildren = 476;
constexpr u32 kHostNext = 484;
constexpr u32 kHostCommittedMin = 544, kHostCommittedMax = 560;
constexpr u32 kHostDrawEnable = 576;
constexpr u32 kHostHeapWords[] = {600, 604};
constexpr u32 kRootRefreshFlags = 0x400 | 0x2000;
// Manager field: bit 0x1 of its kind word adds a gap after each host.
constexpr u32 kManagerGapBit = 0x1;

// Virtual slots: the host's update and heap release.
constexpr u32 kSlotUpdate = 18;
constexpr u32 kSlotReleaseHeap = 10;

// Child hosts deeper than this are a damaged tree (a host reachable from
// itself): the walks over child hosts stop there.
constexpr u32 kMaxHostDepth = 64;
thread_local u32 child_depth = 0;

// Visits the host's child ring (the head re-read after each visit). The
// visits nest through guest calls on this thread; past kMaxHostDepth levels,
// or past the walk bound on a broken ring, the walk stops (logged).
template <class Visit>
void ForEachChildHost(Guest& g, u32 host, Visit visit) {
  if (child_depth == kMaxHostDepth) {
    GUEST_LOG_ONCE(kWarning, "corvale: a host-element tree is deeper than {} levels (a damaged tree); its children are left out", kMaxHostDepth);
    return;
  }
  ++child_depth;
  const bool whole = WalkHeadRing(g, host + kHostChildren, kHostNext, visit);
  --child_depth;
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: a child-host ring walk stopped at its bound (a broken ring)");
}

float F0(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float F1(Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }

}  // namespace

// (host, frame record, view, matrix, opacity): draws the root element's
// tree through the per-child draw step (its flags, opacity and view test),
// moved down by the host's layout slot when it has a manager.
void HostElementDrawTree(Guest& g, u32 host, u32 record, u32 view, u32 matrix, float opacity) {
  if (g.Read<u8>(host + kHostDrawEnable) == 0) return;
  const float zero = F0(g);
  const float s = g.Read<u32>(host + kHostManager) == 0 ? zero : g.Call(guest::script::routine::HostElementTakeLayoutSlot, host, u8{1});
  GuestFrame frame(g, 2 * 64);
  u32 moved = matrix;
  if (!(s == zero)) {
    const u32 offset = frame.Locals();
    moved = offset + 64;
    g.Call(guest::math::routine::GetStaticIdentityRows, offset);
    // Row 3 is a translation by s in y, with the w of an identity row.
    g.Write<float>(offset + 48, zero);
    g.Write<float>(offset + 52, s);
    g.Write<float>(offset + 56, zero);
    g.Write<float>(offset + 60, F1(g));
    g.Call(guest::math::routine::Mat44MultiplyAffine, moved, offset, matrix);
  }
  g.Call(guest::script::routine::CullChild, host + kHostRoot, record, view, moved, opacity);
}
GUEST_FUNCTION(0x8217F1B0, HostElementDrawTree);

// (host, committed) -> the offset that puts the top of the host's box (live
// or committed) at the manager's cursor; the cursor moves down by the box
// height measured from 0, plus the gap when the manager's kind asks.
float HostElementTakeLayoutSlot(Guest& g, u32 host, u8 committed) {
  const u32 min = host + (committed != 0 ? kHostCommittedMin : kHostBoxMin);
  const u32 max = host + (committed != 0 ? kHostCommittedMax : kHostBoxMax);
  const float zero = F0(g);
  bool empty = true;
  for (u32 lane = 0; lane < 3; ++lane) empty = empty && g.Read<float>(min + 4 * lane) > g.Read<float>(max + 4 * lane);
  if (empty) return zero;
  const u32 manager = g.Read<u32>(host + kHostManager);
  const u32 cursor = manager + (committed != 0 ? offsetof(ElementManager, value_d) : offsetof(ElementManager, value_c));
  const float max_y = g.Read<float>(max + 4), min_y = g.Read<float>(min + 4);
  const float top = max_y >= 0.0f ? max_y : zero;
  const float bottom = min_y < zero ? min_y : zero;
  float c = g.Read<float>(cursor);
  const float offset = c - top;
  c = c + (bottom - top);
  g.Write<float>(cursor, c);
  if ((g.Read<u32>(manager + offsetof(ElementManager, flags)) & kManagerGapBit) != 0) g.Write<float>(cursor, c - F1(g));
  return offset;
}
GUEST_FUNCTION(0x8217EDC8, HostElementTakeLayoutSlot);

namespace {

// The root element's refresh when its flag word asks for one.
void RefreshRootWhenAsked(Guest& g, u32 host) {
  if ((g.Read<u32>(host + kHostRootFlags) & kRootRefreshFlags) != 0) g.Call(guest::script::routine::RefreshSubtree, host + kHostRoot);
}

}  // namespace

void HostElementRefreshRootIfChanged(Guest& g, u32 host) { RefreshRootWhenAsked(g, host); }
GUEST_FUNCTION(0x821809A0, HostElementRefreshRootIfChanged);

void EmptyVirtualMethod(Guest&, u32) {}
GUEST_FUNCTION(0x821809BC, EmptyVirtualMethod);

// Slot 10 (host, heap, category mask): forgets the two words that point
// into the heap, tells the child hosts, then queues the host for deletion
// when its target is gone or belongs to the mask's categories.
void HostElementReleaseHeap(Guest& g, u32 host, u32 heap, u32 mask) {
  if (heap != 0) {
    const u32 arena = g.Read<u32>(heap + offsetof(core::Heap, arena));
    for (const u32 word : kHostHeapWords) {
      if (g.Call(guest::core::routine::HeapArenaContainsPointer, arena, g.Read<u32>(host + word))) g.Write<u32>(host + word, 0);
    }
  }
  ForEachChildHost(g, host, [&](u32 child) { g.CallVirtual(child, kSlotReleaseHeap, heap, mask); });
  const u32 target = core::ResolveHandle(g, g.Read<u32>(host + kHostTarget));
  if (target == 0 || g.Call(guest::core::routine::HeapOwnsPointer, target, 0u, mask))
    g.Call(guest::script::routine::LinkIntoParentRing, host);
}
GUEST_FUNCTION(0x8217EAE8, HostElementReleaseHeap);

// Virtual (host): commits the root's box, refreshes the root when asked and
// updates every child host.
void HostElementPropagateUpdate(Guest& g, u32 host) {
  std::memmove(g.Host(host + kHostCommittedMin), g.Host(host + kHostBoxMin), 16);
  std::memmove(g.Host(host + kHostCommittedMax), g.Host(host + kHostBoxMax), 16);
  // The root's refresh is this routine's own step, not a call of the
  // refresh routine.
  RefreshRootWhenAsked(g, host);
  ForEachChildHost(g, host, [&](u32 child) { g.CallVirtual(child, kSlotUpdate); });
}
GUEST_FUNCTION(0x821A79C8, HostElementPropagateUpdate);

// (host, bit stream): the target reference, the XOR of the identity key's
// words, then each child host after a 1 bit, and a closing 0 bit. A null
// host is written as a null reference, key 0 and no children.
void HostElementWriteTree(Guest& g, u32 host, u32 stream) {
  GuestFrame frame(g, 8);
  const u32 word = frame.Locals(), none = word + 4;
  g.Write<u32>(none, 0);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, host != 0 ? host + kHostTarget : none, stream);
  g.Write<u32>(word, host != 0 ? g.Read<u32>(host + kHostKey) ^ g.Read<u32>(host + kHostKey + 4) : 0);
  g.Call(guest::core::routine::WriteBitU32, word, stream);
  if (host != 0) {
    ForEachChildHost(g, host, [&](u32 child) {
      g.Call(guest::core::routine::BitStreamPutBit, stream, u8{1});
      g.Call(guest::script::routine::HostElementWriteTree, child, stream);
    });
  }
  g.Call(guest::core::routine::BitStreamPutBit, stream, u8{0});
}
GUEST_FUNCTION(0x821A7A60, HostElementWriteTree);

// (pointer to a host word): one whole frame: set-up, clear, the host's
// update and draw when there is one, frame end. Nothing is drawn or ended
// when the device state cannot be reset.
void RenderWaitFrame(Guest& g, u32 slot) {
  GuestFrame frame(g, sizeof(render::RenderContext));
  const u32 record = frame.Locals();
  g.Call(guest::render::routine::FrameViewSetup, record);
  g.Call(guest::objects::routine::FrameViewRecordCaptureGlobalSettings, record);
  if (g.Call(guest::platform::routine::ResetDefaults, record) != 0) {
    g.Call(guest::platform::routine::ApplyA, record, 0u, u8{0});
    // The whole target; the clear colour is 0.
    g.Call(guest::platform::routine::ClearRenderTargets, record, u8{1}, u8{1}, u8{1}, 0u, F1(g), u8{0}, 0u);
    if (const u32 host = g.Read<u32>(slot)) {
      g.CallVirtual(host, kSlotUpdate);
      // The update may have taken the host away: then nothing is drawn.
      if (const u32 now = g.Read<u32>(slot)) g.Call(guest::script::routine::DrawWaitFrameHost, now, record);
    }
    g.Call(guest::platform::routine::GpuFrameSetupB, record);
    g.Call(guest::platform::routine::FrameEnd);
  }
  g.Call(guest::render::routine::FrameViewReleaseBuffers, record);
}
GUEST_FUNCTION(0x8217F418, RenderWaitFrame);

// (host, frame record): draws the host through a default camera view that
// follows its attached object, with the static rows and full opacity.
void DrawWaitFrameHost(Guest& g, u32 host, u32 record) {
  GuestFrame frame(g, sizeof(render::CameraView) + 64);
  const u32 view = frame.Locals(), rows = view + sizeof(render::CameraView);
  g.Call(guest::render::routine::CameraViewReset, view);
  g.Write<u32>(view, g.Read<u32>(view) | 0x40);
  g.Call(guest::effects::routine::SetViewProjectionFromExtents, view, 0u);
  g.Call(guest::platform::routine::ApplyA, record, 0u, u8{0});
  g.Call(guest::render::routine::GetVmxConstants, rows);
  g.Call(guest::script::routine::HostElementDrawTree, host, record, view, rows, F1(g));
  g.Call(guest::script::routine::EmptyHook, view, 0u);
}
GUEST_FUNCTION(0x8217F2D0, DrawWaitFrameHost);

}  // namespace corvale::guest::script::elements
