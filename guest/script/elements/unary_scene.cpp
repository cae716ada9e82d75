// Scene routines of the element layer: switching a scene object's render node
// on or off with its binding, carrying a screen point onto the ground plane,
// and drawing one bar of a meter with or without its marker.
#include <algorithm>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/elements/unary_scene.h"
#include "guest/script/flow/entity_triggers.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

constexpr u32 kSceneRevision = 104;  // in the global state object
constexpr u32 kViewEye = 288;
constexpr u32 kRecordBytes = 48;
// The meter bar's draw object: a textured quad's descriptor (Class61).
constexpr u32 kDrawObjectBytes = 128;

float F(Guest& g, u32 at) { return g.Read<float>(at); }

}  // namespace

// ---------------------------------------------------------------------------
// Switching a scene object

void SetActiveFlag(Guest& g, u32 object, u8 active) {
  auto& o = g.At(Ptr<SceneObject>(object));
  if (active == (o.node_flags & 1)) return;
  const u32 node = object + offsetof(SceneObject, node_head);
  if (active != 0) {
    // The word that the node keeps here (its +32) is the one that the matrix
    // step and the flag step take for the node's owner: the global state
    // object's word, compared and stored as it is.
    const u32 revision = g.Read<u32>(g.Read<u32>(title::kGlobalStateObject) + kSceneRevision);
    if (revision != o.node_revision) {
      o.node_revision = revision;
      g.Call(guest::render::routine::SetMatrixAndNotify, node, object + offsetof(SceneObject, node_matrix));
    }
    g.Call(guest::effects::routine::SetActivationFlags, node, 1u, 0u);
    switch (o.binding_mode) {
      case 1: case 4:
        o.node_mode = static_cast<u8>(o.binding_mode.value());
        o.node_bound = 0;
        break;
      case 2:
        o.node_bound = core::ResolveHandle(g, o.bound_handle);
        o.node_mode = 2;
        break;
      default: break;
    }
  } else {
    g.Call(guest::effects::routine::SetActivationFlags, node, 0u, 1u);
  }
  flow::BroadcastActiveState(g, object, active);
}
GUEST_FUNCTION(0x821A67C8, SetActiveFlag);

// ---------------------------------------------------------------------------
// Picking a point on the ground plane

namespace {

// N(v) = ((Sx(v) * N0 + N3) + Sy(v) * N1) + Sz(v) * N2, lane by lane, each
// multiply-add rounded twice as the vector unit does.
Vec128 CarryPoint(Guest& g, u32 n, Vec128 v) {
  PPCContext& ctx = g.ctx;
  const auto row = [&](u32 i) { return LoadVector(g.base, n + 16 * i); };
  const auto splat = [&](u32 control) { return VectorPermute(v, v, LoadVector(g.base, control)); };
  Vec128 r = VectorMultiplyAddFloat(ctx, splat(guest::script::title::kSplatXControl), row(0), row(3));
  r = VectorMultiplyAddFloat(ctx, splat(guest::script::title::kSplatYControl), row(1), r);
  return VectorMultiplyAddFloat(ctx, splat(guest::script::title::kSplatZControl), row(2), r);
}

}  // namespace

void PickPlanePoint(Guest& g, u32 point, u32 view, u32 matrix, u32 out) {
  if (view == 0) {
    g.Write<u32>(out, g.Read<u32>(point));
    g.Write<u32>(out + 4, g.Read<u32>(point + 4));
    return;
  }
  GuestFrame frame(g, 32 + 64 + kRecordBytes * 3);
  const u32 local = frame.Locals(), n = local + 32, ray = n + 64, plane = ray + kRecordBytes, hit = plane + kRecordBytes;
  g.Call(guest::render::routine::ViewUnprojectOffset, view, point, local);
  if (MatrixHasScaledRows(g, matrix, F(g, title::kFloatEpsilon)) == 0) {
    g.Call(guest::render::routine::VmxMaskedPermute, n, matrix);
  } else {
    g.Call(guest::math::routine::Mat44InverseAffine, n, matrix);
  }
  const Vec128 origin = CarryPoint(g, n, LoadVector(g.base, view + kViewEye));
  const Vec128 towards = CarryPoint(g, n, LoadVector(g.base, local));
  StoreVector(g.base, ray, origin);
  StoreVector(g.base, ray + 16, VectorSubtractFloat(g.ctx, towards, origin));
  g.Call(guest::math::routine::Vec3Normalize, ray + 16);
  g.Write<u32>(ray + 32, g.Read<u32>(title::kMathConstFarDistance));
  for (u32 i = 0; i < 12; i += 4) g.Write<u32>(plane + i, g.Read<u32>(guest::script::title::kPickPlane + i));
  g.Write<u32>(plane + 12, g.Read<u32>(title::kFloatZero));
  if (g.Call(guest::math::routine::RayPlaneHit, ray, plane, hit, false, false) != 0) {
    g.Write<u32>(out, g.Read<u32>(hit));
    g.Write<u32>(out + 4, g.Read<u32>(hit + 8));
  }
}
GUEST_FUNCTION(0x821A6A90, PickPlanePoint);

// ---------------------------------------------------------------------------
// Meter bars

void DrawMeterBar(Guest& g, u32 part, u32 a, u32 b, u32 matrix, u32 settings, u8 with_marker) {
  if (g.Read<u8>(part + 36) == 0) return;
  GuestFrame frame(g, kDrawObjectBytes + 16);
  const u32 t = frame.Locals(), evaluated = t + kDrawObjectBytes, q = evaluated + 8;
  g.Call(guest::render::routine::Class61Construct, t, 0u);
  g.Write<u32>(t + 88, g.Read<u32>(settings + 8));
  g.Write<u32>(t + 92, g.Read<u32>(settings + 12));
  g.Write<u32>(t + 104, g.Read<u32>(part + 44));
  g.Call(guest::input::routine::GetLinkedImageSize, t, evaluated);
  g.Call(guest::effects::routine::SetSurfaceRelativeSize, t, evaluated);
  EnterScalarFloatMode(g.ctx);
  const float thickness = F(g, part + 40);
  const float f0 = F(g, title::kFloatZero);
  u32 pair = 0;
  if (with_marker != 0) {
    const float s = F(g, settings + 12), v = F(g, part + 48);
    const float m = v > f0 ? std::min(v, s) : s * F(g, title::kDepthOffsetScale1);
    const float rest = s - m;
    g.Write<float>(t + 92, m);
    g.Write<float>(q, f0);
    g.Write<float>(q + 4, rest * F(g, title::kDepthBias1));
    g.Call(guest::render::routine::DrawQuad, t, a, b, matrix, 0u, q, thickness);
    EnterScalarFloatMode(g.ctx);
    g.Write<float>(q + 4, rest * F(g, title::kFloatHalf));
    pair = q;
  }
  g.Call(guest::render::routine::DrawQuad, t, a, b, matrix, 0u, pair, thickness);
  g.Call(guest::core::routine::ManagedObjectDestroy, Ptr<core::ManagedObject>(t));
}
GUEST_FUNCTION(0x821A6DD8, DrawMeterBar);

}  // namespace corvale::guest::script::elements
