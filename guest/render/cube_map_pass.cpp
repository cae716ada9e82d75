// The cube-map pass: one quad per face of a cube target, faces 5 down to 0,
// each bound, cleared as configured, drawn and resolved into its face.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/render/pass_states.h"
#include "guest/render/render_context.h"
#include "guest/render/view_matrices.h"
#include "guest/render/view_targets.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {
namespace vt = view_targets;
namespace cv = camera_view;
namespace draw = platform::dynamic_draw;

inline constexpr u32 kActive = 92, kQueueHandle = 108, kClearColour = 112, kRenderOnce = 116, kClearEnable = 117,
                     kTargetKind = 120, kTarget = 136;
inline constexpr u32 kQueueObjectHandle = 92;
inline constexpr u32 kTexelRow = 19040;

// A zero handle gives 0 without a lookup, so callers need one test for both an unset handle and
// one that resolves to nothing.
u32 Resolve(const Guest& g, u32 handle) { return handle != 0 ? core::ResolveHandle(g, handle) : 0u; }

// Copies whole words in ascending order; a size that is not a multiple of 4 is rounded up, so 6
// would copy 8 bytes.
void CopyWords(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

// Corners of each face: 1 for the positive component, 0 for the negative.
constexpr u8 kFaceCorners[6][4][3] = {
    {{1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {1, 0, 1}}, {{0, 1, 1}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}},
    {{0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}}, {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}},
    {{0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}}, {{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}},
};
}  // namespace

// (pass, context): renders the pass's cube target, once when the pass asks so.
void CubeMapPassRender(Guest& g, u32 pass, u32 context) {
  // Everything the faces share is set up once: target, projection, draw command and context
  // constants. The loop then changes only the face matrix and the quad, and the context byte
  // altered for the loop is put back at the end.
  EnterScalarFloatMode(g.ctx);
  if (g.Read<u32>(pass + kActive) == 0) return;
  // The stored target doubles as the "already rendered" mark. A failed creation stores 0, so a
  // render-once pass tries again on its next call.
  if (g.Read<u8>(pass + kRenderOnce) != 0 && g.Read<u32>(pass + kTarget) != 0) return;
  // Tested before the target is made, so a pass without a queue creates no surface. The handle is
  // resolved again after the creation call, and only that later address is used.
  if (Resolve(g, g.Read<u32>(pass + kQueueHandle)) == 0) return;
  const vt::TargetDesc desc = vt::QueryPassTargetDesc(g, pass);
  // Kind 2 draws into a texture the title already holds; the other kinds get a new surface of the
  // described size and formats.
  const u32 target = g.Read<u32>(pass + kTargetKind) == 2
                         ? g.Read<u32>(guest::core::title::kScreenTextureB)
                         : g.Call(guest::render::routine::CreateRenderSurface, 1u, desc.edge, desc.second, 0u, desc.colour, desc.depth);
  g.Write<u32>(pass + kTarget, target);
  if (target == 0) return;
  const u32 queue = Resolve(g, g.Read<u32>(pass + kQueueHandle));
  if (queue == 0) return;

  GuestFrame frame(g, sizeof(platform::DynamicDraw) + 16 + 32 + 16 + sizeof(CameraView) + kVolumeSize + 64 + 64 + 16 + 16);
  // The command starts at the batch size rounded up to a multiple of 16, plus a full 16 when it
  // already is one: a size of 40 gives 40 + 16 - 8 = 48, and 48 gives 64. The spare 16 bytes in
  // the frame size cover this padding.
  const u32 batch = frame.Locals(), command = batch + sizeof(platform::DynamicDraw) + 16 - sizeof(platform::DynamicDraw) % 16, viewport = command + 32,
            view = viewport + 16, projection = view + sizeof(CameraView), rows = projection + kVolumeSize,
            face_rows = rows + 64, face_vector = face_rows + 64, vector = face_vector + 16;
  view_params::StoreSquareViewport(g, viewport, desc.edge);
  g.Call(guest::render::routine::CameraViewReset, view);
  const float angle = g.Read<float>(guest::core::title::kCubeAngle);
  g.Call(guest::math::routine::PerspectiveFrustumPlanes, projection, angle, angle, g.Read<float>(guest::core::title::kDepthOffsetScale2), g.Read<float>(guest::core::title::kFloatTwo));
  g.Call(guest::render::routine::SetTransform, view, projection);
  g.Call(guest::render::routine::CopyFourWordRecord, view, viewport, 0u);

  const u32 named = Resolve(g, g.Read<u32>(queue + kQueueObjectHandle));
  // Ninth and tenth arguments of DrawCommandSubmit, passed in the stack slots of this frame, so
  // they must be in place before the call.
  g.Write<u32>(frame.StackPointer() + 84, 7);
  g.Write<u32>(frame.StackPointer() + 92, 0);
  g.Call(guest::platform::routine::DrawCommandSubmit, command, context, view, queue, 2u, 0u, 0u, named);

  const float a = g.Read<float>(guest::core::title::kFloatOne), b = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(guest::render::routine::GetVmxConstants, rows);
  CopyWords(g, vector, guest::core::title::kMatrixParamVector, 16);
  g.Call(guest::render::routine::StoreMatrixParams, context, rows, vector);
  CopyWords(g, context + offsetof(RenderContext, screen_vector), guest::core::title::kScreenVectorValue, 16);
  g.Call(guest::render::routine::SetMatrixFromFloats, context, a, a, a, b);
  CopyWords(g, context + offsetof(RenderContext, effect_float), guest::render::title::kEffectRow, 16);
  const float edge = static_cast<float>(static_cast<s32>(desc.edge));
  // The row holds the size of one texel in x and y, then two zeros: an edge of 128 gives 1/128 =
  // 0.0078125.
  g.Write<float>(context + kTexelRow, a / edge);
  g.Write<float>(context + kTexelRow + 4, a / edge);
  g.Write<float>(context + kTexelRow + 8, b);
  g.Write<float>(context + kTexelRow + 12, b);
  g.Call(guest::render::routine::UnpackColor32, context, 0xFFFFFFFFu);

  // The old value is kept because the context outlives this pass. Leave the loop with break, not
  // return, so that the restore below still runs.
  const u8 saved_mode = g.Read<u8>(context + offsetof(RenderContext, stencil_select));
  g.Write<u8>(context + offsetof(RenderContext, stencil_select), 1);
  const bool clear = g.Read<u8>(pass + kClearEnable) != 0;
  const float corner[2] = {g.Read<float>(guest::core::title::kFloatMinusOne), g.Read<float>(guest::core::title::kFloatOne)};
  // The test comes before the decrement, so the body sees 5 down to 0 and the unsigned counter
  // never wraps inside it.
  for (u32 face = 6; face-- > 0;) {
    // A part is cleared only when clearing is on and the target has that part: with a depth format
    // of 0 the depth flag stays 0 even if the pass asks for clearing.
    g.Call(guest::platform::routine::RenderTextureBeginPass, context, target, face, clear && desc.colour != 0 ? 1u : 0u,
           clear && desc.depth != 0 ? 1u : 0u, 0u, g.Read<u32>(pass + kClearColour), viewport);
    g.Call(guest::platform::routine::CubeFaceBasis, face, face_rows, face_vector, desc.edge);
    g.Call(guest::render::routine::SetWorldMatrix, view, face_rows, 1u);
    g.Call(guest::render::routine::ApplyMaterialPass, context, command);
    ZeroBatchCounts(g, batch);
    // When no draw can be prepared, the face already begun is still ended, and the remaining faces
    // are given up.
    if (g.Call(guest::platform::routine::PrepareDrawCall, batch, 0u, 1u, 0u, 1u, 0u) == 0) {
      g.Call(guest::platform::routine::RenderTextureEndRender, context, target, face);
      break;
    }
    const u32 p = g.Read<u32>(batch + offsetof(platform::DynamicDraw, stream_pointers));
    for (u32 v = 0; v < 4; ++v) {
      // Vertices are 16 bytes apart and only the first 12 are written. A table entry picks -1 or
      // +1 per component: vertex 1 of face 0, {1, 1, 0}, becomes (1, 1, -1) at p + 16. All four
      // corners of face 0 have x = 1.
      for (u32 l = 0; l < 3; ++l) g.Write<float>(p + 16 * v + 4 * l, corner[kFaceCorners[face][v][l]]);
    }
    // The stream pointer moves past the four vertices, 4 * 16 = 64 bytes, before the batch is
    // submitted.
    g.Write<u32>(batch + offsetof(platform::DynamicDraw, stream_pointers), p + 64);
    g.Call(guest::platform::routine::SubmitDrawBatch, batch, context);
    g.Call(guest::platform::routine::RenderTextureEndRender, context, target, face);
  }
  g.Write<u8>(context + offsetof(RenderContext, stencil_select), saved_mode);
  // The command begins with its queue, bucket and pass words. The queue's own draws run only if
  // its byte at 132 is set, and only after the context byte has been restored.
  const u32 command_queue = g.Read<u32>(command);
  if (command_queue != 0 && g.Read<u8>(command_queue + 132) != 0) {
    g.Call(guest::platform::routine::DrawQueueRunBucket, command_queue, g.Read<u32>(command + 4), g.Read<u32>(command + 8));
  }
}
GUEST_FUNCTION(0x8214D8C8, CubeMapPassRender);

}  // namespace corvale::guest::render
