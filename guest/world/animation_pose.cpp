// Pose of a spatial node's bone hierarchy: flag changes passed to the
// children, the bone world matrices from the skeleton (with a controller's
// overrides) and the radius from a parameter record (resetting the pose
// entries is inline in animation.h).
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

void CopyMatrix(Guest& g, u32 to, u32 from) { std::memmove(g.base + to, g.base + from, 64); }

}  // namespace

u32 CheckedParent(u32 parent, u32 bone) {
  if (parent < bone) return parent;
  GUEST_LOG_ONCE(kWarning, "corvale: bone {} names parent {}; bone 0 is taken", bone, parent);
  return 0;
}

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

void SpatialNodeUpdatePoseMatrices(Guest& g, u32 node, u32 pose_source) {
  const u32 bones = g.Read<u32>(pose_source + kSkeletonBones);
  if (bones == 0) return;
  const u32 world = g.Read<u32>(node + kBoneMatrices);
  const u32 controller = PoseControllerOf(g, node);
  if ((g.Read<u16>(node + kNodeFlags) & 0x0004) != 0) g.CallVirtual(node, 26);
  if (world == 0) return;
  CopyMatrix(g, world, node + kNodeWorldMatrix);
  const u32 count = core::CountedArrayCount(g, world);
  GuestFrame frame(g, 5 * 64 + 16);
  const u32 local = frame.Locals(), k = local + 64, inverse = local + 128, m = local + 192, identity = local + 256;
  const u32 cookie = local + 320;
  for (u32 r = 0; r < 16; ++r) g.Write<float>(identity + 4 * r, r % 5 == 0 ? 1.0f : 0.0f);
  for (u32 i = 1; i < count; ++i) {
    const u32 definition = bones + 128 * i;
    const u32 parent_matrix = world + 64 * CheckedParent(g.Read<u32>(definition), i);
    u32 matrix = definition + 16;
    if (controller != 0) {
      g.Write<s32>(cookie, -1);
      while (const u32 item = g.CallVirtual<u32>(controller, 19, cookie)) {
        const u32 target = g.Read<u32>(item + 264);
        if ((g.Read<u32>(item + 248) & 0x02) == 0 || target == 0 || g.Read<u32>(target + 128) != i) continue;
        g.CallVirtual(controller, 28, static_cast<u32>(g.Read<u8>(item + 252)), k);
        g.Call(guest::math::routine::Mat44RelativeTransform, inverse, identity, target + 16);
        g.Call(guest::math::routine::Mat44MultiplyAffine, m, inverse, k);
        g.Call(guest::math::routine::Mat44RelativeTransform, local, m, parent_matrix);
        matrix = local;
        break;
      }
    }
    g.Call(guest::math::routine::Mat44MultiplyAffine, world + 64 * i, matrix, parent_matrix);
  }
  if (const u32 owner = g.Read<u32>(node + kNodeOwner); owner != 0) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
}

// The base class's step is the channel node's: it copies the record's
// values into the node's parameter fields (+8 to +400, byte +48 to +408, the
// two channels) and advances the node by no step.
void RadiusNodeApplyParameters(Guest& g, u32 node, u32 record) {
  g.Call(guest::render::routine::ChannelNodeInitChannels, node, record);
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
