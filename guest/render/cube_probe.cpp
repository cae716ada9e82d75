// Cube probes rendered one face per call: the first probe with faces left
// gets a view for its next face; after its sixth face it is queued in the
// current slot of the four-slot probe ring.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/objects/objects_engine.h"
#include "guest/platform/env_slots.h"
#include "guest/render/render_context.h"
#include "guest/render/view_matrices.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

namespace slots = platform::env_slot;

inline constexpr u32 kFaceCounter = 76;  // 0..5 next face, 6 done
inline constexpr u32 kSkippedState = 6;
inline constexpr u32 kProbePosition = 96, kProbeLinked = 116;
inline constexpr u32 kEdge = 128;
inline constexpr u32 kViewSize = 992;
inline constexpr u32 kViewTracked = 612, kViewTag = 808, kViewWorldVolume = 128, kViewAfterVolume = 288;
// Word offsets inside a ring slot. The first three are filled when a probe's last face is added;
// the word at 12 is only read here, as an argument for the added view.
inline constexpr u32 kSlotQueued = 0, kSlotIndex = 4, kSlotEntry = 8, kSlotWord = 12;

u32 Resolve(const Guest& g, u32 handle) { return handle != 0 ? core::ResolveHandle(g, handle) : 0u; }
}  // namespace

// (frame record, source view)
void CubeProbeRenderNextFace(Guest& g, u32 frame_record, u32 source) {
  const u32 ring = guest::core::title::kJobs;
  // While the current slot is still occupied the call does nothing, and no probe's face counter
  // moves.
  if (g.Call(guest::objects::routine::SlotRingCurrentIsEmpty, ring) == 0) return;
  u32 entry = 0, probe = 0;
  // The scan restarts at the first record on each call, so the lowest eligible record goes first.
  // Records without a live owner, in the skipped state or with all six faces done are passed over.
  for (u32 i = 0; i < slots::kCount && entry == 0; ++i) {
    const u32 e = guest::core::title::kRecords + slots::kRecordSize * i;
    const u32 p = Resolve(g, g.At<platform::EnvSlotRecord>(e).owner);
    if (p == 0) continue;
    if (g.Call(guest::objects::routine::LockedStateGet, e) == kSkippedState) continue;
    if (g.Read<s32>(e + kFaceCounter) == 6) continue;
    entry = e;
    probe = p;
  }
  if (entry == 0) return;
  EnterScalarFloatMode(g.ctx);
  const u32 face = g.Read<u32>(entry + kFaceCounter);
  GuestFrame frame(g, 64 + 16 + kVolumeSize + 16 + kViewSize);
  const u32 world = frame.Locals(), vector = world + 64, projection = vector + 16, viewport = projection + kVolumeSize,
            view = viewport + 16;
  g.Call(guest::platform::routine::CubeFaceBasis, face, world, vector, kEdge);
  for (u32 l = 0; l < 4; ++l) {
    // Moves the face's matrix to the probe: its fourth row becomes the probe position plus the
    // offset from CubeFaceBasis.
    g.Write<float>(world + 48 + 4 * l, g.Read<float>(probe + kProbePosition + 4 * l) + g.Read<float>(vector + 4 * l));
  }
  const float a = g.Read<float>(guest::core::title::kCubeAngle);
  g.Call(guest::math::routine::PerspectiveFrustumPlanes, projection, a, a, g.Read<float>(guest::core::title::kCubeNear), g.Read<float>(guest::render::title::kDefaultFarDepth));
  // The view is first built from the source view; the projection, viewport, tracked object and
  // matrix set afterwards replace what it took from there, so this call has to stay ahead of them.
  g.Call(guest::world::routine::BuildPassViewRecord, view, source);
  g.Call(guest::render::routine::SetTransform, view, projection);
  view_params::StoreSquareViewport(g, viewport, kEdge);
  g.Call(guest::render::routine::CopyFourWordRecord, view, viewport, 0u);
  // Holds 0 when the probe has no linked object or its handle no longer resolves.
  g.Write<u32>(view + kViewTracked, Resolve(g, g.Read<u32>(probe + kProbeLinked)));
  g.Call(guest::render::routine::SetWorldMatrix, view, world, 1u);
  g.Write<u32>(view + kViewTag, g.Read<u32>(source + kViewTag));

  const u32 index = g.At<objects::SlotRing>(ring).current;
  const u32 slot = objects::SlotRing::Entry(ring, index);
  {
    // An empty frame of its own gives the ninth and tenth arguments, the slot's word and the face,
    // a stack area just for this call.
    GuestFrame call(g, 0);
    g.Write<u32>(call.StackPointer() + 84, g.Read<u32>(slot + kSlotWord));
    g.Write<u32>(call.StackPointer() + 92, face);
    g.Call(guest::render::routine::FrameViewRecordAddView, frame_record, view, viewport, view + kViewWorldVolume, view + kViewAfterVolume, 1u, 1u, 2u);
  }
  // The ring moves on only after face 5, so the earlier faces leave the current slot in place.
  // With four slots the index wraps from 3 to (3 + 1) % 4 = 0.
  if (face == 5) {
    g.Write<u32>(slot + kSlotEntry, entry);
    g.Write<u32>(slot + kSlotQueued, 1);
    g.Write<u32>(slot + kSlotIndex, index);
    g.At<objects::SlotRing>(ring).current = (index + 1) % objects::SlotRing::kEntryCount;
  }
  // After face 5 the counter becomes 6, the value the scan above passes over.
  g.Write<u32>(entry + kFaceCounter, face + 1);
}
GUEST_FUNCTION(0x82155F18, CubeProbeRenderNextFace);

}  // namespace corvale::guest::render
