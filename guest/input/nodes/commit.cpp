// The spatial node commit and the bone-linked local matrix.
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/input/nodes/nodes.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::nodes {

namespace {

namespace n = node;

// Publishes a spatial node's pending state and derives its local matrix from a linked bone. The
// follow routine writes the local matrix; the commit copies local to world and snapshots the
// radius words and flags beside it. Requests arrive as bits in the node's flags, which the commit
// clears as it serves them, so one request acts once. After the snapshot, an owned, tracked and
// placed node has its ring entry, first live object and attachment brought up to date.
u16 Flags(Guest& g, u32 node) { return g.Read<u16>(node + offsetof(SpatialNode, flags)); }
void ClearFlag(Guest& g, u32 node, u16 flag) { g.Write<u16>(node + offsetof(SpatialNode, flags), static_cast<u16>(Flags(g, node) & ~flag)); }

void Detach(Guest& g, u32 node) {
  if (const u32 attached = g.Read<u32>(node + offsetof(SpatialNode, attached)); attached != 0) {
    math::Call(g, guest::objects::routine::DetachAllOwnerLinksByFlag, attached, node);
    // Zeroing the link makes a second Detach in the same commit do nothing.
    g.Write<u32>(node + offsetof(SpatialNode, attached), 0);
  }
}

}  // namespace

void SpatialNodeCommit(Guest& g, u32 node) {
  if ((Flags(g, node) & n::kResetRadius) != 0) {
    ClearFlag(g, node, n::kResetRadius);
    g.Write<float>(node + offsetof(SpatialNode, sphere) + 12, g.Read<float>(guest::core::title::kFloatMinusOne));
  }
  // Kept in a local because the bit must be gone before the flags are snapshotted, while the move
  // itself is handled after the snapshot.
  const bool moved = (Flags(g, node) & n::kMoved) != 0;
  ClearFlag(g, node, n::kMoved);
  if ((Flags(g, node) & n::kDetach) != 0) {
    ClearFlag(g, node, n::kDetach);
    Detach(g, node);
    const u32 owner = g.Read<u32>(node + offsetof(SpatialNode, owner));
    if (g.Read<u32>(node + u32{offsetof(SpatialNode, next)}) != 0) math::Call(g, guest::objects::routine::ObjectRing7Remove, owner, node);
    g.Write<u32>(node + offsetof(SpatialNode, first_live), 0);
    if (owner != 0) {
      math::Call(g, guest::objects::routine::SpatialNodeRemoveFromOwnerRing, owner, node);
      math::Call(g, guest::objects::routine::SpatialNodeRemoveFromSecondRing, owner, node);
    }
    // A detached node still gets its snapshot below; the owner, read again there, is then 0 and
    // ends the commit.
    g.Write<u32>(node + offsetof(SpatialNode, owner), 0);
  }
  std::memmove(g.Host(node + offsetof(SpatialNode, world)), g.Host(node + offsetof(SpatialNode, local)), 64);
  g.Write<u32>(node + 96, g.Read<u32>(node + offsetof(SpatialNode, radius_scale)));
  g.Write<u32>(node + 100, g.Read<u32>(node + offsetof(SpatialNode, radius_size)));
  g.Write<u16>(node + offsetof(SpatialNode, snapshot_flags), Flags(g, node));
  g.Write<u16>(node + offsetof(SpatialNode, snapshot_flags2), g.Read<u16>(node + offsetof(SpatialNode, flags2)));

  const u32 owner = g.Read<u32>(node + offsetof(SpatialNode, owner));
  if (owner == 0 || (Flags(g, node) & n::kUntracked) != 0) return;
  // An owned node that is not placed is taken out of the ring and off its attachment, and its
  // radius becomes the minus-one constant, as after a radius reset.
  if ((Flags(g, node) & n::kPlaced) == 0) {
    if (g.Read<u32>(node + u32{offsetof(SpatialNode, next)}) != 0) math::Call(g, guest::objects::routine::ObjectRing7Remove, owner, node);
    Detach(g, node);
    g.Write<float>(node + offsetof(SpatialNode, sphere) + 12, g.Read<float>(guest::core::title::kFloatMinusOne));
    return;
  }
  if (moved) {
    if (g.Read<u32>(node + offsetof(SpatialNode, attached)) != 0) {
      Detach(g, node);
      // The sphere has to be rebuilt before the append, which is handed its address: the centre is
      // the node's translation and the radius is scale times size, so 2 and 1.5 give 3.
      std::memmove(g.Host(node + offsetof(SpatialNode, sphere)), g.Host(node + offsetof(SpatialNode, translation)), 12);
      g.Write<float>(node + offsetof(SpatialNode, sphere) + 12,
                     g.Read<float>(node + offsetof(SpatialNode, radius_scale)) * g.Read<float>(node + offsetof(SpatialNode, radius_size)));
      math::Call(g, guest::objects::routine::ObjectRing7AppendIfEnabled, owner, node, node + u32{offsetof(SpatialNode, sphere)});
    }
    g.Write<u32>(node + offsetof(SpatialNode, first_live),
                 math::Call(g, guest::input::routine::QueryFirstLiveObject, owner, 0u, node + u32{offsetof(SpatialNode, translation)}));
  }
  // Reached by nodes that did not move as well, provided they have an owner, are tracked and are
  // placed.
  math::Call(g, guest::input::routine::UpdateMovingNodeAttachment, owner, node);
}
GUEST_FUNCTION(0x82119F48, SpatialNodeCommit);

void SpatialNodeFollowLinkedBone(Guest& g, u32 node) {
  GuestFrame frame(g, 128);
  // The 128 bytes of locals hold two 64-byte matrices: the bone's at 0 and the product at 64.
  const u32 bone = frame.Locals(), product = bone + 64;
  const u32 linked = g.Read<u32>(node + offsetof(SpatialNode, linked));
  if (linked == 0) {
    std::memmove(g.Host(product), g.Host(node + offsetof(SpatialNode, offset)), 64);
  } else {
    // The 16-bit bone index is sign-extended, so a stored 0xFFFF is passed as -1, not 65535.
    g.CallVirtual(linked, n::kBoneSlot, static_cast<s32>(g.Read<s16>(node + u32{offsetof(SpatialNode, bone)})), bone);
    if ((g.Read<u16>(node + offsetof(SpatialNode, link_flags)) & n::kTranslationOnly) != 0) {
      // Rows 0-2 become the identity; only three lanes of each are written.
      const float one = g.Read<float>(guest::core::title::kFloatOne), zero = g.Read<float>(guest::core::title::kFloatZero);
      for (u32 row = 0; row < 3; ++row)
        for (u32 k = 0; k < 3; ++k) g.Write<float>(bone + 16 * row + 4 * k, row == k ? one : zero);
    }
    // Row 3, at byte 48 of the bone matrix, is untouched by the identity write, so a
    // translation-only link still follows the bone's position.
    math::Call(g, guest::math::routine::Mat44MultiplyAffine, product, node + u32{offsetof(SpatialNode, offset)}, bone);
  }
  std::memmove(g.Host(node + offsetof(SpatialNode, local)), g.Host(product), 64);
  // The local matrix is already stored when the owner's ring and the refresh call get the node.
  if (const u32 owner = g.Read<u32>(node + u32{offsetof(SpatialNode, owner)}); owner != 0) math::Call(g, guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
  if ((Flags(g, node) & n::kRefresh) != 0) math::Call(g, guest::world::routine::SpatialNodeDetach, node);
}
GUEST_FUNCTION(0x821187D8, SpatialNodeFollowLinkedBone);

}  // namespace corvale::guest::input::nodes
