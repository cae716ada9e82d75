// What an articulated body reads of the skinned model it moves: the node
// matrix worked back from its shallowest part, and the name test along a
// part's chain of skeleton nodes.
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/world/articulated_body.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

using Body = ArticulatedBody;

// The skeleton owner named by the record at +240 of `holder` (a node, or the
// body's model record): the record's handle (+92) resolved, or 0.
constexpr u32 kOwnerRecord = 240, kOwnerHandle = 92;
u32 SkeletonOwner(Guest& g, u32 holder) {
  const u32 record = g.Read<u32>(holder + kOwnerRecord);
  return record == 0 ? 0 : core::ResolveHandle(g, g.Read<u32>(record + kOwnerHandle));
}

// The node a body's matrix is computed for.
struct Node {
  static constexpr u32 kRefreshSlot = 26, kWorld = 128, kFlags = 200;
  static constexpr u16 kRefresh = 0x0004;
};
// The skeleton owner's bone array: 128-byte bones, a parent index and a
// matrix each.
struct Bone {
  static constexpr u32 kArray = 412, kSize = 128, kParent = 0, kMatrix = 16;
};
// The part shape's local frame and the index of its bone.
constexpr u32 kShapeFrame = 16, kShapeBone = 128;
// Bone chains are followed this far at most: a longer one is taken as cyclic.
constexpr s32 kMostBoneSteps = 256;

// The skeleton owner's name nodes: an array of node pointers (+440, 4 bytes
// an entry, not 16-byte records), each with a name and its parent's index; a
// shape names its node at +204.
struct NameNode {
  static constexpr u32 kArray = 440, kName = 84, kParent = 204;
};
constexpr u32 kShapeNode = 204;
constexpr s32 kMostNameSteps = 8;

u32 BoneAt(u32 bones, s32 index) { return bones + u32(index) * Bone::kSize; }
s32 BoneParent(Guest& g, u32 bones, s32 index) { return g.Read<s32>(BoneAt(bones, index) + Bone::kParent); }

// Steps from bone `b` to the root (a parent of 0 or less ends the chain);
// -1 for a chain that does not end within kMostBoneSteps.
s32 BoneDepth(Guest& g, u32 bones, s32 b) {
  s32 depth = 0;
  while (b > 0) {
    if (depth == kMostBoneSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: a skeleton's bone chain does not end within 256 steps; its part drives no node");
      return -1;
    }
    b = BoneParent(g, bones, b);
    ++depth;
  }
  return depth;
}

void Copy64(Guest& g, u32 to, u32 from) {
  for (u32 r = 0; r < 64; r += 16) math::Store(g, to + r, math::Load(g, from + r));
}

}  // namespace

// (body, out, node): the node's own world matrix, or, when the body drives
// the node, the matrix its shallowest own part's body implies once the
// part's local frame and the bones above the part are taken off again.
void ArticulatedBodyComputeNodeMatrix(Guest& g, u32 self, u32 out, u32 node) {
  if ((g.Read<u16>(node + Node::kFlags) & Node::kRefresh) != 0) g.CallVirtual(node, Node::kRefreshSlot);
  Copy64(g, out, node + Node::kWorld);
  const Body& body = g.At(Ptr<Body>(self));
  if ((body.flags & Body::kNoBoneAttachment) != 0) return;
  const u32 owner = SkeletonOwner(g, node);
  if (owner == 0) return;
  const u32 bones = g.Read<u32>(owner + Bone::kArray);
  if (bones == 0) return;
  if (g.CallVirtual<s32>(self, Body::kPartCountSlot) == 0 || g.CallVirtual<u32>(self, Body::kQueryPartSlot, 0u) == 0) return;

  // The first own, not excluded part of least bone depth.
  s32 best = 0x7FFFFFFF, best_index = -1;
  for (s32 i = 0; i < g.CallVirtual<s32>(self, Body::kPartCountSlot); ++i) {
    const u32 part = g.CallVirtual<u32>(self, Body::kQueryPartSlot, u32(i));
    if (part == 0) continue;  // only part 0 is checked above; a missing later part is passed over as elsewhere
    const ArticulatedPart& p = g.At(Ptr<ArticulatedPart>(part));
    if (p.owner_id != body.id) continue;
    const CollisionBody& b = g.At(Ptr<CollisionBody>(p.body));
    if ((b.flags & BodyFlags::kExcluded) != 0) continue;
    const s32 depth = BoneDepth(g, bones, g.Read<s32>(u32{b.shape} + kShapeBone));
    if (depth >= 0 && depth < best) {
      best = depth;
      best_index = i;
    }
  }
  if (best_index < 0 || best_index >= g.CallVirtual<s32>(self, Body::kPartCountSlot)) return;

  const u32 part_body = g.At(Ptr<ArticulatedPart>(g.CallVirtual<u32>(self, Body::kQueryPartSlot, u32(best_index)))).body;
  const u32 shape = g.At(Ptr<CollisionBody>(part_body)).shape;
  GuestFrame frame = g.Frame(5 * 64);
  const u32 m = frame.Locals(), step = m + 64, inverse = m + 128, t = m + 192, inverse_m = m + 256;
  // M = the bones' matrices from the part's bone up, the deepest applied first.
  g.Call(guest::render::routine::GetVmxConstants, m);
  for (s32 b = g.Read<s32>(shape + kShapeBone); b >= 1; b = BoneParent(g, bones, b)) {
    g.Call(guest::math::routine::Mat44MultiplyAffine, step, BoneAt(bones, b) + Bone::kMatrix, m);
    Copy64(g, m, step);
  }
  g.Call(guest::render::routine::VmxMaskedPermute, inverse, shape + kShapeFrame);
  g.Call(guest::math::routine::Mat44MultiplyAffine, t, inverse, part_body);
  g.Call(guest::render::routine::VmxMaskedPermute, inverse_m, m);
  g.Call(guest::math::routine::Mat44MultiplyAffine, out, inverse_m, t);
}
GUEST_FUNCTION(0x820CD958, ArticulatedBodyComputeNodeMatrix);

// (body, name, part body) -> 1 when the part's skeleton node or one of its
// eight nearest ancestors carries the name. No live skeleton owner, or a
// negative node index, answers 0.
u32 ArticulatedBodyBoneChainHasName(Guest& g, u32 self, u32 name, u32 part_body) {
  const u32 owner = SkeletonOwner(g, g.At(Ptr<Body>(self)).model);
  if (owner == 0) return 0;
  const u32 nodes = g.Read<u32>(owner + NameNode::kArray);
  s32 i = g.Read<s32>(u32{g.At(Ptr<CollisionBody>(part_body)).shape} + kShapeNode);
  for (s32 steps = 0; i >= 0 && steps <= kMostNameSteps; ++steps) {
    const u32 node = g.Read<u32>(nodes + 4 * u32(i));
    if ((g.Call(guest::core::routine::ObjectNameEquals, node + NameNode::kName, name) & 0xFF) != 0) return 1;
    i = g.Read<s32>(node + NameNode::kParent);
  }
  return 0;
}
GUEST_FUNCTION(0x820CEE20, ArticulatedBodyBoneChainHasName);

}  // namespace corvale::guest::world
