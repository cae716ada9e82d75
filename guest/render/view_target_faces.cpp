// Rendering a volume object's view targets: one view or the six faces of a
// cube around the object, each between the object's begin and end of face,
// and the shared consumer's use of the finished target.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/objects/objects.h"
#include "guest/platform/device_state.h"
#include "guest/render/render_context.h"
#include "guest/render/view_matrices.h"
#include "guest/render/view_targets.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::render {

namespace {

namespace vt = view_targets;

inline constexpr u32 kViewSize = 992;
inline constexpr u32 kViewTag = 808;  // copied from the camera into each face view
inline constexpr u32 kFirstTargets = 620, kSecondTargets = 556, kTemporaryFailed = 684;
inline constexpr u32 kSlotDraw = 41, kSlotFace = 42, kSlotUsesShared = 45, kSlotViewRows = 47, kSlotCube = 48,
                     kSlotEdge = 51;
inline constexpr u32 kConsumerSlotUse = 22, kConsumerSlotDone = 23;
inline constexpr u32 kSingleViewFlag = 18265;           // u8
inline constexpr u32 kSingleViewWords = 18268;          // four words

u32 Resolve(const Guest& g, u32 handle) { return handle != 0 ? core::ResolveHandle(g, handle) : 0u; }

// Calls the object's begin or end of face with the face view and target stacked.
u32 CallFace(Guest& g, u32 object, u32 context, u32 camera, u32 begin, u32 kind, u32 index, u32 face, u32 edge,
             u32 view, u32 target) {
  GuestFrame frame(g, 0);
  g.Write<u32>(frame.StackPointer() + 84, view);
  g.Write<u32>(frame.StackPointer() + 92, target);
  return g.CallVirtual<u32>(object, kSlotFace, context, camera, begin, kind, index, face, edge) & 0xFF;
}

// The family's base begin or end of face with the caller's stacked face view
// and target; false when it refused (no target).
bool RunBaseFace(Guest& g, const u32 (&registers)[8]) {
  const u32 view = g.Read<u32>(g.ctx.r1.u32 + 84), target = g.Read<u32>(g.ctx.r1.u32 + 92);
  return (CallFamilyViewPass(g, registers, view, target) & 0xFF) != 0;
}

void StoreSingleViewWords(Guest& g, u32 context, u8 flag) {
  g.Write<u8>(context + kSingleViewFlag, flag);
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(context + kSingleViewWords, k0);
  g.Write<u32>(context + kSingleViewWords + 4, k0);
  g.Write<u32>(context + kSingleViewWords + 8, g.Read<u32>(guest::core::title::kDepthBias1));
  g.Write<u32>(context + kSingleViewWords + 12, g.Read<u32>(guest::core::title::kDepthBias2));
}
}  // namespace

// (context, frame pass entry): the entry's object renders view i (+36) of
// kind +38 into its view target, then lets the shared consumer use it.
void RenderViewTargetFaces(Guest& g, u32 context, u32 entry) {
  const u32 camera = g.Read<u32>(entry), object = g.Read<u32>(entry + 4);
  const u32 index = g.Read<u8>(entry + 36), kind = g.Read<u8>(entry + 38);
  const u32 at = 16 * index;
  const u32 record = object + (kind == 3 ? kSecondTargets : kFirstTargets) + at;
  const u32 size = g.CallVirtual<u32>(object, kSlotEdge, index, camera);
  const s32 asked = g.CallAt<s32>(AddressOf(guest::objects::routine::QueryThroughVirtuals), object, index, camera);
  if (vt::TargetComplete(g, record) &&
      (g.Call(guest::render::routine::IsSlotPending, object, index, camera) & 0xFF) == 0 && kind != 3) {
    return;
  }
  const u32 cube = g.CallVirtual<u32>(object, kSlotCube, index) & 0xFF;
  const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
  u32 handle = services != 0 ? g.Read<u32>(services + (cube != 0 ? 452 : 456)) : 0u;
  const u32 uses = g.CallVirtual<u32>(object, kSlotUsesShared, index) & 0xFF;
  if (uses == 0 || kind == 3) handle = 0;

  const bool shared = Resolve(g, handle) != 0;
  u32 flags = shared || kind != 3 ? 0u : 4u;
  if (kind == 3 || asked == 1) flags |= 1u;
  const u32 colour = shared ? 2u : 0u, depth = shared ? 0u : 1u;
  const u32 target_kind = cube != 0 ? 1u : 0u;
  if (vt::EnsureSlotRenderTarget(g, record, target_kind, size, size, flags, colour, depth) == 0) return;
  u32 target = g.Read<u32>(record), temporary = 0;
  if (shared) {
    temporary = g.Call(guest::render::routine::CreateRenderSurface, target_kind, size, size, 4u, 0u, 1u);
    if (temporary == 0) {
      vt::ReleaseViewTarget(g, object + kFirstTargets + at);
      vt::ReleaseViewTarget(g, object + kSecondTargets + at);
      g.Write<u32>(object + kTemporaryFailed + 4 * index, 0);
      return;
    }
    target = temporary;
  }

  GuestFrame frame(g, kViewSize);
  const u32 view = frame.Locals();
  const u32 faces = cube != 0 ? 6 : 1;
  for (u32 face = 0; face < faces; ++face) {
    const u8 saved = g.Read<u8>(context + offsetof(RenderContext, stencil_select));
    g.Write<u8>(context + offsetof(RenderContext, stencil_select), static_cast<u8>(cube));
    g.Call(guest::render::routine::CameraViewReset, view);
    g.Write<u32>(view + kViewTag, g.Read<u32>(camera + kViewTag));
    if (CallFace(g, object, context, camera, 1, kind, index, face, size, view, target) != 0) {
      g.CallVirtual(object, kSlotDraw, context, camera);
      g.Call(guest::console::routine::StateAt8226E410, g.Read<u32>(guest::core::title::kGraphicsDevice), 0u);
      // The entry's chain of draw entries, drawn with the face's view as the
      // pass state and the context's stage slots; it is sorted on the first
      // face only, and the entry keeps the chain's first entry after sorting.
      const u8 sort_first = cube == 0 || face == 0 ? 1 : 0;
      g.Write<u32>(entry + 12, g.Call(guest::effects::routine::DrawEntryChain, context, g.Read<u32>(entry + 12), view, u8{1}, sort_first));
      CallFace(g, object, context, camera, 0, kind, index, face, size, 0, target);
    }
    g.Write<u8>(context + offsetof(RenderContext, stencil_select), saved);
  }

  if (const u32 consumer = Resolve(g, handle); consumer != 0) {
    g.Write<u32>(guest::core::title::kScreenTextureA, temporary);
    g.Write<u32>(guest::core::title::kScreenTextureB, g.Read<u32>(record));
    g.CallVirtual(consumer, kConsumerSlotUse, context);
    g.Call(guest::objects::routine::SmallRecordABind, consumer, context, camera);
    g.CallVirtual(consumer, kConsumerSlotDone);
    g.Write<u32>(guest::core::title::kScreenTextureA, 0);
    g.Write<u32>(guest::core::title::kScreenTextureB, 0);
    g.CallAt(AddressOf(guest::platform::routine::UnbindTextureSlots));
  }
}
GUEST_FUNCTION(0x8214AEA8, RenderViewTargetFaces);

// (object, context, camera, begin, kind, view index, face, edge; stacked:
// face view, target) -> 0 without a target.
u32 CubeVolumePassBeginOrEndFace(Guest& g, u32 object, u32 context, u32 camera, u32 begin, u32 kind, u32 index,
                                 u32 face, u32 edge) {
  const u32 view = g.Read<u32>(g.ctx.r1.u32 + 84);
  if (!RunBaseFace(g, {object, context, camera, begin, kind, index, face, edge})) return 0;
  if ((begin & 0xFF) == 0) return 1;
  EnterScalarFloatMode(g.ctx);
  PlaceCubeFaceView(g, object, context, view, face, edge);
  return 1;
}
GUEST_FUNCTION(0x8214B530, CubeVolumePassBeginOrEndFace);

u32 ViewVolumePassBeginOrEndFace(Guest& g, u32 object, u32 context, u32 camera, u32 begin, u32 kind, u32 index,
                                 u32 face, u32 edge) {
  const u32 view = g.Read<u32>(g.ctx.r1.u32 + 84);
  if (!RunBaseFace(g, {object, context, camera, begin, kind, index, face, edge})) return 0;
  if ((begin & 0xFF) == 0) {
    StoreSingleViewWords(g, context, 0);
    return 1;
  }
  GuestFrame frame(g, 96 + 64 + 16);
  const u32 rows = frame.Locals(), matrix = rows + 96, viewport = matrix + 64;
  g.CallVirtual(object, kSlotViewRows, camera, index, rows, matrix);
  StoreSingleViewWords(g, context, static_cast<u8>(begin));
  g.Call(guest::render::routine::SetWorldMatrix, view, matrix, 1u);
  g.Call(guest::render::routine::SetTransform, view, rows);
  view_params::StoreSquareViewport(g, viewport, edge);
  g.Call(guest::render::routine::CopyFourWordRecord, view, viewport, 0u);
  g.Call(guest::platform::routine::ApplyB, context, viewport, 0u);
  return 1;
}
GUEST_FUNCTION(0x8214D100, ViewVolumePassBeginOrEndFace);

}  // namespace corvale::guest::render
