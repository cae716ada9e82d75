// Pose of a spatial node's bone hierarchy: flag changes passed to the
// children, the bone world matrices from the skeleton (with a controller's
// overrides), resetting the pose entries, and the radius from a parameter
// record.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/world/animation.h"
#include "runtime/base/log.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/kit/least_forms.h"

namespace corvale::guest::world {

namespace {

inline constexpr u16 kPoseRebuild = 0x0010;

void MarkPose(Guest& g, u32 node) {
  g.Write<u16>(node + kAnimationFlags, g.Read<u16>(node + kAnimationFlags) | kPoseRebuild);
}

}  // namespace

void SpatialNodeAttachWithFlags(Guest& g, u32 node, u32 set, u32 clear) {
  g.Call(guest::render::routine::SpatialNodeChangeFlags, node, set, clear);
  if ((set & 0x04) != 0) {
    MarkPose(g, node);
    if (const u32 owner = g.Read<u32>(node + kNodeOwner); owner != 0) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
  }
  const u32 first = g.Read<u32>(node + kChildRing);
  for (u32 child = first; child != 0;) {
    u32 s = set, c = clear;
    const u16 keep = g.Read<u16>(child + kAnimationFlags);
    if ((keep & 0x0001) != 0) s &= ~1u, c &= ~1u;
    if ((keep & 0x0002) != 0) s &= ~2u, c &= ~2u;
    g.CallVirtual(child, 13, s, c);
    child = g.Read<u32>(child + kSiblingLink);
    if (child == first) break;
  }
}
GUEST_FUNCTION(0x820FC978, SpatialNodeAttachWithFlags);

void SpatialNodeResetPose(Guest& g, u32 node, u32 /*ignored*/, u8 clear_vectors) {
  MarkPose(g, node);
  const u32 entries = g.Read<u32>(node + kPoseEntries);
  for (s32 e = 0, n = g.Read<s32>(node + kPoseEntryCount); e < n; ++e) {
    const u32 entry = entries + kPoseEntryBytes * static_cast<u32>(e);
    g.Write<u32>(entry + 248, (g.Read<u32>(entry + 248) & ~0x01u) | 0x20u);
    if (clear_vectors == 0) continue;
    for (const u32 at : {80u, 84u, 88u, 96u, 100u, 104u}) g.Write<float>(entry + at, 0.0f);
    // The fourth lanes of the two vectors are cleared with the rest.
    for (u32 lane = 0; lane < 4; ++lane) {
      g.Write<float>(entry + 128 + 4 * lane, 0.0f);
      g.Write<float>(entry + 144 + 4 * lane, 0.0f);
    }
  }
  g.CallVirtual(node, 30, 0u);
  if (const u32 controller = NodeController(g, node); controller != 0) g.CallVirtual(controller, 37);
}

namespace {
// The base class's ApplyParameters copies the record's values into the
// node's parameter fields: no address or body is given, so nothing is copied.
void BaseNodeApplyParameters(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the base node parameter step is a least form; nothing copied");
}
GUEST_HOST_LEAST_FORM(BaseNodeApplyParameters, "asked for by the radius node's parameter step (guest/world); the spatial-node and float-parameter loadable classes name the base ApplyParameters but give no address or body for it");
}  // namespace

void RadiusNodeApplyParameters(Guest& g, u32 node, u32 record) {
  BaseNodeApplyParameters(g, node, record);
  EnterScalarFloatMode(g.ctx);
  const float size = g.Read<float>(record + 8);
  g.Write<float>(node + 704, size);
  const u32 transform = g.Read<u32>(node + kNodeTransformNode);
  float s = g.Read<float>(transform + 96);
  if (const float y = g.Read<float>(transform + 100); y > s) s = y;
  if (const float z = g.Read<float>(transform + 104); z > s) s = z;
  g.Call(guest::render::routine::SetFloatProperty, node, size * s);
}

}  // namespace corvale::guest::world
