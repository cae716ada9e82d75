// A view pass on one face of a cube around the object (after the family's
// begin or finish), and a target rendered once on the first call of a pass.
#include <cmath>

#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/platform/device_state.h"
#include "guest/render/render_context.h"
#include "guest/render/view_matrices.h"
#include "guest/render/view_targets.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

namespace cv = camera_view;

// Bytes in one work record. RenderToTargetOnce lays two of them side by side and clears them a
// word at a time, so the size has to stay a multiple of 4.
inline constexpr u32 kWorkRecordSize = 64;

constexpr auto F = view_params::Float;

}  // namespace

// CubeFaceBasis supplies a matrix and an offset for the face; the object's vector at +64 is added
// to that offset, and the view then gets the matrix, a projection and a square viewport. The
// scratch data lives in this call's guest frame.
void PlaceCubeFaceView(Guest& g, u32 object, u32 context, u32 view, u32 face, u32 edge) {
  GuestFrame frame(g, 16 + 64 + 16 + 96);
  const u32 viewport = frame.Locals(), rows = viewport + 16, position = rows + 64, volume = position + 16;
  view_params::StoreSquareViewport(g, viewport, edge);
  g.Call(guest::platform::routine::CubeFaceBasis, face, rows, position, edge);
  const float far = F(g, object + 96), near = F(g, guest::core::title::kCubeNear);
  view_targets::StoreCubeDepthConstants(g, context, far);
  // The fourth matrix row, 48 bytes in, holds the translation. It is written after CubeFaceBasis
  // has filled its outputs and before SetWorldMatrix takes the rows.
  for (u32 l = 0; l < 4; ++l) g.Write<float>(rows + 48 + 4 * l, F(g, position + 4 * l) + F(g, object + 64 + 4 * l));
  g.Call(guest::render::routine::SetWorldMatrix, view, rows, 1u);
  const float angle = F(g, guest::core::title::kCubeAngle);
  // One angle serves both directions, which matches the square viewport.
  g.Call(guest::math::routine::PerspectiveFrustumPlanes, volume, angle, angle, near, far);
  g.Call(guest::render::routine::SetTransform, view, volume);
  g.Call(guest::render::routine::CopyFourWordRecord, view, viewport, 0u);
  g.Call(guest::platform::routine::ApplyB, context, viewport, 0u);
}

// (object, context, four words handed on, face, edge; stack: camera view,
// colour surface)
u32 BeginCubeFaceViewPass(Guest& g, u32 object, u32 context, u32 a3, u32 a4, u32 a5, u32 a6, u32 face, u32 edge) {
  // Eight arguments come in registers. The ninth and tenth sit in eight-byte stack slots at 80 and
  // 88, a 32-bit value in the second half of each, hence 84 and 92.
  const u32 camera = g.Read<u32>(g.ctx.r1.u32 + 84), surface = g.Read<u32>(g.ctx.r1.u32 + 92);
  const u32 registers[8] = {object, context, a3, a4, a5, a6, face, edge};
  if (CallFamilyViewPass(g, registers, camera, surface) == 0) return 0;
  // With this byte zero the pass still counts as begun, but the camera stays as the family's pass
  // left it.
  if (g.Read<u8>(object + 208) == 0) return 1;
  PlaceCubeFaceView(g, object, context, camera, face, edge);
  return 1;
}
GUEST_FUNCTION(0x82154988, BeginCubeFaceViewPass);

// (object, pass context) -> 1 on the first call, 0 later.
u32 RenderToTargetOnce(Guest& g, u32 object, u32 pass) {
  const u32 count = g.Read<u32>(object + 92);
  if (count == 0) g.Write<u16>(object + 96, static_cast<u16>(g.Read<u32>(guest::core::title::kFrameCounter)));
  // The count rises before any of the early returns below, so a first call that makes no target is
  // not repeated: later calls see a nonzero count and return 0.
  g.Write<u32>(object + 92, count + 1);
  if (count != 0) return 0;
  if (g.Read<u32>(object + 108) == 0) return 1;
  const u32 kind = g.Read<u32>(g.Read<u32>(pass + 12) + 20);
  if (kind == 64 || kind == 2) return 1;
  GuestFrame frame(g, sizeof(CameraView) + 16 + 2 * kWorkRecordSize);
  const u32 view = frame.Locals(), viewport = view + sizeof(CameraView), work = viewport + 16;
  g.Call(guest::world::routine::BuildPassViewRecord, view, pass);
  const s32 width = g.Read<s16>(object + 104), height = g.Read<s16>(object + 106);
  g.Write<u32>(viewport, 0);
  g.Write<u32>(viewport + 4, 0);
  g.Write<s32>(viewport + 8, width);
  g.Write<s32>(viewport + 12, height);
  g.Call(guest::render::routine::CopyFourWordRecord, view, viewport, 1u);
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  // The camera settings, when present, override the object's own selector byte.
  const u8 selector = settings != 0 ? g.Read<u8>(settings + 48) : g.Read<u8>(object + 240);
  const u32 target = g.Call(guest::render::routine::CreateRenderSurface, 0u, static_cast<u32>(width), static_cast<u32>(height), 0u,
                                 selector != 0 ? 4u : 1u, 1u);
  g.Write<u32>(object + 112, target);
  if (target == 0) return 1;
  // The two work records go to the pass cleared rather than with whatever
  // the stack held.
  for (u32 i = 0; i < 2 * kWorkRecordSize; i += 4) g.Write<u32>(work + i, 0);
  // Ninth and tenth arguments of FrameViewRecordAddView: the new target and 0.
  g.Write<u32>(frame.StackPointer() + 84, target);
  g.Write<u32>(frame.StackPointer() + 92, 0);
  g.Call(guest::render::routine::FrameViewRecordAddView, pass, view, viewport, work, work + kWorkRecordSize, 0u, 1u, 2u);
  return 1;
}
GUEST_FUNCTION(0x82156178, RenderToTargetOnce);

}  // namespace corvale::guest::render
