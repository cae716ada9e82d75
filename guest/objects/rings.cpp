// The intrusive rings of the engine's objects: appends, pops and removals for
// each ring kind, the spatial node's owner rings, the two-ended edge rings and
// the walk of a node's chain of link nodes. Every kind runs the one ring core
// of guest/core/ring.h with its own offsets.
#include "guest/core/ring.h"
#include "guest/objects/objects_internal.h"

namespace corvale::guest::objects {

namespace {

template <class Ring>
using LinksOf = core::OffsetLinks<Ring::kNext, Ring::kPrevious>;

// The member's links are overwritten by the append itself; clearing them
// first, as the title does, changes nothing for a member that is in no ring.
template <class Ring>
void AppendAt(Guest& g, u32 head, u32 member) {
  core::RingInsertTail(g, head, member, LinksOf<Ring>{});
}

// Conditional appends: the parameter record's float must not be below the
// threshold; a NaN passes.
bool ParameterPasses(Guest& g, u32 parameter) {
  EnterScalarFloatMode(g.ctx);
  return !(g.Read<float>(parameter + kRingParameterValue) < g.Read<float>(title::kRingThreshold));
}

// Where a two-headed owner keeps the head that a member goes to.
u32 HeadOf(u32 owner, bool second) { return owner + (second ? 4 : 0); }

}  // namespace

void ObjectRing3::Append(Guest& g, u32 owner, u32 member) { AppendAt<ObjectRing3>(g, owner + kHead, member); }
GUEST_FUNCTION(0x820AAD30, ObjectRing3::Append);

u32 ObjectRing3::PopHead(Guest& g, u32 owner) { return core::RingPopHead(g, owner + kHead, LinksOf<ObjectRing3>{}); }
GUEST_FUNCTION(0x820AACB8, ObjectRing3::PopHead);

void ObjectRing4::Append(Guest& g, u32 owner, u32 member) {
  g.Write<u8>(member, 0);
  AppendAt<ObjectRing4>(g, owner + kHead, member);
}
GUEST_FUNCTION(0x820AAC68, ObjectRing4::Append);

u32 ObjectRing4::PopHead(Guest& g, u32 owner) { return core::RingPopHead(g, owner + kHead, LinksOf<ObjectRing4>{}); }
GUEST_FUNCTION(0x820AABF0, ObjectRing4::PopHead);

void EntryRing::Append(Guest& g, u32 owner, u32 member) { AppendAt<EntryRing>(g, owner + kHead, member); }
GUEST_FUNCTION(0x820AADF8, EntryRing::Append);

u32 EntryRing::PopHead(Guest& g, u32 owner) { return core::RingPopHead(g, owner + kHead, LinksOf<EntryRing>{}); }
GUEST_FUNCTION(0x820AAD80, EntryRing::PopHead);

void CountedEntryRing::RemoveAndFree(Guest& g, u32 owner, u32 member) {
  core::RingUnlink(g, owner + kHead, member, LinksOf<CountedEntryRing>{});
  g.CallAt(address::kObjectFree, member);
  g.Write<u32>(owner + kCount, g.Read<u32>(owner + kCount) - 1);
}
GUEST_FUNCTION(0x820A9D58, CountedEntryRing::RemoveAndFree);

// ---------------------------------------------------------------------------
// Rings with selectable heads and conditional appends

void ObjectRing5::AppendIfEnabled(Guest& g, u32 owner, u32 member, u32 parameter) {
  if ((g.Read<u8>(member + kEnabled) & 1) == 0 || !ParameterPasses(g, parameter)) return;
  AppendAt<ObjectRing5>(g, owner + kHead, member);
}
GUEST_FUNCTION(0x820A5568, ObjectRing5::AppendIfEnabled);

void ObjectRing5::Remove(Guest& g, u32 owner, u32 member) {
  if (member == 0) return;
  core::RingUnlink(g, owner + kHead, member, LinksOf<ObjectRing5>{});
}
GUEST_FUNCTION(0x820A55C8, ObjectRing5::Remove);

void ObjectRing6::Remove(Guest& g, u32 owner, u32 member) {
  const bool second = (g.Read<u16>(member + kFlags) & kSecondHead) != 0;
  core::RingUnlink(g, HeadOf(owner, second), member, LinksOf<ObjectRing6>{});
}
GUEST_FUNCTION(0x820A58F8, ObjectRing6::Remove);

void ObjectRing7::AppendIfEnabled(Guest& g, u32 owner, u32 member, u32 parameter) {
  if (g.Read<u32>(owner + kBusy) != 0) return;
  const u16 flags = g.Read<u16>(member + kFlags);
  if ((flags & kEnabled) == 0 || !ParameterPasses(g, parameter)) return;
  AppendAt<ObjectRing7>(g, HeadOf(owner, (flags & kSecondHead) != 0), member);
}
GUEST_FUNCTION(0x820A5468, ObjectRing7::AppendIfEnabled);

void ObjectRing7::Remove(Guest& g, u32 owner, u32 member) {
  if (g.Read<u32>(owner + kBusy) != 0) return;
  const bool second = (g.Read<u16>(member + kFlags) & kSecondHead) != 0;
  core::RingUnlink(g, HeadOf(owner, second), member, LinksOf<ObjectRing7>{});
}
GUEST_FUNCTION(0x820A54E8, ObjectRing7::Remove);

void ObjectRing8::Append(Guest& g, u32 owner, u32 member, bool second) {
  AppendAt<ObjectRing8>(g, HeadOf(owner, second), member);
}
GUEST_FUNCTION(0x820A6578, ObjectRing8::Append);

// ---------------------------------------------------------------------------
// The spatial node's owner rings and the third ring

namespace {

using OwnerRingLinks = core::FieldLinks<&SpatialNode::owner_next, &SpatialNode::owner_previous>;
using SecondRingLinks = core::FieldLinks<&SpatialNode::second_next, &SpatialNode::second_previous>;

// A node whose two links are set is in a ring already (perhaps another
// owner's) and stays where it is; one with a single link set is linked again.
template <class Links>
void AddUnlessLinked(Guest& g, u32 head, u32 node) {
  const Links links;
  if (links.Next(g, node) != 0 && links.Prev(g, node) != 0) return;
  core::RingInsertTail(g, head, node, links);
}

}  // namespace

void SpatialNode::AddToOwnerRing(Guest& g, u32 owner, u32 node) {
  AddUnlessLinked<OwnerRingLinks>(g, owner + kOwnerRingHead, node);
}
GUEST_FUNCTION(0x8209FCE0, SpatialNode::AddToOwnerRing);

void SpatialNode::RemoveFromOwnerRing(Guest& g, u32 owner, u32 node) {
  core::RingUnlink(g, owner + kOwnerRingHead, node, OwnerRingLinks{});
}
GUEST_FUNCTION(0x8209FD38, SpatialNode::RemoveFromOwnerRing);

void SpatialNode::AddToSecondRing(Guest& g, u32 owner, u32 node) {
  AddUnlessLinked<SecondRingLinks>(g, owner + kSecondRingHead, node);
}
GUEST_FUNCTION(0x8209FC10, SpatialNode::AddToSecondRing);

void SpatialNode::RemoveFromSecondRing(Guest& g, u32 owner, u32 node) {
  core::RingUnlink(g, owner + kSecondRingHead, node, SecondRingLinks{});
}
GUEST_FUNCTION(0x8209FC68, SpatialNode::RemoveFromSecondRing);

void RemoveFromRing56(Guest& g, u32 owner, u32 member) {
  if (member == 0) return;
  core::RingUnlink(g, owner + kRing56Head, member, core::OffsetLinks<kRing56Next, kRing56Previous>{});
}
GUEST_FUNCTION(0x8209FAF0, RemoveFromRing56);

// ---------------------------------------------------------------------------
// Edge rings

namespace {

// The link pair of each edge in one node's ring. The edge being inserted or
// removed, and every edge during a removal, uses its A pair when its end A is
// the node. During an insertion the neighbours are judged by the end that
// matched for the new edge: by their end A when the new edge's end A is the
// node, else by their end B.
class EdgeLinks {
 public:
  EdgeLinks(Guest& g, u32 node, u32 edge, bool inserting)
      : node_(node), edge_(edge), inserting_(inserting), edge_uses_a_(g.At<EdgeRecord>(edge).end_a == node) {}

  u32 Next(Guest& g, u32 e) const { return UsesA(g, e) ? g.At<EdgeRecord>(e).next_a : g.At<EdgeRecord>(e).next_b; }
  u32 Prev(Guest& g, u32 e) const {
    return UsesA(g, e) ? g.At<EdgeRecord>(e).previous_a : g.At<EdgeRecord>(e).previous_b;
  }
  void SetNext(Guest& g, u32 e, u32 v) const {
    (UsesA(g, e) ? g.At<EdgeRecord>(e).next_a : g.At<EdgeRecord>(e).next_b) = v;
  }
  void SetPrev(Guest& g, u32 e, u32 v) const {
    (UsesA(g, e) ? g.At<EdgeRecord>(e).previous_a : g.At<EdgeRecord>(e).previous_b) = v;
  }

 private:
  bool UsesA(Guest& g, u32 e) const {
    const EdgeRecord& r = g.At<EdgeRecord>(e);
    if (e == edge_) return edge_uses_a_;
    if (!inserting_) return r.end_a == node_;
    return edge_uses_a_ ? r.end_a == node_ : r.end_b != node_;
  }

  u32 node_;
  u32 edge_;
  bool inserting_;
  bool edge_uses_a_;
};

}  // namespace

u32 EdgeRing::Insert(Guest& g, u32 node, u32 edge) {
  core::RingInsertTail(g, node + kEdgeRingHead, edge, EdgeLinks(g, node, edge, true));
  return edge;
}
GUEST_FUNCTION(0x820A1298, EdgeRing::Insert);

// An edge that is not linked on the node's side (a zero link) is left alone
// rather than unlinked through address 0.
void EdgeRing::Remove(Guest& g, u32 node, u32 edge) {
  core::RingUnlink(g, node + kEdgeRingHead, edge, EdgeLinks(g, node, edge, false));
}
GUEST_FUNCTION(0x820A11B8, EdgeRing::Remove);

// ---------------------------------------------------------------------------
// The chain of link nodes

// A chain that loops would be walked for ever: after kLinkWalkLimit steps
// the candidate counts as not found.
u32 IsInLinkChain(Guest& g, u32 node, u32 candidate) {
  u32 link = g.At<SpatialNode>(node).link;
  for (u32 step = 0; step < kLinkWalkLimit; ++step) {
    if (link == 0) return 0;
    if (link == candidate) return 1;
    link = g.At<SpatialNode>(link).link;
  }
  QEL_LOG(g_objects_log, qel::log::kError, "guest.objects: the link chain of node {:08X} loops; {:08X} not found",
          node, candidate);
  return 0;
}
GUEST_FUNCTION(0x820A05A0, IsInLinkChain);

}  // namespace corvale::guest::objects
