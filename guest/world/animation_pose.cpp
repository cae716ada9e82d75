// Pose of a spatial node's bone hierarchy: flag changes passed to the
// children and the radius from a parameter record (the bone world matrices
// are in pose_matrices.cpp; resetting the pose entries is inline in
// animation.h).
#include "guest/core/memory.h"
#include "guest/world/animation.h"
#include "runtime/base/log.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {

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

// A slotted node whose selected body set is active is posed from the set's
// bodies: its bone matrices from the skeleton, each bone a body of the set
// names taken from that body (pose_matrices.cpp, linked plainly for the
// body assemblies).
GUEST_FUNCTION(0x820FDA78, SpatialNodeUpdatePoseMatrices);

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
