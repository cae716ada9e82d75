// What a spatial node asks of its attachment: a two-step capability query,
// setters of the node's driven values that do nothing while the attachment
// holds them, getters of attachment data and the attachment's stop.
#include "guest/objects/objects_internal.h"

namespace corvale::guest::objects {

namespace {

u32 AttachmentOf(Guest& g, u32 node) { return g.At<SpatialNode>(node).attachment; }

// The node's driven values may change: it has an attachment that does not
// hold them.
bool MayDrive(Guest& g, u32 node) {
  const u32 attachment = AttachmentOf(g, node);
  return attachment != 0 && (g.At<NodeAttachment>(attachment).flags & kAttachmentHold) == 0;
}

// The point in the node's frame, after bringing the node up to date when an
// update is pending: (p - translation) against rows 0, 1 and 2, lane 3 zero.
void StoreLocalPoint(Guest& g, u32 node, u32 point, be<float>* out) {
  if ((g.At<SpatialNode>(node).flags & kNodeUpdatePending) != 0) g.CallVirtual(node, kSlotBringUpToDate);
  EnterScalarFloatMode(g.ctx);
  const SpatialNode& n = g.At<SpatialNode>(node);
  float d[3];
  for (u32 k = 0; k < 3; ++k) d[k] = g.Read<float>(point + 4 * k) - n.matrix[12 + k];
  for (u32 row = 0; row < 3; ++row) {
    const be<float>* r = &n.matrix[4 * row];
    out[row] = d[0] * r[0] + d[1] * r[1] + d[2] * r[2];
  }
  out[3] = 0.0f;
}

}  // namespace

// Asks the attachment to classify the argument; class 2 is settled by the
// detailed value (divided by 8) against the node's capability count.
s32 QueryThroughVirtuals(Guest& g, u32 node, s32 argument) {
  const s32 count = g.CallVirtual<s32>(node, kSlotCapabilityCount);
  const u32 attachment = AttachmentOf(g, node);
  if (g.CallVirtual<s32>(attachment, kSlotAttachmentClassify, argument) == 2) {
    const s32 detail = g.CallVirtual<s32>(attachment, kSlotAttachmentDetail, argument);
    return (detail >> 3) < count ? 2 : 1;
  }
  return g.CallVirtual<s32>(attachment, kSlotAttachmentClassify, argument);
}
GUEST_FUNCTION(0x820AA7B8, QueryThroughVirtuals);

// The state value and its sign bits: a negative value clears both, a positive
// one sets 0x02 and clears 0x01, zero sets both; other bits stay.
void SpatialNode::SetSignedState(Guest& g, u32 node, s32 value) {
  if (!MayDrive(g, node)) return;
  SpatialNode& n = g.At<SpatialNode>(node);
  n.state = value;
  u8 bits = n.state_bits & static_cast<u8>(~(kStateNotNegative | kStateNotPositive));
  if (value > 0) bits |= kStateNotPositive;
  if (value == 0) bits |= kStateNotNegative | kStateNotPositive;
  n.state_bits = bits;
}
GUEST_FUNCTION(0x820AAE48, SpatialNode::SetSignedState);

void SpatialNode::SetRateValue(Guest& g, u32 node, float value) {
  if (MayDrive(g, node)) g.At<SpatialNode>(node).rate = value;
}
GUEST_FUNCTION(0x820AAEA8, SpatialNode::SetRateValue);

// A node without an attachment keeps its target as it is.
void SpatialNode::SetLocalTarget(Guest& g, u32 node, u32 point) {
  const u32 attachment = AttachmentOf(g, node);
  if (attachment == 0 || (g.At<NodeAttachment>(attachment).flags & (kAttachmentHold | kAttachmentStopped)) != 0) {
    return;
  }
  StoreLocalPoint(g, node, point, g.At<SpatialNode>(node).local_target);
  // Bringing the node up to date may have made the attachment hold.
  if ((g.At<NodeAttachment>(attachment).flags & kAttachmentHold) != 0) {
    StoreLocalPoint(g, node, point, g.At<NodeAttachment>(attachment).point);
  }
}
GUEST_FUNCTION(0x820AAF40, SpatialNode::SetLocalTarget);

// The getters answer 0 for a node without an attachment.
u32 SpatialNode::GetAttachmentByte(Guest& g, u32 node) {
  const u32 attachment = AttachmentOf(g, node);
  return attachment != 0 ? g.Read<u8>(attachment + offsetof(NodeAttachment, stop_word)) : 0;
}
GUEST_FUNCTION(0x820AB0F0, SpatialNode::GetAttachmentByte);

u32 SpatialNode::GetAttachmentEntry(Guest& g, u32 node, u32 index) {
  const u32 attachment = AttachmentOf(g, node);
  return attachment != 0 ? g.Read<u8>(attachment + offsetof(NodeAttachment, table) + index) : 0;
}
GUEST_FUNCTION(0x820AB1F0, SpatialNode::GetAttachmentEntry);

u32 SpatialNode::GetAttachmentWord(Guest& g, u32 node) {
  const u32 attachment = AttachmentOf(g, node);
  return attachment != 0 ? g.At<NodeAttachment>(attachment).word.value() : 0;
}
GUEST_FUNCTION(0x820AB370, SpatialNode::GetAttachmentWord);

void NodeAttachment::Stop(Guest& g, u32 attachment) {
  NodeAttachment& a = g.At<NodeAttachment>(attachment);
  if ((a.flags & kAttachmentHold) == 0) return;
  a.stop_word = 0;
  a.flags |= kAttachmentStopped;
}
GUEST_FUNCTION(0x820AB098, NodeAttachment::Stop);

}  // namespace corvale::guest::objects
