// Spatial node links: a node linked to a link node keeps its placement as a
// matrix relative to one of the link node's attachment points. Detaching,
// storing a new link matrix, the queries a linked node forwards to its link
// node, the update of a node with every node linked to it, the attach to the
// owner's ring, and the node's small flag and mode setters.
#include <cstring>

#include "guest/core/ring.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {

namespace {

using LinkedRingLinks = core::FieldLinks<&SpatialNode::linked_next, &SpatialNode::linked_previous>;

constexpr u32 kMatrixSize = 64;

// The forwarding queries ask the link node, whose own answer may ask its
// link node in turn: a chain of links that loops would recurse for ever. The
// depth of such nested queries on this thread is counted, and past
// kLinkWalkLimit a node answers as if it were not linked.
thread_local u32 t_forward_depth = 0;

class ForwardScope {
 public:
  ForwardScope() { ++t_forward_depth; }
  ~ForwardScope() { --t_forward_depth; }
  ForwardScope(const ForwardScope&) = delete;
  ForwardScope& operator=(const ForwardScope&) = delete;
};

// The link node to forward a query to, or 0 when the node is not linked or
// the chain of nested queries is too deep.
u32 ForwardTarget(Guest& g, u32 node) {
  const u32 link = g.At<SpatialNode>(node).link;
  if (link == 0) return 0;
  if (t_forward_depth >= kLinkWalkLimit) {
    QEL_LOG(g_objects_log, qel::log::kError,
            "guest.objects: the link chain of node {:08X} loops; answering as unlinked", node);
    return 0;
  }
  return link;
}

void UpdateIfPendingBody(Guest& g, u32 node) {
  if ((g.At<SpatialNode>(node).flags & kNodeUpdatePending) != 0) g.CallVirtual(node, kSlotBringUpToDate);
}

// Brings the node up to date, then every node linked to it, depth first. A
// link graph with a cycle would recurse for ever: kLinkWalkLimit levels down
// the walk stops and logs.
void UpdateLinkedTreeAt(Guest& g, u32 node, u32 depth) {
  if (depth >= kLinkWalkLimit) {
    QEL_LOG(g_objects_log, qel::log::kError, "guest.objects: the nodes linked to {:08X} form a cycle; update stops",
            node);
    return;
  }
  g.CallVirtual(node, kSlotBringUpToDate);
  core::RingWalk(g, node + offsetof(SpatialNode, linked_head), LinkedRingLinks{}, [&](u32 linked) {
    UpdateLinkedTreeAt(g, linked, depth + 1);
    return true;
  });
}

}  // namespace

void SpatialNode::SyncFromLink(Guest& g, u32 node) {
  const u32 link = g.At<SpatialNode>(node).link;
  if (link == 0) return;
  UpdateIfPendingBody(g, node);
  GuestFrame frame(g, kMatrixSize);
  const u32 local = frame.Locals();
  std::memcpy(g.Host(local), g.Host(node + offsetof(SpatialNode, matrix)), kMatrixSize);
  g.Call(guest::math::routine::Mat33Orthonormalize, local);
  g.CallVirtual(node, kSlotSetDirty, kDirtyLinkMatrix, 0u);
  core::RingUnlink(g, link + offsetof(SpatialNode, linked_head), node, LinkedRingLinks{});
  SpatialNode& n = g.At<SpatialNode>(node);
  n.link = 0;
  std::memcpy(g.Host(node + offsetof(SpatialNode, link_matrix)), g.Host(local), kMatrixSize);
  n.attachment_index = -1;
}
GUEST_FUNCTION(0x820A9938, SpatialNode::SyncFromLink);

void SpatialNode::AttachToOwner(Guest& g, u32 node) {
  if (const u32 owner = g.At<SpatialNode>(node).owner) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
}
GUEST_FUNCTION(0x820AA1A8, SpatialNode::AttachToOwner);

void SpatialNode::UpdateLinkedTree(Guest& g, u32 node) { UpdateLinkedTreeAt(g, node, 0); }
GUEST_FUNCTION(0x820A9B40, SpatialNode::UpdateLinkedTree);

// Linked: the given matrix expressed relative to the link node's attachment
// point. Unlinked: the given matrix as it is.
void SpatialNode::StoreLinkMatrix(Guest& g, u32 node, u32 matrix) {
  const u32 stored = node + offsetof(SpatialNode, link_matrix);
  if (const u32 link = g.At<SpatialNode>(node).link) {
    GuestFrame frame(g, kMatrixSize);
    const s32 index = g.At<SpatialNode>(node).attachment_index;
    g.CallVirtual(link, kSlotAttachmentMatrix, index, frame.Locals());
    g.Call(guest::math::routine::Mat44RelativeTransform, stored, matrix, frame.Locals());
  } else {
    std::memmove(g.Host(stored), g.Host(matrix), kMatrixSize);
  }
  g.CallVirtual(node, kSlotSetDirty, kDirtyLinkMatrix, 0u);
}
GUEST_FUNCTION(0x820A9A80, SpatialNode::StoreLinkMatrix);

float SpatialNode::GetLinkedScale(Guest& g, u32 node) {
  const u32 link = ForwardTarget(g, node);
  float factor;
  if (link != 0 && g.At<SpatialNode>(link).attachment != 0u) {
    ForwardScope scope;
    factor = g.CallVirtual<float>(link, kSlotLinkScale);
  } else {
    factor = g.Read<float>(title::kUnscaledLink);
  }
  EnterScalarFloatMode(g.ctx);
  return g.At<SpatialNode>(node).scale * factor;
}
GUEST_FUNCTION(0x820A9BA8, SpatialNode::GetLinkedScale);

void SpatialNode::GetLinkVector(Guest& g, u32 node, u32 out) {
  if (const u32 link = ForwardTarget(g, node)) {
    ForwardScope scope;
    g.CallVirtual(link, kSlotLinkVector, out);
    return;
  }
  std::memmove(g.Host(out), g.Host(guest::core::title::kScreenVectorValue), 16);
}
GUEST_FUNCTION(0x820A9C10, SpatialNode::GetLinkVector);

void SpatialNode::UpdateIfPending(Guest& g, u32 node) { UpdateIfPendingBody(g, node); }
GUEST_FUNCTION(0x820A9C48, SpatialNode::UpdateIfPending);

void SpatialNode::MarkAndUpdate(Guest& g, u32 node, bool on) {
  if (!on) return;
  g.At<SpatialNode>(node).second_flags |= kNodeMarked;
  g.CallVirtual(node, kSlotBringUpToDate);
}
GUEST_FUNCTION(0x820A9DF8, SpatialNode::MarkAndUpdate);

void SpatialNode::ChangeSecondFlags(Guest& g, u32 node, u16 set, u16 clear) {
  SpatialNode& n = g.At<SpatialNode>(node);
  n.second_flags = static_cast<u16>((n.second_flags | set) & ~clear);
}
GUEST_FUNCTION(0x820A9920, SpatialNode::ChangeSecondFlags);

u32 SpatialNode::GetExtraWord(Guest& g, u32 node) { return g.At<SpatialNode>(node).extra_word; }
GUEST_FUNCTION(0x820A9F10, SpatialNode::GetExtraWord);

void SpatialNode::SetModeA(Guest& g, u32 node) { g.At<SpatialNode>(node).mode = kNodeModeA; }
GUEST_FUNCTION(0x820AA760, SpatialNode::SetModeA);

void SpatialNode::SetModeB(Guest& g, u32 node) { g.At<SpatialNode>(node).mode = kNodeModeB; }
GUEST_FUNCTION(0x820AAA08, SpatialNode::SetModeB);

// Virtual bodies of the node classes that do nothing.
namespace {
void SpatialNodeNothing(Guest&) {}
}  // namespace
GUEST_FUNCTION(0x820A9C64, SpatialNodeNothing);
GUEST_FUNCTION(0x820A9E1C, SpatialNodeNothing);
GUEST_FUNCTION(0x820AA1BC, SpatialNodeNothing);

}  // namespace corvale::guest::objects
