// The bone world matrices of a posed node from its skeleton, with a
// controller's overrides, and the parent check they and the bone chains
// share. The pose is bound at its address in animation_pose.cpp; this file
// is linked plainly (see the folder's CMakeLists.txt), for the parent check
// that other areas call by name.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/world/animation.h"

namespace corvale::guest::world {

u32 CheckedParent(u32 parent, u32 bone) {
  if (parent < bone) return parent;
  GUEST_LOG_ONCE(kWarning, "corvale: bone {} names parent {}; bone 0 is taken", bone, parent);
  return 0;
}

void SpatialNodeUpdatePoseMatrices(Guest& g, u32 node, u32 pose_source) {
  const u32 bones = g.Read<u32>(pose_source + kSkeletonBones);
  if (bones == 0) return;
  const u32 world = g.Read<u32>(node + kBoneMatrices);
  const u32 controller = PoseControllerOf(g, node);
  if ((g.Read<u16>(node + kNodeFlags) & 0x0004) != 0) g.CallVirtual(node, 26);
  if (world == 0) return;
  std::memmove(g.base + world, g.base + node + kNodeWorldMatrix, 64);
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

}  // namespace corvale::guest::world
